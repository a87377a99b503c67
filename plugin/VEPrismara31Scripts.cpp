/*
 * Builds the two AppleScript texts by putting values into fixed templates. Each script function
 * sends its values through escapeAll, which escapes them in order and stops at the first refused
 * one, and then gives the list to filled, which matches values to placeholders by position alone.
 * The identifier check stands apart: neither script function calls it, so it is a separate step
 * for whoever supplies the ids.
 */
#include "VEPrismara31Scripts.h"

#include <algorithm>

#include "Strings.h"

namespace {

constexpr size_t kMaxIdentifierLength = 256;

bool isUuidCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '%' || c == '+' ||
           c == '_' || c == '-';
}

// C0 controls, DEL, C1 controls and the two Unicode line breaks.
bool holdsControlCharacter(std::string_view s) {
    // The test runs on UTF-16 units because single bytes would mislead: "É" is C3 89 in UTF-8, and
    // 89 lies in the C1 range although the letter itself is U+00C9.
    for (char32_t c : platform::toUtf16(s)) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) return true;
    }
    return false;
}

// Fills each "%@" of the template in order.
std::string filled(std::string_view format, const std::vector<std::string>& values) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        // Inserted values are not scanned again, so a "%@" inside a value stays plain text. Once
        // the values run out, further placeholders are copied unchanged.
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '@' && next < values.size()) {
            out += values[next++];
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

bool escapeAll(const std::vector<std::pair<const char*, std::string_view>>& values, std::vector<std::string>& out,
               std::string* why) {
    for (const auto& [what, value] : values) {
        std::optional<std::string> escaped = escapedScriptValue(value);
        if (!escaped) {
            if (why) *why = std::string("the ") + what + " holds a control character";
            return false;
        }
        out.push_back(std::move(*escaped));
    }
    return true;
}

// Takes four values in this order: type, root type, kind, id. With type and root type both "X" the
// script tests "X" is not "X", so it reveals nothing but still activates.
constexpr const char* kGroupScript =
    "tell application \"Prismara\"\n"
    " launch\n"
    " if (\"%@\" is not \"%@\") \n"
    " reveal {%@ id \"%@\"} \n"
    " end if \n"
    " if (window \"Prismara\" is miniaturized) then\n"
    " tell window \"Prismara\" of application \"Prismara\" to set miniaturized to false\n"
    " end if \n"
    " activate \n"
    "end tell";

constexpr const char* kVersionScript =
    "tell application \"Prismara\"\n"
    " launch\n"
    " reveal {image version id \"%@\"}\n"
    " if (window \"Prismara\" is miniaturized) then\n"
    " tell window \"Prismara\" of application \"Prismara\" to set miniaturized to false\n"
    " end if\n"
    " activate \n"
    "end tell";

}  // namespace

const std::vector<std::string>& prismaraFixedContainerIds() {
    static const std::vector<std::string> ids = {
        "LibraryFolder", "AllProjectsItem", "allPhotosAlbum", "flaggedAlbum",    "peopleAlbum",
        "allPlacedPhotosAlbum", "audioAlbum", "QNDriftrollFolder", "trashAlbum", "TrashFolder", "rejectedAlbum",
    };
    return ids;
}

bool isScriptSafeIdentifier(std::string_view id, const std::vector<std::string>& fixedIds) {
    // A fixed id is accepted before the length and character rules are looked at.
    if (std::find(fixedIds.begin(), fixedIds.end(), id) != fixedIds.end()) return true;
    // The empty id has to be refused here, since all_of answers true for an empty range.
    if (id.empty() || id.size() > kMaxIdentifierLength) return false;
    return std::all_of(id.begin(), id.end(), isUuidCharacter);
}

std::optional<std::string> escapedScriptValue(std::string_view value) {
    if (!platform::isValidUtf8(value) || holdsControlCharacter(value)) return std::nullopt;
    std::string out;
    out.reserve(value.size());
    // Going byte by byte is enough: the bytes of a multi-byte UTF-8 character are 0x80 or above
    // and match neither test. For example a"b becomes a\"b.
    for (char c : value) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

std::optional<std::string> prismaraGroupScript(std::string_view typeIdentifier, std::string_view rootTypeIdentifier,
                                               std::string_view kind, std::string_view groupId, std::string* why) {
    std::vector<std::string> values;
    // The order must stay that of the placeholders in kGroupScript.
    if (!escapeAll({{"type identifier", typeIdentifier}, {"root type identifier", rootTypeIdentifier}, {"kind", kind},
                    {"group id", groupId}},
                   values, why))
        return std::nullopt;
    return filled(kGroupScript, values);
}

std::optional<std::string> prismaraVersionScript(std::string_view versionId, std::string* why) {
    std::vector<std::string> values;
    if (!escapeAll({{"version id", versionId}}, values, why)) return std::nullopt;
    return filled(kVersionScript, values);
}
