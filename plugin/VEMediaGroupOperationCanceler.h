#pragma once
// The canceler of one running fetch of one group's objects: the album query
// of that fetch stops at its next step once the flag is set. The target is
// the group whose loading it stops; fetches of other groups have their own.

#include <memory>

#include "ThreadSafety.h"
#include "VEMediaGroup.h"
#include "ZbKCanceler.h"

class VEMediaGroupOperationCanceler : public ZbKCanceler {
public:
    VEMediaGroupOperationCanceler() = default;
    explicit VEMediaGroupOperationCanceler(VEMediaGroupPtr target) : _mediaGroupTarget(std::move(target)) {}

    VEMediaGroupPtr mediaGroupTarget() const {
        platform::LockGuard<platform::Mutex> lock(_targetLock);
        return _mediaGroupTarget;
    }
    void setMediaGroupTarget(VEMediaGroupPtr target) {
        platform::LockGuard<platform::Mutex> lock(_targetLock);
        _mediaGroupTarget.swap(target);
    }

private:
    mutable platform::Mutex _targetLock;
    VEMediaGroupPtr _mediaGroupTarget GUARDED_BY(_targetLock);
};
using VEMediaGroupOperationCancelerPtr = std::shared_ptr<VEMediaGroupOperationCanceler>;
