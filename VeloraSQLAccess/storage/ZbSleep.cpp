/*
 * Sleeps through a replaceable function, or on the calling thread when none is set.
 */
#include "ZbSleep.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

inline namespace VEMB_PRISMARA_ {

namespace {
std::mutex g_sleepMutex;
std::shared_ptr<ZbSleepFunction> g_sleep;
}  // namespace

void zbSleepMicroseconds(uint64_t microseconds) {
    std::shared_ptr<ZbSleepFunction> f;
    {
        // Only the pointer is copied under the mutex. The call runs outside it, so a long wait
        // blocks no other sleeper and the function may itself call zbSetSleepFunction.
        std::lock_guard<std::mutex> guard(g_sleepMutex);
        f = g_sleep;
    }
    if (f) {
        (*f)(microseconds);
    } else {
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
    }
}

ZbSleepFunction zbSetSleepFunction(ZbSleepFunction f) {
    std::lock_guard<std::mutex> guard(g_sleepMutex);
    ZbSleepFunction old = g_sleep ? *g_sleep : ZbSleepFunction();
    // An empty f is stored as a null pointer, which selects the real sleep.
    g_sleep = f ? std::make_shared<ZbSleepFunction>(std::move(f)) : nullptr;
    return old;
}

}  // inline namespace VEMB_PRISMARA_
