#pragma once
// A sample library opened read-only for select tests, a counter of the
// statements its connections run, and the hand-written SQL the answers are
// checked against.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QNContainerTables.h"
#include "QNDatabase.h"
#include "SampleLibrary.h"
#include "SystemLog.h"
#include "Value.h"
#include "ZbKDatabaseManager.h"
#include "ZbRidList.h"

namespace select_test {

using Ids = std::set<uint64_t>;

inline Ids idsOf(const ZbRidList* list) {
    Ids out;
    if (list) list->forEachRid([&](uint64_t r) { out.insert(r); });
    return out;
}

inline std::shared_ptr<ZbRidList> listOf(const Ids& ids) {
    auto l = std::make_shared<ZbRidList>();
    for (uint64_t r : ids) l->setRid(r);
    return l;
}

struct SampleLib {
    // `sql` runs on the written file `file` before the library opens.
    explicit SampleLib(SampleLibraryOptions options = {}, const char* file = nullptr, const std::string& sql = {}) {
        char pattern[] = "/tmp/rmselectXXXXXX";
        dir = mkdtemp(pattern);
        quiet = platform::setSystemLogCapture([this](const std::string& line) { log.push_back(line); });
        std::string error;
        std::optional<SampleLibraryFacts> f = writeSampleLibrary(dir + "/Test.rmlibrary", options, &error);
        if (!f) {
            ADD_FAILURE() << error;
            return;
        }
        facts = *f;
        if (file && !sql.empty()) exec(file, sql);
        installContainerTables();
        db = QNDatabase::make(dir + "/Test.rmlibrary");
        if (!db->openDatabaseWithOptions(48)) ADD_FAILURE() << "the sample does not open";
    }
    ~SampleLib() {
        if (db) db->closeDatabase();
        platform::setSystemLogCapture(quiet);
        std::filesystem::remove_all(dir);
    }
    std::string file(const std::string& name) const { return facts.databaseFolder + "/" + name; }
    void exec(const std::string& name, const std::string& sql) const {
        sqlite3* raw = nullptr;
        sqlite3_open(file(name).c_str(), &raw);
        if (sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) ADD_FAILURE() << sqlite3_errmsg(raw) << ": " << sql;
        sqlite3_close(raw);
    }
    // The first column of every row of hand-written SQL on one file; the
    // other files of the library are attached as lib, props and faces.
    Ids query(const std::string& sql, const std::string& name = "Library.rmdb") const {
        sqlite3* raw = nullptr;
        sqlite3_open_v2(file(name).c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
        const std::string attach = "attach '" + file("Library.rmdb") + "' as lib; attach '" + file("Properties.rmdb") + "' as props;";
        sqlite3_exec(raw, attach.c_str(), nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        Ids out;
        if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(raw) << ": " << sql;
        } else {
            while (sqlite3_step(st) == SQLITE_ROW) out.insert(static_cast<uint64_t>(sqlite3_column_int64(st, 0)));
        }
        sqlite3_finalize(st);
        sqlite3_close(raw);
        return out;
    }
    // What the rating index lists as all versions: every one not marked isOriginal.
    Ids all() const { return query("select modelId from QNVersion where isOriginal=0"); }

    std::string dir;
    SampleLibraryFacts facts;
    platform::LogCapture quiet;
    std::vector<std::string> log;
    std::shared_ptr<QNDatabase> db;
};

// Counts the statements every connection of a library starts while it lives.
class StatementCounter {
public:
    explicit StatementCounter(const std::shared_ptr<QNDatabase>& db) {
        for (const auto& m : db->databaseManagers()) {
            if (m && m->db()) {
                sqlite3_trace_v2(m->db(), SQLITE_TRACE_STMT, &StatementCounter::onTrace, this);
                m_connections.push_back(m->db());
            }
        }
    }
    ~StatementCounter() {
        for (sqlite3* c : m_connections) sqlite3_trace_v2(c, 0, nullptr, nullptr);
    }
    int count() const { return m_count; }
    const std::vector<std::string>& statements() const { return m_statements; }

private:
    static int onTrace(unsigned, void* self, void*, void* x) {
        auto* counter = static_cast<StatementCounter*>(self);
        ++counter->m_count;
        const char* text = static_cast<const char*>(x);
        counter->m_statements.push_back(text ? text : "");
        return 0;
    }
    std::vector<sqlite3*> m_connections;
    int m_count = 0;
    std::vector<std::string> m_statements;
};

inline void setVariableLimit(const std::shared_ptr<ZbKDatabaseManager>& connection, int n) {
    if (connection && connection->db()) sqlite3_limit(connection->db(), SQLITE_LIMIT_VARIABLE_NUMBER, n);
}

// The SQL text of a node or clause with its values, for golden tables.
struct Rendered {
    std::optional<std::string> sql;
    platform::Array values;
};

}  // namespace select_test
