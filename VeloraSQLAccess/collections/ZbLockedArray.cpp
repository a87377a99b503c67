/*
 * Wraps an array of values in a guard, so that reads, searches and changes go through read,
 * inspect or transact on the shared m_array. Searches use the equality the guard supplies, and
 * changes hand removed values to the change's trash instead of destroying them in place. Work that
 * runs element code, such as descriptions, enumeration and key access, uses a snapshot taken
 * first. Many operations raise range or argument errors inside swallow, which is given the answer
 * to use instead, such as NotFound or an empty optional.
 */
#include "ZbLockedArray.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "Exception.h"
#include "ZbLockedDescriptions.h"

inline namespace VEMB_PRISMARA_ {

using platform::Array;
using platform::Exception;
using platform::NotFound;
using platform::Range;
using platform::Value;
using zb_locked::Change;
using zb_locked::Equality;
using zb_locked::swallow;

// The function-local static builds the descriptor once, on the first call, even when several
// threads ask at the same time.
const platform::ClassDescriptor& ZbLockedArray::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<ZbLockedArray>("ZbLockedArray", &platform::Object::staticClass()).getter<&ZbLockedArray::count>("count").build();
    return d;
}

namespace {

[[noreturn]] void raiseIndex(const char* operation, uint64_t index, size_t count) {
    char reason[160];
    std::snprintf(reason, sizeof reason, "*** -[ZbLockedArray %s]: index %llu beyond bounds [0 .. %zu]", operation,
                  static_cast<unsigned long long>(index), count);
    throw Exception(platform::kRangeException, reason);
}

[[noreturn]] void raiseRange(const char* operation, Range range, size_t count) {
    char reason[200];
    std::snprintf(reason, sizeof reason, "*** -[ZbLockedArray %s]: range {%llu, %llu} beyond bounds [0 .. %zu]", operation,
                  static_cast<unsigned long long>(range.location), static_cast<unsigned long long>(range.length), count);
    throw Exception(platform::kRangeException, reason);
}

void checkRange(const char* operation, Range range, size_t count) {
    if (!range.fitsIn(count)) raiseRange(operation, range, count);
}

// The ranges are in ascending order, so the end of the last one is the largest index and the only
// one to test. An empty set passes, and must be tested first because back() needs an element.
void checkIndexes(const char* operation, const ZbLockedArray::IndexSet& indexes, size_t count) {
    if (!indexes.empty() && indexes.ranges().back().last >= count) raiseIndex(operation, indexes.ranges().back().last, count);
}

// Reads a[i] without a bounds check, so the range must already fit the array. The answer counts
// from the start of the array, not of the range: a match at slot 4 within {2, 3} answers 4.
uint64_t indexWhere(const Array& a, Range range, const Value& object, const Equality& eq) {
    for (uint64_t i = range.location; i < range.location + range.length; ++i) {
        if (eq(object, a[i])) return i;
    }
    return NotFound;
}

uint64_t indexIdentical(const Array& a, Range range, const Value& object) {
    for (uint64_t i = range.location; i < range.location + range.length; ++i) {
        if (zb_locked::identical(object, a[i])) return i;
    }
    return NotFound;
}

// Removes the flagged positions; the removed values go to the change's trash.
void removeFlagged(Array& a, const std::vector<bool>& flagged, Change& change) {
    // Closes the gaps in one pass: out is the next free slot and never runs ahead of i. With a, b,
    // c, d and b flagged, c moves to slot 1, d to slot 2, and the size becomes 3. The flags must
    // cover the whole array.
    size_t out = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (flagged[i]) {
            change.discard(std::move(a[i]));
        } else {
            // Until the first removal both positions are equal, and the test avoids moving a value
            // onto itself.
            if (out != i) a[out] = std::move(a[i]);
            ++out;
        }
    }
    a.resize(out);
}

void removeEqual(Array& a, Range range, const Value& object, Change& change, bool identity) {
    // Flags are collected over the whole range before anything moves, so the comparisons see an
    // unchanged array and indexes stay valid. Without a match the array is left alone.
    std::vector<bool> flagged(a.size(), false);
    bool any = false;
    for (uint64_t i = range.location; i < range.location + range.length; ++i) {
        flagged[i] = identity ? zb_locked::identical(object, a[i]) : change.eq(object, a[i]);
        any = any || flagged[i];
    }
    if (any) removeFlagged(a, flagged, change);
}

