/*
 * Declares the columns of the stack table and ties the four after modelId to the QNStackState
 * members that take their values, so a row can be turned into a record without further mapping
 * code here.
 */
#include "QNStackStateEntity.h"

#include "ClassDescriptor.h"
#include "QNSchemaVersions.h"
#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbFieldTypes.h"
#include "ZbRidIndexEntity.h"

inline namespace RM31_ {

QNStackStateEntity::QNStackStateEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
    : ZbTableEntity<QNStackState>(std::move(tableName), std::move(databaseManager), database) {
    addFieldWithType("modelId", kIntegerPrimaryKey);
    addFieldWithTypeOptions("stackUuid", kVarchar, kCreateIndex, zbBindText<&QNStackState::cacheStackUuid>());
    addFieldWithTypeOptions("albumUuid", kVarchar, kCreateIndex, zbBindInternedText<&QNStackState::cacheAlbumUuid>());
    addFieldWithTypeOptions("albumPick", kVarchar, 0, zbBindText<&QNStackState::cacheAlbumPick>());
    addFieldWithTypeOptions("isExpanded", kBool, 0, zbBindBool<&QNStackState::cacheIsExpanded>());
    setModelClass(&QNStackState::staticClass());
    setCanFlushModels(true);
    // SQL text joined per row: stackUuid S1 and albumUuid A1 give S1#A1, and a null in either
    // column makes the result null.
    addDerivedFieldWithType("stackUuid||'#'||albumUuid", kVarchar);
}

}  // namespace RM31_
