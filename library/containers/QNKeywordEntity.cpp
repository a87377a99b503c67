/*
 * Declares the columns of the keyword table and pairs most of them with the QNKeyword setter that
 * takes the value when a row is read. It also registers the two where clauses that may be answered
 * by a filter in memory.
 */
#include "QNKeywordEntity.h"

#include "ClassDescriptor.h"
#include "QNSchemaVersions.h"
#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbFieldTypes.h"
#include "ZbRidIndexEntity.h"

inline namespace RM31_ {

QNKeywordEntity::QNKeywordEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
    : ZbTableEntity<QNKeyword>(std::move(tableName), std::move(databaseManager), database) {
    addFieldWithType("modelId", kIntegerPrimaryKey);
    addFieldWithTypeOptions("uuid", kVarchar, kCreateIndex, zbBindText<&QNKeyword::cacheUuid>());
    addFieldWithTypeOptions("name", kVarchar, kCreateIndex, zbBindText<&QNKeyword::cacheName>());
    addFieldWithTypeOptions("parentId", kIntegerAsNumber, kCreateIndex, zbBindIntNumber<&QNKeyword::cacheParentId>());
    addFieldWithTypeOptions("hasChildren", kBool, 0, zbBindBool<&QNKeyword::cacheHasChildren>());
    // The column is declared only for a library whose schema has it. With an older library, or
    // with no database at all, the entity works without it.
    if (database && database->schemaMinorVersion() >= kSchemaChange_QNKeywordShortcut) addFieldWithTypeOptions("shortcut", kVarchar, 0, zbBindText<&QNKeyword::cacheShortcut>());
    setModelClass(&QNKeyword::staticClass());
}

void QNKeywordEntity::setupFilters() {
    registerEntityMemoryFilterForWhere(std::string("parentId is null"));
    registerEntityMemoryFilterForWhere(std::string("name=? and parentId is null"));
}

}  // namespace RM31_
