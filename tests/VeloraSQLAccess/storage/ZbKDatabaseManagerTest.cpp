#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "StorageFixture.h"
#include "ZbBlockQueue.h"
#include "ZbException.h"
#include "ZbKResultSet.h"

using platform::Array;
using platform::Value;
using storage_test::TempDir;

namespace {

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("Library.rmdb");
        storage_test::makeDatabase(path, "create table T (a, b); insert into T values (1, 2);");
    }
    // What a raw reader sees of the file, so the connection under test is not involved.
    std::string rawText(const std::string& sql, int flags = SQLITE_OPEN_READONLY) {
        sqlite3* raw = nullptr;
        sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
        sqlite3_stmt* st = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            out = t ? reinterpret_cast<const char*>(t) : "NULL";
        }
        sqlite3_finalize(st);
        sqlite3_close(raw);
        return out;
    }
    TempDir dir;
    std::string path;
};

}  // namespace

TEST_F(ConnectionTest, OpeningReadOnlyAndWritable) {
    auto missing = ZbKDatabaseManager::initWithPath(dir.file("none.db"));
    EXPECT_FALSE(missing->openAsReadOnly(true));
    EXPECT_EQ(missing->db(), nullptr);
    EXPECT_TRUE(missing->readOnly());

    auto created = ZbKDatabaseManager::initWithPath(dir.file("new.db"));
    ASSERT_TRUE(created->openAsReadOnly(false));
    EXPECT_FALSE(created->readOnly());
    EXPECT_EQ(created->stringForQuery("pragma journal_mode"), "persist");
    EXPECT_EQ(created->intForQuery("pragma auto_vacuum"), 2);
    EXPECT_EQ(created->intForQuery("pragma journal_size_limit"), 5000000);
    created->close();
    EXPECT_EQ(created->db(), nullptr);
    created->close();  // closed: nothing to do
}

TEST_F(ConnectionTest, ReadOnlyConnectionWritesNothing) {
    auto db = storage_test::openDatabase(path, true);
    // A journal beside the database that a writer would take as hot and roll
    // back. A read-only connection cannot: it refuses the file, and says why.
    const std::string journal = path + "-journal";
    std::ofstream(journal) << std::string(512, 'x');
    auto again = ZbKDatabaseManager::initWithPath(path);
    {
        storage_test::LogLines log;
        EXPECT_FALSE(again->openAsReadOnlyAttemptJournalCleanup(true, true));
        EXPECT_FALSE(again->openAsReadOnly(true));
        EXPECT_EQ(log.countContaining("Library.rmdb: it has a hot journal"), 2u);
    }
    EXPECT_EQ(again->db(), nullptr);
    EXPECT_EQ(std::filesystem::file_size(journal), 512u);
    // A writable connection would have cleaned it up: the fixture shows a clean-up.
    EXPECT_EQ(rawText("select count(*) from T", SQLITE_OPEN_READWRITE), "1");
    EXPECT_FALSE(std::filesystem::exists(journal));

    EXPECT_FALSE(db->beginTransaction());
    EXPECT_FALSE(db->commit());
    EXPECT_FALSE(db->commitAndBeginNewTransaction());
    EXPECT_FALSE(db->createIndexOnTableColumnNamesNamed("T", {"a"}, std::nullopt));
    EXPECT_FALSE(db->createIndexOnTableColumnName("T", "a"));
    db->analyze();
    db->vacuum();
    db->setSynchronicity(0);
    db->setLockingModeToExclusive(true);
    db->setBackgroundWritingEnabled(true);
    EXPECT_TRUE(db->backgroundWritingEnabled());  // it gets its queue like any other
    db->backgroundCommit();
    db->backgroundCommitAndBeginNewTransaction();
    EXPECT_EQ(db->backgroundWriteQueue()->count(), 0u);  // nothing queued
    EXPECT_EQ(db->stringForQuery("pragma locking_mode"), "normal");
    EXPECT_EQ(db->intForQuery("pragma synchronous"), 2);
    EXPECT_FALSE(db->update("insert into T values (3, 4)"));
    EXPECT_EQ(db->lastErrorCode(), SQLITE_READONLY);
    EXPECT_FALSE(db->inTransaction());
    db->close();
    EXPECT_EQ(rawText("select count(*) from sqlite_master"), "1");  // no scratch table, no index
    EXPECT_EQ(rawText("pragma journal_mode"), "delete");
    // A deferred begin and a rollback write nothing and still run.
    db->openAsReadOnly(true);
    EXPECT_TRUE(db->beginDeferredTransaction());
    EXPECT_TRUE(db->inTransaction());
    EXPECT_TRUE(db->rollback());
    EXPECT_FALSE(db->inTransaction());
}

