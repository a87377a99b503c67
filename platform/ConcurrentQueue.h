#pragma once
// A concurrent queue: blocks start in submission order and run side by side
// on up to `width` worker threads, started as work arrives. The two global
// queues stand in for the system's global queues.

#include <functional>
#include <memory>
#include <string>

#include "Executor.h"

namespace platform {

// The system's priority numbering of the global queues.
enum class QueuePriority { Background = -2, Default = 0 };

class ConcurrentQueue : public Executor {
public:
    // Workers of a queue with a positive niceness run at that lower priority.
    ConcurrentQueue(std::string label, unsigned width, int niceness = 0);
    ConcurrentQueue(const ConcurrentQueue&) = delete;
    ConcurrentQueue& operator=(const ConcurrentQueue&) = delete;
    // Runs every block already submitted, then stops the workers.
    ~ConcurrentQueue() override;

    const std::string& label() const;
    unsigned width() const;
    // An exception a block throws is caught and written to the system log.
    void async(std::function<void()> block) override;
    bool isCurrent() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Process-wide queues, never destroyed; their width is the number of CPUs
// (at least 2). The background queue's workers run at a lower priority.
std::shared_ptr<ConcurrentQueue> globalQueue(QueuePriority priority = QueuePriority::Default);

}  // namespace platform
