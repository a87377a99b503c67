/*
 * Declares the columns of the volume table, tying each one except modelId to the QNVolume member
 * that receives its value, and registers a memory filter for the offline flag.
 */
#include "QNVolumeEntity.h"

#include "ClassDescriptor.h"
#include "QNSchemaVersions.h"
#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbFieldTypes.h"
#include "ZbRidIndexEntity.h"

inline namespace RM31_ {

QNVolumeEntity::QNVolumeEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
    : ZbTableEntity<QNVolume>(std::move(tableName), std::move(databaseManager), database) {
    addFieldWithType("modelId", kIntegerPrimaryKey);
    // The uuid, name and diskUuid columns ask for an index; QNVolumeManager looks rows up by
    // diskUuid and name when it reconnects a volume.
    addFieldWithTypeOptions("uuid", kVarchar, kCreateIndex, zbBindText<&QNVolume::cacheUuid>());
    addFieldWithTypeOptions("name", kVarchar, kCreateIndex, zbBindText<&QNVolume::cacheName>());
    addFieldWithTypeOptions("diskUuid", kVarchar, kCreateIndex, zbBindText<&QNVolume::cacheDiskUuid>());
    addFieldWithTypeOptions("label", kVarchar, 0, zbBindText<&QNVolume::cacheLabel>());
    addFieldWithTypeOptions("isOffline", kBool, 0, zbBindBool<&QNVolume::cacheIsOffline>());
    addFieldWithTypeOptions("createDate", kTimestamp, kCreateIndex, zbBindDate<&QNVolume::cacheCreateDate>());
    addFieldWithTypeOptions("modDate", kTimestamp, kCreateIndex, zbBindDate<&QNVolume::cacheModDate>());
    setModelClass(&QNVolume::staticClass());
    setHasInfoDictionary(true);
}

void QNVolumeEntity::setupFilters() {
    // This is the same where text that QNVolumeCache passes when it loads the offline or online
    // records, so change both together.
    registerEntityMemoryFilterForWhere(std::string("isOffline=?"));
}

}  // namespace RM31_
