#pragma once
// Formats dates of metadata with the short date style and the long time
// style in the environment's locale. The zone is chosen per call (the
// value's own zone when it is a calendar date, else the system zone), so
// one formatter serves every thread without changing between calls.

#include <optional>
#include <string>

#include "DateTime.h"
#include "Value.h"

inline namespace RM31_ {

class QNDateFormatter {
public:
    // A date's text; nothing for any other value. `calendarZone` is the
    // value's own zone when it is a calendar date.
    std::optional<std::string> stringForObjectValue(const platform::Value& value,
                                                    const std::optional<platform::TimeZone>& calendarZone = std::nullopt) const;
};

}  // namespace RM31_
