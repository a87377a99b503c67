// The entity's registries: memory filters by exact clause text, and
// relationship caches by key column and field name.

#include "ZbEntity.h"
#include "ZbLockedDictionary.h"
#include "ZbRelationshipCache.h"

inline namespace VEMB_PRISMARA_ {

using platform::Value;

namespace {

// The registry in the slot, made at its first use; of two threads making it
// at once, one registry wins and both use it.
std::shared_ptr<ZbLockedDictionary> madeAtFirstUse(std::atomic<std::shared_ptr<ZbLockedDictionary>>& slot) {
    std::shared_ptr<ZbLockedDictionary> current = slot.load();
    if (current) return current;
    auto made = std::make_shared<ZbLockedDictionary>();
    if (slot.compare_exchange_strong(current, made)) return made;
    return current;
}

ZbEntityMemoryFilterPtr filterIn(const std::atomic<std::shared_ptr<ZbLockedDictionary>>& slot, const std::optional<std::string>& where) {
    if (!where) return nullptr;
    std::shared_ptr<ZbLockedDictionary> filters = slot.load();
    if (!filters) return nullptr;
    return filters->objectForKey(Value(*where)).objectAs<ZbEntityMemoryFilter>();
}

// The filter as the registries hold it; nullptr for a maker's filter that is
// no platform object.
platform::ObjectPtr storable(const ZbEntityMemoryFilterPtr& filter) { return std::dynamic_pointer_cast<platform::Object>(filter); }

}  // namespace

// ---- Memory filters ----

ZbEntityMemoryFilterPtr ZbEntity::registerEntityMemoryFilterForWhere(const std::optional<std::string>& where) {
    ZbMemoryFilterMaker maker = memoryFilterMaker();
    std::shared_ptr<ZbEntity> self = weak_from_this().lock();
    if (!where || !maker || !self) return nullptr;
    ZbEntityMemoryFilterPtr filter = maker(self, where);
    platform::ObjectPtr object = storable(filter);
    if (!object) return nullptr;
    madeAtFirstUse(_entityMemoryFilters)->setObjectForKey(Value(object), Value(*where));
    return filter;
}

ZbEntityMemoryFilterPtr ZbEntity::entityMemoryFilterForWhere(const std::optional<std::string>& where) const {
    return filterIn(_entityMemoryFilters, where);
}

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
    madeAtFirstUse(_inMemoryFilters)->setObjectForKey(Value(object), Value(*where));
    return filter;
}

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
    std::lock_guard<std::mutex> g(creating);
    auto byField = byKey->objectForKey(Value(*keyField)).objectAs<ZbLockedDictionary>();
    if (!byField) {
        byField = std::make_shared<ZbLockedDictionary>();
        byKey->setObjectForKey(Value(byField), Value(*keyField));
    }
    if (auto cache = byField->objectForKey(Value(*fieldName)).objectAs<ZbRelationshipCache>()) return cache;
    auto cache = std::make_shared<ZbRelationshipCache>(*keyField, *fieldName, isOneToOne);
    byField->setObjectForKey(Value(cache), Value(*fieldName));
    return cache;
}

std::shared_ptr<ZbRelationshipCache> ZbEntity::relationshipCacheForFieldNameForKeyField(const std::optional<std::string>& fieldName,
                                                                                        const std::optional<std::string>& keyField) const {
    if (!fieldName || !keyField) return nullptr;
    std::shared_ptr<ZbLockedDictionary> byKey = _relationshipCaches.load();
    if (!byKey) return nullptr;
    auto byField = byKey->objectForKey(Value(*keyField)).objectAs<ZbLockedDictionary>();
    if (!byField) return nullptr;
    return byField->objectForKey(Value(*fieldName)).objectAs<ZbRelationshipCache>();
}

void ZbEntity::dropRelationshipCacheForFieldNameForKeyField(const std::optional<std::string>& fieldName, const std::optional<std::string>& keyField) {
    if (!fieldName || !keyField) return;
    std::shared_ptr<ZbLockedDictionary> byKey = _relationshipCaches.load();
    if (!byKey) return;
    if (auto byField = byKey->objectForKey(Value(*keyField)).objectAs<ZbLockedDictionary>()) byField->removeObjectForKey(Value(*fieldName));
}

}  // namespace VEMB_PRISMARA_
