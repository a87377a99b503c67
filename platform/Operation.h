#pragma once
// A unit of work run once by a queue: subclasses put the work in main().

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "ClassDescriptor.h"
#include "Value.h"

namespace platform {

class Operation : public Object {
public:
    PLATFORM_DECLARE_CLASS()

    // The platform's queue priorities; queues start higher ones first.
    enum Priority : int64_t { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

    Operation() = default;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // The work. Does nothing unless a subclass says otherwise.
    virtual void main() {}

    // Runs main() once, unless cancelled first; a second start does nothing.
    // An exception from main() passes on after the operation is marked finished.
    void start();

    // Sets the flag; main() reads isCancelled() to stop early. A cancelled
    // operation that has not started finishes without running main().
    void cancel() { m_cancelled.store(true, std::memory_order_release); }
    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }
    bool isExecuting() const { return m_state.load(std::memory_order_acquire) == State::Executing; }
    bool isFinished() const { return m_state.load(std::memory_order_acquire) == State::Finished; }
    void waitUntilFinished() const;

    // Clamped to -8...8; takes effect for operations not yet queued.
    int64_t queuePriority() const { return m_priority.load(std::memory_order_relaxed); }
    void setQueuePriority(int64_t priority);

private:
    friend class OperationQueue;
    enum class State { Ready, Executing, Finished };
    std::atomic<State> m_state{State::Ready};
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_queued{false};
    std::atomic<int64_t> m_priority{Normal};
    mutable std::mutex m_lock;
    mutable std::condition_variable m_finished;
    void finish();
};
using OperationPtr = std::shared_ptr<Operation>;

// Anything that takes operations to run: operation queues, and queues of
// the persistence library that run operations as blocks.
class OperationSink {
public:
    virtual ~OperationSink() = default;
    virtual void addOperation(OperationPtr operation) = 0;
};

}  // namespace platform
