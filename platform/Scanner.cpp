/*
 * Walks a byte offset through UTF-8 text, one item per call. Each scan starts at
 * skipped(m_location), extends an end from there, and writes m_location and the result only on
 * success, so a caller can try one kind of item after another.
 */
#include "Scanner.h"

#include <limits>

#include <unicode/utf8.h>

#include "Strings.h"

namespace platform {

namespace {

// Decodes the character at i and moves i past it. i must be below s.size(), because U8_NEXT reads
// a byte before it checks the end.
char32_t codePointAt(std::string_view s, size_t& i) {
    int64_t pos = static_cast<int64_t>(i);
    UChar32 c;
    U8_NEXT(s.data(), pos, static_cast<int64_t>(s.size()), c);
    i = static_cast<size_t>(pos);
    return c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c);
}

}  // namespace

// Round-tripping through UTF-16 replaces every ill-formed sequence, so each
// later decode sees well-formed text.
Scanner::Scanner(std::string_view text) : m_string(fromUtf16(toUtf16(text))) {}

size_t Scanner::scanLocation() const { return utf16OffsetForUtf8Offset(m_string, m_location); }

void Scanner::setScanLocation(size_t location) {
    size_t units = 0;
    size_t i = 0;
    while (i < m_string.size()) {
        size_t next = i;
        const size_t width = codePointAt(m_string, next) > 0xFFFF ? 2 : 1;
        // In "a😀b", location 2 falls inside the pair: after "a" units is 1, and 1 + 2 exceeds 2,
        // so the walk stops at byte 1.
        if (units + width > location) {
            break;
        }
        units += width;
        i = next;
    }
    m_location = i;
}

size_t Scanner::skipped(size_t from) const {
    // The offset alone is a sufficient key because m_string never changes after construction.
    if (from == m_skipFrom) {
        return m_skipTo;
    }
    size_t i = from;
    while (i < m_string.size()) {
        size_t next = i;
        if (!isWhitespaceOrNewline(codePointAt(m_string, next))) {
            break;
        }
        i = next;
    }
    m_skipFrom = from;
    m_skipTo = i;
    return i;
}

bool Scanner::isAtEnd() const { return skipped(m_location) == m_string.size(); }

bool Scanner::scanInteger(int64_t* value) {
    size_t i = skipped(m_location);
    bool negative = false;
    if (i < m_string.size() && (m_string[i] == '-' || m_string[i] == '+')) {
        negative = m_string[i] == '-';
        ++i;
    }
    const size_t digits = i;
    // Accumulate as a negative number so that INT64_MIN is reachable.
    int64_t n = 0;
    bool clamped = false;
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    for (; i < m_string.size() && m_string[i] >= '0' && m_string[i] <= '9'; ++i) {
        const int digit = m_string[i] - '0';
        // Division truncates toward zero, so this is the exact bound for n * 10 - digit >= kMin.
        // With n at -922337203685477580, digit 8 passes and gives kMin itself, while digit 9
        // raises the bound to -922337203685477579 and clamps.
        if (clamped || n < (kMin + digit) / 10) {
            clamped = true;
            continue;
        }
        n = n * 10 - digit;
    }
    // A sign without digits fails here, before m_location has moved past it.
    if (i == digits) {
        return false;
    }
    m_location = i;
    if (value) {
        if (clamped) {
            *value = negative ? kMin : std::numeric_limits<int64_t>::max();
        } else if (negative) {
            *value = n;
        } else {
            *value = n == kMin ? std::numeric_limits<int64_t>::max() : -n;
        }
    }
    return true;
}

bool Scanner::scanString(std::string_view name, std::string* into) {
    if (name.empty()) {
        return false;
    }
    const size_t start = skipped(m_location);
    // The matched length can differ from name.size(): a composed "é" takes two bytes, a decomposed
    // one three. Hence the location advances by the length found in the text, and `into` receives
    // the text's spelling.
    const std::optional<size_t> length =
        caseInsensitivePrefixLength(std::string_view(m_string).substr(start), name);
    if (!length || *length == 0) {
        return false;
    }
    m_location = start + *length;
    if (into) {
        into->assign(m_string, start, *length);
    }
    return true;
}

bool Scanner::scanCharactersFromSet(const CharacterSet& set, std::string* into) { return scanRunOf(set, true, into); }

bool Scanner::scanUpToString(std::string_view marker, std::string* into) {
    const size_t start = skipped(m_location);
    const std::string_view text(m_string);
    // Two ASCII letters that differ in more than case rule a match out cheaply.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    // Both sides must be ASCII for the shortcut, since a non-ASCII character can equal an ASCII
    // letter: the Kelvin sign is canonically equivalent to K.
    const bool asciiLead = !marker.empty() && static_cast<unsigned char>(marker[0]) < 0x80;
    size_t end = start;
    while (end < text.size()) {
        const bool ruledOut = asciiLead && static_cast<unsigned char>(text[end]) < 0x80 &&
                              lower(text[end]) != lower(marker[0]);
        // An empty marker is never found, so the scan takes everything to the end.
        if (!marker.empty() && !ruledOut) {
            const std::optional<size_t> length = caseInsensitivePrefixLength(text.substr(end), marker);
            if (length && *length > 0) {
                break;
            }
        }
        codePointAt(text, end);
    }
    if (end == start) {
        return false;
    }
    m_location = end;
    if (into) {
        into->assign(m_string, start, end - start);
    }
    return true;
}

bool Scanner::scanUpToCharactersFromSet(const CharacterSet& set, std::string* into) { return scanRunOf(set, false, into); }

// The longest run of characters whose membership in the set is `members`.
bool Scanner::scanRunOf(const CharacterSet& set, bool members, std::string* into) {
    // White space is skipped before the set is consulted, so even a set that contains spaces
    // yields no leading ones.
    const size_t start = skipped(m_location);
    size_t end = start;
    while (end < m_string.size()) {
        size_t next = end;
        if (set.characterIsMember(codePointAt(m_string, next)) != members) {
            break;
        }
        end = next;
    }
    if (end == start) {
        return false;
    }
    m_location = end;
    if (into) {
        into->assign(m_string, start, end - start);
    }
    return true;
}

}  // namespace platform