// Replaces range.length elements by n others, and the two counts may differ: 5 elements with range
// {1, 2} and n = 1 become 4. The new values must not lie inside the array itself, since the erase
// would shift or destroy them before they are copied.
void replaceRange(Array& a, Range range, const Value* first, size_t n, Change& change) {
    for (uint64_t i = range.location; i < range.location + range.length; ++i) change.discard(std::move(a[i]));
    auto at = a.begin() + static_cast<ptrdiff_t>(range.location);
    // Continues from the iterator erase returns, because the old one is invalid after the erase.
    at = a.erase(at, at + static_cast<ptrdiff_t>(range.length));
    a.insert(at, first, first + n);
}

// The sorts run the caller's comparison, so never under the lock: the sorted
// copy sorts a snapshot, the in-place sort a copy that replaces the contents
// unless they changed meanwhile.
template <class Less>
std::optional<Array> sortedCopy(Array items, Less less) {
    // The items were passed by value, so the sort works on its own copy. The stable sort keeps
    // elements that compare equal in their earlier order.
    return swallow(std::optional<Array>(), [&] {
        std::stable_sort(items.begin(), items.end(), less);
        return std::optional<Array>(std::move(items));
    });
}

template <class Less>
void sortInPlace(zb_locked::Guarded<Array>& array, Less less) {
    swallow([&] {
        array.transact([&](Array& a, Change& change) {
            // Must come before the first comparison; placed after the sort, it would let the
            // caller's code run before the check.
            change.eq.requireOutsideLock();
            std::stable_sort(a.begin(), a.end(), less);
        });
    });
}

// Turns a three-way result into the "less" the sort needs: only a negative result puts x first,
// and 0 counts as equal. The function must order values consistently, as std::stable_sort
// requires.
auto byFunction(ZbLockedArray::SortFunction function, void* context) {
    return [=](const Value& x, const Value& y) { return function(x, y, context) < 0; };
}

// Captures the view, not the text, so the selector's characters must stay alive until the sort is
// done.
auto bySelector(std::string_view selector) {
    return [=](const Value& x, const Value& y) { return platform::compareWithSelector(selector, x, y) < 0; };
}

}  // namespace

// Capacity only reserves room; the new array has no elements.
std::shared_ptr<ZbLockedArray> ZbLockedArray::initWithCapacity(size_t capacity) {
    Array items;
    items.reserve(capacity);
    return std::make_shared<ZbLockedArray>(std::move(items));
}

// A null object gives an empty array, because addObject ignores null.
std::shared_ptr<ZbLockedArray> ZbLockedArray::arrayWithObject(const Value& object) {
    auto a = array();
    a->addObject(object);
    return a;
}

// Null ends the list, so {a, null, b} gives just a.
Array ZbLockedArray::upToFirstNull(std::initializer_list<Value> objects) {
    Array items;
    for (const Value& v : objects) {
        if (v.isNull()) break;
        items.push_back(v);
    }
    return items;
}

// Copies under the guard into an immutable, shared array. Enumerators and per-element operations
// can hold it for as long as they need while this array goes on changing.
std::shared_ptr<const Array> ZbLockedArray::snapshotPtr() const {
    return m_array.read([](const Array& a) { return std::make_shared<const Array>(a); });
}

Array ZbLockedArray::snapshot() const {
    return m_array.read([](const Array& a) { return a; });
}

// ---- reading

size_t ZbLockedArray::count() const {
    return swallow<size_t>(0, [&] { return m_array.read([](const Array& a) { return a.size(); }); });
}

Value ZbLockedArray::objectAtIndex(uint64_t index) const {
    return swallow(Value(), [&] {
        return m_array.read([&](const Array& a) {
            // The size is tested in the same read that fetches the element, so no other change can
            // come between. With 3 elements, index 3 raises and the caller gets a null Value.
            if (index >= a.size()) raiseIndex("objectAtIndex:", index, a.size());
            return a[index];
        });
    });
}

