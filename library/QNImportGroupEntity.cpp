/*
 * Declares the table's columns and binds each but the primary key to a setter of QNImportGroup, so
 * that loading a row fills a record.
 */
#include "QNImportGroupEntity.h"

#include "ClassDescriptor.h"
#include "QNSchemaVersions.h"
#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbFieldTypes.h"
#include "ZbRidIndexEntity.h"

inline namespace RM31_ {

QNImportGroupEntity::QNImportGroupEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
    : ZbTableEntity<QNImportGroup>(std::move(tableName), std::move(databaseManager), database) {
    addFieldWithType("modelId", kIntegerPrimaryKey);
    addFieldWithTypeOptions("uuid", kVarchar, kCreateIndex, zbBindText<&QNImportGroup::cacheUuid>());
    // Kept as text because QNImportGroup joins these values into folder names, where "05" must not
    // turn into "5".
    addFieldWithTypeOptions("importYear", kVarchar, 0, zbBindText<&QNImportGroup::cacheImportYear>());
    addFieldWithTypeOptions("importMonth", kVarchar, 0, zbBindText<&QNImportGroup::cacheImportMonth>());
    addFieldWithTypeOptions("importDay", kVarchar, 0, zbBindText<&QNImportGroup::cacheImportDay>());
    addFieldWithTypeOptions("importTime", kVarchar, 0, zbBindText<&QNImportGroup::cacheImportTime>());
    // Indexed, as importGroupForGroupNameFromDatabase selects by this column.
    addFieldWithTypeOptions("name", kVarchar, kCreateIndex, zbBindText<&QNImportGroup::cacheName>());
    setModelClass(&QNImportGroup::staticClass());
}

}  // namespace RM31_
