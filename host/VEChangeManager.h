#pragma once
// The host's change manager: a serial queue for deferred work on groups and
// the change notifications that tell the browser something is new.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Operation.h"
#include "SerialQueue.h"
#include "VEMediaGroup.h"

class VEChangeManager {
public:
    VEChangeManager();

    // Runs the operation later on the change-operation queue, one at a time.
    void addChangeOperationForMediaGroup(const platform::OperationPtr& operation, const VEMediaGroupPtr& group);
    // Returns once every operation added before has run.
    void waitUntilAllOperationsAreFinished();
    // Whether the caller runs on the change-operation queue's worker, where
    // waiting for a group's objects would wait for the queue itself.
    bool isChangeOperationQueueCurrent() const { return m_queue.isCurrent(); }

    using Observer = std::function<void(const std::string& key, const platform::ObjectPtr& source)>;
    // Observers run on the thread that sends the notification.
    uint64_t addObserver(Observer observer);
    void removeObserver(uint64_t token);
    void sendChangeNotificationForKeyFromSource(const std::string& key, const platform::ObjectPtr& source);

    // Nothing is loading here in the background; the request is only counted.
    void cancelMediaGroupLoadingExcludingMediaGroups(const std::vector<VEMediaGroupPtr>& groups);
    uint64_t cancelRequestCount() const;

private:
    platform::SerialQueue m_queue;
    mutable std::mutex m_mutex;
    uint64_t m_nextToken = 1;
    std::vector<std::pair<uint64_t, Observer>> m_observers;
    uint64_t m_cancelRequests = 0;
};
