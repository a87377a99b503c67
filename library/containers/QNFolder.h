#pragma once
// One row of the QNFolder table: a folder, a project or a project subfolder
// of the library's tree, whose root is the library folder. Parent links go
// by uuid, subtrees by the folder path (folder row ids separated by "/").
// The record is read-only: the writing operations do nothing or answer nil.
//
// A subtree is matched by whole path components: the path itself and the
// paths below it ("1/2" never takes in "1/23"). Walks up the tree stop at a
// folder met before, so damaged data with a parent cycle still ends.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "QNChangeObserver.h"
#include "QNModel.h"
#include "QNSchemaVersions.h"
#include "Value.h"
#include "ZbModelQueries.h"

inline namespace VEMB_PRISMARA_ {
class ZbKeyPathSplitter;
class ZbLockedSet;
}  // namespace VEMB_PRISMARA_

inline namespace RM31_ {

class QNAlbum;
class QNCustomSortOrder;
class QNDatabase;
class QNFolder;
using QNFolderPtr = std::shared_ptr<QNFolder>;

// QNFolderType
inline constexpr int32_t kQNFolderTypeFolder = 1;
inline constexpr int32_t kQNFolderTypeProject = 2;
inline constexpr int32_t kQNFolderTypeProjectSubfolder = 3;

// The fixed uuids ("LibraryFolder" is QNFolderLibraryFolderFixedUuid).
extern const char* const QNFolderBuiltinSmartAlbumFolderFixedUuid;  // "BuiltinSmartAlbums"
extern const char* const QNFolderTrashFolderFixedUuid;              // "TrashFolder"
extern const char* const QNFolderAllProjectsItemFixedUuid;          // "AllProjectsItem"
extern const char* const QNFolderVaultsFolderFixedUuid;             // "Vaults"
extern const char* const QNFolderStreamFolderFixedUuid;             // "QNDriftrollFolder"
extern const char* const QNPublishServicePrefix;                    // "SNQPublishService"
extern const char* const QNEventFilterBarAlbumName;                 // "eventFilterBarAlbum"

class QNFolder : public QNModel, public ZbModelQueries<QNFolder>, public QNChangeObserver {
public:
    PLATFORM_DECLARE_CLASS()
    using DatabasePtr = std::shared_ptr<QNDatabase>;

    static constexpr uint32_t kIsFavoriteFlag = 1u << 0;
    static constexpr uint32_t kIsInTrashFlag = 1u << 1;
    static constexpr uint32_t kIsHiddenFlag = 1u << 2;
    static constexpr uint32_t kIsMagicFlag = 1u << 3;
    static constexpr uint32_t kSortAscendingFlag = 1u << 4;
    static constexpr uint32_t kIsExpandedFlag = 1u << 5;
    static constexpr uint32_t kAutomaticallyGenerateFullSizePreviewsFlag = 1u << 6;
    static constexpr uint32_t kNeedsVersionCountUpdateFlag = 1u << 12;

    QNFolder();
    ~QNFolder() override;

    // ---- Fields ----
    int32_t folderType() const { return lockedGet(m_folderType); }
    std::optional<std::string> name() const { return lockedGet(m_name); }
    std::optional<std::string> parentFolderUuid() const { return lockedGet(m_parentFolderUuid); }
    std::optional<std::string> implicitAlbumUuid() const { return lockedGet(m_implicitAlbumUuid); }
    std::optional<std::string> posterVersionUuid() const { return lockedGet(m_posterVersionUuid); }
    bool automaticallyGenerateFullSizePreviews() const { return ownFlag(m_folderFlags, kAutomaticallyGenerateFullSizePreviewsFlag); }
    // The count as stored or cached, without a query.
    platform::Value storedVersionCount() const { return lockedGet(m_versionCount); }
    std::optional<std::string> folderPath() const { return lockedGet(m_folderPath); }
    std::optional<platform::Date> createDate() const override { return lockedGet(m_createDate); }
    bool isExpanded() const { return ownFlag(m_folderFlags, kIsExpandedFlag); }
    bool isHidden() const { return ownFlag(m_folderFlags, kIsHiddenFlag); }
    bool isFavorite() const { return ownFlag(m_folderFlags, kIsFavoriteFlag); }
    bool isInTrash() const { return ownFlag(m_folderFlags, kIsInTrashFlag); }
    bool isMagic() const { return ownFlag(m_folderFlags, kIsMagicFlag); }
    platform::Value colorLabelIndex() const { return lockedGet(m_colorLabelIndex); }
    bool sortAscending() const { return ownFlag(m_folderFlags, kSortAscendingFlag); }
    std::optional<std::string> sortKeyPath() const { return lockedGet(m_sortKeyPath); }
    bool needsVersionCountUpdate() const { return ownFlag(m_folderFlags, kNeedsVersionCountUpdateFlag); }
    bool isProject() const { return folderType() == kQNFolderTypeProject; }
    bool isProjectSubfolder() const { return folderType() == kQNFolderTypeProjectSubfolder; }
    bool hasImageDateRangeForProject() const;

    void cacheFolderType(int32_t v) { lockedSet(m_folderType, v); }
    void cacheName(std::optional<std::string> v) { lockedSet(m_name, std::move(v)); }
    void cacheParentFolderUuid(std::optional<std::string> v) { lockedSet(m_parentFolderUuid, std::move(v)); }
    void cacheImplicitAlbumUuid(std::optional<std::string> v) { lockedSet(m_implicitAlbumUuid, std::move(v)); }
    void cachePosterVersionUuid(std::optional<std::string> v) { lockedSet(m_posterVersionUuid, std::move(v)); }
    void cacheAutomaticallyGenerateFullSizePreviews(bool v) { setOwnFlag(m_folderFlags, kAutomaticallyGenerateFullSizePreviewsFlag, v); }
    void cacheVersionCountAsNumber(platform::Value v) { lockedSet(m_versionCount, std::move(v)); }
    void cacheVersionCount(uint64_t v) { cacheVersionCountAsNumber(platform::Value(static_cast<unsigned long long>(v))); }
    // Clears the display path in the same locked step.
    void cacheFolderPath(std::optional<std::string> v);
    void cacheCreateDate(std::optional<platform::Date> v) { lockedSet(m_createDate, std::move(v)); }
    void cacheIsExpanded(bool v) { setOwnFlag(m_folderFlags, kIsExpandedFlag, v); }
    void cacheIsHidden(bool v) { setOwnFlag(m_folderFlags, kIsHiddenFlag, v); }
    void cacheIsFavorite(bool v) { setOwnFlag(m_folderFlags, kIsFavoriteFlag, v); }
    void cacheIsInTrash(bool v) { setOwnFlag(m_folderFlags, kIsInTrashFlag, v); }
    void cacheIsMagic(bool v) { setOwnFlag(m_folderFlags, kIsMagicFlag, v); }
    void cacheColorLabelIndex(platform::Value v) { lockedSet(m_colorLabelIndex, std::move(v)); }
    void cacheSortAscending(bool v) { setOwnFlag(m_folderFlags, kSortAscendingFlag, v); }
    void cacheSortKeyPath(std::optional<std::string> v) { lockedSet(m_sortKeyPath, std::move(v)); }

    // ---- Navigation ----
    QNFolderPtr parentFolder() const;
    QNFolderPtr parent() const { return parentFolder(); }
    std::vector<QNFolderPtr> allAncestorFolders() const;
    bool isDescendantOfFolder(const QNFolderPtr& folder) const;
    bool containsAnyProject() const;
    QNFolderPtr project() const;
    int32_t subfolderType() const;
    bool isBuiltinSmartAlbumFolder() const;
    bool inBuiltinSmartAlbumFolder() const;
    bool isPublished() const;
    bool canSetAsParentFolder(const QNFolderPtr& folder) const;

    // ---- Children and albums ----
    std::optional<ZbModelSet> directChildFolders();
    std::optional<ZbModelSet> albums();
    void addToDirectFolderCache(const QNFolderPtr& folder);
    void removeFromDirectFolderCache(const QNFolderPtr& folder);
    void addToAlbumCache(const std::shared_ptr<QNAlbum>& album);
    void removeFromAlbumCache(const std::shared_ptr<QNAlbum>& album);
    void clearDirectChildFoldersCache();
    void clearAlbumsCache();
    // A set of type numbers; nullopt for nil (all children).
    std::optional<ZbModelSet> directSubfoldersOfFolderTypes(const std::optional<platform::ValueSet>& types);
    std::shared_ptr<QNAlbum> albumWithName(const std::optional<std::string>& name) const;
    std::shared_ptr<QNAlbum> implicitAlbum() const;
    std::optional<platform::ValueSet> allPlacesForContainer() const;
    std::optional<ZbModelArray> arrangedChildren();
    std::optional<ZbModelArray> arrangedChildrenIgnoringHiddenFlag(bool includeHidden);
    std::optional<ZbModelArray> arrangeChildrenWithCustomOrder(const ZbModelSet& children);
    std::optional<ZbModelArray> arrangedChildrenLimitedToUuids(const platform::ValueSet& uuids);
    // The direct child folders and albums of every folder, read with one
    // statement per table, for walks of the whole tree. Keyed by parent uuid,
    // each set as that folder's own query answers it; nullopt for a table
    // whose read answered nothing, whose folders then ask on their own.
    struct ChildrenReadAhead {
        using ByParent = std::unordered_map<std::string, ZbModelSet>;
        std::optional<ByParent> folders;
        std::optional<ByParent> albums;
    };
    static ChildrenReadAhead readChildrenOfAllFoldersFromDatabase(const DatabasePtr& database);
    // arrangedChildren with the children taken from `readAhead` where this
    // folder has not cached its own yet; the caches are filled as they would be.
    std::optional<ZbModelArray> arrangedChildren(const ChildrenReadAhead& readAhead);
    std::shared_ptr<QNCustomSortOrder> customSortOrder();
    std::string purposeFromSortKeyPath() const;

    // ---- Projects and versions ----
    std::optional<ZbModelSet> masters() const;
    bool isEmpty() const;
    platform::Value versionCountAsNumber();
    uint64_t versionCount() { return versionCountAsNumber().unsignedLongLongValue(); }
    // [earliest, latest]; nullopt when none is stored or can be found.
    std::optional<std::vector<platform::Date>> imageDateRangeForProject();
    void setImageDateRange(std::optional<std::vector<platform::Date>> range);
    void clearImageDateRange() { setImageDateRange(std::nullopt); }
    QNFolderPtr folderForImport() const;
    QNFolderPtr projectForImport() const;

    // ---- Names and paths ----
    std::optional<std::string> displayName() const;
    std::string masterLocation();
    std::string libraryRelativePath() const;
    static std::optional<std::string> localizedNameFromDate(const std::optional<platform::Date>& date);
    std::string fileSystemSafeName() const;
    void clearMasterLocationCache();
    void clearMasterLocationCacheForDependentFolders();
    std::string description() const override;

    // ---- Writes: nothing in a read-only library ----
    void setIsInTrash(bool) {}
    void saveSyncInfoForKestrel(const platform::Value&) {}
    void observeChangeToObjectForKeyPath(const platform::Value&, const std::string&) {}
    void observeChangeToObjectForKeyPath(const platform::ObjectPtr&, const std::optional<std::string>&) override {}
    platform::Value loadSyncInfoForKestrel() const { return platform::Value(); }
    QNFolderPtr newProjectForImportWithName(const std::optional<std::string>&) const { return nullptr; }
    platform::Value valueForUndefinedKey(std::string_view) const override { return platform::Value(); }
    bool isMissing() const { return false; }
    std::optional<std::string> availableNameForAlbum(const std::optional<std::string>& name) const { return name; }
    std::optional<std::string> availableNameForFolderTypeBaseName(int32_t, const std::optional<std::string>& name) const { return name; }
    QNFolderPtr folderNotInTrash() const;

    // ---- Class side (a nil database is the model class's default) ----
    static std::optional<ZbModelSet> allFoldersFromDatabase(const DatabasePtr& database);
    static std::optional<ZbModelSet> allFolders() { return allFoldersFromDatabase(nullptr); }
    static std::optional<ZbModelSet> foldersFromDatabaseWithFolderType(const DatabasePtr& database, int32_t type);
    static std::optional<ZbModelSet> foldersWithFolderType(int32_t type) { return foldersFromDatabaseWithFolderType(nullptr, type); }
    static std::optional<ZbModelSet> allProjectsFromDatabase(const DatabasePtr& database);
    // The where text is pasted into the SQL: internal callers only, never outside text.
    static std::optional<ZbModelSet> allProjectsWhereArgs(const std::optional<std::string>& where, const platform::Value& args);
    template <class... A>
    static std::optional<ZbModelSet> allProjectsWhere(const std::optional<std::string>& where, A&&... args) {
        return allProjectsWhereArgs(where, platform::Value(ZbQuery::gatherArgs(where, std::forward<A>(args)...)));
    }
    static std::optional<ZbModelSet> allProjects() { return allProjectsWhereArgs(std::nullopt, platform::Value(platform::Array{})); }
    static ZbModelArray projectsOrderedByMinImageDateWhereArgs(const std::optional<std::string>& where, const platform::Value& args);
    template <class... A>
    static ZbModelArray projectsOrderedByMinImageDateWhere(const std::optional<std::string>& where, A&&... args) {
        return projectsOrderedByMinImageDateWhereArgs(where, platform::Value(ZbQuery::gatherArgs(where, std::forward<A>(args)...)));
    }
    static std::optional<ZbModelSet> projectsForFolder(const QNFolderPtr& folder);
    static std::optional<platform::ValueSet> projectUuidsForFolder(const QNFolderPtr& folder);
    static std::optional<ZbModelSet> foldersForFolderPathFolderTypesFromDatabase(const std::optional<std::string>& path, const platform::ValueSet& types,
                                                                                const DatabasePtr& database);
    static std::optional<platform::ValueSet> folderUuidsForFolderPathFolderTypesFromDatabase(const std::optional<std::string>& path,
                                                                                            const platform::ValueSet& types, const DatabasePtr& database);
    static std::optional<ZbModelSet> foldersForFolderPathFromDatabase(const std::optional<std::string>& path, const DatabasePtr& database);
    static std::optional<platform::ValueSet> folderUuidsForFolderPathFromDatabase(const std::optional<std::string>& path, const DatabasePtr& database);
    static std::optional<ZbModelSet> foldersForFolder(const QNFolderPtr& folder);
    static std::optional<platform::ValueSet> folderUuidsForFolder(const QNFolderPtr& folder);
    static QNFolderPtr folderWithNameInFolder(const std::optional<std::string>& name, const QNFolderPtr& folder);
    static std::optional<platform::ValueSet> folderUuidsForParentUuidsFromDatabase(const platform::ValueSet& parentUuids, const DatabasePtr& database);
    // The sets grow in place, one query per level, until a level adds nothing new.
    static void expandSetToIncludeAllChildrenFolderUuidsFromDatabase(platform::ValueSet& uuids, const DatabasePtr& database);
    static void expandSetToIncludeAllParentFolderUuidsFromDatabase(platform::ValueSet& uuids, const DatabasePtr& database);
    // Never creates one, whatever the flag.
    static QNFolderPtr builtinSmartAlbumsFolderForDatabaseCreateIfMissing(const DatabasePtr& database, bool createIfMissing);
    static QNFolderPtr trashFolderForDatabase(const DatabasePtr& database);
    static QNFolderPtr allProjectsFolderForDatabase(const DatabasePtr& database);
    static QNFolderPtr magicFolderWithNameForDatabase(const std::optional<std::string>& name, const DatabasePtr& database);
    static QNFolderPtr libraryFolderInDatabase(const DatabasePtr& database);
    static QNFolderPtr libraryFolder() { return libraryFolderInDatabase(nullptr); }
    static ZbKeyPathSplitter& sortKeyPathSplitter();
    // Stack uuid to the number of the masters' versions in that stack.
    static platform::Dictionary gatherStacksVersionsCountForMasters(const ZbModelSet& masters);
    static platform::ValueSet builtinFolderUuids();
    static std::string allProjectsItemUuid() { return QNFolderAllProjectsItemFixedUuid; }
    static std::string pathExtension() { return std::string(); }
    static void prefetchImageDateRangesForProjects(const ZbModelArray& projects);

private:
    QNFolderPtr self() const;
    std::optional<ZbModelSet> directChildFoldersReadAhead(const ChildrenReadAhead* readAhead);
    std::optional<ZbModelSet> albumsReadAhead(const ChildrenReadAhead* readAhead);
    std::optional<ZbModelArray> arrangedChildrenReadAhead(bool includeHidden, const ChildrenReadAhead* readAhead);
    QNFolderPtr modelFolderForUuid(const std::optional<std::string>& uuid) const;

    int32_t m_folderType = 0;
    std::optional<std::string> m_name;
    std::optional<std::string> m_parentFolderUuid;
    std::optional<std::string> m_implicitAlbumUuid;
    std::optional<std::string> m_posterVersionUuid;
    platform::Value m_versionCount;
    std::optional<std::string> m_folderPath;
    std::optional<std::string> m_masterLocation;  // the display-path cache
    std::optional<platform::Date> m_createDate;
    platform::Value m_colorLabelIndex;
    std::optional<std::string> m_sortKeyPath;
    uint32_t m_folderFlags = 0;
    std::optional<std::vector<platform::Date>> m_imageDateRange;
    std::shared_ptr<QNCustomSortOrder> m_customSortOrder;
    std::shared_ptr<ZbLockedSet> m_childFolders;
    std::shared_ptr<ZbLockedSet> m_childAlbums;
};

}  // namespace RM31_
