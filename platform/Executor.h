#pragma once
// Something that runs blocks later, on its own threads: a serial queue or a
// concurrent queue. after() submits a block to one once a delay has passed.

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

class Executor {
public:
    virtual ~Executor() = default;
    // Runs the block later; an exception it throws is caught and logged.
    virtual void async(std::function<void()> block) = 0;
};

// Submits the block to the queue once the delay has passed; the queue is kept
// alive until then. Without a queue, the default-priority global queue.
void after(std::chrono::nanoseconds delay, std::function<void()> block);
void after(std::chrono::nanoseconds delay, std::shared_ptr<Executor> queue, std::function<void()> block);

// Tests replace the timer: while a hook is set, after() hands it the delay,
// the resolved queue and the block and schedules nothing itself.
// nullptr removes it. Answers the previous hook.
using AfterHook = std::function<void(std::chrono::nanoseconds, std::shared_ptr<Executor>, std::function<void()>)>;
AfterHook setAfterHook(AfterHook hook);

}  // namespace platform
