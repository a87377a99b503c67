/*
 * Ties each column of the custom sort table to the QNCustomSortEntry setter that receives its
 * value when a row is read.
 */
#include "QNCustomSortEntryEntity.h"

#include "ClassDescriptor.h"
#include "QNSchemaVersions.h"
#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbFieldTypes.h"
#include "ZbRidIndexEntity.h"

inline namespace RM31_ {

QNCustomSortEntryEntity::QNCustomSortEntryEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
    : ZbTableEntity<QNCustomSortEntry>(std::move(tableName), std::move(databaseManager), database) {
    addFieldWithType("modelId", kIntegerPrimaryKey);
    // Container uuid and purpose repeat on every row of one order, so both are bound as interned
    // text; object uuids are bound as plain text.
    addFieldWithTypeOptions("containerUuid", kVarchar, kCreateIndex, zbBindInternedText<&QNCustomSortEntry::cacheContainerUuid>());
    addFieldWithTypeOptions("purpose", kVarchar, 0, zbBindInternedText<&QNCustomSortEntry::cachePurpose>());
    addFieldWithTypeOptions("objectUuid", kVarchar, kCreateIndex, zbBindText<&QNCustomSortEntry::cacheObjectUuid>());
    addFieldWithTypeOptions("orderNumber", kInteger, 0, zbBindInt64<&QNCustomSortEntry::cacheOrderNumber>());
    // Matches the purpose and container condition with which QNCustomSortOrder loads an order; not
    // unique, since one order has many rows.
    addMultiColumnIndexUnique({"purpose", "containerUuid"}, false);
    setModelClass(&QNCustomSortEntry::staticClass());
    setCanFlushModels(true);
}

}  // namespace RM31_
