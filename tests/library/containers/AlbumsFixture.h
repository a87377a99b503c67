/*
 * Writes a throwaway library under /tmp, opens it through QNDatabase and also reaches the same
 * Library.rmdb through raw SQLite connections, so that a test can set the library's answers
 * against plain SQL. Construction writes the files, installs the container tables and then opens
 * the database. Destruction closes the database before the folder is deleted. The free functions
 * turn a ZbRidList into an ordinary set and back for such comparisons.
 */
#pragma once
// A sample library with the sample albums, opened read-only, and plain SQL
// on its Library.rmdb for the expected answers.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "OpenSample.h"
#include "QNAlbum.h"
#include "QNContainerTables.h"
#include "QNDatabase.h"
#include "SampleAlbums.h"
#include "SampleLibrary.h"
#include "ZbRidList.h"

namespace albums {

struct Library {
    explicit Library(int64_t minor = 93, uint64_t versions = 60) {
        char tmpl[] = "/tmp/rmalbumsXXXXXX";
        dir = mkdtemp(tmpl);
        SampleLibraryOptions o;
        o.versions = versions;
        o.minorVersion = minor;
        o.previewFiles = false;
        std::string error;
        std::optional<SampleLibraryFacts> facts = writeSampleLibrary(dir + "/Test.rmlibrary", o, &error);
        if (!facts) {
            ADD_FAILURE() << error;
            // ADD_FAILURE does not stop the test, so db stays null and libraryFile empty from here
            // on.
            return;
        }
        libraryFile = facts->databaseFolder + "/Library.rmdb";
        installContainerTables();
        db = QNDatabase::make(dir + "/Test.rmlibrary");
        if (!db->openDatabaseWithOptions(48)) ADD_FAILURE() << "the sample did not open";
    }
    ~Library() {
        // db is null when the sample could not be written.
        if (db) db->closeDatabase();
        std::filesystem::remove_all(dir);
    }

    // The integers of the first column of the statement's rows.
    std::set<int64_t> ids(const std::string& sql) const {
        std::set<int64_t> out;
        sqlite3* raw = nullptr;
        sqlite3_open_v2(libraryFile.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        // A statement that does not prepare leaves st null, so the loop is skipped and the answer
        // is an empty set beside the recorded failure.
        if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) ADD_FAILURE() << sqlite3_errmsg(raw) << ": " << sql;
        while (st && sqlite3_step(st) == SQLITE_ROW) out.insert(sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(raw);
        return out;
    }
    std::string text(const std::string& sql) const {
        std::string out;
        sqlite3* raw = nullptr;
        sqlite3_open_v2(libraryFile.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr);
        // Only the first row counts. No row, an SQL null and a statement that does not prepare all
        // give an empty string.
        if (st && sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0)) out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(raw);
        return out;
    }
    void exec(const std::string& sql) const {
        sqlite3* raw = nullptr;
        // This connection can write, unlike those of ids and text, and works on the file beside
        // the one db holds.
        sqlite3_open(libraryFile.c_str(), &raw);
        if (sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) ADD_FAILURE() << sqlite3_errmsg(raw);
        sqlite3_close(raw);
    }
    std::string versionUuid(int64_t id) const { return text("select uuid from QNVersion where modelId=" + std::to_string(id)); }

    std::shared_ptr<QNAlbum> album(const std::string& uuid) const {
        return std::dynamic_pointer_cast<QNAlbum>(QNAlbum::modelForUuidFromDatabase(uuid, db));
    }

    // Declared first, so it captures before the constructor body runs and is destroyed after db.
    sample::QuietLog quiet;
    std::string dir;
    std::string libraryFile;
    std::shared_ptr<QNDatabase> db;
};

inline std::set<int64_t> idsOf(const std::shared_ptr<ZbRidList>& list) {
    std::set<int64_t> out;
    // A null list reads as an empty set.
    if (list) list->forEachRid([&](uint64_t r) { out.insert(static_cast<int64_t>(r)); });
    return out;
}

inline std::shared_ptr<ZbRidList> listOf(const std::set<int64_t>& ids) {
    auto l = std::make_shared<ZbRidList>();
    for (int64_t i : ids) l->setRid(static_cast<uint64_t>(i));
    return l;
}

}  // namespace albums