TEST_F(ConnectionTest, OpenWaitsABoundedTimeForAWriter) {
    storage_test::SleepRecorder sleeps;  // the waits are counted, not slept
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "begin exclusive; insert into T values (5, 6);", nullptr, nullptr, nullptr), SQLITE_OK);

    // Locked throughout: the open gives up after its retries, and says why.
    auto db = ZbKDatabaseManager::initWithPath(path);
    {
        storage_test::LogLines log;
        EXPECT_FALSE(db->openAsReadOnly(true));
        EXPECT_EQ(log.countContaining("WARNING: cannot open database " + path + ": another process keeps it locked for writing"), 1u);
    }
    EXPECT_EQ(db->db(), nullptr);
    EXPECT_EQ(sleeps.count(20000), 10u);
    EXPECT_EQ(sleeps.count(524308), 11u);  // each try first waited in the busy handler

    // Given up while the open waits: it opens, and reads.
    sleeps.clear();
    sleeps.m_onSleep = [&](size_t n) {
        if (n == 100) sqlite3_exec(writer, "rollback", nullptr, nullptr, nullptr);
    };
    EXPECT_TRUE(db->openAsReadOnly(true));
    sleeps.m_onSleep = nullptr;
    EXPECT_EQ(db->intForQuery("select count(*) from T"), 1);
    sqlite3_close(writer);
}

TEST_F(ConnectionTest, FilesThatAreNotRegularAreRefusedUnopened) {
    // A named pipe would keep SQLite's open, or its first read, waiting for a
    // writer that never comes; a folder is no database either.
    struct Case {
        std::string suffix;
        bool folder;
    };
    const std::vector<Case> cases = {{"", false}, {"-journal", false}, {"-wal", false}, {"-shm", false}, {"", true}};
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string file = dir.file("case" + std::to_string(i) + ".rmdb");
        if (!c.suffix.empty()) std::filesystem::copy_file(path, file);
        const std::string odd = file + c.suffix;
        if (c.folder) {
            std::filesystem::create_directory(odd);
        } else {
            ASSERT_EQ(mkfifo(odd.c_str(), 0600), 0);
        }
        auto db = ZbKDatabaseManager::initWithPath(file);
        storage_test::LogLines log;
        auto opened = std::async(std::launch::async, [&] { return db->openAsReadOnly(true); });
        if (opened.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << odd << ": the open hangs";
            int unblock = open(odd.c_str(), O_WRONLY | O_NONBLOCK);  // a writer lets the blocked open go on
            opened.wait();
            if (unblock >= 0) ::close(unblock);
            continue;
        }
        EXPECT_FALSE(opened.get()) << odd;
        EXPECT_EQ(db->db(), nullptr);
        EXPECT_EQ(log.countContaining("WARNING: cannot open database " + file + ": " + odd + " is not a regular file"), 1u) << odd;
    }
}