Value ZbLockedArray::lastObject() const {
    return swallow(Value(), [&] { return m_array.read([](const Array& a) { return a.empty() ? Value() : a.back(); }); });
}

std::optional<Array> ZbLockedArray::arrayByAddingObject(const Value& object) const {
    return swallow(std::optional<Array>(), [&] {
        // Here null is an error that ends in an empty optional, while addObject just ignores it.
        if (object.isNull()) throw Exception(platform::kInvalidArgumentException, "*** -[ZbLockedArray arrayByAddingObject:]: object cannot be nil");
        Array copy = snapshot();
        copy.push_back(object);
        return std::optional<Array>(std::move(copy));
    });
}

std::optional<Array> ZbLockedArray::arrayByAddingObjectsFromArray(const Array& other) const {
    return swallow(std::optional<Array>(), [&] {
        Array copy = snapshot();
        copy.insert(copy.end(), other.begin(), other.end());
        return std::optional<Array>(std::move(copy));
    });
}

std::string ZbLockedArray::componentsJoinedByString(std::string_view separator) const {
    return swallow(std::string(), [&] {
        // Joins a snapshot, so the elements' description() runs outside the guard. The separator
        // goes between elements only: 1, 2, 3 with "-" gives "1-2-3".
        Array items = snapshot();
        std::string out;
        for (size_t i = 0; i < items.size(); ++i) {
            if (i) out += separator;
            out += items[i].description();
        }
        return out;
    });
}

bool ZbLockedArray::containsObject(const Value& object) const {
    return swallow(false, [&] {
        return m_array.inspect([&](const Array& a, const Equality& eq) { return indexWhere(a, Range{0, a.size()}, object, eq) != NotFound; });
    });
}

std::string ZbLockedArray::description() const { return descriptionWithLocaleIndent(Value(), 0); }

std::string ZbLockedArray::descriptionWithLocale(const Value& locale) const { return descriptionWithLocaleIndent(locale, 0); }

std::string ZbLockedArray::descriptionWithLocaleIndent(const Value& locale, uint64_t level) const {
    (void)locale;  // values have no locale-dependent descriptions
    return swallow(std::string(), [&] { return zb_locked::describeList(snapshot(), level, '(', ')'); });
}

Value ZbLockedArray::firstObjectCommonWithArray(const Array& other) const {
    return swallow(Value(), [&] {
        return m_array.inspect([&](const Array& a, const Equality& eq) {
            // This array's order decides, not the other's: {3, 1, 2} against {2, 1} answers 1. At
            // worst each pair is compared, so the cost grows with the product of both sizes.
            for (const Value& v : a) {
                for (const Value& o : other) {
                    if (eq(o, v)) return v;
                }
            }
            return Value();
        });
    });
}

void ZbLockedArray::getObjects(std::span<Value> buffer) const {
    // Copied outside the lock: what the buffer held before is released there.
    Array items = snapshot();
    // Copies as many as both sides hold: a shorter buffer gets the first elements, and a longer
    // one keeps its old values past the end.
    std::copy_n(items.begin(), std::min(items.size(), buffer.size()), buffer.begin());
}

void ZbLockedArray::getObjectsRange(Value* buffer, Range range) const {
    swallow([&] {
        Array items = snapshot();
        // The range is tested against the same snapshot that is copied from, before the buffer is
        // touched. The buffer must have room for range.length values.
        checkRange("getObjects:range:", range, items.size());
        std::copy_n(items.begin() + static_cast<ptrdiff_t>(range.location), range.length, buffer);
    });
}

uint64_t ZbLockedArray::indexOfObject(const Value& object) const {
    return swallow<uint64_t>(NotFound, [&] {
        return m_array.inspect([&](const Array& a, const Equality& eq) { return indexWhere(a, Range{0, a.size()}, object, eq); });
    });
}

uint64_t ZbLockedArray::indexOfObjectInRange(const Value& object, Range range) const {
    return swallow<uint64_t>(NotFound, [&] {
        return m_array.inspect([&](const Array& a, const Equality& eq) {
            checkRange("indexOfObject:inRange:", range, a.size());
            return indexWhere(a, range, object, eq);
        });
    });
}

