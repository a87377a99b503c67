/*
 * Declares the columns of the stack entry table and binds the three after the key to the setters
 * of QNStackEntry.
 */
#include "QNStackEntryEntity.h"

#include "ClassDescriptor.h"
#include "QNSchemaVersions.h"
#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbFieldTypes.h"
#include "ZbRidIndexEntity.h"

inline namespace RM31_ {

QNStackEntryEntity::QNStackEntryEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
    : ZbTableEntity<QNStackEntry>(std::move(tableName), std::move(databaseManager), database) {
    addFieldWithType("modelId", kIntegerPrimaryKey);
    // Members of one stack repeat this uuid, so its text is interned; version uuids are bound as
    // plain text.
    addFieldWithTypeOptions("stackUuid", kVarchar, kCreateIndex, zbBindInternedText<&QNStackEntry::cacheStackUuid>());
    addFieldWithTypeOptions("versionUuid", kVarchar, kCreateIndex, zbBindText<&QNStackEntry::cacheVersionUuid>());
    // Read as signed and cast by the setter, so a stored -1 would become 18446744073709551615.
    addFieldWithTypeOptions("orderNumber", kInteger, kCreateIndex, zbBindInt64<&QNStackEntry::cacheOrderNumber>());
    setModelClass(&QNStackEntry::staticClass());
    setCanFlushModels(true);
}

}  // namespace RM31_
