#pragma once
// The plug-in's principal class: finds the photo library through the shared
// preferences, tells the host whether it can be loaded, loads it on the
// host's load thread under the shared load lock, and follows changes of the
// preferences file and of the library's change stamp.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "QNPlace.h"
#include "SortDescriptor.h"
#include "Geometry.h"
#include "RecursiveLock.h"
#include "ThreadSafety.h"
#include "VEMediaManager.h"
#include "VEMenu.h"
#include "VEMediaGroupOperationCanceler.h"
#include "VEPasteboard.h"
#include "VEPerfLoggerPrismara31.h"
#include "VEPrismara31FetchCancelers.h"
#include "VEPrismara31LoadSnapshot.h"
#include "VESharedPointerSlot.h"
#include "Value.h"

// The name of the load lock shared by the plug-ins that read this kind of library.
extern const char* const VESnapdeck9Prismara31LoadingLockIdentifier;

// Set by the first load of a library of version 84 or later; never cleared.
extern std::atomic<bool> gPrismara3LibraryLoaded;

class VEImage;
struct VEPrismara31TreeBuild;
inline namespace RM31_ {
class QNAlbum;
class QNFolder;
}  // namespace RM31_

class VEPrismara31Plugin : public VEMediaManager {
public:
    VEPrismara31Plugin();
    ~VEPrismara31Plugin() override;

    bool canLoadData() override;
    void loadData() override;
    VEMediaGroupPtr performLoadData() override;
    void unloadData() override;
    void watchedPathChangedFileChangedEventFlags(const std::string& path, uint64_t eventFlags) override;
    void _finishedLoading(const std::vector<VEMediaGroupPtr>& groups) override;
    std::optional<std::string> defaultLoadingMessage() const override;

    // Empties the watched-path list; the list holds at most the one path callers pass.
    void removeFolderPath(const std::string& path);

    // No application registry to ask on this system: always false.
    bool appInstalled() const { return false; }
    uint32_t mediaTypesSupported() const { return 7; }
    std::string uniqueID() const { return "Prismara Media Manager"; }
    std::optional<std::string> prismaraApplicationVersion() const;
    void setPrismaraApplicationVersion(std::optional<std::string> version);
    std::optional<std::string> applicationVersion() const { return prismaraApplicationVersion(); }
    std::string rootMediaGroupTitle() const;

    // The change stamp, the library package holding it, and its Library.rmdb.
    std::optional<std::string> timeStampFilePath() const;
    std::optional<std::string> _libraryPath() const;
    std::optional<std::string> dBasePath() const;
    // The watched-path list.
    std::vector<std::string> folderPaths() const;

    void _warmLibrary(const std::string& path);
    static void warmDatabaseFile(const std::optional<std::string>& path);

    std::vector<VEMediaGroupPtr> projectGroups() const;
    const platform::Dictionary& topLevelContainerOrder() const { return _topLevelContainerOrder; }
    const platform::Dictionary& countryCodesByName() const { return _countryCodesByName; }

    // The products of the last load; a fetch keeps the one it started with.
    VEPrismara31LoadSnapshotPtr loadSnapshot() const { return _loadSnapshot.load(); }
    // The library of the last load that passed the version gate, open or not.
    QNDatabasePtr database() const {
        auto snapshot = loadSnapshot();
        return snapshot ? snapshot->_database : nullptr;
    }
    // The running load's timers; nullptr outside a load.
    VEPerfLoggerPrismara31Ptr perfLogger() const { return _perfLogger.load(); }

    // The media-object catalogue of the load being built: built on the first
    // call, answered as it stands afterwards (VEPrismara31Plugin+Catalogue.cpp).
    const VEPrismara31Catalogue& masterImageList(VEPrismara31LoadSnapshot& building);
    // Drops the catalogue, the qualifying list and the id-to-uuid map.
    void unloadMasterImageList(VEPrismara31LoadSnapshot& building);
    // Whether the catalogue reads a table whole and keeps the rows of these
    // ids (a list that covers most of its id range) rather than bind the list.
    virtual bool catalogueReadsWholeTablesForIds(const ZbRidList& ids) const;

