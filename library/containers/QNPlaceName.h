#pragma once
// One row of the QNPlaceName table, as its table loader fills it.

#include <cstdint>
#include <optional>
#include <string>

#include "QNModel.h"
#include "Value.h"

inline namespace RM31_ {

class QNPlaceName : public QNModel {
public:
    PLATFORM_DECLARE_CLASS()

    platform::Value placeId() const { return lockedGet(m_placeId); }
    std::optional<std::string> language() const { return lockedGet(m_language); }
    std::optional<std::string> placeNameDescription() const { return lockedGet(m_description); }

    void cachePlaceId(platform::Value v) { lockedSet(m_placeId, std::move(v)); }
    void cacheLanguage(std::optional<std::string> v) { lockedSet(m_language, std::move(v)); }
    void cacheDescription(std::optional<std::string> v) { lockedSet(m_description, std::move(v)); }

private:
    platform::Value m_placeId;
    std::optional<std::string> m_language;
    std::optional<std::string> m_description;
};

}  // namespace RM31_
