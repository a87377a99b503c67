/*
 * Runs the database manager's one-call queries, which compile a text, bind arguments, read the
 * rows and hand back a plain value or collection. The fixture builds the same four small tables
 * for each test. The tests pin down how an answer tells a missing row from a NULL, and how
 * duplicates and NULL keys are treated. They also read the SQL error count, to see whether
 * anything was compiled, and the lock depth, which must be back at 0 once a query is finished.
 */
#include <gtest/gtest.h>

#include "StorageFixture.h"
#include "ZbKResultSet.h"

using platform::Array;
using platform::Dictionary;
using platform::Value;
using platform::ValueSet;
using storage_test::TempDir;

namespace {

class OneShotTest : public ::testing::Test {
protected:
    // The columns have no declared type, so SQLite stores each value as written: the v of d stays
    // text and the v of s stays a number. Repeated keys, a NULL key and a NULL value are there for
    // the collection tests, and e stays empty for the no-row answers.
    void SetUp() override {
        storage_test::makeDatabase(dir.file("q.db"),
                                   "create table s (k, v, ord);"
                                   "insert into s values ('a', 1, 1), (NULL, 2, 2), ('a', 3, 3), ('b', 4, 4);"
                                   "create table d (k, v);"
                                   "insert into d values ('k', '1'), ('k', '2'), (NULL, '3'), ('m', NULL);"
                                   "create table n (x);"
                                   "insert into n values (5), (5), (1030), (3000000000), (NULL);"
                                   "create table e (x);");
        db = storage_test::openDatabase(dir.file("q.db"), true);
    }
    TempDir dir;
    std::shared_ptr<ZbKDatabaseManager> db;
};

}  // namespace

TEST_F(OneShotTest, SingleValuesTellNoRowFromNull) {
    EXPECT_EQ(db->intForQuery("select x from e"), -1);
    // A row was found here, and its NULL reads as 0; -1 is kept for no row.
    EXPECT_EQ(db->intForQuery("select NULL"), 0);
    // 4294967297 is 2^32 + 1, so its low 32 bits are 1.
    EXPECT_EQ(db->intForQuery("select ?", 4294967297LL), 1);  // a 32-bit read
    EXPECT_EQ(db->longLongForQuery("select ?", 4294967297LL), 4294967297LL);
    EXPECT_EQ(db->longForQuery("select x from e"), -1);
    // No row is false here, although the integer answer for no row, -1, is not zero.
    EXPECT_FALSE(db->boolForQuery("select x from e"));
    EXPECT_TRUE(db->boolForQuery("select 2"));
    // No row gives 0.0, so this answer cannot be told from a stored zero.
    EXPECT_EQ(db->doubleForQuery("select x from e"), 0.0);
    EXPECT_EQ(db->doubleForQuery("select 2.5"), 2.5);
    EXPECT_EQ(db->stringForQuery("select 42"), "42");
    EXPECT_EQ(db->stringForQuery("select NULL"), std::nullopt);
    EXPECT_EQ(db->numberForQuery("select 7"), Value(7));
    EXPECT_TRUE(db->numberForQuery("select x from e").isNull());
    EXPECT_EQ(db->dataForQuery("select x'0102'"), (platform::Data{1, 2}));
    EXPECT_EQ(db->dateForQuery("select 10.5"), platform::Date{10.5});
    EXPECT_EQ(db->dateForQuery("select x from e"), std::nullopt);
    // A nil argument becomes NULL; extra arguments are not read.
    EXPECT_EQ(db->intForQuery("select ? is null", nullptr), 1);
    EXPECT_EQ(db->intForQuery("select ?", 3, 4, 5), 3);
    // SQL errors give the no-row answer and are counted.
    uint32_t before = db->sqlErrorCount();
    EXPECT_EQ(db->intForQuery("select nope from nowhere"), -1);
    EXPECT_GT(db->sqlErrorCount(), before);
    // The failed queries above must give the lock back too.
    EXPECT_EQ(db->dbLock().depth(), 0);
}

