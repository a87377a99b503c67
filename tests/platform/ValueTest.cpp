#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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
    EXPECT_EQ(Value("  -17xyz").longLongValue(), -17);
    EXPECT_EQ(Value("99999999999999999999").longLongValue(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(Value(-3.7).longLongValue(), -3);
    EXPECT_TRUE(Value("yes").boolValue());
    EXPECT_FALSE(Value("0").boolValue());
}
