/*
 * Drives the load and memory watchers, the keyed trigger, the crash text and the readers of system
 * figures without waiting for real timers. Captured takes over the log and the delayed
 * submissions, so a test runs each scheduled check by hand, and InstallStatistics puts a fake
 * source of figures in place. A running watcher schedules its next check from the current one, so
 * a test ends it by aborting it and running one more check. Trigger blocks do run on real queues,
 * and the tests wait for these before reading counters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ConcurrentQueue.h"
#include "Executor.h"
#include "SerialQueue.h"
#include "SystemLog.h"
#include "ZbCrashReport.h"
#include "ZbLoadWatcher.h"
#include "ZbSystemStatistics.h"
#include "ZbTrigger.h"
#include "ZbVMWatcher.h"

using platform::Value;

namespace {

constexpr int64_t GiB = 1LL << 30;

// Log lines and timed submissions captured for the life of the fixture.
class Captured {
public:
    // Both hooks are global and hold this object's address. The previous ones are kept so that
    // captures can nest, as happens when retire runs inside a test that has its own.
    Captured() {
        m_oldLog = platform::setSystemLogCapture([this](const std::string& l) {
            std::lock_guard<std::mutex> g(m_mutex);
            m_lines.push_back(l);
        });
        // The executor is dropped: the block later runs on whichever thread calls runNext.
        m_oldAfter = platform::setAfterHook([this](std::chrono::nanoseconds d, std::shared_ptr<platform::Executor>, std::function<void()> b) {
            std::lock_guard<std::mutex> g(m_mutex);
            m_delays.push_back(d);
            m_blocks.push_back(std::move(b));
        });
    }
    // The hooks go back before the members are destroyed, since a later call would otherwise reach
    // a dead object.
    ~Captured() {
        platform::setAfterHook(m_oldAfter);
        platform::setSystemLogCapture(m_oldLog);
    }
    // Returns a copy, so the caller can compare lines while other threads go on logging.
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_lines;
    }
    size_t pending() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_blocks.size();
    }
    // Runs the oldest timed block.
    void runNext() {
        std::function<void()> b;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            ASSERT_FALSE(m_blocks.empty());
            // The block is taken out under the mutex but run after its release. A check may log or
            // schedule the next one, which locks the same mutex again through the hooks and would
            // deadlock.
            b = std::move(m_blocks.front());
            m_blocks.erase(m_blocks.begin());
        }
        b();
    }
    // Keeps the delay of every submission, including blocks already run, whereas pending counts
    // only those still waiting.
    std::vector<std::chrono::nanoseconds> delays() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_delays;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::vector<std::chrono::nanoseconds> m_delays;
    std::vector<std::function<void()>> m_blocks;
    platform::LogCapture m_oldLog;
    platform::AfterHook m_oldAfter;
};

class FakeStatistics : public ZbSystemStatistics {
public:
    std::vector<CPUTicks> ticks;
    bool ticksOk = true;
    uint64_t freeBytes = 0;
    bool freeOk = true;
    TaskInfo task;
    int taskError = 0;
    // Atomic because the release may be counted on a queue's thread while the test reads it on its
    // own.
    std::atomic<int> releases{0};
    bool cpuLoadTicks(std::vector<CPUTicks>& out) override {
        // The figures are handed over even when the call reports failure, so a caller has to go by
        // the returned flag.
        out = ticks;
        return ticksOk;
    }
    bool freeMemory(uint64_t& bytes) override {
        bytes = freeBytes;
        return freeOk;
    }
    int taskInfo(TaskInfo& info) override {
        info = task;
        return taskError;
    }
    int releaseSqliteMemory(int bytes) override {
        ++releases;
        // Half the request is reported as freed, so the 2621440 bytes logged in the pressure test
        // stand for a request of 5242880.
        return bytes / 2;
    }
};

struct InstallStatistics {
    std::shared_ptr<FakeStatistics> fake = std::make_shared<FakeStatistics>();
    // Must come after fake: members are initialized in order of declaration, and this one installs
    // it.
    std::shared_ptr<ZbSystemStatistics> previous = ZbSystemStatistics::setCurrent(fake);
    ~InstallStatistics() { ZbSystemStatistics::setCurrent(previous); }
};

// Polls against a wall-clock deadline far past any real wait, so that a slow,
// loaded machine (or a sanitizer) does not turn a late block into a failure.
bool eventually(const std::function<bool()>& f) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!f() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Asks once more after the loop, so a condition that came true at the deadline still counts.
    // The condition is therefore evaluated repeatedly and should have no side effects.
    return f();
}

// Aborts a watcher and runs the check that lets it go, so that nothing leaks.
void retire(const std::shared_ptr<ZbLoadWatcher>& w) {
    // Needs a watcher with no check scheduled. Otherwise scheduleCheck would only warn and submit
    // nothing, and runNext would fail on an empty list. The local capture keeps this extra block
    // out of the test's own counts.
    Captured cap;
    w->setAborted();
    w->scheduleCheck();
    cap.runNext();
}

}  // namespace

TEST(ZbVMWatcherTest, HumanReadableMemorySize) {
    // Sizes step up by 1024 and are cut, not rounded: 1536 is 1.5 KB and prints as 1 KB, and
    // 1610612736 is 1.5 GB and prints as 1 GB.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 bytes"},         {1023, "1023 bytes"}, {1536, "1 KB"},          {1048576, "1 MB"},
        {1610612736, "1 GB"},   {5 * GiB, "5 GB"},    {1LL << 40, "1 TB"},     {1LL << 62, "4096 TB"},
    };
    for (const auto& c : cases) EXPECT_EQ(ZbVMWatcher::humanReadableMemorySize(c.first), c.second) << c.first;
}

TEST(ZbCrashReportTest, BoundedCopyAndAppend) {
    ZbCrashReport::resetCrashInfo();
    EXPECT_EQ(ZbCrashReport::crashInfo(), nullptr);
    EXPECT_EQ(ZBLogCopyCrashInfo("abc"), 3u);
    // Each call appends and returns the total length, here 3 + 3.
    EXPECT_EQ(ZBLogCopyCrashInfo("def"), 6u);
    EXPECT_STREQ(ZbCrashReport::crashInfo(), "abcdef");
    // The second argument bounds what is taken: "gh" is added to six characters, giving 8.
    EXPECT_EQ(_ZBLogCopyCrashInfo("ghijk", 2), 8u);
    EXPECT_STREQ(ZbCrashReport::crashInfo(), "abcdefgh");

    ZbCrashReport::resetCrashInfo();
    const std::string big(2000, 'x');
    // The return value is the length wanted, not the length kept. Only 1023 characters are stored,
    // so a result above 1023 tells the caller that text was cut.
    EXPECT_EQ(ZBLogCopyCrashInfo(big.c_str()), 2000u);
    EXPECT_EQ(std::strlen(ZbCrashReport::crashInfo()), 1023u);
    ZBLogCopyCrashInfo("more");  // full: nothing fits
    EXPECT_EQ(std::string(ZbCrashReport::crashInfo()), std::string(1023, 'x'));

    ZbCrashReport::resetCrashInfo();
    std::string text(1500, 'a');
    // Index 1022 is the last character that fits, so the z shows that the cut falls right after
    // it.
    text[1022] = 'z';
    ZbCrashReport::setReportText(text);
    EXPECT_EQ(std::string(ZbCrashReport::crashInfo()), text.substr(0, 1023));
    // The crash text is shared by the whole process, and other tests expect to start without one.
    ZbCrashReport::resetCrashInfo();
}

TEST(ZbVMWatcherTest, BaselineThenLimit) {
    Captured cap;
    InstallStatistics stats;
    ZbCrashReport::resetCrashInfo();
    auto w = ZbVMWatcher::make();
    EXPECT_EQ(cap.pending(), 0u);  // init does not schedule
    w->scheduleCheck();
    ASSERT_EQ(cap.delays(), std::vector<std::chrono::nanoseconds>{std::chrono::seconds(20)});

    stats.fake->task.virtualSize = 10 * GiB;
    cap.runNext();  // first check: baseline only
    EXPECT_EQ(w->baselineVM(), 10 * GiB);
    stats.fake->task.virtualSize = 20 * GiB;  // not more than twice the baseline, nor past the limit
    cap.runNext();
    EXPECT_EQ(ZbCrashReport::crashInfo(), nullptr);
    // 30 GiB is more than twice the 10 GiB baseline, and past the fixed limit as well.
    stats.fake->task.virtualSize = 30 * GiB;
    cap.runNext();
    EXPECT_STREQ(ZbCrashReport::crashInfo(), "VM usage (30 GB) exceeds the maximum allowed. Terminating Prismara");
    // Comparing the whole list also shows that the two earlier checks logged nothing.
    EXPECT_EQ(cap.lines(), std::vector<std::string>{"VM usage (30 GB) exceeds the maximum allowed. Terminating Prismara"});

    stats.fake->taskError = 5;
    cap.runNext();
    EXPECT_EQ(cap.lines().back(), "couldn't get task info for the app, error = 5");
    EXPECT_EQ(cap.pending(), 1u);  // still checking

    // Against a higher baseline, 30 GiB is not enough.
    ZbCrashReport::resetCrashInfo();
    auto w2 = ZbVMWatcher::make();
    stats.fake->taskError = 0;
    stats.fake->task.virtualSize = 16 * GiB;
    // Called directly instead of through a timer; this first call sets the baseline of 16 GiB.
    // Twice that is 32 GiB, so the 30 GiB of the second call stays within bounds.
    w2->checkVM();
    stats.fake->task.virtualSize = 30 * GiB;
    w2->checkVM();
    EXPECT_EQ(ZbCrashReport::crashInfo(), nullptr);
    w2->setAborted();
    w2->checkVM();

    // Aborted: the next check releases the watcher and schedules nothing.
    std::weak_ptr<ZbVMWatcher> weak = w;
    w->setAborted();
    w.reset();
    size_t before = cap.pending();
    // The oldest block belongs to w, whose check was scheduled before w2 existed. The count is
    // compared with the one before, because w2's direct checks may have left blocks of their own.
    cap.runNext();
    EXPECT_EQ(cap.pending(), before - 1);
    EXPECT_TRUE(eventually([&] { return weak.expired(); }));
}

TEST(ZbLoadWatcherTest, LevelRisesAtOnceAndFallsSlowly) {
    Captured cap;
    auto w = ZbLoadWatcher::make();
    w->scheduleCheck();
    w->scheduleCheck();
    // The second request only warns, so there is one chain of checks per watcher.
    EXPECT_EQ(cap.pending(), 1u);
    EXPECT_EQ(cap.lines(), std::vector<std::string>{"WARNING: attempted double schedule of load watcher"});
    EXPECT_EQ(cap.delays().front(), std::chrono::seconds(3));

    EXPECT_EQ(w->currentLoad(), 0);
    // The times run from 0 to 24, so 25 events are counted and the last one is at 24.
    for (int i = 0; i < 25; ++i) w->notifyUserEventAtTime(i);
    EXPECT_EQ(w->lastUserEventTime(), 24);
    // The load already answers 2 before any check has run; the check below then stores level 4,
    // which also reads as load 2.
    EXPECT_EQ(w->currentLoad(), 2);  // events since the last check
    cap.runNext();
    EXPECT_EQ(w->currentState(), 4);
    EXPECT_EQ(w->currentLoad(), 2);
    // Four checks without events keep level 4, and only the fifth, after the loop, lowers it, by a
    // single step to 3.
    for (int i = 0; i < 4; ++i) {
        cap.runNext();
        EXPECT_EQ(w->currentState(), 4) << i;
    }
    cap.runNext();
    EXPECT_EQ(w->currentState(), 3);
    EXPECT_EQ(w->currentLoad(), 1);
    w->notifyUserEventAtTime(100);  // one event: level 3 holds
    cap.runNext();
    EXPECT_EQ(w->currentState(), 3);

    // A check that was not scheduled is refused.
    auto idle = ZbLoadWatcher::make();
    idle->checkLoad();
    EXPECT_EQ(cap.lines().back(), "WARNING: scheduling of load watcher in incorrect state 0");
    // The refused check left this watcher unscheduled, as retire requires.
    retire(idle);

    std::weak_ptr<ZbLoadWatcher> weak = w;
    w->setAborted();
    w.reset();
    cap.runNext();
    EXPECT_EQ(cap.pending(), 0u);
    EXPECT_TRUE(eventually([&] { return weak.expired(); }));
}

TEST(ZbLoadWatcherTest, ProcessorSamples) {
    InstallStatistics stats;
    auto w = ZbLoadWatcher::make();
    // The first sample has no earlier one to be compared with, and it gives level 1.
    stats.fake->ticks = {{100, 100, 100, 0}, {100, 100, 100, 0}};
    w->measureCPULoad();
    EXPECT_EQ(w->cpuLoadState(), 1);
    const struct {
        uint64_t busy, idle;
        int32_t state;
    } cases[] = {{10, 90, 2}, {50, 50, 3}, {80, 20, 4}};
    // The counts are running totals, so each case adds to them and the level follows from the
    // growth since the last sample. Growth of 10 busy and 90 idle is a tenth busy and gives 2,
    // half busy gives 3, and 80 of 100 gives 4.
    for (const auto& c : cases) {
        for (auto& t : stats.fake->ticks) {
            t.user += c.busy;
            t.idle += c.idle;
        }
        w->measureCPULoad();
        EXPECT_EQ(w->cpuLoadState(), c.state) << c.busy;
    }
    // The processor level floors what the events give.
    w->updateLoadState(std::max(2, w->cpuLoadState()));
    EXPECT_EQ(w->currentState(), 4);
    stats.fake->ticksOk = false;
    w->measureCPULoad();
    // A failed reading replaces the earlier 4 with -1. As a floor, -1 changes nothing: the larger
    // of it and an event level is the event level.
    EXPECT_EQ(w->cpuLoadState(), -1);
    retire(w);
}

TEST(ZbLoadWatcherConcurrent, MemoryPressure) {
    Captured cap;
    InstallStatistics stats;
    auto w = ZbLoadWatcher::make();
    auto target = std::make_shared<platform::SerialQueue>("test.pressure");
    std::atomic<int> fired{0};
    w->registerVmPressureNotifForQueueWithKey([&] { ++fired; }, target, Value("k"));

    // 0x8000000 is 134217728 bytes, or 128 MB. The one byte above it is enough to count as plenty,
    // and it vanishes in the logged figure, which is cut.
    stats.fake->freeBytes = 0x8000000 + 1;  // plenty free: one line only
    w->vmPressureReported();
    // The order of the two waits matters. Once the trigger is idle, its blocks have been handed to
    // the target queue, and the barrier then waits for them to run. The other way round, the
    // barrier could pass before a block had been queued.
    w->vmPressureTrigger().waitUntilIdle();
    target->barrier();
    EXPECT_EQ(cap.lines(), std::vector<std::string>{"memory pressure: free memory 128 MB"});
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(stats.fake->releases, 0);

    stats.fake->freeBytes = 64 << 20;
    // Resident size comes first and virtual size second, as the logged line below shows.
    stats.fake->task = {300 << 20, 4 * GiB};
    w->vmPressureReported();
    w->vmPressureTrigger().waitUntilIdle();
    target->barrier();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(stats.fake->releases, 1);
    const std::vector<std::string> lines = cap.lines();
    // Skips the line left by the first report.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
              (std::vector<std::string>{"memory pressure: free memory 64 MB", "current process resident ram=300 MB, vm=4 GB",
                                        "sqlite3 gave up 2621440 bytes"}));

    // No free-memory figure: goes on to the rest.
    stats.fake->freeOk = false;
    w->deregisterVmPressureNotifWithKey(Value("k"));
    w->vmPressureReported();
    w->vmPressureTrigger().waitUntilIdle();
    target->barrier();
    EXPECT_EQ(fired, 1);
    // SQLite's memory is released again although no block is registered any more.
    EXPECT_EQ(stats.fake->releases, 2);
    retire(w);
}

TEST(ZbTriggerConcurrent, ReplacesByKeyAndFiresEachOnce) {
    ZbTrigger trigger;
    auto q1 = std::make_shared<platform::SerialQueue>("test.q1");
    auto q2 = platform::globalQueue(platform::QueuePriority::Default);
    std::atomic<int> first{0}, second{0}, other{0};
    trigger.registerBlockOnQueueWithKey([&] { ++first; }, q1, Value("a"));
    // The same key as the line before, so this block takes the place of the first, whose counter
    // must stay 0.
    trigger.registerBlockOnQueueWithKey([&] { ++second; }, q1, Value("a"));
    trigger.registerBlockOnQueueWithKey([&] { ++other; }, q2, Value(7));
    std::vector<std::thread> threads;
    // Three threads fire at once, and no firing may be lost or merged: each registered block has
    // to run three times.
    for (int i = 0; i < 3; ++i) threads.emplace_back([&] { trigger.fire(); });
    for (auto& t : threads) t.join();
    trigger.waitUntilIdle();
    q1->barrier();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 3);
    // The global queue gets no barrier here, so its counter is polled.
    EXPECT_TRUE(eventually([&] { return other == 3; }));
    trigger.deregisterBlock(Value("a"));
    trigger.fire();
    trigger.waitUntilIdle();
    q1->barrier();
    EXPECT_EQ(second, 3);
    // This wait also matters for lifetime: the block refers to a local counter and must have run
    // before the test returns.
    EXPECT_TRUE(eventually([&] { return other == 4; }));
}

TEST(ZbSystemStatisticsTest, ProcReaders) {
    std::vector<ZbSystemStatistics::CPUTicks> ticks;
    // The line "cpu" without a number holds the totals and is skipped. The second processor has
    // only four counts, so there is no I/O wait to add to its idle 40.
    ASSERT_TRUE(ZbSystemStatistics::parseCPUTicks("cpu  9 9 9 9\ncpu0 1 2 3 4 5 6\ncpu1 10 20 30 40\nintr 1\n", ticks));
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks[0].user, 1u);
    EXPECT_EQ(ticks[0].nice, 2u);
    EXPECT_EQ(ticks[0].system, 3u);
    EXPECT_EQ(ticks[0].idle, 9u);  // I/O wait counts as idle
    EXPECT_EQ(ticks[1].idle, 40u);
    // With only the totals line there is no processor to report, which counts as failure.
    EXPECT_FALSE(ZbSystemStatistics::parseCPUTicks("cpu 1 2 3 4\n", ticks));
    // Malformed processor lines are refused, not thrown over.
    for (const char* text : {"cpu0\n", "cpu1 1 2\n"}) EXPECT_FALSE(ZbSystemStatistics::parseCPUTicks(text, ticks)) << text;
    // A tab may follow the name as well. The size of 2 checked next shows that the output is
    // replaced, not added to.
    ASSERT_TRUE(ZbSystemStatistics::parseCPUTicks("cpu0\t1 2 3 4\ncpu1 1 2 3 4\n", ticks));
    EXPECT_EQ(ticks.size(), 2u);

    uint64_t bytes = 0;
    ASSERT_TRUE(ZbSystemStatistics::parseMemFree("MemTotal: 100 kB\nMemFree:   2048 kB\n", bytes));
    // The figure is given in kB: 2048 * 1024 = 2097152 bytes.
    EXPECT_EQ(bytes, 2048u * 1024);
    EXPECT_FALSE(ZbSystemStatistics::parseMemFree("MemTotal: 100 kB\n", bytes));

    ZbSystemStatistics::TaskInfo info;
    // The first two counts are pages, total and resident, and the second argument is the page
    // size: 1000 pages of 4096 bytes are 4096000 bytes.
    ASSERT_TRUE(ZbSystemStatistics::parseStatm("1000 200 30 4 0 5 0\n", 4096, info));
    EXPECT_EQ(info.virtualSize, 1000 * 4096);
    EXPECT_EQ(info.residentSize, 200 * 4096);
    // Counts that overflow in bytes are no reading.
    EXPECT_FALSE(ZbSystemStatistics::parseStatm("9223372036854775807 1\n", 4096, info));

    // The real source reads this machine.
    ZbSystemStatistics real;
    EXPECT_TRUE(real.cpuLoadTicks(ticks));
    EXPECT_TRUE(real.freeMemory(bytes));
    EXPECT_EQ(real.taskInfo(info), 0);
    EXPECT_GT(info.virtualSize, info.residentSize);
    uint32_t a, b;
    // This source has no pressure reading to give, so a and b are not looked at.
    EXPECT_FALSE(real.memoryPressure(a, b));
}
