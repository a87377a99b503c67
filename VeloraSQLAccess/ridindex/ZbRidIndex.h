#pragma once
// An in-memory secondary index of an entity over one column (or several
// joined): the text key of each value to the row-id list of the rows holding
// it. Loaded from the table's row-id index table when the database opens (the
// stored lists are read and decoded the first time the index is used, so that
// an index nobody asks costs nothing), kept current by the models, written
// back when the database saves.
//
// Keys: nil and the null value are "<*null*>", a number is its decimal text
// (a boolean "1" or "0"), a string is itself. Lists are locked lists, so a
// caller may read the list an index answers while the index changes it; a
// caller that combines it with others copies it first.
//
// Locks: the index's spin lock is held for one find-or-store of a list and
// the id change that follows, or for one list operation. It is the one spin
// lock under which others are taken: the dictionary's own (look-ups and
// stores) and a list's own (setting and clearing ids), never the reverse.
// Keys and new lists are made before it is taken, and nothing under it calls
// out of the index, its dictionary and its lists.
//
// The first use reads the stored lists once, under the index's read lock,
// which is taken inside the side table's connection lock: a thread that
// already holds the connection (stepping a result set) may ask an index that
// another thread is about to read. Nothing holding the index lock reads.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SpinLock.h"
#include "Value.h"
#include "ZbIndexedModel.h"
#include "ZbRidIndexStore.h"

