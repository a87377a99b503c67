/*
 * Describes the R-tree table of place boxes and creates it when absent. It builds its own SQL,
 * because a virtual table needs "using rtree", and its rows are barred from becoming records.
 */
#include "QNPlaceRTreeEntity.h"

#include <sqlite3.h>

#include "ZbFieldTypes.h"
#include "ZbKDatabaseManager.h"

inline namespace RM31_ {

QNPlaceRTreeEntity::QNPlaceRTreeEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager,
                                       const std::shared_ptr<ZbDatabase>& database)
    : ZbEntity(std::move(tableName), std::move(databaseManager), database) {
    addFieldWithType("modelId", kIntegerPrimaryKey);
    for (const char* column : {"minLatitude", "maxLatitude", "minLongitude", "maxLongitude"}) addFieldWithType(column, kDecimal);
    setCanCreateModels(false);
}

std::string QNPlaceRTreeEntity::createTableSql() const {
    // An R-tree takes its columns by position: the integer id, then a minimum and maximum for each
    // dimension, so the pairs must stay together.
    return "create virtual table " + tableName() +
           " using rtree(modelId integer primary key, minLatitude decimal, maxLatitude decimal, minLongitude decimal, maxLongitude decimal)";
}

bool QNPlaceRTreeEntity::createTableIfMissing() {
    const std::shared_ptr<ZbKDatabaseManager>& manager = databaseMgr();
    if (!manager) return false;
    // Nothing can be created on a read-only database, so this reports success without looking for
    // the table.
    if (manager->readOnly()) return true;
    // Held over both the probe and the creation, so no other holder of this lock can create the
    // table in between.
    ZbKDatabaseLock guard(manager->dbLock());
    sqlite3* db = manager->db();
    if (!db) return false;
    sqlite3_stmt* probe = nullptr;
    const std::string exists = "select 1 from sqlite_master where name='" + tableName() + "'";
    bool present = false;
    if (sqlite3_prepare_v2(db, exists.c_str(), -1, &probe, nullptr) == SQLITE_OK) present = sqlite3_step(probe) == SQLITE_ROW;
    // Finalizing a null statement does nothing, so this also suits a failed prepare, after which
    // creation is still tried.
    sqlite3_finalize(probe);
    if (present) return true;
    return sqlite3_exec(db, createTableSql().c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace RM31_
