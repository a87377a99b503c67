/*
 * Implements a priority queue in one vector: addObject sifts a new value up, removeTopObject sifts
 * the moved last value down, and both take their order from compareObjectToObject. Methods that
 * touch the array open a Guard, which takes the spin lock only while the locking option is on. No
 * method opens a Guard while it holds another on the same heap, so bulk work locks step by step
 * and other threads may see it half done.
 */
#include "ZbHeap.h"

#include <cstdio>

#include "SystemLog.h"
#include "ZbLockedSnapshot.h"

inline namespace VEMB_PRISMARA_ {

// Remembers whether it took the lock, so that a change of the locking option
// meanwhile (or an exception from a comparison) never unbalances it.
struct ZbHeap::Guard {
    const ZbHeap& heap;
    bool locked;
    explicit Guard(const ZbHeap& h, bool take) : heap(h), locked(take) {
        if (locked) heap._spinlock.lock();
    }
    explicit Guard(const ZbHeap& h) : Guard(h, h.useLocking()) {}
    ~Guard() {
        if (locked) heap._spinlock.unlock();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

ZbHeap::ZbHeap(size_t capacity, SortDescriptors sortDescriptors, uint32_t options)
    : _sortDescriptors(std::move(sortDescriptors)), _options(options) {
    _heap.reserve(capacity);
}

// Direction is settled here alone, by swapping or negating, so the sifting code can treat negative
// as nearer the top. For 3 and 5 the result is negative when ascending and positive when
// descending. The first descriptor with a nonzero answer decides; a present but empty descriptor
// list makes all objects equal.
platform::ComparisonResult ZbHeap::compareObjectToObject(const Value& a, const Value& b) const {
    const bool ascending = sortAscending();
    if (!_sortDescriptors) return ascending ? platform::compareValues(a, b) : platform::compareValues(b, a);
    for (const platform::SortDescriptor& d : *_sortDescriptors) {
        platform::ComparisonResult r = d.compareObjectToObject(a, b);
        if (r != 0) return ascending ? r : -r;
    }
    return 0;
}

void ZbHeap::addObject(const Value& object) {
    // Null is what removeTopObject returns for an empty heap, so a stored null would end a
    // draining loop early.
    if (object.isNull()) return;
    Guard g(*this);
    _heap.push_back(object);
    size_t i = _heap.size() - 1;
    while (i != 0) {
        // From slot 5 the path is (5 - 1) / 2 = 2, then (2 - 1) / 2 = 0. Ties stop the climb, so
        // equal objects have no promised order.
        size_t parent = (i - 1) / 2;
        if (compareObjectToObject(_heap[parent], _heap[i]) <= 0) break;
        std::swap(_heap[parent], _heap[i]);
        i = parent;
    }
}

void ZbHeap::addObjects(const Value& given) {
    const Value collection = zbLockedSnapshot(given);  // before the heap's own lock
    // Each element goes in under its own lock, so another thread may pull objects in between. A
    // value of any other kind adds nothing.
    if (collection.isArray()) {
        for (const Value& v : collection.array()) addObject(v);
    } else if (collection.isSet()) {
        for (const Value& v : collection.set()) addObject(v);
    } else if (collection.isDictionary()) {
        for (const auto& e : collection.dictionary()) addObject(Value(e.first));
    } else if (collection.isValueDictionary()) {
        for (const auto& e : collection.valueDictionary()) addObject(e.first);
    }
}

platform::Value ZbHeap::topObject() {
    Guard g(*this);
    return _heap.empty() ? Value() : _heap.front();
}

platform::Value ZbHeap::removeTopObject() {
    Guard g(*this);
    if (_heap.empty()) return Value();
    Value top = std::move(_heap.front());
    // With a single element front and back are the same slot, so the move is skipped and the pop
    // alone empties the heap.
    if (_heap.size() >= 2) _heap.front() = std::move(_heap.back());
    _heap.pop_back();
    const size_t n = _heap.size();
    size_t i = 0;
    for (;;) {
        size_t child = 2 * i + 1;
        if (child >= n) break;
        // Takes the child that orders first, or else the swap would put the later one above its
        // sibling. With n = 6, slot 2 has child 5 only, as slot 6 is out of range.
        if (child + 1 < n && compareObjectToObject(_heap[child], _heap[child + 1]) > 0) ++child;
        if (compareObjectToObject(_heap[i], _heap[child]) <= 0) break;
        std::swap(_heap[i], _heap[child]);
        i = child;
    }
    return top;
}

size_t ZbHeap::count() {
    Guard g(*this);
    return _heap.size();
}

void ZbHeap::removeAllObjects() {
    Guard g(*this);
    _heap.clear();
}

void ZbHeap::setSortAscending(bool ascending) {
    if (ascending == sortAscending()) return;
    std::vector<Value> old;
    {
        // The array is emptied before the flag flips because its layout holds for the old
        // direction only; adding the values again builds it anew.
        Guard g(*this);
        old.reserve(_heap.size());
        old.swap(_heap);
    }
    setValueForOption(!ascending, kHeapDescending);
    for (const Value& v : old) addObject(v);
}

void ZbHeap::setValueForOption(bool value, uint32_t option) {
    // Switching locking on or off is itself done under the lock.
    Guard g(*this, (option & kHeapUseLocking) != 0 || useLocking());
    // Atomic or / and-not change just the given bits and keep the others.
    if (value)
        _options.fetch_or(option, std::memory_order_acq_rel);
    else
        _options.fetch_and(~option, std::memory_order_acq_rel);
}

std::shared_ptr<ZbHeap> ZbHeap::copy() {
    // The copy has the same descriptors and direction, so the array can be taken over slot by slot
    // without sifting. Locking is switched on last, as no other thread knows the copy yet.
    auto h = std::make_shared<ZbHeap>(0, _sortDescriptors, _options.load() & kHeapDescending);
    {
        Guard g(*this);
        h->_heap = _heap;
    }
    h->setUseLocking(useLocking());
    return h;
}

std::string ZbHeap::description() const {
    // Read under the lock (when locking is on): the text is the same, without a race.
    Guard g(*this);
    char head[64];
    std::snprintf(head, sizeof head, "ZbHeap<%p>: (\n", static_cast<const void*>(this));
    std::string out = head;
    // Slot order, not sorted order: only the first entry is sure to be in its final place.
    for (const Value& v : _heap) out += v.description() + "; ";
    out += ")";
    return out;
}

void ZbHeap::testHeaps() {
    static const char* const words[] = {"pear", "apple", "fig", "quince", "banana", "kiwi", "date", "mango"};
    auto heap = std::make_shared<ZbHeap>(0, std::nullopt, kHeapUseLocking);
    for (bool ascending : {true, false}) {
        if (!ascending) {
            platform::systemLog("-----------");
            platform::systemLog("Sort Descending:");
            heap->setSortAscending(false);
        }
        for (const char* w : words) heap->addObject(Value(w));
        platform::systemLogf("Heap is now: %s", heap->description().c_str());
        // Draining to null leaves the heap empty, so the second pass changes direction with
        // nothing to rebuild.
        for (Value v = heap->removeTopObject(); !v.isNull(); v = heap->removeTopObject())
            platform::systemLogf("Pulled out object: %s", v.description().c_str());
    }
}

}  // namespace VEMB_PRISMARA_
