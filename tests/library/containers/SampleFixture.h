/*
 * Construction captures the system log, writes the library, runs the optional SQL on one of its
 * database files and then opens it; failures to write, change or open it are reported to the
 * running test. Destruction closes the library before its folder is removed.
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

struct OpenSample {
    // `sql` runs on the written file `file` before the library opens.
    explicit OpenSample(SampleLibraryOptions options = {}, const char* file = nullptr, const char* sql = nullptr) {
        // mkdtemp replaces the X characters in place, so it needs a writable array and not a
        // string literal.
        char pattern[] = "/tmp/rmcontainersXXXXXX";
        dir = mkdtemp(pattern);
        quiet = platform::setSystemLogCapture([this](const std::string& line) { log.push_back(line); });
        std::string error;
        std::optional<SampleLibraryFacts> facts = writeSampleLibrary(dir + "/Test.rmlibrary", options, &error);
        if (!facts) ADD_FAILURE() << error;
        if (facts && file && sql) {
            sqlite3* raw = nullptr;
            sqlite3_open((facts->databaseFolder + "/" + file).c_str(), &raw);
            if (sqlite3_exec(raw, sql, nullptr, nullptr, nullptr) != SQLITE_OK) ADD_FAILURE() << sqlite3_errmsg(raw);
            sqlite3_close(raw);
        }
        installContainerTables();
        db = QNDatabase::make(dir + "/Test.rmlibrary");
        if (!db->openDatabaseWithOptions(48)) ADD_FAILURE() << "the sample does not open";
    }
    ~OpenSample() {
        db->closeDatabase();
        // The capture function holds `this`, so the earlier capture is put back before the object
        // goes.
        platform::setSystemLogCapture(quiet);
        std::filesystem::remove_all(dir);
    }
    std::string dir;
    platform::LogCapture quiet;
    std::vector<std::string> log;
    std::shared_ptr<QNDatabase> db;
};