    // ---- Faces and places groups ----
    // Built on every load over the catalogue being built into `building`.
    VEMediaGroupPtr facesGroup(VEPrismara31LoadSnapshot& building);
    VEMediaGroupPtr placesGroup(VEPrismara31LoadSnapshot& building);
    // The country's flag, else the country-level icon.
    std::shared_ptr<VEImage> iconForCountryPlace(VEPrismara31LoadSnapshot& building, const QNPlacePtr& place);
    // Place row id to English name of every country place, read once per catalogue.
    const platform::ValueDictionary& englishCountryNames(VEPrismara31LoadSnapshot& building);
    static void recursiveSortChildGroupsAndMediaObjectsOfGroupUsingDescriptors(const VEMediaGroupPtr& group,
                                                                               const std::vector<platform::SortDescriptor>& descriptors);

    // The change-stamp path that a first library URL names: the stamp inside
    // the package when the URL names its "PrismaraData.xml", else the URL's
    // own path. A text that is not a file URL gives nothing, or, when
    // `plainPathAllowed`, is taken as the path itself.
    static std::optional<std::string> changeStampPathForLibraryURLs(const platform::Value& urls, bool plainPathAllowed);

    // ---- Badges, counts, context menus and icons ----
    // The media-type mask (1 audio, 2 image, 4 movie) a browser type shows.
    uint32_t displayMediaTypesForBrowserType(int64_t browserType) const;
    platform::Point originForFlagBadgeImageInPreviewImageWithSize(const std::shared_ptr<VEImage>& badge, double width,
                                                                  double height) const;
    // Badge dictionaries (VEPI_BadgeIconKey, VEPI_BadgeRectKey), or nothing.
    std::optional<std::vector<platform::Dictionary>> badgeInfoForMediaObjectInMediaGroupsThumbnailRect(
        const VEMediaObjectPtr& object, const std::vector<VEMediaGroupPtr>& groups, const platform::Rect& thumbnailRect) const;
    std::shared_ptr<VEImage> badgeIconForMediaGroupInMode(const VEMediaGroupPtr& group, int64_t mode) const;
    std::optional<std::string> displayItemCountStringForMediaGroupsWithItemCount(const std::vector<VEMediaGroupPtr>& groups,
                                                                                 uint64_t count) const;
    bool mediaGroupSupportsSkimming(const VEMediaGroupPtr& group) const;
    VEMenuPtr contextMenuForMediaGroup(const VEMediaGroupPtr& group) override;
    VEMenuPtr contextMenuForMediaObjectInMediaGroup(const VEMediaObjectPtr& object, const VEMediaGroupPtr& group) override;
    void contextMenuOpen(VEMenuItem& sender);
    void contextMenuReveal(VEMenuItem& sender);
    void performMenuActionSender(const std::string& action, VEMenuItem& sender) override;
    // The application's icon at 16 by 16 points, made once; nullptr when there is none.
    std::shared_ptr<VEImage> rootMediaGroupIcon() const;
    // Old names of the two above; each call logs a notice.
    std::shared_ptr<VEImage> displayImage() const;
    std::string displayName() const;
    static std::optional<std::string> humanReadableFileType(const std::string& path);

    // ---- The media-group tree ----
    // The groups of the container's arranged children (a folder's; none for an album).
    std::vector<VEMediaGroupPtr> childGroupsForFolderParentGroup(const ZbModelPtr& container, const VEMediaGroupPtr& parentGroup,
                                                                 VEPrismara31TreeBuild& build);
    // The container's group with its subtree, or nullptr.
    VEMediaGroupPtr mediaGroupForContainerParentID(const ZbModelPtr& container, const std::string& parentID, VEPrismara31TreeBuild& build);
    void addPasteboardAttributesAndKeyPhotoForContainerToGroupKeyPhotoUuid(const ZbModelPtr& container, const VEMediaGroupPtr& group,
                                                                          const std::optional<std::string>& keyPhotoUuid,
                                                                          const VEPrismara31LoadSnapshot& snapshot);
    VEMediaGroupPtr driftrollGroup(VEPrismara31TreeBuild& build);
    // The top-level groups by their rows of the top-level order; groups of
    // one row and groups without a row each keep their place, in list order.
    std::vector<VEMediaGroupPtr> orderTopLevelGroups(std::vector<VEMediaGroupPtr> groups) const;
    static std::string groupTypeIdentifierForObject(const ZbModelPtr& record);
    static std::string identifierForMediaGroupType(int64_t code);
    std::shared_ptr<VEImage> iconForMediaGroupTypeIdentifier(const std::string& identifier) const;
    bool shouldDisplayChildGroupsForMediaGroup(const VEMediaGroupPtr& group) const;
    // Each group once, depth first in child order; never below All Projects.
    static void _recursiveForMediaGroupObjsSetGroupsSetGroupsArray(const VEMediaGroupPtr& group,
                                                                   std::unordered_set<VEMediaObjectPtr>* objects,
                                                                   std::unordered_set<VEMediaGroupPtr>* groups,
                                                                   std::vector<VEMediaGroupPtr>* groupsArray);
    std::vector<VEMediaGroupPtr> mediaGroups() const;
    std::vector<VEMediaGroupPtr> albums() const { return mediaGroups(); }
    std::vector<VEMediaObjectPtr> allPhotos() const { return mediaObjects(); }

