#pragma once
// A shared pointer that several threads load and store. The lock is held only
// to copy the pointer; the object's release happens outside it. (The
// standard library's atomic shared pointer here is not visible to the race
// detector.)

#include <memory>

#include "ThreadSafety.h"

template <class T>
class VESharedPointerSlot {
public:
    std::shared_ptr<T> load() const {
        platform::LockGuard<platform::Mutex> lock(m_mutex);
        return m_pointer;
    }
    void store(std::shared_ptr<T> pointer) {
        {
            platform::LockGuard<platform::Mutex> lock(m_mutex);
            m_pointer.swap(pointer);
        }
        // The previous object, if this was its last owner, goes here, unlocked.
    }

private:
    mutable platform::Mutex m_mutex;
    std::shared_ptr<T> m_pointer GUARDED_BY(m_mutex);
};
