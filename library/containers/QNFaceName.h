#pragma once
// One row of the QNFaceName table, as its table loader fills it.

#include <cstdint>
#include <optional>
#include <string>

#include "QNModel.h"
#include "Value.h"

inline namespace RM31_ {

class QNFaceName : public QNModel {
public:
    PLATFORM_DECLARE_CLASS()

    platform::Value faceKey() const { return lockedGet(m_faceKey); }
    std::optional<std::string> keyVersionUuid() const { return lockedGet(m_keyVersionUuid); }
    std::optional<std::string> name() const { return lockedGet(m_name); }
    std::optional<std::string> fullName() const { return lockedGet(m_fullName); }
    std::optional<std::string> email() const { return lockedGet(m_email); }
    bool similarFacesCached() const { return lockedGet(m_similarFacesCached); }
    bool similarFacesOpen() const { return lockedGet(m_similarFacesOpen); }
    platform::Value manualOrder() const { return lockedGet(m_manualOrder); }
    // Read on first use and remembered, empty included.
    std::optional<platform::Data> attrs() const { return lazyGet(m_attrs, [this] { return dataValueForField("attrs"); }); }

    void cacheFaceKey(platform::Value v) { lockedSet(m_faceKey, std::move(v)); }
    void cacheKeyVersionUuid(std::optional<std::string> v) { lockedSet(m_keyVersionUuid, std::move(v)); }
    void cacheName(std::optional<std::string> v) { lockedSet(m_name, std::move(v)); }
    void cacheFullName(std::optional<std::string> v) { lockedSet(m_fullName, std::move(v)); }
    void cacheEmail(std::optional<std::string> v) { lockedSet(m_email, std::move(v)); }
    void cacheSimilarFacesCached(bool v) { lockedSet(m_similarFacesCached, v); }
    void cacheSimilarFacesOpen(bool v) { lockedSet(m_similarFacesOpen, v); }
    void cacheManualOrder(platform::Value v) { lockedSet(m_manualOrder, std::move(v)); }
    void cacheAttrs(std::optional<platform::Data> v) { lazyCache(m_attrs, std::move(v)); }

private:
    platform::Value m_faceKey;
    std::optional<std::string> m_keyVersionUuid;
    std::optional<std::string> m_name;
    std::optional<std::string> m_fullName;
    std::optional<std::string> m_email;
    bool m_similarFacesCached = false;
    bool m_similarFacesOpen = false;
    platform::Value m_manualOrder;
    mutable ZbLazy<platform::Data> m_attrs;
};

}  // namespace RM31_
