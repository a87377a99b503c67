#pragma once
// The recursive lock of one connection. A holding can also be given back on
// its owner's behalf from another thread: a result set that ended up on
// another thread than the one that ran its query still frees the connection
// when it is closed there, instead of leaving it locked for good.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

inline namespace VEMB_PRISMARA_ {

class ZbKConnectionLock {
public:
    ZbKConnectionLock() = default;
    ZbKConnectionLock(const ZbKConnectionLock&) = delete;
    ZbKConnectionLock& operator=(const ZbKConnectionLock&) = delete;

    void lock();
    bool try_lock();
    // Gives back one holding of the calling thread; nothing when it holds none.
    void unlock();
    // Gives back one holding of `holder`, from any thread. Answers false, and
    // changes nothing, when that thread holds no holding.
    bool unlockOnBehalfOf(std::thread::id holder);

    bool heldByCurrentThread() const { return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
    // The calling thread's nesting depth (0 when it does not hold the lock).
    int depth() const;

private:
    void releaseOneLocked();

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::atomic<std::thread::id> m_owner{};
    int m_depth = 0;    // under m_mutex
    int m_waiters = 0;  // under m_mutex
};

}  // inline namespace VEMB_PRISMARA_
