/*
 * Holds one album row in memory and answers what the album contains, how it is sorted and how it
 * is shown. The table loader fills the plain columns through the cache setters, and the getters
 * hand back copies. The blob columns take another way: they are fetched by field name when asked
 * for, and the queries decoded from them stay in slots. Counts, date ranges and version lists
 * build on those queries and on the search area. The static functions look up albums by type,
 * subclass, folder or fixed uuid, and convert the view settings to and from blobs.
 */
#pragma once
// One row of the QNAlbum table: a manual album (members in QNAlbumVersion),
// a smart album (a stored query evaluated within its search area) or the
// implicit album of a folder or project. The record is read-only: the
// writing operations do nothing or answer nil.
//
// Lazily made parts (decoded queries, custom order, date range, view
// settings, selected ids, the kept search area) are computed outside the
// spin lock and stored under it; two first users may both compute, the
// later store wins. Observers are held without being retained.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNChangeObserver.h"
#include "QNDatabaseComponent.h"
#include "QNModel.h"
#include "RecursiveLock.h"
#include "Value.h"
#include "ZbModelQueries.h"

// Forward declarations are enough because this header handles these classes through shared
// pointers and references. Code that looks inside one must include its own header. The inline
// namespace lets the names be used below without a qualifier.
inline namespace VEMB_PRISMARA_ {
class ZbKCanceler;
class ZbLockedDictionary;
class ZbRidList;
}  // namespace VEMB_PRISMARA_

