/*
 * Describes the face table column by column and works out the next free row id. The constructor
 * pairs columns with the cache setters of QNDetectedFace, which is how a row's values reach a
 * record, and names the columns to be indexed. recomputeNextModelId reads the maxima of the row
 * ids and of both key columns, so that a new id collides with none of them. It uses the two
 * derived fields that the constructor registers.
 */
#include "QNDetectedFaceEntity.h"

#include "ClassDescriptor.h"
#include "QNSchemaVersions.h"
#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbFieldTypes.h"
#include "ZbRidIndexEntity.h"

inline namespace RM31_ {

QNDetectedFaceEntity::QNDetectedFaceEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
    : ZbTableEntity<QNDetectedFace>(std::move(tableName), std::move(databaseManager), database) {
    // The row id is declared without a setter, unlike the columns below.
    addFieldWithType("modelId", kIntegerPrimaryKey);
    addFieldWithTypeOptions("uuid", kVarchar, kCreateIndex, zbBindText<&QNDetectedFace::cacheUuid>());
    addFieldWithTypeOptions("masterUuid", kVarchar, kCreateIndex, zbBindText<&QNDetectedFace::cacheMasterUuid>());
    addFieldWithTypeOptions("altMasterUuid", kVarchar, kCreateIndex, zbBindText<&QNDetectedFace::cacheAltMasterUuid>());
    // The keys are bound as number objects, so a null column can stay null in the record instead
    // of turning into 0.
    addFieldWithTypeOptions("faceKey", kIntegerAsNumber, kCreateIndex, zbBindIntNumber<&QNDetectedFace::cacheFaceKey>());
    addFieldWithTypeOptions("correlatedFaceKey", kIntegerAsNumber, kCreateIndex, zbBindIntNumber<&QNDetectedFace::cacheCorrelatedFaceKey>());
    addFieldWithTypeOptions("ownerServiceKey", kVarchar, kCreateIndex, zbBindText<&QNDetectedFace::cacheOwnerServiceKey>());
    addFieldWithTypeOptions("faceIndex", kIntegerAsNumber, 0, zbBindIntNumber<&QNDetectedFace::cacheFaceIndex>());
    addFieldWithTypeOptions("width", kDecimal, 0, zbBindDouble<&QNDetectedFace::cacheWidth>());
    addFieldWithTypeOptions("height", kDecimal, 0, zbBindDouble<&QNDetectedFace::cacheHeight>());
    addFieldWithTypeOptions("topLeftX", kDecimal, 0, zbBindDouble<&QNDetectedFace::cacheTopLeftX>());
    addFieldWithTypeOptions("topLeftY", kDecimal, 0, zbBindDouble<&QNDetectedFace::cacheTopLeftY>());
    addFieldWithTypeOptions("topRightX", kDecimal, 0, zbBindDouble<&QNDetectedFace::cacheTopRightX>());
    addFieldWithTypeOptions("topRightY", kDecimal, 0, zbBindDouble<&QNDetectedFace::cacheTopRightY>());
    addFieldWithTypeOptions("bottomLeftX", kDecimal, 0, zbBindDouble<&QNDetectedFace::cacheBottomLeftX>());
    addFieldWithTypeOptions("bottomLeftY", kDecimal, 0, zbBindDouble<&QNDetectedFace::cacheBottomLeftY>());
    addFieldWithTypeOptions("bottomRightX", kDecimal, 0, zbBindDouble<&QNDetectedFace::cacheBottomRightX>());
    addFieldWithTypeOptions("bottomRightY", kDecimal, 0, zbBindDouble<&QNDetectedFace::cacheBottomRightY>());
    addFieldWithTypeOptions("confidence", kDecimal, 0, zbBindDouble<&QNDetectedFace::cacheConfidence>());
    addFieldWithTypeOptions("sharpness", kDecimal, 0, zbBindDouble<&QNDetectedFace::cacheSharpness>());
    addFieldWithTypeOptions("exposureValue", kDecimal, 0, zbBindDouble<&QNDetectedFace::cacheExposureValue>());
    addFieldWithTypeOptions("rejected", kBool, 0, zbBindBool<&QNDetectedFace::cacheRejected>());
    addFieldWithTypeOptions("faceCount", kIntegerAsNumber, 0, zbBindIntNumber<&QNDetectedFace::cacheFaceCount>());
    addFieldWithTypeOptions("ignore", kBool, kCreateIndex, zbBindBool<&QNDetectedFace::cacheIgnore>());
    addFieldWithTypeOptions("faceFlags", kIntegerAsNumber, 0, zbBindIntNumber<&QNDetectedFace::cacheFaceFlags>());
    addFieldWithTypeOptions("hasFaceTile", kBool, kCreateIndex, zbBindBool<&QNDetectedFace::cacheHasFaceTile>());
    addFieldWithTypeOptions("tileFacePosition", kIntegerAsNumber, 0, zbBindNumber<&QNDetectedFace::cacheTileFacePosition>());
    addFieldWithTypeOptions("faceAngle", kDecimal, 0, zbBindDouble<&QNDetectedFace::cacheFaceAngle>());
    addFieldWithTypeOptions("faceDirectionAngle", kDecimal, 0, zbBindDouble<&QNDetectedFace::cacheFaceDirectionAngle>());
    addFieldWithTypeOptions("faceSkinScore", kDecimal, 0, zbBindDouble<&QNDetectedFace::cacheFaceSkinScore>());
    addFieldWithTypeOptions("skippedInUnnamedFaces", kBool, 0, zbBindBool<&QNDetectedFace::cacheSkippedInUnnamedFaces>());
    // Look-ups by master and face number together can use this index.
    addMultiColumnIndexUnique({"masterUuid", "faceIndex"}, false);
    setModelClass(&QNDetectedFace::staticClass());
    // With flushing allowed, the models held in memory need not be the whole table; QNFolder's
    // read-ahead tests this same setting on its own table.
    setCanFlushModels(true);
    // recomputeNextModelId selects these two expressions by the same text, so the spelling must
    // agree in both places.
    addDerivedFieldWithType("max(faceKey)", kInteger);
    addDerivedFieldWithType("max(correlatedFaceKey)", kInteger);
}

// Face keys and row ids share one number space.
void QNDetectedFaceEntity::recomputeNextModelId() {
    // New row ids matter only for inserts, so nothing is computed without a write connection.
    if (!writableConnection()) return;
    // Rows still waiting to be written would be missing from the maxima below, and their ids could
    // be given out twice.
    waitForOutstandingWrites();
    uint64_t largest = 0;
    // With maxima 40, 75 and null the largest is 75 and the next id 76; a table without rows
    // starts at 1.
    for (const char* column : {"max(modelId)", "max(faceKey)", "max(correlatedFaceKey)"}) {
        const platform::Value v = selectOneObjectWhere(column, std::nullopt);
        const int64_t n = v.isNull() ? 0 : v.longLongValue();
        // Zero and negative values are skipped before the cast, as a negative number would become
        // a huge unsigned one.
        if (n > 0 && static_cast<uint64_t>(n) > largest) largest = static_cast<uint64_t>(n);
    }
    // The queries are finished by now, so the spin lock is held only for the two assignments.
    std::lock_guard<platform::SpinLock> g(_spinlock);
    _nextModelId = largest + 1;
    _nextModelIdIsDirty = true;
}

}  // namespace RM31_
