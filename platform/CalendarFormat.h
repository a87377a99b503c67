#pragma once
// Dates written and read with calendar formats: "%Y" four-digit year, "%m"
// month, "%d" day, "%H" hour (0-23), "%I" hour (1-12), "%M" minute, "%S"
// second (all two digits when written), "%p" AM or PM, "%%" a percent sign;
// every other character stands for itself.

#include <optional>
#include <string>
#include <string_view>

#include "DateTime.h"
#include "Value.h"

namespace platform {

// The date in the zone; nothing when the date is not a finite number.
std::optional<std::string> stringWithCalendarFormat(Date date, std::string_view format, const TimeZone& zone);
// The whole text must match the format: numbers of one or more digits (up to
// four for the year, two otherwise) in range, literals and AM/PM (any letter
// case) as given. Fields the format lacks come from 2000-01-01 00:00:00.
// Nothing when the text does not match or names no real day.
std::optional<Date> dateFromCalendarFormat(std::string_view text, std::string_view format, const TimeZone& zone);

}  // namespace platform
