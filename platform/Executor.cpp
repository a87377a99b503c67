/*
 * Hands a block to an executor once a delay has passed. Both after() forms end in one process-wide
 * timer, which keeps its entries in a map sorted by deadline. A detached thread sleeps until the
 * earliest deadline and then passes the block to its queue's async(). One mutex guards the map,
 * the started flag and the hook, and it is released before a hook or a queue is called.
 */
#include "Executor.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "ConcurrentQueue.h"
#include "QueueSupport.h"

namespace platform {

namespace {

// One timer thread for the process, started by the first after(); never
// destroyed, like the global queues it feeds.
struct Timer {
    using Clock = std::chrono::steady_clock;
    struct Entry {
        std::shared_ptr<Executor> queue;
        std::function<void()> block;
    };
    std::mutex lock;
    std::condition_variable changed;
    std::multimap<Clock::time_point, Entry> due;  // equal deadlines fire in the order scheduled
    bool started = false;
    AfterHook hook;

    void schedule(std::chrono::nanoseconds delay, std::shared_ptr<Executor> queue, std::function<void()> block) {
        std::unique_lock<std::mutex> guard(lock);
        if (hook) {
            // The hook is copied and the lock released first, so a hook may itself call after() or
            // setAfterHook() without deadlocking on this non-recursive mutex.
            AfterHook h = hook;
            guard.unlock();
            h(delay, std::move(queue), std::move(block));
            return;
        }
        // A negative delay counts as zero: -5 ms gives a deadline of now. The steady clock keeps
        // deadlines unaffected by changes to the wall clock.
        due.emplace(Clock::now() + std::max(delay, std::chrono::nanoseconds(0)), Entry{std::move(queue), std::move(block)});
        if (!started) {
            started = true;
            std::thread([this] { run(); }).detach();
        }
        // The new entry may be due before the one being waited for, say in 1 s while the thread
        // sleeps for 10 s, so the thread must look again.
        changed.notify_one();
    }

    void run() {
        queue_support::nameThread("timer");
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            if (due.empty()) {
                changed.wait(guard);
                continue;
            }
            auto first = due.begin();
            // After each wait the loop starts over, because a wake-up may be spurious or a newer
            // entry may now be first.
            if (Clock::now() < first->first) {
                changed.wait_until(guard, first->first);
                continue;
            }
            // Moved out before erase() destroys the entry, and then submitted without the lock, so
            // schedule() is not held up by async().
            Entry e = std::move(first->second);
            due.erase(first);
            guard.unlock();
            e.queue->async(std::move(e.block));
            // This may be the last reference to the queue, so it is dropped before the lock is
            // taken again: a destructor must not run under it.
            e.queue.reset();
            guard.lock();
        }
    }
};

Timer& timer() {
    // Kept on the heap so that static destruction at exit cannot take the mutex and map away from
    // the detached thread.
    static Timer* t = new Timer;
    return *t;
}

}  // namespace

void after(std::chrono::nanoseconds delay, std::function<void()> block) { after(delay, nullptr, std::move(block)); }

void after(std::chrono::nanoseconds delay, std::shared_ptr<Executor> queue, std::function<void()> block) {
    if (!block) return;
    if (!queue) queue = globalQueue(QueuePriority::Default);
    timer().schedule(delay, std::move(queue), std::move(block));
}

AfterHook setAfterHook(AfterHook hook) {
    Timer& t = timer();
    std::lock_guard<std::mutex> guard(t.lock);
    // Entries already in the map still fire under a new hook, and a schedule() call that has
    // copied the old hook may yet run it.
    AfterHook old = std::move(t.hook);
    t.hook = std::move(hook);
    return old;
}

}  // namespace platform
