/*
 * Moves an operation from Ready through Executing to Finished and wakes the threads waiting for
 * its end. start() claims the operation in one atomic step, runs main() and leaves the last move
 * to finish(), which waitUntilFinished() waits for.
 */
#include "Operation.h"

#include <algorithm>

namespace platform {

const ClassDescriptor& Operation::staticClass() {
    static const ClassDescriptor& d = ClassBuilder<Operation>("Operation", &Object::staticClass())
                                          .getter<&Operation::isCancelled>("isCancelled")
                                          .getter<&Operation::isExecuting>("isExecuting")
                                          .getter<&Operation::isFinished>("isFinished")
                                          .getter<&Operation::queuePriority>("queuePriority")
                                          .build();
    return d;
}

void Operation::start() {
    State expected = State::Ready;
    if (!m_state.compare_exchange_strong(expected, State::Executing, std::memory_order_acq_rel)) return;
    // The destructor runs on a normal return and on a throw from main() alike, so waiters are
    // released either way.
    struct Finish {
        Operation& op;
        ~Finish() { op.finish(); }
    } finish{*this};
    if (!isCancelled()) main();
}

void Operation::finish() {
    // Storing under the lock keeps the change from falling between a waiter's test and its sleep,
    // where the notification would be lost.
    std::lock_guard<std::mutex> guard(m_lock);
    m_state.store(State::Finished, std::memory_order_release);
    m_finished.notify_all();
}

void Operation::waitUntilFinished() const {
    std::unique_lock<std::mutex> guard(m_lock);
    m_finished.wait(guard, [&] { return isFinished(); });
}

void Operation::setQueuePriority(int64_t priority) {
    m_priority.store(std::clamp<int64_t>(priority, VeryLow, VeryHigh), std::memory_order_relaxed);
}

}  // namespace platform
