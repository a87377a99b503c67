#pragma once
// A 4-byte test-and-test-and-set lock for short leaf sections. Not re-entrant;
// never hold one across a call into another object.

#include <atomic>
#include <cstdint>
#include <thread>

#include "ThreadSafety.h"

namespace platform {

class CAPABILITY("spin lock") SpinLock {
public:
    SpinLock() = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    void lock() noexcept ACQUIRE() {
        for (unsigned spins = 0;; ++spins) {
            if (!m_word.exchange(1, std::memory_order_acquire)) return;
            while (m_word.load(std::memory_order_relaxed)) {
                if (++spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
                    __builtin_ia32_pause();
#endif
                } else {
                    std::this_thread::yield();
                }
            }
        }
    }
    bool try_lock() noexcept TRY_ACQUIRE(true) { return !m_word.load(std::memory_order_relaxed) && !m_word.exchange(1, std::memory_order_acquire); }
    void unlock() noexcept RELEASE() { m_word.store(0, std::memory_order_release); }

private:
    std::atomic<uint32_t> m_word{0};
};

}  // namespace platform
