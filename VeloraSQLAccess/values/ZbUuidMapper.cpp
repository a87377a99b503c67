/*
 * Answers a uuid with its recorded replacement, and makes and records a new one when forced to.
 * Single and list conversion share convertUuid and one dictionary from old to new, in which
 * mappings added beforehand win over made ones. Clearing drops both kinds.
 */
#include "ZbUuidMapper.h"

#include "ZbUuidCreator.h"

inline namespace VEMB_PRISMARA_ {

using platform::Value;

const platform::ClassDescriptor& ZbUuidMapper::staticClass() {
    static const platform::ClassDescriptor& d = platform::ClassBuilder<ZbUuidMapper>("ZbUuidMapper", &platform::Object::staticClass())
                                                    .getter<&ZbUuidMapper::forceUuidMapping>("forceUuidMapping")
                                                    .build();
    return d;
}

ZbUuidMapper::ZbUuidMapper() : m_uuidMap(ZbLockedDictionary::dictionary()) {}

platform::Array ZbUuidMapper::convertUuids(const platform::Array& uuids) {
    platform::Array out;
    out.reserve(uuids.size());
    for (const Value& u : uuids) {
        Value converted = convertUuid(u);
        if (!converted.isNull()) out.push_back(std::move(converted));
    }
    return out;
}

Value ZbUuidMapper::convertUuid(const Value& uuid) {
    if (uuid.isNull()) return Value();
    Value mapped = m_uuidMap->objectForKey(uuid);
    if (!mapped.isNull()) return mapped;
    if (!forceUuidMapping()) return uuid;
    std::optional<std::string> fresh = ZbUuidCreator::universallyUniqueString();
    if (!fresh) return Value();
    Value newUuid(*fresh);
    // Recorded before returning, so the same old uuid met again in a later call gets the same new
    // one.
    addMappingForUuidToUuid(uuid, newUuid);
    return newUuid;
}

void ZbUuidMapper::addMappingForUuidToUuid(const Value& oldUuid, const Value& newUuid) {
    if (oldUuid.isNull() || newUuid.isNull()) return;
    m_uuidMap->setObjectForKey(newUuid, oldUuid);
}

void ZbUuidMapper::clear() { m_uuidMap->removeAllObjects(); }

std::shared_ptr<ZbLockedDictionary> ZbUuidMapper::uuidMapIncludingOldUuids() const {
    // Works on a copy, so the live map does not gain the older forms.
    std::shared_ptr<ZbLockedDictionary> map = m_uuidMap->mutableCopy();
    for (const auto& [key, value] : map->entries()) {
        Value old = ZbUuidCreator::convertToOldUniversallyUniqueString(key);
        // A key without "%" is the same in both forms and needs no second entry; "a%b" also gets
        // "a/b".
        if (old != key) map->setObjectForKey(value, old);
    }
    return map;
}

}  // namespace VEMB_PRISMARA_
