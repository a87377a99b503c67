#pragma once
// A map from old uuids to new ones, for copying rows between databases.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "ClassDescriptor.h"
#include "Value.h"
#include "ZbLockedDictionary.h"

inline namespace VEMB_PRISMARA_ {

class ZbUuidMapper : public platform::Object {
public:
    PLATFORM_DECLARE_CLASS()

    ZbUuidMapper();

    void setForceUuidMapping(bool force) { m_forceUuidMapping.store(force, std::memory_order_relaxed); }
    bool forceUuidMapping() const { return m_forceUuidMapping.load(std::memory_order_relaxed); }

    // convertUuid of each element, in order; elements without an answer are left out.
    platform::Array convertUuids(const platform::Array& uuids);
    // The mapped uuid; otherwise the uuid itself, or with the force flag on a
    // new uuid, recorded as its mapping. Null for a null uuid.
    platform::Value convertUuid(const platform::Value& uuid);
    // Does nothing when either is null; replaces an earlier mapping.
    void addMappingForUuidToUuid(const platform::Value& oldUuid, const platform::Value& newUuid);
    void clear();
    // A locked copy of the map that also maps the older form ("/" for "%") of every key.
    std::shared_ptr<ZbLockedDictionary> uuidMapIncludingOldUuids() const;
    // The live map.
    const std::shared_ptr<ZbLockedDictionary>& uuidMap() const { return m_uuidMap; }

private:
    std::shared_ptr<ZbLockedDictionary> m_uuidMap;
    std::atomic<bool> m_forceUuidMapping{false};
};

}  // namespace VEMB_PRISMARA_
