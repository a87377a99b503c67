/*
 * Builds the SQL that adds columns and indexes from what an entity declares, and picks the
 * connection for each statement. Both add operations go through run(), which hands the statement
 * to an entity that has its own manager and otherwise uses one from dbMgrForDatabaseName(), opened
 * once and remembered by file name. The first route reports no result, so adding a column looks
 * for it with columnExists() beforehand. close() ends the upgrader's own connections.
 */
#include "ZbIncrementalUpgrader.h"

#include "Exception.h"
#include "Strings.h"
#include "ZbBlockQueue.h"
#include "ZbEntity.h"
#include "ZbKDatabaseManager.h"

inline namespace VEMB_PRISMARA_ {

using platform::Array;
using platform::Value;

namespace {

// Field names go into the statements as they stand: plain identifiers only.
bool isIdentifier(const std::string& name) {
    // "size2" passes; "2size", "a-b" and the empty name do not.
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

ZbIncrementalUpgrader::ZbIncrementalUpgrader(std::string databaseDirPath) : m_databasePath(std::move(databaseDirPath)) {}

ZbIncrementalUpgrader::~ZbIncrementalUpgrader() { close(); }

std::shared_ptr<ZbKDatabaseManager> ZbIncrementalUpgrader::dbMgrForDatabaseName(const std::optional<std::string>& name) {
    if (!name) return nullptr;
    if (auto it = m_usedDatabaseMgrsByName.find(*name); it != m_usedDatabaseMgrsByName.end()) return it->second;
    auto manager = ZbKDatabaseManager::initWithPath(platform::appendingPathComponent(m_databasePath, *name));
    // The first connection makes the queue that the later ones share.
    manager->setBackgroundWritingEnabledOnQueue(true, m_backgroundWritingQueue);
    if (!m_backgroundWritingQueue) m_backgroundWritingQueue = manager->backgroundWriteQueue();
    // A manager that fails to open is not remembered, so the next call for that name tries again.
    // The queue taken from it above stays in use.
    if (!manager->openAsReadOnly(false)) return nullptr;
    m_usedDatabaseMgrsByName.emplace(*name, manager);
    return manager;
}

bool ZbIncrementalUpgrader::run(const std::string& sql, const Value& args, const std::string& databaseName, const std::shared_ptr<ZbEntity>& entity) {
    if (entity->databaseMgr()) {
        // Queued with the entity's writes; nothing on a read-only connection.
        entity->updateArgs(sql, args);
        // True here means handed over, not carried out.
        return true;
    }
    std::shared_ptr<ZbKDatabaseManager> manager = dbMgrForDatabaseName(databaseName);
    if (!manager) return false;
    ZbKDatabaseLock guard(manager->dbLock());
    return manager->updateWithArgs(sql, args);
}

bool ZbIncrementalUpgrader::columnExists(const std::string& fieldName, const std::string& databaseName, const std::shared_ptr<ZbEntity>& entity) {
    std::shared_ptr<ZbKDatabaseManager> manager = entity->databaseMgr();
    if (manager) {
        // A column added by a write still queued counts.
        entity->waitForOutstandingWrites();
    } else {
        manager = dbMgrForDatabaseName(databaseName);
        if (!manager) return false;
    }
    return manager->longLongForQuery("select count(*) from pragma_table_info(?) where name=? collate nocase", entity->tableName(), fieldName) > 0;
}

// For table Album and field title the index is Album_title_index. With "if not exists", running
// the statement again does nothing.
std::string ZbIncrementalUpgrader::indexSql(const std::string& table, const std::string& fieldName) const {
    return "create index if not exists " + table + "_" + fieldName + "_index on " + table + "(" + fieldName + ")";
}

void ZbIncrementalUpgrader::incrementalAddFieldToDatabaseForEntityDefaultValueCreateIndex(const std::string& fieldName, const std::string& databaseName,
                                                                                         const std::shared_ptr<ZbEntity>& entity, const Value& defaultValue,
                                                                                         bool createIndex) {
    if (!entity || !isIdentifier(fieldName)) return;
    const std::string& table = entity->tableName();
    try {
        // The entity's queued statements report no failure: a column that is
        // there already fails the first step here, so its rows keep their values.
        if (columnExists(fieldName, databaseName, entity)) return;
        // A field without a known SQL type becomes varchar.
        const std::string type = ZbEntity::stringForSqlType(entity->typeForField(fieldName)).value_or("varchar");
        if (!run("alter table " + table + " add " + fieldName + " " + type, Value(Array{}), databaseName, entity)) return;
        // Existing rows hold NULL in a newly added column, so a null default needs no update. The
        // update has no where clause and overwrites every row, which is why an existing column
        // must have been ruled out above.
        if (!defaultValue.isNull() && !run("update " + table + " set " + fieldName + "=?", Value(Array{defaultValue}), databaseName, entity)) return;
        // Comes after the update, so the index is built once over the final values.
        if (createIndex && entity->hasIndexForField(fieldName)) run(indexSql(table, fieldName), Value(Array{}), databaseName, entity);
    } catch (const platform::Exception&) {
        // Ends this operation only; the connection counted the error.
    }
}

void ZbIncrementalUpgrader::incrementalAddIndexForFieldToDatabaseForEntity(const std::string& fieldName, const std::string& databaseName,
                                                                          const std::shared_ptr<ZbEntity>& entity) {
    // A field the entity declares no index for is skipped silently, and a failed statement is not
    // reported to the caller either.
    if (!entity || !isIdentifier(fieldName) || !entity->hasIndexForField(fieldName)) return;
    try {
        run(indexSql(entity->tableName(), fieldName), Value(Array{}), databaseName, entity);
    } catch (const platform::Exception&) {
    }
}

void ZbIncrementalUpgrader::close() {
    // Must come before the managers close, since queued writes still need their connections. The
    // queue is null until dbMgrForDatabaseName() has made a manager.
    if (m_backgroundWritingQueue) m_backgroundWritingQueue->waitUntilAllBlocksAreFinished();
    for (auto& [name, manager] : m_usedDatabaseMgrsByName) manager->close();
    // With the map empty, a second call, such as the destructor's after an explicit close(), has
    // nothing left to close, and a later lookup opens the file anew.
    m_usedDatabaseMgrsByName.clear();
}

}  // namespace VEMB_PRISMARA_
