// The entity's registries: memory filters by exact clause text, and
// relationship caches by key column and field name.

#include <mutex>

#include "ZbEntity.h"
#include "ZbLockedDictionary.h"
#include "ZbLockedSet.h"
#include "ZbModel.h"
#include "ZbRelationshipCache.h"
#include "ZbValueSelector.h"

// Holds registries that are created at first need, and reads field values through them. Filters
// made by registration and filters parsed on demand live in separate dictionaries, both keyed by
// clause text. Relationship caches sit two levels deep, under the key column and then the field
// name. A value lookup by uuid or model id tries the cached model first, then the relationship
// cache, then a distinct select whose result is written back to the cache if there is one, even
// when nothing was found.
inline namespace VEMB_PRISMARA_ {

using platform::Array;
using platform::Value;
using platform::ValueDictionary;
using platform::ValueSet;

namespace {

// The registry in the slot, made at its first use; of two threads making it
// at once, one registry wins and both use it.
// The registry slots are read and made under one lock: this standard
// library's atomic shared_ptr is a lock the race detector cannot see.
std::mutex& slotLock() {
    // One lock for the slots of all entities. It covers only the reading or making of a slot's
    // pointer; work on the dictionary itself happens after its release.
    static std::mutex m;
    return m;
}

// Returns an owning pointer, so the registry stays alive for the caller once the lock is released.
std::shared_ptr<ZbLockedDictionary> loadSlot(const std::atomic<std::shared_ptr<ZbLockedDictionary>>& slot) {
    std::lock_guard<std::mutex> g(slotLock());
    return slot.load();
}

std::shared_ptr<ZbLockedDictionary> madeAtFirstUse(std::atomic<std::shared_ptr<ZbLockedDictionary>>& slot) {
    std::lock_guard<std::mutex> g(slotLock());
    std::shared_ptr<ZbLockedDictionary> current = slot.load();
    if (current) return current;
    auto made = std::make_shared<ZbLockedDictionary>();
    // A failed exchange writes the slot's present pointer into `current`, so the line below
    // returns the registry that won.
    if (slot.compare_exchange_strong(current, made)) return made;
    return current;
}

// Looking up never makes a registry. That matters because hasEntityMemoryFilters judges by the
// slot alone.
ZbEntityMemoryFilterPtr filterIn(const std::atomic<std::shared_ptr<ZbLockedDictionary>>& slot, const std::optional<std::string>& where) {
    if (!where) return nullptr;
    std::shared_ptr<ZbLockedDictionary> filters = loadSlot(slot);
    if (!filters) return nullptr;
    return filters->objectForKey(Value(*where)).objectAs<ZbEntityMemoryFilter>();
}

// The filter as the registries hold it; nullptr for a maker's filter that is
// no platform object.
platform::ObjectPtr storable(const ZbEntityMemoryFilterPtr& filter) { return std::dynamic_pointer_cast<platform::Object>(filter); }

}  // namespace

// ---- Memory filters ----

ZbEntityMemoryFilterPtr ZbEntity::registerEntityMemoryFilterForWhere(const std::optional<std::string>& where) {
    // The maker needs an owning pointer to the entity, so nothing is registered while no
    // shared_ptr owns it. A filter registered earlier under the same text is replaced.
    ZbMemoryFilterMaker maker = memoryFilterMaker();
    std::shared_ptr<ZbEntity> self = weak_from_this().lock();
    if (!where || !maker || !self) return nullptr;
    ZbEntityMemoryFilterPtr filter = maker(self, where);
    platform::ObjectPtr object = storable(filter);
    if (!object) return nullptr;
    madeAtFirstUse(_entityMemoryFilters)->setObjectForKey(Value(object), Value(*where));
    return filter;
}

// The text is compared as it stands: "a=1" and "a = 1" are two different keys.
ZbEntityMemoryFilterPtr ZbEntity::entityMemoryFilterForWhere(const std::optional<std::string>& where) const {
    return filterIn(_entityMemoryFilters, where);
}

// Looks among the filters parsed here first, then among the registered ones, and parses only when
// both miss. A text once parsed here keeps giving that filter, even if another is registered for
// it later.
ZbEntityMemoryFilterPtr ZbEntity::inMemoryFilterForWhere(const std::optional<std::string>& where) {
    if (!where) return nullptr;
    if (ZbEntityMemoryFilterPtr made = filterIn(_inMemoryFilters, where)) return made;
    if (ZbEntityMemoryFilterPtr registered = filterIn(_entityMemoryFilters, where)) return registered;
    ZbMemoryFilterMaker maker = memoryFilterMaker();
    std::shared_ptr<ZbEntity> self = weak_from_this().lock();
    if (!maker || !self) return nullptr;
    // Two threads may both parse the text; the later filter stays, both work.
    ZbEntityMemoryFilterPtr filter = maker(self, where);
    platform::ObjectPtr object = storable(filter);
    if (!object) return nullptr;
    // Stored apart from the registered filters, so parsing on demand doesn't change what
    // hasEntityMemoryFilters answers.
    madeAtFirstUse(_inMemoryFilters)->setObjectForKey(Value(object), Value(*where));
    return filter;
}

// Tells whether the registry has been made, not how many filters it holds.
bool ZbEntity::hasEntityMemoryFilters() const { return loadSlot(_entityMemoryFilters) != nullptr; }

bool ZbEntity::ridIndexTableReturnsIdsForColumn(const std::string& column) const {
    return _ridIndexEntity && _ridIndexEntity->returnsIdsForColumn(column);
}

// ---- Relationship caches ----

std::shared_ptr<ZbRelationshipCache> ZbEntity::createRelationshipCacheForFieldNameForKeyFieldIsOneToOne(const std::optional<std::string>& fieldName,
                                                                                                       const std::optional<std::string>& keyField,
                                                                                                       bool isOneToOne) {
    if (!fieldName || !keyField) return nullptr;
    std::shared_ptr<ZbLockedDictionary> byKey = madeAtFirstUse(_relationshipCaches);
    // Both levels are looked up and filled in one step, so that two threads
    // asking for the same pair get the same cache.
    static std::mutex creating;
    // This lock is shared by all entities. The slot lock was released inside madeAtFirstUse, so
    // the two are not held together here.
    std::lock_guard<std::mutex> g(creating);
    auto byField = byKey->objectForKey(Value(*keyField)).objectAs<ZbLockedDictionary>();
    if (!byField) {
        byField = std::make_shared<ZbLockedDictionary>();
        byKey->setObjectForKey(Value(byField), Value(*keyField));
    }
    // An existing cache is returned with the kind it was made with; `isOneToOne` counts only for a
    // new one.
    if (auto cache = byField->objectForKey(Value(*fieldName)).objectAs<ZbRelationshipCache>()) return cache;
    auto cache = std::make_shared<ZbRelationshipCache>(*keyField, *fieldName, isOneToOne);
    byField->setObjectForKey(Value(cache), Value(*fieldName));
    return cache;
}

// Only looks up: a missing registry, key column or field gives nullptr and creates nothing.
std::shared_ptr<ZbRelationshipCache> ZbEntity::relationshipCacheForFieldNameForKeyField(const std::optional<std::string>& fieldName,
                                                                                        const std::optional<std::string>& keyField) const {
    if (!fieldName || !keyField) return nullptr;
    std::shared_ptr<ZbLockedDictionary> byKey = loadSlot(_relationshipCaches);
    if (!byKey) return nullptr;
    auto byField = byKey->objectForKey(Value(*keyField)).objectAs<ZbLockedDictionary>();
    if (!byField) return nullptr;
    return byField->objectForKey(Value(*fieldName)).objectAs<ZbRelationshipCache>();
}

// Removes the field's entry and leaves the key column's dictionary in place. Anyone still holding
// the cache can go on using it, but a later create call makes a new one.
void ZbEntity::dropRelationshipCacheForFieldNameForKeyField(const std::optional<std::string>& fieldName, const std::optional<std::string>& keyField) {
    if (!fieldName || !keyField) return;
    std::shared_ptr<ZbLockedDictionary> byKey = loadSlot(_relationshipCaches);
    if (!byKey) return;
    if (auto byField = byKey->objectForKey(Value(*keyField)).objectAs<ZbLockedDictionary>()) byField->removeObjectForKey(Value(*fieldName));
}

// ---- Loading and reading through relationship caches ----

void ZbEntity::loadRelationshipCacheWhereArgs(const std::shared_ptr<ZbRelationshipCache>& cache, const Where& where, const Value& args) {
    if (!cache) return;
    const std::string& key = cache->keyColumn();
    const std::string& field = cache->foreignKeyColumn();
    // The cache's kind decides the shape. For a key 1 with the values 10 and 11, a cache that
    // isn't one-to-one needs 1 mapped to the set of both, while a one-to-one cache takes a single
    // value per key.
    std::optional<ValueDictionary> mapping = cache->isOneToOneRelationship() ? dictionaryForKeyValueDefaultValueWhereArgs(key, field, Value(), where, args)
                                                                             : dictionaryOfSetsForKeyValueDefaultValueWhereArgs(key, field, Value(), where, args);
    // Without a mapping the cache keeps what it had.
    if (mapping) cache->cacheForeignKeyDictionary(Value(std::move(*mapping)));
}

Value ZbEntity::valueForFieldNameForKeyFieldWithKeyValue(const std::string& fieldName, const std::string& keyField, const Value& keyValue) {
    std::shared_ptr<ZbRelationshipCache> cache = relationshipCacheForFieldNameForKeyField(fieldName, keyField);
    if (cache) {
        // No entry means the cache doesn't know the key and the database must be asked. An entry
        // that holds null means the key is known to have no value, which spares the query.
        if (std::optional<Value> entry = cache->foreignKeyForKey(keyValue)) {
            // A known-empty key is null in both kinds of cache.
            if (cache->isOneToOneRelationship() || entry->isNull()) return *entry;
            auto stored = entry->objectAs<ZbLockedSet>();
            if (!stored) return Value();
            ValueSet values;
            for (const Value& v : *stored->allObjects()) values.insert(v);
            return values.empty() ? Value() : Value(std::move(values));
        }
    }
    std::optional<ValueSet> found = selectDistinctWhereArgs(fieldName, keyField + "=?", Value(Array{keyValue}));
    // From here on, an empty result and no result are the same.
    if (found && found->empty()) found.reset();
    if (cache) {
        if (cache->isOneToOneRelationship()) {
            // If several values come back for a one-to-one key, the first one is taken and cached.
            Value one = found ? found->items().front() : Value();
            cache->cacheForeignKeyForKey(one, keyValue);
            return one;
        }
        Value all = found ? Value(*found) : Value();
        // Null is stored as well, so the next lookup of a key without values is answered from the
        // cache.
        cache->cacheForeignKeysForKey(all, keyValue);
        return all;
    }
    if (!found) return Value();
    // The shape depends on the cache. A single value 7 comes back bare without a cache, but as a
    // set of one through a cache that isn't one-to-one, so callers must be ready for both.
    if (found->size() == 1) return found->items().front();
    return Value(std::move(*found));
}

Value ZbEntity::valueForFieldNameForUuid(const std::string& fieldName, const std::optional<std::string>& uuid) {
    if (!hasUuidField()) return Value();
    // A cached model answers from its own state, with no query and without touching the
    // relationship cache.
    if (ZbModelPtr model = cachedModelForUuid(uuid)) return valueSelectorForField(fieldName)->valueFromTarget(model);
    return valueForFieldNameForKeyFieldWithKeyValue(fieldName, ZbUuid, uuid ? Value(*uuid) : Value());
}

// The same path by model id. Both lookups answer null at once when the entity lacks the field they
// search by.
Value ZbEntity::valueForFieldNameForModelId(const std::string& fieldName, const Value& modelId) {
    if (!hasModelIdField()) return Value();
    if (ZbModelPtr model = cachedModelForIdNumber(modelId)) return valueSelectorForField(fieldName)->valueFromTarget(model);
    return valueForFieldNameForKeyFieldWithKeyValue(fieldName, ZbModelId, modelId);
}

}  // namespace VEMB_PRISMARA_
