#pragma once
// A first-in-first-out queue of objects that reuses the slots of one growable
// array as a ring, under a spin lock. It wraps only when at least six slots
// at the start of the array have been taken out; otherwise it grows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "SpinLock.h"
#include "Value.h"

inline namespace VEMB_PRISMARA_ {

class ZbQueue : public platform::Object {
public:
    using Value = platform::Value;

    ZbQueue();
    ZbQueue(const ZbQueue&) = delete;
    ZbQueue& operator=(const ZbQueue&) = delete;

    // A null object is ignored.
    void addObject(const Value& object);
    // The oldest object, taken out; null when empty.
    Value popObject();
    size_t count() const;
    void removeAllObjects();
    std::string description() const override;

    // For tests: where the ring stands.
    uint64_t front() const;
    uint64_t back() const;
    size_t storageCount() const;

    // Diagnostic run on a new queue, logged; nothing calls it.
    static void testQueues();

private:
    size_t countLocked() const;

    mutable platform::SpinLock _spinlock;
    uint64_t _front = 0;  // slot of the oldest object
    uint64_t _back = 0;   // slot after the newest object
    std::vector<Value> _storage;
};

}  // namespace VEMB_PRISMARA_