uint64_t ZbLockedArray::indexOfObjectIdenticalTo(const Value& object) const {
    // Identity needs no Equality, so a plain read is enough here, where indexOfObject uses
    // inspect.
    return swallow<uint64_t>(NotFound, [&] { return m_array.read([&](const Array& a) { return indexIdentical(a, Range{0, a.size()}, object); }); });
}

uint64_t ZbLockedArray::indexOfObjectIdenticalToInRange(const Value& object, Range range) const {
    return swallow<uint64_t>(NotFound, [&] {
        return m_array.read([&](const Array& a) {
            checkRange("indexOfObjectIdenticalTo:inRange:", range, a.size());
            return indexIdentical(a, range, object);
        });
    });
}

bool ZbLockedArray::isEqualToArray(const Array& other) const {
    return swallow(false, [&] {
        return m_array.inspect([&](const Array& a, const Equality& eq) {
            // Comparing sizes first also keeps other[i] within bounds in the loop.
            if (a.size() != other.size()) return false;
            for (size_t i = 0; i < a.size(); ++i) {
                if (!eq(a[i], other[i])) return false;
            }
            return true;
        });
    });
}

std::optional<Array> ZbLockedArray::sortedArrayUsingFunctionContext(SortFunction function, void* context) const {
    return sortedCopy(snapshot(), byFunction(function, context));
}

std::optional<Array> ZbLockedArray::sortedArrayUsingFunctionContextHint(SortFunction function, void* context, const platform::Data& hint) const {
    (void)hint;  // a speed-up only
    return sortedArrayUsingFunctionContext(function, context);
}

std::optional<Array> ZbLockedArray::sortedArrayUsingSelector(std::string_view selector) const { return sortedCopy(snapshot(), bySelector(selector)); }

std::optional<Array> ZbLockedArray::subarrayWithRange(Range range) const {
    return swallow(std::optional<Array>(), [&] {
        return m_array.read([&](const Array& a) {
            checkRange("subarrayWithRange:", range, a.size());
            auto first = a.begin() + static_cast<ptrdiff_t>(range.location);
            // A range of length 0 that passes the check gives an empty array, which differs from
            // the empty optional of a failed call.
            return std::optional<Array>(Array(first, first + static_cast<ptrdiff_t>(range.length)));
        });
    });
}

std::optional<Array> ZbLockedArray::objectsAtIndexes(const IndexSet& indexes) const {
    return swallow(std::optional<Array>(), [&] {
        return m_array.read([&](const Array& a) {
            checkIndexes("objectsAtIndexes:", indexes, a.size());
            Array out;
            out.reserve(indexes.count());
            indexes.forEachIndex([&](uint64_t i) { out.push_back(a[i]); });
            return std::optional<Array>(std::move(out));
        });
    });
}

bool ZbLockedArray::writeToFileAtomically(const std::string& path, bool atomically) const {
    // The snapshot is complete before writing starts, so the file work does not hold up other
    // users of the array.
    return swallow(false, [&] { return zb_locked::writePropertyList(Value(snapshot()), path, atomically); });
}

bool ZbLockedArray::writeToURLAtomically(const std::string& url, bool atomically) const {
    return swallow(false, [&] { return zb_locked::writePropertyList(Value(snapshot()), zb_locked::pathFromURL(url), atomically); });
}

platform::Data ZbLockedArray::sortedArrayHint() const {
    Array items = snapshot();
    platform::Data hint;
    hint.reserve(items.size() * 8);
    for (const Value& v : items) {
        uint64_t h = v.hash();
        // Writes each hash as 8 bytes, lowest first: 0x0102 becomes 02 01 followed by six zero
        // bytes. Element i therefore starts at byte 8 * i.
        for (int b = 0; b < 8; ++b) hint.push_back(static_cast<uint8_t>(h >> (8 * b)));
    }
    return hint;
}

// ---- changing

void ZbLockedArray::addObject(const Value& object) {
    if (object.isNull()) return;
    m_array.transact([&](Array& a, Change&) { a.push_back(object); });
}

