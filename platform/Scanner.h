#pragma once
// Reads numbers, names and runs of characters from the front of a text, one
// item at a time. Before each item it skips white space and line ends
// (isWhitespaceOrNewline, Strings.h); names are compared without regard to
// letter case and with canonical equivalence, so a decomposed "é" in the
// text matches a composed one in the name. A scan that fails leaves the
// location where it was. Locations count UTF-16 units. A scanner serves one
// thread at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "CharacterSet.h"

namespace platform {

class Scanner {
public:
    // Ill-formed UTF-8 in the text reads as U+FFFD.
    explicit Scanner(std::string_view text);

    const std::string& string() const { return m_string; }

    size_t scanLocation() const;
    // Past the end moves to the end; between the halves of a pair, to the
    // start of the pair.
    void setScanLocation(size_t location);

    // True when nothing but skipped characters remains.
    bool isAtEnd() const;

    // An optionally signed run of ASCII digits; a value beyond 64 bits is
    // clamped to INT64_MAX or INT64_MIN and every digit is consumed.
    bool scanInteger(int64_t* value);
    // The name at the location; an empty name never matches.
    bool scanString(std::string_view name, std::string* into = nullptr);
    // The longest non-empty run of characters of the set.
    bool scanCharactersFromSet(const CharacterSet& set, std::string* into = nullptr);
    // Everything up to the marker or the end; fails when that is nothing.
    bool scanUpToString(std::string_view marker, std::string* into = nullptr);
    // Everything up to the first character of the set or the end; fails when that is nothing.
    bool scanUpToCharactersFromSet(const CharacterSet& set, std::string* into = nullptr);

private:
    bool scanRunOf(const CharacterSet& set, bool members, std::string* into);
    // Byte offset of the first character at or after `from` that is not skipped.
    size_t skipped(size_t from) const;

    std::string m_string;
    size_t m_location = 0;  // bytes, always at a character boundary
    // The last skip, since every scan starts with one from the same place.
    mutable size_t m_skipFrom = std::string::npos;
    mutable size_t m_skipTo = 0;
};

}  // namespace platform
