#pragma once
// A mutable array that many threads may use at once: every operation runs
// under one spin lock, enumeration walks a snapshot.
//
// Operations that answer an object answer a Value (the null value for nil).
// Most operations drop the platform's exceptions and answer their fallback
// (nil, 0, false, NotFound, no effect); addObject, insertObjectAtIndex and
// sortedArrayHint pass them on. A null object given to the adders is ignored.
// Element code (isEqual of objects, comparators, descriptions, getters) never
// runs under the lock: see ZbLockedStorage.h.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ClassDescriptor.h"
#include "Enumerator.h"
#include "IndexSet.h"
#include "Range.h"
#include "SortDescriptor.h"
#include "Value.h"
#include "ZbLockedStorage.h"

inline namespace VEMB_PRISMARA_ {

class ZbLockedArray : public platform::Object {
public:
    PLATFORM_DECLARE_CLASS()
    using Array = platform::Array;
    using Value = platform::Value;
    using Range = platform::Range;
    using IndexSet = platform::IndexSet;
    // Negative, zero or positive as the first sorts before, with or after the second.
    using SortFunction = long (*)(const Value&, const Value&, void* context);

    // Initializers.
    ZbLockedArray() = default;
    static std::shared_ptr<ZbLockedArray> initWithCapacity(size_t capacity);
    explicit ZbLockedArray(Array items) : m_array(std::move(items)) {}  // initWithArray:
    // Values are immutable, so copying the items is sharing them; objects have no copy operation.
    ZbLockedArray(Array items, bool copyItems) : ZbLockedArray(std::move(items)) { (void)copyItems; }
    ZbLockedArray(const Value* objects, size_t count) : m_array(Array(objects, objects + count)) {}  // initWithObjects:count:
    // Property-list array files; nullptr when the file holds no array.
    static std::shared_ptr<ZbLockedArray> initWithContentsOfFile(const std::string& path);
    static std::shared_ptr<ZbLockedArray> initWithContentsOfURL(const std::string& url);

    // Class factories (always a ZbLockedArray).
    static std::shared_ptr<ZbLockedArray> array() { return std::make_shared<ZbLockedArray>(); }
    static std::shared_ptr<ZbLockedArray> arrayWithCapacity(size_t capacity) { return initWithCapacity(capacity); }
    // The objects up to the first null.
    template <class... V>
    static std::shared_ptr<ZbLockedArray> arrayWithObjects(const V&... objects) {
        return std::make_shared<ZbLockedArray>(upToFirstNull({Value(objects)...}));
    }
    static std::shared_ptr<ZbLockedArray> arrayWithObjectsCount(const Value* objects, size_t count) {
        return std::make_shared<ZbLockedArray>(objects, count);
    }
    static std::shared_ptr<ZbLockedArray> arrayWithArray(Array items) { return std::make_shared<ZbLockedArray>(std::move(items)); }
    static std::shared_ptr<ZbLockedArray> arrayWithContentsOfFile(const std::string& path) { return initWithContentsOfFile(path); }
    static std::shared_ptr<ZbLockedArray> arrayWithContentsOfURL(const std::string& url) { return initWithContentsOfURL(url); }
    // An empty array for a null object.
    static std::shared_ptr<ZbLockedArray> arrayWithObject(const Value& object);

    // Reading.
    size_t count() const;
    Value objectAtIndex(uint64_t index) const;
    Value lastObject() const;
    std::optional<Array> arrayByAddingObject(const Value& object) const;
    std::optional<Array> arrayByAddingObjectsFromArray(const Array& other) const;
    std::string componentsJoinedByString(std::string_view separator) const;
    bool containsObject(const Value& object) const;
    std::string description() const override;
    std::string descriptionWithLocale(const Value& locale) const;
    std::string descriptionWithLocaleIndent(const Value& locale, uint64_t level) const;
    Value firstObjectCommonWithArray(const Array& other) const;
    // Fills the caller's buffer with the first elements, as many as it holds:
    // the count may grow between count() and this call.
    void getObjects(std::span<Value> buffer) const;
    // The buffer must hold range.length values.
    void getObjectsRange(Value* buffer, Range range) const;
    uint64_t indexOfObject(const Value& object) const;
    uint64_t indexOfObjectInRange(const Value& object, Range range) const;
    uint64_t indexOfObjectIdenticalTo(const Value& object) const;
    uint64_t indexOfObjectIdenticalToInRange(const Value& object, Range range) const;
    bool isEqualToArray(const Array& other) const;
    std::optional<Array> sortedArrayUsingFunctionContext(SortFunction function, void* context) const;
    std::optional<Array> sortedArrayUsingFunctionContextHint(SortFunction function, void* context, const platform::Data& hint) const;
    std::optional<Array> sortedArrayUsingSelector(std::string_view selector) const;
    std::optional<Array> subarrayWithRange(Range range) const;
    std::optional<Array> objectsAtIndexes(const IndexSet& indexes) const;
    bool writeToFileAtomically(const std::string& path, bool atomically) const;
    bool writeToURLAtomically(const std::string& url, bool atomically) const;
    platform::Data sortedArrayHint() const;

    // Changing.
    void addObject(const Value& object);
    void insertObjectAtIndex(const Value& object, uint64_t index);
    void removeLastObject();
    void removeObjectAtIndex(uint64_t index);
    void replaceObjectAtIndexWithObject(uint64_t index, const Value& object);
    void addObjectsFromArray(const Array& other);
    void exchangeObjectAtIndexWithObjectAtIndex(uint64_t index1, uint64_t index2);
    void removeAllObjects();
    void removeObject(const Value& object);
    void removeObjectInRange(const Value& object, Range range);
    void removeObjectIdenticalTo(const Value& object);
    void removeObjectIdenticalToInRange(const Value& object, Range range);
    void removeObjectsFromIndicesNumIndices(const uint64_t* indices, size_t count);
    void removeObjectsInArray(const Array& other);
    void removeObjectsInRange(Range range);
    void replaceObjectsInRangeWithObjectsFromArray(Range range, const Array& other);
    void replaceObjectsInRangeWithObjectsFromArrayRange(Range range, const Array& other, Range otherRange);
    void setArray(const Array& other);
    void sortUsingFunctionContext(SortFunction function, void* context);
    void sortUsingSelector(std::string_view selector);
    void insertObjectsAtIndexes(const Array& objects, const IndexSet& indexes);
    void removeObjectsAtIndexes(const IndexSet& indexes);
    void replaceObjectsAtIndexesWithObjects(const IndexSet& indexes, const Array& objects);
    // Sorts by the descriptors (first decides, later ones break ties) as one change.
    void sortUsingDescriptors(const std::vector<platform::SortDescriptor>& descriptors);

    // Snapshots.
    platform::Enumerator objectEnumerator() const;
    platform::Enumerator reverseObjectEnumerator() const;
    zb_locked::SnapshotIterator begin() const { return zb_locked::SnapshotIterator(snapshotPtr()); }
    std::default_sentinel_t end() const { return {}; }
    Array snapshot() const;

    // Per element, outside the lock, over a snapshot: an array of the
    // elements' non-null answers for the key (not read as an operator).
    Value valueForKey(std::string_view key) const override;
    void setValueForKey(const Value& value, std::string_view key) const;
    void makeObjectsPerformSelector(std::string_view selector) const;
    void makeObjectsPerformSelectorWithObject(std::string_view selector, const Value& object) const;

private:
    zb_locked::Guarded<Array> m_array;

    std::shared_ptr<const Array> snapshotPtr() const;
    static Array upToFirstNull(std::initializer_list<Value> objects);
};

}  // namespace VEMB_PRISMARA_
