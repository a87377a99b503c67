#pragma once
// A one-file database in a temp folder, opened writable (with a background
// writer, as a writing database has) or read-only, to which a test adds the
// entities it needs.

#include <memory>
#include <string>

#include "EntityTestSupport.h"
#include "ZbBlockQueue.h"
#include "ZbDatabase.h"
#include "ZbKDatabaseManager.h"

namespace table_kinds_test {

using entity_test::StatementRuns;
using entity_test::TempFile;
using platform::Array;
using platform::Value;

inline constexpr const char* kOwnUuid = "OwnDatabaseUuid0000001";

struct KindsDatabase {
    KindsDatabase(const TempFile& file, bool readOnly) {
        manager = entity_test::openManager(file.path, readOnly);
        if (!readOnly) manager->setBackgroundWritingEnabled(true);
        db = std::make_shared<ZbDatabase>();
        db->setReadOnly(readOnly);
        db->addDatabaseManagerForName(manager, "test.db");
        db->setUuid(kOwnUuid);
    }
    ~KindsDatabase() {
        db->closeDatabase();
        manager->close();
    }
    // Made, registered and its table created.
    template <class E, class... A>
    std::shared_ptr<E> add(const std::string& table, A&&... args) {
        auto e = std::make_shared<E>(table, std::forward<A>(args)..., manager, db);
        db->addEntityForTable(e, table);
        e->createTableIfMissing();
        return e;
    }
    // Runs a statement outside the library, its first column as an integer.
    int64_t count(const std::string& sql) {
        db->waitForOutstandingWrites();
        return manager->longLongForQuery(sql);
    }
    sqlite3* handle() const { return manager->db(); }

    std::shared_ptr<ZbKDatabaseManager> manager;
    std::shared_ptr<ZbDatabase> db;
};

}  // namespace table_kinds_test
