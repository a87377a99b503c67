#pragma once
// The fixture database of the schema tools: a table with a uuid, an index,
// several kinds and a creation date; a prefixed table with a unique
// two-column index and a comment; an R-tree table, whose shadow tables are
// imported; and, apart, tables that are not imported.

#include <sqlite3.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace schema_fixture {

inline const char* const kSchema =
    "create table if not exists Album (modelId integer primary key, uuid varchar, name varchar, rating int,\n"
    "\tweight real, thumb blob, createDate timestamp);\n"
    "create index Album_uuid_index on Album(uuid);\n"
    "create table QNVersionLink (modelId integer primary key, -- the link\n"
    "  versionId integer, albumId integer, note text /* free text */);\n"
    "create unique index QNVersionLink_pair on QNVersionLink(versionId, albumId);\n"
    "create index QNVersionLink_note on QNVersionLink(note collate nocase);\n"
    "create virtual table Place using rtree(id, minLat, maxLat, minLon, maxLon);\n";

// Tables that generated code cannot use; any one of them makes the
// generator refuse the file.
inline const char* const kRefusedTables =
    "create table \"odd name\" (modelId integer primary key, a text);\n"
    "create table Price (modelId integer primary key, \"amount\" decimal(10,2));\n"
    "create table Shape (modelId integer primary key, class text);\n";

inline const char* const kRows =
    "insert into Album values (1, 'u1', 'First', 3, 1.5, x'0102', 100.0);\n"
    "insert into Album values (2, 'u2', null, null, null, null, null);\n"
    "insert into QNVersionLink values (7, 10, 1, 'n');\n"
    "insert into Place values (1, 10, 20, 30, 40);\n";

inline void exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string e = err ? err : "sqlite error";
        sqlite3_free(err);
        throw std::runtime_error(e);
    }
}

// Makes the file (replacing one that is there) with the statements.
inline void makeDatabase(const std::string& path, const std::string& sql) {
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot create " + path);
    }
    try {
        exec(db, sql);
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
}

// Makes the file (replacing one that is there) with the schema, the rows and `extra`.
inline void makeFixture(const std::string& path, const std::string& extra = {}) {
    makeDatabase(path, std::string(kSchema) + kRows + extra);
}

}  // namespace schema_fixture