void ZbLockedArray::insertObjectAtIndex(const Value& object, uint64_t index) {
    if (object.isNull()) return;
    m_array.transact([&](Array& a, Change&) {
        // An index equal to the size is allowed and appends: with 3 elements, 0 to 3 are valid.
        // This method does not use swallow, so the range exception is not stopped here as it is in
        // removeObjectAtIndex.
        if (index > a.size()) raiseIndex("insertObject:atIndex:", index, a.size());
        a.insert(a.begin() + static_cast<ptrdiff_t>(index), object);
    });
}

void ZbLockedArray::removeLastObject() {
    swallow([&] {
        m_array.transact([&](Array& a, Change& change) {
            if (a.empty()) raiseIndex("removeLastObject", 0, 0);
            // Moving the value to the trash first means pop_back destroys only an emptied slot,
            // not the last reference to an object.
            change.discard(std::move(a.back()));
            a.pop_back();
        });
    });
}

void ZbLockedArray::removeObjectAtIndex(uint64_t index) {
    swallow([&] {
        m_array.transact([&](Array& a, Change& change) {
            if (index >= a.size()) raiseIndex("removeObjectAtIndex:", index, a.size());
            change.discard(std::move(a[index]));
            a.erase(a.begin() + static_cast<ptrdiff_t>(index));
        });
    });
}

void ZbLockedArray::replaceObjectAtIndexWithObject(uint64_t index, const Value& object) {
    if (object.isNull()) return;
    swallow([&] {
        m_array.transact([&](Array& a, Change& change) {
            if (index >= a.size()) raiseIndex("replaceObjectAtIndex:withObject:", index, a.size());
            // The old value leaves for the trash before the assignment, which would otherwise
            // release it in place.
            change.discard(std::move(a[index]));
            a[index] = object;
        });
    });
}

void ZbLockedArray::addObjectsFromArray(const Array& other) {
    if (other.empty()) return;
    swallow([&] { m_array.transact([&](Array& a, Change&) { a.insert(a.end(), other.begin(), other.end()); }); });
}

void ZbLockedArray::exchangeObjectAtIndexWithObjectAtIndex(uint64_t index1, uint64_t index2) {
    swallow([&] {
        m_array.transact([&](Array& a, Change&) {
            // Both indexes are tested before the swap, so a bad second index leaves the array
            // unchanged. Equal indexes change nothing.
            if (index1 >= a.size()) raiseIndex("exchangeObjectAtIndex:withObjectAtIndex:", index1, a.size());
            if (index2 >= a.size()) raiseIndex("exchangeObjectAtIndex:withObjectAtIndex:", index2, a.size());
            std::swap(a[index1], a[index2]);
        });
    });
}

void ZbLockedArray::removeAllObjects() {
    swallow([&] {
        m_array.transact([&](Array& a, Change& change) {
            for (Value& v : a) change.discard(std::move(v));
            a.clear();
        });
    });
}

// Removes all equal elements, not just the first: {1, 2, 1} without 1 is {2}.
void ZbLockedArray::removeObject(const Value& object) {
    swallow([&] { m_array.transact([&](Array& a, Change& change) { removeEqual(a, Range{0, a.size()}, object, change, false); }); });
}

void ZbLockedArray::removeObjectInRange(const Value& object, Range range) {
    swallow([&] {
        m_array.transact([&](Array& a, Change& change) {
            checkRange("removeObject:inRange:", range, a.size());
            removeEqual(a, range, object, change, false);
        });
    });
}

void ZbLockedArray::removeObjectIdenticalTo(const Value& object) {
    swallow([&] { m_array.transact([&](Array& a, Change& change) { removeEqual(a, Range{0, a.size()}, object, change, true); }); });
}

void ZbLockedArray::removeObjectIdenticalToInRange(const Value& object, Range range) {
    swallow([&] {
        m_array.transact([&](Array& a, Change& change) {
            checkRange("removeObjectIdenticalTo:inRange:", range, a.size());
            removeEqual(a, range, object, change, true);
        });
    });
}

