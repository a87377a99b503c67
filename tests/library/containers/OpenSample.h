/*
 * Gives each test a library of its own: it is written to a fresh folder, changed by SQL if asked,
 * opened, and removed again at the end of the scope. Log lines are collected in memory for as long
 * as the sample lives.
 */
#pragma once
// A sample library written to a temporary folder and opened read-only.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QNContainerTables.h"
#include "QNDatabase.h"
#include "SampleLibrary.h"
#include "SystemLog.h"
#include "Value.h"
#include "ZbModelSet.h"

namespace sample {

// The library's log lines stay out of the test output.
struct QuietLog {
    // The callback holds this object's address, so the object must not be copied or moved while it
    // captures.
    QuietLog() { previous = platform::setSystemLogCapture([this](const std::string& l) { lines.push_back(l); }); }
    // Puts back the capture that was in force before, so nested captures must end in reverse
    // order.
    ~QuietLog() { platform::setSystemLogCapture(previous); }
    platform::LogCapture previous;
    std::vector<std::string> lines;
};

struct OpenSample {
    // `librarySql` runs on the written Library.rmdb before the library opens.
    explicit OpenSample(SampleLibraryOptions o = {}, const std::string& librarySql = {}) {
        char tmpl[] = "/tmp/rmcontainersXXXXXX";
        dir = mkdtemp(tmpl);
        std::string error;
        std::optional<SampleLibraryFacts> facts = writeSampleLibrary(dir + "/Test.rmlibrary", o, &error);
        if (!facts) {
            ADD_FAILURE() << error;
            // db stays null after this failure, and the destructor allows for that.
            return;
        }
        if (!librarySql.empty()) {
            sqlite3* raw = nullptr;
            sqlite3_open((facts->databaseFolder + "/Library.rmdb").c_str(), &raw);
            if (sqlite3_exec(raw, librarySql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) ADD_FAILURE() << sqlite3_errmsg(raw);
            // Closed before QNDatabase opens the same file, so the library starts from the changed
            // rows with no second connection left on it.
            sqlite3_close(raw);
        }
        installContainerTables();
        db = QNDatabase::make(dir + "/Test.rmlibrary");
        if (!db->openDatabaseWithOptions(48)) ADD_FAILURE() << "the sample did not open";
    }
    ~OpenSample() {
        if (db) db->closeDatabase();
        std::filesystem::remove_all(dir);
    }
    // Being the first member, it outlives db and still catches what closing the library logs.
    QuietLog quiet;
    std::string dir;
    std::shared_ptr<QNDatabase> db;
};

inline platform::Value id(long long v) { return platform::Value(v); }

}  // namespace sample
