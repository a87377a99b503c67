/*
 * Exercises the locking primitives and the log capture through their visible effects. Two helpers
 * carry the lock tests: one releases a group of threads together to make contention likely, the
 * other asks from a fresh thread whether a lock can be had. The tests pair a plain counter or flag
 * with the lock, so a missing exclusion shows as a wrong total. The log test swaps in its own
 * receiver and must put the former one back before its locals end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RecursiveLock.h"
#include "SmallMutex.h"
#include "SpinLock.h"
#include "SystemLog.h"
#include "ThreadSafety.h"

using namespace platform;

namespace {

// Runs `body` on `threads` threads at once and waits for all of them.
template <class F>
void onThreads(int threads, F body) {
    // Holds the threads back until the last one is created; otherwise the first could finish its
    // body before the others start and nothing would contend.
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            body();
        });
    }
    go = true;
    for (auto& th : pool) th.join();
}

// Has to ask from another thread, because the holder of a recursive lock would succeed. A
// successful try is undone at once, so the lock's state is the same afterwards, and the join
// orders the write of `got` before its read.
bool tryLockElsewhere(auto& lock) {
    bool got = false;
    std::thread([&] {
        if (lock.try_lock()) {
            got = true;
            lock.unlock();
        }
    }).join();
    return got;
}

}  // namespace

template <class Lock>
void expectExcludesOtherThreads() {
    Lock lock;
    long counter = 0;  // plain on purpose: ThreadSanitizer reports any unguarded access
    onThreads(4, [&] {
        for (int i = 0; i < 20000; ++i) {
            std::lock_guard<Lock> g(lock);
            ++counter;
        }
    });
    // 4 threads times 20000 rounds; a lost update would leave the sum lower.
    EXPECT_EQ(counter, 80000);

    lock.lock();
    EXPECT_FALSE(lock.try_lock());  // not re-entrant
    EXPECT_FALSE(tryLockElsewhere(lock));
    lock.unlock();
    EXPECT_TRUE(tryLockElsewhere(lock));
    static_assert(sizeof(Lock) == 4);
}

TEST(LocksConcurrent, SmallLocksExcludeOtherThreads) {
    expectExcludesOtherThreads<SpinLock>();
    expectExcludesOtherThreads<SmallMutex>();
}

// These take a lock again while holding it and hand holdings on, on purpose.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif
TEST(LocksConcurrent, RecursiveLockKnowsItsOwnerAndDepth) {
    RecursiveLock lock;
    EXPECT_FALSE(lock.heldByCurrentThread());
    EXPECT_EQ(lock.depth(), 0);
    lock.lock();
    lock.lock();
    EXPECT_TRUE(lock.try_lock());
    EXPECT_TRUE(lock.heldByCurrentThread());
    // Two lock() calls and one successful try_lock() make 3; each needs its own unlock().
    EXPECT_EQ(lock.depth(), 3);
    bool otherSeesOwner = true;
    // depth() answers for the calling thread: another thread reads 0 while the owner reads 3.
    std::thread([&] { otherSeesOwner = lock.heldByCurrentThread() || lock.depth() != 0; }).join();
    EXPECT_FALSE(otherSeesOwner);
    EXPECT_FALSE(tryLockElsewhere(lock));
    lock.unlock();
    lock.unlock();
    // Two unlocks bring the depth from 3 to 1, so the lock must still be held here.
    EXPECT_TRUE(lock.heldByCurrentThread());
    EXPECT_FALSE(tryLockElsewhere(lock));
    lock.unlock();
    EXPECT_FALSE(lock.heldByCurrentThread());
    EXPECT_TRUE(tryLockElsewhere(lock));

    long counter = 0;
    onThreads(4, [&] {
        for (int i = 0; i < 5000; ++i) {
            std::lock_guard<RecursiveLock> outer(lock);
            std::lock_guard<RecursiveLock> inner(lock);
            ++counter;
        }
    });
    EXPECT_EQ(counter, 20000);
}

TEST(LocksConcurrent, UniqueLockGivesBackTakesAgainAndHandsOn) {
    Mutex mutex;
    {
        UniqueLock<Mutex> held(mutex);
        EXPECT_TRUE(held.ownsLock());
        EXPECT_FALSE(tryLockElsewhere(mutex));
        held.unlock();
        EXPECT_FALSE(held.ownsLock());
        EXPECT_TRUE(tryLockElsewhere(mutex));
        held.lock();
        EXPECT_FALSE(tryLockElsewhere(mutex));
        held.release();  // handed on: its end leaves the mutex held
    }
    EXPECT_FALSE(tryLockElsewhere(mutex));
    {
        // Takes over the hold that release() left behind, so the end of this scope is what frees
        // the mutex.
        UniqueLock<Mutex> adopted(mutex, adoptLock);
    }
    EXPECT_TRUE(tryLockElsewhere(mutex));
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

// The producer needs the mutex to set the flag, so this would hang if wait() kept it. If the
// producer runs first, the loop sees `ready` and never waits, so no notification can be missed.
TEST(LocksConcurrent, ConditionVariableWaitsWithTheMutexGivenBack) {
    Mutex mutex;
    ConditionVariable changed;
    bool ready = false;  // plain on purpose: ThreadSanitizer reports any unguarded access
    std::thread producer([&] {
        LockGuard<Mutex> g(mutex);
        ready = true;
        changed.notify_all();
    });
    bool heldAfterWait = false;
    {
        LockGuard<Mutex> g(mutex);
        while (!ready) changed.wait(mutex);
        heldAfterWait = !tryLockElsewhere(mutex);
    }
    producer.join();
    EXPECT_TRUE(ready);
    EXPECT_TRUE(heldAfterWait);
}

TEST(SystemLog, CaptureTakesEveryLineAndRestores) {
    std::vector<std::string> lines;
    LogCapture previous = setSystemLogCapture([&](const std::string& line) { lines.push_back(line); });
    systemLog("plain");
    std::string longText(5000, 'x');
    systemLogf("%s: %d %s", "formatted", -3, longText.c_str());
    systemLogf("%s", "");
    // Restored before the assertions, since a failing ASSERT returns early and would leave a
    // capture referring to the dead `lines`.
    LogCapture mine = setSystemLogCapture(std::move(previous));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "plain");
    EXPECT_EQ(lines[1], "formatted: -3 " + longText);
    EXPECT_EQ(lines[2], "");
    EXPECT_TRUE(mine);
}