    // ---- Objects of a group ----
    std::shared_ptr<VEMediaObjectsProvider> mediaObjectsProviderForGroup(const VEMediaGroupPtr& group) override;
    // The album, else the folder, whose uuid is the group's ID.
    virtual ZbModelPtr albumOrFolderForGroup(const VEMediaGroupPtr& group, const VEPrismara31LoadSnapshot* snapshot) const;
    static bool shouldDeferMediaObjectsRetrievalForContainer(const ZbModelPtr& record);
    static bool isFolderLikeGroup(const VEMediaGroupPtr& group);
    // `canceler` is the running fetch's own, or nullptr.
    virtual std::vector<VEMediaObjectPtr> mediaObjectsForAlbumOrFolderInGroup(const ZbModelPtr& container, const VEMediaGroupPtr& group,
                                                                             const VEPrismara31LoadSnapshot& snapshot,
                                                                             const std::shared_ptr<ZbKCanceler>& canceler);
    // Nothing for the Faces and Places albums.
    std::optional<std::vector<VEMediaObjectPtr>> mediaObjectsForAlbum(const std::shared_ptr<QNAlbum>& album,
                                                                      const VEPrismara31LoadSnapshot& snapshot,
                                                                      const std::shared_ptr<ZbKCanceler>& canceler);
    std::vector<VEMediaObjectPtr> mediaObjectsForFolderInGroup(const std::shared_ptr<QNFolder>& folder, const VEMediaGroupPtr& group,
                                                               const VEPrismara31LoadSnapshot& snapshot);
    std::vector<std::string> customSortVersionUuidsForAlbum(const std::vector<std::string>& uuids, const std::shared_ptr<QNAlbum>& album);
    // Both answer nothing once `canceler` is set: they ask it every few
    // hundred items (and comparisons of the sort).
    std::vector<VEMediaObjectPtr> mediaObjectsForVersionUuidsSortForAlbum(const std::vector<std::string>& uuids,
                                                                          const std::shared_ptr<QNAlbum>& album,
                                                                          const VEPrismara31LoadSnapshot& snapshot,
                                                                          const ZbKCanceler* canceler = nullptr);
    // The uuids of a project's qualifying versions, in ascending row-id order.
    static std::vector<std::string> versionUuidsOfProject(const std::string& projectUuid, const VEPrismara31LoadSnapshot& snapshot);
    // In ascending row-id order; ids without a uuid are left out.
    static std::vector<std::string> versionUuidsForVersionIds(const ZbRidList& ids, const VEPrismara31LoadSnapshot& snapshot,
                                                              const ZbKCanceler* canceler = nullptr);
    uint64_t mediaObjectsCountForGroupWithMediaTypeMask(const VEMediaGroupPtr& group, uint32_t mask) override;
    void obtainMediaObjectsForChildrenInArrayAsync(const VEMediaGroupPtr& group, std::vector<VEMediaObjectPtr>& array, bool async);
    void buildIdToObjectMapIdToGroupMapForRootGroup(std::unordered_map<std::string, VEMediaObjectPtr>* idToObject,
                                                    std::unordered_map<std::string, VEMediaGroupPtr>* idToGroup,
                                                    const VEMediaGroupPtr& rootGroup) const;
    // Cancellation, group by group: each running fetch has a canceler of its own.
    void signalQueryCancelerForMediaGroup(const VEMediaGroupPtr& group) override { _queryCancelers.signal(group); }
    void resetQueryCancelerForMediaGroup(const VEMediaGroupPtr& group) { _queryCancelers.reset(group); }
    bool shouldCancelMediaObjectsLoadingForGroup(const VEMediaGroupPtr& group) const { return _queryCancelers.isTargeted(group); }
    bool mediaObjectsLoadingWasCanceled(const VEMediaGroupPtr& group, const VEMediaGroupOperationCancelerPtr& canceler) const {
        return _queryCancelers.wasCanceled(group, canceler);
    }
    VEPrismara31FetchCancelers& queryCancelers() { return _queryCancelers; }
    void cancelMediaGroupLoadingExcludingMediaGroups(const std::vector<VEMediaGroupPtr>& groups) {
        changeManager().cancelMediaGroupLoadingExcludingMediaGroups(groups);
    }

