/*
 * Checks how a prepared statement turns SQL text and an argument list into a run against a small
 * SQLite table. A plain "?" takes one argument and "#?" takes a whole list, so a list statement is
 * first expanded to one mark per element, then compiled, bound and stepped through the result set
 * it returns. The tests look at each stage: the text helpers, the expansion, the binding, reuse of
 * a statement compiled once, and what is counted, logged or asserted when a stage fails. The
 * fixture gives each test its own database file and connection, so limits, tables and rows changed
 * by one test do not reach the next.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "StorageFixture.h"
#include "ZbAssert.h"
#include "ZbKPreparedSql.h"
#include "ZbKResultSet.h"
#include "ZbLockedArray.h"
#include "ZbLockedDictionary.h"
#include "ZbLockedRidList.h"
#include "ZbLockedSet.h"
#include "ZbRidList.h"

using platform::Array;
using platform::Value;
using platform::ValueSet;
using storage_test::TempDir;

namespace {


// Accepts exactly n marks separated by single commas: n marks need n - 1 commas, hence 2n - 1
// characters, with '?' at even positions and ',' at odd ones. For n = 3 that is "?,?,?", five
// characters.
bool wellFormedMarks(const std::string& s, size_t n) {
    // Zero needs its own answer, because 2 * n - 1 would wrap around in size_t instead of giving a
    // length.
    if (n == 0) return s.empty();
    if (s.size() != 2 * n - 1) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != (i % 2 ? ',' : '?')) return false;
    }
    return true;
}

// Rows 1, 2 and 3 are neighbours, while 1025 lies far off, which gives the tests a gap to search
// across. The directory is declared before the connection, so the connection is released first and
// the file is no longer held by this fixture when the directory goes.
class StatementTest : public ::testing::Test {
protected:
    void SetUp() override {
        storage_test::makeDatabase(dir.file("t.db"),
                                   "create table t (modelId integer primary key, name text, folderPath text);"
                                   "insert into t values (1,'a','/x'),(2,'b','/y'),(3,'c','/z'),(1025,'d','/w');");
        db = storage_test::openDatabase(dir.file("t.db"), false);
    }
    // Runs the statement and collects column 0 of the rows in the order they arrive. A null result
    // set gives an empty vector, the same as a run without matches. The result set is not closed
    // by hand: it is released on return, which lets callers run the same statement again at once.
    std::vector<int64_t> ids(const std::shared_ptr<ZbKPreparedSql>& st, const Value& args) {
        std::vector<int64_t> out;
        auto rs = st->queryWithArgs(args);
        if (!rs) return out;
        // No rows from a text that failed to compile would prove nothing.
        EXPECT_EQ(st->sqlError(), SQLITE_OK) << st->expandedSql();
        while (rs->next()) out.push_back(rs->longLongForColumnIndex(0));
        return out;
    }
    TempDir dir;
    std::shared_ptr<ZbKDatabaseManager> db;
};

}  // namespace

TEST(StatementText, QuestionMarkLists) {
    // The larger counts lie just below, on and just above 8192 and its multiples (24577 is 3 *
    // 8192 + 1), where a list put together from blocks would show a missing or doubled comma at
    // the seam.
    for (uint64_t n : {1u, 2u, 5u, 8191u, 8192u, 8193u, 16384u, 20000u, 24577u}) {
        EXPECT_TRUE(wellFormedMarks(ZbKPreparedSql::questionMarkList(n), n)) << n;
        EXPECT_TRUE(wellFormedMarks(ZbKPreparedSql::generateQuestionMarkList(n), n)) << n;
    }
    EXPECT_EQ(ZbKPreparedSql::questionMarkList(1), "?");
    EXPECT_EQ(ZbKPreparedSql::generateQuestionMarkList(0), "");
    EXPECT_EQ(ZbKPreparedSql::generateQuestionMarkList(5), "?,?,?,?,?");
    // 8192 marks and 8191 commas make 16383 characters.
    EXPECT_EQ(ZbKPreparedSql::questionMarkList(8192).size(), 16383u);
}

TEST(StatementText, LikeEscapingAndCounting) {
    EXPECT_EQ(ZbKPreparedSql::escapeLikeSpecialChars("abc"), "abc");
    // In the C++ literal each pair of backslashes is one character, so the result is 50\%\_x: both
    // wildcards of LIKE are to be matched as plain characters.
    EXPECT_EQ(ZbKPreparedSql::escapeLikeSpecialChars("50%_x"), "50\\%\\_x");
    // The escape character is itself escaped, so a\% becomes a\\\%. Without the doubling, the
    // backslash in the data would be taken as the start of an escape sequence.
    EXPECT_EQ(ZbKPreparedSql::escapeLikeSpecialChars("a\\%"), "a\\\\\\%");
    // Every '?' counts, inside literals too, and "#?" once.
    EXPECT_EQ(ZbKPreparedSql::countBindPoints("a=? and b='?' and c in (#?)"), 3u);
    EXPECT_EQ(ZbKPreparedSql::countBindPoints(""), 0u);
    // The text decides how many arguments are taken: with two bind points the third value is left
    // out.
    EXPECT_EQ(ZbKPreparedSql::gatherArgsForSqlVarArgs("a=? and b=?", Array{1, 2, 3}).size(), 2u);
}

TEST_F(StatementTest, ListPlaceholdersAndArgumentIndexes) {
    // These texts are bare conditions, not whole statements. That is enough here, since expansion
    // works on the text alone and nothing in this test runs them.
    auto st = ZbKPreparedSql::initWithDBSqlPrepare(db, "parentFolderUuid=? and isInTrash=? and isHidden=0 and folderPath in (#?)", true);
    EXPECT_TRUE(st->hasMultibindPoints());
    EXPECT_FALSE(st->isPrepared());  // compile-once is ignored for list statements
    // Arguments are counted before expansion, where "#?" is one argument however long its list:
    // two plain marks and one list make 3. Bind points are counted after it, so the same statement
    // has 2 + 3 = 5 with three folders and 2 + 0 = 2 with none.
    EXPECT_EQ(st->numberOfArguments(), 3u);
    st->expandSqlForArgs(Value(Array{"u", 0, Value(Array{"/a", "/b", "/c"})}));
    EXPECT_EQ(st->expandedSql(), "parentFolderUuid=? and isInTrash=? and isHidden=0 and folderPath in (?,?,?)");
    EXPECT_EQ(st->numberOfBindPoints(), 5u);
    // The second expansion starts again from the original text, not from the three marks left by
    // the first, so one statement can serve lists of different lengths.
    st->expandSqlForArgs(Value(Array{"u", 0, Value(Array{})}));
    EXPECT_EQ(st->expandedSql(), "parentFolderUuid=? and isInTrash=? and isHidden=0 and folderPath in ()");
    EXPECT_EQ(st->numberOfBindPoints(), 2u);

    auto two = ZbKPreparedSql::initWithDBSqlPrepare(db, "stackUuid in (#?) and versionUuid in (#?)", false);
    EXPECT_EQ(two->numberOfArguments(), 2u);
    // A nil list expands like an empty one, and the second "#?" still takes the second argument
    // rather than moving up.
    two->expandSqlForArgs(Value(Array{Value(), Value(Array{1, 2})}));
    EXPECT_EQ(two->expandedSql(), "stackUuid in () and versionUuid in (?,?)");
}

TEST_F(StatementTest, ListBindingRunsAndMatches) {
    auto st = ZbKPreparedSql::initWithDBSqlPrepare(db, "select modelId from t where modelId in (#?) order by modelId", false);
    // SQLite accepts "in ()" and matches nothing with it, so an empty or nil list is an ordinary
    // run without rows, not an error.
    EXPECT_EQ(ids(st, Value(Array{Value(Array{})})), std::vector<int64_t>{});
    EXPECT_EQ(ids(st, Value(Array{Value()})), std::vector<int64_t>{});
    // 99 has no row and drops out. The "order by" fixes the answer, so this line says nothing
    // about the order in which the set was bound.
    EXPECT_EQ(ids(st, Value(Array{Value(ValueSet{3, 1, 99})})), (std::vector<int64_t>{1, 3}));

    // A set binds in its enumeration order: check through the values bound.
    auto order = ZbKPreparedSql::initWithDBSqlPrepare(db, "select value from json_each(json_array(#?))", false);
    // json_array keeps its parameters in order and json_each returns one row per element, so the
    // rows read back are the bound values in sequence.
    EXPECT_EQ(ids(order, Value(Array{Value(ValueSet{5, 1, 3})})), (std::vector<int64_t>{5, 1, 3}));

    // A fixed "?" after a list binds after the list's elements.
    auto mixed = ZbKPreparedSql::initWithDBSqlPrepare(db, "select modelId from t where modelId in (#?) and name <> ? order by modelId", false);
    // The list fills marks 1 to 3 and "b" goes to mark 4, although it is only the second argument.
    // Rows 1, 2 and 3 match the list and the name test removes row 2.
    EXPECT_EQ(ids(mixed, Value(Array{Value(Array{1, 2, 3}), "b"})), (std::vector<int64_t>{1, 3}));
}

// When the argument for "#?" is missing or is not a list, the expansion stops at that point and
// leaves SQL that cannot compile. This way the statement fails visibly instead of running with a
// condition that was not meant.
TEST_F(StatementTest, TruncatedExpansionFailsAndIsCounted) {
    storage_test::AssertionRecorder asserted;
    auto st = ZbKPreparedSql::initWithDBSqlPrepare(db, "select modelId from t where name=? and modelId in (#?)", false);
    uint32_t before = db->sqlErrorCount();
    auto rs = st->queryWithArgs(Value(Array{"a"}));
    // The failed compile still gives a result set, so callers see it as "no rows" and not as a
    // null pointer.
    ASSERT_TRUE(rs);
    EXPECT_EQ(st->expandedSql(), "select modelId from t where name=? and modelId in (");
    EXPECT_FALSE(rs->next());
    rs->close();
    EXPECT_EQ(db->sqlErrorCount(), before + 1);  // the compile; nothing is stepped
    EXPECT_EQ(asserted.count(), kZbAssertionsEnabled ? 1 : 0);  // too few arguments

    // A list argument of another kind truncates the same way.
    rs = st->queryWithArgs(Value(Array{"a", 7}));
    ASSERT_TRUE(rs);
    EXPECT_FALSE(rs->next());
}

// A wrong number of arguments binds nothing at all, not even those that would fit: with one value
// for two marks, both columns still read as NULL. Too few are also logged and, in builds with
// assertions on, asserted. Too many show only in the answer of bindArguments.
TEST_F(StatementTest, TooFewArgumentsAreLoggedAndAssertedTooManyBindNothing) {
    auto st = ZbKPreparedSql::initWithDBSqlPrepare(db, "select ? is null, ? is null", true);
    struct Case {
        Value args;
        int64_t bindAnswer;
        bool tooFew;
    };
    const std::vector<Case> cases = {
        {Value(Array{1, 2, 3}), SQLITE_RANGE, false},  // binds nothing: all NULL
        {Value(Array{1}), SQLITE_RANGE, true},
        {Value(Array{}), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.description());
        storage_test::AssertionRecorder asserted;
        storage_test::LogLines log;
        EXPECT_EQ(st->bindArguments(c.args), c.bindAnswer);
        // Ends the direct binding before the statement is used for a real run with the same
        // arguments.
        st->close();
        auto rs = st->queryWithArgs(c.args);
        ASSERT_TRUE(rs);
        ASSERT_TRUE(rs->next());
        EXPECT_TRUE(rs->boolForColumnIndex(0));
        EXPECT_TRUE(rs->boolForColumnIndex(1));
        rs->close();
        const size_t given = c.args.array().size();
        // The direct bind and the run are both within the recorded log, yet one line is expected,
        // so only one of them may report the shortage.
        EXPECT_EQ(log.countContaining("WARNING: a statement that takes 2 arguments was given " + std::to_string(given) + ": select ? is null"), c.tooFew ? 1u : 0u);
        EXPECT_EQ(asserted.count(), c.tooFew && kZbAssertionsEnabled ? 1 : 0);
    }
    // The same for an update, nil arguments included.
    for (const Value& args : {Value(), Value(Array{})}) {
        storage_test::AssertionRecorder asserted;
        storage_test::LogLines log;
        // The update goes ahead despite the missing values and inserts a row whose name and
        // folderPath are NULL.
        EXPECT_TRUE(db->updateWithArgs("insert into t (name, folderPath) values (?, ?)", args));
        EXPECT_EQ(log.countContaining("takes 2 arguments was given 0: insert into t"), 1u);
        EXPECT_EQ(asserted.count(), kZbAssertionsEnabled ? 1 : 0);
    }
    storage_test::AssertionRecorder none;
    // A nil inside the array is an argument that was given: it binds NULL and counts towards the
    // two, so nothing is asserted. This differs from a nil in place of the whole array.
    auto rs = st->queryWithArgs(Value(Array{1, Value()}));
    ASSERT_TRUE(rs->next());
    EXPECT_FALSE(rs->boolForColumnIndex(0));
    EXPECT_TRUE(rs->boolForColumnIndex(1));
    EXPECT_EQ(none.count(), 0);
}

TEST_F(StatementTest, ValueBindingKinds) {
    // typeof makes SQLite report the storage class it received for each of the first seven values.
    // The eighth mark is selected as it is, to read back the bound text.
    auto st = ZbKPreparedSql::initWithDBSqlPrepare(db, "select typeof(?), typeof(?), typeof(?), typeof(?), typeof(?), typeof(?), typeof(?), ?", false);
    auto rs = st->queryWithArgs(Value(Array{true, 7, 2.5, "s", Value(), platform::Date{1.0}, platform::Data{1, 2}, Value(Array{1, 2})}));
    ASSERT_TRUE(rs->next());
    std::vector<std::string> kinds;
    for (int i = 0; i < 7; ++i) kinds.push_back(*rs->stringForColumnIndex(i));
    // A boolean has no class of its own and arrives as an integer; a date arrives as a real
    // number.
    EXPECT_EQ(kinds, (std::vector<std::string>{"integer", "integer", "real", "text", "null", "real", "blob"}));
    EXPECT_EQ(*rs->stringForColumnIndex(7), "(1, 2)");  // anything else binds its description
}

TEST_F(StatementTest, NilAndEmptyArguments) {
    auto st = ZbKPreparedSql::initWithDBSqlPrepare(db, "select count(*) from t", false);
    // For a query, nil in place of the array means no run and no result set. The lock depth of 0
    // shows that this early way out leaves nothing locked, which matters because there is no
    // result set to close.
    EXPECT_EQ(st->queryWithArgs(Value()), nullptr);
    EXPECT_EQ(db->dbLock().depth(), 0);
    EXPECT_TRUE(db->updateWithArgs("create table u (a)", Value()));  // nil runs with nothing bound
    // A list statement run without arguments never reuses an earlier expansion.
    auto list = ZbKPreparedSql::initWithDBSqlPrepare(db, "insert into u select modelId from t where modelId in (#?)", false);
    EXPECT_TRUE(list->updateWithArgs(Value(Array{Value(Array{1})})));
    storage_test::AssertionRecorder asserted;  // nil is too few arguments
    // The run before left the text expanded for the one-element list. If it were used again, this
    // insert would compile and answer YES; it has to be cut at "#?" and fail.
    EXPECT_FALSE(list->updateWithArgs(Value()));
    EXPECT_EQ(asserted.count(), kZbAssertionsEnabled ? 1 : 0);
    // Still the single row of the first run, so the failed update inserted nothing.
    EXPECT_EQ(db->intForQuery("select count(*) from u"), 1);
}

// Follows a compile-once statement through the connection's finalizing. Afterwards it still runs,
// but each run compiles for itself and keeps nothing, until reprepareSql restores the kept form.
TEST_F(StatementTest, CompiledOnceSurvivesFinalization) {
    auto st = ZbKPreparedSql::initWithDBSqlPrepare(db, "select name from t where modelId=?", true);
    EXPECT_TRUE(st->isPrepared());
    EXPECT_EQ(st->description(), "ZbKPreparedSql (prepared): select name from t where modelId=?");
    db->finalizePreparedStatements();
    EXPECT_FALSE(st->isPrepared());
    EXPECT_EQ(db->stringForQuery(st, 2), "b");
    EXPECT_EQ(st->statement(), nullptr);  // compiled for that run only
    st->reprepareSql();
    EXPECT_TRUE(st->isPrepared());
    EXPECT_EQ(db->stringForQuery(st, 3), "c");
    // Unlike after the run above, the handle is still there once the query has ended.
    EXPECT_NE(st->statement(), nullptr);
}

// A bound LIKE pattern compiles the statement once, not again at each run.
TEST_F(StatementTest, LikePatternsBindWithoutRecompiling) {
    auto st = ZbKPreparedSql::initWithDBSqlPrepare(db, "select modelId from t where name like ? escape '\\'", true);
    ASSERT_TRUE(st->isPrepared());
    // LIKE ignores the case of ASCII letters by default, so "A%" finds the name 'a'.
    EXPECT_EQ(ids(st, Value(Array{Value("A%")})), (std::vector<int64_t>{1}));
    EXPECT_EQ(ids(st, Value(Array{Value("%d")})), (std::vector<int64_t>{1025}));
    ASSERT_NE(st->statement(), nullptr);
    // SQLite can recompile a statement by itself when a newly bound value might change the query
    // plan, and counts this here. The handle must not be null, hence the check before it; the
    // final 0 leaves the counter as it is.
    EXPECT_EQ(sqlite3_stmt_status(st->statement(), SQLITE_STMTSTATUS_REPREPARE, 0), 0);
}

// A statement has one cursor and one set of bindings, so running it again in the middle of a loop
// would rebind and restart the outer rows. While it is busy, a second run therefore goes through
// another statement object.
TEST_F(StatementTest, NestedUseOfARunningStatementGetsAFreshOne) {
    auto st = ZbKPreparedSql::initWithDBSqlPrepare(db, "select modelId from t where modelId >= ? order by modelId", true);
    auto outer = st->queryWithArgs(Value(Array{1}));
    std::vector<int64_t> seen;
    // The bound of 10 ends the loop even if an inner run should keep restarting the outer one;
    // only four rows are expected.
    while (outer->next() && seen.size() < 10) {
        seen.push_back(outer->longLongForColumnIndex(0));
        // The row loader runs the same cached statement again on this thread.
        auto inner = st->queryWithArgs(Value(Array{3}));
        ASSERT_TRUE(inner);
        EXPECT_NE(inner->preparedSql(), st);
        ASSERT_TRUE(inner->next());
        EXPECT_EQ(inner->longLongForColumnIndex(0), 3);
        inner->close();
        // As an update too (it yields a row, hence NO), without touching the outer run.
        EXPECT_FALSE(st->updateWithArgs(Value(Array{1025})));
    }
    // No row is missing or repeated, although each turn of the loop ran the same SQL twice more
    // with other arguments.
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3, 1025}));
    outer->close();
    EXPECT_EQ(db->dbLock().depth(), 0);
    auto again = st->queryWithArgs(Value(Array{2}));
    // Once the outer result set is closed the original is free, and it is used itself again.
    EXPECT_EQ(again->preparedSql(), st);
}

TEST_F(StatementTest, UpdatesCountInsideATransaction) {
    ASSERT_TRUE(db->beginTransaction());
    db->setUncommittedUpdates(0);
    // A pragma that reports its value yields a row: NO, but counted.
    EXPECT_FALSE(db->update("pragma journal_mode=persist"));
    EXPECT_TRUE(db->update("insert into t (name) values (?)", "e"));
    EXPECT_EQ(db->uncommittedUpdates(), 2u);
    EXPECT_TRUE(db->commit());
    EXPECT_EQ(db->uncommittedUpdates(), 0u);
    // A failing update is counted and answers NO.
    uint32_t before = db->sqlErrorCount();
    EXPECT_FALSE(db->update("insert into nowhere values (1)"));
    EXPECT_EQ(db->sqlErrorCount(), before + 1);  // the compile; nothing is stepped
}

// A text that does not compile answers no rows, is counted once and says so
// in one line; its statement is never stepped (that would be a second error).
TEST_F(StatementTest, FailedCompileAnswersNoRowsWithOneLine) {
    // The cases are an unknown column, an unknown table in a list statement, which is first
    // expanded, and an update, which returns no result set to look at.
    struct Case {
        const char* sql;
        bool update;
        Value args;
    };
    for (const Case& c : {Case{"select nosuch from t", false, Value(Array{})},
                          Case{"select modelId from nowhere where modelId in (#?)", false, Value(Array{Value(Array{1, 2})})},
                          Case{"update t set nosuch=1", true, Value(Array{})}}) {
        SCOPED_TRACE(c.sql);
        storage_test::LogLines log;
        // Read before the statement is created, so an error counted at creation or at the run
        // falls into the same total of one.
        const uint32_t before = db->sqlErrorCount();
        auto st = ZbKPreparedSql::initWithDBSqlPrepare(db, c.sql, false);
        if (c.update) {
            EXPECT_FALSE(st->updateWithArgs(c.args));
        } else {
            auto rs = st->queryWithArgs(c.args);
            ASSERT_TRUE(rs);
            EXPECT_FALSE(rs->next());
            // Asking again must not step or count either; the totals below cover both calls.
            EXPECT_FALSE(rs->next());
            rs->close();
        }
        EXPECT_EQ(db->sqlErrorCount(), before + 1);
        EXPECT_EQ(log.countContaining("does not compile"), 1u);
        // No further line of any wording is allowed, not only no second "does not compile".
        EXPECT_EQ(log.lines().size(), 1u);
    }
    // The connection still answers afterwards.
    auto rs = db->query("select count(*) from t");
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->longLongForColumnIndex(0), 4);
}

TEST_F(StatementTest, RowIdListsBindAscending) {
    auto list = std::make_shared<ZbRidList>();
    for (uint64_t rid : {3u, 1025u, 7u}) list->setRid(rid);
    auto order = ZbKPreparedSql::initWithDBSqlPrepare(db, "select value from json_each(json_array(#?))", false);
    // Row ids bind in ascending order whatever the order they were set in: 3, 1025, 7 becomes 3,
    // 7, 1025.
    EXPECT_EQ(ids(order, Value(Array{list})), (std::vector<int64_t>{3, 7, 1025}));
    auto st = ZbKPreparedSql::initWithDBSqlPrepare(db, "select modelId from t where modelId in (#?) order by modelId", false);
    EXPECT_EQ(ids(st, Value(Array{list})), (std::vector<int64_t>{3, 1025}));
    EXPECT_EQ(ids(st, Value(Array{std::make_shared<ZbRidList>()})), std::vector<int64_t>{});
    // A locked list is bound from one snapshot per run.
    auto locked = std::make_shared<ZbLockedRidList>();
    locked->setRid(1);
    locked->setRid(2);
    EXPECT_EQ(ids(st, Value(Array{locked})), (std::vector<int64_t>{1, 2}));
    // Above the limit the list goes through zb_list with the same answer.
    sqlite3_limit(db->db(), SQLITE_LIMIT_VARIABLE_NUMBER, 2);
    // The connection now allows two variables and the list has three, so one mark per element
    // would no longer compile. The limit belongs to this connection and stays lowered for the rest
    // of the test.
    EXPECT_EQ(ids(st, Value(Array{list})), (std::vector<int64_t>{3, 1025}));
    EXPECT_NE(st->expandedSql().find("zb_list"), std::string::npos);
}

TEST_F(StatementTest, LockedCollectionsBindAsTheirContents) {
    auto order = ZbKPreparedSql::initWithDBSqlPrepare(db, "select value from json_each(json_array(#?))", false);
    auto lockedArray = ZbLockedArray::arrayWithObjects(5, 1, 3);
    EXPECT_EQ(ids(order, Value(Array{Value(lockedArray)})), (std::vector<int64_t>{5, 1, 3})) << "in the array's order";
    EXPECT_EQ(order->numberOfBindPoints(), 3u);

    auto st = ZbKPreparedSql::initWithDBSqlPrepare(db, "select modelId from t where name <> ? and modelId in (#?) order by modelId", false);
    auto lockedSet = ZbLockedSet::setWithObjects(1025, 2, 99);
    // No row is named "z", so the name condition lets everything through and the set alone
    // decides; 99 has no row.
    EXPECT_EQ(ids(st, Value(Array{"z", Value(lockedSet)})), (std::vector<int64_t>{2, 1025}));
    EXPECT_EQ(ids(st, Value(Array{"a", Value(ZbLockedArray::array())})), std::vector<int64_t>{});
    EXPECT_EQ(st->expandedSql(), "select modelId from t where name <> ? and modelId in () order by modelId");
    // Above the limit they go through zb_list with the same answers.
    sqlite3_limit(db->db(), SQLITE_LIMIT_VARIABLE_NUMBER, 2);
    // Of 5, 1 and 3 only 5 has no row. The "?" before the list still gets its own value when the
    // list is not expanded into marks.
    EXPECT_EQ(ids(st, Value(Array{"z", Value(lockedArray)})), (std::vector<int64_t>{1, 3}));
    EXPECT_NE(st->expandedSql().find("zb_list"), std::string::npos);
    EXPECT_EQ(ids(st, Value(Array{"z", Value(lockedSet)})), (std::vector<int64_t>{2, 1025}));

    // A dictionary is no list, locked or not: the text ends where it stands.
    auto dict = ZbLockedDictionary::dictionary();
    dict->setObjectForKey(Value("x"), Value(1));
    auto plain = ZbKPreparedSql::initWithDBSqlPrepare(db, "modelId in (#?) and name=?", false);
    plain->expandSqlForArgs(Value(Array{Value(platform::Dictionary{{"1", Value("x")}}), "a"}));
    // Everything after the "#?" is dropped too, including the second condition, although its
    // argument was given.
    EXPECT_EQ(plain->expandedSql(), "modelId in (");
    plain->expandSqlForArgs(Value(Array{Value(dict), "a"}));
    EXPECT_EQ(plain->expandedSql(), "modelId in (");
}
