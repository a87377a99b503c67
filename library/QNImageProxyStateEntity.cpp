/*
 * Declares the table's columns and binds each but the primary key to a setter of
 * QNImageProxyState, so that reading a row fills a record. Databases with a recent enough schema
 * also get a companion table for row-id indexes. Loaded records are then passed on to be attached
 * to cached versions. The where texts of the filters name columns declared in the constructor, so
 * the two have to be changed together.
 */
#include "QNImageProxyStateEntity.h"

#include "ClassDescriptor.h"
#include "QNSchemaVersions.h"
#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbFieldTypes.h"
#include "ZbRidIndexEntity.h"
#include "QNProxyStateAttachment.h"
#include "QNVersion.h"
#include "ZbKResultSet.h"
#include "ZbModelSet.h"

inline namespace RM31_ {

namespace {

// The column is declared as an integer but read as a double, so that the setter's clamp sees a
// negative or huge value before it becomes unsigned.
ZbColumnBinding pheightBinding() { return zbBindDouble<&QNImageProxyState::cachePreviewJpegHeightColumn>(); }
ZbColumnBinding pwidthBinding() { return zbBindDouble<&QNImageProxyState::cachePreviewJpegWidthColumn>(); }

}  // namespace

QNImageProxyStateEntity::QNImageProxyStateEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
    : ZbTableEntity<QNImageProxyState>(std::move(tableName), std::move(databaseManager), database) {
    // The row-id index table comes before the columns so that the indexed ones get their indexes.
    if (database && database->schemaMinorVersion() >= kSchemaChange_QNImageProxyStateRidIndexes) {
        // The parameters were moved into the base class and must not be used any more, hence the
        // accessors. A table "T" gets the index table "T_RidIndexes".
        auto ridIndexes = std::make_shared<ZbRidIndexEntity>(ZbEntity::tableName() + "_RidIndexes", databaseMgr(), database);
        ridIndexes->setReturnsIdColumn("versionId");
        setRidIndexEntity(std::move(ridIndexes));
    }
    addFieldWithType("modelId", kIntegerPrimaryKey);
    addFieldWithTypeOptions("versionUuid", kVarchar, kCreateIndex, zbBindText<&QNImageProxyState::cacheVersionUuid>());
    addFieldWithTypeOptions("versionId", kIntegerAsNumber, kCreateIndex, zbBindIntNumber<&QNImageProxyState::cacheVersionId>());
    // The columns marked kRidIndex are the same four that the where texts in setupFilters test.
    addFieldWithTypeOptions("thumbnailsCurrent", kBool, kCreateIndex|kRidIndex, zbBindBool<&QNImageProxyState::cacheThumbnailsCurrent>());
    addFieldWithTypeOptions("fullSizePreviewUpToDate", kBool, kCreateIndex|kRidIndex, zbBindBool<&QNImageProxyState::cacheFullSizePreviewUpToDate>());
    addFieldWithTypeOptions("thumbnailCacheIndex", kInteger, 0, zbBindInt64<&QNImageProxyState::cacheThumbnailCacheIndex>());
    addFieldWithTypeOptions("thumbnailRendered", kInteger, kCreateIndex|kRidIndex, zbBindInt32<&QNImageProxyState::cacheThumbnailRendered>());
    addFieldWithTypeOptions("previewRendered", kInteger, kRidIndex, zbBindInt32<&QNImageProxyState::cachePreviewRendered>());
    addFieldWithTypeOptions("previewJpegHeight", kIntegerAsNumber, 0, pheightBinding());
    addFieldWithTypeOptions("previewJpegWidth", kIntegerAsNumber, 0, pwidthBinding());
    addFieldWithTypeOptions("previewJpegRotation", kInteger, 0, zbBindInt64<&QNImageProxyState::cachePreviewJpegRotation>());
    addFieldWithTypeOptions("fullSizePreviewPath", kVarchar, 0, zbBindText<&QNImageProxyState::cacheFullSizePreviewPath>());
    addFieldWithTypeOptions("fullSizePreviewChangeDate", kTimestamp, 0, zbBindDate<&QNImageProxyState::cacheFullSizePreviewChangeDate>());
    setModelClass(&QNImageProxyState::staticClass());
    setCanFlushModels(true);
}

void QNImageProxyStateEntity::setupFilters() {
    // With fullSizePreviewUpToDate at 0 a row passes when previewRendered is 0 but not when it is
    // 100; with previewRendered at 1 it passes whatever the flag says.
    registerEntityMemoryFilterForWhere(std::string("(fullSizePreviewUpToDate=0 and previewRendered<>100) or previewRendered=1"));
    registerEntityMemoryFilterForWhere(std::string("(thumbnailsCurrent=0 and thumbnailRendered<>100) or thumbnailRendered=1"));
    registerEntityMemoryFilterForWhere(std::string("thumbnailRendered=50"));
    registerEntityMemoryFilterForWhere(std::string("fullSizePreviewUpToDate=1"));
}

std::optional<ZbModelSet> QNImageProxyStateEntity::loadModelsFromResultSetLimit(ZbKResultSet& rs, uint64_t limit, uint64_t expectedRows) {
    std::optional<ZbModelSet> states = ZbTableEntity<QNImageProxyState>::loadModelsFromResultSetLimit(rs, limit, expectedRows);
    // Closed even when the load gave nothing, and before the records are attached; the caller
    // cannot read further rows from it.
    rs.close();
    if (states) attachProxyStatesToCachedVersions(*states, database(), &QNVersion::setImageProxyState);
    return states;
}

}  // namespace RM31_
