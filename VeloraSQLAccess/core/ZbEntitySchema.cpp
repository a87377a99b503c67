// The entity's schema statements, its opening and saving, and the rebuild
// of its row-id indexes from the table.

#include "Strings.h"
#include "SystemLog.h"
#include "ZbAdminDataEntity.h"
#include "ZbDatabase.h"
#include "ZbEntity.h"
#include "ZbEntityRun.h"
#include "ZbLockedRidList.h"
#include "ZbRidIndex.h"
#include "ZbRidIndexEntity.h"
#include "ZbRidList.h"

// Creates the entity's table and its SQL indexes, restores the row-id indexes and the model id
// list when the database opens, and writes them back when it saves. Opening first probes the side
// table that stores the row-id indexes; if that read fails, they are filled by a scan of the
// entity's own rows, the same scan that repair uses. The model id list is swapped and fetched
// under the spin lock, while SQL and admin data calls run outside it.
inline namespace VEMB_PRISMARA_ {

using platform::Array;
using platform::Value;

// ---- Schema ----

std::string ZbEntity::createTableSql() const {
    std::string sql = "create table if not exists " + _tableName + " (";
    for (size_t i = 0; i < _fieldDefs.size(); ++i) {
        if (i) sql += ", ";
        // A type with no SQL name adds an empty string, so that column is declared by its name
        // alone. A varchar field a gives "a varchar".
        sql += _fieldDefs[i]->fieldName() + " " + stringForSqlType(_fieldDefs[i]->fieldType()).value_or("");
    }
    return sql + ")";
}

bool ZbEntity::createTableIfMissing() {
    if (!_databaseManager) return false;
    // A read-only database counts as success with nothing run, so true does not prove that the
    // table exists.
    if (_databaseManager->readOnly()) return true;
    bool ok = false;
    {
        ZbKDatabaseLock guard(_databaseManager->dbLock());
        sqlite3* db = _databaseManager->db();
        ok = db && sqlite3_exec(db, createTableSql().c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        if (ok) {
            for (const auto& def : _fieldDefs) {
                if (!def->isIndexed()) continue;
                const std::string& c = def->fieldName();
                std::string sql = "create index if not exists " + _tableName + "_" + c + "_index on " + _tableName + "(" + c + ")";
                // A failed index does not stop the loop: the remaining fields still get theirs,
                // and the method then answers false before it reaches the multi-column indexes.
                if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) ok = false;
            }
        }
    }
    if (!ok) return false;
    // The locked block has ended by now because createIndexOnColumnNamesUnique takes the
    // connection lock itself. Its result codes are not looked at, so true speaks for the table and
    // the single-column indexes.
    for (const auto& cols : _multiColumnIndexes) createIndexOnColumnNamesUnique(cols, false);
    for (const auto& cols : _uniqueMultiColumnIndexes) createIndexOnColumnNamesUnique(cols, true);
    if (_ridIndexEntity) _ridIndexEntity->createTableIfMissing();
    return true;
}

bool ZbEntity::createIndexOnField(const std::string& fieldName) {
    if (!_databaseManager) return false;
    ZbFieldDefPtr def = fieldDefForField(fieldName);
    // An unknown field, one not marked as indexed and a derived field answer false before any SQL
    // is run.
    if (!def || !def->isIndexed() || (def->fieldOptions() & kDerivedField)) return false;
    std::string sql = "create index if not exists " + _tableName + "_" + fieldName + "_index on " + _tableName + "(" + fieldName + ")";
    ZbKDatabaseLock guard(_databaseManager->dbLock());
    sqlite3* db = _databaseManager->db();
    return db && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Answers SQLite's result code, where 0 is SQLITE_OK; an empty column list or a missing manager
// also gives 0, with nothing run. The name joins table and columns in order: T with a and b gives
// T_a_b_index, so b and a make a separate index.
int64_t ZbEntity::createIndexOnColumnNamesUnique(const std::vector<std::string>& columns, bool unique) {
    if (columns.empty() || !_databaseManager) return 0;
    std::string name = _tableName;
    for (const auto& c : columns) name += "_" + c;
    name += "_index";
    std::string sql = std::string("create ") + (unique ? "unique" : "") + " index if not exists " + name + " on " + _tableName + "(" +
                      makeList(columns) + ")";
    ZbKDatabaseLock guard(_databaseManager->dbLock());
    sqlite3* db = _databaseManager->db();
    return db ? sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) : SQLITE_MISUSE;
}

// ---- Open and save ----

void ZbEntity::didOpenDatabase() {
    std::vector<std::shared_ptr<ZbRidIndex>> indexes = ridIndexes();
    // Probed before loadIndex, because a failed probe marks the side table unreadable and the
    // loads below must see that mark. With no indexes the probe is skipped.
    const bool fromRows = !indexes.empty() && !ridIndexTableCanBeRead();
    // An unreadable side table loads every index empty.
    for (const auto& index : indexes) index->loadIndex();
    if (fromRows) {
        ZbRidList seen;
        addRowsToRidIndexes(indexes, seen);
        _ridIndexesMadeFromRows.store(true);
    }
    if (!canCreateModels() || !writableConnection()) return;
    std::shared_ptr<ZbRidList> stored;
    auto db = _database.lock();
    // The admin entity is an entity too; comparing it with this keeps it from asking itself for
    // its own list.
    if (auto admin = db ? db->adminDataEntity() : nullptr; admin && admin.get() != this) stored = admin->allModelIdsForEntity(_tableName);
    // Models add and clear ids from any thread: a locked list.
    auto ids = std::make_shared<ZbLockedRidList>(stored.get());
    std::lock_guard<platform::SpinLock> g(_spinlock);
    _allModelIds = std::move(ids);
}

void ZbEntity::willSaveDatabase() {
    // Saved ahead of the canCreateModels test, so an entity that cannot create models still saves
    // its indexes.
    for (const auto& index : ridIndexes()) index->saveIndex();
    if (!canCreateModels()) return;
    std::shared_ptr<ZbRidList> ids;
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        ids = _allModelIds;
    }
    if (!ids || !ids->isDirty()) return;
    // Cleared before the save rather than after it, so a mark set by another thread while the save
    // runs is kept for the next one.
    ids->setIsDirty(false);
    auto db = _database.lock();
    if (auto admin = db ? db->adminDataEntity() : nullptr; admin && admin.get() != this) admin->saveAllModelIdsForEntity(ids.get(), _tableName);
}

