#pragma once
// The text of an EXIF Flash value (0 to 127) in the localized flash names,
// and, for searching, the Flash values that a list of flash names denotes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Value.h"

inline namespace RM31_ {

class QNFlashFormatter {
public:
    struct FlashBits {
        const char* name;  // the key of the localized name
        uint16_t value;
        uint16_t mask;
    };
    // The names in the order they are matched.
    static const std::vector<FlashBits>& flashBits();

    // The value read as 16 bits; nothing for a value that is no number.
    std::optional<std::string> stringForObjectValue(const platform::Value& value) const;
    // Comma-separated names, matched without case: with qualifier 50 the
    // values 0 to 127 whose masked bits are as named, with 51 the others, with
    // any other qualifier none; nothing when no part names a flash setting.
    static std::optional<std::vector<int64_t>> possibleFlashsSettingsForStringQualifier(std::string_view text, int32_t qualifier);
};

}  // namespace RM31_
