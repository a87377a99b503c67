/*
 * Text helpers over UTF-8: conversion to and from UTF-16, normalisation and case, comparison,
 * searching, trimming, number parsing and slash paths. Decoding goes through nextCodePoint, so
 * ill-formed bytes reach ICU and the re-encoded results as U+FFFD. Plain comparisons work on the
 * UTF-16 form that comparisonForm builds; localized ones use ICU collators cached for the process
 * and fall back to the plain form when there is none. The number and path code looks for ASCII
 * bytes directly, which works because a multi-byte UTF-8 sequence contains none.
 */
#include "Strings.h"

#include <algorithm>
#include <cstring>

#include <stdlib.h>
#include <limits>
#include <locale.h>
#include <map>
#include <memory>
#include <mutex>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "DateTime.h"

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point at byte offset i and advances i; an ill-formed
// sequence (maximal subpart) answers U+FFFD.
char32_t nextCodePoint(std::string_view s, size_t& i) {
    // U8_NEXT works on a signed index, needs it to be below len, and yields a negative value for
    // an ill-formed sequence. Callers therefore test i against the size before each call.
    int64_t pos = static_cast<int64_t>(i);
    const int64_t len = static_cast<int64_t>(s.size());
    UChar32 c;
    U8_NEXT(s.data(), pos, len, c);
    i = static_cast<size_t>(pos);
    return c < 0 ? kReplacement : static_cast<char32_t>(c);
}

// c must not be a surrogate, as the unsafe macro checks nothing. Callers pass code points from
// nextCodePoint or ones that fromUtf16 has already repaired. Four bytes hold the longest sequence.
void appendUtf8(std::string& out, char32_t c) {
    char buf[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(buf, n, static_cast<UChar32>(c));
    out.append(buf, static_cast<size_t>(n));
}

icu::UnicodeString toUnicode(std::string_view s) {
    std::u16string u = toUtf16(s);
    return icu::UnicodeString(u.data(), static_cast<int32_t>(u.size()));
}

std::string toUtf8(const icu::UnicodeString& u) {
    return fromUtf16(std::u16string_view(u.getBuffer(), static_cast<size_t>(u.length())));
}

std::u16string toU16(const icu::UnicodeString& u) {
    return std::u16string(u.getBuffer(), static_cast<size_t>(u.length()));
}

const icu::Normalizer2* nfdInstance() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
}

const icu::Normalizer2* nfcInstance() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
}

// Without a normalizer, or when ICU fails, the text comes back unchanged, so callers have no error
// to handle.
icu::UnicodeString normalized(const icu::Normalizer2* n, const icu::UnicodeString& u) {
    if (!n) {
        return u;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = n->normalize(u, status);
    return U_SUCCESS(status) ? out : u;
}

// The form two texts are compared in under the given options.
std::u16string comparisonForm(std::string_view s, unsigned options) {
    icu::UnicodeString u = toUnicode(s);
    const bool literal = (options & kCompareLiteral) != 0;
    // Decomposing makes a composed "é" and "e" plus U+0301 the same two units, so they compare
    // equal. kCompareLiteral skips this and keeps them apart.
    if (!literal) {
        u = normalized(nfdInstance(), u);
    }
    if (options & kCompareCaseInsensitive) {
        u.foldCase(U_FOLD_CASE_DEFAULT);
        if (!literal) {
            u = normalized(nfdInstance(), u);  // folding can undo the decomposition
        }
    }
    return toU16(u);
}

bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Bytes of multi-byte sequences fall outside A to Z, so this can run bytewise over UTF-8.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Offset of the first character that is not white space or a line end.
size_t skipWhitespace(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        size_t next = i;
        if (!isWhitespaceOrNewline(nextCodePoint(s, next))) {
            break;
        }
        i = next;
    }
    return i;
}

// Most paths have nothing to fix.
bool hasSlashesToFix(std::string_view path) {
    return path.find("//") != std::string_view::npos || (path.size() > 1 && path.back() == '/');
}

std::string fixSlashes(std::string_view path) {
    if (!hasSlashesToFix(path)) return std::string(path);
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') {
            continue;
        }
        out.push_back(c);
    }
    // The loop leaves at most one slash at the end: "a//b//" is now "a/b/" and becomes "a/b". "//"
    // is now "/", the root, and keeps its slash.
    if (out.size() > 1 && out.back() == '/') {
        out.pop_back();
    }
    return out;
}

