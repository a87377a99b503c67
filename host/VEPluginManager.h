#pragma once
// Named load locks shared by every plug-in of the process.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class VELoadLock {
public:
    void lock() {
        m_mutex.lock();
        m_lockCount.fetch_add(1, std::memory_order_relaxed);
    }
    void unlock() { m_mutex.unlock(); }
    bool try_lock() {
        if (!m_mutex.try_lock()) return false;
        m_lockCount.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    // How often the lock was taken so far.
    uint64_t lockCount() const { return m_lockCount.load(std::memory_order_relaxed); }

private:
    std::mutex m_mutex;
    std::atomic<uint64_t> m_lockCount{0};
};

class VEPluginManager {
public:
    static VEPluginManager& sharedPluginManager();
    // The same lock for the same name, for the life of the process.
    std::shared_ptr<VELoadLock> loadLockForIdentifier(const std::string& identifier);

private:
    VEPluginManager() = default;
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<VELoadLock>, std::less<>> m_locks;
};
