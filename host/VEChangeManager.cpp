/*
 * Operations are queued and started later on the serial queue, while notifications call the
 * observers directly on the sender's thread. The mutex guards the observer list, the token counter
 * and the cancel count. Waiting for operations uses the queue's barrier and does not take the
 * mutex.
 */
#include "VEChangeManager.h"

VEChangeManager::VEChangeManager() : m_queue("VEChangeManager.changeOperations") {}

void VEChangeManager::addChangeOperationForMediaGroup(const platform::OperationPtr& operation,
                                                      const VEMediaGroupPtr& group) {
    if (!operation) return;
    // The group rides along so that it outlives its pending work.
    m_queue.async([operation, group] { operation->start(); });
}

void VEChangeManager::waitUntilAllOperationsAreFinished() { m_queue.barrier(); }

uint64_t VEChangeManager::addObserver(Observer observer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Tokens count up from 1, so 0 is not handed out first.
    uint64_t token = m_nextToken++;
    m_observers.emplace_back(token, std::move(observer));
    return token;
}

void VEChangeManager::removeObserver(uint64_t token) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(m_observers, [&](const auto& entry) { return entry.first == token; });
}

void VEChangeManager::sendChangeNotificationForKeyFromSource(const std::string& key, const platform::ObjectPtr& source) {
    // Observers are called from a copy, after the mutex is released, so one may add or remove
    // observers without deadlocking. One removed meanwhile may still get this call.
    std::vector<Observer> observers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& entry : m_observers) observers.push_back(entry.second);
    }
    for (const auto& o : observers) o(key, source);
}

void VEChangeManager::cancelMediaGroupLoadingExcludingMediaGroups(const std::vector<VEMediaGroupPtr>&) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_cancelRequests;
}

uint64_t VEChangeManager::cancelRequestCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancelRequests;
}
