#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RecursiveLock.h"
#include "SpinLock.h"
#include "SystemLog.h"

using namespace platform;

namespace {

// Runs `body` on `threads` threads at once and waits for all of them.
template <class F>
void onThreads(int threads, F body) {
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

bool tryLockElsewhere(auto& lock) {
    bool got = false;
    std::thread([&] {
        got = lock.try_lock();
        if (got) lock.unlock();
    }).join();
    return got;
}

}  // namespace

TEST(LocksConcurrent, SpinLockExcludesOtherThreads) {
    SpinLock lock;
    long counter = 0;  // plain on purpose: ThreadSanitizer reports any unguarded access
    onThreads(4, [&] {
        for (int i = 0; i < 20000; ++i) {
            std::lock_guard<SpinLock> g(lock);
            ++counter;
        }
    });
    EXPECT_EQ(counter, 80000);

    lock.lock();
    EXPECT_FALSE(lock.try_lock());  // not re-entrant
    EXPECT_FALSE(tryLockElsewhere(lock));
    lock.unlock();
    EXPECT_TRUE(tryLockElsewhere(lock));
    static_assert(sizeof(SpinLock) == 4);
}

TEST(LocksConcurrent, RecursiveLockKnowsItsOwnerAndDepth) {
    RecursiveLock lock;
    EXPECT_FALSE(lock.heldByCurrentThread());
    EXPECT_EQ(lock.depth(), 0);
    lock.lock();
    lock.lock();
    EXPECT_TRUE(lock.try_lock());
    EXPECT_TRUE(lock.heldByCurrentThread());
    EXPECT_EQ(lock.depth(), 3);
    bool otherSeesOwner = true;
    std::thread([&] { otherSeesOwner = lock.heldByCurrentThread() || lock.depth() != 0; }).join();
    EXPECT_FALSE(otherSeesOwner);
    EXPECT_FALSE(tryLockElsewhere(lock));
    lock.unlock();
    lock.unlock();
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

TEST(SystemLog, CaptureTakesEveryLineAndRestores) {
    std::vector<std::string> lines;
    LogCapture previous = setSystemLogCapture([&](const std::string& line) { lines.push_back(line); });
    systemLog("plain");
    std::string longText(5000, 'x');
    systemLogf("%s: %d %s", "formatted", -3, longText.c_str());
    systemLogf("%s", "");
    LogCapture mine = setSystemLogCapture(std::move(previous));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "plain");
    EXPECT_EQ(lines[1], "formatted: -3 " + longText);
    EXPECT_EQ(lines[2], "");
    EXPECT_TRUE(mine);
}
