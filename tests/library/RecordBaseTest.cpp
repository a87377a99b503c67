/*
 * Checks how small library helpers treat missing or mismatched input: sorting dictionaries, aspect
 * ratios, shared values, the default prefetch and string formatting. The sort test builds its rows
 * with item, sorts the array in place and reads the order back through keys, where a row without a
 * number shows up as nullopt.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QNModel.h"
#include "QNNullAtEndSortDescriptor.h"
#include "QNStrings.h"
#include "SystemLog.h"
#include "XTSize.h"

namespace {

using platform::Array;
using platform::Dictionary;
using platform::Value;

// Without a number the dictionary has no "n" entry at all, rather than one holding null.
Value item(std::optional<long long> n) {
    Dictionary d;
    if (n) d.set("n", Value(*n));
    return Value(d);
}

std::vector<std::optional<long long>> keys(const Array& a) {
    std::vector<std::optional<long long>> out;
    for (const Value& v : a) {
        Value n = v.dictionary().get("n");
        out.push_back(n.isNull() ? std::nullopt : std::optional<long long>(n.longLongValue()));
    }
    return out;
}

}  // namespace

TEST(QNNullAtEndSortDescriptor, ItemsWithoutValueGoLastInBothDirections) {
    struct Case {
        bool ascending;
        std::vector<std::optional<long long>> want;
    } cases[] = {{true, {1, 3, std::nullopt, std::nullopt}}, {false, {3, 1, std::nullopt, std::nullopt}}};
    for (const Case& c : cases) {
        Array a{item(3), item(std::nullopt), item(1), item(std::nullopt)};
        QNNullAtEndSortDescriptor(std::string("n"), c.ascending).sortArray(a);
        EXPECT_EQ(keys(a), c.want) << c.ascending;
    }
    QNNullAtEndSortDescriptor d("n", false);
    EXPECT_EQ(d.compareObjectToObject(item(std::nullopt), item(std::nullopt)), 0);
    // Even in descending order a missing value compares as greater, so the direction must not be
    // applied to this result.
    EXPECT_EQ(d.compareObjectToObject(item(std::nullopt), item(5)), 1);
    EXPECT_EQ(d.compareObjectToObject(item(5), item(std::nullopt)), -1);
}

TEST(XTSize, AspectRatio) {
    struct Case {
        uint64_t w, h;
        // A zero height yields 0.0 instead of a division by zero.
        double ratio;
    } cases[] = {{4000, 3000, 4000.0 / 3000.0}, {5, 0, 0.0}, {0, 7, 0.0}, {UINT64_MAX, 1, static_cast<double>(UINT64_MAX)}};
    for (const Case& c : cases) {
        XTSize_st s = XTMakeSize(c.w, c.h);
        EXPECT_EQ(s.width, c.w);
        EXPECT_EQ(s.height, c.h);
        EXPECT_DOUBLE_EQ(XTSizeAspectRatio(s), c.ratio) << c.w << "x" << c.h;
    }
}

TEST(QNModel, SharedValuesAndDefaultPrefetch) {
    EXPECT_TRUE(gQNTrue().boolValue());
    EXPECT_FALSE(gQNFalse().boolValue());
    EXPECT_TRUE(g_null().isNull());
    EXPECT_EQ(&gQNTrue(), &QNModel::trueValue());

    std::vector<std::string> lines;
    platform::LogCapture previous = platform::setSystemLogCapture([&](const std::string& l) { lines.push_back(l); });
    QNModel::prefetchRelationshipsForObjects({}, {}, "QNAlbum");
    // Restored before the ASSERT below, which can return early and would leave a callback that
    // refers to the dead local lines.
    platform::setSystemLogCapture(previous);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Warning +[QNAlbum prefetchRelationships:forObjects:] called, but it is not overridden");
}

// A table text is a format that is never handed to the C library as it
// stands: conversions take their argument's kind, and "%n" writes nothing.
TEST(QNStrings, FormatWithHostileTableTextStaysSafe) {
    // The kinds are crossed on purpose: 42 prints under "%s", and a string under "%d" gives 0.
    EXPECT_EQ(QNStrings::localizedStringWithFormat("%s and %n and %d", 42, "x", "y"), "42 and %n and 0");
    // Conversions left without an argument become empty, but the two spaces between them stay.
    EXPECT_EQ(QNStrings::localizedStringWithFormat("%@ %@ %@", "only"), "only  ");
}
