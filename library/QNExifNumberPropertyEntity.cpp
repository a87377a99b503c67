/*
 * Describes a property table that keeps each value as a decimal in the row itself, with
 * single-column indexes for searching by version, number or modification date.
 */
#include "QNExifNumberPropertyEntity.h"

#include "ClassDescriptor.h"
#include "QNSchemaVersions.h"
#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbFieldTypes.h"
#include "ZbRidIndexEntity.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNExifNumberPropertyEntity::staticClass() {
    static const platform::ClassDescriptor& d = platform::ClassBuilder<QNExifNumberPropertyEntity>("QNExifNumberPropertyEntity", &QNSearchPropertyEntity::staticClass()).build();
    return d;
}

QNExifNumberPropertyEntity::QNExifNumberPropertyEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
    : QNSearchPropertyEntity(std::move(tableName), std::move(databaseManager), database) {
    addFieldWithTypeOptions("modelId", kIntegerPrimaryKey, kLazyLoad);
    addFieldWithTypeOptions("versionId", kInteger, kCreateIndex);
    addFieldWithTypeOptions("propertyKey", kVarchar, 0);
    addFieldWithTypeOptions("numberProperty", kDecimal, kCreateIndex);
    addFieldWithTypeOptions("modDate", kTimestamp, kCreateIndex);
    // Unique over the pair: version 7 may have rows for many keys, but only one row for a given
    // propertyKey.
    addMultiColumnIndexUnique({"propertyKey", "versionId"}, true);
    setCanCreateModels(false);
}

}  // namespace RM31_
