/*
 * Declares the columns of the face content table and ties the table to its class, while keeping
 * the entity from creating models. The constructor sets up the schema, and persistFields names the
 * columns handled besides the key.
 */
#include "QNVersionFaceContentEntity.h"

#include "ClassDescriptor.h"
#include "QNSchemaVersions.h"
#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbFieldTypes.h"
#include "ZbRidIndexEntity.h"

inline namespace RM31_ {

QNVersionFaceContentEntity::QNVersionFaceContentEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
    : ZbEntity(std::move(tableName), std::move(databaseManager), database) {
    addFieldWithTypeOptions("modelId", kIntegerPrimaryKey, kLazyLoad);
    addFieldWithTypeOptions("versionId", kInteger, 0);
    addFieldWithTypeOptions("masterId", kInteger, 0);
    addFieldWithTypeOptions("isNamed", kInteger, kCreateIndex);
    addFieldWithTypeOptions("faceKey", kInteger, 0);
    addFieldWithTypeOptions("faceIndex", kInteger, 0);
    setCanCreateModels(false);
    setModelClass(&QNVersionFaceContent::staticClass());
}

// Names each column the constructor declares except the primary key modelId, so the two lists have
// to stay in step.
std::vector<std::string> QNVersionFaceContentEntity::persistFields() const { return {"versionId", "masterId", "isNamed", "faceKey", "faceIndex"}; }

}  // namespace RM31_
