/*
 * Exercises the serial, concurrent and operation queues and the delayed-call helper against real
 * threads. Work is submitted as blocks or operations, held back or released through one-shot
 * gates, and its results are read after a barrier, a join, a wait or the queue's destruction has
 * put the writes first. Log lines are captured in several tests, because a swallowed exception or
 * a queue waiting on itself shows only there. Blocks mostly capture locals by reference, so a test
 * has to let its work finish before those locals go out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ConcurrentQueue.h"
#include "Operation.h"
#include "OperationQueue.h"
#include "SerialQueue.h"
#include "SystemLog.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// A one-shot flag that a test can wait for without hanging forever.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> g(m_lock);
        // Set under the lock, so a waiter cannot find the flag false and then miss the
        // notification. Nothing resets it, so a wait that starts after open() returns at once.
        m_open = true;
        m_cv.notify_all();
    }
    bool wait(std::chrono::milliseconds timeout = 10s) {
        std::unique_lock<std::mutex> g(m_lock);
        // The predicate is tested before sleeping and again after a wake-up, so spurious wake-ups
        // do not count. The result is false only when the timeout passes with the gate still
        // closed.
        return m_cv.wait_for(g, timeout, [&] { return m_open; });
    }
    bool isOpen() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_open;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_open = false;
};

// Collects system log lines while it lives. The installed callback holds a bare this, so the
// destructor has to take it out before the members go. The tests declare it ahead of their queue,
// which makes it outlive the queue and catch what is logged while the queue drains.
class LogLines {
public:
    LogLines() {
        setSystemLogCapture([this](const std::string& l) {
            // Lines may arrive from a worker thread while the test thread reads them.
            std::lock_guard<std::mutex> g(m_lock);
            m_lines.push_back(l);
        });
    }
    ~LogLines() { setSystemLogCapture(nullptr); }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_lines;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

}  // namespace

TEST(SerialQueue, RunsInOrderAndStartsLazily) {
    SerialQueue q("test.order");
    EXPECT_FALSE(q.hasStarted());
    q.barrier();  // nothing submitted: returns without starting a worker
    EXPECT_FALSE(q.hasStarted());
    std::vector<int> seen;  // touched only by the queue until the barrier
    // The index is captured by value, since the loop moves on before the block runs.
    for (int i = 0; i < 500; ++i) q.async([&seen, i] { seen.push_back(i); });
    EXPECT_TRUE(q.hasStarted());
    q.barrier();
    // Asserted before indexing, so a lost block ends the test instead of reading past the end.
    ASSERT_EQ(seen.size(), 500u);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(seen[i], i);
    EXPECT_EQ(q.label(), "test.order");
}

TEST(SerialQueue, SyncRunsOnCallerAfterEarlierBlocks) {
    SerialQueue q("test.sync");
    Gate release;
    std::atomic<int> done{0};
    // Holds the worker until the gate opens about 10 ms later, so sync normally finds both blocks
    // still pending. If it overtook them it would read 0 or 1 instead of 2.
    q.async([&] {
        release.wait();
        done = 1;
    });
    q.async([&] { done = 2; });
    std::thread opener([&] {
        std::this_thread::sleep_for(10ms);
        release.open();
    });
    std::thread::id ranOn;
    int seenInSync = -1;
    bool currentInSync = false;
    // The block runs on the calling thread, yet isCurrent() is true inside it and false
    // afterwards: being current follows the queue's turn, not one particular worker thread.
    q.sync([&] {
        ranOn = std::this_thread::get_id();
        seenInSync = done;
        currentInSync = q.isCurrent();
    });
    opener.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(seenInSync, 2);
    EXPECT_TRUE(currentInSync);
    EXPECT_FALSE(q.isCurrent());
    // The block's exception reaches the caller.
    EXPECT_THROW(q.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
    // A throwing sync has to give up its turn on the queue. If it kept it, this block would never
    // run and the barrier would hang.
    q.async([&] { done = 3; });
    q.barrier();
    EXPECT_EQ(done, 3);
}

TEST(SerialQueue, ExceptionsAreLoggedAndLaterBlocksRun) {
    LogLines log;
    SerialQueue q("test.throw");
    std::atomic<bool> after{false};
    q.async([] { throw std::runtime_error("bad block"); });
    // An int carries no what() text, so the log can only report an unknown type.
    q.async([] { throw 7; });
    q.async([&] { after = true; });
    q.barrier();
    EXPECT_TRUE(after);
    auto lines = log.lines();
    // Two throwing blocks leave one line each, in the order they were submitted. The first line
    // has to name both the queue and the exception's message.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("test.throw"), std::string::npos);
    EXPECT_NE(lines[0].find("bad block"), std::string::npos);
    EXPECT_NE(lines[1].find("unknown type"), std::string::npos);
}

TEST(SerialQueue, WaitingOnItselfDoesNotDeadlock) {
    LogLines log;
    SerialQueue q("test.self");
    bool inner = false;
    // Both calls come from a block already running on q, so really waiting would mean waiting for
    // this very block. Each is expected to log one line and return, which gives the 2 lines
    // counted below, and the inner block still runs with q current.
    q.async([&] {
        q.barrier();
        q.sync([&] { inner = q.isCurrent(); });
    });
    q.barrier();
    EXPECT_TRUE(inner);
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST(SerialQueue, DestructionRunsWhatWasSubmitted) {
    std::atomic<int> ran{0};
    {
        SerialQueue q("test.drain");
        // The sleep lets the 100 blocks pile up, so the destructor meets a backlog it must run
        // rather than drop. The counter is declared outside the scope and so outlives the queue.
        q.async([] { std::this_thread::sleep_for(5ms); });
        for (int i = 0; i < 100; ++i) q.async([&] { ran.fetch_add(1); });
    }
    EXPECT_EQ(ran.load(), 100);
}

TEST(SerialQueue, DestroyedFromItsOwnBlock) {
    // The worker may outlive the test here, so it shares what it touches.
    auto done = std::make_shared<Gate>();
    auto ran = std::make_shared<std::atomic<int>>(0);
    auto q = std::make_shared<SerialQueue>("test.selfdestroy");
    // The lambda owns a reference of its own, and mutable allows it to be reset. If the test has
    // already let go of q, the destructor runs here, on the queue's own worker, where joining that
    // thread would mean joining itself.
    q->async([q_ = q, ran]() mutable {
        ran->fetch_add(1);
        q_.reset();  // may be the last reference
    });
    // Submitted while the test still holds q, so it must run even if the block before it destroys
    // the queue. The counter reaches 2 before the gate opens, so the check after the wait is not a
    // race.
    q->async([done, ran] {
        ran->fetch_add(1);
        done->open();
    });
    q.reset();
    ASSERT_TRUE(done->wait());
    EXPECT_EQ(ran->load(), 2);
}

TEST(SerialQueueConcurrent, ProducersKeepTheirOrderAndBlocksNeverOverlap) {
    SerialQueue q("test.producers");
    constexpr int kProducers = 6, kEach = 300;
    // Plain vectors without a lock: only blocks of q write to them, so the queue's one-at-a-time
    // rule is their sole protection.
    std::vector<std::vector<int>> seen(kProducers);
    std::atomic<int> inFlight{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                q.async([&, p, i] {
                    // A previous count other than 0 means another block is still inside. The flag
                    // is never cleared, so a single overlap among the 1800 asynchronous blocks
                    // fails the test.
                    if (inFlight.fetch_add(1) != 0) overlapped = true;
                    seen[p].push_back(i);
                    inFlight.fetch_sub(1);
                });
                // Runs for i = 0, 50, 100, 150, 200 and 250, mixing blocks run by the caller with
                // blocks run by the worker. The -1 marks them so that the order check can leave
                // them out.
                if (i % 50 == 0) q.sync([&] { seen[p].push_back(-1); });
            }
        });
    }
    // Joined before the barrier, so that the barrier comes after the last submission.
    for (auto& t : producers) t.join();
    q.barrier();
    EXPECT_FALSE(overlapped);
    for (int p = 0; p < kProducers; ++p) {
        std::vector<int> order;
        for (int v : seen[p]) {
            if (v >= 0) order.push_back(v);
        }
        ASSERT_EQ(order.size(), static_cast<size_t>(kEach));
        for (int i = 0; i < kEach; ++i) ASSERT_EQ(order[i], i);
        // 300 values and 300 / 50 = 6 markers make 306 entries per producer.
        EXPECT_EQ(seen[p].size(), static_cast<size_t>(kEach + kEach / 50));
    }
}

TEST(ConcurrentQueueConcurrent, BlocksRunSideBySide) {
    std::atomic<bool> aSawB{false}, bSawA{false};
    std::atomic<int> count{0};
    Gate a, b;  // outlive the queue, whose destruction waits for the blocks
    {
        ConcurrentQueue q("test.concurrent", 4);
        EXPECT_EQ(q.width(), 4u);
        // Each block waits for the other, which only works when both run at once.
        q.async([&] {
            a.open();
            aSawB = b.wait();
        });
        q.async([&] {
            b.open();
            bSawA = a.wait();
        });
        for (int i = 0; i < 200; ++i) q.async([&] { count.fetch_add(1); });
    }  // destruction runs everything submitted
    // Each flag holds the result of a gate wait, so it is false if the other block did not start
    // within the 10 s timeout.
    EXPECT_TRUE(aSawB);
    EXPECT_TRUE(bSawA);
    EXPECT_EQ(count.load(), 200);
}

TEST(ConcurrentQueueConcurrent, GlobalQueuesAndAfter) {
    // Compared as pointers: leaving out the priority gives the very same queue as Default, while
    // Background has a queue of its own.
    ASSERT_EQ(globalQueue(QueuePriority::Default), globalQueue());
    ASSERT_NE(globalQueue(QueuePriority::Background), globalQueue());
    Gate ranBackground;
    globalQueue(QueuePriority::Background)->async([&] { ranBackground.open(); });
    EXPECT_TRUE(ranBackground.wait());

    auto start = std::chrono::steady_clock::now();
    Gate fired;
    std::atomic<bool> onDefault{false};
    after(20ms, [&] {
        onDefault = globalQueue()->isCurrent();
        fired.open();
    });
    ASSERT_TRUE(fired.wait());
    // The start was taken before after() was called, so the elapsed time cannot be shorter than
    // the delay. There is no upper bound, because a busy machine may fire late.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
    EXPECT_TRUE(onDefault);

    auto serial = std::make_shared<SerialQueue>("test.after");
    Gate fired2;
    std::atomic<bool> onSerial{false};
    // Even with no delay the block has to run as part of the given queue, not directly on a timer
    // or on the caller.
    after(0ns, serial, [&] {
        onSerial = serial->isCurrent();
        fired2.open();
    });
    ASSERT_TRUE(fired2.wait());
    EXPECT_TRUE(onSerial);
}

TEST(ConcurrentQueue, AfterHookReplacesTheTimer) {
    std::chrono::nanoseconds seenDelay{};
    std::shared_ptr<Executor> seenQueue;
    std::function<void()> seenBlock;
    // The hook only stores what it is given, so the block stays pending until the test calls it.
    // Installing a hook returns the previous one.
    AfterHook old = setAfterHook([&](std::chrono::nanoseconds d, std::shared_ptr<Executor> q, std::function<void()> b) {
        seenDelay = d;
        seenQueue = std::move(q);
        seenBlock = std::move(b);
    });
    bool ran = false;
    after(20s, [&] { ran = true; });
    // Restored before any check, because a failed ASSERT returns early and would leave a hook
    // installed that refers to dead locals.
    setAfterHook(old);
    EXPECT_EQ(seenDelay, 20s);
    EXPECT_EQ(seenQueue, std::static_pointer_cast<Executor>(globalQueue()));
    ASSERT_TRUE(seenBlock);
    EXPECT_FALSE(ran);
    // Called by hand, so a 20 s delay is tested without waiting for it.
    seenBlock();
    EXPECT_TRUE(ran);
}

namespace {
// Appends its tag to a shared vector, so that the order of execution can be read back. It keeps
// references, so the vector and the mutex must outlive it.
class Recorder : public Operation {
public:
    Recorder(std::vector<int>& out, std::mutex& lock, int tag) : m_out(out), m_lock(lock), m_tag(tag) {}
    void main() override {
        std::lock_guard<std::mutex> g(m_lock);
        m_out.push_back(m_tag);
    }

private:
    std::vector<int>& m_out;
    std::mutex& m_lock;
    int m_tag;
};

// Occupies a slot of the queue until the gate opens or its wait times out. Once started is open on
// a queue of width 1, later operations stay pending, which lets a test arrange them before any of
// them runs.
class Blocker : public Operation {
public:
    explicit Blocker(Gate& gate) : m_gate(gate) {}
    void main() override {
        started.open();
        m_gate.wait();
    }
    Gate started;

private:
    Gate& m_gate;
};
}  // namespace

TEST(Operation, StartCancelAndState) {
    std::vector<int> out;
    std::mutex lock;
    auto op = std::make_shared<Recorder>(out, lock, 1);
    EXPECT_FALSE(op->isFinished());
    op->start();
    op->start();  // runs once
    EXPECT_TRUE(op->isFinished());
    EXPECT_EQ(out, std::vector<int>{1});

    auto cancelled = std::make_shared<Recorder>(out, lock, 2);
    // Cancelled before it starts, the operation skips main(), so 2 never reaches the vector. It
    // still becomes finished, or anyone waiting for it would hang.
    cancelled->cancel();
    cancelled->start();
    EXPECT_TRUE(cancelled->isCancelled());
    EXPECT_TRUE(cancelled->isFinished());
    EXPECT_EQ(out, std::vector<int>{1});

    struct Thrower : Operation {
        void main() override { throw std::runtime_error("x"); }
    } thrower;
    // Called directly, start() passes the exception on, but the operation is finished all the
    // same, so the wait below returns.
    EXPECT_THROW(thrower.start(), std::runtime_error);
    EXPECT_TRUE(thrower.isFinished());
    thrower.waitUntilFinished();

    // Priorities outside the range are clamped to its ends.
    op->setQueuePriority(100);
    EXPECT_EQ(op->queuePriority(), Operation::VeryHigh);
    op->setQueuePriority(-100);
    EXPECT_EQ(op->queuePriority(), Operation::VeryLow);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(op->description().rfind("<Operation: ", 0), 0u);
}

TEST(OperationQueue, SerialQueueStartsHigherPrioritiesFirst) {
    LogLines log;
    OperationQueue q("test.ops");
    EXPECT_EQ(q.maxConcurrentOperationCount(), OperationQueue::kDefaultMaxConcurrentOperationCount);
    q.setMaxConcurrentOperationCount(1);
    EXPECT_EQ(q.maxConcurrentOperationCount(), 1);
    Gate release;
    auto blocker = std::make_shared<Blocker>(release);
    q.addOperation(blocker);
    ASSERT_TRUE(blocker->started.wait());

    std::vector<int> out;
    std::mutex lock;
    int tags[] = {1, 2, 3, 4, 5};
    // Tags 2 and 4 are High, 3 is Normal, 1 is Low and 5 is VeryLow, which gives the expected
    // order 2, 4, 3, 1, 5. Equal priorities keep the order in which they were added.
    int64_t priorities[] = {Operation::Low, Operation::High, Operation::Normal, Operation::High, Operation::VeryLow};
    std::vector<std::shared_ptr<Recorder>> ops;
    for (int i = 0; i < 5; ++i) {
        ops.push_back(std::make_shared<Recorder>(out, lock, tags[i]));
        ops.back()->setQueuePriority(priorities[i]);
        q.addOperation(ops.back());
    }
    q.addOperation(ops[0]);  // already added: ignored
    q.addOperation(nullptr);
    // The blocker and five recorders make 6; neither the repeated nor the null operation counts.
    EXPECT_EQ(q.operationCount(), 6u);
    release.open();
    q.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(out, (std::vector<int>{2, 4, 3, 1, 5}));
    EXPECT_EQ(q.operationCount(), 0u);
    for (auto& op : ops) EXPECT_TRUE(op->isFinished());
    EXPECT_EQ(log.lines().size(), 1u);  // the second add of ops[0]
}

TEST(OperationQueue, CancelAllAndExceptions) {
    LogLines log;
    OperationQueue q("test.cancel");
    q.setMaxConcurrentOperationCount(1);
    Gate release;
    auto blocker = std::make_shared<Blocker>(release);
    q.addOperation(blocker);
    ASSERT_TRUE(blocker->started.wait());
    std::vector<int> out;
    std::mutex lock;
    auto pending = std::make_shared<Recorder>(out, lock, 1);
    q.addOperation(pending);
    // Cancelling sets flags and does not interrupt main(), so the blocker keeps its slot until the
    // gate opens. Operations added after this call are not affected, which is why 2 is recorded
    // and 1 is not.
    q.cancelAllOperations();
    EXPECT_TRUE(blocker->isCancelled());  // running ones see the flag too
    release.open();
    q.addOperationWithBlock([] { throw std::runtime_error("op failed"); });
    q.addOperationWithBlock([&] {
        std::lock_guard<std::mutex> g(lock);
        out.push_back(2);
    });
    q.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(pending->isFinished());
    EXPECT_EQ(out, std::vector<int>{2});
    auto lines = log.lines();
    // Only the exception is logged; skipping a cancelled operation leaves no line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("op failed"), std::string::npos);
}

TEST(OperationQueue, WaitFromInsideAndDestructionDrains) {
    LogLines log;
    std::atomic<int> ran{0};
    {
        OperationQueue q("test.drainops");
        q.setMaxConcurrentOperationCount(1);
        q.addOperationWithBlock([&] {
            // This operation is itself unfinished, so a real wait would never end. It is expected
            // to log the one line checked below and return, after which the count reaches 1 + 50 =
            // 51.
            q.waitUntilAllOperationsAreFinished();  // would wait for itself
            ran.fetch_add(1);
        });
        for (int i = 0; i < 50; ++i) q.addOperationWithBlock([&] { ran.fetch_add(1); });
    }
    EXPECT_EQ(ran.load(), 51);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(OperationQueueConcurrent, MaxConcurrentCountIsHonoured) {
    for (int64_t width : {1, 3}) {
        OperationQueue q("test.width");
        q.setMaxConcurrentOperationCount(width);
        std::atomic<int> inFlight{0}, most{0}, ran{0};
        std::vector<std::thread> adders;
        for (int a = 0; a < 4; ++a) {
            adders.emplace_back([&] {
                for (int i = 0; i < 40; ++i) {
                    q.addOperationWithBlock([&] {
                        // Raises most to the highest count seen. A failed exchange reloads prev,
                        // so with now = 3 and most = 2 the loop either stores 3 or finds that
                        // another thread already did, and stops.
                        int now = inFlight.fetch_add(1) + 1;
                        int prev = most.load();
                        while (now > prev && !most.compare_exchange_weak(prev, now)) {
                        }
                        // Keeps the block inside long enough for others to overlap it if the limit
                        // were broken.
                        std::this_thread::sleep_for(100us);
                        inFlight.fetch_sub(1);
                        ran.fetch_add(1);
                    });
                }
            });
        }
        for (auto& t : adders) t.join();
        q.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(ran.load(), 160);
        EXPECT_LE(most.load(), width);
        // Nothing forces the blocks to meet here, so the lower bound is only 1; the next test
        // checks that the full width is used.
        EXPECT_GE(most.load(), 1);
    }
}

TEST(OperationQueueConcurrent, ReachesItsWidth) {
    OperationQueue q("test.reach");
    q.setMaxConcurrentOperationCount(3);
    std::mutex lock;
    std::condition_variable cv;
    int arrived = 0;
    std::atomic<int> allMet{0};
    for (int i = 0; i < 3; ++i) {
        q.addOperationWithBlock([&] {
            std::unique_lock<std::mutex> g(lock);
            ++arrived;
            cv.notify_all();
            // The wait gives up the lock, which lets the other blocks arrive. If fewer than three
            // could run at once, the early ones would time out and allMet would stay below 3.
            if (cv.wait_for(g, 10s, [&] { return arrived == 3; })) allMet.fetch_add(1);
        });
    }
    q.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(allMet.load(), 3);
}
