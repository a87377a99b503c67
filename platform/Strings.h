#pragma once
// Text helpers over ICU. Strings are UTF-8 in std::string; wherever the
// platform counted or indexed characters it meant UTF-16 code units, so the
// helpers below measure and cut in those units.
//
// Ill-formed UTF-8 is never passed through: every helper that decodes reads
// each ill-formed sequence (maximal subpart) as one U+FFFD, so lengths,
// offsets and results agree with each other, and every answer is valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---- UTF-8 / UTF-16 -------------------------------------------------------

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view s);

// Number of UTF-16 code units of the text (astral characters count 2).
size_t utf16Length(std::string_view s);

std::u16string toUtf16(std::string_view s);
// Lone surrogates become U+FFFD.
std::string fromUtf16(std::u16string_view s);

// The text of the UTF-16 range [location, location + length). Answers nullopt
// when the range runs past the end or when either end falls between the two
// halves of a surrogate pair.
std::optional<std::string> substringWithUtf16Range(std::string_view s, size_t location, size_t length);

// At most maxLength UTF-16 units from the start; a pair that would be cut in
// half is left out whole.
std::string truncatedToUtf16Length(std::string_view s, size_t maxLength);

// Byte offset in s of the UTF-16 offset; nullopt past the end or inside a pair.
std::optional<size_t> utf8OffsetForUtf16Offset(std::string_view s, size_t utf16Offset);
// UTF-16 offset of the byte offset (clamped to the text; an offset inside a
// sequence counts as the start of that sequence).
size_t utf16OffsetForUtf8Offset(std::string_view s, size_t byteOffset);

// ---- Normalisation and case -----------------------------------------------

std::string nfd(std::string_view s);  // canonical decomposition
std::string nfc(std::string_view s);  // canonical composition

// Full case mappings with no locale (root): "ß" upper-cases to "SS".
std::string lowercaseString(std::string_view s);
std::string uppercaseString(std::string_view s);
// Full default case folding (no Turkic special case).
std::string foldedCase(std::string_view s);
// Lower case (as lowercaseString), then canonical decomposition: the form
// whose UTF-8 bytes the character indexes are built from.
std::string lowercaseDecomposedString(std::string_view s);

// ---- Comparison -----------------------------------------------------------

// Option bits of compare(), with the platform's values.
enum CompareOptions : unsigned {
    kCompareCaseInsensitive = 1,  // full case folding
    kCompareLiteral = 2,          // code units as they stand, no canonical equivalence
    kCompareNumeric = 64,         // runs of ASCII digits compare by value
};

// Ordering of a and b as -1, 0 or 1, with no locale. Without kCompareLiteral,
// canonically equivalent texts are equal (both sides are compared in NFD).
// Texts are otherwise ordered by UTF-16 code units. With kCompareNumeric, two
// digit runs met at the same point compare by value; equal values with
// different leading zeros are equal.
int compare(std::string_view a, std::string_view b, unsigned options = 0);
inline int caseInsensitiveCompare(std::string_view a, std::string_view b) {
    return compare(a, b, kCompareCaseInsensitive);
}

// Ordering by the collation rules of a locale (empty: the environment's
// locale; C and POSIX collate as the root locale). kCompareCaseInsensitive ignores case (secondary strength),
// kCompareNumeric sorts digit runs by value; kCompareLiteral is ignored.
int localizedCompare(std::string_view a, std::string_view b, unsigned options = 0,
                     std::string_view localeId = {});

// Keys made once per text for sorting: two keys compare (as unsigned bytes,
// std::string's order) as their texts do. collationKey follows
// localizedCompare with the same options and locale; comparisonKey follows
// compare without kCompareNumeric (which it ignores).
std::string collationKey(std::string_view s, unsigned options = 0, std::string_view localeId = {});
std::string comparisonKey(std::string_view s, unsigned options = 0);

// ---- Searching ------------------------------------------------------------

