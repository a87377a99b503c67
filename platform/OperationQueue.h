#pragma once
// Runs operations on worker threads of its own, at most
// maxConcurrentOperationCount at a time, higher priorities first and in the
// order added within one priority. Workers start as work arrives.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Operation.h"

namespace platform {

class OperationQueue : public Object, public OperationSink {
public:
    PLATFORM_DECLARE_CLASS()

    // As many at a time as there are CPUs (at least 2).
    static constexpr int64_t kDefaultMaxConcurrentOperationCount = -1;

    explicit OperationQueue(std::string name = "OperationQueue");
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;
    // Runs every operation already added, then stops the workers.
    ~OperationQueue() override;

    std::string name() const;
    void setName(std::string name);

    // nullptr, and an operation already added to a queue, are ignored. An
    // exception escaping an operation is caught and written to the system log.
    void addOperation(OperationPtr operation) override;
    void addOperationWithBlock(std::function<void()> block);

    // 1 makes the queue serial; 0 or less means the default.
    void setMaxConcurrentOperationCount(int64_t count);
    int64_t maxConcurrentOperationCount() const;

    // Operations added and not yet finished.
    size_t operationCount() const;
    // Cancels every operation added and not yet finished.
    void cancelAllOperations();
    // Returns once every operation added has finished. Called from one of this
    // queue's operations it returns at once (it would wait for itself) and
    // logs a line.
    void waitUntilAllOperationsAreFinished();
    bool isCurrent() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace platform
