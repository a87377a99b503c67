#pragma once
// A record's link to the object that indexes it, not retained. Records are
// shared through the identity map, so a later owner may have taken the
// record over: an owner clears the link only while it names that owner.

#include <memory>
#include <utility>

#include "SpinLock.h"
#include "ThreadSafety.h"

inline namespace RM31_ {

template <class Owner>
class QNOwnerLink {
public:
    std::shared_ptr<Owner> owner() const {
        platform::LockGuard<platform::SpinLock> g(m_lock);
        return m_owner.lock();
    }
    void setOwner(const std::shared_ptr<Owner>& owner) {
        std::weak_ptr<Owner> old;  // dropped after the lock
        platform::LockGuard<platform::SpinLock> g(m_lock);
        old = std::exchange(m_owner, owner);
        m_identity = owner.get();
    }
    void clearIfOwnedBy(const Owner* owner) {
        std::weak_ptr<Owner> old;
        platform::LockGuard<platform::SpinLock> g(m_lock);
        if (m_identity != owner) return;
        old = std::exchange(m_owner, std::weak_ptr<Owner>());
        m_identity = nullptr;
    }

private:
    mutable platform::SpinLock m_lock;
    std::weak_ptr<Owner> m_owner GUARDED_BY(m_lock);
    // Compared, never followed: the owner may be gone.
    const Owner* m_identity GUARDED_BY(m_lock) = nullptr;
};

}  // namespace RM31_
