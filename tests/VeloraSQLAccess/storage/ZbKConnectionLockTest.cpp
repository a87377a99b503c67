/*
 * Checks that ZbKConnectionLock is recursive for its holder, shuts out other threads, and can be
 * given back from another thread only when the real holder is named. Depth counts the holder's
 * nested locks, and the lock comes free once each of them has been given back.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ZbKConnectionLock.h"

namespace {

// Has to try from a new thread, since the holder's own try_lock would succeed by recursion. The
// join makes the result ready to read.
bool lockableElsewhere(ZbKConnectionLock& lock) {
    bool got = false;
    std::thread([&] {
        if (lock.try_lock()) {
            got = true;
            lock.unlock();
        }
    }).join();
    return got;
}

// Gives back a holding this thread lacks, on purpose.
void unlockHoldingNothing(ZbKConnectionLock& lock) NO_THREAD_SAFETY_ANALYSIS { lock.unlock(); }

}  // namespace

TEST(ConnectionLockConcurrent, RecursiveAndGivenBackOnlyForItsHolder) {
    ZbKConnectionLock lock;
    lock.lock();
    EXPECT_TRUE(lock.try_lock());
    EXPECT_EQ(lock.depth(), 2);
    EXPECT_FALSE(lockableElsewhere(lock));

    // Captured here because get_id inside the lambda names the other thread.
    std::thread::id holder = std::this_thread::get_id();
    bool forStranger = true, forHolder = false;
    std::thread([&] {
        forStranger = lock.unlockOnBehalfOf(std::this_thread::get_id());
        unlockHoldingNothing(lock);  // changes nothing
        // Takes one level off the holder's two, so the main thread still holds the lock at depth
        // 1.
        forHolder = lock.unlockOnBehalfOf(holder);
    }).join();
    EXPECT_FALSE(forStranger);
    EXPECT_TRUE(forHolder);
    EXPECT_EQ(lock.depth(), 1);
    EXPECT_TRUE(lock.heldByCurrentThread());
    lock.unlock();
    EXPECT_FALSE(lock.heldByCurrentThread());
    EXPECT_TRUE(lockableElsewhere(lock));
    EXPECT_FALSE(lock.unlockOnBehalfOf(holder));
}

TEST(ConnectionLockConcurrent, WaitersGetItOneAtATime) {
    ZbKConnectionLock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                std::lock_guard<ZbKConnectionLock> outer(lock);
                // Releasing this inner level must not let a waiter in while the outer one is held.
                // The counter is a plain long, so overlapping threads could lose increments and
                // miss 4 * 5000 = 20000.
                std::lock_guard<ZbKConnectionLock> inner(lock);
                ++counter;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 20000);
}
