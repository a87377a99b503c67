/*
 * Keeps unique values in a hash table together with a cached array of them, both guarded by one
 * lock. A change hashes its argument first, then enters a transaction that does its comparisons,
 * drops the cached array through mutate and only then alters the table. Whole-set changes build a
 * table of the other side before locking and share one template for each kind of change. Questions
 * that compare elements go through inspect, which moves to a copy when plain equality cannot
 * decide. Calls that run element code, such as descriptions and selectors, walk the array from
 * allObjects after the lock is released.
 */
#include "ZbLockedSet.h"

#include <vector>

#include "Exception.h"
#include "ZbLockedDescriptions.h"

inline namespace VEMB_PRISMARA_ {

using platform::Array;
using platform::Exception;
using platform::Value;
using platform::ValueSet;
using zb_locked::Change;
using zb_locked::Equality;
using zb_locked::HashTable;
using zb_locked::swallow;

const platform::ClassDescriptor& ZbLockedSet::staticClass() {
    // The descriptor is built on the first call and kept for the life of the program; later calls
    // get the same reference.
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<ZbLockedSet>("ZbLockedSet", &platform::Object::staticClass()).getter<&ZbLockedSet::count>("count").build();
    return d;
}

ZbLockedSet::ZbLockedSet(size_t capacity) : m_state(State{HashTable(capacity), nullptr}) {}
ZbLockedSet::ZbLockedSet(const Array& objects) : m_state(State{zb_locked::uniqueTable(objects), nullptr}) {}
ZbLockedSet::ZbLockedSet(const ValueSet& objects) : m_state(State{zb_locked::uniqueTable(objects), nullptr}) {}
ZbLockedSet::ZbLockedSet(const ValueSet& objects, bool copyItems) : ZbLockedSet(objects) { (void)copyItems; }
// The pointer must cover count readable values. They are copied into an array first, and equal
// ones are then stored once.
ZbLockedSet::ZbLockedSet(const Value* objects, size_t count) : ZbLockedSet(Array(objects, objects + count)) {}

std::shared_ptr<ZbLockedSet> ZbLockedSet::setWithObject(const Value& object) {
    auto s = set();
    s->addObject(object);
    return s;
}

// Builds the array on the first request after a change and hands out the same one until mutate
// drops it. The cache is mutable so that readers can fill it too; the held lock keeps two readers
// from filling it at once.
const std::shared_ptr<const Array>& ZbLockedSet::lockedAllObjects(const State& s) {
    if (!s.m_cachedAllObjects) {
        auto items = std::make_shared<Array>();
        items->reserve(s.m_set.size());
        for (const auto& [h, e] : s.m_set) items->push_back(e.key);
        s.m_cachedAllObjects = std::move(items);
    }
    return s.m_cachedAllObjects;
}

// Call this after the last comparison and before altering the table: a comparison may throw
// Undecided, and nothing would undo what had already changed. The old array goes to the change, so
// if this was its last owner, its elements are released after unlocking.
void ZbLockedSet::mutate(State& s, Change& change) { change.discard(std::move(s.m_cachedAllObjects)); }

// ---- mutators
// Each drops the platform's exceptions, also those of the elements' own
// hashing and equality, worked out before the lock is taken.

void ZbLockedSet::addObject(const Value& object) {
    if (object.isNull()) return;
    swallow([&] {
        size_t h = object.hash();
        // This body may run more than once: first under the lock, then, if only element code can
        // decide equality, on fresh copies until no other change has come between. Adding 5 to a
        // set that holds 5 keeps the stored element, yet still drops the cached array.
        m_state.transact([&](State& s, Change& change) {
            bool present = s.m_set.contains(object, h, change.eq);
            mutate(s, change);
            if (!present) s.m_set.insertNew(h, object);
        });
    });
}

void ZbLockedSet::removeObject(const Value& object) {
    if (object.isNull()) return;
    swallow([&] {
        size_t h = object.hash();
        m_state.transact([&](State& s, Change& change) {
            auto it = s.m_set.find(object, h, change.eq);
            mutate(s, change);
            // The iterator is still valid, as mutate touches only the cached array. The erased
            // element is moved into the change, so its destructor runs without the lock.
            if (it != s.m_set.end()) s.m_set.erase(it, change);
        });
    });
}

void ZbLockedSet::addObjectsFromArray(const Array& objects) {
    if (objects.empty()) return;
    unionTable([&] { return zb_locked::uniqueTable(objects); });
}

void ZbLockedSet::unionSet(const ValueSet& other) {
    unionTable([&] { return zb_locked::uniqueTable(other); });
}

void ZbLockedSet::unionSet(const ZbLockedSet& other) {
    // allObjects has released the other set's lock before this set's is taken, so a set may be
    // joined with itself, and two threads may join the same two sets crosswise.
    unionTable([&] { return zb_locked::uniqueTable(*other.allObjects()); });
}

template <class Make>
void ZbLockedSet::unionTable(Make&& make) {
    swallow([&] {
        HashTable incoming = make();
        m_state.transact([&](State& s, Change& change) {
            // Collected first and inserted later, so that an abandoned attempt leaves the table as
            // it was. The pointers lead into incoming, which outlives the transaction. Joining {1,
            // 2} with {2, 3} collects just 3.
            std::vector<std::pair<size_t, const Value*>> missing;
            for (const auto& [h, e] : incoming) {
                if (!s.m_set.contains(e.key, h, change.eq)) missing.emplace_back(h, &e.key);
            }
            mutate(s, change);
            for (const auto& [h, v] : missing) s.m_set.insertNew(h, *v);
        });
    });
}

void ZbLockedSet::minusSet(const ValueSet& other) {
    minusTable([&] { return zb_locked::uniqueTable(other); });
}

void ZbLockedSet::minusSet(const ZbLockedSet& other) {
    minusTable([&] { return zb_locked::uniqueTable(*other.allObjects()); });
}

template <class Make>
void ZbLockedSet::minusTable(Make&& make) {
    swallow([&] {
        HashTable outgoing = make();
        m_state.transact([&](State& s, Change& change) {
            // findEach lists an entry once even if two keys match it, so nothing is erased twice.
            // Erasing one entry leaves the iterators to the others valid.
            std::vector<HashTable::iterator> found = s.m_set.findEach(outgoing, change.eq);
            mutate(s, change);
            for (auto it : found) s.m_set.erase(it, change);
        });
    });
}

void ZbLockedSet::intersectSet(const ValueSet& other) {
    intersectTable([&] { return zb_locked::uniqueTable(other); });
}

void ZbLockedSet::intersectSet(const ZbLockedSet& other) {
    intersectTable([&] { return zb_locked::uniqueTable(*other.allObjects()); });
}

template <class Make>
void ZbLockedSet::intersectTable(Make&& make) {
    swallow([&] {
        HashTable keep = make();
        m_state.transact([&](State& s, Change& change) {
            std::vector<HashTable::iterator> drop;
            for (auto it = s.m_set.begin(); it != s.m_set.end(); ++it) {
                // Passes the stored hash, so no element is hashed under the lock. Intersecting {1,
                // 2, 3} with {2, 4} drops 1 and 3.
                if (!keep.contains(it->second.key, it->first, change.eq)) drop.push_back(it);
            }
            mutate(s, change);
            for (auto it : drop) s.m_set.erase(it, change);
        });
    });
}

template <class Make>
void ZbLockedSet::replaceWith(Make&& make) {
    swallow([&] {
        HashTable table = make();
        m_state.transact([&](State& s, Change& change) {
            // Compares nothing, so this never runs twice.
            mutate(s, change);
            s.m_set.clear(change);
            // The emptied old table ends up in the outer variable and is destroyed after the lock
            // is released.
            std::swap(s.m_set, table);
        });
    });
}

void ZbLockedSet::setSet(const ValueSet& other) {
    replaceWith([&] { return zb_locked::uniqueTable(other); });
}

void ZbLockedSet::setSet(const ZbLockedSet& other) {
    replaceWith([&] { return zb_locked::uniqueTable(*other.allObjects()); });
}

void ZbLockedSet::removeAllObjects() {
    replaceWith([] { return HashTable(); });
}

// ---- readers

size_t ZbLockedSet::count() const {
    return m_state.read([](const State& s) { return s.m_set.size(); });
}

bool ZbLockedSet::containsObject(const Value& object) const {
    if (object.isNull()) return false;
    size_t h = object.hash();
    return m_state.inspect([&](const State& s, const Equality& eq) { return s.m_set.contains(object, h, eq); });
}

Value ZbLockedSet::member(const Value& object) const {
    if (object.isNull()) return Value();
    size_t h = object.hash();
    return m_state.inspect([&](const State& s, const Equality& eq) {
        auto it = s.m_set.find(object, h, eq);
        return it == s.m_set.end() ? Value() : it->second.key;
    });
}

Value ZbLockedSet::anyObject() const {
    return m_state.read([](const State& s) { return s.m_set.empty() ? Value() : s.m_set.begin()->second.key; });
}

template <class F>
bool ZbLockedSet::testAgainst(const ValueSet& other, F&& f) const {
    // Built before locking, because hashing and comparing these values may run element code.
    // Nothing is swallowed here, so an exception reaches the caller.
    HashTable theirs = zb_locked::uniqueTable(other);
    return m_state.inspect([&](const State& s, const Equality& eq) { return f(s.m_set, theirs, eq); });
}

bool ZbLockedSet::isSubsetOfSet(const ValueSet& other) const {
    return testAgainst(other, [](const HashTable& mine, const HashTable& theirs, const Equality& eq) {
        for (const auto& [h, e] : mine) {
            if (!theirs.contains(e.key, h, eq)) return false;
        }
        return true;
    });
}

bool ZbLockedSet::isEqualToSet(const ValueSet& other) const {
    return testAgainst(other, [](const HashTable& mine, const HashTable& theirs, const Equality& eq) {
        // Neither table has repeats, so with equal sizes one direction is enough: {1, 2} against
        // {1, 3} fails at 2.
        if (mine.size() != theirs.size()) return false;
        for (const auto& [h, e] : mine) {
            if (!theirs.contains(e.key, h, eq)) return false;
        }
        return true;
    });
}

bool ZbLockedSet::intersectsSet(const ValueSet& other) const {
    return testAgainst(other, [](const HashTable& mine, const HashTable& theirs, const Equality& eq) {
        for (const auto& [h, e] : mine) {
            if (theirs.contains(e.key, h, eq)) return true;
        }
        return false;
    });
}

std::string ZbLockedSet::description() const { return descriptionWithLocale(Value()); }

std::string ZbLockedSet::descriptionWithLocale(const Value& locale) const {
    (void)locale;  // values have no locale-dependent descriptions
    return "{" + zb_locked::describeList(*allObjects(), 0, '(', ')') + "}";
}

// ---- snapshots

std::shared_ptr<const Array> ZbLockedSet::allObjects() const {
    // The lambda returns by value, so the shared pointer is copied while the lock is held, and a
    // later change cannot free the array the caller is walking.
    return m_state.read([](const State& s) { return lockedAllObjects(s); });
}

std::shared_ptr<const Array> ZbLockedSet::grabAllObjects() {
    return m_state.transact([](State& s, Change& change) {
        // Must come before the clear, which moves the keys out of the table. Nothing is compared,
        // so the attempt under the lock is the one that counts, and two threads calling at once
        // cannot both receive the same contents.
        std::shared_ptr<const Array> all = lockedAllObjects(s);
        s.m_cachedAllObjects.reset();  // the caller holds it now
        s.m_set.clear(change);
        return all;
    });
}

Value ZbLockedSet::valueForKey(std::string_view key) const {
    // Answers are gathered in a set, so equal ones merge: elements answering 3, 3 and 8 give {3,
    // 8}.
    return Value(zb_locked::valuesForKey(*allObjects(), key, ValueSet(), [](ValueSet& s, Value v) { s.insert(std::move(v)); }));
}

// Walks the snapshot: an element removed meanwhile is still reached, and one added meanwhile is
// not.
void ZbLockedSet::setValueForKey(const Value& value, std::string_view key) const { zb_locked::setValueForKeyOfEach(*allObjects(), value, key); }

void ZbLockedSet::makeObjectsPerformSelector(std::string_view selector) const { zb_locked::performSelectorOnEach(*allObjects(), selector, nullptr); }

void ZbLockedSet::makeObjectsPerformSelectorWithObject(std::string_view selector, const Value& object) const {
    zb_locked::performSelectorOnEach(*allObjects(), selector, &object);
}

}  // namespace VEMB_PRISMARA_
