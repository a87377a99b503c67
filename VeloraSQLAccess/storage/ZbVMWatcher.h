#pragma once
// Records the process's virtual size at its first check and, every 20 s after
// that, stores a crash-information text once the size has grown past 20 GiB
// and twice the first reading. It does not end the process itself.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Value.h"

inline namespace VEMB_PRISMARA_ {

class ZbVMWatcher : public platform::Object {
public:
    static constexpr int64_t kPeriodNs = 20000000000LL;
    static constexpr int64_t kVMLimit = 0x500000001LL;

    // init: the watcher keeps itself alive until a check finds it aborted.
    static std::shared_ptr<ZbVMWatcher> make();

    // checkVM once after the period, on the background global queue.
    void scheduleCheck();
    void checkVM();
    void setAborted() { _aborted = true; }
    int64_t baselineVM() const { return _baselineVM.load(); }

    // "1 KB" for 1536: whole units, the remainder dropped.
    static std::string humanReadableMemorySize(int64_t bytes);

private:
    std::atomic<int64_t> _baselineVM{0};
    std::atomic<bool> _aborted{false};
    int64_t _periodNs = kPeriodNs;
    std::shared_ptr<ZbVMWatcher> _self;  // the watcher's own retain
};

}  // namespace VEMB_PRISMARA_
