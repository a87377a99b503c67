/*
 * Declares the columns and indexes of the membership table, all in the constructor.
 * QNAlbumVersion's lookups by albumId rely on the row-id index set up here.
 */
#include "QNAlbumVersionEntity.h"

#include "ClassDescriptor.h"
#include "QNSchemaVersions.h"
#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbFieldTypes.h"
#include "ZbRidIndexEntity.h"

inline namespace RM31_ {

QNAlbumVersionEntity::QNAlbumVersionEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
    : ZbEntity(std::move(tableName), std::move(databaseManager), database) {
    // The row-id index table comes before the columns so that the indexed ones get their indexes.
    if (database && database->schemaMinorVersion() >= kSchemaChange_QNImageProxyStateRidIndexes) {
        // The name is read through ZbEntity::tableName() because the parameter that hides it has
        // already been moved from.
        auto ridIndexes = std::make_shared<ZbRidIndexEntity>(ZbEntity::tableName() + "_RidIndexes", databaseMgr(), database);
        ridIndexes->setReturnsIdColumn("versionId");
        ridIndexes->setAllowsDuplicateIds(true);
        setRidIndexEntity(std::move(ridIndexes));
    }
    addFieldWithTypeOptions("modelId", kIntegerPrimaryKey, kLazyLoad);
    addFieldWithTypeOptions("versionId", kInteger, kCreateIndex);
    addFieldWithTypeOptions("albumId", kInteger, kRidIndex);
    // The pair index is declared non-unique, so it does not itself prevent a version from being
    // listed twice in an album.
    addMultiColumnIndexUnique({"albumId", "versionId"}, false);
    setCanCreateModels(false);
    setModelClass(&QNAlbumVersion::staticClass());
}

}  // namespace RM31_
