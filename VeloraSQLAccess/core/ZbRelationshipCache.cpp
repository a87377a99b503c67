/*
 * Remembers which foreign keys belong to each key, so that callers can skip reads they have
 * already made. A key is in one of three states: it has an entry in the dictionary, it is in the
 * known-empty set, or it is in neither and has to be read. An entry is normally the bare foreign
 * key for a one-to-one relationship and a ZbLockedSet otherwise. Lookups try the dictionary before
 * the known-empty set, and markKnownEmpty and storeEntry move a key from one to the other. The
 * bulk readers also report the keys not cached, which the caller can load and pass to the cache...
 * methods.
 */
#include "ZbRelationshipCache.h"

#include <cstdio>

#include "ZbLockedDictionary.h"
#include "ZbLockedSet.h"
#include "ZbRidList.h"

inline namespace VEMB_PRISMARA_ {

using platform::Array;
using platform::Value;
using platform::ValueDictionary;
using platform::ValueSet;

namespace {

// The answer for every known-empty key of a one-to-many cache; nobody can
// change it through a const pointer.
const std::shared_ptr<const ZbLockedSet>& sharedEmptySet() {
    // Built on first use and then shared, so answering for a known-empty key allocates nothing.
    static const std::shared_ptr<const ZbLockedSet> empty = std::make_shared<const ZbLockedSet>();
    return empty;
}

// Each key of an array, a set or a row-id list (ascending, as numbers).
template <class F>
void forEachKey(const Value& keys, F&& f) {
    // A null or a single bare value matches no branch and calls nothing, so even one key has to
    // come inside a collection.
    if (auto list = keys.objectAs<ZbRidList>()) {
        list->forEachRid([&](uint64_t rid) { f(Value(static_cast<unsigned long long>(rid))); });
    } else if (keys.isArray()) {
        for (const Value& k : keys.array()) f(k);
    } else if (keys.isSet()) {
        for (const Value& k : keys.set()) f(k);
    } else if (auto locked = keys.objectAs<ZbLockedSet>()) {
        for (const Value& k : *locked->allObjects()) f(k);
    }
}

// The elements of a set (plain or locked) or an array; nothing for anything else.
Array elementsOf(const Value& collection) {
    if (collection.isArray()) return collection.array();
    if (collection.isSet()) return collection.set().items();
    if (auto locked = collection.objectAs<ZbLockedSet>()) return *locked->allObjects();
    return {};
}

}  // namespace

// Both containers are made here because the methods use them without a null check.
ZbRelationshipCache::ZbRelationshipCache(std::string keyColumn, std::string foreignKeyColumn, bool isOneToOne)
    : _keyColumn(std::move(keyColumn)),
      _foreignKeyColumn(std::move(foreignKeyColumn)),
      _knownEmpty(std::make_shared<ZbLockedSet>()),
      _foreignKeysForKey(std::make_shared<ZbLockedDictionary>()),
      _isOneToOneRelationship(isOneToOne) {}

ZbRelationshipCache::~ZbRelationshipCache() = default;

// Counts keys, not foreign keys: three keys with entries and two known empty give 5, however large
// the sets are. This relies on a key being in only one of the two containers.
uint64_t ZbRelationshipCache::count() const { return _foreignKeysForKey->count() + _knownEmpty->count(); }

std::shared_ptr<ZbLockedSet> ZbRelationshipCache::setForKey(const Value& key) const {
    // Answers the live set, so adding to it or removing from it changes the cache in place. A
    // known-empty key, or an entry that is not a ZbLockedSet, gives nullptr.
    return _foreignKeysForKey->objectForKey(key).objectAs<ZbLockedSet>();
}

// An empty set means the key is known to have no links; nullptr means the cache cannot tell.
std::shared_ptr<const ZbLockedSet> ZbRelationshipCache::foreignKeysForKey(const Value& key) const {
    if (key.isNull()) return nullptr;
    if (auto set = setForKey(key)) return set;
    if (_knownEmpty->containsObject(key)) return sharedEmptySet();
    return nullptr;
}

// Keeps the three states apart: nullopt is not cached, a null Value inside the optional is known
// empty, and anything else is the stored entry. Testing only has_value() therefore does not show
// that a link exists.
std::optional<Value> ZbRelationshipCache::foreignKeyForKey(const Value& key) const {
    if (key.isNull()) return std::nullopt;
    Value entry = _foreignKeysForKey->objectForKey(key);
    if (!entry.isNull()) return entry;
    if (_knownEmpty->containsObject(key)) return Value();
    return std::nullopt;
}

bool ZbRelationshipCache::hasCacheForKey(const Value& key) const { return foreignKeyForKey(key).has_value(); }

ValueSet ZbRelationshipCache::allCachedKeys() const {
    ValueSet keys;
    for (const Value& k : *_knownEmpty->allObjects()) keys.insert(k);
    for (const Value& k : _foreignKeysForKey->allKeys()) keys.insert(k);
    return keys;
}

// ---- Bulk reads ----

ValueSet ZbRelationshipCache::foreignKeysForPrimaryKeysNotCached(const Value& keys, ValueSet* notCached) const {
    // With 1 -> {10, 11}, 2 known empty and 3 not cached, the answer is {10, 11} and notCached
    // gains 3. Null keys are skipped without being reported.
    ValueSet answer;
    forEachKey(keys, [&](const Value& key) {
        std::optional<Value> entry = foreignKeyForKey(key);
        if (!entry) {
            if (notCached && !key.isNull()) notCached->insert(key);
            return;
        }
        if (entry->isNull()) return;  // known empty
        if (_isOneToOneRelationship) {
            answer.insert(*entry);
        } else if (auto set = entry->objectAs<ZbLockedSet>()) {
            for (const Value& fk : *set->allObjects()) answer.insert(fk);
        }
    });
    return answer;
}

ValueDictionary ZbRelationshipCache::dictionaryOfForeignKeysForPrimaryKeysNotCached(const Value& keys, ValueSet* notCached) const {
    // A known-empty key appears in neither result, so a key missing from the answer has links
    // still to be read only if it is in notCached.
    ValueDictionary answer;
    forEachKey(keys, [&](const Value& key) {
        std::optional<Value> entry = foreignKeyForKey(key);
        if (!entry) {
            if (notCached && !key.isNull()) notCached->insert(key);
        } else if (!entry->isNull()) {
            answer.set(key, *entry);
        }
    });
    return answer;
}

std::shared_ptr<ZbRidList> ZbRelationshipCache::notCachedKeyListForPrimaryKeys(const Value& keys) const {
    auto list = std::make_shared<ZbRidList>();
    forEachKey(keys, [&](const Value& key) {
        // Keys are stored as unsigned row ids, so this form fits only numeric keys. Known-empty
        // keys count as cached and are left out.
        if (!key.isNull() && !hasCacheForKey(key)) list->setRid(key.unsignedLongLongValue());
    });
    return list;
}

// ---- Storing ----

void ZbRelationshipCache::markKnownEmpty(const Value& key) {
    // Between these two steps a concurrent lookup finds the key in neither place and takes it as
    // not cached, which costs a read but does not give the old entry as the answer.
    _foreignKeysForKey->removeObjectForKey(key);
    _knownEmpty->addObject(key);
}

void ZbRelationshipCache::storeEntry(const Value& key, const Value& entry) {
    // The entry goes in first: while the key is in both places, lookups find the dictionary entry
    // before they consult the known-empty set.
    _foreignKeysForKey->setObjectForKey(entry, key);
    _knownEmpty->removeObject(key);
}

void ZbRelationshipCache::cacheForeignKeysForKey(const Value& foreignKeys, const Value& key) {
    if (key.isNull()) return;
    // Null or a bare value yields no elements and so marks the key known empty; a single foreign
    // key belongs in cacheForeignKeyForKey.
    Array elements = elementsOf(foreignKeys);
    if (elements.empty()) {
        markKnownEmpty(key);
        return;
    }
    // A new set replaces the old one, so a set handed out earlier no longer follows the cache.
    storeEntry(key, Value(std::make_shared<ZbLockedSet>(elements)));
}

void ZbRelationshipCache::cacheForeignKeyForKey(const Value& foreignKey, const Value& key) {
    if (key.isNull()) return;
    if (!_isOneToOneRelationship) {
        // The foreign key is wrapped in a one-element set because elementsOf takes nothing from a
        // bare value, and the key would end up known empty.
        cacheForeignKeysForKey(foreignKey.isNull() ? Value() : Value(ValueSet{foreignKey}), key);
    } else if (foreignKey.isNull()) {
        markKnownEmpty(key);
    } else {
        storeEntry(key, foreignKey);
    }
}

void ZbRelationshipCache::cacheForeignKeyDictionary(const Value& dictionary) {
    // A null value marks its key known empty in either kind of cache.
    auto cacheOne = [&](const Value& key, const Value& value) {
        if (_isOneToOneRelationship) {
            cacheForeignKeyForKey(value, key);
        } else {
            cacheForeignKeysForKey(value, key);
        }
    };
    // Both dictionary kinds are accepted, the plain one having its keys wrapped as Values; any
    // other value stores nothing.
    if (dictionary.isValueDictionary()) {
        for (const auto& [key, value] : dictionary.valueDictionary()) cacheOne(key, value);
    } else if (dictionary.isDictionary()) {
        for (const auto& [key, value] : dictionary.dictionary()) cacheOne(Value(key), value);
    }
}

// ---- Links ----

void ZbRelationshipCache::addForeignKeyForKey(const Value& foreignKey, const Value& key) {
    if (key.isNull() || foreignKey.isNull()) return;
    if (_isOneToOneRelationship) {
        storeEntry(key, foreignKey);
        return;
    }
    // A key that is not cached stays so: a set holding just this foreign key would pass for the
    // complete answer and hide the links not yet read. A known-empty key is complete, so its first
    // link can start a set.
    if (auto set = setForKey(key)) {
        set->addObject(foreignKey);
    } else if (_knownEmpty->containsObject(key)) {
        storeEntry(key, Value(std::make_shared<ZbLockedSet>(Array{foreignKey})));
    }
}

void ZbRelationshipCache::addForeignKeysForKey(const Value& foreignKeys, const Value& key) {
    if (key.isNull() || foreignKeys.isNull()) return;
    std::shared_ptr<ZbLockedSet> set = setForKey(key);
    if (!set) {
        set = std::make_shared<ZbLockedSet>();
        storeEntry(key, Value(set));
    }
    set->addObjectsFromArray(elementsOf(foreignKeys));
}

void ZbRelationshipCache::removeForeignKeyForKey(const Value& foreignKey, const Value& key) {
    if (key.isNull() || foreignKey.isNull()) return;
    if (_isOneToOneRelationship) {
        markKnownEmpty(key);
        return;
    }
    // Taking 10 from {10, 11} leaves {11}; taking 11 as well moves the key to known empty, so it
    // still counts as cached. A key without a set is left alone.
    if (auto set = setForKey(key)) {
        set->removeObject(foreignKey);
        if (set->count() == 0) markKnownEmpty(key);
    }
}

void ZbRelationshipCache::removeForeignKeysForKey(const Value& foreignKeys, const Value& key) {
    if (key.isNull() || foreignKeys.isNull()) return;
    Array elements = elementsOf(foreignKeys);
    if (_isOneToOneRelationship) {
        // The link goes only if the stored foreign key is among those given: with 12 stored, {11,
        // 12} makes the key known empty and {11} changes nothing.
        Value entry = _foreignKeysForKey->objectForKey(key);
        for (const Value& fk : elements) {
            if (!entry.isNull() && fk == entry) {
                markKnownEmpty(key);
                break;
            }
        }
        return;
    }
    if (auto set = setForKey(key)) {
        for (const Value& fk : elements) set->removeObject(fk);
        // Tested once after all removals, since only the final count decides whether the key
        // becomes known empty.
        if (set->count() == 0) markKnownEmpty(key);
    }
}

// ---- Clearing ----

void ZbRelationshipCache::clearForeignKeyCacheForKey(const Value& key) {
    // Forgets the key altogether, unlike markKnownEmpty: the next lookup reports it as not cached.
    if (key.isNull()) return;
    _knownEmpty->removeObject(key);
    _foreignKeysForKey->removeObjectForKey(key);
}

void ZbRelationshipCache::clearForeignKeyCacheForKeys(const Value& keys) {
    if (keys.isNull()) return;
    forEachKey(keys, [&](const Value& key) { clearForeignKeyCacheForKey(key); });
}

void ZbRelationshipCache::clearForeignKeyCacheForKeyList(const ZbRidList* keys) {
    // A null list clears nothing; emptying the whole cache takes clear().
    if (!keys) return;
    keys->forEachRid([&](uint64_t rid) { clearForeignKeyCacheForKey(Value(static_cast<unsigned long long>(rid))); });
}

void ZbRelationshipCache::clear() {
    _knownEmpty->removeAllObjects();
    _foreignKeysForKey->removeAllObjects();
}

std::string ZbRelationshipCache::description() const {
    // The fixed text takes 26 characters and a 64-bit pointer printed as 0x with 16 digits takes
    // 18, so 45 bytes with the terminator fit; snprintf would cut anything longer.
    char head[64];
    std::snprintf(head, sizeof head, "ZbRelationshipCache<%p> for ", static_cast<const void*>(this));
    std::string out;
    out.reserve(200);
    out += head;
    out += _keyColumn + " -> " + _foreignKeyColumn + ": (Known empty: " + _knownEmpty->description() + "\nCached: " + _foreignKeysForKey->description() +
           ")";
    return out;
}

}  // namespace VEMB_PRISMARA_
