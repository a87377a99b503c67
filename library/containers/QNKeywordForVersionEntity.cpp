/*
 * Declares the three columns of the join table and its indexes, and switches off the making of
 * records, so the table serves id and count queries.
 */
#include "QNKeywordForVersionEntity.h"

#include "ClassDescriptor.h"
#include "QNSchemaVersions.h"
#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbFieldTypes.h"
#include "ZbRidIndexEntity.h"

inline namespace RM31_ {

QNKeywordForVersionEntity::QNKeywordForVersionEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
    : ZbEntity(std::move(tableName), std::move(databaseManager), database) {
    addFieldWithTypeOptions("modelId", kIntegerPrimaryKey, kLazyLoad);
    addFieldWithTypeOptions("versionId", kInteger, kCreateIndex);
    addFieldWithTypeOptions("keywordId", kInteger, 0);
    // Starting with keywordId, this index also serves lookups by keyword alone; versionId has its
    // own.
    addMultiColumnIndexUnique({"keywordId", "versionId"}, false);
    setCanCreateModels(false);
    setModelClass(&QNKeywordForVersion::staticClass());
}

}  // namespace RM31_
