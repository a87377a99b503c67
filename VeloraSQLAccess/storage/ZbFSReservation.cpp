/*
 * Takes and gives back reservations on file paths through a replaceable set of platform functions.
 * An instance holds a reservation for its own path and gives it back in its destructor. The
 * class-side calls keep theirs in a process-wide registry, where a dictionary maps each path to
 * the index of its reference in a vector; both have to change together under the registry's mutex.
 */
#include "ZbFSReservation.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <mutex>
#include <vector>

#include "Sleep.h"
#include "ThreadSafety.h"
#include "ZbLockedDictionary.h"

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

// Answers a copy, so the lock isn't held while a platform function runs and a replacement can't
// change a call halfway through.
ZbFSReservation::PlatformFunctions currentFunctions() {
    std::lock_guard<std::mutex> g(functionsLock());
    return functions();
}

// A reservation about to be given back marks its file as just used.
void touchFile(const std::string& path) { utimensat(AT_FDCWD, path.c_str(), nullptr, 0); }

constexpr size_t kRegistryGrowth = 10;
constexpr int kClassAcquireTries = 5;
constexpr uint64_t kRetryPauseUs = 1000000;

// The class-side registry: references by index, path to index. One mutex
// guards it all, so class-side calls may come from any thread.
struct Registry {
    platform::Mutex mutex;
    std::vector<void*> refs GUARDED_BY(mutex);  // capacity grows by ten; freed when it empties
    std::shared_ptr<ZbLockedDictionary> indexByPath GUARDED_BY(mutex);
};

Registry& registry() {
    static Registry r;
    return r;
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
    // _ref stays null on this path, so releaseReservation later has nothing to relinquish and only
    // clears the flag.
    if (!f.create || !f.acquire) {
        // No reservation functions on this system: nothing to wait for.
        _acquired = true;
        return true;
    }
    // A reference left from a failed attempt is used again on the next call.
    if (!_ref) _ref = f.create(_path);
    _acquired = _ref && f.acquire(_ref) == 0;
    return _acquired;
}

void ZbFSReservation::releaseReservation() {
    if (_acquired && _ref) {
        PlatformFunctions f = currentFunctions();
        if (f.relinquish) {
            touchFile(_path);
            f.relinquish(_ref);
            // Cleared so that the next acquire creates a new reference.
            _ref = nullptr;
        }
    }
    _acquired = false;
}

bool ZbFSReservation::acquireReservationForPath(const std::string& path) {
    Registry& r = registry();
    platform::LockGuard<platform::Mutex> g(r.mutex);
    if (!r.indexByPath) {
        r.indexByPath = std::make_shared<ZbLockedDictionary>();
        r.refs.reserve(kRegistryGrowth);
    } else if (r.refs.size() == r.refs.capacity()) {
        // When ten references fill a capacity of ten, the eleventh path raises it to at least
        // twenty.
        r.refs.reserve(r.refs.capacity() + kRegistryGrowth);
    }
    PlatformFunctions f = currentFunctions();
    if (!f.create || !f.acquire) return true;
    // Held already: a second reference would be orphaned and never given back.
    if (!r.indexByPath->objectForKey(platform::Value(path)).isNull()) return true;
    void* ref = f.create(path);
    if (!ref) return false;  // nothing to acquire with
    bool acquired = false;
    // Stops at the first success; five failures mean five pauses of one second, about five seconds
    // in all. The mutex stays held, so no other thread can register the same path in between.
    for (int attempt = 0; attempt < kClassAcquireTries && !acquired; ++attempt) {
        acquired = f.acquire(ref) == 0;
        if (!acquired) platform::sleepMicroseconds(kRetryPauseUs);
    }
    if (!acquired) return false;
    // The size before the push is the index the new reference will get: with two held, it is 2.
    r.indexByPath->setObjectForKey(platform::Value(static_cast<unsigned long long>(r.refs.size())), platform::Value(path));
    r.refs.push_back(ref);
    return true;
}

void ZbFSReservation::releaseReservationForPath(const std::string& path) {
    Registry& r = registry();
    platform::LockGuard<platform::Mutex> g(r.mutex);
    PlatformFunctions f = currentFunctions();
    if (!f.relinquish || !r.indexByPath) return;
    platform::Value found = r.indexByPath->objectForKey(platform::Value(path));
    if (found.isNull()) return;
    const uint64_t index = found.unsignedLongLongValue();
    if (index >= r.refs.size()) return;
    touchFile(path);
    f.relinquish(r.refs[index]);
    r.indexByPath->removeObjectForKey(platform::Value(path));
    r.refs.erase(r.refs.begin() + static_cast<ptrdiff_t>(index));
    // Erasing moves the later references down one place, so their indexes have to follow. With
    // paths a, b and c at 0, 1 and 2, releasing b leaves a at 0 and moves c to 1.
    for (const platform::Value& key : r.indexByPath->allKeys()) {
        uint64_t i = r.indexByPath->objectForKey(key).unsignedLongLongValue();
        if (i > index) r.indexByPath->setObjectForKey(platform::Value(static_cast<unsigned long long>(i - 1)), key);
    }
    if (r.refs.empty()) {
        // Erasing elements keeps a vector's capacity; swapping with an empty one gives the memory
        // back. With the dictionary gone as well, the next acquire sets up the registry afresh.
        std::vector<void*>().swap(r.refs);
        r.indexByPath.reset();
    }
}

size_t ZbFSReservation::registeredReservationCount() {
    Registry& r = registry();
    platform::LockGuard<platform::Mutex> g(r.mutex);
    return r.refs.size();
}

size_t ZbFSReservation::registryCapacity() {
    Registry& r = registry();
    platform::LockGuard<platform::Mutex> g(r.mutex);
    return r.refs.capacity();
}

}  // namespace VEMB_PRISMARA_
