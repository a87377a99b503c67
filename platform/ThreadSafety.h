#pragma once
// Locks that clang's thread-safety analysis can check: the capability
// attributes behind macros (empty on other compilers), annotated mutexes, and
// scoped guards the analysis follows. Fields name their lock with GUARDED_BY,
// functions with REQUIRES / EXCLUDES, and the clang build makes every finding
// an error.

#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#if defined(__clang__)
#define VE_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VE_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) VE_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY VE_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) VE_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) VE_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) VE_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) VE_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) VE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) VE_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) VE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) VE_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) VE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) VE_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define RELEASE_GENERIC(...) VE_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) VE_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define TRY_ACQUIRE_SHARED(...) VE_THREAD_ANNOTATION(try_acquire_shared_capability(__VA_ARGS__))
#define EXCLUDES(...) VE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) VE_THREAD_ANNOTATION(assert_capability(x))
#define ASSERT_SHARED_CAPABILITY(x) VE_THREAD_ANNOTATION(assert_shared_capability(x))
#define RETURN_CAPABILITY(x) VE_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS VE_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace platform {

class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { m_mutex.lock(); }
    bool try_lock() TRY_ACQUIRE(true) { return m_mutex.try_lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }

private:
    friend class ConditionVariable;
    std::mutex m_mutex;
};

class CAPABILITY("shared mutex") SharedMutex {
public:
    SharedMutex() = default;
    SharedMutex(const SharedMutex&) = delete;
    SharedMutex& operator=(const SharedMutex&) = delete;

    void lock() ACQUIRE() { m_mutex.lock(); }
    bool try_lock() TRY_ACQUIRE(true) { return m_mutex.try_lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }
    void lock_shared() ACQUIRE_SHARED() { m_mutex.lock_shared(); }
    void unlock_shared() RELEASE_SHARED() { m_mutex.unlock_shared(); }

private:
    std::shared_mutex m_mutex;
};

struct AdoptLock {};
inline constexpr AdoptLock adoptLock{};

// Holds the lock for its scope (any lockable with annotated lock/unlock).
template <class L>
class SCOPED_CAPABILITY LockGuard {
public:
    explicit LockGuard(L& lock) ACQUIRE(lock) : m_lock(lock) { m_lock.lock(); }
    ~LockGuard() RELEASE() { m_lock.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    L& m_lock;
};

// A guard that can be given back early and taken again, or adopt a holding
// already taken. release() hands the holding on to someone who gives it back
// later; the analysis then no longer counts it as held here.
template <class L>
class SCOPED_CAPABILITY UniqueLock {
public:
    explicit UniqueLock(L& lock) ACQUIRE(lock) : m_lock(&lock), m_owns(true) { m_lock->lock(); }
    UniqueLock(L& lock, AdoptLock) REQUIRES(lock) : m_lock(&lock), m_owns(true) {}
    ~UniqueLock() RELEASE() {
        if (m_owns) m_lock->unlock();
    }
    UniqueLock(const UniqueLock&) = delete;
    UniqueLock& operator=(const UniqueLock&) = delete;

    void lock() ACQUIRE() {
        m_lock->lock();
        m_owns = true;
    }
    void unlock() RELEASE() {
        m_owns = false;
        m_lock->unlock();
    }
    void release() RELEASE() { m_owns = false; }
    bool ownsLock() const { return m_owns; }

private:
    L* m_lock;
    bool m_owns;
};

// Holds a shared mutex for reading for its scope.
class SCOPED_CAPABILITY SharedLockGuard {
public:
    explicit SharedLockGuard(SharedMutex& lock) ACQUIRE_SHARED(lock) : m_lock(lock) { m_lock.lock_shared(); }
    ~SharedLockGuard() RELEASE() { m_lock.unlock_shared(); }
    SharedLockGuard(const SharedLockGuard&) = delete;
    SharedLockGuard& operator=(const SharedLockGuard&) = delete;

private:
    SharedMutex& m_lock;
};

// Waits on a platform::Mutex the caller holds; it is held again on return.
// Callers loop on their condition themselves, so that the analysis sees the
// guarded reads under the lock.
class ConditionVariable {
public:
    void wait(Mutex& mutex) REQUIRES(mutex) {
        std::unique_lock<std::mutex> held(mutex.m_mutex, std::adopt_lock);
        m_cv.wait(held);
        held.release();
    }
    void notify_one() noexcept { m_cv.notify_one(); }
    void notify_all() noexcept { m_cv.notify_all(); }

private:
    std::condition_variable m_cv;
};

}  // namespace platform
