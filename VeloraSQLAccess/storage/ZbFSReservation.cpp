#include "ZbFSReservation.h"

#include <mutex>

inline namespace VEMB_PRISMARA_ {

namespace {

std::mutex& functionsLock() {
    static std::mutex m;
    return m;
}

ZbFSReservation::PlatformFunctions& functions() {
    static ZbFSReservation::PlatformFunctions f;
    return f;
}

ZbFSReservation::PlatformFunctions currentFunctions() {
    std::lock_guard<std::mutex> g(functionsLock());
    return functions();
}

}  // namespace

ZbFSReservation::PlatformFunctions ZbFSReservation::setPlatformFunctions(PlatformFunctions f) {
    std::lock_guard<std::mutex> g(functionsLock());
    PlatformFunctions previous = std::move(functions());
    functions() = std::move(f);
    return previous;
}

std::shared_ptr<ZbFSReservation> ZbFSReservation::initWithPath(const std::optional<std::string>& path) {
    if (!path) return nullptr;
    return std::make_shared<ZbFSReservation>(*path);
}

ZbFSReservation::~ZbFSReservation() { releaseReservation(); }

bool ZbFSReservation::acquireReservation() {
    if (_acquired) return true;
    PlatformFunctions f = currentFunctions();
    if (!f.create || !f.acquire) {
        // No reservation functions on this system: nothing to wait for.
        _acquired = true;
        return true;
    }
    if (!_ref) _ref = f.create(_path);
    _acquired = _ref && f.acquire(_ref) == 0;
    return _acquired;
}

void ZbFSReservation::releaseReservation() {
    if (_acquired && _ref) {
        PlatformFunctions f = currentFunctions();
        if (f.relinquish) {
            f.relinquish(_ref);
            _ref = nullptr;
        }
    }
    _acquired = false;
}

}  // namespace VEMB_PRISMARA_
