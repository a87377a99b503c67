#pragma once
// One named person (the QNFaceName table of Faces.db): person key, name, key
// photo and manual order, and the class-side look-ups by name. Read-only.

#include <cstdint>
#include <optional>
#include <string>

#include <memory>

#include "QNModel.h"
#include "Value.h"
#include "ZbModelQueries.h"

inline namespace RM31_ {

class QNDatabase;

class QNFaceName : public QNModel, public ZbModelQueries<QNFaceName> {
public:
    PLATFORM_DECLARE_CLASS()

    // initInDatabase: a new, unsaved person (new uuid, manual order 999999,
    // similar faces open); forgets the database's face-name search.
    // nullptr without a face-name table.
    static std::shared_ptr<QNFaceName> initInDatabase(const std::shared_ptr<QNDatabase>& database);
    void notifyMastersOfFaceNameChange() {}

    // The distinct face keys of the people whose name matches the ready LIKE
    // pattern; the last search is remembered. Nil database: the default one.
    static std::optional<platform::ValueSet> faceKeysForLikePatternFromDatabase(const std::string& pattern, const std::shared_ptr<QNDatabase>& database);
    // The people whose name or full name begins with the text (taken literally).
    static std::optional<ZbModelSet> faceNamesMatchingPartialStringFromDatabase(const std::string& text, const std::shared_ptr<QNDatabase>& database);

    platform::Value faceKey() const { return lockedGet(m_faceKey); }
    std::optional<std::string> keyVersionUuid() const { return lockedGet(m_keyVersionUuid); }
    std::optional<std::string> name() const { return lockedGet(m_name); }
    std::optional<std::string> fullName() const { return lockedGet(m_fullName); }
    std::optional<std::string> email() const { return lockedGet(m_email); }
    bool similarFacesCached() const { return lockedGet(m_similarFacesCached); }
    bool similarFacesOpen() const { return lockedGet(m_similarFacesOpen); }
    platform::Value manualOrder() const { return lockedGet(m_manualOrder); }
    // Read on first use and remembered; nothing when the column is empty,
    // which is not read again either.
    std::optional<platform::Data> attrs() const {
        return lazyGet(m_attrs, [this]() -> std::optional<platform::Data> {
            std::optional<platform::Data> data = dataValueForField("attrs");
            if (data && data->empty()) return std::nullopt;
            return data;
        });
    }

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
