/*
 * Maps the text key of a value to the list of row ids that have it, and keeps that map in step
 * with models, rows and the index store. The stored lists are read at first use, under the store's
 * connection and then _readLock. _spinlock guards the swap of the dictionary and many of the list
 * changes, and that first read takes it too, so the read must be done before a caller takes
 * _spinlock. Changed lists are marked dirty and reach the store through saveIndex, while dropping
 * a key deletes its stored list at once.
 */
#include "ZbRidIndex.h"

#include <cstdio>

#include "ZbFieldTypes.h"
#include "ZbLockedDictionary.h"
#include "ZbLockedRidList.h"
#include "ZbValueSelector.h"

inline namespace VEMB_PRISMARA_ {

using platform::Value;

const char* const kRidIndexNullValue = "<*null*>";
const char* const kRidIndexNotNullValue = "<*not null*>";

ZbRidIndex::ZbRidIndex(std::string indexName, std::string returnsIdColumn, std::shared_ptr<ZbRidIndexStore> indexEntity)
    : _indexName(std::move(indexName)), _returnsIdColumn(std::move(returnsIdColumn)), _indexEntity(std::move(indexEntity)) {
    if (_indexEntity) _allowsDuplicateIds.store(_indexEntity->allowsDuplicateIds());
    // No selector is made for the model id column; idForModel takes the missing selector as a sign
    // to use the model's own id.
    if (_returnsIdColumn != ZbModelId) _returnIdSelector = ZbValueSelector::initWithSelectorName(_returnsIdColumn);
    _valueSelector = ZbValueSelector::initWithSelectorName(_indexName);
}

ZbRidIndex::ZbRidIndex(std::string indexName, std::shared_ptr<ZbRidIndexStore> indexEntity)
    : ZbRidIndex(std::move(indexName), ZbModelId, std::move(indexEntity)) {}

ZbRidIndex::~ZbRidIndex() = default;

// ---- Keys and lists ----

std::string ZbRidIndex::convertValueToIndexKey(const Value& value) const {
    // Null is tested first so that it gets a key of its own; a string such as "abc" is its own
    // key.
    if (value.isNull()) return kRidIndexNullValue;
    if (value.isString()) return value.string();
    return value.description();
}

void ZbRidIndex::readStoredListsIfUnread() const {
    // The quick check for the usual case, with no lock. Its acquire pairs with the release store
    // below: a thread that sees false also sees the dictionary stored before it.
    if (!_storedListsUnread.load(std::memory_order_acquire)) return;
    auto read = [this] {
        platform::LockGuard<platform::Mutex> once(_readLock);
        // Checked again because another thread may have finished the read while this one waited
        // for the lock; a second read would replace lists already changed in memory.
        if (!_storedListsUnread.load(std::memory_order_relaxed)) return;
        std::shared_ptr<ZbLockedDictionary> stored;
        if (_indexEntity) stored = _indexEntity->ridIndexesByValueForIndexName(_indexName);
        // An index with nothing stored gets an empty dictionary, so that new lists have a place to
        // go.
        if (!stored) stored = std::make_shared<ZbLockedDictionary>();
        {
            Guard g(_spinlock);
            _indexesByValue.store(std::move(stored));
        }
        _storedListsUnread.store(false, std::memory_order_release);
    };
    // The connection first, then the read lock: a thread holding the
    // connection that asks meanwhile waits for nobody who waits for it.
    if (_indexEntity) {
        _indexEntity->runWithConnectionHeld(read);
    } else {
        read();
    }
}

std::shared_ptr<ZbLockedDictionary> ZbRidIndex::dictionary() const {
    readStoredListsIfUnread();
    return _indexesByValue.load();
}

void ZbRidIndex::setLoadedDictionary(std::shared_ptr<ZbLockedDictionary> dictionary) {
    // Clearing the flag afterwards keeps a later lookup from replacing the given dictionary with
    // the stored lists. With a null dictionary, lookups find nothing.
    platform::LockGuard<platform::Mutex> once(_readLock);
    {
        Guard g(_spinlock);
        _indexesByValue.store(std::move(dictionary));
    }
    _storedListsUnread.store(false, std::memory_order_release);
}

std::shared_ptr<ZbRidList> ZbRidIndex::listForKey(const std::string& key) const { return listForKey(Value(key)); }

std::shared_ptr<ZbRidList> ZbRidIndex::listForKey(const Value& key) const {
    readStoredListsIfUnread();
    return loadedListForKey(key);
}

std::shared_ptr<ZbRidList> ZbRidIndex::loadedListForKey(const Value& key) const {
    // Starts no read and takes no _spinlock, so it can be called with that lock held, which
    // listForKey cannot.
    auto dict = _indexesByValue.load();
    if (!dict) return nullptr;
    return dict->objectForKey(key).objectAs<ZbRidList>();
}

void ZbRidIndex::storeListForKey(const std::shared_ptr<ZbRidList>& list, const std::string& key) { storeListForKey(list, Value(key)); }

void ZbRidIndex::storeListForKey(const std::shared_ptr<ZbRidList>& list, const Value& key) {
    readStoredListsIfUnread();
    storeLoadedListForKey(list, key);
}

void ZbRidIndex::storeLoadedListForKey(const std::shared_ptr<ZbRidList>& list, const Value& key) {
    if (!list) return;
    // A newly stored list counts as changed, or saveIndex would pass it over.
    list->setIsDirty(true);
    // Before the index is loaded there is nowhere to keep it.
    if (auto dict = _indexesByValue.load()) dict->setObjectForKey(Value(list), key);
}

std::shared_ptr<ZbRidList> ZbRidIndex::findOrStoreListForKey(const Value& key, const std::shared_ptr<ZbRidList>& spare) {
    // A list already present wins over the spare. A null result means that neither exists and
    // tells lockedFindOrCreate to make one.
    if (auto list = loadedListForKey(key)) return list;
    if (spare) storeLoadedListForKey(spare, key);
    return spare;
}

std::shared_ptr<ZbRidList> ZbRidIndex::lockedFindOrCreate(const Value& key, const std::function<void(const std::shared_ptr<ZbRidList>&)>& underLock) {
    readStoredListsIfUnread();
    std::shared_ptr<ZbRidList> spare;
    for (;;) {
        {
            Guard g(_spinlock);
            if (auto list = findOrStoreListForKey(key, spare)) {
                // The callback runs under the same guard as the lookup, so no other holder of the
                // lock comes between finding the list and changing it. It must not call anything
                // that takes _spinlock or may start the first read.
                if (underLock) underLock(list);
                return list;
            }
        }
        // The list is made with no lock held, then stored at the next try.
        spare = std::make_shared<ZbLockedRidList>();
    }
}

std::shared_ptr<ZbRidList> ZbRidIndex::listForKeyCreateIfMissing(const std::string& key) {
    if (auto list = listForKey(key)) return list;
    auto made = std::make_shared<ZbLockedRidList>();
    storeListForKey(made, key);
    return made;
}

std::vector<std::pair<std::string, std::shared_ptr<ZbRidList>>> ZbRidIndex::keyedLists() const {
    // The vector is a snapshot of the keys, so callers may drop keys while looping over it. The
    // lists themselves are shared, not copied: changing one changes the index.
    std::vector<std::pair<std::string, std::shared_ptr<ZbRidList>>> out;
    auto dict = dictionary();
    if (!dict) return out;
    for (const auto& [key, object] : dict->entries()) {
        if (auto list = object.objectAs<ZbRidList>()) out.emplace_back(key.string(), list);
    }
    return out;
}

std::shared_ptr<ZbRidList> ZbRidIndex::indexForValue(const Value& value) { return indexForValueCreateIfMissing(value, false); }

std::shared_ptr<ZbRidList> ZbRidIndex::indexForValueCreateIfMissing(const Value& value, bool create) {
    std::string key = convertValueToIndexKey(value);
    if (auto list = listForKey(key)) return list;
    if (!create) return nullptr;
    auto made = std::make_shared<ZbLockedRidList>();
    storeListForKey(made, key);
    return made;
}

void ZbRidIndex::setIndexForValue(const std::shared_ptr<ZbRidList>& list, const Value& value) {
    storeListForKey(list, convertValueToIndexKey(value));
}

// ---- Queries ----

bool ZbRidIndex::idInUse(uint64_t rid) const {
    for (const auto& [key, list] : keyedLists()) {
        if (list->isSet(rid)) return true;
    }
    return false;
}

uint64_t ZbRidIndex::highestId() const {
    uint64_t highest = 0;
    for (const auto& [key, list] : keyedLists()) {
        // An empty list is passed over before its last id is asked for. Lists {3, 9} and {7} give
        // 9; an index without ids gives 0.
        if (!list->isEmpty() && list->lastRid() > highest) highest = list->lastRid();
    }
    return highest;
}

bool ZbRidIndex::isEmpty() const {
    auto dict = dictionary();
    // Counts keys, not ids: a key whose list has lost its last id still counts until saveIndex or
    // a drop removes it.
    return !dict || dict->count() == 0;
}

// ---- Upkeep ----

void ZbRidIndex::copyFromIndex(const ZbRidIndex& other) {
    if (&other == this) return;
    for (const auto& [key, list] : other.keyedLists()) {
        if (auto mine = listForKey(key)) {
            mine->orRids(list.get());
        } else {
            // Stores a copy, so that later changes in one index do not show in the other. Where
            // the key exists, the ids are merged and none are removed.
            storeListForKey(std::make_shared<ZbLockedRidList>(list.get()), key);
        }
    }
}

void ZbRidIndex::copyFromIndexForRids(const ZbRidIndex& other, const ZbRidList* rids) {
    if (&other == this || !rids) return;
    for (const auto& [key, list] : other.keyedLists()) {
        // The cut is made on a copy to leave the other index unchanged. Its list {1, 2, 5} with
        // rids {2, 5, 8} adds {2, 5}; an empty result creates no key.
        auto part = std::make_shared<ZbLockedRidList>(list.get());
        part->andRids(rids);
        if (part->isEmpty()) continue;
        if (auto mine = listForKey(key)) {
            mine->orRids(part.get());
        } else {
            storeListForKey(part, key);
        }
    }
}

void ZbRidIndex::andRids(const ZbRidList* rids) {
    for (const auto& [key, list] : keyedLists()) {
        // The lock is taken for each list in turn, after keyedLists has done any first read.
        Guard g(_spinlock);
        list->andRids(rids);
    }
}

void ZbRidIndex::removeRidsFromIndex(const ZbRidList* rids) {
    for (const auto& [key, list] : keyedLists()) {
        Guard g(_spinlock);
        list->diffRids(rids);
    }
}

void ZbRidIndex::removeRidFromIndex(uint64_t rid) {
    // The index has no way from an id back to its key, so every list is visited; the cost grows
    // with the number of keys.
    for (const auto& [key, list] : keyedLists()) {
        Guard g(_spinlock);
        list->clearRid(rid);
    }
}

void ZbRidIndex::removeFromIndex(ZbIndexedModel& model) {
    // The key comes from the model's present value and only that list is touched, so call this
    // while the model still holds the value it was indexed under.
    Value value = valueForModel(model);
    uint64_t rid = idForModel(model);
    const Value key(convertValueToIndexKey(value));
    readStoredListsIfUnread();
    Guard g(_spinlock);
    if (auto list = loadedListForKey(key)) list->clearRid(rid);
}

void ZbRidIndex::updateIndexForValueForFieldName(ZbIndexedModel& model, const Value& value, const std::optional<std::string>& fieldName) {
    // The old key is read from the model itself, so this must run before the model takes the new
    // value.
    Value oldValue = valueForModel(model);
    Value newValue = valueForModelReplacingValueForFieldName(model, value, fieldName);
    const Value oldKey(convertValueToIndexKey(oldValue));
    const Value newKey(convertValueToIndexKey(newValue));
    std::shared_ptr<ZbRidList> oldList;
    // The old list is looked up after the new one is in place, under the same lock. When both keys
    // are equal, the two pointers are then the same even if the list was only just made.
    std::shared_ptr<ZbRidList> newList = lockedFindOrCreate(newKey, [&](const std::shared_ptr<ZbRidList>&) { oldList = loadedListForKey(oldKey); });
    uint64_t rid = idForModel(model);
    // With an unchanged key, clearing and then setting by hand is needless; the general update
    // makes sure the id is in the list.
    if (oldList && oldList == newList) {
        updateIndexForIdForValue(rid, newValue);
        return;
    }
    Guard g(_spinlock);
    // Only two lists change here: going from "red" to "blue" clears the id under "red" and sets it
    // under "blue", without a walk over the others.
    if (oldList) oldList->clearRid(rid);
    newList->setRid(rid);
}

void ZbRidIndex::updateIndexForIdForValue(uint64_t rid, const Value& value) {
    // Without duplicates an id may stand under one key only, so it is cleared everywhere before it
    // is added. With duplicates, its earlier keys keep it.
    if (!allowsDuplicateIds()) removeRidFromIndex(rid);
    addToIndexForIdForValue(rid, value);
}

void ZbRidIndex::addToIndex(ZbIndexedModel& model) { addToIndexForIdForValue(idForModel(model), valueForModel(model)); }

void ZbRidIndex::addToIndexForIdForValue(uint64_t rid, const Value& value) {
    const Value key(convertValueToIndexKey(value));
    lockedFindOrCreate(key, [rid](const std::shared_ptr<ZbRidList>& list) { list->setRid(rid); });
}

Value ZbRidIndex::modelValue(ZbIndexedModel& model, const std::shared_ptr<ZbValueSelector>& selector) {
    platform::ObjectPtr target = model.indexedObject();
    // A model being destroyed has no object and reads as null, which files under the null key.
    if (!selector || !target) return Value();
    return selector->valueFromTarget(target);
}

// With a single column the new value is the whole key value, so the field name does not matter;
// the index over several columns overrides this.
Value ZbRidIndex::valueForModelReplacingValueForFieldName(ZbIndexedModel&, const Value& value, const std::optional<std::string>&) { return value; }

Value ZbRidIndex::valueForModel(ZbIndexedModel& model) { return modelValue(model, _valueSelector); }

uint64_t ZbRidIndex::idForModel(ZbIndexedModel& model) {
    if (!_returnIdSelector) return model.indexedModelId();
    // The id comes from another column of the model, read as an unsigned number.
    return modelValue(model, _returnIdSelector).unsignedLongLongValue();
}

void ZbRidIndex::combineAllIndexesToValue(const Value& value) {
    std::string target = convertValueToIndexKey(value);
    // The target is made before the snapshot is taken and is skipped by its key, so it is never
    // merged into itself or dropped. With "a" {1} and "b" {2}, combining to "a" leaves only "a"
    // {1, 2}.
    std::shared_ptr<ZbRidList> into = listForKeyCreateIfMissing(target);
    for (const auto& [key, list] : keyedLists()) {
        if (key == target) continue;
        into->orRids(list.get());
        dropIndexForKey(key);
    }
}

void ZbRidIndex::dropIndexForValue(const Value& value) { dropIndexForKey(convertValueToIndexKey(value)); }

void ZbRidIndex::dropIndexForKey(const std::string& key) {
    if (auto dict = dictionary()) dict->removeObjectForKey(Value(key));
    if (_indexEntity) _indexEntity->deleteForIndexNameValue(_indexName, key);
}

// ---- Storage ----

void ZbRidIndex::forceSaveIndex() {
    // Asking for the lists also reads them if they are still unread, so the early return in
    // saveIndex for unread lists does not apply.
    for (const auto& [key, list] : keyedLists()) list->setIsDirty(true);
    saveIndex();
}

void ZbRidIndex::saveIndex() {
    // Unread lists are as stored: nothing is dirty, so nothing is read.
    if (_storedListsUnread.load(std::memory_order_acquire)) return;
    auto dict = _indexesByValue.load();
    if (!dict) return;
    for (const auto& [key, list] : keyedLists()) {
        if (!list->isDirty()) continue;
        // A list without ids is not written: its key leaves both memory and the store.
        if (list->isEmpty()) {
            dict->removeObjectForKey(Value(key));
            if (_indexEntity) _indexEntity->deleteForIndexNameValue(_indexName, key);
        } else {
            // The flag is cleared before the write, so that a mark set while the write runs stays
            // for the next save.
            list->setIsDirty(false);
            if (_indexEntity) _indexEntity->updateRidIndexIndexNameValue(list.get(), _indexName, key);
        }
    }
}

void ZbRidIndex::loadIndex() {
    platform::LockGuard<platform::Mutex> once(_readLock);
    // Reads nothing yet: the next access fetches the stored lists and puts them in place of the
    // dictionary in memory. Changes that must be kept have to be saved before this call, since
    // saveIndex does nothing while the flag is set.
    _storedListsUnread.store(true, std::memory_order_release);
}

std::string ZbRidIndex::description() const {
    std::string out;
    out.reserve(400);
    char addr[32];
    // Shows the address cut to the width of an unsigned int, enough to tell instances apart in a
    // log but not a full pointer.
    std::snprintf(addr, sizeof addr, "%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    out += std::string(indexClassName()) + "<" + addr + ">: Index for " + _indexName + " (returning " + _returnsIdColumn + ") in table " +
           (_indexEntity ? _indexEntity->tableName() : std::string("(null)")) + "\n";
    for (const auto& [key, list] : keyedLists()) out += "Index Key: " + key + " with contents: " + list->description();
    return out;
}

void ZbRidIndex::rebuildIndexForIdFromRow(uint64_t rid, const platform::Dictionary& row, bool wasEmpty) {
    // When the index started out empty, the id has no older entry to clear, and skipping that step
    // spares a walk over every list for each row. Pass true only if the id is not yet indexed.
    if (wasEmpty) {
        addToIndexForIdForValue(rid, row.get(_indexName));
    } else {
        updateIndexForIdForValue(rid, row.get(_indexName));
    }
}

}  // namespace VEMB_PRISMARA_
