/*
 * Declares the columns of the master table and binds nearly all of them to the QNMaster setters
 * that take the stored values, then registers a set of where clauses as memory filters. The
 * constructor settles the row-id index table first, because the column flags that follow refer to
 * it. The columns the filters test are all declared with kRidIndex, so a change to a clause or to
 * a column's flags should be checked against the other.
 */
#include "QNMasterEntity.h"

#include "ClassDescriptor.h"
#include "QNSchemaVersions.h"
#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbFieldTypes.h"
#include "ZbRidIndexEntity.h"

inline namespace RM31_ {

QNMasterEntity::QNMasterEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
    : ZbTableEntity<QNMaster>(std::move(tableName), std::move(databaseManager), database) {
    // The row-id index table comes before the columns so that the indexed ones get their indexes.
    if (database && database->schemaMinorVersion() >= kSchemaChange_QNImageProxyStateRidIndexes) {
        // The name is read back from the base class because the tableName parameter was already
        // moved from in the initializer list. A table named QNMaster gets QNMaster_RidIndexes.
        // Without a database, or with an older schema, no index table is set, though the columns
        // below carry the same flags.
        auto ridIndexes = std::make_shared<ZbRidIndexEntity>(ZbEntity::tableName() + "_RidIndexes", databaseMgr(), database);
        setRidIndexEntity(std::move(ridIndexes));
    }
    addFieldWithType("modelId", kIntegerPrimaryKey);
    addFieldWithTypeOptions("uuid", kVarchar, kCreateIndex, zbBindText<&QNMaster::cacheUuid>());
    addFieldWithTypeOptions("name", kVarchar, 0, zbBindText<&QNMaster::cacheName>());
    // The interned binding serves texts that many masters can have in common, such as a project's
    // uuid or a type; uuid, name, fileName and imagePath use the plain one.
    addFieldWithTypeOptions("projectUuid", kVarchar, kCreateIndex|kRidIndex, zbBindInternedText<&QNMaster::cacheProjectUuid>());
    addFieldWithTypeOptions("importGroupUuid", kVarchar, kCreateIndex, zbBindInternedText<&QNMaster::cacheImportGroupUuid>());
    addFieldWithTypeOptions("fileVolumeUuid", kVarchar, kCreateIndex|kRidIndex, zbBindInternedText<&QNMaster::cacheFileVolumeUuid>());
    addFieldWithTypeOptions("fileName", kVarchar, kCreateIndex, zbBindText<&QNMaster::cacheFileName>());
    addFieldWithTypeOptions("type", kVarchar, kCreateIndex|kRidIndex, zbBindInternedText<&QNMaster::cacheType>());
    addFieldWithTypeOptions("subtype", kVarchar, 0, zbBindInternedText<&QNMaster::cacheSubtype>());
    addFieldWithTypeOptions("fileIsReference", kBool, kCreateIndex|kRidIndex, zbBindBool<&QNMaster::cacheFileIsReference>());
    addFieldWithTypeOptions("isExternallyEditable", kBool, kCreateIndex, zbBindBool<&QNMaster::cacheIsExternallyEditable>());
    addFieldWithTypeOptions("isTrulyRaw", kBool, kRidIndex, zbBindBool<&QNMaster::cacheIsTrulyRaw>());
    addFieldWithTypeOptions("isMissing", kBool, kRidIndex, zbBindBool<&QNMaster::cacheIsMissing>());
    addFieldWithTypeOptions("hasAttachments", kBool, kRidIndex, zbBindBool<&QNMaster::cacheHasAttachments>());
    addFieldWithTypeOptions("hasNotes", kBool, kRidIndex, zbBindBool<&QNMaster::cacheHasNotes>());
    addFieldWithTypeOptions("imagePath", kVarchar, 0, zbBindText<&QNMaster::cacheImagePath>());
    addFieldWithTypeOptions("fileSize", kIntegerAsNumber, kCreateIndex, zbBindIntNumber<&QNMaster::cacheFileSize>());
    addFieldWithTypeOptions("duration", kDecimalAsNumber, 0, zbBindNumber<&QNMaster::cacheDurationAsNumber>());
    addFieldWithTypeOptions("isInTrash", kBool, kCreateIndex|kRidIndex, zbBindBool<&QNMaster::cacheIsInTrash>());
    addFieldWithTypeOptions("faceDetectionState", kInteger, kCreateIndex|kRidIndex, zbBindInt32<&QNMaster::cacheFaceDetectionState>());
    // No setter is bound here: the column is marked for lazy loading instead of being handed to
    // the record with the others.
    addFieldWithTypeOptions("fileAliasData", kDataBlob, kLazyLoad);
    setModelClass(&QNMaster::staticClass());
    setHasInfoDictionary(true);
    setCanFlushModels(true);
}

void QNMasterEntity::setupFilters() {
    registerEntityMemoryFilterForWhere(std::string("projectUuid in (#?)"));
    registerEntityMemoryFilterForWhere(std::string("projectUuid=?"));
    // The parentheses matter, since "and" binds tighter than "or" in SQL. A master with
    // fileIsReference=0 passes whatever its volume, a referenced one only when its volume is in
    // the list, and both must be neither in the trash nor missing.
    registerEntityMemoryFilterForWhere(std::string("(fileVolumeUuid in (#?) or fileIsReference=0) and isInTrash=0 and isMissing=0"));
    registerEntityMemoryFilterForWhere(std::string("fileIsReference=0 and isInTrash=0 and isMissing=0"));
    registerEntityMemoryFilterForWhere(std::string("fileVolumeUuid=?"));
}

}  // namespace RM31_
