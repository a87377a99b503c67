/*
 * Turns event counts and processor samples into a load state that rises at once and falls slowly.
 * Each check books the next one, so the chain runs until a check finds the watcher aborted;
 * _scheduled goes from 0 to 1 on booking and back to 0 when the check starts, which keeps a single
 * check pending. Memory pressure takes a separate path that shares none of this state.
 */
#include "ZbLoadWatcher.h"

#include <chrono>

#include "ConcurrentQueue.h"
#include "SystemLog.h"
#include "ZbVMWatcher.h"

inline namespace VEMB_PRISMARA_ {

namespace {
constexpr uint32_t kChecksBeforeDrop = 5;
}

std::shared_ptr<ZbLoadWatcher> ZbLoadWatcher::defaultInstance() {
    static std::shared_ptr<ZbLoadWatcher> instance = [] {
        auto w = make();
        w->scheduleCheck();
        return w;
    }();
    return instance;
}

std::shared_ptr<ZbLoadWatcher> ZbLoadWatcher::make() {
    auto w = std::make_shared<ZbLoadWatcher>();
    // A deliberate reference cycle: only checkLoad on an aborted watcher breaks it, so a watcher
    // from make() that is not scheduled stays in memory.
    w->_self = w;
    return w;
}

void ZbLoadWatcher::scheduleCheck() {
    int32_t expected = 0;
    if (!_scheduled.compare_exchange_strong(expected, 1)) {
        platform::systemLog("WARNING: attempted double schedule of load watcher");
        return;
    }
    std::shared_ptr<ZbLoadWatcher> self = _self;
    if (!self) {
        _scheduled = 0;  // released already: nothing left to check
        return;
    }
    // The block holds its own reference, so the watcher outlives the wait.
    platform::after(std::chrono::nanoseconds(_periodNs), platform::globalQueue(platform::QueuePriority::Background),
                    [self] { self->checkLoad(); });
}

void ZbLoadWatcher::checkLoad() {
    int32_t expected = 1;
    if (!_scheduled.compare_exchange_strong(expected, 0)) {
        // The failed exchange has put the value it found into expected, so that is what gets
        // logged.
        platform::systemLogf("WARNING: scheduling of load watcher in incorrect state %d", expected);
        return;
    }
    if (_aborted) {
        // The watcher's own reference moves into an empty block and is dropped on that queue, not
        // in the middle of this method. No further check is booked.
        platform::globalQueue(platform::QueuePriority::Default)->async([self = std::move(_self)] {});
        return;
    }
    const int64_t count = _userEventCount.load();
    const int64_t d = count - _previousUserEventCount.load();
    // Stores the count read above, not a fresh one, so events arriving in between fall into the
    // next period.
    _previousUserEventCount = count;
    int32_t level = d < 1 ? 2 : d < 20 ? 3 : 4;
    // The busier of the two ratings wins: no events (2) with a processor rating of 4 gives 4. A
    // failed sample's -1 has no effect.
    updateLoadState(std::max(level, _cpuLoadState.load()));
    scheduleCheck();
}

// A rise or an equal rating applies at once and restarts the countdown; a lower one takes five
// checks in a row to drop one step. From 4 with ratings of 2, the fifth check gives 3 and the
// tenth gives 2.
void ZbLoadWatcher::updateLoadState(int32_t state) {
    const int32_t current = _currentState.load();
    if (state < current) {
        if (--_loadDropping == 0) {
            _currentState = current - 1;
            _loadDropping = kChecksBeforeDrop;
        }
    } else {
        _currentState = state;
        _loadDropping = kChecksBeforeDrop;
    }
}

int32_t ZbLoadWatcher::currentLoad() const {
    const int32_t state = _currentState.load();
    if (state >= 4) return 2;
    if (state == 3) return 1;
    // At state 2 or below, events since the last check decide, so new activity shows before the
    // next check: none gives 0, 1 to 20 give 1, more give 2.
    const int64_t d = _userEventCount.load() - _previousUserEventCount.load();
    return d > 20 ? 2 : d >= 1 ? 1 : 0;
}

void ZbLoadWatcher::measureCPULoad() {
    std::vector<ZbSystemStatistics::CPUTicks> sample;
    platform::LockGuard<platform::Mutex> g(_cpuMutex);
    if (!ZbSystemStatistics::current()->cpuLoadTicks(sample)) {
        _cpuLoadState = -1;
        return;
    }
    if (_previousLoad.empty()) {
        // Without an earlier sample there is nothing to compare; this one becomes the baseline.
        _cpuLoadState = 1;
    } else {
        // Starting at 1 keeps the division defined when no ticks have passed. Idle 700 of 1000 new
        // ticks gives 700/1001, about 0.7, hence rating 2.
        uint64_t total = 1, idle = 0;
        const size_t n = std::min(sample.size(), _previousLoad.size());
        for (size_t i = 0; i < n; ++i) {
            const auto& now = sample[i];
            const auto& was = _previousLoad[i];
            const uint64_t idleDelta = now.idle - was.idle;
            total += (now.user - was.user) + (now.system - was.system) + idleDelta + (now.nice - was.nice);
            idle += idleDelta;
        }
        const double ratio = static_cast<double>(idle) / static_cast<double>(total);
        _cpuLoadState = ratio > 0.6 ? 2 : ratio > 0.3 ? 3 : 4;
    }
    _previousLoad = std::move(sample);
    _cpuCount = static_cast<uint32_t>(_previousLoad.size());
}

void ZbLoadWatcher::deallocCPUState() {
    platform::LockGuard<platform::Mutex> g(_cpuMutex);
    // Swapping frees the storage, which clear() need not do. The next sample then starts a new
    // baseline.
    std::vector<ZbSystemStatistics::CPUTicks>().swap(_previousLoad);
    _cpuCount = 0;
}

void ZbLoadWatcher::vmPressureReported() {
    std::shared_ptr<ZbSystemStatistics> stats = ZbSystemStatistics::current();
    uint64_t freeBytes = 0;
    if (stats->freeMemory(freeBytes)) {
        platform::systemLogf("memory pressure: free memory %s",
                             ZbVMWatcher::humanReadableMemorySize(static_cast<int64_t>(freeBytes)).c_str());
        // Enough free memory ends the handling before any block is fired; an unreadable figure
        // does not, and counts as pressure.
        if (freeBytes > kPressureFreeMemoryLimit) return;
    }
    uint32_t pressure = 0, pageFreeWanted = 0;
    // Without the two values (not on this platform) the line is left out.
    if (stats->memoryPressure(pressure, pageFreeWanted))
        platform::systemLogf("MEMORY PRESSURE REPORTED  memory pressure=%u, page free wanted=%u", pressure, pageFreeWanted);
    ZbSystemStatistics::TaskInfo info;
    if (stats->taskInfo(info) == 0)
        platform::systemLogf("current process resident ram=%s, vm=%s", ZbVMWatcher::humanReadableMemorySize(info.residentSize).c_str(),
                             ZbVMWatcher::humanReadableMemorySize(info.virtualSize).c_str());
    _vmPressureTrigger->fire();
    platform::systemLogf("sqlite3 gave up %d bytes", stats->releaseSqliteMemory(kSqliteReleaseBytes));
}

void ZbLoadWatcher::notifyUserEventAtTime(double time) {
    _userEventCount.fetch_add(1);
    _lastUserEventTime = time;
}

// Leaves the event count alone, so these events do not raise the load by themselves.
void ZbLoadWatcher::notifyHighPriorityUserEventAtTime(double time) { _lastHighPriorityUserEventTime = time; }

void ZbLoadWatcher::registerVmPressureNotifForQueueWithKey(std::function<void()> block, std::shared_ptr<platform::Executor> queue,
                                                            const platform::Value& key) {
    _vmPressureTrigger->registerBlockOnQueueWithKey(std::move(block), std::move(queue), key);
}

void ZbLoadWatcher::deregisterVmPressureNotifWithKey(const platform::Value& key) { _vmPressureTrigger->deregisterBlock(key); }

}  // namespace VEMB_PRISMARA_
