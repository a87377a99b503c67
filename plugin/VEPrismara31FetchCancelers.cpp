/*
 * Tracks the running fetches and the outstanding cancel requests, both under m_lock. beginFetch
 * and signal each look at the other's list, so a request takes effect whether it comes before or
 * after the fetch starts; reset withdraws it. Where a canceler's own target lock is needed as
 * well, it is taken after m_lock.
 */
#include "VEPrismara31FetchCancelers.h"

#include <algorithm>

VEMediaGroupOperationCancelerPtr VEPrismara31FetchCancelers::beginFetch(const VEMediaGroupPtr& group) {
    auto canceler = std::make_shared<VEMediaGroupOperationCanceler>(group);
    platform::LockGuard<platform::Mutex> lock(m_lock);
    // Checking the request and joining m_running under one lock leaves no gap: a concurrent signal
    // is either seen here or finds this canceler in the list.
    if (isTargetedLocked(group.get())) canceler->setCanceled(true);
    m_running.push_back(canceler);
    return canceler;
}

void VEPrismara31FetchCancelers::endFetch(const VEMediaGroupOperationCancelerPtr& canceler) {
    if (!canceler) return;
    {
        platform::LockGuard<platform::Mutex> lock(m_lock);
        std::erase(m_running, canceler);
    }
    // The canceler no longer keeps its group (and so the group's provider) alive.
    canceler->setMediaGroupTarget(nullptr);
}

bool VEPrismara31FetchCancelers::isTargetedLocked(const VEMediaGroup* group) const {
    return std::any_of(m_targets.begin(), m_targets.end(), [&](const auto& t) {
        auto held = t.lock();
        // Locking the weak pointer first means a dead group's entry cannot match a new group that
        // was given the same address.
        return held && held.get() == group;
    });
}

void VEPrismara31FetchCancelers::signal(const VEMediaGroupPtr& group) {
    if (!group) return;
    platform::LockGuard<platform::Mutex> lock(m_lock);
    // Requests for groups that have died are dropped here, so they do not pile up.
    std::erase_if(m_targets, [](const auto& t) { return t.expired(); });
    // Keeps at most one entry per group, however often the host asks.
    if (!isTargetedLocked(group.get())) m_targets.push_back(group);
    for (const auto& c : m_running)
        if (c->mediaGroupTarget() == group) c->setCanceled(true);
}

void VEPrismara31FetchCancelers::reset(const VEMediaGroupPtr& group) {
    if (!group) return;
    platform::LockGuard<platform::Mutex> lock(m_lock);
    std::erase_if(m_targets, [&](const auto& t) {
        auto held = t.lock();
        return !held || held == group;
    });
    for (const auto& c : m_running)
        if (c->mediaGroupTarget() == group) c->setCanceled(false);
}

bool VEPrismara31FetchCancelers::isTargeted(const VEMediaGroupPtr& group) const {
    if (!group) return false;
    platform::LockGuard<platform::Mutex> lock(m_lock);
    return isTargetedLocked(group.get());
}

bool VEPrismara31FetchCancelers::wasCanceled(const VEMediaGroupPtr& group,
                                             const VEMediaGroupOperationCancelerPtr& canceler) const {
    // The flag alone is not enough: after reset the group is no longer targeted and the fetch does
    // not count as canceled.
    return canceler && canceler->canceled() && isTargeted(group);
}

size_t VEPrismara31FetchCancelers::runningFetchCount() const {
    platform::LockGuard<platform::Mutex> lock(m_lock);
    return m_running.size();
}
