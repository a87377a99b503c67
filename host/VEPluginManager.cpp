/*
 * Hands out one shared lock per name, made on first request and kept in a map under the manager's
 * mutex.
 */
#include "VEPluginManager.h"

VEPluginManager& VEPluginManager::sharedPluginManager() {
    static VEPluginManager* manager = new VEPluginManager;
    return *manager;
}

std::shared_ptr<VELoadLock> VEPluginManager::loadLockForIdentifier(const std::string& identifier) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto& slot = m_locks[identifier];
    if (!slot) slot = std::make_shared<VELoadLock>();
    return slot;
}
