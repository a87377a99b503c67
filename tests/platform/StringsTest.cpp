/*
 * Checks the string helpers: UTF-8 validity and UTF-16 offsets, normalization, case mapping,
 * comparison and sort keys, splitting, trimming, lenient number parsing and slash paths. Most
 * tests walk a table of inputs and expected results, and a failing row prints its input. Offsets
 * are given in UTF-16 units while the text is UTF-8, and ill-formed bytes are expected to come
 * back as U+FFFD. Locale-dependent comparisons either name their locale or pin it for a scope,
 * except for one test that uses the process's own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "DateTime.h"
#include "Strings.h"

using namespace platform;

namespace {

// Escapes non-ASCII bytes so that failures are readable.
std::string shown(std::string_view s) {
    std::string out;
    // Read as unsigned, because a negative char would be widened and printed with extra leading F
    // digits.
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            // A backslash, an x, two hex digits and the terminator take 5 bytes.
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

}  // namespace

TEST(StringsUtf, ValidityOfUtf8) {
    struct Case { const char* text; bool valid; } cases[] = {
        {"", true},
        {"abc", true},
        {"\xC3\xA9", true},              // é
        {"\xF0\x9F\x98\x80", true},      // U+1F600
        {"\xC3", false},                 // cut short
        {"\xC0\xAF", false},             // overlong "/"
        {"\xED\xA0\x80", false},         // a surrogate
        {"\xF4\x90\x80\x80", false},     // above U+10FFFF
        {"a\xFF" "b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidUtf8(c.text), c.valid) << shown(c.text);
    }
}

// Long ASCII runs are checked by words: a bad or multi-byte sequence at any
// place within or after them must still be seen.
TEST(StringsUtf, ValidityAfterAsciiRunsAtEveryOffset) {
    // Lengths 0 to 19 place the sequence at each offset of two 8-byte words and a little beyond.
    for (size_t at = 0; at <= 19; ++at) {
        std::string ascii(at, 'a');
        EXPECT_FALSE(isValidUtf8(ascii + "\xFF" + std::string(9, 'b'))) << at;
        EXPECT_FALSE(isValidUtf8(ascii + "\xE2\x82")) << at;          // cut short at the end
        EXPECT_TRUE(isValidUtf8(ascii + "\xE2\x82\xAC" + std::string(at, 'c'))) << at;  // €
        // A continuation byte with no lead byte before it is invalid, however much valid text
        // precedes it.
        EXPECT_FALSE(isValidUtf8(ascii + "\xE2\x82\xAC" + std::string(at, 'c') + "\x80")) << at;
        // NUL is valid inside a text. It is added through a std::string because a plain literal
        // would end at it.
        EXPECT_TRUE(isValidUtf8(ascii + std::string(1, '\0') + "z")) << at;
    }
}

TEST(StringsUtf, Utf16LengthCountsAstralCharactersTwice) {
    // A code point above U+FFFF counts as two units, so "a", the emoji and "b" give 1 + 2 + 1 = 4.
    // A truncated sequence counts as a single U+FFFD however many bytes it has, so E2 82 followed
    // by x gives 2.
    struct Case { const char* text; size_t length; } cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xC3\xA9", 1},                 // é precomposed
        {"e\xCC\x81", 2},                // e + combining acute
        {"\xF0\x9F\x98\x80", 2},         // U+1F600
        {"a\xF0\x9F\x98\x80" "b", 4},
        {"\xE2\x82\xAC", 1},             // U+20AC
        {"\xFF", 1},                     // ill-formed: one U+FFFD
        {"\xE2\x82" "x", 2},             // truncated sequence, then x
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16Length(c.text), c.length) << shown(c.text);
    }
}

TEST(StringsUtf, SubstringByUtf16RangeRefusesOutOfRangeAndSplitPairs) {
    // The literal is split because b is also a hex digit and would be read as part of the escape
    // before it.
    const std::string s = "a\xF0\x9F\x98\x80" "b";  // a, U+1F600 (2 units), b
    // The units are a at 0, the pair at 1 and 2, and b at 3, with the end at 4. An empty range at
    // 4 is allowed, one at 5 is not. With location 1 and length SIZE_MAX the sum wraps round to 0,
    // so a bounds check that simply added the two would accept it.
    struct Case { size_t location, length; std::optional<std::string> expected; } cases[] = {
        {0, 4, s},
        {1, 2, "\xF0\x9F\x98\x80"},
        {0, 1, "a"},
        {3, 1, "b"},
        {4, 0, ""},
        {2, 1, std::nullopt},  // starts on the second half of the pair
        {1, 1, std::nullopt},  // ends between the halves
        {3, 2, std::nullopt},  // runs past the end
        {5, 0, std::nullopt},
        {1, SIZE_MAX, std::nullopt},
        {SIZE_MAX, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(substringWithUtf16Range(s, c.location, c.length), c.expected) << c.location << "," << c.length;
    }
    // The é is one unit but two bytes, so three units come back as four bytes.
    EXPECT_EQ(substringWithUtf16Range("h\xC3\xA9llo", 1, 3), "\xC3\xA9ll");
    // Ill-formed input never comes back as ill-formed output.
    EXPECT_EQ(substringWithUtf16Range("a\xFF" "b", 1, 1), "\xEF\xBF\xBD");
}

TEST(StringsUtf, TruncationAndOffsetsNeverCutAPair) {
    const std::string s = "a\xF0\x9F\x98\x80" "b";
    EXPECT_EQ(truncatedToUtf16Length(s, 0), "");
    // Two units would end between the halves, so the whole pair is left out and the result is
    // shorter than the limit.
    EXPECT_EQ(truncatedToUtf16Length(s, 2), "a");
    EXPECT_EQ(truncatedToUtf16Length(s, 3), "a\xF0\x9F\x98\x80");
    EXPECT_EQ(truncatedToUtf16Length(s, 99), s);

    // In bytes, a is at 0, the emoji at 1 to 4, b at 5 and the end at 6. Unit 2 lies inside the
    // pair and unit 5 past the end, so neither has a byte offset.
    struct Case { size_t utf16; std::optional<size_t> byte; } cases[] = {
        {0, 0}, {1, 1}, {2, std::nullopt}, {3, 5}, {4, 6}, {5, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8OffsetForUtf16Offset(s, c.utf16), c.byte) << c.utf16;
    }
    EXPECT_EQ(utf16OffsetForUtf8Offset(s, 5), 3u);
    // An offset inside a sequence counts as the start of that sequence, and one past the end
    // counts as the end.
    EXPECT_EQ(utf16OffsetForUtf8Offset(s, 3), 1u);  // inside the 4-byte sequence
    EXPECT_EQ(utf16OffsetForUtf8Offset(s, 100), 4u);

    // A high surrogate without its partner has no UTF-8 form and turns into U+FFFD. Properly
    // paired text survives the round trip.
    const std::u16string lone = {u'a', static_cast<char16_t>(0xD83D), u'b'};
    EXPECT_EQ(fromUtf16(lone), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(fromUtf16(toUtf16(s)), s);
}

TEST(StringsNormalization, DecomposesAndComposes) {
    // Each row is checked in both directions, so it may hold only texts that compose back to
    // exactly the first column.
    struct Case { const char* composed; const char* decomposed; } cases[] = {
        {"\xC3\xA9", "e\xCC\x81"},                       // é
        {"\xC3\x85", "A\xCC\x8A"},                       // Å
        {"caf\xC3\xA9 M\xC3\xBCnchen", "cafe\xCC\x81 Mu\xCC\x88nchen"},
        {"\xE1\xB9\xA9", "s\xCC\xA3\xCC\x87"},           // ṩ: marks in canonical order
        {"\xED\x95\x9C", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB"},  // 한 as three jamo
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nfd(c.composed), c.decomposed) << shown(c.composed);
        EXPECT_EQ(nfc(c.decomposed), c.composed) << shown(c.decomposed);
    }
    // Tested one way only, because composing the result gives the letter U+00C5 and not the
    // Angstrom sign.
    EXPECT_EQ(nfd("\xE2\x84\xAB"), "A\xCC\x8A");         // Angstrom sign
    // The dot below sorts before the dot above in canonical order, whichever was typed first.
    EXPECT_EQ(nfd("s\xCC\x87\xCC\xA3"), "s\xCC\xA3\xCC\x87");  // reordered marks
    EXPECT_EQ(nfd("a\xFF"), "a\xEF\xBF\xBD");
}

TEST(StringsCase, FullMappingsWithoutALocale) {
    // A mapping may change the length: ß stays in lower case, becomes SS in upper case and ss when
    // folded. Sigma shows why folding is not lowercasing: at the end of a word lowercasing gives
    // the final form, while folding gives the ordinary one, so that both forms compare equal.
    struct Case { const char* text; const char* lower; const char* upper; const char* folded; } cases[] = {
        {"ABC def", "abc def", "ABC DEF", "abc def"},
        {"\xC3\x80\xC3\x89\xC3\x8E", "\xC3\xA0\xC3\xA9\xC3\xAE", "\xC3\x80\xC3\x89\xC3\x8E", "\xC3\xA0\xC3\xA9\xC3\xAE"},
        {"stra\xC3\x9F" "e", "stra\xC3\x9F" "e", "STRASSE", "strasse"},
        {"\xEF\xAC\x81", "\xEF\xAC\x81", "FI", "fi"},  // ﬁ ligature
        {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82", "\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x83"},
        // Dotted capital I: no Turkish rules.
        {"\xC4\xB0", "i\xCC\x87", "\xC4\xB0", "i\xCC\x87"},
        {"I", "i", "I", "i"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lowercaseString(c.text), c.lower) << shown(c.text);
        EXPECT_EQ(uppercaseString(c.text), c.upper) << shown(c.text);
        EXPECT_EQ(foldedCase(c.text), c.folded) << shown(c.text);
    }
}

TEST(StringsCase, LowercaseDecomposedForm) {
    // The form is lower case with the marks split off, so É becomes e followed by a combining
    // acute. Characters that have neither a case nor a decomposition pass through unchanged.
    struct Case { const char* text; const char* form; } cases[] = {
        {"THE Cat", "the cat"},
        {"\xC3\x89t\xC3\xA9", "e\xCC\x81te\xCC\x81"},  // Été: lower case and marks split off
        {"\xC3\x85", "a\xCC\x8A"},                        // Å
        {"\xC4\xB0", "i\xCC\x87"},                        // dotted capital I
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},               // euro sign stays
        {"a\xFF", "a\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(lowercaseDecomposedString(c.text), c.form) << shown(c.text);
}

TEST(StringsCompare, OptionsTable) {
    constexpr unsigned CI = kCompareCaseInsensitive;
    constexpr unsigned NUM = kCompareNumeric;
    constexpr unsigned LIT = kCompareLiteral;
    // With the numeric option a run of digits counts by its value, so 02 equals 2 and "file02b"
    // against "file2a" is decided by the letters after it. Long runs must not be squeezed into an
    // integer: 23 nines still sort below a 1 with 23 zeros. The literal option drops canonical
    // equivalence, so é (U+00E9) sorts above a plain e.
    struct Case { const char* a; const char* b; unsigned options; int expected; } cases[] = {
        {"file2", "File10", CI | NUM, -1},
        {"File10", "file2", CI | NUM, 1},
        {"file2", "file10", 0, 1},                  // without numeric: "2" > "1"
        {"file2", "File10", NUM, 1},                // with case: "f" > "F"
        {"file02", "file2", CI | NUM, 0},           // same value
        {"file02b", "file2a", CI | NUM, 1},
        {"x9", "x10", NUM, -1},
        {"n99999999999999999999999", "n100000000000000000000000", NUM, -1},  // no overflow
        {"a", "B", CI, -1},
        {"a", "B", 0, 1},
        {"abc", "abcd", 0, -1},
        {"", "", 0, 0},
        {"", "a", CI, -1},
        {"\xC3\xA9", "e\xCC\x81", 0, 0},            // canonically equivalent
        {"\xC3\xA9", "e\xCC\x81", LIT, 1},
        {"\xC3\x89", "e\xCC\x81", CI, 0},
        {"STRASSE", "stra\xC3\x9F" "e", CI, 0},
        {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82", CI, 0},  // final sigma folds
        {"\xC3\x84pfel", "\xC3\xA4PFEL", CI, 0},
        // UTF-16 order: a surrogate (U+D83D) sorts below U+FF21.
        {"\xF0\x9F\x98\x80", "\xEF\xBC\xA1", 0, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare(c.a, c.b, c.options), c.expected) << shown(c.a) << " vs " << shown(c.b) << " options " << c.options;
        // Swapping the operands must negate the result, which exposes a rule applied to one side
        // only.
        EXPECT_EQ(compare(c.b, c.a, c.options), -c.expected) << shown(c.b) << " vs " << shown(c.a) << " reversed";
    }
    EXPECT_EQ(caseInsensitiveCompare("Zebra", "apple"), 1);
}

TEST(StringsCompare, LocalizedUsesTheLocaleCollation) {
    // Pins the locale for this scope, so the results do not depend on the machine.
    ScopedEnvironment env(Date{0}, "UTC", "en_US");
    constexpr unsigned CI = kCompareCaseInsensitive;
    // Collation looks at letters first and at case only to break a tie, so "a" comes before "B"
    // and also just before "A". Ignoring case does not ignore accents, and without the numeric
    // option "file2" still sorts after "file10".
    struct Case { const char* a; const char* b; unsigned options; int expected; } cases[] = {
        {"a", "B", 0, -1},                          // letters before case
        {"a", "A", CI, 0},
        {"a", "A", 0, -1},
        {"file2", "File10", CI | kCompareNumeric, -1},
        {"file2", "file10", CI, 1},
        {"cote", "c\xC3\xB4te", CI, -1},            // accents still count
        {"\xC3\xA9", "e\xCC\x81", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(localizedCompare(c.a, c.b, c.options), c.expected) << shown(c.a) << " vs " << shown(c.b);
    }
    // Swedish sorts "ö" after "z"; the environment's English does not.
    EXPECT_EQ(localizedCompare("\xC3\xB6", "z", 0, "sv_SE"), 1);
    EXPECT_EQ(localizedCompare("\xC3\xB6", "z", 0), -1);
}

// The C and POSIX locales (the default of many servers) ignore case when
// asked to, as the root locale does: no code-point order.
TEST(StringsCompare, CAndPosixCollateAsRoot) {
    constexpr unsigned CI = kCompareCaseInsensitive;
    constexpr unsigned CIN = kCompareCaseInsensitive | kCompareNumeric;
    // The first row tells collation from code-point order: ignoring case, e comes before v, so
    // "MVI" sorts after "Memo", whereas by code point the capital V would come before the small e.
    struct Case { const char* a; const char* b; unsigned options; int expected; } cases[] = {
        {"MVI_0025.MOV", "Memo_0026.m4a", CIN, 1},
        {"Cherry", "apple 2", CI, 1},
        {"Landscape", "landscape", CI, 0},
        {"IMG 2", "img 10", CIN, -1},
        {"a", "B", 0, -1},
    };
    for (const char* locale : {"C", "POSIX", "C.UTF-8", "en_US_POSIX", "en_US"}) {
        for (const auto& c : cases) {
            EXPECT_EQ(localizedCompare(c.a, c.b, c.options, locale), c.expected) << locale << ": " << c.a << " vs " << c.b;
        }
        // The same through the environment's locale.
        ScopedEnvironment env(Date{0}, "UTC", locale);
        // No locale is passed, so the pinned one decides. It is set up anew for each pass of the
        // outer loop and ends with it.
        for (const auto& c : cases) {
            EXPECT_EQ(localizedCompare(c.a, c.b, c.options), c.expected) << locale << " pinned: " << c.a << " vs " << c.b;
        }
    }
}

// The process's own locale, unpinned: ctest runs this under LC_ALL=C too.
TEST(StringsCompare, EnvironmentLocaleIgnoresCase) {
    // Nothing is pinned here, so the checks keep to relations that are expected whatever locale
    // the process started with.
    EXPECT_EQ(localizedCompare("Landscape", "landscape", kCompareCaseInsensitive), 0);
    EXPECT_EQ(localizedCompare("MVI_0025.MOV", "Memo_0026.m4a", kCompareCaseInsensitive | kCompareNumeric), 1);
    // Keys are compared as plain bytes, without another look at the locale.
    EXPECT_GT(collationKey("Cherry", kCompareCaseInsensitive), collationKey("apple 2", kCompareCaseInsensitive));
}

// Keys order as the comparisons they stand for, texts of any length.
TEST(StringsCompare, KeysOrderAsTheirComparisons) {
    constexpr unsigned CI = kCompareCaseInsensitive;
    constexpr unsigned CIN = kCompareCaseInsensitive | kCompareNumeric;
    // Two texts share these 5000 characters and differ only by a last y, so a key cut to a fixed
    // size would make them look equal.
    const std::string longName(5000, 'x');
    const std::vector<std::string> texts = {
        "", "a", "A", "B", "apple 2", "Cherry", "file2", "File10", "file10", "cote", "c\xC3\xB4te", "\xC3\xA9", "e\xCC\x81",
        "\xC3\x84pfel", "\xC3\xA4PFEL", "\xF0\x9F\x98\x80", "\xEF\xBC\xA1", "Stra\xC3\x9F" "e", "STRASSE", "\xFF\xFE bad",
        longName, longName + "y", "MVI_0025.MOV", "Memo_0026.m4a",
    };
    // std::string::compare promises only the sign of its result, while the comparisons return
    // exactly -1, 0 or 1.
    auto sign = [](int r) { return r < 0 ? -1 : (r > 0 ? 1 : 0); };
    for (const char* locale : {"en_US", "C", "sv_SE"}) {
        for (unsigned options : {0u, CI, CIN}) {
            // Takes the 24 texts in every ordered pair, each with itself included, so equal texts
            // must give equal keys and both directions must agree. The list has equivalent
            // spellings, an ill-formed text and the empty one.
            for (const std::string& a : texts) {
                const std::string ka = collationKey(a, options, locale);
                for (const std::string& b : texts) {
                    EXPECT_EQ(sign(ka.compare(collationKey(b, options, locale))), localizedCompare(a, b, options, locale))
                        << locale << " " << options << ": " << shown(a.substr(0, 20)) << " vs " << shown(b.substr(0, 20));
                }
            }
        }
    }
    // The same check for the comparison without a locale, over default, case-insensitive and
    // literal options.
    for (unsigned options : {0u, CI, unsigned{kCompareLiteral}}) {
        for (const std::string& a : texts) {
            for (const std::string& b : texts) {
                EXPECT_EQ(sign(comparisonKey(a, options).compare(comparisonKey(b, options))), compare(a, b, options))
                    << options << ": " << shown(a.substr(0, 20)) << " vs " << shown(b.substr(0, 20));
            }
        }
    }
}

TEST(StringsSearch, CaseInsensitivePrefixLength) {
    // The result counts bytes of the text, not of the prefix: a decomposed ä makes the match 5
    // bytes long although the prefix has 4. The ß folds to ss, so "STRASS" covers S, t, r, a and
    // the two bytes of ß, 6 in all, while "STRAS" would end in the middle of it and fails. No
    // match is nullopt, which differs from the 0 of an empty prefix.
    struct Case { const char* text; const char* prefix; std::optional<size_t> bytes; } cases[] = {
        {"JANUARY 5", "january", 7},
        {"Mai 2010", "mai", 3},
        {"ma", "mai", std::nullopt},
        {"abc", "", 0},
        {"", "a", std::nullopt},
        {"J\xC3\xA4nner", "J\xC3\x84N", 4},          // precomposed ä
        {"Ja\xCC\x88nner", "J\xC3\x84N", 5},         // decomposed text, precomposed prefix
        {"J\xC3\xA4nner", "JA\xCC\x88N", 4},         // and the other way round
        {"e\xCC\x81t\xC3\xA9", "e", std::nullopt},   // never half of "é"
        {"Stra\xC3\x9F" "e", "STRASS", 6},
        {"Stra\xC3\x9F" "e", "STRAS", std::nullopt},  // half of "ß" is no match
        {"PM", "pm", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(caseInsensitivePrefixLength(c.text, c.prefix), c.bytes) << shown(c.text) << " / " << shown(c.prefix);
    }
    EXPECT_TRUE(hasPrefixIgnoringCase("December", "DEC"));
    EXPECT_FALSE(hasPrefixIgnoringCase("Dec", "DECEMBER"));
    // A base letter under a long run of marks is one character, matched whole or not at all.
    std::string marked = "e";
    for (int i = 0; i < 3000; ++i) marked += "\xCC\x81";
    // The prefix carries one mark and the text 3000, so it would cover only part of a character.
    // The full text of 1 + 3000 * 2 = 6001 bytes does match.
    EXPECT_EQ(caseInsensitivePrefixLength(marked + "x", "e\xCC\x81"), std::nullopt);
    EXPECT_EQ(caseInsensitivePrefixLength(marked + "x", marked), marked.size());

    EXPECT_TRUE(equalsIgnoringAsciiCase("modelId", "MODELID"));
    // Only A to Z are folded, so é and É stay different here.
    EXPECT_FALSE(equalsIgnoringAsciiCase("\xC3\xA9", "\xC3\x89"));
    EXPECT_FALSE(equalsIgnoringAsciiCase("uuid", "uuids"));
    EXPECT_TRUE(hasPrefixIgnoringAsciiCase("CREATE TABLE x", "create"));
    // A text shorter than the prefix must fail without being read past its end.
    EXPECT_FALSE(hasPrefixIgnoringAsciiCase("cr", "create"));
    EXPECT_TRUE(contains("a#?b", "#?"));
    EXPECT_FALSE(contains("a#b", "#?"));
}

TEST(StringsSplit, SplitJoinReplace) {
    using V = std::vector<std::string>;
    // A text with n separators gives n + 1 pieces, empty ones included, so "," gives two and an
    // empty text gives one. An empty separator never matches and leaves the text whole.
    struct Case { const char* text; const char* separator; V pieces; } cases[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {"", ",", {""}},
        {",", ",", {"", ""}},
        {"a#?b#?", "#?", {"a", "b", ""}},
        {"abc", "", {"abc"}},
        {"1,2,3", ", ", {"1,2,3"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(componentsSeparatedByString(c.text, c.separator), c.pieces) << c.text;
        // Joining has to undo the split exactly, empty pieces included.
        if (*c.separator) {
            EXPECT_EQ(componentsJoinedByString(c.pieces, c.separator), c.text);
        }
    }
    EXPECT_EQ(componentsJoinedByString({}, ","), "");

    EXPECT_EQ(replacingOccurrences("a/b/c", "/", "%"), "a%b%c");
    // Matches are taken from the left and do not overlap: the first two letters become b and the
    // third stays.
    EXPECT_EQ(replacingOccurrences("aaa", "aa", "b"), "ba");
    // The replacement contains the text searched for, so what was inserted must not be searched
    // again.
    EXPECT_EQ(replacingOccurrences("100%_\\", "%", "\\%"), "100\\%_\\");
    EXPECT_EQ(replacingOccurrences("abc", "", "x"), "abc");
}

TEST(StringsTrim, WhitespaceNewlinesAndCustomSets) {
    // White space goes by Unicode, not just ASCII, and is removed only at the ends: the space
    // within "x y" stays. A text of nothing but white space becomes empty.
    struct Case { const char* text; const char* trimmed; } cases[] = {
        {"  \t\nabc \xE2\x80\xA8", "abc"},           // U+2028 at the end
        {"\xC2\xA0x y\xE3\x80\x80", "x y"},          // NBSP and ideographic space (Zs)
        {"\xC2\x85x\x0B", "x"},                      // NEL and VT
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},          // zero-width space is not white space
        {" \n ", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimmingWhitespaceAndNewlines(c.text), c.trimmed) << shown(c.text);
    }
    // The second argument is a set of characters, so their order there does not matter. Trimming
    // stops at the first character outside the set on either side, which keeps the space before c.
    EXPECT_EQ(trimmingCharacters("{[ab c]} ()", "{}()[] "), "ab c");
    // Members are whole characters, so both bytes of é go together.
    EXPECT_EQ(trimmingCharacters("\xC3\xA9x\xC3\xA9", "\xC3\xA9"), "x");
    EXPECT_EQ(trimmingCharacters("abc", ""), "abc");
}

TEST(StringsNumbers, LenientPrefixParsing) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    // Leading white space is skipped, the no-break space included, and reading stops at the first
    // character that does not fit. No digits gives 0, which a caller cannot tell from a real 0,
    // and a value too large is clamped to the nearest limit.
    struct IntCase { const char* text; int64_t value; } ints[] = {
        {" 42abc", 42}, {"-17", -17}, {"+5", 5}, {"abc", 0}, {"", 0}, {"  \n 12", 12}, {"1 2", 1},
        {"- 1", 0}, {"99999999999999999999", kMax}, {"-99999999999999999999", kMin},
        {"-9223372036854775808", kMin}, {"9223372036854775807", kMax}, {"\xC2\xA0" "7", 7},
    };
    for (const auto& c : ints) {
        EXPECT_EQ(integerValue(c.text), c.value) << shown(c.text);
    }
    // The longest valid beginning counts: "1e" has no exponent digits and reads as 1, and "1,5"
    // stops at the comma. Words such as inf and nan are not numbers here and give 0.
    struct DoubleCase { const char* text; double value; } doubles[] = {
        {"2.5", 2.5}, {" -1e3x", -1000}, {".5", 0.5}, {"5.", 5}, {"1e", 1}, {"abc", 0},
        {"1,5", 1}, {"inf", 0}, {"nan", 0}, {"+0.25", 0.25}, {"-.", 0},
    };
    for (const auto& c : doubles) {
        EXPECT_DOUBLE_EQ(doubleValue(c.text), c.value) << c.text;
    }
    // Unlike the integers, a double that is too large becomes infinity.
    EXPECT_EQ(doubleValue("1e999"), HUGE_VAL);
    // Zeros at the front do not decide: "00" is false, but "007" is true because of its 7. A
    // leading t, even on its own, is enough for true.
    struct BoolCase { const char* text; bool value; } bools[] = {
        {"YES", true}, {"no", false}, {"0", false}, {"007", true}, {"  t", true}, {"-1", true},
        {"", false}, {"00", false}, {"false", false},
    };
    for (const auto& c : bools) {
        EXPECT_EQ(boolValue(c.text), c.value) << c.text;
    }
}

TEST(StringsPaths, SlashPathRules) {
    using Fn = std::string (*)(std::string_view);
    // The function pointer lets one table drive all four functions, and the name beside it serves
    // only the failure message. Trailing slashes do not count as part of a name, and the root
    // stays the root. A dot at the start of a name begins no extension, nor does one in a parent
    // directory, and only the last dot is cut: "scratch..tiff" becomes "scratch.".
    struct Case { const char* fn; Fn f; const char* path; const char* expected; } cases[] = {
        {"last", lastPathComponent, "/tmp/scratch.tiff", "scratch.tiff"},
        {"last", lastPathComponent, "/tmp/scratch", "scratch"},
        {"last", lastPathComponent, "/tmp/", "tmp"},
        {"last", lastPathComponent, "scratch///", "scratch"},
        {"last", lastPathComponent, "/", "/"},
        {"last", lastPathComponent, "//", "/"},
        {"last", lastPathComponent, "", ""},
        {"last", lastPathComponent, "a", "a"},
        {"deleteLast", deletingLastPathComponent, "/tmp/scratch.tiff", "/tmp"},
        {"deleteLast", deletingLastPathComponent, "/tmp/lock/", "/tmp"},
        {"deleteLast", deletingLastPathComponent, "/tmp/", "/"},
        {"deleteLast", deletingLastPathComponent, "/tmp", "/"},
        {"deleteLast", deletingLastPathComponent, "/", "/"},
        {"deleteLast", deletingLastPathComponent, "scratch.tiff", ""},
        {"deleteLast", deletingLastPathComponent, "a//b", "a"},
        {"deleteLast", deletingLastPathComponent, "", ""},
        {"ext", pathExtension, "/tmp/scratch.tiff", "tiff"},
        {"ext", pathExtension, ".scratch.tiff", "tiff"},
        {"ext", pathExtension, "/tmp/", ""},
        {"ext", pathExtension, "/scratch..tiff", "tiff"},
        {"ext", pathExtension, "/tmp/scratch.tiff/", "tiff"},
        {"ext", pathExtension, ".profile", ""},
        {"ext", pathExtension, "/a/.profile", ""},
        {"ext", pathExtension, "name.", ""},
        {"ext", pathExtension, "a.b/c", ""},
        {"ext", pathExtension, "..", ""},
        {"ext", pathExtension, "/", ""},
        {"deleteExt", deletingPathExtension, "/tmp/scratch.tiff", "/tmp/scratch"},
        {"deleteExt", deletingPathExtension, "/tmp/", "/tmp"},
        {"deleteExt", deletingPathExtension, "scratch.bundle/", "scratch"},
        {"deleteExt", deletingPathExtension, "scratch..tiff", "scratch."},
        {"deleteExt", deletingPathExtension, ".tiff", ".tiff"},
        {"deleteExt", deletingPathExtension, "/", "/"},
        {"deleteExt", deletingPathExtension, "name.", "name"},
        {"deleteExt", deletingPathExtension, "a.b/c", "a.b/c"},
        {"deleteExt", deletingPathExtension, "..", ".."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.f(c.path), c.expected) << c.fn << "(\"" << c.path << "\")";
    }

    // Exactly one slash ends up at the seam, whatever either side brings, and a slash at the end
    // of the component is dropped: "/tmp//" and "/x/" give "/tmp/x". With an empty path the
    // component stays relative.
    struct JoinCase { const char* path; const char* component; const char* expected; } joins[] = {
        {"/tmp", "scratch.tiff", "/tmp/scratch.tiff"},
        {"/tmp/", "scratch.tiff", "/tmp/scratch.tiff"},
        {"/", "x", "/x"},
        {"", "x", "x"},
        {"/tmp", "", "/tmp"},
        {"/tmp/", "", "/tmp/"},  // appending nothing answers the path as it was
        {"/tmp//", "/x/", "/tmp/x"},
        {"a", "b/c", "a/b/c"},
    };
    for (const auto& c : joins) {
        EXPECT_EQ(appendingPathComponent(c.path, c.component), c.expected) << c.path << " + " << c.component;
    }

    // The extension is added after one that is already there, not in its place. A path without a
    // name, an empty extension or one containing a slash leaves the path as it was.
    struct ExtCase { const char* path; const char* ext; const char* expected; } exts[] = {
        {"/tmp/x", "jpg", "/tmp/x.jpg"},
        {"/tmp/x/", "jpg", "/tmp/x.jpg"},
        {"/tmp/x.tiff", "jpg", "/tmp/x.tiff.jpg"},
        {"", "jpg", ""},
        {"/", "jpg", "/"},
        {"x", "", "x"},
        {"x", "a/b", "x"},
    };
    for (const auto& c : exts) {
        EXPECT_EQ(appendingPathExtension(c.path, c.ext), c.expected) << c.path << " . " << c.ext;
    }

    using V = std::vector<std::string>;
    // A leading slash is a component of its own and a trailing one is kept as a last "/", while
    // repeated slashes inside collapse. Rejoining is therefore no exact inverse: "/tmp/scratch/"
    // comes back without its final slash.
    struct CompCase { const char* path; V components; const char* rejoined; } comps[] = {
        {"tmp/scratch", {"tmp", "scratch"}, "tmp/scratch"},
        {"/tmp/scratch", {"/", "tmp", "scratch"}, "/tmp/scratch"},
        {"/tmp/scratch/", {"/", "tmp", "scratch", "/"}, "/tmp/scratch"},
        {"//a//b", {"/", "a", "b"}, "/a/b"},
        {"/", {"/"}, "/"},
        {"", {}, ""},
    };
    for (const auto& c : comps) {
        EXPECT_EQ(pathComponents(c.path), c.components) << c.path;
        EXPECT_EQ(pathWithComponents(c.components), c.rejoined) << c.path;
    }
}
