#pragma once
// Sleeps of retry and busy-wait loops go through one replaceable hook, so
// tests can count them instead of waiting.

#include <cstdint>
#include <functional>

namespace platform {

void sleepMicroseconds(uint64_t microseconds);

using SleepHook = std::function<void(uint64_t microseconds)>;
// While a hook is set, sleepMicroseconds calls it and does not sleep.
// nullptr removes it. Answers the previous hook.
SleepHook setSleepHook(SleepHook hook);

// Sets a hook for its lifetime and restores the previous one after.
class ScopedSleepHook {
public:
    explicit ScopedSleepHook(SleepHook hook) : m_previous(setSleepHook(std::move(hook))) {}
    ~ScopedSleepHook() { setSleepHook(std::move(m_previous)); }
    ScopedSleepHook(const ScopedSleepHook&) = delete;
    ScopedSleepHook& operator=(const ScopedSleepHook&) = delete;

private:
    SleepHook m_previous;
};

}  // namespace platform
