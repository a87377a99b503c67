/*
 * Describes a property table whose rows hold an integer stringId in place of the text, indexed so
 * that rows can be found from a string's id.
 */
#include "QNExifStringPropertyEntity.h"

#include "ClassDescriptor.h"
#include "QNSchemaVersions.h"
#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbFieldTypes.h"
#include "ZbRidIndexEntity.h"

inline namespace RM31_ {

// The descriptor is built on the first call and the same reference is returned afterwards, with
// the search property entity's class as its parent.
const platform::ClassDescriptor& QNExifStringPropertyEntity::staticClass() {
    static const platform::ClassDescriptor& d = platform::ClassBuilder<QNExifStringPropertyEntity>("QNExifStringPropertyEntity", &QNSearchPropertyEntity::staticClass()).build();
    return d;
}

QNExifStringPropertyEntity::QNExifStringPropertyEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
    : QNSearchPropertyEntity(std::move(tableName), std::move(databaseManager), database) {
    addFieldWithTypeOptions("modelId", kIntegerPrimaryKey, kLazyLoad);
    addFieldWithTypeOptions("versionId", kInteger, kCreateIndex);
    addFieldWithTypeOptions("propertyKey", kVarchar, 0);
    addFieldWithTypeOptions("stringId", kInteger, kCreateIndex);
    addFieldWithTypeOptions("modDate", kTimestamp, kCreateIndex);
    // Neither column is unique alone; a second row with the same propertyKey and versionId is what
    // the index rules out.
    addMultiColumnIndexUnique({"propertyKey", "versionId"}, true);
    setCanCreateModels(false);
}

}  // namespace RM31_