void ZbLockedArray::removeObjectsFromIndicesNumIndices(const uint64_t* indices, size_t count) {
    IndexSet indexes;
    // Collects the indexes before removing anything, so one value at or above NotFound cancels the
    // whole call. The indexes refer to the array as it was before the removal, and a repeated
    // index removes one element.
    try {
        for (size_t i = 0; i < count; ++i) {
            if (indices[i] >= NotFound) throw Exception(platform::kInvalidArgumentException, "*** index set: index too large");
            indexes.addIndex(indices[i]);
        }
    } catch (const Exception&) {
        return;
    }
    removeObjectsAtIndexes(indexes);
}

void ZbLockedArray::removeObjectsInArray(const Array& other) {
    swallow([&] {
        m_array.transact([&](Array& a, Change& change) {
            std::vector<bool> flagged(a.size(), false);
            bool any = false;
            for (size_t i = 0; i < a.size(); ++i) {
                for (const Value& o : other) {
                    if (change.eq(o, a[i])) {
                        flagged[i] = any = true;
                        // One match is enough to flag the element, so the rest of the other array
                        // is skipped.
                        break;
                    }
                }
            }
            if (any) removeFlagged(a, flagged, change);
        });
    });
}

void ZbLockedArray::removeObjectsInRange(Range range) {
    swallow([&] {
        m_array.transact([&](Array& a, Change& change) {
            checkRange("removeObjectsInRange:", range, a.size());
            // With no new values, replaceRange only removes.
            replaceRange(a, range, nullptr, 0, change);
        });
    });
}

void ZbLockedArray::replaceObjectsInRangeWithObjectsFromArray(Range range, const Array& other) {
    swallow([&] {
        m_array.transact([&](Array& a, Change& change) {
            checkRange("replaceObjectsInRange:withObjectsFromArray:", range, a.size());
            replaceRange(a, range, other.data(), other.size(), change);
        });
    });
}

void ZbLockedArray::replaceObjectsInRangeWithObjectsFromArrayRange(Range range, const Array& other, Range otherRange) {
    swallow([&] {
        // The source range depends only on the argument, so it is tested before the transaction.
        // The pointer arithmetic on other.data() below relies on it.
        checkRange("replaceObjectsInRange:withObjectsFromArray:range:", otherRange, other.size());
        m_array.transact([&](Array& a, Change& change) {
            checkRange("replaceObjectsInRange:withObjectsFromArray:range:", range, a.size());
            replaceRange(a, range, other.data() + otherRange.location, otherRange.length, change);
        });
    });
}

void ZbLockedArray::setArray(const Array& other) {
    swallow([&] {
        m_array.transact([&](Array& a, Change& change) {
            // The old elements go to the trash first, so assigning the new contents does not
            // release them in place.
            for (Value& v : a) change.discard(std::move(v));
            a = other;
        });
    });
}

void ZbLockedArray::sortUsingFunctionContext(SortFunction function, void* context) { sortInPlace(m_array, byFunction(function, context)); }

void ZbLockedArray::sortUsingSelector(std::string_view selector) { sortInPlace(m_array, bySelector(selector)); }

void ZbLockedArray::sortUsingDescriptors(const std::vector<platform::SortDescriptor>& descriptors) {
    sortInPlace(m_array, [&](const Value& x, const Value& y) {
        for (const platform::SortDescriptor& d : descriptors) {
            platform::ComparisonResult r = d.compareObjectToObject(x, y);
            // The first descriptor that tells the two apart decides; later ones only break ties.
            // If all of them tie, neither is less and the stable sort keeps the order.
            if (r != 0) return r < 0;
        }
        return false;
    });
}

