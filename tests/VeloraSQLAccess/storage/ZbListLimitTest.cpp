// Lists whose "?" would exceed the connection's bound-value limit go through
// zb_list; the answers must be the same as with the plain expansion.

#include <gtest/gtest.h>

#include "StorageFixture.h"
#include "ZbKPreparedSql.h"
#include "ZbKResultSet.h"

using platform::Array;
using platform::Value;
using platform::ValueSet;
using storage_test::TempDir;

namespace {

// One connection and one table serve both ways of passing a list. A test changes the limit between
// calls to rows, which prepares the text again each time, so the expansion follows the limit then
// in force.
class ListLimitTest : public ::testing::Test {
protected:
    // The columns differ in affinity and collation, and every tenth n is NULL, so a list passed in
    // a way that changes how values compare would select different rows. Row 10, for example, is
    // (10, 'Name3', NULL, '10', 's2').
    void SetUp() override {
        std::string script =
            "create table v (modelId integer primary key, name text collate nocase, n integer, t text, stackUuid text);";
        for (int i = 1; i <= 60; ++i) {
            script += "insert into v values (" + std::to_string(i) + ", 'Name" + std::to_string(i % 7) + "', " +
                      (i % 10 == 0 ? std::string("NULL") : std::to_string(i % 5)) + ", '" + std::to_string(i) + "', 's" +
                      std::to_string(i % 4) + "');";
        }
        storage_test::makeDatabase(dir.file("v.db"), script);
        db = storage_test::openDatabase(dir.file("v.db"), true);
    }

    // Every row of the query, each row's columns as text. A text that fails to
    // compile gives no rows, which would make comparisons vacuous: it fails the
    // test unless the caller expects it.
    std::vector<std::string> rows(const std::string& sql, const Value& args, std::string* expanded = nullptr, bool mayFail = false) {
        auto st = ZbKPreparedSql::initWithDBSqlPrepare(db, sql, false);
        std::vector<std::string> out;
        auto rs = st->queryWithArgs(args);
        EXPECT_TRUE(rs);
        if (!rs) return out;
        if (!mayFail) {
            EXPECT_EQ(st->sqlError(), SQLITE_OK) << st->expandedSql();
        }
        // After a failed compile there may be no statement to ask for its columns.
        int columns = st->statement() ? sqlite3_column_count(st->statement()) : 0;
        while (rs->next()) {
            std::string row;
            // The bar after each column keeps rows apart that would otherwise join to the same
            // text: 1, 23 gives "1|23|" and 12, 3 gives "12|3|".
            for (int c = 0; c < columns; ++c) row += rs->stringForColumnIndex(c).value_or("NULL") + "|";
            out.push_back(row);
        }
        // Left untouched when the query gave no result set, because of the early return above.
        if (expanded) *expanded = st->expandedSql();
        return out;
    }

    // The limit belongs to the connection and is checked when a statement is compiled. SQLite
    // quietly cuts a value above its built-in maximum down to that maximum.
    void setLimit(int n) { sqlite3_limit(db->db(), SQLITE_LIMIT_VARIABLE_NUMBER, n); }

    // Declared before db, so the fixture gives up its hold on the connection before the directory
    // object is destroyed.
    TempDir dir;
    std::shared_ptr<ZbKDatabaseManager> db;
};

// Both ends are included: range(5, 40) has 36 values, and a from above to gives an empty array.
Array range(int from, int to) {
    Array a;
    for (int i = from; i <= to; ++i) a.emplace_back(i);
    return a;
}

}  // namespace

