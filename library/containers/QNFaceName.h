#pragma once
// One named person of the faces database. So far only what stored queries
// read of it: the person key and the name. The other columns, the table
// class and the look-ups come with the faces tables.

#include <optional>
#include <string>

#include "Value.h"
#include "ZbUuidModel.h"

inline namespace RM31_ {

class QNFaceName : public ZbUuidModel {
public:
    PLATFORM_DECLARE_CLASS()

    platform::Value faceKey() const { return lockedGet(m_faceKey); }
    std::optional<std::string> name() const { return lockedGet(m_name); }
    void cacheFaceKey(platform::Value faceKey) { lockedSet(m_faceKey, std::move(faceKey)); }
    void cacheName(std::optional<std::string> name) { lockedSet(m_name, std::move(name)); }

private:
    platform::Value m_faceKey;
    std::optional<std::string> m_name;
};

}  // namespace RM31_
