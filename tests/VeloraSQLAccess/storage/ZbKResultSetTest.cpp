/*
 * Runs queries on small SQLite files and checks what a result set answers on a row, past the last
 * row, after closing, when canceled and when the database is busy or damaged. A query takes the
 * connection's lock and the result set holds it until it is closed or destroyed, even by another
 * thread, so many tests end by looking at the lock depth. A false from next() can mean the end, a
 * cancel or an error, and the tests tell these apart by what the following calls answer. The last
 * tests need no shared fixture: they check the busy handler's waits and open files that were
 * damaged on purpose.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "StorageFixture.h"
#include "ZbException.h"
#include "ZbKCanceler.h"
#include "ZbKResultSet.h"

using platform::Array;
using platform::Value;
using storage_test::TempDir;

namespace {

// The columns have no declared type, so SQLite stores each value in the class it was written with.
// The three rows stand for ordinary values, zeros and empty values, and NULLs, and the getters
// must keep the last two apart.
class ResultSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        storage_test::makeDatabase(dir.file("t.db"),
                                   "create table t (i, r, s, b);"
                                   "insert into t values (4294967297, 2.5, '12abc', x'010203');"
                                   "insert into t values (0, 0.0, 'abc', x'');"
                                   "insert into t values (NULL, NULL, NULL, NULL);");
        db = storage_test::openDatabase(dir.file("t.db"), true);
    }
    TempDir dir;
    std::shared_ptr<ZbKDatabaseManager> db;
};

// The attempt has to come from a second thread: the lock counts its depth, so the thread that owns
// it could take it again and would learn nothing. The join makes the result safe to read, and a
// lock that was obtained is given back on the thread that took it.
bool lockFreeForOtherThreads(ZbKDatabaseManager& db) {
    bool got = false;
    std::thread([&] {
        if (db.dbLock().try_lock()) {
            got = true;
            db.dbLock().unlock();
        }
    }).join();
    return got;
}

}  // namespace

TEST_F(ResultSetTest, GettersFollowStorageClasses) {
    auto rs = db->query("select i, r, s, b from t order by rowid");
    ASSERT_TRUE(rs->next());
    // 4294967297 is 2^32 + 1, so its lower 32 bits are 1.
    EXPECT_EQ(rs->intForColumnIndex(0), 1);  // a 32-bit read
    EXPECT_EQ(rs->longLongForColumnIndex(0), 4294967297);
    EXPECT_EQ(rs->numberForColumnIndex(1), Value(2.5));
    // The kind is checked as well as the value, so that a real column is known to come back as a
    // double.
    EXPECT_EQ(rs->numberForColumnIndex(1).kind(), Value::Kind::Double);
    // The text '12abc' counts by its leading digits, as in SQLite's own conversion.
    EXPECT_EQ(rs->numberForColumnIndex(2), Value(12));
    EXPECT_EQ(rs->stringForColumnIndex(0), "4294967297");
    EXPECT_EQ(rs->dataForColumnIndex(3), (platform::Data{1, 2, 3}));
    EXPECT_STREQ(rs->bytesForColumnIndex(2), "12abc");
    EXPECT_EQ(rs->numberForColumnIndexNumber(Value()), Value(4294967297LL));  // a nil number is column 0

    ASSERT_TRUE(rs->next());
    EXPECT_EQ(rs->dateForColumnIndex(1), platform::Date{0});  // the reference date, not nil
    // An empty blob and a NULL give the same answer here, while the real number 0.0 above is still
    // a date.
    EXPECT_EQ(rs->dataForColumnIndex(3), std::nullopt);       // an empty blob
    EXPECT_EQ(rs->intNumberForColumnIndex(0), Value(0));

    ASSERT_TRUE(rs->next());
    EXPECT_EQ(rs->stringForColumnIndex(2), std::nullopt);
    EXPECT_EQ(rs->dateForColumnIndex(1), std::nullopt);
    EXPECT_TRUE(rs->numberForColumnIndex(0).isNull());
    EXPECT_TRUE(rs->intNumberForColumnIndex(0).isNull());
    EXPECT_TRUE(rs->doubleNumberForColumnIndex(1).isNull());
    // The plain getters have no way to say NULL and answer 0 or false. A caller who must tell NULL
    // from 0 needs the number getters, which answer a null value for this same column.
    EXPECT_EQ(rs->intForColumnIndex(0), 0);
    EXPECT_FALSE(rs->boolForColumnIndex(0));
    // Outside the row's columns reads as NULL.
    EXPECT_EQ(rs->stringForColumnIndex(9), std::nullopt);
    EXPECT_EQ(rs->stringForColumnIndex(-1), std::nullopt);
    EXPECT_FALSE(rs->next());
    // After the end there is no current row, so the read answers 0 instead of keeping the value of
    // the last row.
    EXPECT_EQ(rs->longLongForColumnIndex(0), 0);  // not on a row
}

TEST_F(ResultSetTest, TextIsReadAsUtf8) {
    // Well-formed text, then a lone continuation byte, a cut two-byte sequence,
    // an overlong slash and an encoded surrogate: the last four are no text.
    auto rs = db->query("select cast(x'c3a9e282ac' as text), cast(x'80' as text), cast(x'41c3' as text), "
                        "cast(x'c0af' as text), cast(x'eda080' as text), x'c3a9'");
    ASSERT_TRUE(rs->next());
    // The bytes are a two-byte and a three-byte character, returned unchanged.
    EXPECT_EQ(rs->stringForColumnIndex(0), "\xc3\xa9\xe2\x82\xac");
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(rs->stringForColumnIndex(i), std::nullopt) << i;
    EXPECT_EQ(rs->stringForColumnIndex(5), "\xc3\xa9");  // a blob of UTF-8 reads as its text
    // Column 2 is the letter A followed by a cut sequence. The whole value is refused; the good
    // first letter is not returned by itself.
    EXPECT_EQ(rs->stringForColumnIndexNumber(Value(2)), Value());
    rs->close();
    // Empty text is text; NULL is none.
    rs = db->query("select '', null, cast('' as text)");
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(rs->stringForColumnIndex(0), "");
    EXPECT_EQ(rs->stringForColumnIndex(1), std::nullopt);
    EXPECT_EQ(rs->textForColumnIndex(2), std::string_view());
    rs->close();
    // The shortcuts on the connection follow the same rule: a single ill-formed string is no
    // string, and in a set that row is left out while the others are kept.
    EXPECT_EQ(db->stringForQuery("select cast(x'ff' as text)"), std::nullopt);
    EXPECT_EQ(db->setOfStringsForQuery("select cast(x'ff' as text) union all select 'a'"), platform::ValueSet{Value("a")});
}

TEST_F(ResultSetTest, ColumnNamesMatchAnyCaseExactFirst) {
    auto rs = db->query("select 1 as ModelId, 2 as modelid");
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(rs->columnIndexForName("ModelId"), 0);
    EXPECT_EQ(rs->columnIndexForName("modelid"), 1);
    // With no exact match, the search settles on the later of the two columns that differ only in
    // case.
    EXPECT_EQ(rs->columnIndexForName("MODELID"), 1);
    EXPECT_EQ(rs->columnIndexForName("nothing"), -1);
    // A name that is not found gives index -1, and that index reads as NULL, so the getters by
    // name need no separate error.
    EXPECT_EQ(rs->stringForColumn("nothing"), std::nullopt);
    EXPECT_EQ(rs->intForColumn("nothing"), 0);
    EXPECT_EQ(rs->intForColumn("MODELID"), 2);
}

TEST_F(ResultSetTest, AfterTheLastRowNoStepRerunsTheQuery) {
    auto rs = db->query("select 1");
    ASSERT_TRUE(rs->next());
    EXPECT_FALSE(rs->next());
    // SQLite would start the statement over here and answer the first row again.
    EXPECT_FALSE(rs->next());
    EXPECT_FALSE(rs->next());
    EXPECT_EQ(rs->description(), "ZbKResultSet: select 1");
}

TEST_F(ResultSetTest, HoldsTheLockUntilClosedOnce) {
    auto rs = db->query("select 1");
    EXPECT_EQ(db->activeResultSet(), rs.get());
    // Reading to the end is not enough to release the lock; it takes the close below.
    while (rs->next()) {
    }
    EXPECT_FALSE(lockFreeForOtherThreads(*db));
    rs->close();
    EXPECT_EQ(db->activeResultSet(), nullptr);
    EXPECT_TRUE(lockFreeForOtherThreads(*db));
    // Takes the lock once more so that a wrong second release would show: the depth would fall
    // from 1 to 0.
    db->lockDatabase();
    rs->close();  // a second close does not release again
    EXPECT_EQ(db->dbLock().depth(), 1);
    db->unlockDatabase();
    EXPECT_FALSE(rs->next());
}

// The thread that closes or destroys a result set need not be the one that ran the query. In each
// of the three cases exactly the one hold of that query must be given back, and a warning logged.
TEST_F(ResultSetTest, ConcurrentCloseOnAnotherThreadStillFreesTheConnection) {
    storage_test::LogLines log;
    // Closed there: the statement compiled once is free for its next run, too.
    auto st = ZbKPreparedSql::initWithDBSqlPrepare(db, "select i from t", true);
    auto rs = st->queryWithArgs(Value(Array{}));
    ASSERT_TRUE(rs->next());
    std::thread([&] { rs->close(); }).join();
    EXPECT_EQ(db->dbLock().depth(), 0);
    EXPECT_TRUE(lockFreeForOtherThreads(*db));
    auto again = st->queryWithArgs(Value(Array{}));
    // The same statement object is handed out again, so the close on the other thread also ended
    // its use.
    EXPECT_EQ(again->preparedSql(), st);
    ASSERT_TRUE(again->next());
    again->close();

    // Destroyed there while the thread that ran it holds the lock once more of its own.
    {
        // This guard makes the depth 1 and the query makes it 2. Destroying the result set
        // elsewhere must bring it back to 1, leaving this thread's own hold in place.
        ZbKDatabaseLock outer(db->dbLock());
        auto moved = db->query("select i from t");
        // Moving the pointer into the lambda makes the new thread the only owner, so the reset
        // there really destroys the result set.
        std::thread([r = std::move(moved)]() mutable { r.reset(); }).join();
        EXPECT_EQ(db->dbLock().depth(), 1);
        EXPECT_FALSE(lockFreeForOtherThreads(*db));
    }
    EXPECT_TRUE(lockFreeForOtherThreads(*db));

    // Run by a thread that has ended since, destroyed here.
    ZbKResultSetPtr orphan;
    // The thread that took the lock is gone by the time the result set is destroyed, so the
    // release cannot depend on it.
    std::thread([&] { orphan = db->query("select i from t"); }).join();
    orphan.reset();
    EXPECT_TRUE(lockFreeForOtherThreads(*db));
    EXPECT_EQ(db->intForQuery("select count(*) from t"), 3);
    // One close and two destructions on a foreign thread make three; the close of "again" on its
    // own thread adds none.
    EXPECT_EQ(log.countContaining("WARNING: a result set was closed on another thread"), 3u);
}

// A canceled next() answers false without moving the statement and without marking it as finished.
// Clearing the flag therefore continues with the very next row: 1 after the first cancel, 3 after
// the second.
TEST_F(ResultSetTest, CancelerStopsWithoutSteppingAndCanResume) {
    auto canceler = std::make_shared<ZbKCanceler>();
    auto st = ZbKPreparedSql::initWithDBSqlPrepare(db, "select rowid from t order by rowid", false);
    auto rs = st->queryWithArgsCanceler(Value(Array{}), canceler);
    canceler->setCanceled(true);
    EXPECT_TRUE(rs->canceled());
    EXPECT_FALSE(rs->next());
    canceler->setCanceled(false);
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(rs->longLongForColumnIndex(0), 1);
    ASSERT_TRUE(rs->next());
    // The panel's cancel has the same effect as setting the flag, and is lifted in the same way.
    canceler->cancelProgressPanel(Value());
    EXPECT_FALSE(rs->next());
    canceler->setCanceled(false);
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(rs->longLongForColumnIndex(0), 3);
}

TEST_F(ResultSetTest, BusyStepThrowsOnlyWhenAskedTo) {
    storage_test::SleepRecorder sleeps;
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("t.db").c_str(), &writer), SQLITE_OK);
    // The exclusive transaction of this second connection keeps readers out until it ends, and its
    // fourth row is not committed.
    ASSERT_EQ(sqlite3_exec(writer, "begin exclusive; insert into t values (1,1,1,1);", nullptr, nullptr, nullptr), SQLITE_OK);

    db->setThrowExceptionOnError(true);
    db->setBusyRetryTimeout(2);
    auto rs = db->query("select count(*) from t");
    try {
        rs->next();
        FAIL() << "no exception";
    } catch (const ZbException& e) {
        EXPECT_STREQ(e.what(), "ZbKDatabaseManager");
        EXPECT_EQ(e.reason(), "Database too busy.");
    }
    // Two kinds of waiting are recorded: the pause of 20000 after each busy step, and the waits
    // inside the busy handler that SQLite calls during the step.
    EXPECT_EQ(sleeps.count(20000), 4u);  // raised on the 4th busy step, after its sleep
    // Each busy step first waited in the busy handler: 20 waits of n + 2^n + 1 µs.
    EXPECT_EQ(sleeps.count(524308), 4u);
    // The exception leaves the result set open, so it is closed here to give back the lock before
    // the next query.
    rs->close();

    // Without throwing it waits until the writer is done.
    db->setThrowExceptionOnError(false);
    sleeps.clear();
    // The writer gives way from inside one of the sleeps, so the retry after it can read. The
    // rollback also removes the writer's row, hence the count of 3 and not 4.
    sleeps.m_onSleep = [&](size_t n) {
        if (n == 100) sqlite3_exec(writer, "rollback", nullptr, nullptr, nullptr);
    };
    EXPECT_EQ(db->intForQuery("select count(*) from t"), 3);
    // The hook refers to the writer's connection, so it is taken off before that connection is
    // closed.
    sleeps.m_onSleep = nullptr;
    sqlite3_close(writer);
}

TEST_F(ResultSetTest, ConcurrentCancelIsSeenWhileWaitingOnABusyDatabase) {
    // Tells when a step first asked, so the cancel comes while it waits.
    class WatchedCanceler : public ZbKCanceler {
    public:
        // Called by the reading thread at its own checks, while the test waits on the condition.
        // The members are mutable because the method is const, and the mutex is released before
        // the notify so that the woken thread can take it.
        bool canceled() const override {
            {
                std::lock_guard<std::mutex> g(m);
                asked = true;
            }
            c.notify_all();
            return ZbKCanceler::canceled();
        }
        bool waitUntilAsked() {
            std::unique_lock<std::mutex> g(m);
            // The predicate covers a reader that asked before this wait began, as well as wake-ups
            // without cause. The time limit turns a reader that never asks into a failed test
            // instead of a hang.
            return c.wait_for(g, std::chrono::seconds(30), [&] { return asked; });
        }
        mutable std::mutex m;
        mutable std::condition_variable c;
        mutable bool asked = false;
    };
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("t.db").c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "begin exclusive; insert into t values (1,1,1,1);", nullptr, nullptr, nullptr), SQLITE_OK);

    auto canceler = std::make_shared<WatchedCanceler>();
    std::promise<bool> answer;
    std::future<bool> answered = answer.get_future();
    std::thread reader([&] {
        auto rs = ZbKPreparedSql::initWithDBSqlPrepare(db, "select count(*) from t", false)->queryWithArgsCanceler(Value(Array{}), canceler);
        // The promise carries the answer of next() out of the thread, so the test can wait for it
        // with a time limit, which join does not offer.
        answer.set_value(rs->next());
    });
    ASSERT_TRUE(canceler->waitUntilAsked());
    canceler->setCanceled(true);
    // Noted while the writer still holds the database, so an answer in time can only come from the
    // cancel and not from the lock being freed.
    const bool seen = answered.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    sqlite3_exec(writer, "rollback", nullptr, nullptr, nullptr);  // lets a reader that missed it finish
    reader.join();
    sqlite3_close(writer);
    ASSERT_TRUE(seen) << "the cancel went unseen while the database was busy";
    // An uncanceled count(*) would give a row and answer true.
    EXPECT_FALSE(answered.get());
}

// The handler answers 1 to have SQLite try again and 0 to give up. The wait for attempt n is n +
// 2^n + 1 microseconds: 2 for n = 0, and 19 + 524288 + 1 = 524308 for n = 19.
TEST(BusyHandler, BacksOffExponentiallyForAboutASecond) {
    storage_test::SleepRecorder sleeps;
    for (int n = 0; n < 20; ++n) EXPECT_EQ(ZbKDatabaseBusyHandler(nullptr, n), 1);
    // The 21st call gives up without sleeping, which is why 20 waits are recorded.
    EXPECT_EQ(ZbKDatabaseBusyHandler(nullptr, 20), 0);
    auto waits = sleeps.sleeps();
    ASSERT_EQ(waits.size(), 20u);
    uint64_t total = 0;
    for (uint64_t w : waits) total += w;
    EXPECT_EQ(waits.front(), 2u);
    EXPECT_EQ(waits.back(), 524308u);
    // The sum of n is 190, the sum of 2^n is 1048575, and the added ones make 20: together
    // 1048785.
    EXPECT_EQ(total, 1048785u);
}

TEST(BadFiles, CorruptPagesAreCountedAndFlagged) {
    TempDir dir;
    std::string path = dir.file("c.db");
    std::string script = "pragma page_size=1024; create table t (a, b);";
    // Each b holds 200 hex digits, so only a few rows fit on a page of 1024 bytes and the table
    // spreads over many leaf pages.
    for (int i = 0; i < 200; ++i) script += "insert into t values (" + std::to_string(i) + ", hex(randomblob(100)));";
    storage_test::makeDatabase(path, script);
    {
        // Overwrite the header of a leaf page well past the root.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        // Ten pages of 1024 bytes come before this offset, so page 11 is hit. Page 1 with the file
        // header stays intact, and the open below still succeeds; the damage shows only when the
        // page is read.
        f.seekp(1024 * 10);
        std::string junk(64, '\xff');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    auto db = storage_test::openDatabase(path, true);
    ASSERT_NE(db->db(), nullptr);
    // The sum needs b from every row, so the scan must reach the damaged page. An aggregate
    // without grouping otherwise gives one row, so a false from next() here means the step failed.
    auto rs = db->query("select sum(length(b)) from t");
    EXPECT_FALSE(rs->next());
    rs->close();
    EXPECT_TRUE(db->isCorrupt());
    EXPECT_GE(db->sqlErrorCount(), 1u);
    EXPECT_FALSE(db->passesIntegrityCheck());
}

// Damage that can be seen from the header and the file size must already fail the open, unlike the
// damaged page in the test before, which is found only by a query.
TEST(BadFiles, TruncatedAndForeignFilesFailClearly) {
    TempDir dir;
    std::string good = dir.file("good.db");
    std::string script = "pragma page_size=1024; create table t (a, b);";
    for (int i = 0; i < 300; ++i) script += "insert into t values (" + std::to_string(i) + ", hex(randomblob(100)));";
    storage_test::makeDatabase(good, script);
    auto size = std::filesystem::file_size(good);

    // Cut inside the header, inside the first page, halfway, and by one page:
    // SQLite sees the page count of the header beyond the end of the file.
    for (uint64_t keep : {uint64_t{60}, uint64_t{700}, size / 2, size - 1024}) {
        std::string path = dir.file("cut" + std::to_string(keep) + ".db");
        std::filesystem::copy_file(good, path);
        std::filesystem::resize_file(path, keep);
        auto db = ZbKDatabaseManager::initWithPath(path);
        EXPECT_FALSE(db->openAsReadOnly(true)) << keep;
        EXPECT_EQ(db->db(), nullptr);
        // After a failed open the manager has no handle but can still be asked: -1 stands for no
        // number and nullopt for no set, so neither is mistaken for an empty table.
        EXPECT_EQ(db->intForQuery("select count(*) from t"), -1);
        EXPECT_EQ(db->setOfStringsForQuery("select b from t"), std::nullopt);
        EXPECT_FALSE(db->passesIntegrityCheck());
    }
    // An empty file is an empty database.
    std::string empty = dir.file("empty.db");
    // The temporary stream creates the file with no bytes in it and closes it before the open.
    std::ofstream(empty).close();
    auto db = ZbKDatabaseManager::initWithPath(empty);
    EXPECT_TRUE(db->openAsReadOnly(true));
    EXPECT_EQ(db->intForQuery("select count(*) from sqlite_master"), 0);

    std::string text = dir.file("text.db");
    // The text is long enough to hold a database header but does not begin with SQLite's
    // signature. The stream is destroyed at the end of this statement, so the bytes are written
    // before the file is opened.
    std::ofstream(text) << std::string(4096, 'x');
    EXPECT_FALSE(ZbKDatabaseManager::initWithPath(text)->openAsReadOnly(true));
}
