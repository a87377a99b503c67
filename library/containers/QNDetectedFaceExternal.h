/*
 * Keeps the values of one published face in memory: text fields, the id of the face and a block of
 * service data. Callers obtain a record from initInDatabase, set what they know through the cache
 * methods and read it back through the getters; what was not set reads as an empty optional or a
 * null Value.
 */
#pragma once
// A detected face as published to an online service. No table is loaded
// into it here: it is made by initInDatabase and filled by its setters.

#include <memory>
#include <optional>
#include <string>

#include "QNModel.h"
#include "Value.h"

inline namespace RM31_ {

class QNDatabase;

// Unlike QNDetectedFace it does not derive from ZbModelQueries, so that template's static queries
// are not available for it.
class QNDetectedFaceExternal : public QNModel {
public:
    PLATFORM_DECLARE_CLASS()

    // A new record without row id.
    static std::shared_ptr<QNDetectedFaceExternal> initInDatabase(const std::shared_ptr<QNDatabase>& database);

    std::optional<std::string> serviceKey() const { return lockedGet(m_serviceKey); }
    platform::Value detectedFaceId() const { return lockedGet(m_detectedFaceId); }
    std::optional<std::string> albumUuid() const { return lockedGet(m_albumUuid); }
    std::optional<std::string> versionUuid() const { return lockedGet(m_versionUuid); }
    std::optional<std::string> publicationUID() const { return lockedGet(m_publicationUID); }
    // An empty optional means that no data was set, which differs from data of length zero.
    std::optional<platform::Data> serviceData() const { return lockedGet(m_serviceData); }

    // Arguments come by value and are moved in, so a caller can hand over a temporary without a
    // copy.
    void cacheServiceKey(std::optional<std::string> v) { lockedSet(m_serviceKey, std::move(v)); }
    void cacheDetectedFaceId(platform::Value v) { lockedSet(m_detectedFaceId, std::move(v)); }
    void cacheAlbumUuid(std::optional<std::string> v) { lockedSet(m_albumUuid, std::move(v)); }
    void cacheVersionUuid(std::optional<std::string> v) { lockedSet(m_versionUuid, std::move(v)); }
    void cachePublicationUID(std::optional<std::string> v) { lockedSet(m_publicationUID, std::move(v)); }
    void cacheServiceData(std::optional<platform::Data> v) { lockedSet(m_serviceData, std::move(v)); }

private:
    std::optional<std::string> m_serviceKey;
    platform::Value m_detectedFaceId;
    std::optional<std::string> m_albumUuid;
    std::optional<std::string> m_versionUuid;
    std::optional<std::string> m_publicationUID;
    std::optional<platform::Data> m_serviceData;
};

}  // namespace RM31_
