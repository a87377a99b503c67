/*
 * Keeps objects in arrival order in one array that is filled at _back and drained at _front. While
 * _back is at or above _front, the live objects form one run; once _back has wrapped below it,
 * they run from _front to the array's end and continue from slot 0. Adding and popping move both
 * indexes under the spin lock, and the public readers take the same lock.
 */
#include "ZbQueue.h"

#include <cstdio>
#include <mutex>

#include "SystemLog.h"

inline namespace VEMB_PRISMARA_ {

namespace {
// Wrapping with _front at 6 gives slots 0 to 4 to new objects before the ring counts as full,
// because one slot below _front stays unused.
constexpr uint64_t kFreeSlotsBeforeWrap = 6;
}

ZbQueue::ZbQueue() { _storage.reserve(16); }

void ZbQueue::addObject(const Value& object) {
    if (object.isNull()) return;
    std::lock_guard<platform::SpinLock> g(_spinlock);
    const uint64_t n = _storage.size();
    if (_back >= _front) {
        if (_back == n) {
            if (_front >= kFreeSlotsBeforeWrap) {
                _storage[0] = object;
                _back = 1;
            } else {
                _storage.push_back(object);
                ++_back;
            }
        } else {
            _storage[_back++] = object;
        }
    } else if (_back + 1 >= _front) {
        // Full ring: open a slot at the back and shift the older part up.
        _storage.insert(_storage.begin() + static_cast<ptrdiff_t>(_back), object);
        // Both indexes follow the shift: from _front 6 and _back 5, the object lands in slot 5 and
        // they become 7 and 6. They never meet here, so equality still means empty.
        ++_back;
        ++_front;
    } else {
        _storage[_back++] = object;
    }
}

platform::Value ZbQueue::popObject() {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    if (_front == _back) return Value();
    Value object = std::move(_storage[_front++]);
    if (_front == _back) {
        _front = _back = 0;
        _storage.clear();
    } else if (_front == _storage.size()) {
        // The part up to the array's end is used up, so the oldest object is now in slot 0.
        _front = 0;
    }
    return object;
}

// The caller holds _spinlock. Wrapped example: 8 slots, _front 7 and _back 3 give 3 + 8 - 7 = 4.
size_t ZbQueue::countLocked() const { return _back >= _front ? _back - _front : _back + _storage.size() - _front; }

size_t ZbQueue::count() const {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    return countLocked();
}

void ZbQueue::removeAllObjects() {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    _storage.clear();
    _front = _back = 0;
}

uint64_t ZbQueue::front() const {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    return _front;
}

uint64_t ZbQueue::back() const {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    return _back;
}

size_t ZbQueue::storageCount() const {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    return _storage.size();
}

std::string ZbQueue::description() const {
    // Read under the lock: the same text, without a race.
    size_t count, front, back;
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        count = countLocked();
        front = _front;
        back = _back;
    }
    char text[128];
    std::snprintf(text, sizeof text, "ZbQueue<%p>: storing %lu items, front: %lu back: %lu", static_cast<const void*>(this),
                  static_cast<unsigned long>(count), static_cast<unsigned long>(front), static_cast<unsigned long>(back));
    return text;
}

void ZbQueue::testQueues() {
    static const char* const rounds[][8] = {
        {"a", "b", "c", "d", "e", "f", "g", "h"},
        {"i", "j", "k", nullptr},
        {"l", "m", "n", "o", "p", "q", "r", nullptr},
    };
    static const int pops[] = {7, 2, 9};
    // Round two wraps into slots 0 to 2; round three fills the array's end, grows it to 10 slots
    // and pops it empty.
    ZbQueue queue;
    for (size_t r = 0; r < 3; ++r) {
        for (const char* s : rounds[r]) {
            if (!s) break;
            queue.addObject(Value(s));
        }
        platform::systemLogf("Queue is now: %s", queue.description().c_str());
        for (int i = 0; i < pops[r]; ++i) {
            Value v = queue.popObject();
            platform::systemLogf("Pop object: %s", v.isNull() ? "(null)" : v.description().c_str());
        }
        platform::systemLogf("Queue is now: %s", queue.description().c_str());
    }
}

}  // namespace VEMB_PRISMARA_
