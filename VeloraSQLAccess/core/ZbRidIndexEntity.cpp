/*
 * Stores row-id lists in a side table and reads them back, one row for an index name and key.
 * Loading first waits for queued writes, then decodes the rows of one index into a dictionary of
 * locked lists. Writes and deletes use the same spelling of a null key, so a list written under it
 * is found again. The prepared write statement, the skip counters and the unreadable flag are
 * atomics, and the id column name has its own spin lock.
 */
#include "ZbRidIndexEntity.h"

#include "Exception.h"
#include "Strings.h"
#include "SystemLog.h"
#include "ZbLockedDictionary.h"
#include "ZbLockedRidList.h"
#include "ZbBoolRidIndex.h"
#include "ZbMultiColumnRidIndex.h"
#include "ZbNullRidIndex.h"
#include "ZbRidIndex.h"
#include "ZbRidList.h"

inline namespace VEMB_PRISMARA_ {

using platform::Array;
using platform::Value;

ZbRidIndexEntity::ZbRidIndexEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> manager, const std::shared_ptr<ZbDatabase>& database)
    : ZbEntity(std::move(tableName), std::move(manager), database), _returnsIdColumn(ZbModelId) {
    // The order matters: the loader reads by position, with modelId at 0, indexName at 1, value at
    // 2 and ridIndex at 3.
    addFieldWithType(ZbModelId, kIntegerPrimaryKey);
    addFieldWithType("indexName", kVarchar);
    addFieldWithType("value", kVarchar);
    addFieldWithType("ridIndex", kDataBlob);
    // Uniqueness over the pair is what lets "insert or replace" overwrite the row of a key instead
    // of adding a second one.
    addMultiColumnIndexUnique({"indexName", "value"}, true);
    setCanCreateModels(false);
}

std::string ZbRidIndexEntity::returnsIdColumn() const {
    // The string is copied out under the lock, because a setter on another thread could be
    // replacing it.
    std::lock_guard<platform::SpinLock> g(_columnLock);
    return _returnsIdColumn;
}

void ZbRidIndexEntity::setReturnsIdColumn(std::string column) {
    std::lock_guard<platform::SpinLock> g(_columnLock);
    _returnsIdColumn = std::move(column);
}

std::shared_ptr<ZbLockedDictionary> ZbRidIndexEntity::ridIndexesByValueForIndexName(const std::optional<std::string>& indexName) {
    if (!indexName || tableUnreadable()) return nullptr;
    ZbPreparedSqlPtr select = sqlForSelectWhere(allFieldsList(), std::string("indexName=?"));
    // Without this wait the select could miss list updates that are still queued.
    waitForOutstandingWrites();
    // Checked after the wait, since closing may begin while it lasts.
    if (entityIsClosing() || !select) return nullptr;
    std::shared_ptr<ZbLockedDictionary> answer;
    ZbKResultSetPtr rs = select->queryWithArgs(Value(Array{Value(*indexName)}));
    if (!rs) return nullptr;
    uint64_t skipped = 0;
    try {
        while (rs->next()) {
            std::optional<platform::Data> blob = rs->dataForColumnIndex(3);
            std::shared_ptr<ZbRidList> decoded = blob ? ZbRidList::initWithData(&*blob) : nullptr;
            if (!decoded) {
                ++skipped;
                continue;
            }
            // A null in the value column gets the key that the update and delete methods use for a
            // null value.
            std::string key = rs->stringForColumnIndex(2).value_or(kRidIndexNullValue);
            // Made for the first list that decodes, so an index with no usable row answers nullptr
            // and not an empty dictionary.
            if (!answer) answer = std::make_shared<ZbLockedDictionary>();
            // Shared with readers while the upkeep changes it: a locked list.
            answer->setObjectForKey(Value(std::make_shared<ZbLockedRidList>(decoded.get())), Value(key));
        }
    } catch (const platform::Exception&) {
        if (_databaseManager) _databaseManager->logErrors();
    }
    rs->close();
    if (skipped) {
        _skippedRows.fetch_add(skipped);
        // Once per table, however many of its indexes lose lists.
        if (!_reportedSkippedRows.exchange(true)) {
            platform::systemLogf("WARNING: %llu row-id index list(s) of index %s in table %s of %s cannot be decoded: they are left out",
                                 static_cast<unsigned long long>(skipped), indexName->c_str(), _tableName.c_str(),
                                 _databaseManager ? platform::lastPathComponent(_databaseManager->databasePath()).c_str() : "");
        }
    }
    return answer;
}

