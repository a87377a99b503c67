#pragma once
// A binary heap of objects in one array (children of slot i at 2i + 1 and
// 2i + 2, the top in slot 0), ordered by sort descriptors or, without any, by
// the objects' own compare:. Safe across threads only with useLocking on.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SortDescriptor.h"
#include "SpinLock.h"
#include "Value.h"

inline namespace VEMB_PRISMARA_ {

class ZbHeap : public platform::Object {
public:
    using Value = platform::Value;
    using SortDescriptors = std::optional<std::vector<platform::SortDescriptor>>;
    enum : uint32_t { kHeapDescending = 1, kHeapUseLocking = 16 };

    ZbHeap() : ZbHeap(0, std::nullopt, 0) {}
    explicit ZbHeap(size_t capacity) : ZbHeap(capacity, std::nullopt, 0) {}
    ZbHeap(size_t capacity, SortDescriptors sortDescriptors) : ZbHeap(capacity, std::move(sortDescriptors), 0) {}
    ZbHeap(size_t capacity, SortDescriptors sortDescriptors, uint32_t options);
    ZbHeap(const ZbHeap&) = delete;
    ZbHeap& operator=(const ZbHeap&) = delete;

    // A null object is ignored.
    void addObject(const Value& object);
    // Every element of an array or set, or every key of a dictionary; a
    // locked one through its snapshot.
    void addObjects(const Value& collection);
    // Null when empty.
    Value topObject();
    Value removeTopObject();
    size_t count();
    void removeAllObjects();

    // Negative when a orders before b (comes out first).
    platform::ComparisonResult compareObjectToObject(const Value& a, const Value& b) const;

    bool sortAscending() const { return !valueForOption(kHeapDescending); }
    // Rebuilds the heap when the direction changes.
    void setSortAscending(bool ascending);
    bool useLocking() const { return valueForOption(kHeapUseLocking); }
    void setUseLocking(bool useLocking) { setValueForOption(useLocking, kHeapUseLocking); }
    // Whether any of the bits is set; sets or clears the bits.
    bool valueForOption(uint32_t option) const { return (_options.load(std::memory_order_acquire) & option) != 0; }
    void setValueForOption(bool value, uint32_t option);

    const SortDescriptors& sortDescriptors() const { return _sortDescriptors; }
    // Not under the lock: set the order before other threads use the heap.
    void setSortDescriptors(SortDescriptors sortDescriptors) { _sortDescriptors = std::move(sortDescriptors); }

    // copyWithZone:
    std::shared_ptr<ZbHeap> copy();
    std::string description() const override;

    // Diagnostic run on a new heap, logged; nothing calls it.
    static void testHeaps();

private:
    // Taken only when the heap locks, which the analysis cannot follow.
    void _lock() const NO_THREAD_SAFETY_ANALYSIS {
        if (useLocking()) _spinlock.lock();
    }
    void _unlock() const NO_THREAD_SAFETY_ANALYSIS {
        if (useLocking()) _spinlock.unlock();
    }
    struct Guard;

    mutable platform::SpinLock _spinlock;
    std::vector<Value> _heap;
    SortDescriptors _sortDescriptors;
    std::atomic<uint32_t> _options{0};
};

}  // namespace VEMB_PRISMARA_
