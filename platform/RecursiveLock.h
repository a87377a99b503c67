#pragma once
// A recursive mutex that knows which thread holds it and how deeply.

#include <atomic>
#include <mutex>
#include <thread>

#include "ThreadSafety.h"

namespace platform {

// The analysis counts no depth: a function holding it may call one that takes
// it again, but may not take it twice itself.
class CAPABILITY("recursive mutex") RecursiveLock {
public:
    void lock() ACQUIRE() {
        if (heldByCurrentThread()) {
            ++m_depth;
            return;
        }
        m_mutex.lock();
        m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
        m_depth = 1;
    }
    bool try_lock() TRY_ACQUIRE(true) {
        if (heldByCurrentThread()) {
            ++m_depth;
            return true;
        }
        if (!m_mutex.try_lock()) return false;
        m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
        m_depth = 1;
        return true;
    }
    void unlock() RELEASE() {
        if (--m_depth == 0) {
            m_owner.store(std::thread::id(), std::memory_order_relaxed);
            m_mutex.unlock();
        }
    }
    bool heldByCurrentThread() const { return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
    // Nesting depth; meaningful only on the owning thread.
    int depth() const { return heldByCurrentThread() ? m_depth : 0; }

private:
    std::mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    int m_depth = 0;
};

}  // namespace platform
