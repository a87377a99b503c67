/*
 * Checks the process's virtual size over and over and stores a report text when it has grown too
 * far. Each check schedules the next, so one scheduleCheck() call starts the chain and
 * setAborted() ends it at the following check. The watcher holds a pointer to itself, so it
 * outlives its callers' references.
 */
#include "ZbVMWatcher.h"

#include <chrono>
#include <cstdio>

#include "ConcurrentQueue.h"
#include "SystemLog.h"
#include "ZbCrashReport.h"
#include "ZbSystemStatistics.h"

inline namespace VEMB_PRISMARA_ {

std::shared_ptr<ZbVMWatcher> ZbVMWatcher::make() {
    auto w = std::make_shared<ZbVMWatcher>();
    // This cycle is deliberate and is broken only in checkVM, once the watcher is aborted.
    w->_self = w;
    return w;
}

void ZbVMWatcher::scheduleCheck() {
    auto self = std::static_pointer_cast<ZbVMWatcher>(_self);
    if (!self) return;  // already released
    platform::after(std::chrono::nanoseconds(_periodNs), platform::globalQueue(platform::QueuePriority::Background),
                    [self] { self->checkVM(); });
}

void ZbVMWatcher::checkVM() {
    if (_aborted) {
        // The watcher's own retain moves into an empty block, so it is dropped on another queue.
        // With _self null, later scheduleCheck calls do nothing.
        platform::globalQueue(platform::QueuePriority::Default)->async([self = std::move(_self)] {});
        return;
    }
    ZbSystemStatistics::TaskInfo info;
    int error = ZbSystemStatistics::current()->taskInfo(info);
    if (error != 0) {
        platform::systemLogf("couldn't get task info for the app, error = %d", error);
    } else if (_baselineVM == 0) {
        // 0 means no reading yet, so after a failed first check the next good one sets the
        // baseline.
        _baselineVM = info.virtualSize;
    } else if (info.virtualSize >= kVMLimit && info.virtualSize > 2 * _baselineVM) {
        // Both bounds must be passed: with a baseline of 8 GiB the fixed limit decides, with 15
        // GiB the size must exceed 30 GiB. The text is stored again at each check while that
        // holds.
        std::string text = "VM usage (" + humanReadableMemorySize(info.virtualSize) + ") exceeds the maximum allowed. Terminating Prismara";
        platform::systemLog(text);
        ZbCrashReport::setReportText(text);
    }
    scheduleCheck();
}

std::string ZbVMWatcher::humanReadableMemorySize(int64_t bytes) {
    static const char* const units[] = {"bytes", "KB", "MB", "GB", "TB", "TB"};
    int shifts = 0;
    // Stops at 5, the last index of units. 3145728 is shifted twice and reads "3 MB"; 1023 stays
    // "1023 bytes".
    while (shifts < 5 && (bytes >> 10) != 0) {
        bytes >>= 10;
        ++shifts;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%lld %s", static_cast<long long>(bytes), units[shifts]);
    return text;
}

}  // namespace VEMB_PRISMARA_
