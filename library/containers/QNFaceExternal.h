#pragma once
// A person as published to an online service. No table is loaded into it
// here: it is made by initInDatabase and filled by its setters.

#include <memory>
#include <optional>
#include <string>

#include "QNModel.h"
#include "Value.h"

inline namespace RM31_ {

class QNDatabase;

class QNFaceExternal : public QNModel {
public:
    PLATFORM_DECLARE_CLASS()

    // A new record without row id.
    static std::shared_ptr<QNFaceExternal> initInDatabase(const std::shared_ptr<QNDatabase>& database);

    platform::Value faceKey() const { return lockedGet(m_faceKey); }
    std::optional<std::string> serviceKey() const { return lockedGet(m_serviceKey); }
    std::optional<std::string> reference() const { return lockedGet(m_reference); }
    std::shared_ptr<ZbRecentChange> recentChange() const override { return lockedGet(m_recentChange); }

    void cacheFaceKey(platform::Value v) { lockedSet(m_faceKey, std::move(v)); }
    void cacheServiceKey(std::optional<std::string> v) { lockedSet(m_serviceKey, std::move(v)); }
    void cacheReference(std::optional<std::string> v) { lockedSet(m_reference, std::move(v)); }
    void setRecentChange(const std::shared_ptr<ZbRecentChange>& change) override { lockedSet(m_recentChange, change); }

private:
    platform::Value m_faceKey;
    std::optional<std::string> m_serviceKey;
    std::optional<std::string> m_reference;
    std::shared_ptr<ZbRecentChange> m_recentChange;
};

}  // namespace RM31_