TEST_F(ConnectionTest, ReadOnlyOpenOfAWalDatabaseReadsItsFramesAndWritesNothing) {
    auto snapshot = [&] {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            std::ifstream in(e.path(), std::ios::binary);
            files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    };
    // A writer that leaves its committed frames in the -wal, as one that stopped before its checkpoint does.
    auto writeInWal = [](const std::string& file, const char* sql) {
        sqlite3* w = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &w), SQLITE_OK);
        sqlite3_db_config(w, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        EXPECT_EQ(sqlite3_exec(w, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(w);
        std::filesystem::remove(file + "-shm");
    };
    struct Case {
        const char* name;
        std::function<void()> make;
        int rows;
    };
    const std::vector<Case> cases = {
        {"wal mode, no -wal", [&] { storage_test::makeDatabase(path, "pragma journal_mode=wal;"); }, 1},
        {"frames in the -wal", [&] { writeInWal(path, "pragma journal_mode=wal; insert into T values (3, 4);"); }, 2},
        {"stray -wal",
         [&] {
             const std::string other = dir.file("other.rmdb");
             std::filesystem::copy_file(path, other);
             writeInWal(other, "pragma journal_mode=wal; insert into T values (3, 4); insert into T values (5, 6);");
             std::filesystem::rename(other + "-wal", path + "-wal");
             std::filesystem::remove(other);
         },
         3},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(path);
        storage_test::makeDatabase(path, "create table T (a, b); insert into T values (1, 2);");
        c.make();
        const auto before = snapshot();
        auto db = storage_test::openDatabase(path, true);
        EXPECT_EQ(db->intForQuery("select count(*) from T"), c.rows) << c.name;
        // Temporary tables and sorts keep their files of their own, outside the folder.
        EXPECT_EQ(sqlite3_exec(db->db(), "pragma temp_store = file; create temp table X (a); insert into X select a from T",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << c.name;
        EXPECT_EQ(db->intForQuery("select count(*) from X"), c.rows) << c.name;
        db->close();
        EXPECT_TRUE(snapshot() == before) << c.name;
        std::filesystem::remove(path + "-wal");
    }
}

TEST_F(ConnectionTest, TransactionsAndMaintenanceOnAWritableConnection) {
    auto db = storage_test::openDatabase(path, false);
    EXPECT_TRUE(db->commit());  // outside a transaction: nothing runs
    ASSERT_TRUE(db->beginTransaction());
    EXPECT_TRUE(db->inTransaction());
    EXPECT_TRUE(db->update("insert into T values (?, ?)", 3, 4));
    db->setSynchronicity(1);  // runs inside commit ... begin
    EXPECT_TRUE(db->inTransaction());
    EXPECT_EQ(db->uncommittedUpdates(), 0u);
    EXPECT_EQ(db->synchronicity(), 1);
    EXPECT_TRUE(db->commitAndBeginNewTransaction());
    EXPECT_TRUE(db->rollback());
    EXPECT_FALSE(db->inTransaction());
    db->vacuum();
    EXPECT_TRUE(db->inTransaction());  // a vacuum leaves a transaction open
    EXPECT_EQ(db->uncommittedUpdates(), 0u);
    EXPECT_TRUE(db->commit());
    EXPECT_EQ(rawText("select count(*) from T"), "2");
    db->setSynchronicity(3);  // no statement, no lock
    EXPECT_EQ(db->synchronicity(), 1);
    db->setLockingModeToExclusive(true);
    EXPECT_EQ(db->stringForQuery("pragma locking_mode"), "exclusive");
    db->setLockingModeToExclusive(false);
    db->analyze();
    db->close();
    EXPECT_EQ(rawText("pragma journal_mode"), "delete");
    EXPECT_EQ(rawText("select count(*) from sqlite_master where name like 'fake%'"), "0");
}

TEST_F(ConnectionTest, IndexesAndColumnNamesQuoteIdentifiers) {
    auto db = storage_test::openDatabase(path, false);
    EXPECT_TRUE(db->createIndexOnTableColumnNamesNamed("T", {"a", "b"}, std::nullopt));
    EXPECT_EQ(rawText("select sql from sqlite_master where name='T_A_B_index'"), "CREATE INDEX \"T_A_B_index\" on \"T\" (\"a\",\"b\")");
    EXPECT_TRUE(db->createIndexOnTableColumnNamesNamed("T", {"a", "b"}, std::nullopt));  // if not exists
    EXPECT_TRUE(db->createIndexOnTableColumnName("T", "b"));
    EXPECT_FALSE(db->createIndexOnTableColumnName("T", "b"));  // already there
    EXPECT_EQ(db->columnsForTable("T"), (std::vector<std::string>{"a", "b"}));

    // A hostile name is only a name.
    ASSERT_TRUE(db->update("create table \"x\"\"; drop table T; --\" (c)"));
    EXPECT_EQ(db->columnsForTable("x\"; drop table T; --"), std::nullopt);  // empty: not cached
    EXPECT_TRUE(db->update("insert into \"x\"\"; drop table T; --\" values (1)"));
    EXPECT_EQ(db->columnsForTable("x\"; drop table T; --"), std::vector<std::string>{"c"});
    EXPECT_FALSE(db->createIndexOnTableColumnName("T; drop table T", "a"));
    EXPECT_EQ(rawText("select count(*) from T"), "1");
    EXPECT_EQ(db->columnsForTable("missing"), std::nullopt);
}

TEST_F(ConnectionTest, PathsAreNeverTakenAsUris) {
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::filesystem::create_directory("sub");
    // As URIs these would name "x.db", an in-memory database, "y.db" opened with
    // parameters, and a file below "sub": each must be the file of that very name.
    const std::vector<std::string> names{"file:x.db", "file:x.db?mode=memory", "file:y.db?vfs=unix-none&nolock=1", "sub/file:z.db?immutable=1", dir.file("file:w.db?mode=ro")};
    for (const std::string& name : names) {
        auto db = ZbKDatabaseManager::initWithPath(name);
        EXPECT_TRUE(db->openAsReadOnly(false)) << name;
        EXPECT_TRUE(db->update("create table k (a)")) << name;
        db->close();
        EXPECT_TRUE(std::filesystem::exists(name)) << name;
        EXPECT_TRUE(storage_test::openDatabase(name, true)->setOfStringsForQuery("select name from sqlite_master")) << name;
    }
    EXPECT_FALSE(std::filesystem::exists("x.db"));
    EXPECT_FALSE(std::filesystem::exists("y.db"));
    std::filesystem::current_path(old);
}

TEST_F(ConnectionTest, ReopeningClosesTheOldHandle) {
    auto db = storage_test::openDatabase(path, false);
    auto st = ZbKPreparedSql::initWithDBSqlPrepare(db, "select count(*) from T", true);
    ASSERT_TRUE(db->openAsReadOnly(true));
    EXPECT_TRUE(db->readOnly());
    EXPECT_FALSE(db->update("insert into T values (5, 6)"));
    EXPECT_FALSE(st->isPrepared());  // finalized with the old handle
    EXPECT_EQ(db->intForQuery(st), 1);
}

TEST_F(ConnectionTest, BusyCloseIsBounded) {
    storage_test::SleepRecorder sleeps;
    auto db = storage_test::openDatabase(path, true);
    // A statement nobody finalizes keeps SQLite's close answering busy.
    sqlite3_stmt* straggler = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db->db(), "select 1", -1, &straggler, nullptr), SQLITE_OK);

    db->setThrowExceptionOnError(true);
    db->setBusyRetryTimeout(2);
    try {
        db->close();
        FAIL() << "no exception";
    } catch (const ZbException& e) {
        EXPECT_STREQ(e.what(), "ZbKDatabaseManager");
        EXPECT_EQ(e.reason(), "Database cannot close - still busy.");
    }
    EXPECT_EQ(sleeps.count(20000), 3u);  // raised on the 4th attempt
    EXPECT_NE(db->db(), nullptr);

    // Not throwing: the handle is given up after the retries, not waited on for ever.
    db->setThrowExceptionOnError(false);
    db->setBusyRetryTimeout(0);
    sleeps.clear();
    db->close();
    EXPECT_EQ(db->db(), nullptr);
    EXPECT_EQ(sleeps.count(20000), 250u);
    EXPECT_EQ(sqlite3_step(straggler), SQLITE_ROW);  // still valid until finalized
    sqlite3_finalize(straggler);

    // A throwing connection that cannot close is still destroyed without an exception.
    auto throwing = storage_test::openDatabase(path, true);
    ASSERT_EQ(sqlite3_prepare_v2(throwing->db(), "select 1", -1, &straggler, nullptr), SQLITE_OK);
    throwing->setThrowExceptionOnError(true);
    throwing->setBusyRetryTimeout(1);
    throwing.reset();
    EXPECT_EQ(sqlite3_step(straggler), SQLITE_ROW);
    sqlite3_finalize(straggler);
}

TEST_F(ConnectionTest, ConcurrentCloseWaitsForAnOpenResultSet) {
    auto db = storage_test::openDatabase(path, true);
    auto rs = db->query("select a from T");
    ASSERT_TRUE(rs->next());
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        db->close();
        closed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(closed.load());
    rs->close();
    closer.join();
    EXPECT_TRUE(closed.load());
    EXPECT_EQ(db->db(), nullptr);
}

TEST_F(ConnectionTest, ConcurrentSettingsAndQueueAreSharedAcrossThreads) {
    // For the race detector: settings changed on one thread while statements on
    // others read them, and two threads enabling background writing at once.
    auto db = storage_test::openDatabase(path, true);
    std::shared_ptr<ZbBlockQueue> enabledThere;
    std::set<std::string> logPaths;
    std::thread other([&] {
        for (int i = 0; i < 100; ++i) {
            db->setProfileTraceExecution(i % 2);
            db->setTraceExecution(i % 2);
            db->setLogsErrors(i % 2);
            db->setCrashOnErrors(i % 2);
            logPaths.insert(db->pathForQueryLog());
        }
        db->setBackgroundWritingEnabled(true);
        enabledThere = db->backgroundWriteQueue();
    });
    std::set<std::string> here;
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(db->intForQuery("select count(*) from T"), 1);
        here.insert(db->pathForQueryLog());
        if (i == 50) db->setBackgroundWritingEnabled(true);
        (void)(db->logsErrors() || db->crashOnErrors() || db->traceExecution());
    }
    other.join();
    EXPECT_EQ(db->backgroundWriteQueue(), enabledThere);  // one queue, whoever came first
    logPaths.merge(here);
    EXPECT_EQ(logPaths.size(), 200u);  // no count handed out twice
}

