/*
 * Checks printf-style formatting over dynamic values: first the conversions, then broken formats,
 * which must neither fail nor read past the arguments.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "Format.h"

using platform::Array;
using platform::stringWithFormat;
using platform::Value;

TEST(Format, ConversionsOverValues) {
    struct Case {
        const char* format;
        Array arguments;
        const char* expected;
    };
    // Integer conversions cut toward zero, so -4.9 prints as -4. Widths and precisions count
    // characters and not bytes: "é" takes two bytes but is padded with four spaces to a width of
    // five.
    const Case cases[] = {
        {"%@ has %ld photos", {"Paris", 12}, "Paris has 12 photos"},
        {"%@/%@", {3, 2.5}, "3/2.5"},
        {"%d %i %u", {-4, Value(-4.9), 7u}, "-4 -4 7"},
        {"%lu", {std::numeric_limits<uint64_t>::max()}, "18446744073709551615"},
        {"%.1f x %.2f", {1.26, 3}, "1.3 x 3.00"},
        {"%05.1f|%-4d|%4d", {2.5, 7, 7}, "002.5|7   |   7"},
        {"%x %X %o", {255, 255, 8}, "ff FF 10"},
        {"%2$@ %1$@", {"a", "b"}, "b a"},
        {"%5@|%-5@|", {"ab", "é"}, "   ab|é    |"},
        {"%.2s|%s", {"été", "x"}, "é|x"},
        {"%c%c", {0x2605, 65}, "\xe2\x98\x85" "A"},
        {"100%% sure", {}, "100% sure"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stringWithFormat(c.format, c.arguments), c.expected) << c.format;
    }
}

TEST(Format, BrokenFormatsAreHarmless) {
    struct Case {
        const char* format;
        Array arguments;
        const char* expected;
    };
    // A valid conversion without an argument writes nothing, as with position 9 of one argument. A
    // malformed one, such as position 0 or an oversized width, stays as text.
    const Case cases[] = {
        {"%@ and %@", {"one"}, "one and "},  // a missing argument writes nothing
        {"%9$@|%0$@", {"a"}, "|%0$@"},
        {"%y %", {1}, "%y %"},
        {"%99999999999999999999d", {1}, "%99999999999999999999d"},
        {"%.99999d", {1}, "%.99999d"},
        {"%ll", {1}, "%ll"},
        {"%c", {-1}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stringWithFormat(c.format, c.arguments), c.expected) << c.format;
    }
}
