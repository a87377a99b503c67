/*
 * Pins down the rules of the variant Value and its containers: which values are equal and hash
 * alike, how dictionaries keep order, when copies share or separate, and how values convert, print
 * and sort. Equality across numeric kinds is the thread through most of it, since sets and
 * ValueDictionary keys depend on equal values having equal hashes. The last test builds on this
 * with ordering, both for plain values and for objects compared through a key path.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

#include "KeyValueCoding.h"

#include "Exception.h"
#include "SortDescriptor.h"
#include "Value.h"

using namespace platform;

TEST(Value, TextNeverPicksBool) {
    // A string literal converts to bool by a built-in conversion, which C++ prefers over a
    // user-defined one to std::string, so text needs a constructor of its own to avoid becoming
    // true.
    Value v("text");
    EXPECT_EQ(v.kind(), Value::Kind::String);
    EXPECT_EQ(v.string(), "text");
    EXPECT_EQ(Value(true).kind(), Value::Kind::Bool);
}

TEST(Value, NumbersCompareAndHashAcrossKinds) {
    // Numbers are compared by mathematical value, not by bits: the largest uint64_t and -1 share a
    // bit pattern but differ. All NaNs count as equal, whatever their sign or payload, or a set
    // could never find one again. A date never equals a number, even with the same seconds.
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
    // The 1, 1.0 and true collapse into one member, leaving 2 beside it.
    ValueSet s{Value(1), Value(1.0), Value(true), Value(2)};
    EXPECT_EQ(s.size(), 2u);
    // The two NaN dates merge and the two NaN numbers merge, but not with each other, which leaves
    // two.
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
    // Equality ignores order: d holds b before c here, and the literal lists them the other way
    // round.
    EXPECT_EQ(d, (Dictionary{{"c", Value(4)}, {"b", Value(3)}}));
}

// Small dictionaries are searched in order and large ones through an index:
// the answers stay the same as a dictionary grows past the change and
// shrinks back below it.
TEST(Value, DictionaryAnswersAlikeSmallAndLarge) {
    Dictionary d;
    for (int i = 0; i < 60; ++i) {
        d.set("key" + std::to_string(i), Value(i));
        // After the last round key0 holds -59, which is why the shrinking loop expects that value
        // once only key0 is left.
        d.set("key0", Value(-i));  // replaced in place, never added twice
        ASSERT_EQ(d.size(), static_cast<size_t>(i + 1));
        for (int j = 1; j <= i; ++j) ASSERT_EQ(d.get("key" + std::to_string(j)), Value(j)) << i << " " << j;
        ASSERT_EQ(d.get("key0"), Value(-i));
        ASSERT_EQ(d.find("key" + std::to_string(i + 1)), nullptr);
    }
    // Erases from the newest key down to key1, so the last entry must be the next lower key each
    // time; a second erase of the same key has to report false.
    for (int i = 59; i >= 1; --i) {
        ASSERT_TRUE(d.erase("key" + std::to_string(i)));
        ASSERT_FALSE(d.erase("key" + std::to_string(i)));
        ASSERT_EQ(d.size(), static_cast<size_t>(i));
        ASSERT_EQ(d.get("key" + std::to_string(i - 1)), i - 1 ? Value(i - 1) : Value(-59)) << i;
        ASSERT_EQ(d.entries().back().first, "key" + std::to_string(i - 1));
        ASSERT_TRUE(d.get("key" + std::to_string(i)).isNull());
    }
    Dictionary big;
    // Keys are added from k29 down to k0 with values counting up, so k3 gets 29 - 3 = 26 and also
    // stands at position 26.
    for (int i = 0; i < 30; ++i) big.set("k" + std::to_string(29 - i), Value(i));
    Dictionary copy = big;
    EXPECT_EQ(copy, big);
    // The copy must look keys up in its own entries: a change through it may not show in big, nor
    // move the key.
    copy.set("k3", Value("changed"));
    EXPECT_EQ(copy.get("k3"), Value("changed"));
    EXPECT_EQ(big.get("k3"), Value(26));
    EXPECT_EQ(copy.entries()[26].first, "k3");
}

// Implicit container constructors made Array{anArray} a one-element array
// under one compiler and a copy under the other.
static_assert(!std::is_convertible_v<Array, Value>);
static_assert(!std::is_convertible_v<ValueSet, Value>);
static_assert(!std::is_convertible_v<Dictionary, Value>);
static_assert(!std::is_convertible_v<ValueDictionary, Value>);

TEST(Value, BracedArrayOfAnArrayIsACopy) {
    Array two{Value(1), Value(2)};
    // Brace initialisation prefers a list of Values whenever the array converts to one. As it
    // doesn't, this is a plain copy, and nesting has to be spelled out with Value(two) as below.
    Array copy{two};
    EXPECT_EQ(copy, two);
    Array nested{Value(two)};
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_EQ(nested[0].array(), two);
}

TEST(ValueDictionary, NumberKeysStayNumbersAndMeetAcrossKinds) {
    ValueDictionary d;
    d.set(Value(1), Value("int"));
    // The first key stored stays as the representative, so the entry remains an Int key while its
    // value goes from "int" through "real" and "unsigned" to "bool".
    d.set(Value(1.0), Value("real"));  // the same key: replaces the value, keeps the key
    d.set(Value(uint64_t{1}), Value("unsigned"));
    d.set(Value(true), Value("bool"));
    d.set(Value("1"), Value("text"));  // a string is another key
    d.set(Value(2.5), Value("half"));
    d.set(Value(uint64_t{1} << 63), Value("top"));
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d.entries()[0].first.kind(), Value::Kind::Int);
    EXPECT_EQ(d.get(Value(1)), Value("bool"));
    EXPECT_EQ(d.get(Value(int64_t{1})), Value("bool"));
    EXPECT_EQ(d.get(Value("1")), Value("text"));
    EXPECT_EQ(d.get(Value(2.5)), Value("half"));
    EXPECT_TRUE(d.get(Value(2)).isNull());
    EXPECT_EQ(d.get(Value(9223372036854775808.0)), Value("top"));  // 2^63 as a real
    // The lowest int64_t has the same bits as the stored unsigned 2^63 but is -2^63 in value, so
    // it must miss.
    EXPECT_TRUE(d.get(Value(std::numeric_limits<int64_t>::min())).isNull());
    EXPECT_EQ(d.allKeys(), (Array{Value(1), Value("1"), Value(2.5), Value(uint64_t{1} << 63)}));
}

TEST(ValueDictionary, KeepsOrderThroughErasesAndFillsNestedValuesInPlace) {
    ValueDictionary d{{Value(3), Value("c")}, {Value(1), Value("a")}, {Value(2), Value("b")}, {Value(4), Value("d")}};
    EXPECT_TRUE(d.erase(Value(1.0)));
    EXPECT_FALSE(d.erase(Value(1)));
    ASSERT_EQ(d.size(), 3u);
    // Every key after the erased one is still found where it now stands.
    EXPECT_EQ(d.get(Value(2)), Value("b"));
    EXPECT_EQ(d.get(Value(4)), Value("d"));
    EXPECT_EQ(d.allValues(), (Array{Value("c"), Value("b"), Value("d")}));
    // An erased key that returns is a new entry, so it goes to the end and not to its former
    // place.
    d.set(Value(1), Value("again"));
    EXPECT_EQ(d.allKeys().back(), Value(1));

    ValueDictionary sets;
    // findOrInsert returns a reference to the stored value, so the set grows inside the
    // dictionary. The pairs visit key 1 three times: the first creates an empty set and adds 5,
    // the next adds 7, and the repeated 5 changes nothing.
    for (auto [k, v] : {std::pair{1, 5}, {2, 6}, {1, 7}, {1, 5}}) sets.findOrInsert(Value(k), Value(ValueSet{})).mutableSet().insert(Value(v));
    EXPECT_EQ(sets.get(Value(1)), Value(ValueSet{Value(5), Value(7)}));
    EXPECT_EQ(sets.get(Value(2)), Value(ValueSet{Value(6)}));
    // An existing entry wins; the value offered is used only when the key is absent.
    EXPECT_EQ(sets.findOrInsert(Value(2), Value("unused")), Value(ValueSet{Value(6)}));
}

TEST(ValueDictionary, AsAValueComparesHashesAndCopiesByContents) {
    Value a(ValueDictionary{{Value(1), Value("x")}, {Value("k"), Value(ValueDictionary{{Value(2.0), Value(3)}})}});
    // Differs from a in the order of its entries and in the numeric kind of keys and values, at
    // both levels; none of that may affect equality or the hash.
    Value b(ValueDictionary{{Value("k"), Value(ValueDictionary{{Value(2), Value(3.0)}})}, {Value(1.0), Value("x")}});
    EXPECT_EQ(a.kind(), Value::Kind::ValueDictionary);
    EXPECT_TRUE(a.isValueDictionary());
    EXPECT_FALSE(a.isDictionary());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_NE(a, Value(ValueDictionary{{Value(1), Value("x")}}));
    // The two dictionary kinds stay unequal even when their string keys and values match.
    EXPECT_NE(Value(ValueDictionary{{Value("k"), Value(1)}}), Value(Dictionary{{"k", Value(1)}}));

    Value c = a;
    c.mutableValueDictionary().set(Value(9), Value(9));
    EXPECT_EQ(a.valueDictionary().size(), 2u);
    EXPECT_EQ(c.valueDictionary().size(), 3u);
    // Reading a value as a kind it does not hold gives an empty container, not an exception.
    EXPECT_TRUE(Value(1).valueDictionary().empty());

    EXPECT_EQ(Value(ValueDictionary{{Value(1), Value("x")}, {Value("k"), Value(2.5)}}).description(), "{1 = x; k = 2.5; }");
    EXPECT_EQ(valueForKey(a, "k"), Value(ValueDictionary{{Value(2), Value(3)}}));
    EXPECT_TRUE(valueForKey(a, "1").isNull());  // a key path names string keys only
}

TEST(Value, CopyOnWriteLeavesOtherCopiesAlone) {
    Value a(Array{Value(1)});
    Value b = a;
    // Asking for mutable access is what separates b from the storage it may share with a; reading
    // through array() leaves the sharing alone.
    b.mutableArray().push_back(Value(2));
    EXPECT_EQ(a.array().size(), 1u);
    EXPECT_EQ(b.array().size(), 2u);
}

TEST(Value, CopiesMovesAndAssignsEveryKindEvenFromInsideItself) {
    // Holds the size fixed: a new or wider member that enlarges every Value stops the build here.
    static_assert(sizeof(Value) == 24);
    const Value kinds[] = {Value(), Value(true), Value(-3), Value(7ull), Value(2.5), Value(Date{9}), Value("text"), Value(Data{1, 2}),
                           Value(Array{Value(1)}), Value(ValueSet{Value(1)}), Value(Dictionary{{"k", Value(1)}})};
    for (const Value& original : kinds) {
        SCOPED_TRACE(original.description());
        Value copy = original;
        EXPECT_EQ(copy, original);
        Value moved = std::move(copy);
        EXPECT_EQ(moved, original);
        // A moved-from Value is guaranteed to be null for every kind, including plain numbers,
        // where a move could otherwise leave the old value in place.
        EXPECT_TRUE(copy.isNull());
        // Runs every pair of kinds, so each assignment must release what the old kind owned and
        // take on the new one, first from an lvalue and then from a temporary.
        for (const Value& other : kinds) {
            Value target = other;
            target = original;
            EXPECT_EQ(target, original);
            target = Value(other);
            EXPECT_EQ(target, other);
        }
    }
    // The value assigned may be an element of the value it replaces.
    Value outer(Array{Value("inner"), Value(2)});
    // The right side refers to an element inside the array that outer owns. Releasing the old
    // array before taking the element would destroy the source midway; the move below has the same
    // hazard.
    outer = outer.array()[0];
    EXPECT_EQ(outer, Value("inner"));
    outer = Value(Array{Value(Array{Value(5)})});
    outer = std::move(outer.mutableArray()[0]);
    EXPECT_EQ(outer, Value(Array{Value(5)}));
}

TEST(Value, DescriptionsAndConversions) {
    EXPECT_EQ(Value(2.5).description(), "2.5");
    EXPECT_EQ(Value(0.1).description(), "0.1");
    EXPECT_EQ(Value(-42).description(), "-42");
    // Dates count seconds from the start of 2001 in UTC, so zero prints as that moment.
    EXPECT_EQ(Value(Date{0}).description(), "2001-01-01 00:00:00 +0000");
    // The fraction is rounded down, not toward zero. This date is -3061151999.25 seconds, which
    // must print as second 00; cutting off the fraction would give -3061151999 and print 01.
    EXPECT_EQ(Value(Date{-3061152000.0 + 0.75}).description(), "1904-01-01 00:00:00 +0000");
    // 978307200 is the number of seconds between the 1970 and 2001 epochs, so this is Unix time
    // 1234567890.
    EXPECT_EQ(Value(Date{1234567890.0 - 978307200.0}).description(), "2009-02-13 23:31:30 +0000");
    // Leading spaces and a sign are accepted and parsing stops at the first non-digit. Text too
    // large for 64 bits is clamped to the limit, and a real loses its fraction toward zero.
    EXPECT_EQ(Value("  -17xyz").longLongValue(), -17);
    EXPECT_EQ(Value("99999999999999999999").longLongValue(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(Value(-3.7).longLongValue(), -3);
    EXPECT_TRUE(Value("yes").boolValue());
    EXPECT_FALSE(Value("0").boolValue());
}

TEST(SortDescriptor, ComparesNumbersStringsAndDatesAndRefusesTheRest) {
    // Mixed integers and reals must be compared exactly. As a double, 2^53 + 1 rounds to 2^53 and
    // the largest uint64_t rounds to 2^64, so a comparison by conversion would report both pairs
    // as equal.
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
        // Swapping the operands must negate the result; a sort given an order without this
        // symmetry could arrange elements inconsistently.
        EXPECT_EQ(compareValues(c.b, c.a), -c.expected) << c.b.description() << " vs " << c.a.description();
    }
    // Mixed kinds throw instead of receiving some arbitrary order, and a string selector refuses
    // numbers in the same way.
    EXPECT_THROW(compareValues(Value("1"), Value(1)), Exception);
    EXPECT_THROW(compareValues(Value(Date{1}), Value(1.0)), Exception);
    EXPECT_THROW(compareWithSelector("caseInsensitiveCompare:", Value(1), Value(2)), Exception);
    EXPECT_EQ(compareWithSelector("caseInsensitiveCompare:", Value("ABC"), Value("abc")), 0);
    // Runs of digits compare as numbers, so 9 comes before 10; by plain characters '9' would sort
    // after '1'.
    EXPECT_EQ(compareWithSelector("localizedStandardCompare:", Value("file9"), Value("file10")), -1);

    Value low(Dictionary{{"info", Value(Dictionary{{"rank", Value(1)}})}});
    Value high(Dictionary{{"info", Value(Dictionary{{"rank", Value(2.5)}})}});
    Value none(Dictionary{});
    // The dotted path steps through the nested dictionary, and the ranks 1 and 2.5 compare across
    // numeric kinds. Descending order only flips the sign of the result.
    SortDescriptor up("info.rank", true), down("info.rank", false);
    EXPECT_EQ(up.compareObjectToObject(low, high), -1);
    EXPECT_EQ(down.compareObjectToObject(low, high), 1);
    EXPECT_EQ(up.compareObjectToObject(none, low), -1);  // a missing value sorts first
    EXPECT_EQ(up.compareObjectToObject(none, none), 0);
}
