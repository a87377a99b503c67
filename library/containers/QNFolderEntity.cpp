/*
 * Maps rows of the folder table to QNFolder records and sets up the table's indexes and in-memory
 * filters. The constructor pairs column names and types with QNFolder's cache setters, so a value
 * read from a row passes through the same locked setters that other code can call. setupFilters
 * registers where texts, and uncacheAllModels takes loaded folders apart before the base class
 * lets go of them.
 */
#include "QNFolderEntity.h"

#include "ClassDescriptor.h"
#include "QNSchemaVersions.h"
#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbFieldTypes.h"
#include "ZbRidIndexEntity.h"

inline namespace RM31_ {

QNFolderEntity::QNFolderEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
    : ZbTableEntity<QNFolder>(std::move(tableName), std::move(databaseManager), database) {
    // This column has no setter binding here; the others hand their value to a QNFolder cache
    // method.
    addFieldWithType("modelId", kIntegerPrimaryKey);
    addFieldWithTypeOptions("uuid", kVarchar, kCreateIndex, zbBindInternedText<&QNFolder::cacheUuid>());
    addFieldWithTypeOptions("folderType", kInteger, kCreateIndex, zbBindInt32<&QNFolder::cacheFolderType>());
    addFieldWithTypeOptions("name", kVarchar, 0, zbBindText<&QNFolder::cacheName>());
    addFieldWithTypeOptions("parentFolderUuid", kVarchar, kCreateIndex, zbBindInternedText<&QNFolder::cacheParentFolderUuid>());
    addFieldWithTypeOptions("implicitAlbumUuid", kVarchar, 0, zbBindText<&QNFolder::cacheImplicitAlbumUuid>());
    addFieldWithTypeOptions("posterVersionUuid", kVarchar, 0, zbBindText<&QNFolder::cachePosterVersionUuid>());
    addFieldWithTypeOptions("automaticallyGenerateFullSizePreviews", kBool, 0, zbBindBool<&QNFolder::cacheAutomaticallyGenerateFullSizePreviews>());
    addFieldWithTypeOptions("versionCount", kInteger, 0, zbBindIntNumber<&QNFolder::cacheVersionCountAsNumber>());
    // The bound setter also clears the cached display path, so a reread row cannot leave the old
    // location beside a new path.
    addFieldWithTypeOptions("folderPath", kVarchar, kCreateIndex, zbBindText<&QNFolder::cacheFolderPath>());
    addFieldWithTypeOptions("createDate", kTimestamp, kCreateIndex, zbBindDate<&QNFolder::cacheCreateDate>());
    addFieldWithTypeOptions("isExpanded", kBool, 0, zbBindBool<&QNFolder::cacheIsExpanded>());
    addFieldWithTypeOptions("isHidden", kBool, 0, zbBindBool<&QNFolder::cacheIsHidden>());
    addFieldWithTypeOptions("isFavorite", kBool, 0, zbBindBool<&QNFolder::cacheIsFavorite>());
    addFieldWithTypeOptions("isInTrash", kBool, kCreateIndex, zbBindBool<&QNFolder::cacheIsInTrash>());
    addFieldWithTypeOptions("isMagic", kBool, kCreateIndex, zbBindBool<&QNFolder::cacheIsMagic>());
    addFieldWithTypeOptions("colorLabelIndex", kIntegerAsNumber, 0, zbBindIntNumber<&QNFolder::cacheColorLabelIndex>());
    addFieldWithTypeOptions("sortAscending", kBool, 0, zbBindBool<&QNFolder::cacheSortAscending>());
    addFieldWithTypeOptions("sortKeyPath", kVarchar, 0, zbBindInternedText<&QNFolder::cacheSortKeyPath>());
    // The false leaves the pair non-unique: two folders of one name under the same parent do not
    // break the index.
    addMultiColumnIndexUnique({"name", "parentFolderUuid"}, false);
    setModelClass(&QNFolder::staticClass());
    setHasInfoDictionary(true);
}

// The where texts are templates: "?" takes one value and "#?" a list, so the values are not part
// of the text.
void QNFolderEntity::setupFilters() {
    registerEntityMemoryFilterForWhere(std::string("isInTrash=1"));
    registerEntityMemoryFilterForWhere(std::string("name=? and isMagic=1"));
    registerEntityMemoryFilterForWhere(std::string("parentFolderUuid=? and isInTrash=? and isHidden=0 and folderPath in (#?)"));
    registerEntityMemoryFilterForWhere(std::string("isFavorite=1 and isInTrash=0"));
    // This text and the next differ in isHidden=0: the first takes visible projects, the second
    // hidden ones as well.
    registerEntityMemoryFilterForWhere(std::string("folderType=2 and isHidden=0 and isMagic=0 and isInTrash=0"));
    registerEntityMemoryFilterForWhere(std::string("folderType=2 and isMagic=0 and isInTrash=0"));
    registerEntityMemoryFilterForWhere(std::string("uuid in (#?) and name like ? escape '\\'"));
    registerEntityMemoryFilterForWhere(std::string("(isFavorite=1) and isInTrash=0 and isHidden=0"));
    registerEntityMemoryFilterForWhere(std::string("uuid in (#?) and isInTrash=0 and isHidden=0"));
    registerEntityMemoryFilterForWhere(std::string("isInTrash=0 and isHidden=0"));
}

void QNFolderEntity::uncacheAllModels() {
    // This has to run before the base call, while cachedModels() still answers the loaded folders.
    for (const ZbModelPtr& m : cachedModels()) {
        if (auto* folder = dynamic_cast<QNFolder*>(m.get())) {
            folder->clearDirectChildFoldersCache();
            folder->clearAlbumsCache();
        }
    }
    ZbTableEntity<QNFolder>::uncacheAllModels();
}

}  // namespace RM31_