void ZbRidIndexEntity::runWithConnectionHeld(const std::function<void()>& read) {
    // Waited for before the lock is taken: the queued writes need it.
    waitForOutstandingWrites();
    if (!_databaseManager) {
        read();
        return;
    }
    // Held until read() returns or throws, so several loads made inside it run under one hold of
    // the connection.
    ZbKDatabaseLock held(_databaseManager->dbLock());
    read();
}

// Made on first use and then shared. Threads that race here may each prepare a statement, but one
// is kept.
ZbPreparedSqlPtr ZbRidIndexEntity::updateRidIndexSql() {
    if (auto s = _updateRidIndexSql.load()) return s;
    if (!_databaseManager) return nullptr;
    ZbPreparedSqlPtr made = ZbKPreparedSql::initWithDBSqlPrepare(
        _databaseManager, "insert or replace into " + _tableName + " (indexName,value,ridIndex) values (?,?,?)", canPrepareSql());
    std::shared_ptr<ZbKPreparedSql> expected;
    if (_updateRidIndexSql.compare_exchange_strong(expected, made)) return made;
    // Another thread stored its statement first; the failed exchange has put that one into
    // expected, and this spare is finalized.
    made->finalizeSql();
    return expected;
}

void ZbRidIndexEntity::updateRidIndexIndexNameValue(const ZbRidList* list, const std::optional<std::string>& indexName,
                                                   const std::optional<std::string>& value) {
    if (!_databaseManager || _databaseManager->readOnly() || !indexName || tableUnreadable()) return;
    // A null list is written as a null blob.
    Value blob = list ? Value(list->encodeAsData()) : Value();
    executeUpdateWithArgs(updateRidIndexSql(), Value(Array{Value(*indexName), Value(value.value_or(kRidIndexNullValue)), blob}));
}

void ZbRidIndexEntity::deleteForIndexName(const std::optional<std::string>& indexName) {
    if (!indexName || tableUnreadable()) return;
    // Rows of this table make no models: the delete is queued as it stands.
    deleteModelsWhere(std::string("indexName=?"), *indexName);
}

void ZbRidIndexEntity::deleteForIndexNameValue(const std::optional<std::string>& indexName, const std::optional<std::string>& value) {
    if (!indexName || tableUnreadable()) return;
    deleteModelsWhere(std::string("indexName=? and value=?"), *indexName, value.value_or(kRidIndexNullValue));
}

// The single-column classes use fields[0] alone: Plain with {"a","b"} indexes "a". MultiColumn
// takes the whole vector.
std::shared_ptr<ZbRidIndex> ZbRidIndexEntity::makeStandardIndex(ZbRidIndexClass cls, const std::vector<std::string>& fields,
                                                                const std::string& returnsIdColumn, const std::shared_ptr<ZbEntity>& indexEntity) {
    auto entity = std::dynamic_pointer_cast<ZbRidIndexEntity>(indexEntity);
    if (!entity || fields.empty()) return nullptr;
    switch (cls) {
        case ZbRidIndexClass::Plain: return std::make_shared<ZbRidIndex>(fields[0], returnsIdColumn, entity);
        case ZbRidIndexClass::Bool: return std::make_shared<ZbBoolRidIndex>(fields[0], returnsIdColumn, entity);
        case ZbRidIndexClass::NullOnly: return std::make_shared<ZbNullRidIndex>(fields[0], returnsIdColumn, entity);
        case ZbRidIndexClass::MultiColumn: return std::make_shared<ZbMultiColumnRidIndex>(fields, returnsIdColumn, entity);
        case ZbRidIndexClass::None: break;
    }
    return nullptr;
}

}  // namespace VEMB_PRISMARA_
