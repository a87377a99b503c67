/*
 * Keeps key and value pairs in a hash table behind one lock and works in three stages: prepare
 * outside the lock, do a short locked step, then use the result outside again. Bulk input is first
 * turned into a private table, and sorting, describing and file writing work on an entry snapshot.
 * Locked steps come in three kinds: read copies without comparing, inspect looks up or compares,
 * and transact changes the table. When a second locked dictionary is involved, its snapshot is
 * finished before the receiver's lock is taken, so the two locks are not nested.
 */
#include "ZbLockedDictionary.h"

// g++ 12 at -O3 takes the moved-from optional<Array> in swallow() for uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>

#include "Exception.h"
#include "KeyValueCoding.h"
#include "SortDescriptor.h"
#include "ZbLockedDescriptions.h"

inline namespace VEMB_PRISMARA_ {

using platform::Array;
using platform::Exception;
using platform::Value;
using zb_locked::Change;
using zb_locked::Equality;
using zb_locked::HashTable;
using zb_locked::swallow;
using Entries = ZbLockedDictionary::Entries;

const platform::ClassDescriptor& ZbLockedDictionary::staticClass() {
    // A local static is initialised once, even when several threads make the first call together.
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<ZbLockedDictionary>("ZbLockedDictionary", &platform::Object::staticClass()).build();
    return d;
}

namespace {

// Built outside any lock; a later key replaces the value of an earlier equal one.
HashTable tableOf(const Entries& entries) {
    HashTable t(entries.size());
    Equality eq(false);
    for (const auto& [k, v] : entries) {
        // Pairs with a null half are dropped before hashing. Together with the check in
        // setObjectForKey this keeps nulls out of the table, so a null answer from objectForKey
        // means the key is absent.
        if (k.isNull() || v.isNull()) continue;
        size_t h = k.hash();
        auto it = t.find(k, h, eq);
        if (it != t.end()) {
            // The first key stays and just its value changes: (a,1), (b,2), (a,3) ends as a=3,
            // b=2.
            it->second.value = v;
        } else {
            t.insertNew(h, k, v);
        }
    }
    return t;
}

// The order is the table's own, not insertion order.
Entries entriesOfTable(const HashTable& t) {
    Entries out;
    out.reserve(t.size());
    for (const auto& [h, e] : t) out.emplace_back(e.key, e.value);
    return out;
}

}  // namespace

// Wraps the keys as Values so that plain dictionaries take the same path as entry lists.
Entries ZbLockedDictionary::entriesOf(const platform::Dictionary& d) {
    Entries out;
    out.reserve(d.size());
    for (const auto& [k, v] : d) out.emplace_back(Value(k), v);
    return out;
}

Entries ZbLockedDictionary::pairsUpToFirstNull(std::initializer_list<Value> objectsAndKeys) {
    Entries out;
    // Arguments come object first and are swapped into key, object order: 1, "a", 2, "b" gives
    // (a,1), (b,2). Testing it + 1 drops an unpaired last argument and keeps the step of two from
    // passing the end.
    for (auto it = objectsAndKeys.begin(); it != objectsAndKeys.end() && it + 1 != objectsAndKeys.end(); it += 2) {
        if (it->isNull() || (it + 1)->isNull()) break;
        out.emplace_back(*(it + 1), *it);
    }
    return out;
}

ZbLockedDictionary::ZbLockedDictionary(size_t capacity) : m_dictionary(HashTable(capacity)) {}
ZbLockedDictionary::ZbLockedDictionary(const platform::Dictionary& other) : m_dictionary(tableOf(entriesOf(other))) {}
ZbLockedDictionary::ZbLockedDictionary(const platform::Dictionary& other, bool copyItems) : ZbLockedDictionary(other) { (void)copyItems; }
ZbLockedDictionary::ZbLockedDictionary(const Entries& entries) : m_dictionary(tableOf(entries)) {}
// The table is copied under the other dictionary's lock; the new object then has its own guard and
// later changes to either do not show in the other.
ZbLockedDictionary::ZbLockedDictionary(const ZbLockedDictionary& other)
    : platform::Object(), m_dictionary(other.m_dictionary.read([](const HashTable& t) { return t; })) {}

namespace {

Entries zipped(const Array& objects, const Array& keys) {
    // Runs while the member is still being initialised, so a mismatch leaves no half-built
    // dictionary behind.
    if (objects.size() != keys.size())
        throw Exception(platform::kInvalidArgumentException, "*** -[ZbLockedDictionary initWithObjects:forKeys:]: count of objects differs from count of keys");
    Entries entries;
    for (size_t i = 0; i < keys.size(); ++i) entries.emplace_back(keys[i], objects[i]);
    return entries;
}

}  // namespace

ZbLockedDictionary::ZbLockedDictionary(const Array& objects, const Array& keys) : m_dictionary(tableOf(zipped(objects, keys))) {}

// Both pointers must reach count values. The two arrays get equal lengths, so the count check
// cannot fail on this route.
ZbLockedDictionary::ZbLockedDictionary(const Value* objects, const Value* keys, size_t count)
    : ZbLockedDictionary(Array(objects, objects + count), Array(keys, keys + count)) {}

std::shared_ptr<ZbLockedDictionary> ZbLockedDictionary::initWithContentsOfFile(const std::string& path) {
    std::optional<Value> v = zb_locked::readPropertyList(path);
    if (!v || !v->isDictionary()) return nullptr;
    return std::make_shared<ZbLockedDictionary>(v->dictionary());
}

std::shared_ptr<ZbLockedDictionary> ZbLockedDictionary::initWithContentsOfURL(const std::string& url) {
    return initWithContentsOfFile(zb_locked::pathFromURL(url));
}

std::shared_ptr<ZbLockedDictionary> ZbLockedDictionary::dictionaryWithObjectForKey(const Value& object, const std::string& key) {
    auto d = dictionary();
    d->setValueForKey(object, key);
    return d;
}

// ---- swallowing

std::optional<Array> ZbLockedDictionary::keysSortedByValueUsingSelector(std::string_view selector) const {
    return swallow(std::optional<Array>(), [&] {
        Entries e = entries();
        // Compares copies, so a slow selector holds up no other thread. Values that compare equal
        // keep their snapshot order; a=2, b=1 in ascending order answers b, a.
        std::stable_sort(e.begin(), e.end(), [&](const auto& x, const auto& y) { return platform::compareWithSelector(selector, x.second, y.second) < 0; });
        Array keys;
        keys.reserve(e.size());
        for (auto& [k, v] : e) keys.push_back(std::move(k));
        return std::optional<Array>(std::move(keys));
    });
}

namespace {

// A property list's dictionary has text keys: anything else cannot be written.
std::optional<platform::Dictionary> asPropertyListDictionary(const Entries& entries) {
    platform::Dictionary d;
    for (const auto& [k, v] : entries) {
        // One non-text key rejects the whole dictionary rather than leaving out that entry.
        if (!k.isString()) return std::nullopt;
        d.set(k.string(), v);
    }
    return d;
}

}  // namespace

bool ZbLockedDictionary::writeToURLAtomically(const std::string& url, bool atomically) const {
    return writeToFileAtomically(zb_locked::pathFromURL(url), atomically);
}

bool ZbLockedDictionary::writeToFileAtomically(const std::string& path, bool atomically) const {
    return swallow(false, [&] {
        std::optional<platform::Dictionary> d = asPropertyListDictionary(entries());
        // An unset dictionary stops here, before the file is touched. The caller sees the same
        // false for a non-text key, a failed write or a dropped exception.
        return d && zb_locked::writePropertyList(Value(std::move(*d)), path, atomically);
    });
}

// ---- plain

size_t ZbLockedDictionary::count() const {
    return m_dictionary.read([](const HashTable& t) { return t.size(); });
}

Value ZbLockedDictionary::objectForKey(const Value& key) const {
    if (key.isNull()) return Value();
    // Hashing may run element code, so it is done before the lock is taken.
    size_t h = key.hash();
    return m_dictionary.inspect([&](const HashTable& t, const Equality& eq) {
        auto it = t.find(key, h, eq);
        return it == t.end() ? Value() : it->second.value;
    });
}

void ZbLockedDictionary::setObjectForKey(const Value& object, const Value& key) {
    if (object.isNull() || key.isNull()) return;
    size_t h = key.hash();
    m_dictionary.transact([&](HashTable& t, Change& change) {
        // The lookup comes before any change because a body that compares may be run again, and a
        // repeat must find the table as it was.
        auto it = t.find(key, h, change.eq);
        if (it != t.end()) {
            // The old value is handed to the change first; plain assignment would release it
            // inside the locked step, where its destructor could run. The stored key is kept.
            change.discard(std::move(it->second.value));
            it->second.value = object;
        } else {
            t.insertNew(h, key, object);
        }
    });
}

void ZbLockedDictionary::removeObjectForKey(const Value& key) {
    if (key.isNull()) return;
    size_t h = key.hash();
    m_dictionary.transact([&](HashTable& t, Change& change) {
        auto it = t.find(key, h, change.eq);
        if (it != t.end()) t.erase(it, change);
    });
}

void ZbLockedDictionary::removeObjectsForKeys(const Array& keys) {
    // Repeated keys are merged first, otherwise one table entry could be found, and erased, twice.
    HashTable outgoing = zb_locked::uniqueTable(keys);
    m_dictionary.transact([&](HashTable& t, Change& change) {
        // All lookups finish before the first erase, so no comparison follows a change. The loop
        // relies on erasing one entry leaving the other iterators valid.
        for (auto it : t.findEach(outgoing, change.eq)) t.erase(it, change);
    });
}

void ZbLockedDictionary::removeAllObjects() { replaceEntries({}); }

// The new table is complete before the lock is taken, so other threads see the old contents or the
// new, never a mixture. After the swap, fresh holds the emptied table and is destroyed once the
// locked step is over.
void ZbLockedDictionary::replaceEntries(const Entries& entries) {
    HashTable fresh = tableOf(entries);
    m_dictionary.transact([&](HashTable& t, Change& change) {
        // Compares nothing, so this never runs twice.
        t.clear(change);
        std::swap(t, fresh);
    });
}

void ZbLockedDictionary::setDictionary(const platform::Dictionary& other) { replaceEntries(entriesOf(other)); }
// The snapshot is taken and the other lock released before this one is acquired, so passing the
// dictionary to itself does not deadlock.
void ZbLockedDictionary::setDictionary(const ZbLockedDictionary& other) { replaceEntries(other.entries()); }

// Merges in two phases, lookups then changes, so that a repeated run starts from an untouched
// table. With a=1 stored and a=5, b=2 incoming, a lands in found and b in missing; the result is
// a=5, b=2.
void ZbLockedDictionary::addEntries(const Entries& entries) {
    HashTable incoming = tableOf(entries);
    m_dictionary.transact([&](HashTable& t, Change& change) {
        // Both lists live inside the body, so a repeated run starts with them empty. Their entry
        // pointers stay valid because incoming is not modified.
        std::vector<std::pair<HashTable::iterator, const zb_locked::HashEntry*>> found;
        std::vector<std::pair<size_t, const zb_locked::HashEntry*>> missing;
        for (const auto& [h, e] : incoming) {
            auto it = t.find(e.key, h, change.eq);
            if (it != t.end()) {
                found.emplace_back(it, &e);
            } else {
                missing.emplace_back(h, &e);
            }
        }
        // Replacements go before insertions, so the saved iterators are used up before the table
        // can grow.
        for (auto& [it, e] : found) {
            change.discard(std::move(it->second.value));
            it->second.value = e->value;
        }
        // No lookup is needed here: incoming keys are distinct and each of these was just found
        // absent.
        for (const auto& [h, e] : missing) t.insertNew(h, e->key, e->value);
    });
}

void ZbLockedDictionary::addEntriesFromDictionary(const platform::Dictionary& other) {
    if (other.empty()) return;
    addEntries(entriesOf(other));
}

void ZbLockedDictionary::addEntriesFromDictionary(const ZbLockedDictionary& other) {
    Entries e = other.entries();
    if (e.empty()) return;
    addEntries(e);
}

Value ZbLockedDictionary::valueForKey(std::string_view key) const {
    // The empty test guards key[0]; an empty key is looked up like an ordinary one.
    if (!key.empty() && key[0] == '@') {
        if (key == "@count") return Value(static_cast<uint64_t>(count()));
        throw Exception(platform::kUnknownKeyException, "ZbLockedDictionary is not key value coding-compliant for the key " + std::string(key.substr(1)));
    }
    return objectForKey(Value(key));
}

void ZbLockedDictionary::setValueForKey(const Value& value, std::string_view key) {
    if (value.isNull()) {
        removeObjectForKey(Value(key));
    } else {
        setObjectForKey(value, Value(key));
    }
}

Value ZbLockedDictionary::valueForKeyPath(std::string_view keyPath) const {
    size_t dot = keyPath.find('.');
    // For "user.address.city" the dot is at 4, so "user" is looked up here and "address.city" is
    // left for the value found. Without a dot, substr takes the whole path.
    Value first = valueForKey(keyPath.substr(0, dot));
    // A null first step ends the walk with null instead of asking a missing value for the rest.
    if (dot == std::string_view::npos || first.isNull()) return first;
    return platform::valueForKeyPath(first, keyPath.substr(dot + 1));
}

// The answer has one element per key, in the order given, repeats included: with a=1 stored, keys
// a, x answer 1, marker. All lookups share one locked step, so they describe a single moment.
Array ZbLockedDictionary::objectsForKeysNotFoundMarker(const Array& keys, const Value& marker) const {
    std::vector<size_t> hashes;
    hashes.reserve(keys.size());
    for (const Value& k : keys) hashes.push_back(k.hash());
    return m_dictionary.inspect([&](const HashTable& t, const Equality& eq) {
        Array out;
        out.reserve(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            auto it = t.find(keys[i], hashes[i], eq);
            out.push_back(it == t.end() ? marker : it->second.value);
        }
        return out;
    });
}

bool ZbLockedDictionary::equalsEntries(const Entries& entries) const {
    HashTable theirs = tableOf(entries);
    return m_dictionary.inspect([&](const HashTable& t, const Equality& eq) {
        // Equal sizes make the one-way search enough: their keys are distinct, so if each is found
        // here, no key of this table is left over. The size is taken after duplicates and null
        // pairs were dropped.
        if (t.size() != theirs.size()) return false;
        for (const auto& [h, e] : theirs) {
            auto it = t.find(e.key, h, eq);
            if (it == t.end() || !eq(e.value, it->second.value)) return false;
        }
        return true;
    });
}

bool ZbLockedDictionary::isEqualToDictionary(const platform::Dictionary& other) const { return equalsEntries(entriesOf(other)); }

bool ZbLockedDictionary::isEqualToDictionary(const ZbLockedDictionary& other) const {
    if (&other == this) return true;
    // The two tables are read one after the other, so a change made to the other dictionary after
    // its snapshot is not noticed.
    return equalsEntries(other.entries());
}

Entries ZbLockedDictionary::entries() const {
    return m_dictionary.read([](const HashTable& t) { return entriesOfTable(t); });
}

// Positions match those of allValues only if nothing changes between the two calls; entries()
// gives pairs from one moment.
Array ZbLockedDictionary::allKeys() const {
    return m_dictionary.read([](const HashTable& t) {
        Array out;
        out.reserve(t.size());
        for (const auto& [h, e] : t) out.push_back(e.key);
        return out;
    });
}

Array ZbLockedDictionary::allValues() const {
    return m_dictionary.read([](const HashTable& t) {
        Array out;
        out.reserve(t.size());
        for (const auto& [h, e] : t) out.push_back(e.value);
        return out;
    });
}

// Values are not indexed, so this compares the object with each entry in turn, and the cost grows
// with the table. No match answers an empty array.
Array ZbLockedDictionary::allKeysForObject(const Value& object) const {
    return m_dictionary.inspect([&](const HashTable& t, const Equality& eq) {
        Array out;
        for (const auto& [h, e] : t) {
            if (eq(object, e.value)) out.push_back(e.key);
        }
        return out;
    });
}

std::string ZbLockedDictionary::description() const { return descriptionWithLocaleIndent(Value(), 0); }
std::string ZbLockedDictionary::descriptionWithLocale(const Value& locale) const { return descriptionWithLocaleIndent(locale, 0); }

std::string ZbLockedDictionary::descriptionWithLocaleIndent(const Value& locale, uint64_t level) const {
    (void)locale;  // values have no locale-dependent descriptions
    // The entries are copied first, so the descriptions of keys and values run without the lock
    // and may use this dictionary themselves.
    return zb_locked::describeEntries(entries(), level);
}

std::string ZbLockedDictionary::descriptionInStringsFileFormat() const { return zb_locked::describeStringsFile(entries()); }

// ---- snapshots

platform::Enumerator ZbLockedDictionary::keyEnumerator() const { return platform::Enumerator(std::make_shared<const Array>(allKeys())); }
// The enumerator shares ownership of its own array, so changing the dictionary during a walk
// neither disturbs it nor shows up in it.
platform::Enumerator ZbLockedDictionary::objectEnumerator() const { return platform::Enumerator(std::make_shared<const Array>(allValues())); }
// Each call takes a new snapshot. A key met in the loop may have been removed since, so a lookup
// of it can answer null.
zb_locked::SnapshotIterator ZbLockedDictionary::begin() const { return zb_locked::SnapshotIterator(std::make_shared<const Array>(allKeys())); }

}  // namespace VEMB_PRISMARA_
