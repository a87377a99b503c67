#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Exception.h"
#include "SortDescriptor.h"
#include "Value.h"

using namespace platform;

TEST(Value, TextNeverPicksBool) {
    Value v("text");
    EXPECT_EQ(v.kind(), Value::Kind::String);
    EXPECT_EQ(v.string(), "text");
    EXPECT_EQ(Value(true).kind(), Value::Kind::Bool);
}

TEST(Value, NumbersCompareAndHashAcrossKinds) {
    struct Case { Value a, b; bool equal; } cases[] = {
        {Value(1), Value(1.0), true},
        {Value(true), Value(1), true},
        {Value(uint64_t{5}), Value(int64_t{5}), true},
        {Value(2.5), Value(2), false},
        {Value(std::numeric_limits<uint64_t>::max()), Value(int64_t{-1}), false},
        {Value(9223372036854775808.0), Value(uint64_t{9223372036854775808ULL}), true},
        {Value(1), Value("1"), false},
        {Value(std::nan("")), Value(-std::nan("1")), true},
        {Value(Date{std::nan("")}), Value(Date{-std::nan("2")}), true},
        {Value(Date{0.0}), Value(Date{-0.0}), true},
        {Value(Date{1.0}), Value(1.0), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.description() << " vs " << c.b.description();
        if (c.equal) {
            EXPECT_EQ(c.a.hash(), c.b.hash());
        }
    }
    ValueSet s{Value(1), Value(1.0), Value(true), Value(2)};
    EXPECT_EQ(s.size(), 2u);
    ValueSet nans{Value(Date{std::nan("")}), Value(Date{std::nan("3")}), Value(std::nan("")), Value(std::nan("4"))};
    EXPECT_EQ(nans.size(), 2u);
}

TEST(Value, DictionaryKeepsInsertionOrderAndReplacesInPlace) {
    Dictionary d{{"b", Value(1)}, {"a", Value(2)}};
    d.set("b", Value(3));
    d.set("c", Value(4));
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d.entries()[0].first, "b");
    EXPECT_EQ(d.entries()[0].second, Value(3));
    EXPECT_TRUE(d.erase("a"));
    EXPECT_EQ(d.get("c"), Value(4));
    EXPECT_TRUE(d.get("a").isNull());
    EXPECT_EQ(d, (Dictionary{{"c", Value(4)}, {"b", Value(3)}}));
}

TEST(Value, CopyOnWriteLeavesOtherCopiesAlone) {
    Value a(Array{Value(1)});
    Value b = a;
    b.mutableArray().push_back(Value(2));
    EXPECT_EQ(a.array().size(), 1u);
    EXPECT_EQ(b.array().size(), 2u);
}

TEST(Value, DescriptionsAndConversions) {
    EXPECT_EQ(Value(2.5).description(), "2.5");
    EXPECT_EQ(Value(0.1).description(), "0.1");
    EXPECT_EQ(Value(-42).description(), "-42");
    EXPECT_EQ(Value(Date{0}).description(), "2001-01-01 00:00:00 +0000");
    EXPECT_EQ(Value(Date{-3061152000.0 + 0.75}).description(), "1904-01-01 00:00:00 +0000");
    EXPECT_EQ(Value(Date{1234567890.0 - 978307200.0}).description(), "2009-02-13 23:31:30 +0000");
    EXPECT_EQ(Value("  -17xyz").longLongValue(), -17);
    EXPECT_EQ(Value("99999999999999999999").longLongValue(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(Value(-3.7).longLongValue(), -3);
    EXPECT_TRUE(Value("yes").boolValue());
    EXPECT_FALSE(Value("0").boolValue());
}

TEST(SortDescriptor, ComparesNumbersStringsAndDatesAndRefusesTheRest) {
    struct Case { Value a, b; ComparisonResult expected; } cases[] = {
        {Value(1), Value(1.5), -1},
        {Value(true), Value(0), 1},
        {Value(2), Value(2.0), 0},
        {Value(std::numeric_limits<uint64_t>::max()), Value(int64_t{-1}), 1},
        {Value(int64_t{-1}), Value(uint64_t{1} << 63), -1},
        {Value(std::nan("")), Value(std::nan("")), 0},
        {Value(int64_t{9007199254740993}), Value(9007199254740992.0), 1},  // 2^53 + 1 against 2^53
        {Value(std::numeric_limits<uint64_t>::max()), Value(18446744073709551616.0), -1},
        {Value("abc"), Value("abd"), -1},
        {Value("e\xcc\x81"), Value("\xc3\xa9"), 0},  // canonically equivalent
        {Value(Date{5}), Value(Date{-5}), 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareValues(c.a, c.b), c.expected) << c.a.description() << " vs " << c.b.description();
        EXPECT_EQ(compareValues(c.b, c.a), -c.expected) << c.b.description() << " vs " << c.a.description();
    }
    EXPECT_THROW(compareValues(Value("1"), Value(1)), Exception);
    EXPECT_THROW(compareValues(Value(Date{1}), Value(1.0)), Exception);
    EXPECT_THROW(compareWithSelector("caseInsensitiveCompare:", Value(1), Value(2)), Exception);
    EXPECT_EQ(compareWithSelector("caseInsensitiveCompare:", Value("ABC"), Value("abc")), 0);
    EXPECT_EQ(compareWithSelector("localizedStandardCompare:", Value("file9"), Value("file10")), -1);

    Value low(Dictionary{{"info", Value(Dictionary{{"rank", Value(1)}})}});
    Value high(Dictionary{{"info", Value(Dictionary{{"rank", Value(2.5)}})}});
    Value none(Dictionary{});
    SortDescriptor up("info.rank", true), down("info.rank", false);
    EXPECT_EQ(up.compareObjectToObject(low, high), -1);
    EXPECT_EQ(down.compareObjectToObject(low, high), 1);
    EXPECT_EQ(up.compareObjectToObject(none, low), -1);  // a missing value sorts first
    EXPECT_EQ(up.compareObjectToObject(none, none), 0);
}