inline namespace RM31_ {

class QNCustomSortOrder;
class QNDatabase;
class QNFolder;
class QNMultiItemQuery;

// QNAlbumSubclass
inline constexpr int32_t kQNAlbumSubclassImplicit = 1;
// These numbers are stored in the albumSubclass column, so renumbering them would change the
// meaning of existing rows. Some filters in QNAlbumEntity also spell them as literals:
// "albumSubclass in (2,3)" means smart and manual.
inline constexpr int32_t kQNAlbumSubclassSmart = 2;
inline constexpr int32_t kQNAlbumSubclassManual = 3;

// QNAlbumType
inline constexpr int32_t kQNAlbumTypeAlbum = 1;
// The type is stored in its own column and is independent of the subclass. A row with type 8 and
// subclass 3 answers true to both isSlideshow and isManualAlbum.
inline constexpr int32_t kQNAlbumTypeBook = 2;
inline constexpr int32_t kQNAlbumTypeWebGallery = 3;
inline constexpr int32_t kQNAlbumTypeWebJournal = 4;
inline constexpr int32_t kQNAlbumTypeLightTable = 5;
inline constexpr int32_t kQNAlbumTypeImport = 6;
inline constexpr int32_t kQNAlbumTypePublished = 7;
inline constexpr int32_t kQNAlbumTypeSlideshow = 8;

// The fixed uuids of the built-in albums.
extern const char* const QNAllPhotosAlbumName;        // "allPhotosAlbum"
// These are character pointers, so compare them with a uuid by text and not by address.
extern const char* const QNAllPlacedPhotosAlbumName;  // "allPlacedPhotosAlbum"
extern const char* const QNFlaggedAlbumName;          // "flaggedAlbum"
extern const char* const QNTrashAlbumName;            // "trashAlbum"
extern const char* const QNFiveStarAlbumName;         // "fiveStarAlbum"
extern const char* const QNOneStarAlbumName;          // "oneStarAlbum"
extern const char* const QNRejectedAlbumName;         // "rejectedAlbum"
extern const char* const QNVideosOnlyAlbumName;       // "videosOnlyAlbum"
extern const char* const QNInTheLastWeekAlbumName;    // "inTheLastWeekAlbum"
extern const char* const QNInTheLastMonthAlbumName;   // "inTheLastMonthAlbum"
extern const char* const QNAllProjectsAlbumName;      // "allProjectsAlbum"
extern const char* const QNPeopleAlbumName;           // "peopleAlbum"
extern const char* const QNPlacesAlbumName;           // "placesAlbum"

// The columns of the date-range query.
extern const char* const QNMinImageDate;  // "min(imageDate)"
// Both names are SQL aggregates. Over no rows an aggregate yields one row holding NULL, not zero
// rows, so a reader of these columns has to expect NULL.
extern const char* const QNMaxImageDate;  // "max(imageDate)"

// None of the data members is mutable, so a method marked const can't fill one of the lazily made
// parts. That is why versionIdList, userQuery or imageDateRange are not const, although to the
// caller they only read. Calling them needs a non-const album.
class QNAlbum : public QNModel, public ZbModelQueries<QNAlbum>, public QNChangeObserver {
public:
    PLATFORM_DECLARE_CLASS()
    using DatabasePtr = std::shared_ptr<QNDatabase>;
    using AlbumPtr = std::shared_ptr<QNAlbum>;
    using FolderPtr = std::shared_ptr<QNFolder>;
    using QueryPtr = std::shared_ptr<QNMultiItemQuery>;

    // The boolean columns share the word m_albumFlags, one bit each. A favorite album sorted
    // ascending holds 1 + 16 = 17. A new flag needs a bit that no constant here uses; bits 7 to 11
    // have none in this list.
    static constexpr uint32_t kIsFavoriteFlag = 1u << 0;
    static constexpr uint32_t kIsInTrashFlag = 1u << 1;
    static constexpr uint32_t kIsHiddenFlag = 1u << 2;
    static constexpr uint32_t kIsMagicFlag = 1u << 3;
    static constexpr uint32_t kSortAscendingFlag = 1u << 4;
    static constexpr uint32_t kCustomSortAvailableFlag = 1u << 5;
    static constexpr uint32_t kPublishSyncNeededFlag = 1u << 6;
    // Bit 12, value 4096. Unlike the flags above, it has no cache setter here and no column in
    // QNAlbumEntity, so loading a row does not set it.
    static constexpr uint32_t kNeedsVersionCountUpdateFlag = 1u << 12;

    QNAlbum();
    ~QNAlbum() override;

    // ---- Fields ----
    int32_t albumType() const { return lockedGet(m_albumType); }
    int32_t albumSubclass() const { return lockedGet(m_albumSubclass); }
    platform::Value albumTypeAsNumber() const { return platform::Value(albumType()); }
    platform::Value albumSubclassAsNumber() const { return platform::Value(albumSubclass()); }
    std::optional<std::string> serviceName() const { return lockedGet(m_serviceName); }
    std::optional<std::string> serviceAccountName() const { return lockedGet(m_serviceAccountName); }
    std::optional<std::string> serviceFullName() const { return lockedGet(m_serviceFullName); }
    std::optional<std::string> name() const { return lockedGet(m_name); }
    std::optional<std::string> folderUuid() const { return lockedGet(m_folderUuid); }
    std::optional<std::string> queryFolderUuid() const { return lockedGet(m_queryFolderUuid); }
    std::optional<std::string> posterVersionUuid() const { return lockedGet(m_posterVersionUuid); }
    std::optional<std::string> selectedTrackPathUuid() const { return lockedGet(m_selectedTrackPathUuid); }
    std::optional<std::string> sortKeyPath() const { return lockedGet(m_sortKeyPath); }
    // A constant, not a column: the sequence number is 0 for all albums, so it can't serve to
    // order them.
    uint64_t sortSequenceNumber() const { return 0; }
    std::optional<std::string> themeName() const { return lockedGet(m_themeName); }
    // The flag getters test one bit of m_albumFlags. The word starts at 0, so they answer false
    // until the loader or another setter has set the bit.
    bool sortAscending() const { return ownFlag(m_albumFlags, kSortAscendingFlag); }
    bool customSortAvailable() const { return ownFlag(m_albumFlags, kCustomSortAvailableFlag); }
    std::optional<platform::Date> createDate() const override { return lockedGet(m_createDate); }
    bool isFavorite() const { return ownFlag(m_albumFlags, kIsFavoriteFlag); }
    bool isInTrash() const { return ownFlag(m_albumFlags, kIsInTrashFlag); }
    bool isHidden() const { return ownFlag(m_albumFlags, kIsHiddenFlag); }
    bool isMagic() const { return ownFlag(m_albumFlags, kIsMagicFlag); }
    bool publishSyncNeeded() const { return ownFlag(m_albumFlags, kPublishSyncNeededFlag); }
    bool needsVersionCountUpdate() const { return ownFlag(m_albumFlags, kNeedsVersionCountUpdateFlag); }
    // The member is a plain integer, so the returned value always holds a number. A NULL column
    // has already become 0 by then and can't be told from a stored 0.
    platform::Value colorLabelIndex() const { return platform::Value(lockedGet(m_colorLabelIndex)); }
    bool hasImageDateRange() const;
    bool viewStorageDictionaryIsDirty() const { return m_viewStorageDictionaryIsDirty.load(); }
    // The flag is atomic and is read and written without the record's spin lock. It therefore
    // gives no guarantee about the dictionary's content at that moment; code that needs both to
    // agree must hold the view settings lock.
    void setViewStorageDictionaryIsDirty(bool v) { m_viewStorageDictionaryIsDirty.store(v); }

    // ---- Column setters of the table loader ----
    void cacheAlbumType(int32_t v) { lockedSet(m_albumType, v); }
    void cacheAlbumSubclass(int32_t v) { lockedSet(m_albumSubclass, v); }
    void cacheServiceName(std::optional<std::string> v) { lockedSet(m_serviceName, std::move(v)); }
    void cacheServiceAccountName(std::optional<std::string> v) { lockedSet(m_serviceAccountName, std::move(v)); }
    void cacheServiceFullName(std::optional<std::string> v) { lockedSet(m_serviceFullName, std::move(v)); }
    void cacheName(std::optional<std::string> v) { lockedSet(m_name, std::move(v)); }
    void cacheFolderUuid(std::optional<std::string> v) { lockedSet(m_folderUuid, std::move(v)); }
    void cacheQueryFolderUuid(std::optional<std::string> v) { lockedSet(m_queryFolderUuid, std::move(v)); }
    void cachePosterVersionUuid(std::optional<std::string> v) { lockedSet(m_posterVersionUuid, std::move(v)); }
    void cacheSelectedTrackPathUuid(std::optional<std::string> v) { lockedSet(m_selectedTrackPathUuid, std::move(v)); }
    void cacheSortKeyPath(std::optional<std::string> v) { lockedSet(m_sortKeyPath, std::move(v)); }
    void cacheCreateDate(std::optional<platform::Date> v) { lockedSet(m_createDate, std::move(v)); }
    // The count is kept as a Value and not as an integer, so a count that is absent stays
    // distinguishable from a count of 0. This is the setter the table loader uses.
    void cacheVersionCountAsNumber(platform::Value v) { lockedSet(m_versionCount, std::move(v)); }
    // Depending on the platform, uint64_t is unsigned long or unsigned long long. The cast gives
    // the Value constructor the same argument type everywhere.
    void cacheVersionCount(uint64_t v) { cacheVersionCountAsNumber(platform::Value(static_cast<unsigned long long>(v))); }
    // The loader does not call this for the selectedVersionIds column, which is registered as
    // lazily loaded and without a setter. The list is decoded when selectedVersionIds() is first
    // called.
    void cacheSelectedVersionIds(std::shared_ptr<ZbRidList> v);
    // The number's integer value, NULL giving 0.
    void cacheColorLabelIndex(const platform::Value& v);
    // The flag setters change one bit and leave the others alone, so the loader may fill the
    // boolean columns in any order.
    void cacheSortAscending(bool v) { setOwnFlag(m_albumFlags, kSortAscendingFlag, v); }
    void cacheCustomSortAvailable(bool v) { setOwnFlag(m_albumFlags, kCustomSortAvailableFlag, v); }
    void cacheIsFavorite(bool v) { setOwnFlag(m_albumFlags, kIsFavoriteFlag, v); }
    void cacheIsInTrash(bool v) { setOwnFlag(m_albumFlags, kIsInTrashFlag, v); }
    void cacheIsHidden(bool v) { setOwnFlag(m_albumFlags, kIsHiddenFlag, v); }
    void cacheIsMagic(bool v) { setOwnFlag(m_albumFlags, kIsMagicFlag, v); }
    void cachePublishSyncNeeded(bool v) { setOwnFlag(m_albumFlags, kPublishSyncNeededFlag, v); }
    // The theme name is not bound to a column in QNAlbumEntity. It stays nullopt after loading
    // until this is called, and the new value lives in memory alone.
    void setThemeName(std::optional<std::string> v) { lockedSet(m_themeName, std::move(v)); }

    // ---- Nothing in a read-only library ----
    void cacheFilterData(const std::optional<platform::Data>&) {}
    // The blobs are not kept in the record: queryData(), filterData() and viewData() fetch them by
    // field name. A blob passed to these setters is dropped, and a later read still gives the
    // stored one.
    void cacheQueryData(const std::optional<platform::Data>&) {}
    void cacheViewData(const std::optional<platform::Data>&) {}
    // Writes nothing and also leaves the dirty flag as it is. Changed view settings therefore stay
    // marked dirty until someone clears the flag explicitly.
    void storeViewStorageDictionary() {}
    // The album has observers of its own but does not react to changes reported by other objects.
    // Nothing cached here is dropped through this path.
    void observeChangeToObjectForKeyPath(const platform::ObjectPtr&, const std::optional<std::string>&) override {}
    bool isMissing() const { return false; }
    // Answers nullopt, not an empty set, so callers must test the optional before using it.
    std::optional<platform::ValueSet> allPlacesForContainer() const { return std::nullopt; }

    // ---- Kind and naming ----
    bool isImplicitSmartAlbum() const { return albumSubclass() == kQNAlbumSubclassImplicit; }
    bool isUserSmartAlbum() const { return albumSubclass() == kQNAlbumSubclassSmart; }
    // True for subclasses 1 and 2. A record whose subclass is still the initial 0 is neither smart
    // nor manual, so code must not treat "not smart" as "manual".
    bool isSmartAlbum() const { return isImplicitSmartAlbum() || isUserSmartAlbum(); }
    bool isManualAlbum() const { return albumSubclass() == kQNAlbumSubclassManual; }
    bool isPublished() const { return albumType() == kQNAlbumTypePublished; }
    bool isSlideshow() const { return albumType() == kQNAlbumTypeSlideshow; }
    bool isBuiltinSmartAlbum() const;
    std::optional<std::string> displayName() const;
    std::string fileSystemSafeName() const;
    std::string description() const override;
    FolderPtr folder() const;
    FolderPtr queryFolder() const;
    bool isDescendantOfFolder(const FolderPtr& folder) const;
    bool shouldShowTrash() const;
    AlbumPtr albumNotInTrash() const;
    FolderPtr newProjectForImportWithName(const std::optional<std::string>& name) const;
    FolderPtr folderForImport() const;
    FolderPtr projectForImport() const;
    // Passes the record's type and service name to the static function, which can also answer for
    // a combination that has no album.
    std::vector<std::string> supportedFileTypes() const { return supportedFileTypesForAlbumTypeServiceName(albumType(), serviceName()); }
    bool hasNonLibraryPhotos() const;

    // ---- Versions ----
    // The versions the album shows, limited to the restriction when one is
    // given: the plug-in's entry. The stored query is compiled for the
    // album's own library on every call.
    std::shared_ptr<ZbRidList> versionIdsViaSqlRestrictedToIdsCanceler(const std::shared_ptr<ZbRidList>& restriction,
                                                                       const std::shared_ptr<ZbKCanceler>& canceler);
    std::shared_ptr<ZbRidList> versionIdsViaSqlRestrictedToIds(const std::shared_ptr<ZbRidList>& restriction) {
        // No canceler is passed, so the caller has no means to stop the query from outside. Use
        // the longer form for work that may be abandoned.
        return versionIdsViaSqlRestrictedToIdsCanceler(restriction, nullptr);
    }
    // The album's own list (filter, not user query; no restriction).
    std::shared_ptr<ZbRidList> versionIdList();
    std::optional<platform::ValueSet> versionIds();
    std::optional<platform::ValueSet> versionUuids();
    // Manual albums only.
    std::optional<ZbModelSet> versions() const;
    // nullptr means the whole library.
    std::shared_ptr<ZbRidList> versionIdsInAlbumSearchArea();
    std::optional<platform::ValueSet> projectUuidsInAlbumSearchArea();
    void cacheSearchArea();
    void uncacheSearchArea();
    std::optional<platform::ValueSet> keywordsInUse();
    std::optional<platform::ValueSet> importGroupsInUse();
    std::optional<platform::ValueSet> imageDatesInUse();
    std::optional<platform::ValueSet> colorLabelIndexesInUse();
    // [earliest, latest], computed on first use.
    std::vector<platform::Date> imageDateRange();
    void setImageDateRange(std::optional<std::vector<platform::Date>> range);
    // Puts back nullopt, the state in which m_imageDateRange starts, so that the next
    // imageDateRange() computes it again. An empty vector would be a different thing: a range that
    // is present but holds no dates.
    void clearImageDateRange() { setImageDateRange(std::nullopt); }

    // ---- Counts ----
    platform::Value versionCountAsNumber();
    // Goes through versionCountAsNumber(), so it can cost as much as that call and flattens the
    // answer to an integer. Where an absent count matters, ask for the number form.
    uint64_t versionCount() { return versionCountAsNumber().unsignedLongLongValue(); }
    bool suppliesVersionCount() const;

    // ---- Stored query and stacks ----
    std::optional<platform::Data> queryData() const { return dataValueForField("queryData"); }
    std::optional<platform::Data> filterData() const { return dataValueForField("filterData"); }
    QueryPtr userQuery();
    QueryPtr filter();
    bool stackPicksOnly();
    // An empty list when the column is NULL; read once.
    std::shared_ptr<ZbRidList> selectedVersionIds();

    // ---- Sorting ----
    bool isCustomSorted() const;
    std::shared_ptr<QNCustomSortOrder> customSortOrder();

    // ---- Observers ----
    void addChangeObserver(const platform::ObjectPtr& observer);
    // Takes a bare pointer, which is compared with the identity kept beside the weak reference. An
    // observer can thus be removed while it is being destroyed, when a weak pointer to it can no
    // longer be locked.
    void removeChangeObserver(const platform::Object* observer);
    size_t changeObserverCount() const;

    // ---- View settings ----
    std::optional<platform::Data> viewData() const { return dataValueForField("viewData"); }
    std::shared_ptr<ZbLockedDictionary> viewStorageDictionary();
    // Pair this with viewStorageDictionaryUnlock on the same thread, on all paths out of the
    // caller. Hold it across a read followed by a write that depends on it, since separate calls
    // would let another thread in between.
    void viewStorageDictionaryLock();
    void viewStorageDictionaryUnlock();
    std::shared_ptr<ZbLockedDictionary> viewStorageDictionaryCpy();
    platform::Value valueForKeyForIdentifier(const platform::Value& key, const platform::Value& identifier);
    void setValueForKeyForIdentifier(const platform::Value& value, const platform::Value& key, const platform::Value& identifier);
    platform::Value valueForKeyForIdentifierForSubIdentifier(const platform::Value& key, const platform::Value& identifier, const platform::Value& subIdentifier);
    void setValueForKeyForIdentifierForSubIdentifier(const platform::Value& value, const platform::Value& key, const platform::Value& identifier,
                                                     const platform::Value& subIdentifier);
    // Marks the settings as changed; it neither stores nor copies them.
    void _storageDictionaryDidChange() { setViewStorageDictionaryIsDirty(true); }

    // ---- Record hooks ----
    // Drops the custom order of a persisted album; never leaves the identity map.
    bool flushModel() override;

    // ---- Class side (a nil database is the default one) ----
    static void prefetchImageDateRanges(const ZbModelArray& albums);
    static std::optional<ZbModelSet> albumsOfTypeServiceName(int32_t type, const std::optional<std::string>& serviceName);
    static std::optional<ZbModelSet> albumsOfSubclassInFolder(int32_t subclass, const FolderPtr& folder);
    static std::optional<ZbModelSet> albumsOfSubclass(int32_t subclass);
    static std::optional<ZbModelSet> allAlbumsFromDatabase(const DatabasePtr& database);
    static std::optional<ZbModelSet> albumsForFolderUuidFromDatabase(const std::optional<std::string>& folderUuid, const DatabasePtr& database);
    static std::optional<ZbModelSet> albumsWithTypeInFolder(int32_t type, const FolderPtr& folder);
    static AlbumPtr albumWithNameInFolder(const std::optional<std::string>& name, const FolderPtr& folder);
    static std::optional<ZbModelSet> smartAlbumsForFolder(const FolderPtr& folder);
    static std::optional<ZbModelSet> manualAlbumsForFolder(const FolderPtr& folder);
    static std::optional<ZbModelSet> albumsForFolder(const FolderPtr& folder);
    static AlbumPtr trashAlbumFromDatabase(const DatabasePtr& database);
    static AlbumPtr flaggedAlbumFromDatabase(const DatabasePtr& database);
    static AlbumPtr allPlacedPhotosAlbumFromDatabase(const DatabasePtr& database);
    static AlbumPtr allPhotosAlbumFromDatabase(const DatabasePtr& database);
    static void resetAllPhotosAlbumFilterFromDatabase(const DatabasePtr& database);
    static platform::ValueSet builtinSmartAlbumUuids();
    static platform::ValueSet builtinAlbumUuids();
    static std::optional<platform::ValueSet> manualAlbumIdsContainingAnyOfVersionIdsFromDatabase(const platform::Value& versionIds,
                                                                                                 const DatabasePtr& database);
    static std::shared_ptr<ZbRidList> filterVersionIdsUsingAlbumIdsFromDatabase(const std::shared_ptr<ZbRidList>& versionIds, const platform::Value& albumIds,
                                                                                const DatabasePtr& database);
    static std::vector<std::string> supportedFileTypesForAlbumTypeServiceName(int32_t type, const std::optional<std::string>& serviceName);
    static std::vector<std::string> excludedFileTypesForAlbumTypeServiceName(int32_t type, const std::optional<std::string>& serviceName);
    // Another spelling of deepCpyMutableContainers with the same result; change the behavior
    // there, and both follow.
    static platform::Value deepCopyMutableContainers(const platform::Value& value) { return deepCpyMutableContainers(value); }
    static platform::Value deepCpyMutableContainers(const platform::Value& value);
    static void cleanViewDictionary(ZbLockedDictionary& dictionary);
    // A stored blob as a dictionary: a keyed archive's "root", else a property list.
    static std::optional<platform::Dictionary> mutableDictionaryWithData(const std::optional<platform::Data>& data);
    static std::optional<platform::Dictionary> mutableDictionaryWithPropertyListData(const std::optional<platform::Data>& data);
    static std::optional<platform::Data> dataWithDictionary(const std::optional<platform::Dictionary>& dictionary);

private:
    // A null query alone would be ambiguous: it could mean "not decoded yet" or "decoded, and
    // there is none". The read flag separates the two, so an album without a stored query is not
    // decoded again on each call.
    struct QuerySlot {
        bool read = false;
        QueryPtr query;  // nullptr once read: the null marker
    };
    // The kept flag is needed because a null versionIds is a valid answer, the whole library. The
    // other two fields mean something only while kept is true.
    struct SearchArea {
        bool kept = false;
        std::optional<platform::ValueSet> projectUuids;
        std::shared_ptr<ZbRidList> versionIds;
    };

    AlbumPtr self() const;
    DatabasePtr library() const;
    // Serves both userQuery() and filter(). The slot and the flag must belong together:
    // m_userQuery with true, m_filter with false. A mixed pair would store one query as the other.
    QueryPtr decodedQuery(QuerySlot& slot, bool isUserQuery);
    std::shared_ptr<platform::RecursiveLock> viewLock();
    // The search area's versions, or all versions when it is the whole library.
    std::shared_ptr<ZbRidList> areaOrAllVersions(const std::shared_ptr<ZbRidList>& area) const;

    // Zero matches none of the type or subclass constants, so a record that has not been loaded
    // has no kind.
    int32_t m_albumType = 0;
    int32_t m_albumSubclass = 0;
    std::optional<std::string> m_name;
    QuerySlot m_userQuery;
    QuerySlot m_filter;
    std::optional<std::string> m_folderUuid;
    std::optional<std::string> m_queryFolderUuid;
    std::optional<std::string> m_posterVersionUuid;
    std::optional<std::string> m_selectedTrackPathUuid;
    std::optional<std::string> m_serviceName;
    std::optional<std::string> m_serviceAccountName;
    std::optional<std::string> m_serviceFullName;
    int32_t m_colorLabelIndex = 0;
    platform::Value m_versionCount;
    std::optional<std::vector<platform::Date>> m_imageDateRange;
    std::shared_ptr<QNCustomSortOrder> m_customSortOrder;
    std::optional<std::string> m_sortKeyPath;
    uint32_t m_albumFlags = 0;
    std::atomic<bool> m_viewStorageDictionaryIsDirty{false};
    // Recursive, so a thread that already holds it can call another method that takes it. It is
    // separate from the spin lock, which is meant for short reads and stores and not for a
    // caller's longer work.
    std::shared_ptr<platform::RecursiveLock> m_viewStorageDictLock;
    std::shared_ptr<ZbLockedDictionary> m_viewStorageDictionary;
    // Null means not read yet. A NULL column is stored as an empty list, so it too is read once.
    std::shared_ptr<ZbRidList> m_selectedVersionIds;
    std::optional<platform::Date> m_createDate;
    // The weak pointer tells whether the observer still exists and must be locked before a call.
    // The identity is for comparison alone and must not be dereferenced, because it may outlive
    // the object.
    struct Observer {
        std::weak_ptr<platform::Object> object;
        const platform::Object* identity;
    };
    std::vector<Observer> m_observers;
    std::optional<std::string> m_themeName;
    SearchArea m_searchArea;
};

using QNAlbumPtr = std::shared_ptr<QNAlbum>;

}  // namespace RM31_
