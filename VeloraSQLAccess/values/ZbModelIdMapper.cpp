/*
 * Translates model ids through two levels of dictionaries: class name to the class's map, then old
 * id to new id. Adding and converting both go through modelIdMapForClass, so even a conversion
 * that finds nothing leaves an empty map for its class.
 */
#include "ZbModelIdMapper.h"

inline namespace VEMB_PRISMARA_ {

using platform::Value;

const platform::ClassDescriptor& ZbModelIdMapper::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<ZbModelIdMapper>("ZbModelIdMapper", &platform::Object::staticClass()).build();
    return d;
}

ZbModelIdMapper::ZbModelIdMapper() : m_modelIdMap(ZbLockedDictionary::dictionary()) {}

std::shared_ptr<ZbLockedDictionary> ZbModelIdMapper::modelIdMapForClass(const platform::ClassDescriptor& modelClass) {
    Value key(modelClass.name());
    if (auto map = m_modelIdMap->objectForKey(key).objectAs<ZbLockedDictionary>()) return map;
    std::lock_guard<std::mutex> guard(m_createLock);
    // Another thread may have stored a map between the first look and taking the lock; without
    // this second look its map, and the ids in it, would be replaced.
    if (auto map = m_modelIdMap->objectForKey(key).objectAs<ZbLockedDictionary>()) return map;
    auto map = ZbLockedDictionary::dictionary();
    m_modelIdMap->setObjectForKey(Value(map), key);
    return map;
}

Value ZbModelIdMapper::convertModelIdForClass(const Value& modelId, const platform::ClassDescriptor& modelClass) {
    if (modelId.isNull()) return Value();
    return modelIdMapForClass(modelClass)->objectForKey(modelId);
}

void ZbModelIdMapper::addMappingForModelIdToModelIdForClass(const Value& oldId, const Value& newId, const platform::ClassDescriptor& modelClass) {
    if (oldId.isNull() || newId.isNull()) return;
    modelIdMapForClass(modelClass)->setObjectForKey(newId, oldId);
}

}  // namespace VEMB_PRISMARA_
