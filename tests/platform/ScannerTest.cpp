/*
 * Checks the character set and the text scanner, whose scans skip leading white space, advance on
 * success and leave the location alone on failure. Most tests run one scanner through several
 * calls, so each expectation depends on where the previous scan stopped. Locations are counted in
 * UTF-16 units although the text is given as UTF-8.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "CharacterSet.h"
#include "Scanner.h"
#include "Strings.h"

using platform::CharacterSet;
using platform::Scanner;

TEST(CharacterSet, MembersAreCodePointsOfTheText) {
    const CharacterSet set = CharacterSet::withCharactersInString("/-é😀");
    for (char32_t c : {U'/', U'-', U'é', U'😀'}) {
        EXPECT_TRUE(set.characterIsMember(c)) << static_cast<uint32_t>(c);
    }
    // 0xC3 is the first UTF-8 byte of é, so finding it would mean the set holds bytes instead of
    // code points.
    for (char32_t c : {U'e', U' ', U'\0', char32_t{0xC3}, char32_t{0xFFFD}}) {
        EXPECT_FALSE(set.characterIsMember(c)) << static_cast<uint32_t>(c);
    }
    EXPECT_TRUE(CharacterSet::withCharactersInString("").isEmpty());
    // An ill-formed byte is read as U+FFFD, and that becomes the member.
    EXPECT_TRUE(CharacterSet::withCharactersInString("\xff").characterIsMember(0xFFFD));
}

TEST(Scanner, IntegersTakeASignClampAndLeaveFailuresInPlace) {
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
        size_t location;  // after the scan
    };
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    // A clamped number is still consumed whole: the 23 nines stop at location 23, before the
    // space. A sign with no digit right after it fails, and the location returns to 0, ahead of
    // any white space that was skipped.
    const Case cases[] = {
        {"  42 ", true, 42, 4},
        {"\n\t-7x", true, -7, 4},
        {"+5", true, 5, 2},
        {"007", true, 7, 3},
        {"9223372036854775807", true, kMax, 19},
        {"9223372036854775808", true, kMax, 19},
        {"99999999999999999999999 1", true, kMax, 23},
        {"-9223372036854775808", true, kMin, 20},
        {"-99999999999999999999999", true, kMin, 24},
        {"  -", false, 0, 0},
        {"- 5", false, 0, 0},
        {"abc", false, 0, 0},
        {"", false, 0, 0},
        {"\xef\xbc\x95", false, 0, 0},  // a full-width digit is not a digit
    };
    for (const Case& c : cases) {
        Scanner scanner(c.text);
        // Failing rows expect 0, so a failed scan must not leave a partial number here.
        int64_t value = 0;
        EXPECT_EQ(scanner.scanInteger(&value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(scanner.scanLocation(), c.location) << c.text;
    }
}

TEST(Scanner, NamesMatchIgnoringCaseAndComposition) {
    Scanner scanner("  jAnUaRy 5");
    std::string read;
    EXPECT_FALSE(scanner.scanString("February"));
    EXPECT_EQ(scanner.scanLocation(), 0u);
    EXPECT_TRUE(scanner.scanString("January", &read));
    EXPECT_EQ(read, "jAnUaRy");
    // Two spaces and seven letters; the text read keeps its own case and leaves out the spaces.
    EXPECT_EQ(scanner.scanLocation(), 9u);

    // Decomposed text against a composed name, and the other way round.
    EXPECT_TRUE(Scanner(platform::nfd("FÉVRIER")).scanString("février"));
    EXPECT_TRUE(Scanner("août").scanString(platform::nfd("AOÛT")));
    // A base letter never matches the first half of a decomposed one.
    Scanner accent("e\xcc\x81t\xc3\xa9");
    EXPECT_FALSE(accent.scanString("e"));
    EXPECT_EQ(accent.scanLocation(), 0u);
    // An empty string never counts as found, and a text that ends too early is no match.
    EXPECT_FALSE(Scanner("abc").scanString(""));
    EXPECT_FALSE(Scanner("ab").scanString("abc"));
}

TEST(Scanner, RunsOfASetAndTextUpToAMarker) {
    const CharacterSet separators = CharacterSet::withCharactersInString("/-");
    Scanner scanner(" //-x/");
    std::string read;
    // The leading space is skipped and not returned, so the run of three ends at location 4. There
    // the x is no member, and the next scan fails without moving.
    EXPECT_TRUE(scanner.scanCharactersFromSet(separators, &read));
    EXPECT_EQ(read, "//-");
    EXPECT_EQ(scanner.scanLocation(), 4u);
    EXPECT_FALSE(scanner.scanCharactersFromSet(separators));
    EXPECT_EQ(scanner.scanLocation(), 4u);

    // The text before the marker keeps its trailing white space; the marker
    // matches in any case; at the marker nothing is scanned.
    Scanner zone("  PST  xXx rest");
    EXPECT_TRUE(zone.scanUpToString("XXX", &read));
    EXPECT_EQ(read, "PST  ");
    EXPECT_FALSE(zone.scanUpToString("XXX"));
    EXPECT_TRUE(zone.scanString("XXX"));
    // The marker does not occur again, so everything up to the end is taken. At the end there is
    // nothing left to take, and the same call fails.
    EXPECT_TRUE(zone.scanUpToString("XXX", &read));
    EXPECT_EQ(read, "rest");
    EXPECT_TRUE(zone.isAtEnd());
    EXPECT_FALSE(zone.scanUpToString("XXX"));

    // Up to a set: multi-byte members stop the run; at a member nothing is scanned.
    const CharacterSet times = CharacterSet::withCharactersInString("x\xc3\x97");
    Scanner size(" 12 px \xc3\x97 9");
    // The x of "px" is itself a member, so the run stops after "12 p".
    EXPECT_TRUE(size.scanUpToCharactersFromSet(times, &read));
    EXPECT_EQ(read, "12 p");
    EXPECT_TRUE(size.scanCharactersFromSet(times, &read));
    EXPECT_EQ(read, "x");
    // The space before the multiplication sign is skipped first, which puts the scanner at a
    // member with nothing to return.
    EXPECT_FALSE(size.scanUpToCharactersFromSet(times));
    EXPECT_TRUE(size.scanCharactersFromSet(times, &read));
    EXPECT_EQ(read, "\xc3\x97");
    EXPECT_TRUE(size.scanUpToCharactersFromSet(times, &read));
    EXPECT_EQ(read, "9");
    EXPECT_FALSE(size.scanUpToCharactersFromSet(times));
}

TEST(Scanner, LocationsCountUtf16UnitsAndIllFormedBytesReadAsReplacements) {
    // The emoji takes 2 units, so with the space, the digit and the three closing white space
    // characters the text is 7 units long. After the 5 the location is 2 + 2 = 4, and isAtEnd() is
    // already true because only white space remains.
    Scanner scanner("\xf0\x9f\x98\x80 5 \n ");
    EXPECT_FALSE(scanner.isAtEnd());
    EXPECT_TRUE(scanner.scanString("\xf0\x9f\x98\x80"));
    EXPECT_EQ(scanner.scanLocation(), 2u);
    int64_t value = 0;
    EXPECT_TRUE(scanner.scanInteger(&value));
    EXPECT_EQ(scanner.scanLocation(), 4u);
    EXPECT_TRUE(scanner.isAtEnd());
    scanner.setScanLocation(1);  // between the halves of the pair
    EXPECT_EQ(scanner.scanLocation(), 0u);
    // A location past the end is clamped to the length.
    scanner.setScanLocation(1000);
    EXPECT_EQ(scanner.scanLocation(), 7u);

    // Each of the two bad bytes becomes one U+FFFD, which can then be scanned like any other
    // character.
    Scanner broken("\xff\xc3 5");
    EXPECT_TRUE(platform::isValidUtf8(broken.string()));
    EXPECT_FALSE(broken.scanInteger(&value));
    EXPECT_TRUE(broken.scanString("\xef\xbf\xbd\xef\xbf\xbd"));
    EXPECT_TRUE(broken.scanInteger(&value));
    EXPECT_EQ(value, 5);
}