TEST_F(ListLimitTest, SameAnswersBelowAndAboveTheLimit) {
    // With a NULL in the list, "not in" is never true: ids 1 to 30 match an element, and 31 to 60
    // compare as unknown. The count is therefore 0, not 30.
    Array withNull = range(1, 30);
    withNull.emplace_back(Value());
    struct Case {
        const char* name;
        const char* sql;
        Value args;
    };
    // Each case not named "empty" binds more than ten list values, so the lower limit below is
    // exceeded. In "fixed and list" a plain mark follows the list, so the arguments after a list
    // must still reach their own marks. In "aggregate", ids 10 to 50 give 10, 50 and 5 distinct n,
    // since NULL is not counted.
    const std::vector<Case> cases = {
        {"in", "select modelId from v where modelId in (#?) order by modelId", Value(Array{Value(range(5, 40))})},
        {"not in", "select modelId from v where modelId not in ( #? ) order by modelId", Value(Array{Value(range(5, 40))})},
        {"empty", "select modelId from v where modelId in (#?) order by modelId", Value(Array{Value(Array{})})},
        {"empty not in", "select count(*) from v where n not in (#?)", Value(Array{Value(Array{})})},
        {"null element in", "select modelId from v where n in (#?) order by modelId", Value(Array{Value(Array{1, 2, Value(), 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13})})},
        {"null element not in", "select count(*) from v where modelId not in (#?)", Value(Array{Value(withNull)})},
        {"two lists", "select modelId from v where stackUuid in (#?) and modelId IN(#?) order by modelId",
         Value(Array{Value(Array{"s1", "s2"}), Value(range(1, 50))})},
        {"fixed and list", "select modelId from v where n = ? and modelId in (#?) and name <> ? order by modelId",
         Value(Array{2, Value(range(1, 45)), "name2"})},
        {"aggregate", "select min(modelId), max(modelId), count(distinct n) from v where modelId in (#?) having count(*) > ?",
         Value(Array{Value(range(10, 50)), 3})},
        {"text affinity", "select modelId from v where t in (#?) order by modelId", Value(Array{Value(range(1, 30))})},
        {"integer affinity", "select modelId from v where modelId in (#?) order by modelId",
         Value(Array{Value(Array{"3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "x"})})},
        {"collation", "select modelId from v where name in (#?) order by modelId", Value(Array{Value(Array{"NAME1", "name2", "Name3", "n", "o", "p", "q", "r", "s", "t", "u"})})},
        {"set", "select modelId from v where modelId in (#?) order by modelId", Value(Array{Value(ValueSet{9, 3, 27, 81, 1, 2, 4, 5, 6, 7, 8, 10, 11})})},
    };
    for (const Case& c : cases) {
        // Raised again on each pass, because the pass before left the limit at 10.
        setLimit(250000);
        std::string below, above;
        auto expected = rows(c.sql, c.args, &below);
        setLimit(10);
        auto actual = rows(c.sql, c.args, &above);
        EXPECT_EQ(actual, expected) << c.name;
        EXPECT_EQ(below.find("zb_list"), std::string::npos) << c.name;
        // An empty list has no values to exceed the limit with, so only its answers are compared.
        if (std::string(c.name).find("empty") == std::string::npos) {
            EXPECT_NE(above.find("zb_list"), std::string::npos) << c.name;
        }
    }
}

TEST_F(ListLimitTest, OnlyListsOfAnInContextMove) {
    setLimit(5);
    std::string expanded;
    // Not the right side of an IN: plain marks, which this limit cannot take.
    auto none = rows("select count(*) from v where modelId = max(#?)", Value(Array{Value(range(1, 8))}), &expanded, true);
    EXPECT_EQ(expanded.find("zb_list"), std::string::npos);
    // Had the text compiled, count(*) would have given one row, so an empty result shows that it
    // did not.
    EXPECT_TRUE(none.empty());
    // "coalesce(" ends in "in(" only by its letters.
    rows("select count(*) from v where modelId = coalesce(#?)", Value(Array{Value(range(1, 8))}), &expanded, true);
    EXPECT_EQ(expanded.find("zb_list"), std::string::npos);
    auto counted = rows("select count(*) from v where modelId in (#?)", Value(Array{Value(range(1, 8))}), &expanded);
    // Eight values now take one mark, which fits the limit of 5. The unary plus strips any
    // affinity from value, as SQLite does for the items of a written-out IN list, so the left
    // column alone decides how values are converted.
    EXPECT_EQ(expanded, "select count(*) from v where modelId in (select +value from zb_list(?))");
    EXPECT_EQ(counted, std::vector<std::string>{"8|"});
}

TEST_F(ListLimitTest, ZbListNeedsItsList) {
    uint32_t before = db->sqlErrorCount();
    // count(*) gives a row even over an empty table, so -1 here means that no row was read at all,
    // while the 0 below means that the query ran.
    EXPECT_EQ(db->intForQuery("select count(*) from zb_list"), -1);
    EXPECT_EQ(db->intForQuery("select count(*) from zb_list(?)", 5), 0);  // not a bound pointer: no rows
    EXPECT_EQ(db->sqlErrorCount(), before + 1);  // the first fails to compile and is not stepped
}
