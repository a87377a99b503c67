#pragma once
// The recursive lock of one connection. A holding can also be given back on
// its owner's behalf from another thread: a result set that ended up on
// another thread than the one that ran its query still frees the connection
// when it is closed there, instead of leaving it locked for good.

#include <atomic>
#include <thread>

#include "ThreadSafety.h"

inline namespace VEMB_PRISMARA_ {

class CAPABILITY("connection lock") ZbKConnectionLock {
public:
    ZbKConnectionLock() = default;
    ZbKConnectionLock(const ZbKConnectionLock&) = delete;
    ZbKConnectionLock& operator=(const ZbKConnectionLock&) = delete;

    void lock() ACQUIRE();
    bool try_lock() TRY_ACQUIRE(true);
    // Gives back one holding of the calling thread; nothing when it holds none.
    void unlock() RELEASE();
    // Gives back one holding of `holder`, from any thread. Answers false, and
    // changes nothing, when that thread holds no holding. Not annotated: the
    // holding given back is another thread's.
    bool unlockOnBehalfOf(std::thread::id holder);

    bool heldByCurrentThread() const { return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
    // The calling thread's nesting depth (0 when it does not hold the lock).
    int depth() const;

private:
    void releaseOneLocked() REQUIRES(m_mutex);

    mutable platform::Mutex m_mutex;
    platform::ConditionVariable m_released;
    std::atomic<std::thread::id> m_owner{};
    int m_depth GUARDED_BY(m_mutex) = 0;
    int m_waiters GUARDED_BY(m_mutex) = 0;
};

}  // inline namespace VEMB_PRISMARA_
