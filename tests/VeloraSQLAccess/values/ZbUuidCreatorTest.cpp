/*
 * Checks the 22-character text form of sixteen-byte UUIDs: base64 without padding, with % in place
 * of /. Known byte strings are encoded first, then fresh UUIDs are tested for shape, and last the
 * slash and percent forms are converted into each other, singly and in arrays.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "ZbUuidCreator.h"

using platform::Array;
using platform::Value;

namespace {

// Reads two digits per byte, so hex must hold at least 32 of them; std::stoi throws on a pair that
// does not start as a number.
std::array<uint8_t, 16> bytesOf(const char* hex) {
    std::array<uint8_t, 16> b{};
    for (size_t i = 0; i < 16; ++i) b[i] = static_cast<uint8_t>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
    return b;
}

}  // namespace

TEST(ZbUuidCreator, EncodesTheSixteenBytes) {
    struct Case {
        const char* bytes;
        const char* uuid;
    } cases[] = {
        {"00112233445566778899AABBCCDDEEFF", "ABEiM0RVZneImaq7zN3u%w"},
        {"00000000000000000000000000000000", "AAAAAAAAAAAAAAAAAAAAAA"},
        {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "%%%%%%%%%%%%%%%%%%%%%w"},
        {"FBEFBEFBEFBEFBEFBEFBEFBEFBEFBEFB", "+++++++++++++++++++++w"},
        {"E621E1F8C36C495A93FC0C247A3E6E5F", "5iHh+MNsSVqT%Awkej5uXw"},
    };
    // The 128 bits fill 21 characters of six bits and leave two, padded with four zero bits: a
    // last byte FF ends in 110000, which is 48 or w.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(ZbUuidCreator::stringForUuidBytes(bytesOf(c.bytes)), c.uuid);
    }
}

TEST(ZbUuidCreator, NewUuidsHaveTheCurrentForm) {
    std::optional<std::string> a = ZbUuidCreator::universallyUniqueString();
    std::optional<std::string> b = ZbUuidCreator::newUniversallyUniqueString();
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    for (const std::string& u : {*a, *b}) {
        EXPECT_EQ(u.size(), 22u);
        EXPECT_EQ(u.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+%"), std::string::npos) << u;
        // Two data bits before four zero bits allow just the values 0, 16, 32 and 48, hence A, Q,
        // g and w.
        EXPECT_NE(std::string("AQgw").find(u.back()), std::string::npos) << u;
    }
}

TEST(ZbUuidCreator, ConvertsBetweenTheOldAndTheCurrentForm) {
    const std::string current = "ABEiM0RVZneImaq7zN3u%w", old = "ABEiM0RVZneImaq7zN3u/w";
    EXPECT_EQ(ZbUuidCreator::convertToOldUniversallyUniqueString(current), old);
    EXPECT_EQ(ZbUuidCreator::convertUniversallyUniqueString(old), current);
    EXPECT_EQ(ZbUuidCreator::convertUniversallyUniqueString(current), current);
    EXPECT_EQ(ZbUuidCreator::convertUniversallyUniqueString(std::string("a/b/c")), "a%b%c") << "every one";
    EXPECT_EQ(ZbUuidCreator::convertUniversallyUniqueString(std::string("LibraryFolder")), "LibraryFolder");
    EXPECT_TRUE(ZbUuidCreator::convertUniversallyUniqueString(Value()).isNull());

    // Texts without a slash pass through unchanged, and none here holds a % beforehand, so
    // converting back restores the array.
    Array olds{Value(old), Value("TrashFolder"), Value("x/y")};
    Array news = ZbUuidCreator::convertOldUniversallyUniqueStringsToNew(olds);
    EXPECT_EQ(news, (Array{Value(current), Value("TrashFolder"), Value("x%y")}));
    EXPECT_EQ(ZbUuidCreator::convertNewUniversallyUniqueStringsToOld(news), olds);
    EXPECT_TRUE(ZbUuidCreator::convertOldUniversallyUniqueStringsToNew({}).empty());
}
