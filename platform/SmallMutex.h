#pragma once
// A 4-byte mutex for objects that come by the hundred thousand: waiters sleep
// rather than spin, so it may be held across allocations. Not re-entrant.

#include <atomic>
#include <cstdint>

#include "ThreadSafety.h"

namespace platform {

class CAPABILITY("mutex") SmallMutex {
public:
    SmallMutex() = default;
    SmallMutex(const SmallMutex&) = delete;
    SmallMutex& operator=(const SmallMutex&) = delete;

    void lock() noexcept ACQUIRE() {
        uint32_t seen = kFree;
        if (m_state.compare_exchange_strong(seen, kHeld, std::memory_order_acquire)) return;
        // Contended: mark that someone waits, then sleep until it is given back.
        if (seen != kWaited) seen = m_state.exchange(kWaited, std::memory_order_acquire);
        while (seen != kFree) {
            m_state.wait(kWaited, std::memory_order_relaxed);
            seen = m_state.exchange(kWaited, std::memory_order_acquire);
        }
    }
    bool try_lock() noexcept TRY_ACQUIRE(true) {
        uint32_t seen = kFree;
        return m_state.compare_exchange_strong(seen, kHeld, std::memory_order_acquire);
    }
    void unlock() noexcept RELEASE() {
        if (m_state.exchange(kFree, std::memory_order_release) == kWaited) m_state.notify_one();
    }

private:
    static constexpr uint32_t kFree = 0, kHeld = 1, kWaited = 2;
    std::atomic<uint32_t> m_state{kFree};
};

}  // namespace platform