inline bool hasPrefix(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
inline bool hasSuffix(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }
inline bool contains(std::string_view s, std::string_view needle) { return s.find(needle) != std::string_view::npos; }

// The value of an ASCII hexadecimal digit (either case); -1 for any other character.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
bool hasPrefixIgnoringAsciiCase(std::string_view s, std::string_view prefix);

// When s begins with text equal to prefix under full case folding and
// canonical equivalence, the number of bytes of s that match (the shortest
// such run that does not end before a combining mark); else nullopt.
// An empty prefix matches 0 bytes.
std::optional<size_t> caseInsensitivePrefixLength(std::string_view s, std::string_view prefix);
inline bool hasPrefixIgnoringCase(std::string_view s, std::string_view prefix) {
    return caseInsensitivePrefixLength(s, prefix).has_value();
}

// ---- Splitting, joining, trimming, replacing --------------------------------

// Pieces between literal separators, empty pieces kept: "a,,b" gives
// {"a", "", "b"}; an empty text gives {""}; an empty separator gives {s}.
std::vector<std::string> componentsSeparatedByString(std::string_view s, std::string_view separator);
std::string componentsJoinedByString(const std::vector<std::string>& pieces, std::string_view separator);

// Every occurrence, left to right without overlap; an empty target changes nothing.
std::string replacingOccurrences(std::string_view s, std::string_view target, std::string_view replacement);

// White space and line ends: Unicode Zs, U+0009-U+000D, U+0085, U+2028, U+2029.
bool isWhitespaceOrNewline(char32_t c);
std::string trimmingWhitespaceAndNewlines(std::string_view s);
// Trims the code points that occur in `characters` (itself UTF-8).
std::string trimmingCharacters(std::string_view s, std::string_view characters);

// ---- Numbers from text (C locale, lenient prefix) ---------------------------

// Leading white space, optional sign, decimal digits up to the first other
// character; no digits gives 0; overflow clamps to INT64_MAX / INT64_MIN.
int64_t integerValue(std::string_view s);
// Leading white space, then [+-]digits[.digits][(e|E)[+-]digits]; 0 without
// digits; out of range gives +-HUGE_VAL (or 0 when too small).
double doubleValue(std::string_view s);
// Leading white space, optional sign, leading zeros, then true for Y, y, T, t
// or a digit 1-9.
bool boolValue(std::string_view s);

// ---- "/" paths ------------------------------------------------------------
// Runs of "/" count as one and a trailing "/" is ignored, except that "/" alone
// is the root.

// "/tmp/scratch.tiff" -> "scratch.tiff", "/tmp/" -> "tmp", "/" -> "/", "" -> "".
std::string lastPathComponent(std::string_view path);
// "/tmp/scratch.tiff" -> "/tmp", "/tmp" -> "/", "/" -> "/", "scratch" -> "".
std::string deletingLastPathComponent(std::string_view path);
// "/tmp" + "x" -> "/tmp/x", "/" + "x" -> "/x", "" + "x" -> "x"; appending ""
// answers the path unchanged.
std::string appendingPathComponent(std::string_view path, std::string_view component);
// Text after the last "." of the last component; a name that starts with its
// only "." (".profile") has none; "name." has the empty extension.
std::string pathExtension(std::string_view path);
// "/tmp/scratch.tiff" -> "/tmp/scratch", "/tmp/" -> "/tmp", ".profile" stays.
std::string deletingPathExtension(std::string_view path);
// "x" + "jpg" -> "x.jpg"; the path stays as it is when it is empty or the
// root, or when the extension is empty or holds a "/".
std::string appendingPathExtension(std::string_view path, std::string_view extension);
// "/tmp/scratch" -> {"/", "tmp", "scratch"}; a trailing "/" adds a last "/".
std::vector<std::string> pathComponents(std::string_view path);
std::string pathWithComponents(const std::vector<std::string>& components);

}  // namespace platform
