#pragma once
// Rates how busy the user and the machine are from the user events a client
// reports (and processor samples it asks for), checking every 3 s; reacts to
// memory pressure by logging memory figures, firing the registered blocks and
// asking SQLite to give memory back.
//
// This platform has no memory-pressure event source: vmPressureReported runs
// when a client calls it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Executor.h"
#include "ThreadSafety.h"
#include "Value.h"
#include "ZbSystemStatistics.h"
#include "ZbTrigger.h"

inline namespace VEMB_PRISMARA_ {

class ZbLoadWatcher : public platform::Object {
public:
    static constexpr int64_t kPeriodNs = 3000000000LL;
    static constexpr uint64_t kPressureFreeMemoryLimit = 0x8000000;  // 128 MiB
    static constexpr int kSqliteReleaseBytes = 0x500000;             // 5 MiB

    // The process-wide watcher, made once and started.
    static std::shared_ptr<ZbLoadWatcher> defaultInstance();
    // init: the watcher keeps itself alive until a check finds it aborted.
    static std::shared_ptr<ZbLoadWatcher> make();

    // checkLoad once after the period, on the background global queue.
    void scheduleCheck();
    void checkLoad();
    void updateLoadState(int32_t state);
    // 0, 1 or 2: how busy.
    int32_t currentLoad() const;
    int32_t currentState() const { return _currentState.load(); }
    int32_t cpuLoadState() const { return _cpuLoadState.load(); }

    // One processor sample, compared with the previous one.
    void measureCPULoad();
    void deallocCPUState();
    // The memory-pressure handler.
    void vmPressureReported();

    void notifyUserEventAtTime(double time);
    void notifyHighPriorityUserEventAtTime(double time);
    double lastUserEventTime() const { return _lastUserEventTime.load(); }
    double lastHighPriorityUserEventTime() const { return _lastHighPriorityUserEventTime.load(); }

    void registerVmPressureNotifForQueueWithKey(std::function<void()> block, std::shared_ptr<platform::Executor> queue, const platform::Value& key);
    void deregisterVmPressureNotifWithKey(const platform::Value& key);
    ZbTrigger& vmPressureTrigger() { return *_vmPressureTrigger; }

    void setAborted() { _aborted = true; }

private:
    std::atomic<int32_t> _currentState{0};
    std::atomic<int32_t> _cpuLoadState{0};
    std::atomic<bool> _aborted{false};
    int64_t _periodNs = kPeriodNs;
    platform::Mutex _cpuMutex;  // a client may sample from any thread
    std::vector<ZbSystemStatistics::CPUTicks> _previousLoad GUARDED_BY(_cpuMutex);
    uint32_t _cpuCount GUARDED_BY(_cpuMutex) = 0;
    std::atomic<int64_t> _userEventCount{0};
    std::atomic<int64_t> _previousUserEventCount{0};
    uint32_t _loadDropping = 5;
    std::atomic<int32_t> _scheduled{0};
    std::unique_ptr<ZbTrigger> _vmPressureTrigger = std::make_unique<ZbTrigger>();
    std::atomic<double> _lastUserEventTime{0}, _lastHighPriorityUserEventTime{0};
    std::shared_ptr<ZbLoadWatcher> _self;  // the watcher's own retain
};

}  // namespace VEMB_PRISMARA_
