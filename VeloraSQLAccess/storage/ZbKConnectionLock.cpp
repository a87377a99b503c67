/*
 * Keeps a count of nested holdings and the one thread that owns them, both changed only while
 * m_mutex is held. m_mutex covers just the bookkeeping of a call, so a thread that has to wait
 * sleeps on m_released, which gives m_mutex back meanwhile, until the count is 0 again. unlock and
 * unlockOnBehalfOf differ in whose holding they check; both end in releaseOneLocked.
 */
#include "ZbKConnectionLock.h"

inline namespace VEMB_PRISMARA_ {

void ZbKConnectionLock::lock() {
    const std::thread::id self = std::this_thread::get_id();
    platform::LockGuard<platform::Mutex> guard(m_mutex);
    if (m_depth > 0 && m_owner.load(std::memory_order_relaxed) == self) {
        ++m_depth;
        return;
    }
    ++m_waiters;
    while (m_depth != 0) m_released.wait(m_mutex);
    --m_waiters;
    m_owner.store(self, std::memory_order_relaxed);
    m_depth = 1;
}

bool ZbKConnectionLock::try_lock() {
    const std::thread::id self = std::this_thread::get_id();
    platform::LockGuard<platform::Mutex> guard(m_mutex);
    if (m_depth > 0 && m_owner.load(std::memory_order_relaxed) != self) return false;
    if (m_depth == 0) m_owner.store(self, std::memory_order_relaxed);
    ++m_depth;
    return true;
}

void ZbKConnectionLock::unlock() {
    platform::LockGuard<platform::Mutex> guard(m_mutex);
    if (m_depth == 0 || m_owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
    releaseOneLocked();
}

bool ZbKConnectionLock::unlockOnBehalfOf(std::thread::id holder) {
    platform::LockGuard<platform::Mutex> guard(m_mutex);
    if (m_depth == 0 || m_owner.load(std::memory_order_relaxed) != holder) return false;
    releaseOneLocked();
    return true;
}

int ZbKConnectionLock::depth() const {
    platform::LockGuard<platform::Mutex> guard(m_mutex);
    return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id() ? m_depth : 0;
}

void ZbKConnectionLock::releaseOneLocked() {
    // Three nested locks need three releases: the depth goes 3, 2, 1, 0, and only the step to 0
    // clears the owner and wakes a waiter.
    if (--m_depth > 0) return;
    m_owner.store(std::thread::id(), std::memory_order_relaxed);
    if (m_waiters > 0) m_released.notify_one();
}

}  // inline namespace VEMB_PRISMARA_
