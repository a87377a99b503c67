#pragma once
// Maps from old model ids to new ones, one map per model class.

#include <memory>
#include <mutex>

#include "ClassDescriptor.h"
#include "Value.h"
#include "ZbLockedDictionary.h"

inline namespace VEMB_PRISMARA_ {

class ZbModelIdMapper : public platform::Object {
public:
    PLATFORM_DECLARE_CLASS()

    ZbModelIdMapper();

    // The new id recorded for the class; null when there is none or the id is null.
    platform::Value convertModelIdForClass(const platform::Value& modelId, const platform::ClassDescriptor& modelClass);
    // Does nothing when either id is null.
    void addMappingForModelIdToModelIdForClass(const platform::Value& oldId, const platform::Value& newId, const platform::ClassDescriptor& modelClass);
    // The class's map, made on first use; two threads never obtain two maps for one class.
    std::shared_ptr<ZbLockedDictionary> modelIdMapForClass(const platform::ClassDescriptor& modelClass);

private:
    // Class name to that class's map (class descriptors are unique by name).
    std::shared_ptr<ZbLockedDictionary> m_modelIdMap;
    std::mutex m_createLock;
};

}  // namespace VEMB_PRISMARA_