// Offset of the first character of the extension in a path with fixed slashes.
std::optional<size_t> startOfPathExtension(const std::string& fixed) {
    const size_t slash = fixed.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = fixed.rfind('.');
    // In "a.b/c" the last dot, at 1, lies before nameStart 4; in ".profile" both are 0. Neither
    // has an extension. "x.tar.gz" has its last dot at 5 and gives 6, the start of "gz".
    if (dot == std::string::npos || dot <= nameStart) {
        return std::nullopt;  // no dot in the last component, or a leading one
    }
    // The last dot of ".." is one past nameStart and passes the test above, so the parent
    // directory needs its own case.
    if (fixed.compare(nameStart, std::string::npos, "..") == 0) {
        return std::nullopt;
    }
    return dot + 1;
}

}  // namespace

// ---- UTF-8 / UTF-16 -------------------------------------------------------

bool isValidUtf8(std::string_view s) {
    int64_t i = 0;
    const int64_t len = static_cast<int64_t>(s.size());
    // Runs of ASCII, the usual text, eight bytes at a time; each ASCII byte is
    // a whole code point, so the full decoder resumes on a boundary.
    for (uint64_t w; i + 8 <= len; i += 8) {
        // memcpy, because the text need not be aligned for a 64-bit read. A set top bit in some
        // byte marks non-ASCII whatever the byte order; i then stays at the start of this block
        // and the decoder goes through it again.
        std::memcpy(&w, s.data() + i, 8);
        if (w & 0x8080808080808080ULL) break;
    }
    while (i < len) {
        UChar32 c;
        U8_NEXT(s.data(), i, len, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

// Counts the units toUtf16 would produce without building them; an ill-formed sequence counts as
// one, like the U+FFFD that replaces it.
size_t utf16Length(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        n += nextCodePoint(s, i) > 0xFFFF ? 2 : 1;
    }
    return n;
}

std::u16string toUtf16(std::string_view s) {
    std::u16string out;
    // Enough for all input: a sequence never gives more units than it has bytes, the longest being
    // four bytes for two units.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const char32_t c = nextCodePoint(s, i);
        if (c > 0xFFFF) {
            out.push_back(static_cast<char16_t>(U16_LEAD(c)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string fromUtf16(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // A lead and the trail after it join into one code point: D83D DE00 becomes U+1F600, and
        // the extra step skips the trail. A half without its partner has no UTF-8 form and becomes
        // U+FFFD.
        if (U16_IS_LEAD(c) && i + 1 < s.size() && U16_IS_TRAIL(s[i + 1])) {
            c = static_cast<char32_t>(U16_GET_SUPPLEMENTARY(c, s[i + 1]));
            ++i;
        } else if (U16_IS_SURROGATE(c)) {
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::optional<std::string> substringWithUtf16Range(std::string_view s, size_t location, size_t length) {
    const std::u16string u = toUtf16(s);
    // Subtracting avoids the overflow that location + length could have, and the first test keeps
    // the subtraction from wrapping. A zero length at the very end passes and gives an empty text.
    if (location > u.size() || length > u.size() - location) {
        return std::nullopt;
    }
    const size_t end = location + length;
    // A cut inside a surrogate pair is refused, since fromUtf16 would turn each half into U+FFFD.
    // In the units a, D83D, DE00 offset 2 splits the pair; the two ends of the text never do.
    auto splitsPair = [&](size_t at) { return at > 0 && at < u.size() && U16_IS_TRAIL(u[at]) && U16_IS_LEAD(u[at - 1]); };
    if (splitsPair(location) || splitsPair(end)) {
        return std::nullopt;
    }
    return fromUtf16(std::u16string_view(u).substr(location, length));
}

std::string truncatedToUtf16Length(std::string_view s, size_t maxLength) {
    std::string out;
    size_t units = 0;
    for (size_t i = 0; i < s.size();) {
        const char32_t c = nextCodePoint(s, i);
        const size_t w = c > 0xFFFF ? 2 : 1;
        // A character that does not fit whole is left out: for "a" and U+1F600 with a limit of 2,
        // 1 + 2 exceeds 2 and the result is "a".
        if (units + w > maxLength) {
            break;
        }
        units += w;
        appendUtf8(out, c);
    }
    return out;
}

std::optional<size_t> utf8OffsetForUtf16Offset(std::string_view s, size_t utf16Offset) {
    size_t units = 0;
    size_t i = 0;
    // Steps by whole characters, so the answer is a byte offset where one starts or the text ends:
    // in "éa", with a composed é of two bytes, offset 1 gives byte 2.
    while (units < utf16Offset && i < s.size()) {
        units += nextCodePoint(s, i) > 0xFFFF ? 2 : 1;
    }
    if (units != utf16Offset) {
        return std::nullopt;  // past the end, or between the halves of a pair
    }
    return i;
}

size_t utf16OffsetForUtf8Offset(std::string_view s, size_t byteOffset) {
    size_t units = 0;
    size_t i = 0;
    while (i < s.size()) {
        size_t next = i;
        const char32_t c = nextCodePoint(s, next);
        // Counts characters that end at or before byteOffset, so an offset inside one rounds down
        // to its start: in "éa" with a composed é, byte 1 gives 0 and byte 2 gives 1. An offset
        // past the end gives the full length.
        if (next > byteOffset) {
            break;
        }
        units += c > 0xFFFF ? 2 : 1;
        i = next;
    }
    return units;
}

// ---- Normalisation and case -----------------------------------------------

std::string nfd(std::string_view s) { return toUtf8(normalized(nfdInstance(), toUnicode(s))); }

std::string nfc(std::string_view s) { return toUtf8(normalized(nfcInstance(), toUnicode(s))); }

// ASCII text maps letter by letter in every case mapping without a locale.
bool isAscii(std::string_view s) {
    for (unsigned char c : s) {
        if (c >= 0x80) return false;
    }
    return true;
}

std::string lowercaseString(std::string_view s) {
    if (isAscii(s)) {
        std::string out(s);
        for (char& c : out) c = asciiLower(c);
        return out;
    }
    icu::UnicodeString u = toUnicode(s);
    // The root locale keeps the result the same for every user; Turkish rules, for one, would
    // lower "I" to a dotless i.
    u.toLower(icu::Locale::getRoot());
    return toUtf8(u);
}

std::string uppercaseString(std::string_view s) {
    if (isAscii(s)) {
        std::string out(s);
        for (char& c : out) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return out;
    }
    icu::UnicodeString u = toUnicode(s);
    u.toUpper(icu::Locale::getRoot());
    return toUtf8(u);
}

std::string lowercaseDecomposedString(std::string_view s) {
    if (isAscii(s)) return lowercaseString(s);
    icu::UnicodeString u = toUnicode(s);
    u.toLower(icu::Locale::getRoot());
    // Decomposition comes after the case mapping, which can itself yield composed letters, such as
    // "é" from "É".
    return toUtf8(normalized(nfdInstance(), u));
}

// Folding serves matching, not display: it turns "ß" into "ss", while lowercaseString leaves "ß"
// alone.
std::string foldedCase(std::string_view s) {
    icu::UnicodeString u = toUnicode(s);
    u.foldCase(U_FOLD_CASE_DEFAULT);
    return toUtf8(u);
}

// ---- Comparison -----------------------------------------------------------

int compare(std::string_view a, std::string_view b, unsigned options) {
    // The order is that of UTF-16 units, not code points: a character above U+FFFF starts with a
    // unit from D800 to DBFF and so sorts before U+E000. comparisonKey keeps this same order.
    const std::u16string x = comparisonForm(a, options);
    const std::u16string y = comparisonForm(b, options);
    const bool numeric = (options & kCompareNumeric) != 0;
    size_t i = 0;
    size_t j = 0;
    while (i < x.size() && j < y.size()) {
        if (numeric && isAsciiDigit(x[i]) && isAsciiDigit(y[j])) {
            size_t ie = i;
            size_t je = j;
            while (ie < x.size() && isAsciiDigit(x[ie])) {
                ++ie;
            }
            while (je < y.size() && isAsciiDigit(y[je])) {
                ++je;
            }
            // Leading zeros are passed over, but the last digit stays so that "000" still counts
            // as a number of one digit. "a007" and "a7" thus compare equal, and "a10" follows "a9"
            // because it has more significant digits.
            size_t is = i;
            size_t js = j;
            while (is + 1 < ie && x[is] == u'0') {
                ++is;
            }
            while (js + 1 < je && y[js] == u'0') {
                ++js;
            }
            // Significant digits: the longer run is the larger number.
            if (ie - is != je - js) {
                return ie - is < je - js ? -1 : 1;
            }
            for (; is < ie; ++is, ++js) {
                if (x[is] != y[js]) {
                    return x[is] < y[js] ? -1 : 1;
                }
            }
            // The numbers are equal, but their runs may differ in length through leading zeros, so
            // each side jumps to its own end. This is why i and j are separate.
            i = ie;
            j = je;
            continue;
        }
        if (x[i] != y[j]) {
            return x[i] < y[j] ? -1 : 1;
        }
        ++i;
        ++j;
    }
    if (i < x.size()) {
        return 1;
    }
    return j < y.size() ? -1 : 0;
}

namespace {

// The C and POSIX locales (ICU names them en_US_POSIX) order by code point,
// upper case apart from lower case; they collate as the root locale instead.
std::string collationLocaleId(std::string_view localeId) {
    // The part from "." or "@" on is dropped for the test alone: "C.UTF-8" becomes "c" and yields
    // "root", while other ids are returned whole with their modifiers.
    std::string id(localeId.substr(0, localeId.find_first_of(".@")));
    for (char& c : id) c = asciiLower(c);
    if (id == "c" || id == "posix" || id.ends_with("_posix")) return "root";
    return std::string(localeId);
}

// Collators are costly to make; once made they live for the process, and
// their compare and sort keys are safe to share between threads.
const icu::Collator* collatorFor(std::string_view localeId, unsigned options) {
    const bool caseless = (options & kCompareCaseInsensitive) != 0;
    const bool numeric = (options & kCompareNumeric) != 0;
    // An empty id stands for the current locale, which is asked for on each call, so a remembered
    // collator is reused only while that id stays the same.
    const std::string locale = collationLocaleId(localeId.empty() ? std::string_view(currentLocaleId()) : localeId);
    // Sorts ask for the same collator over and over: remember the last one.
    struct Last {
        std::string locale;
        // Real flags run from 0 to 3, so this value makes the first call on a thread miss.
        unsigned flags = ~0u;
        const icu::Collator* collator = nullptr;
    };
    thread_local Last last;
    const unsigned flags = (caseless ? 1u : 0u) | (numeric ? 2u : 0u);
    // Needs no lock, as each thread has its own copy. The pointer stays good because entries are
    // never taken out of the map; a remembered null is answered as well.
    if (last.flags == flags && last.locale == locale) return last.collator;

    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<icu::Collator>> collators;
    // Strength and digit handling are set on the collator itself, so each combination needs its
    // own entry: "sv" with both options gives "sv/2n".
    const std::string key = locale + (caseless ? "/2" : "/3") + (numeric ? "n" : "");
    const icu::Collator* collator = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = collators.find(key);
        if (it == collators.end()) {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale(locale.c_str()), status));
            if (U_FAILURE(status)) {
                made.reset();
            } else {
                // Secondary strength ignores case but still tells accents apart; tertiary tells
                // case apart too.
                made->setStrength(caseless ? icu::Collator::SECONDARY : icu::Collator::TERTIARY);
                // Has ICU handle composed and decomposed spellings alike, as the texts are not
                // normalised before they get here.
                made->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
                made->setAttribute(UCOL_NUMERIC_COLLATION, numeric ? UCOL_ON : UCOL_OFF, status);
            }
            // A failed creation is stored as null too, so it is not tried again under this key;
            // callers see the null and use their plain fallback.
            it = collators.emplace(key, std::move(made)).first;
        }
        collator = it->second.get();
    }
    last = Last{locale, flags, collator};
    return collator;
}

icu::StringPiece piece(std::string_view s) { return icu::StringPiece(s.data(), static_cast<int32_t>(s.size())); }

}  // namespace

int localizedCompare(std::string_view a, std::string_view b, unsigned options, std::string_view localeId) {
    const icu::Collator* collator = collatorFor(localeId, options);
    if (!collator) {
        // Collators have no use for kCompareLiteral here, so the fallback drops it too and still
        // treats composed and decomposed spellings as equal.
        return compare(a, b, options & (kCompareCaseInsensitive | kCompareNumeric));
    }
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r = collator->compareUTF8(piece(a), piece(b), status);
    if (U_FAILURE(status)) {
        return compare(a, b, options & (kCompareCaseInsensitive | kCompareNumeric));
    }
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

std::string comparisonKey(std::string_view s, unsigned options) {
    const std::u16string form = comparisonForm(s, options & (kCompareCaseInsensitive | kCompareLiteral));
    std::string key;
    key.resize(form.size() * 2);
    // The high byte goes first so that bytewise order matches the order of the units: 0x00E6 gives
    // 00 E6 and comes before 0x0153, 01 53. With the low byte first, E6 00 would follow 53 01.
    for (size_t i = 0; i < form.size(); ++i) {
        key[2 * i] = static_cast<char>(form[i] >> 8);
        key[2 * i + 1] = static_cast<char>(form[i] & 0xFF);
    }
    return key;
}

std::string collationKey(std::string_view s, unsigned options, std::string_view localeId) {
    const icu::Collator* collator = collatorFor(localeId, options);
    if (!collator) {
        return comparisonKey(s, options);
    }
    icu::UnicodeString u = toUnicode(s);
    // A first guess at the size: 10 units get 64 bytes, 100 units get 316. getSortKey returns the
    // size it needs even when the buffer is too small, so one more call at that exact size is
    // enough.
    std::string key(std::max<size_t>(64, 3 * static_cast<size_t>(u.length()) + 16), '\0');
    int32_t n = collator->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    if (n > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<size_t>(n));
        n = collator->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), n);
    }
    // The key ends with a zero byte that orders nothing.
    key.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
    return key;
}

// ---- Searching ------------------------------------------------------------

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // Bytes outside ASCII must match exactly, so "É" and "é" count as different here.
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

bool hasPrefixIgnoringAsciiCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalsIgnoringAsciiCase(s.substr(0, prefix.size()), prefix);
}

// The length is in bytes of s and can differ from prefix.size(). Take a composed "É", two bytes,
// against "e", U+0301, "x": at end 1 the next character is a mark, so the loop goes on; at end 3
// the forms are equal and the answer is 3.
std::optional<size_t> caseInsensitivePrefixLength(std::string_view s, std::string_view prefix) {
    const std::u16string wanted = comparisonForm(prefix, kCompareCaseInsensitive);
    if (wanted.empty()) {
        return 0;
    }
    // Grow the candidate one code point at a time; stop only where the next
    // character starts a new combining sequence, so "e" never matches the
    // first half of a decomposed "é". Neither folding nor decomposition
    // drops a character, so a candidate of more code points than the wanted
    // form has units cannot match; stopping there keeps a long run of
    // combining marks from being normalized over and over.
    size_t codePoints = 0;
    for (size_t end = 0; end < s.size();) {
        nextCodePoint(s, end);
        if (++codePoints > wanted.size()) {
            return std::nullopt;
        }
        if (end < s.size()) {
            size_t peek = end;
            if (u_getCombiningClass(static_cast<UChar32>(nextCodePoint(s, peek))) != 0) {
                continue;
            }
        }
        const std::u16string have = comparisonForm(s.substr(0, end), kCompareCaseInsensitive);
        if (have == wanted) {
            return end;
        }
        // Adding characters cannot mend a form that already differs or is already as long as the
        // wanted one. Prefix "s" against "ß" stops here, because "ß" folds to "ss" and half a
        // character cannot match.
        if (have.size() >= wanted.size() || wanted.compare(0, have.size(), have) != 0) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// ---- Splitting, joining, trimming, replacing --------------------------------

std::vector<std::string> componentsSeparatedByString(std::string_view s, std::string_view separator) {
    std::vector<std::string> out;
    // An empty separator would be found at start again and again without moving it, and the loop
    // below would not end.
    if (separator.empty()) {
        out.emplace_back(s);
        return out;
    }
    size_t start = 0;
    for (size_t at = s.find(separator); at != std::string_view::npos; at = s.find(separator, start)) {
        out.emplace_back(s.substr(start, at - start));
        start = at + separator.size();
    }
    // The rest is added even when empty, so n separators give n + 1 pieces: ",a," split at ","
    // gives "", "a", "", and an empty text gives one empty piece.
    out.emplace_back(s.substr(start));
    return out;
}

std::string componentsJoinedByString(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            out.append(separator);
        }
        out.append(pieces[i]);
    }
    return out;
}

std::string replacingOccurrences(std::string_view s, std::string_view target, std::string_view replacement) {
    // An empty target would match at the same place for ever, as in componentsSeparatedByString.
    if (target.empty()) {
        return std::string(s);
    }
    std::string out;
    size_t start = 0;
    for (size_t at = s.find(target); at != std::string_view::npos; at = s.find(target, start)) {
        out.append(s.substr(start, at - start));
        out.append(replacement);
        // The search goes on in s behind the match and does not look at inserted text, so
        // replacing "a" by "aa" in "aba" ends with "aabaa".
        start = at + target.size();
    }
    out.append(s.substr(start));
    return out;
}

bool isWhitespaceOrNewline(char32_t c) {
    // Unicode does not class these as space separators, so the category test below would miss
    // them.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) {
        return true;
    }
    // The category covers spaces such as U+00A0; checking c > 0x7F first spares ASCII the table
    // lookup.
    return c == ' ' || (c > 0x7F && u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR);
}

namespace {

template <class Pred>
std::string trimmingIf(std::string_view s, Pred trim) {
    size_t start = 0;
    while (start < s.size()) {
        size_t next = start;
        if (!trim(nextCodePoint(s, next))) {
            break;
        }
        start = next;
    }
    // Walk forward to find the end of the last character to keep.
    size_t end = start;
    // end moves behind each character to keep, so trimmed characters between two kept ones
    // survive: " a b " gives "a b". If nothing is kept, end stays at start and the result is
    // empty.
    for (size_t i = start; i < s.size();) {
        const char32_t c = nextCodePoint(s, i);
        if (!trim(c)) {
            end = i;
        }
    }
    std::string out;
    for (size_t i = start; i < end;) {
        appendUtf8(out, nextCodePoint(s, i));  // re-encode so ill-formed bytes never pass through
    }
    return out;
}

}  // namespace

std::string trimmingWhitespaceAndNewlines(std::string_view s) { return trimmingIf(s, isWhitespaceOrNewline); }

std::string trimmingCharacters(std::string_view s, std::string_view characters) {
    // Decoded once up front and matched by code point, so a multi-byte character in the set is
    // trimmed whole and its bytes are not matched singly.
    std::vector<char32_t> set;
    for (size_t i = 0; i < characters.size();) {
        set.push_back(nextCodePoint(characters, i));
    }
    return trimmingIf(s, [&](char32_t c) {
        for (char32_t t : set) {
            if (t == c) {
                return true;
            }
        }
        return false;
    });
}

// ---- Numbers from text ----------------------------------------------------

int64_t integerValue(std::string_view s) {
    // Reading stops at the first character that is not a digit, so "12ab" gives 12, and a text
    // without leading digits gives 0.
    size_t i = skipWhitespace(s);
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // Accumulate toward the sign so that INT64_MIN is reachable.
    int64_t value = 0;
    bool clamped = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        if (clamped) {
            continue;
        }
        const int digit = s[i] - '0';
        if (negative) {
            // Tested before multiplying, since signed overflow is undefined. With value
            // -922337203685477580, digit 8 passes and lands exactly on INT64_MIN; digit 9 moves
            // the bound to -922337203685477579, so value is below it and is clamped.
            if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) {
                value = std::numeric_limits<int64_t>::min();
                clamped = true;
            } else {
                value = value * 10 - digit;
            }
        } else {
            if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) {
                value = std::numeric_limits<int64_t>::max();
                clamped = true;
            } else {
                value = value * 10 + digit;
            }
        }
    }
    return value;
}