    // ---- Pasteboard ----
    // One element: the four type names the plug-in writes.
    static std::vector<std::vector<std::string>> supportedPasteboardTypes();
    bool writeMediaObjectsToPasteboard(const std::vector<VEMediaObjectPtr>& objects, VEPasteboard& pasteboard) override;
    bool writeMediaGroupsToPasteboard(const std::vector<VEMediaGroupPtr>& groups, VEPasteboard& pasteboard) override;
    std::optional<std::vector<VEMediaObjectPtr>> mediaObjectsFromPasteboard(VEPasteboard& pasteboard) override;
    std::optional<std::vector<VEMediaGroupPtr>> mediaGroupsFromPasteboard(VEPasteboard& pasteboard) override;
    static platform::Dictionary dictionaryWithPhotos(const std::vector<VEMediaObjectPtr>& objects);
    std::vector<VEMediaObjectPtr> photosInDictionary(const platform::Dictionary& dictionary) const;
    static platform::Dictionary dictionaryWithAlbums(const std::vector<VEMediaGroupPtr>& groups);
    std::vector<VEMediaGroupPtr> albumsInDictionary(const platform::Dictionary& dictionary);
    // Nothing when the dictionary does not describe a group.
    VEMediaGroupPtr mediaGroupWithDictionary(const platform::Dictionary& dictionary);
    static void fixBlueFolderInternalDictionary(const VEMediaGroupPtr& group);
    // Each group of a subtree is visited once, whatever links it twice.
    static std::vector<VEMediaObjectPtr> childPictures(const VEMediaGroupPtr& group);
    static std::vector<VEMediaObjectPtr> childProjectPictures(const VEMediaGroupPtr& group);

protected:
    // A new library object for the package; tests hand out one whose open they script.
    virtual QNDatabasePtr makeLibraryDatabase(const std::string& libraryPath) const { return QNDatabase::make(libraryPath); }
    // The root of the group tree for the load being built into `building`;
    // nullptr when a cancel request is pending.
    VEMediaGroupPtr rootGroup(VEPrismara31LoadSnapshot& building);
    void publishLoadSnapshot(VEPrismara31LoadSnapshotPtr snapshot) { _loadSnapshot.store(std::move(snapshot)); }

private:
    // The steps of a load under the load lock: a new library, opened
    // read-only, published in a new snapshot whether it opened or not; the
    // root group, or nullptr when the library did not open or the tree was
    // cancelled.
    VEMediaGroupPtr openLibraryAndBuildRootGroup(const std::string& libraryPath, VEPerfLoggerPrismara31::TimePoint openStart);
    void setChangeStampPath(const std::optional<std::string>& path);
    std::optional<std::string> readLibraryLocation(bool plainPathAllowed) const;
    void reloadCheck();

    platform::Mutex _watchedPathChangedLock;
    // Guards the watched-path list, the version string and the project groups,
    // which the load thread, the watcher's thread and the host read.
    mutable platform::Mutex _stateLock;
    std::optional<std::string> _prismaraAppVersionString GUARDED_BY(_stateLock);
    std::vector<std::string> _folderPaths GUARDED_BY(_stateLock);
    std::vector<VEMediaGroupPtr> _reserved4 GUARDED_BY(_stateLock);
    // The stamp's modification date the latest load read or the latest
    // reload was asked for: a stamp event with this date changes nothing.
    std::optional<platform::Date> _stampDateLoaded GUARDED_BY(_stateLock);
    platform::Dictionary _topLevelContainerOrder;
    platform::Dictionary _countryCodesByName;
    VEPrismara31FetchCancelers _queryCancelers;
    VESharedPointerSlot<const VEPrismara31LoadSnapshot> _loadSnapshot;
    VESharedPointerSlot<VEPerfLoggerPrismara31> _perfLogger;
    // The root group's icon, made on first use.
    mutable platform::RecursiveLock _appIconLock;
    mutable std::shared_ptr<VEImage> _appIcon GUARDED_BY(_appIconLock);
};