void ZbLockedArray::insertObjectsAtIndexes(const Array& objects, const IndexSet& indexes) {
    swallow([&] {
        if (objects.size() != indexes.count())
            throw Exception(platform::kInvalidArgumentException, "*** -[ZbLockedArray insertObjects:atIndexes:]: count of array and index set differ");
        m_array.transact([&](Array& a, Change&) {
            // Each index refers to the array as it is after the earlier insertions.
            size_t k = 0;
            // A dry run with k counting the insertions so far, so a bad index raises before any
            // element is inserted. With 2 elements, {1, 3} passes since 3 <= 2 + 1, but {1, 4}
            // raises.
            indexes.forEachIndex([&](uint64_t i) {
                if (i > a.size() + k) raiseIndex("insertObjects:atIndexes:", i, a.size() + k);
                ++k;
            });
            k = 0;
            // Elements a, b with x, y at {1, 3} become a, x, b and then a, x, b, y. The equal
            // counts tested above keep objects[k++] within bounds.
            indexes.forEachIndex([&](uint64_t i) { a.insert(a.begin() + static_cast<ptrdiff_t>(i), objects[k++]); });
        });
    });
}

void ZbLockedArray::removeObjectsAtIndexes(const IndexSet& indexes) {
    swallow([&] {
        m_array.transact([&](Array& a, Change& change) {
            checkIndexes("removeObjectsAtIndexes:", indexes, a.size());
            // Flagging all positions before removal avoids index shifts: {0, 2} on a, b, c, d
            // leaves b, d.
            std::vector<bool> flagged(a.size(), false);
            indexes.forEachIndex([&](uint64_t i) { flagged[i] = true; });
            if (!indexes.empty()) removeFlagged(a, flagged, change);
        });
    });
}

void ZbLockedArray::replaceObjectsAtIndexesWithObjects(const IndexSet& indexes, const Array& objects) {
    swallow([&] {
        if (objects.size() != indexes.count())
            throw Exception(platform::kInvalidArgumentException, "*** -[ZbLockedArray replaceObjectsAtIndexes:withObjects:]: count of array and index set differ");
        m_array.transact([&](Array& a, Change& change) {
            checkIndexes("replaceObjectsAtIndexes:withObjects:", indexes, a.size());
            size_t k = 0;
            // Objects are paired with indexes in the order the set is visited, the first object
            // going to the first index.
            indexes.forEachIndex([&](uint64_t i) {
                change.discard(std::move(a[i]));
                a[i] = objects[k++];
            });
        });
    });
}

// ---- snapshots and per-element operations

platform::Enumerator ZbLockedArray::objectEnumerator() const { return platform::Enumerator(snapshotPtr()); }

platform::Enumerator ZbLockedArray::reverseObjectEnumerator() const { return platform::Enumerator(snapshotPtr(), true); }

// Asks the elements of a snapshot for their values, so their code runs outside the guard. The new
// array has this array's order.
Value ZbLockedArray::valueForKey(std::string_view key) const {
    auto items = snapshotPtr();
    Array out;
    out.reserve(items->size());
    return Value(zb_locked::valuesForKey(*items, key, std::move(out), [](Array& a, Value v) { a.push_back(std::move(v)); }));
}

// Is const because it changes the elements, not which elements the array holds.
void ZbLockedArray::setValueForKey(const Value& value, std::string_view key) const { zb_locked::setValueForKeyOfEach(*snapshotPtr(), value, key); }

void ZbLockedArray::makeObjectsPerformSelector(std::string_view selector) const {
    // The null pointer says that the selector takes no argument; the variant below passes the
    // address of its object, even if that object is a null Value.
    zb_locked::performSelectorOnEach(*snapshotPtr(), selector, nullptr);
}

void ZbLockedArray::makeObjectsPerformSelectorWithObject(std::string_view selector, const Value& object) const {
    zb_locked::performSelectorOnEach(*snapshotPtr(), selector, &object);
}

std::shared_ptr<ZbLockedArray> ZbLockedArray::initWithContentsOfFile(const std::string& path) {
    std::optional<Value> v = zb_locked::readPropertyList(path);
    // A failed read and a property list whose top level is not an array both give a null pointer.
    // The optional must be tested first, before it is dereferenced.
    if (!v || !v->isArray()) return nullptr;
    return std::make_shared<ZbLockedArray>(v->array());
}

std::shared_ptr<ZbLockedArray> ZbLockedArray::initWithContentsOfURL(const std::string& url) {
    return initWithContentsOfFile(zb_locked::pathFromURL(url));
}

}  // namespace VEMB_PRISMARA_