double doubleValue(std::string_view s) {
    // The number's extent is scanned by hand and strtod sees that slice alone. Forms strtod would
    // otherwise accept do not get through: "inf" gives 0, and "0x10" stops after its first 0.
    size_t i = skipWhitespace(s);
    const size_t start = i;
    auto digits = [&] {
        const size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            ++i;
        }
        return i - from;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    size_t mantissa = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        mantissa += digits();
    }
    // One digit on either side of the point is enough: ".5" and "5." are numbers, "." and "-" give
    // 0.
    if (mantissa == 0) {
        return 0;
    }
    // end takes in an exponent only if it has digits: "2e3" gives 2000, while "2e+" falls back to
    // this point and gives 2.
    size_t end = i;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        if (digits() > 0) {
            end = i;
        }
    }
    // strtod in the C locale, so that the separator is always ".".
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // Copied because strtod_l needs a terminated string, which a view does not promise.
    const std::string text(s.substr(start, end - start));
    return strtod_l(text.c_str(), nullptr, cLocale);
}

bool boolValue(std::string_view s) {
    size_t i = skipWhitespace(s);
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    // Zeros decide nothing, the first character after them does: "007" is true by its 7, "000"
    // runs out and is false, and "0.5" is false because it stops at the point.
    while (i < s.size() && s[i] == '0') {
        ++i;
    }
    if (i >= s.size()) {
        return false;
    }
    const char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// ---- "/" paths ------------------------------------------------------------

std::string lastPathComponent(std::string_view path) {
    const std::string fixed = fixSlashes(path);
    if (fixed.size() <= 1) {
        return fixed;  // "", "/" or a one-character name
    }
    // fixSlashes has already removed a trailing slash, so "/a/b/" gives "b" and not an empty name.
    const size_t slash = fixed.rfind('/');
    return slash == std::string::npos ? fixed : fixed.substr(slash + 1);
}

std::string deletingLastPathComponent(std::string_view path) {
    const std::string fixed = fixSlashes(path);
    if (fixed == "/") {
        return fixed;
    }
    const size_t slash = fixed.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    // In "/a" the slash is at 0, and cutting there would lose the root and leave an empty path.
    return slash == 0 ? std::string("/") : fixed.substr(0, slash);
}

std::string appendingPathComponent(std::string_view path, std::string_view component) {
    if (component.empty()) {
        return std::string(path);
    }
    // Joining to an empty path would put a slash in front and make a relative component absolute.
    if (path.empty()) {
        return fixSlashes(component);
    }
    std::string joined;
    joined.reserve(path.size() + 1 + component.size());
    // The slash goes in regardless and extra ones are reduced afterwards: "a/" with "/b" is first
    // "a///b", then "a/b".
    joined.append(path).push_back('/');
    joined.append(component);
    if (hasSlashesToFix(joined)) return fixSlashes(joined);
    return joined;
}

std::string pathExtension(std::string_view path) {
    const std::string fixed = fixSlashes(path);
    const std::optional<size_t> at = startOfPathExtension(fixed);
    // For "a." the offset equals the size, which substr allows; the result is empty, just as for a
    // name without an extension.
    return at ? fixed.substr(*at) : std::string();
}

std::string deletingPathExtension(std::string_view path) {
    const std::string fixed = fixSlashes(path);
    const std::optional<size_t> at = startOfPathExtension(fixed);
    // The offset points behind the dot, so one less drops the dot too: "a/b.txt" gives 4 and is
    // cut at 3, leaving "a/b".
    return at ? fixed.substr(0, *at - 1) : fixed;
}

std::string appendingPathExtension(std::string_view path, std::string_view extension) {
    const std::string fixed = fixSlashes(path);
    // A slash in the extension would start a new component. In these cases path comes back as
    // given, whereas the normal result has its slashes fixed.
    if (fixed.empty() || fixed == "/" || extension.empty() || contains(extension, "/")) {
        return std::string(path);
    }
    return fixed + "." + std::string(extension);
}

std::vector<std::string> pathComponents(std::string_view path) {
    std::vector<std::string> out;
    if (path.empty()) {
        return out;
    }
    if (path.front() == '/') {
        out.emplace_back("/");
    }
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') {
            ++i;
        }
        if (i == path.size()) {
            break;
        }
        const size_t start = i;
        while (i < path.size() && path[i] != '/') {
            ++i;
        }
        out.emplace_back(path.substr(start, i - start));
    }
    // A trailing slash is kept as a last "/" component: "/a//b/" gives "/", "a", "b", "/". The
    // size test keeps a lone "/" from being listed twice.
    if (path.size() > 1 && path.back() == '/') {
        out.emplace_back("/");
    }
    return out;
}

std::string pathWithComponents(const std::vector<std::string>& components) {
    std::string out;
    for (const std::string& c : components) {
        // Pieces are added until the first non-empty one begins the path. A final "/" piece is
        // absorbed: "/", "a", "/" gives "/a", so splitting and joining does not bring back a
        // trailing slash.
        out = out.empty() ? fixSlashes(c) : appendingPathComponent(out, c);
    }
    return out;
}

}  // namespace platform
