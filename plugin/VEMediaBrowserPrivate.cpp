/*
 * Searches and rewrites UTF-8 text; positions are found on a UTF-16 copy, so a character outside
 * the basic plane counts as two units.
 */
#include "VEMediaBrowserPrivate.h"

#include "Strings.h"

platform::Range range(std::string_view s) { return platform::Range{0, platform::utf16Length(s)}; }

std::optional<std::vector<std::string>> rangesOfString(std::string_view s, std::string_view text) {
    const std::u16string haystack = platform::toUtf16(s);
    const std::u16string needle = platform::toUtf16(text);
    // An empty needle matches at any position and would advance the loop below by 0, so it would
    // not end.
    if (needle.empty()) return std::nullopt;
    std::vector<std::string> ranges;
    // Stepping by the needle's length prevents overlap: "aa" in "aaaa" gives "{0, 2}" and "{2,
    // 2}", not "{1, 2}".
    for (size_t at = haystack.find(needle); at != std::u16string::npos; at = haystack.find(needle, at + needle.size()))
        ranges.push_back("{" + std::to_string(at) + ", " + std::to_string(needle.size()) + "}");
    if (ranges.empty()) return std::nullopt;
    return ranges;
}

std::string changeAsterixToStars(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        // Comparing bytes is enough, because in UTF-8 the byte of '*' does not occur inside a
        // longer sequence.
        if (c == '*')
            out += "\u2605";
        else
            out += c;
    }
    return out;
}