inline namespace VEMB_PRISMARA_ {

class ZbLockedDictionary;
class ZbRidList;
class ZbValueSelector;

extern const char* const kRidIndexNullValue;     // "<*null*>"
extern const char* const kRidIndexNotNullValue;  // "<*not null*>"

// The class an index of a field is made of.
enum class ZbRidIndexClass { None, Plain, Bool, NullOnly, MultiColumn };

class ZbRidIndex : public platform::Object {
public:
    // initWithIndexName:returnsIdColumn:forIndexEntity:
    ZbRidIndex(std::string indexName, std::string returnsIdColumn, std::shared_ptr<ZbRidIndexStore> indexEntity);
    // initWithIndexName:forIndexEntity: the lists hold row ids.
    ZbRidIndex(std::string indexName, std::shared_ptr<ZbRidIndexStore> indexEntity);
    ~ZbRidIndex() override;
    ZbRidIndex(const ZbRidIndex&) = delete;
    ZbRidIndex& operator=(const ZbRidIndex&) = delete;

    // ---- Accessors ----
    const std::string& indexName() const { return _indexName; }
    void setIndexName(std::string name) { _indexName = std::move(name); }
    const std::string& returnsIdColumn() const { return _returnsIdColumn; }
    const std::shared_ptr<ZbRidIndexStore>& indexEntity() const { return _indexEntity; }
    const std::shared_ptr<ZbValueSelector>& returnIdSelector() const { return _returnIdSelector; }
    const std::shared_ptr<ZbValueSelector>& valueSelector() const { return _valueSelector; }
    // Key to list; nullptr until loadIndex.
    std::shared_ptr<ZbLockedDictionary> indexesByValue() const EXCLUDES(_spinlock) { return dictionary(); }
    bool allowsDuplicateIds() const { return _allowsDuplicateIds.load(); }
    void setAllowsDuplicateIds(bool v) { _allowsDuplicateIds.store(v); }
    // The columns the index covers.
    virtual std::vector<std::string> indexFields() const { return {_indexName}; }

    // ---- Queries ----
    bool idInUse(uint64_t rid) const EXCLUDES(_spinlock);
    uint64_t highestId() const EXCLUDES(_spinlock);
    bool isEmpty() const EXCLUDES(_spinlock);
    std::shared_ptr<ZbRidList> indexForValue(const platform::Value& value) EXCLUDES(_spinlock);
    std::shared_ptr<ZbRidList> indexForValueCreateIfMissing(const platform::Value& value, bool create) EXCLUDES(_spinlock);
    virtual bool isNullOnlyIndex() const { return false; }
    virtual std::string convertValueToIndexKey(const platform::Value& value) const;

    // ---- Upkeep ----
    void copyFromIndex(const ZbRidIndex& other) EXCLUDES(_spinlock);
    // Merges only the given ids of the other index's lists, so that the
    // entries of rows this index already holds stay.
    void copyFromIndexForRids(const ZbRidIndex& other, const ZbRidList* rids) EXCLUDES(_spinlock);
    void andRids(const ZbRidList* list) EXCLUDES(_spinlock);
    void removeRidsFromIndex(const ZbRidList* list) EXCLUDES(_spinlock);
    void removeRidFromIndex(uint64_t rid) EXCLUDES(_spinlock);
    virtual void removeFromIndex(ZbIndexedModel& model) EXCLUDES(_spinlock);
    void updateIndexForValue(ZbIndexedModel& model, const platform::Value& value) { updateIndexForValueForFieldName(model, value, std::nullopt); }
    // Sent while the model still answers the old value.
    virtual void updateIndexForValueForFieldName(ZbIndexedModel& model, const platform::Value& value, const std::optional<std::string>& fieldName)
        EXCLUDES(_spinlock);
    void updateIndexForIdForValue(uint64_t rid, const platform::Value& value) EXCLUDES(_spinlock);
    virtual void addToIndex(ZbIndexedModel& model) EXCLUDES(_spinlock);
    void addToIndexForIdForValue(uint64_t rid, const platform::Value& value) EXCLUDES(_spinlock);
    void setIndexForValue(const std::shared_ptr<ZbRidList>& list, const platform::Value& value) EXCLUDES(_spinlock);
    virtual platform::Value valueForModelReplacingValueForFieldName(ZbIndexedModel& model, const platform::Value& value,
                                                                    const std::optional<std::string>& fieldName);
    virtual platform::Value valueForModel(ZbIndexedModel& model);
    uint64_t idForModel(ZbIndexedModel& model);
    void combineAllIndexesToValue(const platform::Value& value) EXCLUDES(_spinlock);
    void dropIndexForValue(const platform::Value& value) EXCLUDES(_spinlock);

    // ---- Storage ----
    void forceSaveIndex() EXCLUDES(_spinlock);
    // An index whose stored lists are still unread has nothing to write.
    void saveIndex() EXCLUDES(_spinlock);
    // The stored lists replace the dictionary; they are read when the index
    // is next used.
    void loadIndex() EXCLUDES(_readLock);

    std::string description() const override;

    // ---- What the subclasses answer differently ----
    // The list of a boolean value; only a boolean index has one.
    virtual std::shared_ptr<ZbRidList> indexForBoolValue(bool) const { return nullptr; }
    // One row of a rebuild from the table: column name to its text. An index
    // that was empty before the rebuild only adds.
    virtual void rebuildIndexForIdFromRow(uint64_t rid, const platform::Dictionary& row, bool wasEmpty);

protected:
    using Guard = platform::LockGuard<platform::SpinLock>;
    // The dictionary, with the stored lists read first when they are unread.
    std::shared_ptr<ZbLockedDictionary> dictionary() const EXCLUDES(_spinlock, _readLock);
    // By key, unchanged.
    std::shared_ptr<ZbRidList> listForKey(const std::string& key) const EXCLUDES(_spinlock);
    std::shared_ptr<ZbRidList> listForKey(const platform::Value& key) const EXCLUDES(_spinlock);
    // The same under the index lock, whose entry point has read the stored
    // lists already: reads nothing.
    std::shared_ptr<ZbRidList> loadedListForKey(const platform::Value& key) const;
    std::shared_ptr<ZbRidList> listForKeyCreateIfMissing(const std::string& key) EXCLUDES(_spinlock);
    void storeListForKey(const std::shared_ptr<ZbRidList>& list, const std::string& key) EXCLUDES(_spinlock);
    void storeListForKey(const std::shared_ptr<ZbRidList>& list, const platform::Value& key) EXCLUDES(_spinlock);
    // The same under the index lock: reads nothing.
    void storeLoadedListForKey(const std::shared_ptr<ZbRidList>& list, const platform::Value& key);
    // Under the lock: the key's list, else `spare` stored under the key
    // (kept only once the index is loaded); nullptr with no spare.
    std::shared_ptr<ZbRidList> findOrStoreListForKey(const platform::Value& key, const std::shared_ptr<ZbRidList>& spare) REQUIRES(_spinlock);
    // Takes the lock, finds or creates the key's list (made with the lock
    // released) and runs `underLock` on it before releasing the lock.
    std::shared_ptr<ZbRidList> lockedFindOrCreate(const platform::Value& key, const std::function<void(const std::shared_ptr<ZbRidList>&)>& underLock)
        EXCLUDES(_spinlock);
    void dropIndexForKey(const std::string& key) EXCLUDES(_spinlock);
    virtual const char* indexClassName() const { return "ZbRidIndex"; }
    // Every key with its list, a snapshot; empty before loadIndex.
    std::vector<std::pair<std::string, std::shared_ptr<ZbRidList>>> keyedLists() const EXCLUDES(_spinlock);
    platform::Value modelValue(ZbIndexedModel& model, const std::shared_ptr<ZbValueSelector>& selector);
    // A load done at once: the dictionary stands for the stored lists.
    void setLoadedDictionary(std::shared_ptr<ZbLockedDictionary> dictionary) EXCLUDES(_spinlock, _readLock);
    // Reads the stored lists when loadIndex has asked for them and no use
    // has read them since: one read, whichever threads ask at once. Entry
    // points that take the index lock call it first.
    void readStoredListsIfUnread() const EXCLUDES(_spinlock, _readLock);

    mutable platform::SpinLock _spinlock;
    std::string _indexName;
    std::string _returnsIdColumn;
    std::shared_ptr<ZbRidIndexStore> _indexEntity;
    std::shared_ptr<ZbValueSelector> _returnIdSelector;
    std::shared_ptr<ZbValueSelector> _valueSelector;
    std::atomic<bool> _allowsDuplicateIds{false};

private:
    // Replaced whole by a read of the stored lists, which a const use may do.
    mutable std::atomic<std::shared_ptr<ZbLockedDictionary>> _indexesByValue;
    mutable std::atomic<bool> _storedListsUnread{false};
    // Held across the one read of the stored lists (inside the connection lock).
    mutable platform::Mutex _readLock ACQUIRED_BEFORE(_spinlock);
};

using ZbRidIndexPtr = std::shared_ptr<ZbRidIndex>;

}  // namespace VEMB_PRISMARA_