// True means that no rebuild from rows is needed, which includes having no side entity or no
// connection. False comes after the failure was logged and the side table marked.
bool ZbEntity::ridIndexTableCanBeRead() {
    auto side = std::dynamic_pointer_cast<ZbRidIndexEntity>(_ridIndexEntity);
    const std::shared_ptr<ZbKDatabaseManager>& manager = side ? side->databaseMgr() : nullptr;
    // Without a connection there is nothing to read, here or in the table.
    if (!manager || !manager->db()) return true;
    std::optional<std::string> why = manager->tableReadFailure(side->tableName());
    if (!why) return true;
    platform::systemLogf("WARNING: the row-id indexes of table %s of %s cannot be read (table %s: %s): they are made from the rows of %s",
                         _tableName.c_str(), platform::lastPathComponent(manager->databasePath()).c_str(), side->tableName().c_str(), why->c_str(),
                         _tableName.c_str());
    side->setTableUnreadable();
    return false;
}

void ZbEntity::repairRidIndexes() {
    std::vector<std::shared_ptr<ZbRidIndex>> indexes = ridIndexes();
    if (indexes.empty()) return;
    ZbRidList seen;
    addRowsToRidIndexes(indexes, seen);
    for (const auto& index : indexes) {
        // The scan has added what the rows hold; this step drops ids that no scanned row had. The
        // stored form is deleted by index name before the forced save, so old entries do not stay
        // beside the new ones.
        index->andRids(&seen);
        if (index->indexEntity()) index->indexEntity()->deleteForIndexName(index->indexName());
        index->forceSaveIndex();
    }
}

void ZbEntity::addRowsToRidIndexes(const std::vector<std::shared_ptr<ZbRidIndex>>& indexes, ZbRidList& seen) {
    if (indexes.empty()) return;
    // The id column goes first because the loop reads the id from column 0, and the first index's
    // id column serves for them all. With id column m and indexes on a and on a, b the list is m,
    // a, a, b; the repeated a just sets the same dictionary key again.
    std::vector<std::string> columns{indexes.front()->returnsIdColumn()};
    // Worked out once before the first row, so it keeps describing the indexes as they were at the
    // start while the loop fills them.
    bool allEmpty = true;
    for (const auto& index : indexes) {
        for (const std::string& f : index->indexFields()) columns.push_back(f);
        if (!index->isEmpty()) allEmpty = false;
    }
    ZbPreparedSqlPtr select = sqlForSelectOfWhere(columns, std::nullopt);
    if (select) {
        ZbKResultSetPtr rs = select->queryWithArgsCanceler(Value(Array{}), nullptr);
        if (rs) {
            try {
                while (rs->next()) {
                    uint64_t id = static_cast<uint64_t>(rs->longLongForColumnIndex(0));
                    seen.setRid(id);
                    platform::Dictionary row;
                    for (size_t c = 0; c < columns.size(); ++c) {
                        // A null column leaves its key out of the row instead of storing an empty
                        // text.
                        if (auto text = rs->stringForColumnIndex(static_cast<int64_t>(c))) row.set(columns[c], Value(*text));
                    }
                    for (const auto& index : indexes) index->rebuildIndexForIdFromRow(id, row, allEmpty);
                }
            } catch (const platform::Exception&) {
                (void)_logErrors();
            }
            rs->close();
        }
    }
}

}  // namespace VEMB_PRISMARA_
