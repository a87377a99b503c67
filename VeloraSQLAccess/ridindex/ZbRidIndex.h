#pragma once
// An in-memory secondary index of an entity over one column (or several
// joined): the text key of each value to the row-id list of the rows holding
// it. Loaded from the table's row-id index table when the database opens,
// kept current by the models, written back when the database saves.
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
    std::shared_ptr<ZbLockedDictionary> indexesByValue() const { return _indexesByValue.load(); }
    bool allowsDuplicateIds() const { return _allowsDuplicateIds.load(); }
    void setAllowsDuplicateIds(bool v) { _allowsDuplicateIds.store(v); }
    // The columns the index covers.
    virtual std::vector<std::string> indexFields() const { return {_indexName}; }

    // ---- Queries ----
    bool idInUse(uint64_t rid) const;
    uint64_t highestId() const;
    bool isEmpty() const;
    std::shared_ptr<ZbRidList> indexForValue(const platform::Value& value);
    std::shared_ptr<ZbRidList> indexForValueCreateIfMissing(const platform::Value& value, bool create);
    virtual bool isNullOnlyIndex() const { return false; }
    virtual std::string convertValueToIndexKey(const platform::Value& value) const;

    // ---- Upkeep ----
    void copyFromIndex(const ZbRidIndex& other);
    // Merges only the given ids of the other index's lists, so that the
    // entries of rows this index already holds stay.
    void copyFromIndexForRids(const ZbRidIndex& other, const ZbRidList* rids);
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
    void setIndexForValue(const std::shared_ptr<ZbRidList>& list, const platform::Value& value);
    virtual platform::Value valueForModelReplacingValueForFieldName(ZbIndexedModel& model, const platform::Value& value,
                                                                    const std::optional<std::string>& fieldName);
    virtual platform::Value valueForModel(ZbIndexedModel& model);
    uint64_t idForModel(ZbIndexedModel& model);
    void combineAllIndexesToValue(const platform::Value& value);
    void dropIndexForValue(const platform::Value& value);

    // ---- Storage ----
    void forceSaveIndex();
    void saveIndex();
    void loadIndex();

    std::string description() const override;

    // ---- What the subclasses answer differently ----
    // The list of a boolean value; only a boolean index has one.
    virtual std::shared_ptr<ZbRidList> indexForBoolValue(bool) const { return nullptr; }
    // One row of a rebuild from the table: column name to its text. An index
    // that was empty before the rebuild only adds.
    virtual void rebuildIndexForIdFromRow(uint64_t rid, const platform::Dictionary& row, bool wasEmpty);

protected:
    using Guard = platform::LockGuard<platform::SpinLock>;
    // By key, unchanged.
    std::shared_ptr<ZbRidList> listForKey(const std::string& key) const;
    std::shared_ptr<ZbRidList> listForKey(const platform::Value& key) const;
    std::shared_ptr<ZbRidList> listForKeyCreateIfMissing(const std::string& key);
    void storeListForKey(const std::shared_ptr<ZbRidList>& list, const std::string& key);
    void storeListForKey(const std::shared_ptr<ZbRidList>& list, const platform::Value& key);
    // Under the lock: the key's list, else `spare` stored under the key
    // (kept only once the index is loaded); nullptr with no spare.
    std::shared_ptr<ZbRidList> findOrStoreListForKey(const platform::Value& key, const std::shared_ptr<ZbRidList>& spare) REQUIRES(_spinlock);
    // Takes the lock, finds or creates the key's list (made with the lock
    // released) and runs `underLock` on it before releasing the lock.
    std::shared_ptr<ZbRidList> lockedFindOrCreate(const platform::Value& key, const std::function<void(const std::shared_ptr<ZbRidList>&)>& underLock)
        EXCLUDES(_spinlock);
    void dropIndexForKey(const std::string& key);
    virtual const char* indexClassName() const { return "ZbRidIndex"; }
    // Every key with its list, a snapshot; empty before loadIndex.
    std::vector<std::pair<std::string, std::shared_ptr<ZbRidList>>> keyedLists() const;
    platform::Value modelValue(ZbIndexedModel& model, const std::shared_ptr<ZbValueSelector>& selector);

    mutable platform::SpinLock _spinlock;
    std::string _indexName;
    std::string _returnsIdColumn;
    std::shared_ptr<ZbRidIndexStore> _indexEntity;
    std::shared_ptr<ZbValueSelector> _returnIdSelector;
    std::shared_ptr<ZbValueSelector> _valueSelector;
    std::atomic<std::shared_ptr<ZbLockedDictionary>> _indexesByValue;
    std::atomic<bool> _allowsDuplicateIds{false};
};

using ZbRidIndexPtr = std::shared_ptr<ZbRidIndex>;

}  // namespace VEMB_PRISMARA_
