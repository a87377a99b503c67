/*
 * Declares the columns of the place name table and ties those after the key to the caching setters
 * of QNPlaceName, so that a row read from the table fills a record.
 */
#include "QNPlaceNameEntity.h"

#include "ClassDescriptor.h"
#include "QNSchemaVersions.h"
#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbFieldTypes.h"
#include "ZbRidIndexEntity.h"

inline namespace RM31_ {

QNPlaceNameEntity::QNPlaceNameEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
    : ZbTableEntity<QNPlaceName>(std::move(tableName), std::move(databaseManager), database) {
    addFieldWithType("modelId", kIntegerPrimaryKey);
    addFieldWithTypeOptions("placeId", kIntegerAsNumber, kCreateIndex, zbBindIntNumber<&QNPlaceName::cachePlaceId>());
    addFieldWithTypeOptions("language", kVarchar, kCreateIndex, zbBindInternedText<&QNPlaceName::cacheLanguage>());
    // This column fills the field behind placeNameDescription; the record's description method
    // reads it too, but falls back to the base class when it is null.
    addFieldWithTypeOptions("description", kVarchar, kCreateIndex, zbBindText<&QNPlaceName::cacheDescription>());
    setModelClass(&QNPlaceName::staticClass());
    setCanFlushModels(true);
}

}  // namespace RM31_
