/*
 * Describes the person table and ties its columns to the cache setters of QNFaceName, so that
 * loading a row fills a record. The attrs column is an exception: it is fetched later, when a
 * record is first asked for it.
 */
#include "QNFaceNameEntity.h"

#include "ClassDescriptor.h"
#include "QNSchemaVersions.h"
#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbFieldTypes.h"
#include "ZbRidIndexEntity.h"

inline namespace RM31_ {

QNFaceNameEntity::QNFaceNameEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
    : ZbTableEntity<QNFaceName>(std::move(tableName), std::move(databaseManager), database) {
    addFieldWithType("modelId", kIntegerPrimaryKey);
    addFieldWithTypeOptions("uuid", kVarchar, kCreateIndex, zbBindText<&QNFaceName::cacheUuid>());
    // Bound as a number object, so a person without a key can keep a null key.
    addFieldWithTypeOptions("faceKey", kIntegerAsNumber, kCreateIndex, zbBindIntNumber<&QNFaceName::cacheFaceKey>());
    addFieldWithTypeOptions("keyVersionUuid", kVarchar, kCreateIndex, zbBindText<&QNFaceName::cacheKeyVersionUuid>());
    addFieldWithTypeOptions("name", kVarchar, 0, zbBindText<&QNFaceName::cacheName>());
    addFieldWithTypeOptions("fullName", kVarchar, 0, zbBindText<&QNFaceName::cacheFullName>());
    addFieldWithTypeOptions("email", kVarchar, 0, zbBindText<&QNFaceName::cacheEmail>());
    addFieldWithTypeOptions("similarFacesCached", kBool, 0, zbBindBool<&QNFaceName::cacheSimilarFacesCached>());
    addFieldWithTypeOptions("similarFacesOpen", kBool, 0, zbBindBool<&QNFaceName::cacheSimilarFacesOpen>());
    addFieldWithTypeOptions("manualOrder", kIntegerAsNumber, 0, zbBindIntNumber<&QNFaceName::cacheManualOrder>());
    // No setter is bound, as the blob is not loaded with the row; QNFaceName::attrs reads it by
    // this column name on first use.
    addFieldWithTypeOptions("attrs", kDataBlob, kLazyLoad);
    setModelClass(&QNFaceName::staticClass());
    setCanFlushModels(true);
}

}  // namespace RM31_
