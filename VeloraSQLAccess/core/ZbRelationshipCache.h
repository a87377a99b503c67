#pragma once
// For the values of one key column, the values of a related column: a
// master's versions, a version's keywords. Each key is in one of three
// states: cached (its foreign keys are stored), known empty (it has none),
// or not cached (the caller must query). A key is never both cached and
// known empty.
//
// Each single access is atomic (locked collections); an operation that reads
// and then changes a key takes no lock around the pair, so one key's links
// are changed from one thread at a time. Readers get a key's live set and
// read it through its own lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Value.h"

inline namespace VEMB_PRISMARA_ {

class ZbLockedDictionary;
class ZbLockedSet;
class ZbRidList;

class ZbRelationshipCache : public platform::Object {
public:
    // initForPrimaryKeyColumn:foreignKeyColumn:isOneToOne: (one-to-many unless told).
    ZbRelationshipCache(std::string keyColumn, std::string foreignKeyColumn, bool isOneToOne = false);
    ~ZbRelationshipCache() override;
    ZbRelationshipCache(const ZbRelationshipCache&) = delete;
    ZbRelationshipCache& operator=(const ZbRelationshipCache&) = delete;

    const std::string& keyColumn() const { return _keyColumn; }
    const std::string& foreignKeyColumn() const { return _foreignKeyColumn; }
    bool isOneToOneRelationship() const { return _isOneToOneRelationship; }
    // Cached keys plus known-empty keys.
    uint64_t count() const;

    // One-to-many: the key's live set; one empty set shared by every cache
    // for a known-empty key; nullptr when not cached.
    std::shared_ptr<const ZbLockedSet> foreignKeysForKey(const platform::Value& key) const;
    // The key's entry (the single foreign key, or its set as an object); a
    // null value when known empty; nullopt when not cached.
    std::optional<platform::Value> foreignKeyForKey(const platform::Value& key) const;
    bool hasCacheForKey(const platform::Value& key) const;
    // A new set of the known-empty and the cached keys.
    platform::ValueSet allCachedKeys() const;

    // Keys as an array, a set or a row-id list (ascending, each as a number).
    // Keys not cached go into *notCached when given one.
    platform::ValueSet foreignKeysForPrimaryKeysNotCached(const platform::Value& keys, platform::ValueSet* notCached) const;
    // Key to entry for the cached keys; known-empty keys are left out.
    platform::ValueDictionary dictionaryOfForeignKeysForPrimaryKeysNotCached(const platform::Value& keys, platform::ValueSet* notCached) const;
    std::shared_ptr<ZbRidList> notCachedKeyListForPrimaryKeys(const platform::Value& keys) const;

    // The key's full set of foreign keys (a set or an array); null or empty
    // marks the key known empty. A null key changes nothing.
    void cacheForeignKeysForKey(const platform::Value& foreignKeys, const platform::Value& key);
    // The key's single foreign key; null marks it known empty.
    void cacheForeignKeyForKey(const platform::Value& foreignKey, const platform::Value& key);
    // Every key of a dictionary (number or string keys) with its value.
    void cacheForeignKeyDictionary(const platform::Value& dictionary);

    // One new link; on a key that is not cached nothing changes in a
    // one-to-many cache, which does not hold that key's full set.
    void addForeignKeyForKey(const platform::Value& foreignKey, const platform::Value& key);
    // Several new links (a set or an array); the key gets a set in any case.
    void addForeignKeysForKey(const platform::Value& foreignKeys, const platform::Value& key);
    // Forgets one link; the last one gone leaves the key known empty. In a
    // one-to-one cache the key becomes known empty whatever is given.
    void removeForeignKeyForKey(const platform::Value& foreignKey, const platform::Value& key);
    // Forgets several links (a set or an array). In a one-to-one cache the
    // key becomes known empty when its entry is among them.
    void removeForeignKeysForKey(const platform::Value& foreignKeys, const platform::Value& key);

    // The keys become not cached.
    void clearForeignKeyCacheForKey(const platform::Value& key);
    // A set or an array of keys.
    void clearForeignKeyCacheForKeys(const platform::Value& keys);
    void clearForeignKeyCacheForKeyList(const ZbRidList* keys);
    void clear();

    std::string description() const override;

private:
    void markKnownEmpty(const platform::Value& key);
    void storeEntry(const platform::Value& key, const platform::Value& entry);
    std::shared_ptr<ZbLockedSet> setForKey(const platform::Value& key) const;

    std::string _keyColumn;
    std::string _foreignKeyColumn;
    std::shared_ptr<ZbLockedSet> _knownEmpty;
    std::shared_ptr<ZbLockedDictionary> _foreignKeysForKey;
    bool _isOneToOneRelationship;
};

using ZbRelationshipCachePtr = std::shared_ptr<ZbRelationshipCache>;

}  // namespace VEMB_PRISMARA_
