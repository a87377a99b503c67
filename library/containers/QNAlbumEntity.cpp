/*
 * Describes the QNAlbum table to the generic table entity, so that rows can be turned into QNAlbum
 * records. The constructor lists the columns with their types, index options and the setter that
 * receives each loaded value, then sets the model class and the flushing options. Blob columns
 * have no setter and are fetched later by name. setupFilters then registers the where clauses that
 * get an entity memory filter.
 */
#include "QNAlbumEntity.h"

#include "ClassDescriptor.h"
#include "QNSchemaVersions.h"
#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbFieldTypes.h"
#include "ZbRidIndexEntity.h"

inline namespace RM31_ {

QNAlbumEntity::QNAlbumEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
    : ZbTableEntity<QNAlbum>(std::move(tableName), std::move(databaseManager), database) {
    addFieldWithType("modelId", kIntegerPrimaryKey);
    // The setter is a template argument, so a binder whose value type does not fit the setter
    // fails at compile time. cacheUuid is inherited by QNAlbum.
    addFieldWithTypeOptions("uuid", kVarchar, kCreateIndex, zbBindText<&QNAlbum::cacheUuid>());
    addFieldWithTypeOptions("albumType", kInteger, 0, zbBindInt32<&QNAlbum::cacheAlbumType>());
    addFieldWithTypeOptions("albumSubclass", kInteger, kCreateIndex, zbBindInt32<&QNAlbum::cacheAlbumSubclass>());
    addFieldWithTypeOptions("serviceName", kVarchar, kCreateIndex, zbBindText<&QNAlbum::cacheServiceName>());
    addFieldWithTypeOptions("serviceAccountName", kVarchar, 0, zbBindText<&QNAlbum::cacheServiceAccountName>());
    addFieldWithTypeOptions("serviceFullName", kVarchar, 0, zbBindText<&QNAlbum::cacheServiceFullName>());
    addFieldWithTypeOptions("name", kVarchar, 0, zbBindText<&QNAlbum::cacheName>());
    addFieldWithTypeOptions("folderUuid", kVarchar, kCreateIndex, zbBindText<&QNAlbum::cacheFolderUuid>());
    addFieldWithTypeOptions("queryFolderUuid", kVarchar, kCreateIndex, zbBindText<&QNAlbum::cacheQueryFolderUuid>());
    addFieldWithTypeOptions("posterVersionUuid", kVarchar, 0, zbBindText<&QNAlbum::cachePosterVersionUuid>());
    addFieldWithTypeOptions("selectedTrackPathUuid", kVarchar, 0, zbBindText<&QNAlbum::cacheSelectedTrackPathUuid>());
    addFieldWithTypeOptions("sortKeyPath", kVarchar, 0, zbBindInternedText<&QNAlbum::cacheSortKeyPath>());
    addFieldWithTypeOptions("sortAscending", kBool, 0, zbBindBool<&QNAlbum::cacheSortAscending>());
    addFieldWithTypeOptions("customSortAvailable", kBool, 0, zbBindBool<&QNAlbum::cacheCustomSortAvailable>());
    // Bound as a number object and not as a plain integer, which lets the setter receive NULL. The
    // color label below uses the same binder, but its setter turns NULL into 0.
    addFieldWithTypeOptions("versionCount", kInteger, 0, zbBindIntNumber<&QNAlbum::cacheVersionCountAsNumber>());
    addFieldWithTypeOptions("createDate", kTimestamp, kCreateIndex, zbBindDate<&QNAlbum::cacheCreateDate>());
    addFieldWithTypeOptions("isFavorite", kBool, 0, zbBindBool<&QNAlbum::cacheIsFavorite>());
    addFieldWithTypeOptions("isInTrash", kBool, kCreateIndex, zbBindBool<&QNAlbum::cacheIsInTrash>());
    addFieldWithTypeOptions("isHidden", kBool, 0, zbBindBool<&QNAlbum::cacheIsHidden>());
    addFieldWithTypeOptions("isMagic", kBool, 0, zbBindBool<&QNAlbum::cacheIsMagic>());
    addFieldWithTypeOptions("publishSyncNeeded", kBool, 0, zbBindBool<&QNAlbum::cachePublishSyncNeeded>());
    addFieldWithTypeOptions("colorLabelIndex", kIntegerAsNumber, 0, zbBindIntNumber<&QNAlbum::cacheColorLabelIndex>());
    // Loading a row leaves these four blobs out, which keeps album lists cheap. A binder added
    // here would bring back their cost, and for the first three it would reach a setter that does
    // nothing.
    addFieldWithTypeOptions("filterData", kDataBlob, kLazyLoad);
    addFieldWithTypeOptions("queryData", kDataBlob, kLazyLoad);
    addFieldWithTypeOptions("viewData", kDataBlob, kLazyLoad);
    addFieldWithTypeOptions("selectedVersionIds", kDataBlob, kLazyLoad);
    // The false makes the index non-unique: two albums in one folder may have the same name.
    addMultiColumnIndexUnique({"name", "folderUuid"}, false);
    setModelClass(&QNAlbum::staticClass());
    setHasInfoDictionary(true);
    setCanFlushModels(true);
    setFlushModelCount(2);
}

void QNAlbumEntity::setupFilters() {
    registerEntityMemoryFilterForWhere(std::string("isInTrash=1 and albumSubclass in (2,3)"));
    // The mark "#?" stands for a list of values and "?" for a single one.
    registerEntityMemoryFilterForWhere(std::string("folderUuid in (#?) and albumSubclass=? and isInTrash=0"));
    registerEntityMemoryFilterForWhere(std::string("albumType=?"));
    registerEntityMemoryFilterForWhere(std::string("folderUuid in (#?) and isInTrash=0 and isHidden=0"));
    // The C++ literal '\\' is one backslash in the SQL. It lets a pattern such as 50\% match the
    // percent sign itself and not any text after 50.
    registerEntityMemoryFilterForWhere(std::string("uuid in (#?) and name like ? escape '\\'"));
    registerEntityMemoryFilterForWhere(std::string("folderUuid=? and uuid in (#?)"));
    registerEntityMemoryFilterForWhere(std::string("isFavorite=1 and isInTrash=0"));
    registerEntityMemoryFilterForWhere(std::string("(isFavorite=1) and isInTrash=0 and isHidden=0"));
    registerEntityMemoryFilterForWhere(std::string("(uuid in (#?)) and isInTrash=0 and isHidden=0"));
}

}  // namespace RM31_
