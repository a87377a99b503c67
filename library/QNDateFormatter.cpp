/*
 * Turns a date value into short-date, long-time text in the given zone, or the default zone
 * without one; other values give nothing.
 */
#include "QNDateFormatter.h"

inline namespace RM31_ {

std::optional<std::string> QNDateFormatter::stringForObjectValue(const platform::Value& value, const std::optional<platform::TimeZone>& calendarZone) const {
    if (!value.isDate()) return std::nullopt;
    const platform::TimeZone zone = calendarZone ? *calendarZone : platform::TimeZone::defaultZone();
    return platform::formatDate(value.date(), platform::DateStyle::Short, platform::DateStyle::Long, zone);
}

}  // namespace RM31_
