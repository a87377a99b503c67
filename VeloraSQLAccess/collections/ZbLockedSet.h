#pragma once
// A mutable set that many threads may use at once: every operation runs under
// one spin lock. Enumeration walks a snapshot array that the set keeps until
// its next change, so walking an unchanged set allocates nothing.
//
// The mutators drop the platform's exceptions; the readers pass them on. A
// null object given to addObject or removeObject is ignored. Element code
// never runs under the lock: see ZbLockedStorage.h.

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "ClassDescriptor.h"
#include "Enumerator.h"
#include "Value.h"
#include "ZbLockedStorage.h"

inline namespace VEMB_PRISMARA_ {

class ZbLockedSet : public platform::Object {
public:
    PLATFORM_DECLARE_CLASS()
    using Array = platform::Array;
    using Value = platform::Value;
    using ValueSet = platform::ValueSet;

    // Initializers.
    ZbLockedSet() = default;
    explicit ZbLockedSet(size_t capacity);                               // initWithCapacity:
    explicit ZbLockedSet(const Array& objects);                          // initWithArray:
    explicit ZbLockedSet(const ValueSet& objects);                       // initWithSet:
    ZbLockedSet(const ValueSet& objects, bool copyItems);                // initWithSet:copyItems: (values are shared, being immutable)
    ZbLockedSet(const Value* objects, size_t count);                     // initWithObjects:count:

    // Class factories (always a ZbLockedSet).
    static std::shared_ptr<ZbLockedSet> set() { return std::make_shared<ZbLockedSet>(); }
    static std::shared_ptr<ZbLockedSet> setWithCapacity(size_t capacity) { return std::make_shared<ZbLockedSet>(capacity); }
    // The objects up to the first null.
    template <class... V>
    static std::shared_ptr<ZbLockedSet> setWithObjects(const V&... objects) {
        Array items;
        for (const Value& v : {Value(objects)...}) {
            if (v.isNull()) break;
            items.push_back(v);
        }
        return std::make_shared<ZbLockedSet>(items);
    }
    static std::shared_ptr<ZbLockedSet> setWithObjectsCount(const Value* objects, size_t count) { return std::make_shared<ZbLockedSet>(objects, count); }
    static std::shared_ptr<ZbLockedSet> setWithArray(const Array& objects) { return std::make_shared<ZbLockedSet>(objects); }
    static std::shared_ptr<ZbLockedSet> setWithSet(const ValueSet& objects) { return std::make_shared<ZbLockedSet>(objects); }
    // An empty set for a null object.
    static std::shared_ptr<ZbLockedSet> setWithObject(const Value& object);

    // Mutators.
    void addObject(const Value& object);
    void removeObject(const Value& object);
    void addObjectsFromArray(const Array& objects);
    void unionSet(const ValueSet& other);
    void unionSet(const ZbLockedSet& other);
    void minusSet(const ValueSet& other);
    void minusSet(const ZbLockedSet& other);
    void intersectSet(const ValueSet& other);
    void intersectSet(const ZbLockedSet& other);
    void setSet(const ValueSet& other);
    void setSet(const ZbLockedSet& other);
    void removeAllObjects();

    // Readers.
    size_t count() const;
    bool containsObject(const Value& object) const;
    // The set's own element equal to the object, or null.
    Value member(const Value& object) const;
    Value anyObject() const;
    bool isSubsetOfSet(const ValueSet& other) const;
    bool isEqualToSet(const ValueSet& other) const;
    bool intersectsSet(const ValueSet& other) const;
    std::string description() const override;
    std::string descriptionWithLocale(const Value& locale) const;

    // Snapshots: the same array object until the set changes.
    std::shared_ptr<const Array> allObjects() const;
    // Every element, leaving the set empty, in one step.
    std::shared_ptr<const Array> grabAllObjects();
    platform::Enumerator objectEnumerator() const { return platform::Enumerator(allObjects()); }
    zb_locked::SnapshotIterator begin() const { return zb_locked::SnapshotIterator(allObjects()); }
    std::default_sentinel_t end() const { return {}; }

    // Per element, outside the lock, over the snapshot.
    // A set of the elements' non-null answers for the key.
    Value valueForKey(std::string_view key) const override;
    void setValueForKey(const Value& value, std::string_view key) const;
    void makeObjectsPerformSelector(std::string_view selector) const;
    void makeObjectsPerformSelectorWithObject(std::string_view selector, const Value& object) const;

    // Copies are new locked sets made from one snapshot.
    std::shared_ptr<ZbLockedSet> copy() const { return mutableCopy(); }
    std::shared_ptr<ZbLockedSet> mutableCopy() const { return std::make_shared<ZbLockedSet>(*allObjects()); }

private:
    struct State {
        zb_locked::HashTable m_set;
        mutable std::shared_ptr<const Array> m_cachedAllObjects;
    };
    zb_locked::Guarded<State> m_state;

    // Lock held.
    static const std::shared_ptr<const Array>& lockedAllObjects(const State& s);
    static void mutate(State& s, zb_locked::Change& change);
    // The whole-set changes; make() builds the other side's table, outside
    // the lock but inside the swallowing of exceptions.
    template <class Make>
    void unionTable(Make&& make);
    template <class Make>
    void minusTable(Make&& make);
    template <class Make>
    void intersectTable(Make&& make);
    template <class Make>
    void replaceWith(Make&& make);
    template <class F>
    bool testAgainst(const ValueSet& other, F&& f) const;
};

}  // namespace VEMB_PRISMARA_