TEST_F(ConnectionTest, ChecksAndSmallServices) {
    auto db = storage_test::openDatabase(path, true);
    EXPECT_TRUE(db->passesIntegrityCheck());
    db->setBusyRetryTimeout(7);
    EXPECT_TRUE(db->goodConnection());
    EXPECT_EQ(db->busyRetryTimeout(), 0);
    EXPECT_EQ(db->pathForQueryLog(), "/tmp/zbtest/Library.rmdb/000001.plist");
    EXPECT_EQ(db->pathForQueryLog(), "/tmp/zbtest/Library.rmdb/000002.plist");
    EXPECT_FALSE(db->hadError());
    EXPECT_FALSE(db->logErrors());  // the class-wide switch is off
    ZbKDatabaseManager::setLogErrorsEnabled(true);
    EXPECT_TRUE(db->logErrors());
    for (int i = 0; i < 100; ++i) db->incrementSqlErrorCount();
    EXPECT_FALSE(db->logErrors());
    ZbKDatabaseManager::setLogErrorsEnabled(false);
    EXPECT_EQ(ZbKDatabaseManager::sqliteLibVersion(), sqlite3_libversion());
    auto fresh = ZbKDatabaseManager::newInstance();  // on the path of the process's first connection
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->db(), nullptr);
    // The first connection is not kept alive: once gone, there is none (other tests may have made it).
    if (auto first = ZbKDatabaseManager::firstInstance()) {
        EXPECT_EQ(first->databasePath(), fresh->databasePath());
    }
    db->close();
    EXPECT_FALSE(db->goodConnection());
}
