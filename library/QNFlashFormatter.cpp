/*
 * Turns a Flash value into localized names and, the other way, a list of such names into the
 * values that carry those bits. Both directions use the same localized names, so a name that is
 * shown can also be searched for. The search works from the table of bits, while the text is made
 * by testing the bits directly, so a change to a name or a bit has to be made in both places.
 */
#include "QNFlashFormatter.h"

#include "QNStrings.h"
#include "Strings.h"

inline namespace RM31_ {

const std::vector<QNFlashFormatter::FlashBits>& QNFlashFormatter::flashBits() {
    static const std::vector<FlashBits> bits{
        {"NoFlash", 32, 127},        {"StrobeNotDetected", 5, 7},    {"StrobeDetected", 7, 7},          {"FlashFired", 1, 1},
        {"FlashNotFired", 0, 1},     {"FlashReturnDetected", 6, 6},  {"FlashReturnNotDetected", 4, 6}, {"FlashAutoMode", 24, 24},
        {"FlashCompulsory", 8, 24},  {"FlashRedEye", 64, 64},
    };
    return bits;
}

std::optional<std::string> QNFlashFormatter::stringForObjectValue(const platform::Value& value) const {
    if (!value.isNumber()) return std::nullopt;
    const uint16_t v = static_cast<uint16_t>(value.longLongValue());
    if (v & 32) return QNStrings::localizedString("NoFlash");
    // Only exactly 7 or 5 gets a strobe name; 15 falls through to the parts and gives FlashFired,
    // FlashCompulsory and FlashReturnDetected.
    if (v == 7) return QNStrings::localizedString("StrobeDetected");
    if (v == 5) return QNStrings::localizedString("StrobeNotDetected");
    std::vector<std::string> names;
    names.push_back(QNStrings::localizedString(v & 1 ? "FlashFired" : "FlashNotFired"));
    if (v & 8) names.push_back(QNStrings::localizedString(v & 16 ? "FlashAutoMode" : "FlashCompulsory"));
    if (v & 4) names.push_back(QNStrings::localizedString(v & 2 ? "FlashReturnDetected" : "FlashReturnNotDetected"));
    if (v & 64) names.push_back(QNStrings::localizedString("FlashRedEye"));
    return platform::componentsJoinedByString(names, ", ");
}

std::optional<std::vector<int64_t>> QNFlashFormatter::possibleFlashsSettingsForStringQualifier(std::string_view text, int32_t qualifier) {
    uint16_t wanted = 0, mask = 0;
    for (const std::string& part : platform::componentsSeparatedByString(text, ",")) {
        const std::string name = platform::trimmingWhitespaceAndNewlines(part);
        for (const FlashBits& bits : flashBits()) {
            if (platform::caseInsensitiveCompare(name, QNStrings::localizedString(bits.name)) == 0) {
                wanted |= bits.value;
                mask |= bits.mask;
                break;
            }
        }
    }
    // Unknown names add no bits, and each mask in the table is non-zero, so 0 means that no part
    // was recognized.
    if (mask == 0) return std::nullopt;
    std::vector<int64_t> values;
    for (uint16_t v = 0; v <= 127; ++v) {
        // The names for FlashFired and FlashRedEye together give wanted 65 and mask 65: 65 and 73
        // match, 1 does not.
        const bool matches = (v & mask) == wanted;
        if ((qualifier == 50 && matches) || (qualifier == 51 && !matches)) values.push_back(v);
    }
    return values;
}

}  // namespace RM31_
