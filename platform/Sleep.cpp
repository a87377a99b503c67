/*
 * Sends a sleep through an optional process-wide hook. The hook is shared state behind one mutex:
 * sleepers copy its shared pointer under the lock and run it afterwards.
 */
#include "Sleep.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

namespace {
std::mutex& hookLock() {
    static std::mutex m;
    return m;
}
std::shared_ptr<SleepHook>& hook() {
    static std::shared_ptr<SleepHook> h;
    return h;
}
}  // namespace

void sleepMicroseconds(uint64_t microseconds) {
    std::shared_ptr<SleepHook> h;
    {
        std::lock_guard<std::mutex> guard(hookLock());
        h = hook();
    }
    // Runs with the lock released, so a hook may itself call setSleepHook; the local pointer keeps
    // the function alive if it is replaced meanwhile.
    if (h) {
        (*h)(microseconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

SleepHook setSleepHook(SleepHook h) {
    std::shared_ptr<SleepHook> next = h ? std::make_shared<SleepHook>(std::move(h)) : nullptr;
    std::lock_guard<std::mutex> guard(hookLock());
    std::shared_ptr<SleepHook> old = std::move(hook());
    hook() = std::move(next);
    return old ? *old : SleepHook();  // a copy: another thread may be running it
}

}  // namespace platform
