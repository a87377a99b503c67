/*
 * Checks what opening a library read-only does when its main file is empty, lacks a table, has a
 * leftover journal or is locked by a writer. A healthy library is written first where one is
 * needed, then spoiled, and the open must fail and log the reason. A last test releases the lock
 * during the wait and expects a complete open. Sleeps go through a hook, so the waits cost no time
 * and can serve as a clock.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "DatabaseTestSupport.h"
#include "Sleep.h"
#include "SystemLog.h"

using namespace database_test;

namespace {

// A library as a writable open leaves it: every table there, closed cleanly.
void writeLibrary(const TempDir& dir) {
    // Declared before the database, which is given its address, so that it is destroyed after it.
    EventLog log;
    auto db = std::make_shared<TwoFileDatabase>(dir.path, &log);
    ASSERT_TRUE(db->openDatabaseWithOptions(0));
    db->closeDatabase();
}

// Collects system log lines while it lives. The capture holds a pointer to this object, so the
// destructor must take it away before the lines are gone.
struct LogLines {
    LogLines() {
        platform::setSystemLogCapture([this](const std::string& l) { lines.push_back(l); });
    }
    ~LogLines() { platform::setSystemLogCapture(nullptr); }
    bool contains(const std::string& text) const {
        for (const auto& l : lines) {
            if (l.find(text) != std::string::npos) return true;
        }
        return false;
    }
    std::vector<std::string> lines;
};

}  // namespace

// Each of these used to open "successfully" as an empty or half-open library,
// with no uuid read and every read failing, and without a word.
TEST(ZbDatabaseOpenFaults, UnreadableLibrariesFailTheOpenWithTheReason) {
    struct Case {
        const char* name;
        // A case that needs a second connection leaves it in the reference, and the loop closes it
        // after the check.
        std::function<void(const TempDir&, sqlite3*&)> spoil;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"empty file",
         [](const TempDir& dir, sqlite3*&) { std::ofstream(dir.path + "/Main.db").close(); },
         "table AdminData of Main.db cannot be read: no such table: AdminData"},
        {"table missing",
         [](const TempDir& dir, sqlite3*&) {
             writeLibrary(dir);
             dir.exec("Main.db", "drop table Photos");
         },
         "table Photos of Main.db cannot be read: no such table: Photos"},
        {"hot journal",
         [](const TempDir& dir, sqlite3*&) {
             writeLibrary(dir);
             // The library was closed before this, so nobody holds a lock that would mark the
             // journal as still in use.
             std::ofstream(dir.path + "/Main.db-journal") << std::string(512, 'x');
         },
         "Main.db: it has a hot journal, which a read-only connection cannot roll back"},
        {"writer keeps it locked",
         [](const TempDir& dir, sqlite3*& writer) {
             writeLibrary(dir);
             ASSERT_EQ(sqlite3_open((dir.path + "/Main.db").c_str(), &writer), SQLITE_OK);
             // The transaction is left open on purpose: the exclusive lock lasts as long as this
             // handle does.
             ASSERT_EQ(sqlite3_exec(writer, "begin exclusive; delete from AdminData;", nullptr, nullptr, nullptr), SQLITE_OK);
         },
         "Main.db: another process keeps it locked for writing"},
    };
    // The waits for the writer are counted, not slept.
    platform::ScopedSleepHook noSleeping([](uint64_t) {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        sqlite3* writer = nullptr;
        c.spoil(dir, writer);
        EventLog events;
        auto db = std::make_shared<TwoFileDatabase>(dir.path, &events);
        {
            LogLines log;
            EXPECT_FALSE(db->openDatabaseWithOptions(kReadOnlyOption));
            EXPECT_TRUE(log.contains(c.reason)) << (log.lines.empty() ? std::string("no line") : log.lines.front());
        }
        db->closeDatabase();
        // Closing the handle also rolls back the pending delete and frees the lock.
        if (writer) sqlite3_close(writer);
    }
}

TEST(ZbDatabaseOpenFaults, ALockGivenUpWhileTheOpenWaitsStillOpensWholly) {
    TempDir dir;
    writeLibrary(dir);
    std::string uuid;
    {
        EventLog events;
        auto db = std::make_shared<TwoFileDatabase>(dir.path, &events);
        ASSERT_TRUE(db->openDatabaseWithOptions(kReadOnlyOption));
        // Read while nothing is locked, as the value the later open has to match.
        uuid = db->uuid();
    }
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path + "/Main.db").c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "begin exclusive; delete from AdminData;", nullptr, nullptr, nullptr), SQLITE_OK);
    // Given up some seven busy rounds into the open's wait (of eleven).
    size_t waits = 0;
    platform::ScopedSleepHook hook([&](uint64_t) {
        // Runs inside the open's own wait and only at the 150th sleep. The rollback frees the lock
        // and also brings back the deleted admin rows, so the uuid can be read again.
        if (++waits == 150) sqlite3_exec(writer, "rollback", nullptr, nullptr, nullptr);
    });
    EventLog events;
    auto db = std::make_shared<TwoFileDatabase>(dir.path, &events);
    ASSERT_TRUE(db->openDatabaseWithOptions(kReadOnlyOption));
    EXPECT_GE(waits, 150u);
    EXPECT_EQ(db->uuid(), uuid);  // read back, not made up
    db->closeDatabase();
    sqlite3_close(writer);
}