TEST_F(OneShotTest, CollectionsSkipNullsAndAnswerNilWhenEmpty) {
    // The two 'a' rows become one element and the NULL key is left out.
    EXPECT_EQ(db->setOfStringsForQueryWithArgs("select k from s", Value(Array{})), (ValueSet{"a", "b"}));
    // One row matches, but its only value is NULL, so the answer is the same as for no rows.
    EXPECT_EQ(db->setOfStringsForQuery("select k from s where k is null"), std::nullopt);
    EXPECT_EQ(db->setOfStringsForQuery("select x from e"), std::nullopt);
    // Unlike the set, the array keeps duplicates and the order of the rows.
    EXPECT_EQ(db->arrayOfStringsForQuery("select k from s order by ord"), (Array{"a", "a", "b"}));
    EXPECT_EQ(db->arrayOfStringsForQueryWithArgs("select k from s where ord > ? order by ord", Value(Array{2})), (Array{"a", "b"}));
    EXPECT_EQ(db->setOfNumbersForQuery("select v from s where v > ?", 2), (ValueSet{3, 4}));
    EXPECT_EQ(db->setOfDatesForQueryWithArgs("select v from s", Value(Array{})),
              (ValueSet{platform::Date{1}, platform::Date{2}, platform::Date{3}, platform::Date{4}}));
    // The later row wins for a repeated key: 'k' is first '1', then '2'. The row with a NULL key
    // and the row with a NULL value add nothing.
    EXPECT_EQ(db->dictionaryOfStringsForQuery("select k, v from d"), (Dictionary{{"k", "2"}}));
    EXPECT_EQ(db->dictionaryOfDatesForQuery("select k, v from d"), (Dictionary{{"k", platform::Date{2}}}));
    EXPECT_EQ(db->dictionaryOfStringsForQuery("select k, v from d where k = 'zz'"), std::nullopt);
    // The two member pointers choose how the key and the value column are read. In ord order 'a'
    // gets 1 and then 3, so 3 remains.
    auto numbers = db->dictionaryWithKeySelectorValueSelectorForQueryWithArgs(&ZbKResultSet::stringForColumnIndexNumber, &ZbKResultSet::numberForColumnIndexNumber,
                                                                             "select k, v from s where k is not null order by ord", Value(Array{}));
    EXPECT_EQ(numbers, (platform::ValueDictionary{{"a", 3}, {"b", 4}}));
    // Number and date keys stay numbers and dates.
    auto byNumber = db->dictionaryWithKeySelectorValueSelectorForQueryWithArgs(&ZbKResultSet::numberForColumnIndexNumber, &ZbKResultSet::stringForColumnIndexNumber,
                                                                              "select v, k from s where k is not null order by ord", Value(Array{}));
    ASSERT_TRUE(byNumber);
    EXPECT_EQ(byNumber->get(Value(3)), Value("a"));
    // The column holds the integer 4; looking it up as 4.0 finds it, so number keys match by
    // value.
    EXPECT_EQ(byNumber->get(Value(4.0)), Value("b"));
    EXPECT_FALSE(byNumber->contains(Value("3")));
    auto byDate = db->dictionaryWithKeySelectorValueSelectorForQueryWithArgs(&ZbKResultSet::dateForColumnIndexNumber, &ZbKResultSet::stringForColumnIndexNumber,
                                                                            "select v, k from s where k is not null order by ord", Value(Array{}));
    ASSERT_TRUE(byDate);
    EXPECT_EQ(byDate->get(Value(platform::Date{4})), Value("b"));
}

// Value() is nil and differs from Value(Array{}), an empty argument list, with which the query
// does run.
TEST_F(OneShotTest, NilArgumentsRunNothing) {
    uint32_t before = db->sqlErrorCount();
    // The text names a table that does not exist, so compiling it would raise the error count
    // checked below.
    EXPECT_EQ(db->setOfStringsForQueryWithArgs("select nope from nowhere", Value()), std::nullopt);
    EXPECT_EQ(db->arrayOfStringsForQueryWithArgs("select k from s", Value()), std::nullopt);
    EXPECT_EQ(db->dictionaryOfStringsForQueryWithArgs("select k, v from d", Value()), std::nullopt);
    EXPECT_EQ(db->listOfNumbersForQueryWithArgs("select x from n", Value()), nullptr);
    EXPECT_EQ(db->queryWithArgs("select 1", Value()), nullptr);
    EXPECT_EQ(db->sqlErrorCount(), before);  // nothing was compiled
    EXPECT_EQ(db->dbLock().depth(), 0);
}

TEST_F(OneShotTest, CalledWhileTheSameThreadHoldsAResultSet) {
    // This result set stays open while intForQuery runs on the same thread and connection. The
    // inner query must neither wait for the outer one nor move its position. The keys arrive as a,
    // a, b, which gives the counts 2, 2, 1.
    auto rs = db->query("select k from s where k is not null order by ord");
    std::vector<int64_t> seen;
    while (rs->next()) seen.push_back(db->intForQuery("select count(*) from s where k = ?", *rs->stringForColumnIndex(0)));
    EXPECT_EQ(seen, (std::vector<int64_t>{2, 2, 1}));
    rs->close();
    EXPECT_EQ(db->dbLock().depth(), 0);
}

// The stored 5, 5, 1030, 3000000000, NULL come back without the duplicate and in ascending order:
// the 0 for NULL is first, although that row was inserted last.
TEST_F(OneShotTest, ListOfNumbersKeepsSixtyFourBits) {
    auto list = db->listOfNumbersForQueryWithArgs("select x from n", Value(Array{}));
    ASSERT_NE(list, nullptr);
    // 3000000000 stays itself (a 32-bit read would make it negative); NULL adds row id 0.
    EXPECT_EQ(list->asArrayOfNumbers(), (Array{0, 5, 1030, 3000000000LL}));
    // No rows at all give no list, whereas a lone NULL row would still add its 0.
    EXPECT_EQ(db->listOfNumbersForQueryWithArgs("select x from e", Value(Array{})), nullptr);
}
