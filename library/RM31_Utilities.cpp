/*
 * Removes prefixes from text, reads rectangles and points out of text, and resolves links in
 * paths. The number readers share one route: cut at commas, strip brackets and spaces, then let
 * strtod take the leading number. The path resolver shares exists and resolvedExisting between its
 * two cases, a path that exists whole and one that must be rebuilt piece by piece.
 */
#include "RM31_Utilities.h"

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "FileAlias.h"
#include "RM31_Pathname.h"

inline namespace RM31_ {

namespace {

constexpr std::string_view kTrimmed = "{}()[] ";

std::string_view trimmed(std::string_view s) {
    const size_t a = s.find_first_not_of(kTrimmed);
    if (a == std::string_view::npos) return {};
    const size_t b = s.find_last_not_of(kTrimmed);
    return s.substr(a, b - a + 1);
}

// Empty parts are kept, so the count is always one more than the number of commas, and empty text
// gives one empty part. The parts are views into s and must not outlive its storage.
std::vector<std::string_view> splitAtCommas(std::string_view s) {
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (true) {
        const size_t j = s.find(',', i);
        parts.push_back(s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
        if (j == std::string_view::npos) break;
        i = j + 1;
    }
    return parts;
}

// The leading number of the text, 0 when there is none.
double leadingNumber(std::string_view s) {
    // strtod needs a terminating zero, which a view does not promise, hence the copy.
    const std::string text(s);
    return std::strtod(text.c_str(), nullptr);
}

bool exists(const std::string& path) {
    struct stat st {};
    // lstat looks at the link itself, so a link whose target is gone still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

std::string resolvedExisting(const std::string& path) {
    std::string target = FileAlias::realPathFromFileAlias(path).value_or(path);
    char* real = ::realpath(target.c_str(), nullptr);
    // A dangling link ends here, since realpath fails on it; the unresolved path is then kept.
    if (!real) return target;
    std::string out = real;
    ::free(real);
    return out;
}

// Counts the byte at this position plus the continuation bytes (10xxxxxx) after it. The position
// must lie inside s, because the count starts at 1 untested.
size_t utf8CharacterLength(std::string_view s, size_t at) {
    size_t n = 1;
    while (at + n < s.size() && (static_cast<unsigned char>(s[at + n]) & 0xC0) == 0x80) ++n;
    return n;
}

}  // namespace

std::string stringByRemovingPathPrefix(std::string_view s, std::string_view prefix) {
    if (!s.starts_with(prefix)) return std::string(s);
    if (s.size() == prefix.size()) return {};
    // Skips a whole character, not a byte, so the rest never starts in the middle of a UTF-8
    // sequence. "/a/b" without "/a" gives "b".
    const size_t start = prefix.size() + utf8CharacterLength(s, prefix.size());
    if (start >= s.size()) return {};
    return std::string(s.substr(start));
}

std::string stringByRemovingPrefix(std::string_view s, std::string_view prefix) {
    if (!s.starts_with(prefix)) return std::string(s);
    return std::string(s.substr(prefix.size()));
}

PreciseRect preciseRectFromString(std::string_view s) {
    // "{1, 2}, {3, 4}" splits into "{1", " 2}", " {3" and " 4}"; trimming each part leaves 1, 2, 3
    // and 4. A part with no number counts as 0 and does not void the rectangle.
    const std::vector<std::string_view> parts = splitAtCommas(s);
    if (parts.size() != 4) return {};
    PreciseRect r;
    r.x = static_cast<float>(leadingNumber(trimmed(parts[0])));
    r.y = static_cast<float>(leadingNumber(trimmed(parts[1])));
    r.width = static_cast<float>(leadingNumber(trimmed(parts[2])));
    r.height = static_cast<float>(leadingNumber(trimmed(parts[3])));
    return r;
}

PrecisePoint precisePointFromString(std::string_view s) {
    // The outer brackets go before the split: "{1.5, 2}" becomes "1.5" and " 2", and strtod skips
    // the remaining space.
    const std::vector<std::string_view> parts = splitAtCommas(trimmed(s));
    if (parts.size() != 2) return {};
    return PrecisePoint{leadingNumber(parts[0]), leadingNumber(parts[1])};
}

std::string stringByResolvingSymlinksAndAliasesInPath(const std::string& path) {
    if (path.empty()) return path;
    if (exists(path)) return resolvedExisting(path);
    std::string rebuilt;
    for (const std::string& component : path_detail::pathComponents(path)) {
        rebuilt = path_detail::appendingPathComponent(rebuilt, component);
        // If /link points to /data, the missing path /link/new is rebuilt as "/", "/data",
        // "/data/new". Each resolution becomes the base for the next component, and a component
        // that does not exist is kept as text.
        if (exists(rebuilt)) rebuilt = resolvedExisting(rebuilt);
    }
    return rebuilt;
}

}  // namespace RM31_
