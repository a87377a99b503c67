/*
 * Describes the version table to the entity layer and fills QNVersion records from its rows. The
 * constructor declares the columns in order, pairing nearly all of them with a binding that hands
 * the column's value to a QNVersion setter; columns that need more than a plain setter call get
 * the hand-written bindings at the top. Loading a row runs the base loader first, then records the
 * version in a dictionary from master uuid to one version uuid. That dictionary is shared by the
 * load path and the three accessors at the end, so it must exist before the first row is loaded.
 */
#include "QNVersionEntity.h"

#include "ClassDescriptor.h"
#include "QNSchemaVersions.h"
#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbFieldTypes.h"
#include "ZbRidIndexEntity.h"
#include "ZbLockedDictionary.h"

inline namespace RM31_ {

namespace {

// The stored zone name is resolved while the row loads, through the process-wide name cache. A
// NULL or unknown name still reaches the setter, which marks the slot as read with no zone, so it
// stays distinct from a record that was never loaded.
ZbColumnBinding zoneBinding() {
    return ZbColumnBinding{[](ZbModel& model, ZbKResultSet& rs, int column, ZbEntity&) {
        static_cast<QNVersion&>(model).cacheImageTimeZone(QNVersion::timeZoneForName(rs.stringForColumnIndex(column)));
    }};
}

// The record has no field for it.
ZbColumnBinding skipBinding() {
    // The value is dropped on load, but the column stays declared and indexed in the table
    // description.
    return ZbColumnBinding{[](ZbModel&, ZbKResultSet&, int, ZbEntity&) {}};
}

// The setter takes a Value rather than an int because NULL has to reach it; it stores NULL as 0.
ZbColumnBinding labelBinding() { return zbBindIntNumber<&QNVersion::cacheColorLabelIndex>(); }

// Only a stored value reaches the setter, so NULL keeps the default.
ZbColumnBinding renderBinding() {
    return ZbColumnBinding{[](ZbModel& model, ZbKResultSet& rs, int column, ZbEntity&) {
        platform::Value v = rs.intNumberForColumnIndex(column);
        if (!v.isNull()) static_cast<QNVersion&>(model).cacheRenderVersion(v.longLongValue());
    }};
}

// The setter this reaches has an empty body, so the column is read and nothing is kept.
ZbColumnBinding adjseqBinding() { return zbBindInt32<&QNVersion::cacheAdjSequenceNumber>(); }

// One binding serves all three video columns and works out which one it was called for from the
// column's position.
ZbColumnBinding videoBinding() {
    return ZbColumnBinding{[](ZbModel& model, ZbKResultSet& rs, int column, ZbEntity& entity) {
        static const char* const kKeys[] = {"videoInPoint", "videoOutPoint", "videoPosterFramePoint"};
        // The three points are the last three loaded columns.
        const int last = static_cast<int>(entity.autoLoadFieldDefs().size()) - 1;
        // Counting from the end keeps this right whether or not the optional masterId column
        // shifts the positions. With 40 loaded columns last is 39, so column 37 gives 2 - (39 -
        // 37) = 0, videoInPoint, and column 39 gives 2, videoPosterFramePoint. A loaded column
        // added after these three would store points under the wrong keys.
        const int which = 2 - (last - column);
        if (which >= 0 && which < 3) static_cast<QNVersion&>(model).cacheVideoPoint(kKeys[which], rs.stringForColumnIndex(column));
    }};
}

}  // namespace

// Column order matters here: the video columns must stay last among the loaded ones. Without a
// database, both schema-dependent parts, the row-id index table and masterId, are left out.
QNVersionEntity::QNVersionEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
    : ZbTableEntity<QNVersion>(std::move(tableName), std::move(databaseManager), database) {
    // The row-id index table comes before the columns so that the indexed ones get their indexes.
    if (database && database->schemaMinorVersion() >= kSchemaChange_QNImageProxyStateRidIndexes) {
        // The index table is named after this one, so a table called QNVersion gets
        // QNVersion_RidIndexes.
        auto ridIndexes = std::make_shared<ZbRidIndexEntity>(ZbEntity::tableName() + "_RidIndexes", databaseMgr(), database);
        setRidIndexEntity(std::move(ridIndexes));
    }
    // The only column declared without a binding in this constructor.
    addFieldWithType("modelId", kIntegerPrimaryKey);
    addFieldWithTypeOptions("uuid", kVarchar, kCreateIndex, zbBindText<&QNVersion::cacheUuid>());
    addFieldWithTypeOptions("name", kVarchar, 0, zbBindText<&QNVersion::cacheName>());
    addFieldWithTypeOptions("fileName", kVarchar, 0, zbBindText<&QNVersion::cacheFileName>());
    addFieldWithTypeOptions("versionNumber", kInteger, 0, zbBindInt32<&QNVersion::cacheVersionNumber>());
    addFieldWithTypeOptions("stackUuid", kVarchar, kCreateIndex, zbBindText<&QNVersion::cacheStackUuid>());
    addFieldWithTypeOptions("masterUuid", kVarchar, kCreateIndex, zbBindText<&QNVersion::cacheMasterUuid>());
    // When the schema is too old for this column, the record's masterId keeps its default value
    // and later columns sit one position earlier.
    if (database && database->schemaMinorVersion() >= kSchemaChange_QNVersionMasterId) addFieldWithTypeOptions("masterId", kIntegerAsNumber, kCreateIndex, zbBindIntNumber<&QNVersion::cacheMasterId>());
    addFieldWithTypeOptions("rawMasterUuid", kVarchar, kCreateIndex, zbBindText<&QNVersion::cacheRawMasterUuid>());
    addFieldWithTypeOptions("nonRawMasterUuid", kVarchar, kCreateIndex, zbBindText<&QNVersion::cacheNonRawMasterUuid>());
    addFieldWithTypeOptions("projectUuid", kVarchar, kRidIndex, zbBindInternedText<&QNVersion::cacheProjectUuid>());
    addFieldWithTypeOptions("imageTimeZoneName", kVarchar, 0, zoneBinding());
    addFieldWithTypeOptions("imageDate", kTimestamp, 0, zbBindDate<&QNVersion::cacheImageDate>());
    // Read as 64 bits but narrowed to 16 by the setter, so a stored 65541 would come out as 5.
    addFieldWithTypeOptions("mainRating", kInteger, 0, zbBindInt64<&QNVersion::cacheMainRating>());
    addFieldWithTypeOptions("isHidden", kBool, kCreateIndex, zbBindBool<&QNVersion::cacheIsHidden>());
    addFieldWithTypeOptions("isFlagged", kBool, kRidIndex, zbBindBool<&QNVersion::cacheIsFlagged>());
    addFieldWithTypeOptions("isOriginal", kBool, kRidIndex, zbBindBool<&QNVersion::cacheIsOriginal>());
    addFieldWithTypeOptions("isEditable", kBool, 0, zbBindBool<&QNVersion::cacheIsEditable>());
    addFieldWithTypeOptions("showInLibrary", kBool, kCreateIndex, skipBinding());
    addFieldWithTypeOptions("colorLabelIndex", kIntegerAsNumber, kCreateIndex, labelBinding());
    addFieldWithTypeOptions("masterHeight", kIntegerAsNumber, 0, zbBindIntNumber<&QNVersion::cacheMasterHeight>());
    addFieldWithTypeOptions("masterWidth", kIntegerAsNumber, 0, zbBindIntNumber<&QNVersion::cacheMasterWidth>());
    addFieldWithTypeOptions("processedHeight", kIntegerAsNumber, 0, zbBindIntNumber<&QNVersion::cacheProcessedHeight>());
    addFieldWithTypeOptions("processedWidth", kIntegerAsNumber, 0, zbBindIntNumber<&QNVersion::cacheProcessedWidth>());
    addFieldWithTypeOptions("rotation", kIntegerAsNumber, 0, zbBindIntNumber<&QNVersion::cacheRotation>());
    addFieldWithTypeOptions("hasAdjustments", kBool, 0, zbBindBool<&QNVersion::cacheHasAdjustments>());
    addFieldWithTypeOptions("hasEnabledAdjustments", kBool, kCreateIndex, zbBindBool<&QNVersion::cacheHasEnabledAdjustments>());
    // Kept as plain seconds, where createDate() treats 0 as no date; imageDate is kept as an
    // optional date instead.
    addFieldWithTypeOptions("createDate", kTimestamp, kCreateIndex, zbBindInterval<&QNVersion::cacheCreateDateAsInterval>());
    addFieldWithTypeOptions("exportImageChangeDate", kTimestamp, 0, zbBindInterval<&QNVersion::cacheExportImageChangeDateAsInterval>());
    addFieldWithTypeOptions("exportMetadataChangeDate", kTimestamp, 0, zbBindInterval<&QNVersion::cacheExportMetadataChangeDateAsInterval>());
    addFieldWithTypeOptions("isInTrash", kBool, kCreateIndex|kRidIndex, zbBindBool<&QNVersion::cacheIsInTrash>());
    addFieldWithTypeOptions("thumbnailGroup", kVarchar, 0, zbBindInternedText<&QNVersion::cacheThumbnailGroup>());
    addFieldWithTypeOptions("overridePlaceId", kIntegerAsNumber, 0, zbBindIntNumber<&QNVersion::cacheOverridePlaceId>());
    addFieldWithTypeOptions("exifLatitude", kDecimalAsNumber, 0, zbBindDoubleNumber<&QNVersion::cacheExifLatitude>());
    addFieldWithTypeOptions("exifLongitude", kDecimalAsNumber, 0, zbBindDoubleNumber<&QNVersion::cacheExifLongitude>());
    addFieldWithTypeOptions("renderVersion", kInteger, 0, renderBinding());
    addFieldWithTypeOptions("adjSeqNum", kInteger, 0, adjseqBinding());
    addFieldWithTypeOptions("supportedStatus", kInteger, 0, zbBindInt32<&QNVersion::cacheSupportedStatus>());
    addFieldWithTypeOptions("videoInPoint", kVarchar, 0, videoBinding());
    addFieldWithTypeOptions("videoOutPoint", kVarchar, 0, videoBinding());
    addFieldWithTypeOptions("videoPosterFramePoint", kVarchar, 0, videoBinding());
    // The false leaves the index non-unique, since versions of one project can share an image
    // date.
    addMultiColumnIndexUnique({"projectUuid", "imageDate"}, false);
    setModelClass(&QNVersion::staticClass());
    setHasInfoDictionary(true);
    setCanFlushModels(true);
    // These three are aggregates over rows, not stored columns, so each is given the type its
    // result is read as.
    addDerivedFieldWithType("max(versionNumber)", kInteger);
    addDerivedFieldWithType("min(imageDate)", kTimestamp);
    addDerivedFieldWithType("max(imageDate)", kTimestamp);
    // The loader and the accessors below use this pointer without a null check.
    _cachedVersionUuidForMasterUuid = std::make_shared<ZbLockedDictionary>();
}

// The list forms cover a set of projects with originals and trashed versions each kept or left
// out. The single-project form is registered only with both left out.
void QNVersionEntity::setupFilters() {
    registerEntityMemoryFilterForWhere(std::string("projectUuid in (#?)"));
    registerEntityMemoryFilterForWhere(std::string("projectUuid in (#?) and isOriginal=0"));
    registerEntityMemoryFilterForWhere(std::string("projectUuid in (#?) and isInTrash=0"));
    registerEntityMemoryFilterForWhere(std::string("projectUuid in (#?) and isOriginal=0 and isInTrash=0"));
    registerEntityMemoryFilterForWhere(std::string("projectUuid=? and isOriginal=0 and isInTrash=0"));
}

ZbModelPtr QNVersionEntity::loadModelFromResultSet(ZbKResultSet& rs) {
    ZbModelPtr model = ZbTableEntity<QNVersion>::loadModelFromResultSet(rs);
    // No record, no setters and no entry.
    auto version = std::static_pointer_cast<QNVersion>(model);
    // This must follow the base load, which fills the flags and uuids tested here. Originals and
    // trashed versions are never recorded by this step. If versions A and B of one master load in
    // that order, B replaces A.
    if (version && !version->isInTrash() && !version->isOriginal()) setAnyVersionUuidForMasterUuid(version->uuid(), version->masterUuid());
    return model;
}

// An empty answer means only that no entry is recorded, not that the master has no version.
std::optional<std::string> QNVersionEntity::anyVersionUuidForMasterUuid(const std::optional<std::string>& masterUuid) const {
    if (!masterUuid) return std::nullopt;
    platform::Value v = _cachedVersionUuidForMasterUuid->objectForKey(platform::Value(*masterUuid));
    // A master without an entry gives a value that is not a string, so this also covers the miss.
    if (!v.isString()) return std::nullopt;
    return v.string();
}

// A missing version uuid removes the master's entry; a missing master uuid does nothing, as there
// is no key to act on.
void QNVersionEntity::setAnyVersionUuidForMasterUuid(const std::optional<std::string>& versionUuid, const std::optional<std::string>& masterUuid) {
    if (!masterUuid) return;
    if (!versionUuid) {
        _cachedVersionUuidForMasterUuid->removeObjectForKey(platform::Value(*masterUuid));
        return;
    }
    // The value comes first and the key second.
    _cachedVersionUuidForMasterUuid->setObjectForKey(platform::Value(*versionUuid), platform::Value(*masterUuid));
}

// The elements are used as keys unchanged, so they must be string values like those the setter
// builds. An empty array changes nothing.
void QNVersionEntity::removeAnyVersionUuidsForMasterUuids(const platform::Array& masterUuids) {
    for (const platform::Value& uuid : masterUuids) _cachedVersionUuidForMasterUuid->removeObjectForKey(uuid);
}

}  // namespace RM31_
