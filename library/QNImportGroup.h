#pragma once
// One row of the QNImportGroup table, as its table loader fills it.

#include <cstdint>
#include <optional>
#include <string>

#include "QNModel.h"
#include "Value.h"
#include <string_view>

inline namespace RM31_ {

class QNImportGroup : public QNModel {
public:
    PLATFORM_DECLARE_CLASS()

    std::optional<std::string> importYear() const { return lockedGet(m_importYear); }
    std::optional<std::string> importMonth() const { return lockedGet(m_importMonth); }
    std::optional<std::string> importDay() const { return lockedGet(m_importDay); }
    std::optional<std::string> importTime() const { return lockedGet(m_importTime); }
    std::optional<std::string> name() const { return lockedGet(m_name); }

    void cacheImportYear(std::optional<std::string> v) { lockedSet(m_importYear, std::move(v)); }
    void cacheImportMonth(std::optional<std::string> v) { lockedSet(m_importMonth, std::move(v)); }
    void cacheImportDay(std::optional<std::string> v) { lockedSet(m_importDay, std::move(v)); }
    void cacheImportTime(std::optional<std::string> v) { lockedSet(m_importTime, std::move(v)); }
    void cacheName(std::optional<std::string> v) { lockedSet(m_name, std::move(v)); }


    // The name cut before its first " -"; the whole name when it has none.
    static std::string upgradeImportGroupName(std::string_view name);

private:
    std::optional<std::string> m_importYear;
    std::optional<std::string> m_importMonth;
    std::optional<std::string> m_importDay;
    std::optional<std::string> m_importTime;
    std::optional<std::string> m_name;
};

}  // namespace RM31_
