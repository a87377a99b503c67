#pragma once
// The cancelers of the fetches that run now, by group. A cancel request
// for a group flags only that group's cancelers and is remembered until
// that group's fetch has reported it, so a request that comes before the
// fetch starts still counts; no other group's fetch is ever cut short.

#include <cstdint>
#include <vector>

#include "ThreadSafety.h"
#include "VEMediaGroupOperationCanceler.h"

class VEPrismara31FetchCancelers {
public:
    // A new canceler for a fetch of `group`, flagged already when a cancel
    // request for the group is outstanding. endFetch hands it back.
    VEMediaGroupOperationCancelerPtr beginFetch(const VEMediaGroupPtr& group);
    void endFetch(const VEMediaGroupOperationCancelerPtr& canceler);

    // The host's cancel request for the group.
    void signal(const VEMediaGroupPtr& group);
    // Forgets the group's cancel request and clears its cancelers' flags.
    void reset(const VEMediaGroupPtr& group);
    // Whether a cancel request for the group is outstanding.
    bool isTargeted(const VEMediaGroupPtr& group) const;
    // Whether the group is targeted and this fetch's query was told to stop.
    bool wasCanceled(const VEMediaGroupPtr& group, const VEMediaGroupOperationCancelerPtr& canceler) const;

    size_t runningFetchCount() const;

private:
    mutable platform::Mutex m_lock;
    std::vector<VEMediaGroupOperationCancelerPtr> m_running GUARDED_BY(m_lock);
    // Groups are compared by identity and not kept alive by a request.
    std::vector<std::weak_ptr<VEMediaGroup>> m_targets GUARDED_BY(m_lock);

    bool isTargetedLocked(const VEMediaGroup* group) const REQUIRES(m_lock);
};
