/*
 * Gives one album its name, folders, versions, counts, sort order and view settings, and finds
 * albums by type, folder or fixed uuid. Search-area queries start at queryFolder(), gather project
 * uuids and version ids, and feed the "in use" methods, where a missing id list means no
 * restriction. Costly results are kept in members guarded by _spinlock: they are computed outside
 * the lock, then stored under it. View settings are nested locked dictionaries decoded on first
 * use from viewData(), and a separate recursive lock makes each change to them whole.
 */
#include "QNAlbum.h"

#include <algorithm>

#include "ClassDescriptor.h"
#include "KeyedUnarchiver.h"
#include "MainThread.h"
#include "NotificationCenter.h"
#include "PropertyList.h"
#include "QNAlbumPath.h"
#include "QNAlbumVersion.h"
#include "QNCustomSortOrder.h"
#include "QNDatabase.h"
#include "QNFolder.h"
#include "QNImportGroup.h"
#include "QNKeyword.h"
#include "QNKeywordForVersion.h"
#include "QNMaster.h"
#include "QNRatingIndex.h"
#include "QNStrings.h"
#include "QNVersion.h"
#include "QNVersionEntity.h"
#include "SystemLog.h"
#include "ZbKDatabaseManager.h"
#include "ZbLockedArray.h"
#include "ZbLockedDictionary.h"
#include "ZbLockedSet.h"
#include "ZbRidIndex.h"
#include "ZbRidList.h"

inline namespace RM31_ {

using platform::Array;
using platform::Data;
using platform::Date;
using platform::Dictionary;
using platform::Value;
using platform::ValueSet;

// These strings serve as the uuids of built-in albums: the lookups below pass them to
// modelForUuidFromDatabase, and versionCountAsNumber compares uuid() with them. Changing one
// therefore breaks the match with records already stored under it.
const char* const QNAllPhotosAlbumName = "allPhotosAlbum";
const char* const QNAllPlacedPhotosAlbumName = "allPlacedPhotosAlbum";
const char* const QNFlaggedAlbumName = "flaggedAlbum";
const char* const QNTrashAlbumName = "trashAlbum";
const char* const QNFiveStarAlbumName = "fiveStarAlbum";
const char* const QNOneStarAlbumName = "oneStarAlbum";
const char* const QNRejectedAlbumName = "rejectedAlbum";
const char* const QNVideosOnlyAlbumName = "videosOnlyAlbum";
const char* const QNInTheLastWeekAlbumName = "inTheLastWeekAlbum";
const char* const QNInTheLastMonthAlbumName = "inTheLastMonthAlbum";
const char* const QNAllProjectsAlbumName = "allProjectsAlbum";
const char* const QNPeopleAlbumName = "peopleAlbum";
const char* const QNPlacesAlbumName = "placesAlbum";
// Unlike the constants above, these two are SQL aggregate expressions and not album uuids.
const char* const QNMinImageDate = "min(imageDate)";
const char* const QNMaxImageDate = "max(imageDate)";

// The descriptor is built on the first call and kept for the life of the program. It names
// QNModel's descriptor as its parent, so that one is built first. The strings are the keys by
// which the getters are found, so they have to stay in step with the callers that use them.
const platform::ClassDescriptor& QNAlbum::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNAlbum>("QNAlbum", &QNModel::staticClass())
            .getter<&QNAlbum::albumType>("albumType")
            .getter<&QNAlbum::albumSubclass>("albumSubclass")
            .getter<&QNAlbum::serviceName>("serviceName")
            .getter<&QNAlbum::serviceAccountName>("serviceAccountName")
            .getter<&QNAlbum::serviceFullName>("serviceFullName")
            .getter<&QNAlbum::name>("name")
            .getter<&QNAlbum::displayName>("displayName")
            .getter<&QNAlbum::folderUuid>("folderUuid")
            .getter<&QNAlbum::queryFolderUuid>("queryFolderUuid")
            .getter<&QNAlbum::posterVersionUuid>("posterVersionUuid")
            .getter<&QNAlbum::selectedTrackPathUuid>("selectedTrackPathUuid")
            .getter<&QNAlbum::sortKeyPath>("sortKeyPath")
            .getter<&QNAlbum::sortAscending>("sortAscending")
            .getter<&QNAlbum::customSortAvailable>("customSortAvailable")
            .getter<&QNAlbum::createDate>("createDate")
            .getter<&QNAlbum::isFavorite>("isFavorite")
            .getter<&QNAlbum::isInTrash>("isInTrash")
            .getter<&QNAlbum::isHidden>("isHidden")
            .getter<&QNAlbum::isMagic>("isMagic")
            .getter<&QNAlbum::publishSyncNeeded>("publishSyncNeeded")
            .getter<&QNAlbum::colorLabelIndex>("colorLabelIndex")
            .getter<&QNAlbum::needsVersionCountUpdate>("needsVersionCountUpdate")
            .build();
    return d;
}

namespace {

// A keyed archive is itself a property list, so the format can't be told from the parse
// succeeding. Its top dictionary carries both of these bookkeeping keys; asking for both keeps a
// plain settings dictionary that has just one of them from being taken for an archive.
bool isKeyedArchive(const Value& plist) { return plist.isDictionary() && plist.dictionary().contains("$archiver") && plist.dictionary().contains("$objects"); }

// Logs the address of the data and not its contents, so no stored settings end up in the system
// log.
void logUndecodable(const Data* data) { platform::systemLogf("Failed to convert data <%p> to mutable dictionary.", static_cast<const void*>(data)); }

// The rid list operations used below (orRids, diffRids, andRids) change the list they are called
// on. Lists that belong to an index or to the database are copied first, so that the owner's list
// keeps its contents. A null list stays null.
std::shared_ptr<ZbRidList> copyOf(const std::shared_ptr<ZbRidList>& list) { return list ? list->copy() : nullptr; }

// The version table's boolean row-id index list for YES; nullptr without the index.
std::shared_ptr<ZbRidList> versionFlagList(const std::shared_ptr<QNDatabase>& db, const char* field) {
    std::shared_ptr<QNVersionEntity> versions = db ? db->versionEntity() : nullptr;
    std::shared_ptr<ZbRidIndex> index = versions ? versions->ridIndexForFieldName(field) : nullptr;
    return index ? index->indexForBoolValue(true) : nullptr;
}

}  // namespace

QNAlbum::QNAlbum() = default;
QNAlbum::~QNAlbum() = default;

// Goes through shared_from_this, so it works only while a shared_ptr owns the album; it can't be
// called from the constructor. Constness is cast away because callers need a mutable pointer.
QNAlbum::AlbumPtr QNAlbum::self() const { return std::dynamic_pointer_cast<QNAlbum>(std::const_pointer_cast<ZbModel>(shared_from_this())); }

// Gives nullptr when there is no database or it is not a QNDatabase, which is why callers test the
// result before using it.
QNAlbum::DatabasePtr QNAlbum::library() const { return std::dynamic_pointer_cast<QNDatabase>(database()); }

// A null column value becomes 0, so null and a stored 0 can't be told apart afterwards.
void QNAlbum::cacheColorLabelIndex(const Value& v) { m_colorLabelIndex = v.isNull() ? 0 : static_cast<int32_t>(v.longLongValue()); }

// Passing nullptr empties the cache, and the next selectedVersionIds() then decodes the stored
// field again.
void QNAlbum::cacheSelectedVersionIds(std::shared_ptr<ZbRidList> v) { lockedSet(m_selectedVersionIds, std::move(v)); }

// Tells whether a range was set, not whether it holds dates: an empty vector still counts as a
// range, and only nullopt means none.
bool QNAlbum::hasImageDateRange() const {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    return m_imageDateRange.has_value();
}

// ---- Kind and naming ----

bool QNAlbum::isBuiltinSmartAlbum() const {
    // Built in means magic and kept directly in the library folder. The separate test that
    // folderUuid() has a value stops two missing uuids from comparing equal.
    if (!isMagic()) return false;
    DatabasePtr db = library();
    FolderPtr top = db ? db->libraryFolder() : nullptr;
    return top && folderUuid() && folderUuid() == top->uuid();
}

// An implicit smart album stands for its folder, so it shows the folder's name and has none when
// the folder can't be found; its own name is not used as a fallback. A magic album's name is first
// tried as a key for a localized string, and the raw name is used when there is no such string.
std::optional<std::string> QNAlbum::displayName() const {
    if (isImplicitSmartAlbum()) {
        FolderPtr f = folder();
        return f ? f->displayName() : std::nullopt;
    }
    std::optional<std::string> n = name();
    if (isMagic() && n) {
        if (std::optional<std::string> localized = QNStrings::localizedStringIfExists(*n)) return localized;
    }
    return n;
}

// An album without a display name passes an empty string on, so the result for it is whatever
// fileSafeNameForString makes of that.
std::string QNAlbum::fileSystemSafeName() const { return QNAlbumPath::fileSafeNameForString(displayName().value_or(std::string())); }

std::string QNAlbum::description() const {
    return QNModel::description() + " name='" + name().value_or("(null)") + "', displayName='" + displayName().value_or("(null)") + "'";
}

QNAlbum::FolderPtr QNAlbum::folder() const {
    std::optional<std::string> u = folderUuid();
    if (!u) return nullptr;
    return std::dynamic_pointer_cast<QNFolder>(QNFolder::modelForUuidFromDatabase(u, library()));
}

// Only albums that are not manual fall back to their own folder. A manual album without a usable
// query folder gets nullptr, and its search area then shrinks to its own members, since no folder
// adds projects or other albums.
QNAlbum::FolderPtr QNAlbum::queryFolder() const {
    std::optional<std::string> u = queryFolderUuid();
    FolderPtr q = u ? std::dynamic_pointer_cast<QNFolder>(QNFolder::modelForUuidFromDatabase(u, library())) : nullptr;
    if (!q && !isManualAlbum()) return folder();
    return q;
}

bool QNAlbum::isDescendantOfFolder(const FolderPtr& other) const {
    FolderPtr f = folder();
    return f && f->isDescendantOfFolder(other);
}

// Covers two cases: the album itself is marked as trashed, or it sits directly in the fixed trash
// folder without being marked.
bool QNAlbum::shouldShowTrash() const { return isInTrash() || folderUuid() == std::optional<std::string>(QNFolderTrashFolderFixedUuid); }

QNAlbum::AlbumPtr QNAlbum::albumNotInTrash() const { return isInTrash() ? nullptr : self(); }

// A trashed album refuses to be an import target and returns nullptr before its folder is asked.
// The two import methods below keep the same rule, so callers have to handle nullptr from all
// three.
QNAlbum::FolderPtr QNAlbum::newProjectForImportWithName(const std::optional<std::string>& n) const {
    if (isInTrash()) return nullptr;
    FolderPtr f = folder();
    return f ? f->newProjectForImportWithName(n) : nullptr;
}

QNAlbum::FolderPtr QNAlbum::folderForImport() const {
    if (isInTrash()) return nullptr;
    FolderPtr f = folder();
    return f ? f->folderForImport() : nullptr;
}

QNAlbum::FolderPtr QNAlbum::projectForImport() const {
    if (isInTrash()) return nullptr;
    FolderPtr f = folder();
    return f ? f->projectForImport() : nullptr;
}

// Works from versions(), which has an answer only for manual albums; for any other album this
// returns false without looking at a photo.
bool QNAlbum::hasNonLibraryPhotos() const {
    std::optional<ZbModelSet> all = versions();
    if (!all) return false;
    return std::any_of(all->begin(), all->end(), [](const ZbModelPtr& m) {
        auto v = std::dynamic_pointer_cast<QNVersion>(m);
        return v && v->isNotEditable();
    });
}

// ---- Versions ----

std::shared_ptr<ZbRidList> QNAlbum::areaOrAllVersions(const std::shared_ptr<ZbRidList>& area) const {
    // A given area is handed back as it is, shared with the caller, while the list of all versions
    // is copied because it belongs to the rating index. Changing the result in place can therefore
    // change the caller's own area.
    if (area) return area;
    DatabasePtr db = library();
    std::shared_ptr<QNRatingIndex> ratings = db ? db->ratingIndex() : nullptr;
    return ratings ? copyOf(ratings->allVersionIds()) : nullptr;
}

// The versions an album shows and its stored queries: QNAlbum+Query.cpp and
// QNAlbum+StoredQueries.cpp, with the query engine.

std::optional<ZbModelSet> QNAlbum::versions() const {
    if (!isManualAlbum()) return std::nullopt;
    return QNAlbumVersion::versionsForAlbum(self());
}

// Unites the versions of the projects in the area with the members of its manual albums and of
// this album, then takes out the trash. With project versions 4 and 7, members 7 and 9, and 9 in
// the trash, the result is 4 and 7. A null result is read by the callers below as no restriction,
// not as an empty area.
std::shared_ptr<ZbRidList> QNAlbum::versionIdsInAlbumSearchArea() {
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        // The kept flag decides, and not the pointer, because nullptr is a valid kept answer. The
        // kept list itself is returned, not a copy, so callers must not change it.
        if (m_searchArea.kept) return m_searchArea.versionIds;
    }
    DatabasePtr db = library();
    if (!db) return nullptr;
    FolderPtr q = queryFolder();
    FolderPtr top = db->libraryFolder();
    // A query folder equal to the library folder covers the whole library, so no list is built and
    // nullptr stands for everything.
    if (q && top && q->uuid() == top->uuid()) return nullptr;

    ZbModelSet albums;
    if (std::optional<ZbModelSet> manual = manualAlbumsForFolder(q)) albums = std::move(*manual);
    // The album is added by hand because manualAlbumsForFolder finds only manual albums outside
    // the trash that lie in the folder; this one may be smart, trashed or kept elsewhere.
    albums.insert(self());
    std::shared_ptr<ZbRidList> inProjects;
    std::optional<ValueSet> projects = projectUuidsInAlbumSearchArea();
    if (projects && !projects->empty()) {
        // The isOriginal=0 test leaves original versions out of the project part. The copy is
        // needed because orRids and diffRids below write into this list.
        inProjects = copyOf(QNVersion::modelIdListFromDatabaseWhere(db, std::string("projectUuid in (#?) and isOriginal=0"), Value(*projects)));
    }
    std::shared_ptr<ZbRidList> members = QNAlbumVersion::versionIdListForAlbumsIdsFromDatabase(Value(modelIdListForModels(albums)), db);
    std::shared_ptr<ZbRidList> result;
    if (inProjects) {
        if (members) inProjects->orRids(members.get());
        result = inProjects;
    } else {
        result = members;
    }
    if (result) {
        // The trash is taken out last, after the union, so that a trashed version is dropped
        // whether it came in through a project or through an album.
        if (std::shared_ptr<ZbRidList> trash = db->versionIdsInTrash()) result->diffRids(trash.get());
    }
    return result;
}

// Only albums of the two types tested below have project uuids, and only when their query folder
// is not a project subfolder. In every other case the result is nullopt and the search area rests
// on album membership alone.
std::optional<ValueSet> QNAlbum::projectUuidsInAlbumSearchArea() {
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        if (m_searchArea.kept) return m_searchArea.projectUuids;
    }
    FolderPtr q = queryFolder();
    if (!q || q->folderType() == kQNFolderTypeProjectSubfolder) return std::nullopt;
    const int32_t type = albumType();
    if (type != kQNAlbumTypeAlbum && type != kQNAlbumTypeWebGallery) return std::nullopt;
    std::optional<std::string> path = q->folderPath();
    if (!path) return std::nullopt;
    // The query folder and every folder below it, by whole path components.
    return QNFolder::folderUuidsForFolderPathFromDatabase(path, library());
}

// Stores both parts of the search area together, so readers see either the old state or a matching
// pair. The kept answers do not follow later changes in the library: call this again to refresh
// them, or uncacheSearchArea() to go back to computing on each call.
void QNAlbum::cacheSearchArea() {
    // Has to come first: with an area still kept, both methods below would return the stored
    // answers and nothing would be refreshed.
    uncacheSearchArea();
    std::optional<ValueSet> projects = projectUuidsInAlbumSearchArea();
    std::shared_ptr<ZbRidList> versions = versionIdsInAlbumSearchArea();
    // The lock is taken only now because both computing methods lock _spinlock themselves, and a
    // spin lock held here already would block them for good.
    std::lock_guard<platform::SpinLock> g(_spinlock);
    m_searchArea.kept = true;
    m_searchArea.projectUuids = std::move(projects);
    m_searchArea.versionIds = std::move(versions);
}

void QNAlbum::uncacheSearchArea() {
    SearchArea dropped;  // released after the lock
    std::lock_guard<platform::SpinLock> g(_spinlock);
    std::swap(dropped, m_searchArea);
}

// Collects the distinct keyword ids of the area, adds the ids of all their parents, then turns the
// ids into archive strings. A photo tagged only with a child keyword therefore also reports the
// keywords above it. No keywords at all gives nullopt, not an empty set.
std::optional<ValueSet> QNAlbum::keywordsInUse() {
    DatabasePtr db = library();
    if (!db) return std::nullopt;
    std::shared_ptr<ZbRidList> area = versionIdsInAlbumSearchArea();
    std::optional<ValueSet> ids = area ? QNKeywordForVersion::selectDistinctFromDatabaseWhere("keywordId", db, std::string("versionId in (#?)"), Value(area))
                                       : QNKeywordForVersion::selectDistinctFromDatabaseWhereArgs("keywordId", db, std::nullopt, Value(Array{}));
    // Stops before the parent expansion, which dereferences the set.
    if (!ids || ids->empty()) return std::nullopt;
    QNKeyword::expandSetToIncludeAllParentIdsFromDatabase(*ids, db);
    return QNKeyword::archiveStringsForKeywordIdsFromDatabase(Value(*ids), db);
}

// Without an area every import group name is returned, used or not. With one, the query goes from
// version to master to import group. Names are made distinct, so two groups of the same name
// appear as one.
std::optional<ValueSet> QNAlbum::importGroupsInUse() {
    DatabasePtr db = library();
    if (!db) return std::nullopt;
    std::shared_ptr<ZbRidList> area = versionIdsInAlbumSearchArea();
    if (!area) return QNImportGroup::allImportGroupNamesFromDatabase(db);
    std::shared_ptr<ZbKDatabaseManager> connection = db->databaseManager();
    if (!connection) return std::nullopt;
    return connection->setOfStringsForQuery(
        std::string("select distinct ig.name from QNImportGroup ig where ig.uuid in (select distinct m.importGroupUuid from QNMaster m join QNVersion v on "
                    "m.uuid=v.masterUuid where v.modelId in (#?))"),
        Value(area));
}

// The null area is handled apart because it means all versions; bound to the "in" test it could
// not express that. colorLabelIndexesInUse follows the same pattern.
std::optional<ValueSet> QNAlbum::imageDatesInUse() {
    std::shared_ptr<ZbRidList> area = versionIdsInAlbumSearchArea();
    if (!area) return QNVersion::selectDistinctFromDatabaseWhereArgs("imageDate", library(), std::nullopt, Value(Array{}));
    return QNVersion::selectDistinctFromDatabaseWhere("imageDate", library(), std::string("modelId in (#?)"), Value(area));
}

std::optional<ValueSet> QNAlbum::colorLabelIndexesInUse() {
    std::shared_ptr<ZbRidList> area = versionIdsInAlbumSearchArea();
    if (!area) return QNVersion::selectDistinctFromDatabaseWhereArgs("colorLabelIndex", library(), std::nullopt, Value(Array{}));
    return QNVersion::selectDistinctFromDatabaseWhere("colorLabelIndex", library(), std::string("modelId in (#?)"), Value(area));
}

void QNAlbum::setImageDateRange(std::optional<std::vector<Date>> range) { lockedSet(m_imageDateRange, std::move(range)); }

// ---- Counts ----

Value QNAlbum::versionCountAsNumber() {
    Value cached = lockedGet(m_versionCount);
    if (!cached.isNull() && !needsVersionCountUpdate()) return cached;
    DatabasePtr db = library();
    // Without a database nothing can be counted, so the last known number is returned even if it
    // is out of date.
    if (!db) return cached;
    if (isManualAlbum()) {
        Value count = QNAlbumVersion::countOfVersionsForAlbumIdInTrashFromDatabase(modelIdAsNumber(), isInTrash(), db);
        // A manual album's count is kept in memory and also written to the record. The trash and
        // flagged counts below are stored in neither place, so they are worked out again on each
        // call that gets this far.
        cacheVersionCountAsNumber(count);
        writeValueToField(count, "versionCount");
        return count;
    }
    const std::optional<std::string> u = uuid();
    if (u == std::optional<std::string>(QNTrashAlbumName)) {
        std::shared_ptr<ZbRidList> trash = copyOf(db->versionIdsInTrash());
        if (!trash) return Value(0ull);
        // Originals don't count as trash contents. With 3, 5 and 8 in the trash and 5 an original,
        // the count is 2.
        if (std::shared_ptr<ZbRidList> originals = versionFlagList(db, "isOriginal")) trash->diffRids(originals.get());
        return Value(static_cast<unsigned long long>(trash->count()));
    }
    if (u == std::optional<std::string>(QNFlaggedAlbumName)) {
        std::shared_ptr<ZbRidList> flagged = copyOf(versionFlagList(db, "isFlagged"));
        if (!flagged) return Value(0ull);
        // Flagged versions that lie in the trash are left out: with 1, 2 and 3 flagged and 2 in
        // the trash, the count is 2.
        if (std::shared_ptr<ZbRidList> trash = db->versionIdsInTrash()) flagged->diffRids(trash.get());
        return Value(static_cast<unsigned long long>(flagged->count()));
    }
    return cached;
}

// Names exactly the albums that versionCountAsNumber can count itself. A new case there has to be
// added here as well.
bool QNAlbum::suppliesVersionCount() const {
    if (isManualAlbum()) return true;
    const std::optional<std::string> u = uuid();
    return u == std::optional<std::string>(QNTrashAlbumName) || u == std::optional<std::string>(QNFlaggedAlbumName);
}

// ---- Stored query and stacks ----

std::shared_ptr<ZbRidList> QNAlbum::selectedVersionIds() {
    // Returns the cached list or decodes the stored field. A missing or undecodable field gives an
    // empty list, so the result is never null.
    if (std::shared_ptr<ZbRidList> cached = lockedGet(m_selectedVersionIds)) return cached;
    std::optional<Data> blob = dataValueForField("selectedVersionIds");
    std::shared_ptr<ZbRidList> list = blob ? ZbRidList::initWithData(&*blob) : nullptr;
    if (!list) list = std::make_shared<ZbRidList>();
    std::lock_guard<platform::SpinLock> g(_spinlock);
    // Another thread may have stored a list while this one was decoding. The first list stored
    // wins, so all callers share one object and a change made through one is seen by the others.
    if (!m_selectedVersionIds) m_selectedVersionIds = list;
    return m_selectedVersionIds;
}

// ---- Sorting ----

bool QNAlbum::isCustomSorted() const { return sortKeyPath() == std::optional<std::string>(kCustomOrderDefault); }

std::shared_ptr<QNCustomSortOrder> QNAlbum::customSortOrder() {
    std::shared_ptr<QNCustomSortOrder> order = lockedGet(m_customSortOrder);
    if (!order) {
        std::optional<std::string> u = uuid();
        std::shared_ptr<QNCustomSortOrder> made = QNCustomSortOrder::makeWithContainerUuidPurposeInDatabase(u.value_or(std::string()), kDefaultPurpose, library());
        {
            std::lock_guard<platform::SpinLock> g(_spinlock);
            // The order is made outside the lock, so two threads may each make one; the first
            // stored is kept and the other is dropped.
            if (!m_customSortOrder) m_customSortOrder = made;
            order = m_customSortOrder;
        }
        // Registers the album with the order only after _spinlock is released, so that code
        // outside this class does not run while the lock is held.
        order->addChangeObserver(self());
    }
    setWasRecentlyUsed(true);
    return order;
}

// ---- Observers ----

void QNAlbum::addChangeObserver(const platform::ObjectPtr& observer) {
    // Objects that do not implement QNChangeObserver are ignored without notice, and so is a null
    // pointer, for which the cast also gives null.
    if (!dynamic_cast<QNChangeObserver*>(observer.get())) return;
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        // Dead entries go before the duplicate test. An entry is recognised by its address, and a
        // new observer may be allocated where a dead one was; the stale entry would then make it
        // look registered already.
        std::erase_if(m_observers, [](const Observer& o) { return o.object.expired(); });
        const bool present = std::any_of(m_observers.begin(), m_observers.end(), [&](const Observer& o) { return o.identity == observer.get(); });
        if (!present) m_observers.push_back(Observer{observer, observer.get()});
    }
    setWasRecentlyUsed(true);
}

// Takes a raw pointer and compares addresses only, never using the object, so an observer can
// remove itself while it is being destroyed, when its weak reference has already expired.
void QNAlbum::removeChangeObserver(const platform::Object* observer) {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    std::erase_if(m_observers, [&](const Observer& o) { return o.identity == observer || o.object.expired(); });
}

// Expired entries stay in the list until the next add or remove, so they are skipped here; the
// size of the list alone could be too high.
size_t QNAlbum::changeObserverCount() const {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    return static_cast<size_t>(std::count_if(m_observers.begin(), m_observers.end(), [](const Observer& o) { return !o.object.expired(); }));
}

// ---- View settings ----

std::shared_ptr<platform::RecursiveLock> QNAlbum::viewLock() {
    // The recursive lock is made on first use, under the spin lock so that two threads can't end
    // up with different ones. Callers hold the returned shared_ptr for as long as they hold the
    // lock.
    std::lock_guard<platform::SpinLock> g(_spinlock);
    if (!m_viewStorageDictLock) m_viewStorageDictLock = std::make_shared<platform::RecursiveLock>();
    return m_viewStorageDictLock;
}

// Decodes the view settings once and keeps them. Missing or unreadable data gives an empty
// dictionary, so callers can use the result without a null test.
std::shared_ptr<ZbLockedDictionary> QNAlbum::viewStorageDictionary() {
    if (std::shared_ptr<ZbLockedDictionary> made = lockedGet(m_viewStorageDictionary)) return made;
    viewLock();
    std::optional<Dictionary> decoded = mutableDictionaryWithData(viewData());
    // The deep copy turns nested plain dictionaries into ZbLockedDictionary objects. The getters
    // and setters below look for that type at each level and would not find plain ones.
    std::shared_ptr<ZbLockedDictionary> dictionary = decoded ? deepCpyMutableContainers(Value(*decoded)).objectAs<ZbLockedDictionary>() : nullptr;
    if (!dictionary) dictionary = std::make_shared<ZbLockedDictionary>();
    std::lock_guard<platform::SpinLock> g(_spinlock);
    if (!m_viewStorageDictionary) m_viewStorageDictionary = dictionary;
    return m_viewStorageDictionary;
}

// Lets a caller group several reads and writes into one step. Each call needs a matching unlock on
// the same thread; because the lock is recursive, the setters below can be used in between.
void QNAlbum::viewStorageDictionaryLock() { viewLock()->lock(); }

void QNAlbum::viewStorageDictionaryUnlock() { viewLock()->unlock(); }

std::shared_ptr<ZbLockedDictionary> QNAlbum::viewStorageDictionaryCpy() {
    // Posted before the dictionary is read, and only on the main thread; a call from another
    // thread copies the settings as they are stored at that moment.
    if (platform::isMainThread()) platform::NotificationCenter::defaultCenter().post(QNAlbumViewDictionarySaveNotification);
    std::shared_ptr<ZbLockedDictionary> dictionary = viewStorageDictionary();
    std::shared_ptr<platform::RecursiveLock> lock = viewLock();
    // Held during the whole copy, so a setter on another thread can't change one level while
    // another is being copied.
    std::lock_guard<platform::RecursiveLock> g(*lock);
    return deepCpyMutableContainers(Value(dictionary)).objectAs<ZbLockedDictionary>();
}

// Settings are nested as identifier, then key. A null identifier, an unknown one, or an entry that
// is not a locked dictionary gives null, the same answer as for a key that was never set.
Value QNAlbum::valueForKeyForIdentifier(const Value& key, const Value& identifier) {
    if (identifier.isNull()) return Value();
    std::shared_ptr<ZbLockedDictionary> entry = viewStorageDictionary()->objectForKey(identifier).objectAs<ZbLockedDictionary>();
    return entry ? entry->objectForKey(key) : Value();
}

// A null value means remove the key. Removing from an identifier that has no entry creates none,
// and an entry emptied this way stays in place.
void QNAlbum::setValueForKeyForIdentifier(const Value& value, const Value& key, const Value& identifier) {
    if (identifier.isNull()) return;
    std::shared_ptr<ZbLockedDictionary> dictionary = viewStorageDictionary();
    {
        // Looking up the entry and adding a missing one happen under one lock; otherwise two
        // writers could each add an entry for the same identifier and one would lose its value.
        std::shared_ptr<platform::RecursiveLock> lock = viewLock();
        std::lock_guard<platform::RecursiveLock> g(*lock);
        std::shared_ptr<ZbLockedDictionary> entry = dictionary->objectForKey(identifier).objectAs<ZbLockedDictionary>();
        if (!entry && !value.isNull()) {
            entry = std::make_shared<ZbLockedDictionary>();
            dictionary->setObjectForKey(Value(entry), identifier);
        }
        if (entry) {
            if (value.isNull()) {
                entry->removeObjectForKey(key);
            } else {
                entry->setObjectForKey(value, key);
            }
        }
    }
    // Called after the lock's scope has ended, and also when a removal found nothing to remove.
    _storageDictionaryDidChange();
}

Value QNAlbum::valueForKeyForIdentifierForSubIdentifier(const Value& key, const Value& identifier, const Value& subIdentifier) {
    if (identifier.isNull() || subIdentifier.isNull()) return Value();
    std::shared_ptr<ZbLockedDictionary> entry = viewStorageDictionary()->objectForKey(identifier).objectAs<ZbLockedDictionary>();
    std::shared_ptr<ZbLockedDictionary> sub = entry ? entry->objectForKey(subIdentifier).objectAs<ZbLockedDictionary>() : nullptr;
    return sub ? sub->objectForKey(key) : Value();
}

void QNAlbum::setValueForKeyForIdentifierForSubIdentifier(const Value& value, const Value& key, const Value& identifier, const Value& subIdentifier) {
    if (identifier.isNull() || subIdentifier.isNull()) return;
    std::shared_ptr<ZbLockedDictionary> dictionary = viewStorageDictionary();
    {
        std::shared_ptr<platform::RecursiveLock> lock = viewLock();
        std::lock_guard<platform::RecursiveLock> g(*lock);
        // Fetches the child dictionary under k, making it only when there is a value to store.
        // Starting empty, storing 3 under key a, identifier g and sub-identifier s gives g holding
        // s holding a = 3; storing null there leaves the dictionary empty, because the inner call
        // returns null and the outer one passes it on.
        auto level = [&](const std::shared_ptr<ZbLockedDictionary>& parent, const Value& k) {
            std::shared_ptr<ZbLockedDictionary> child = parent ? parent->objectForKey(k).objectAs<ZbLockedDictionary>() : nullptr;
            if (!child && parent && !value.isNull()) {
                child = std::make_shared<ZbLockedDictionary>();
                parent->setObjectForKey(Value(child), k);
            }
            return child;
        };
        std::shared_ptr<ZbLockedDictionary> sub = level(level(dictionary, identifier), subIdentifier);
        if (sub) {
            if (value.isNull()) {
                sub->removeObjectForKey(key);
            } else {
                sub->setObjectForKey(value, key);
            }
        }
    }
    _storageDictionaryDidChange();
}

// ---- Record hooks ----

bool QNAlbum::flushModel() {
    // Only a saved, undeleted album lets go of its sort order; customSortOrder() makes it again
    // when it is next asked for.
    if (isPersisted() && !isDeleted()) {
        std::shared_ptr<QNCustomSortOrder> dropped;  // released after the lock
        std::lock_guard<platform::SpinLock> g(_spinlock);
        dropped = std::move(m_customSortOrder);
    }
    return false;
}

// ---- Class side ----

std::optional<ZbModelSet> QNAlbum::albumsOfTypeServiceName(int32_t type, const std::optional<std::string>& serviceName) {
    if (serviceName) return modelsFromDatabaseWhere(nullptr, std::string(" serviceName=? and albumType=?"), Value(*serviceName), Value(type));
    return modelsFromDatabaseWhere(nullptr, std::string("albumType=?"), Value(type));
}

// Subclass 0 stands for any subclass, a value from implicit to manual for that one, and anything
// else gives nullopt without a query. Trashed albums are included, unlike in the "ForFolder"
// methods further down.
std::optional<ZbModelSet> QNAlbum::albumsOfSubclassInFolder(int32_t subclass, const FolderPtr& folder) {
    if (!folder) return std::nullopt;
    std::optional<ValueSet> subtree = QNFolder::folderUuidsForFolder(folder);
    // With no folder uuids nothing could match, so no query with an empty "in" list is run. The
    // methods below that use folderUuidsForFolder do the same.
    if (!subtree || subtree->empty()) return std::nullopt;
    if (subclass >= kQNAlbumSubclassImplicit && subclass <= kQNAlbumSubclassManual) {
        return modelsFromDatabaseWhere(folder->qnDatabase(), std::string("folderUuid in (#?) and albumSubclass=?"), Value(*subtree), Value(subclass));
    }
    if (subclass == 0) return modelsFromDatabaseWhere(folder->qnDatabase(), std::string("folderUuid in (#?)"), Value(*subtree));
    return std::nullopt;
}

std::optional<ZbModelSet> QNAlbum::albumsOfSubclass(int32_t subclass) {
    if (subclass >= kQNAlbumSubclassImplicit && subclass <= kQNAlbumSubclassManual) {
        return modelsFromDatabaseWhere(nullptr, std::string("albumSubclass=?"), Value(subclass));
    }
    if (subclass == 0) return allAlbumsFromDatabase(nullptr);
    return std::nullopt;
}

std::optional<ZbModelSet> QNAlbum::allAlbumsFromDatabase(const DatabasePtr& database) {
    return modelsFromDatabaseWhereArgs(database, std::nullopt, Value(Array{}));
}

std::optional<ZbModelSet> QNAlbum::albumsForFolderUuidFromDatabase(const std::optional<std::string>& folderUuid, const DatabasePtr& database) {
    return modelsFromDatabaseWhere(database, std::string("folderUuid=?"), folderUuid ? Value(*folderUuid) : Value());
}

// Matches albums directly in this folder only; subfolders are not searched, in contrast to
// albumsOfSubclassInFolder.
std::optional<ZbModelSet> QNAlbum::albumsWithTypeInFolder(int32_t type, const FolderPtr& folder) {
    if (!folder) return std::nullopt;
    std::optional<std::string> u = folder->uuid();
    return modelsFromDatabaseWhere(folder->qnDatabase(), std::string("folderUuid=? and albumType=?"), u ? Value(*u) : Value(), Value(type));
}

QNAlbum::AlbumPtr QNAlbum::albumWithNameInFolder(const std::optional<std::string>& name, const FolderPtr& folder) {
    if (!folder) return nullptr;
    std::optional<std::string> u = folder->uuid();
    const Value folderUuid = u ? Value(*u) : Value();
    // An SQL comparison with = is never true for null, so unnamed albums need their own "is null"
    // query. If several albums share the name, either query may return any one of them.
    if (!name) return std::dynamic_pointer_cast<QNAlbum>(anyModelFromDatabaseWhere(folder->qnDatabase(), std::string("name is null and folderUuid=?"), folderUuid));
    return std::dynamic_pointer_cast<QNAlbum>(anyModelFromDatabaseWhere(folder->qnDatabase(), std::string("name=? and folderUuid=?"), Value(*name), folderUuid));
}

// Selects by the folder an album queries, not the one it is kept in. It reads the stored column,
// so the fallback to folder() made by queryFolder() plays no part here.
std::optional<ZbModelSet> QNAlbum::smartAlbumsForFolder(const FolderPtr& folder) {
    if (!folder) return std::nullopt;
    std::optional<ValueSet> subtree = QNFolder::folderUuidsForFolder(folder);
    if (!subtree || subtree->empty()) return std::nullopt;
    return modelsFromDatabaseWhere(folder->qnDatabase(), std::string("queryFolderUuid in (#?)  and isInTrash=0"), Value(*subtree));
}

std::optional<ZbModelSet> QNAlbum::manualAlbumsForFolder(const FolderPtr& folder) {
    if (!folder) return std::nullopt;
    std::optional<ValueSet> subtree = QNFolder::folderUuidsForFolder(folder);
    if (!subtree || subtree->empty()) return std::nullopt;
    return modelsFromDatabaseWhere(folder->qnDatabase(), std::string("folderUuid in (#?) and albumSubclass=? and isInTrash=0"), Value(*subtree),
                                   Value(kQNAlbumSubclassManual));
}

std::optional<ZbModelSet> QNAlbum::albumsForFolder(const FolderPtr& folder) {
    if (!folder) return std::nullopt;
    std::optional<ValueSet> subtree = QNFolder::folderUuidsForFolder(folder);
    if (!subtree || subtree->empty()) return std::nullopt;
    return modelsFromDatabaseWhere(folder->qnDatabase(), std::string("folderUuid in (#?) and isInTrash=0"), Value(*subtree));
}

// Looks for the fixed uuid first and otherwise takes the implicit album of the trash folder. That
// second way needs an open database; a null argument then stands for the shared one.
QNAlbum::AlbumPtr QNAlbum::trashAlbumFromDatabase(const DatabasePtr& database) {
    if (auto a = std::dynamic_pointer_cast<QNAlbum>(modelForUuidFromDatabase(std::string(QNTrashAlbumName), database))) return a;
    DatabasePtr db = database ? database : QNDatabase::database();
    if (!db || !db->isOpen()) return nullptr;
    FolderPtr trash = QNFolder::trashFolderForDatabase(db);
    return trash ? trash->implicitAlbum() : nullptr;
}

QNAlbum::AlbumPtr QNAlbum::flaggedAlbumFromDatabase(const DatabasePtr& database) {
    return std::dynamic_pointer_cast<QNAlbum>(modelForUuidFromDatabase(std::string(QNFlaggedAlbumName), database));
}

QNAlbum::AlbumPtr QNAlbum::allPlacedPhotosAlbumFromDatabase(const DatabasePtr& database) {
    return std::dynamic_pointer_cast<QNAlbum>(modelForUuidFromDatabase(std::string(QNAllPlacedPhotosAlbumName), database));
}

QNAlbum::AlbumPtr QNAlbum::allPhotosAlbumFromDatabase(const DatabasePtr& database) {
    return std::dynamic_pointer_cast<QNAlbum>(modelForUuidFromDatabase(std::string(QNAllPhotosAlbumName), database));
}

// The trash album is missing from this set but is part of builtinAlbumUuids below, so the two
// can't be swapped for each other.
ValueSet QNAlbum::builtinSmartAlbumUuids() {
    return ValueSet{Value(QNAllPhotosAlbumName),     Value(QNAllPlacedPhotosAlbumName), Value(QNFiveStarAlbumName),
                    Value(QNOneStarAlbumName),       Value(QNRejectedAlbumName),        Value(QNVideosOnlyAlbumName),
                    Value(QNInTheLastWeekAlbumName), Value(QNInTheLastMonthAlbumName),  Value(QNFlaggedAlbumName)};
}

ValueSet QNAlbum::builtinAlbumUuids() {
    return ValueSet{Value(QNAllPhotosAlbumName), Value(QNAllPlacedPhotosAlbumName), Value(QNFlaggedAlbumName), Value(QNTrashAlbumName)};
}

std::optional<ValueSet> QNAlbum::manualAlbumIdsContainingAnyOfVersionIdsFromDatabase(const Value& versionIds, const DatabasePtr& database) {
    return QNAlbumVersion::albumIdsForVersionIdsFromDatabase(versionIds, database);
}

// Keeps those of the given ids that belong to any of the albums: ids 1, 2 and 3 against members 2,
// 3 and 9 give 2 and 3. The caller's list is not changed. Empty input gives nullptr, while albums
// without a member list give an empty list.
std::shared_ptr<ZbRidList> QNAlbum::filterVersionIdsUsingAlbumIdsFromDatabase(const std::shared_ptr<ZbRidList>& versionIds, const Value& albumIds,
                                                                             const DatabasePtr& database) {
    if (!versionIds || versionIds->isEmpty() || zb_model_queries::elementCount(albumIds) == 0) return nullptr;
    std::shared_ptr<ZbRidList> members = QNAlbumVersion::versionIdListForAlbumsIdsFromDatabase(albumIds, database);
    if (!members) return std::make_shared<ZbRidList>();
    members->andRids(versionIds.get());
    return members;
}

// Images are supported for every type, unknown ones included; the switch only adds to them. For
// published albums, video depends on the service name, and a missing name adds nothing.
std::vector<std::string> QNAlbum::supportedFileTypesForAlbumTypeServiceName(int32_t type, const std::optional<std::string>& serviceName) {
    std::vector<std::string> types{QNImageFileType};
    switch (type) {
        case kQNAlbumTypeAlbum:
        case kQNAlbumTypeImport:
            types.insert(types.end(), {QNVideoFileType, QNAudioFileType, QNOtherFileType});
            break;
        case kQNAlbumTypePublished:
            if (serviceName == std::optional<std::string>("SNQPublishServiceNimbo")) types.push_back(QNVideoFileType);
            break;
        case kQNAlbumTypeSlideshow:
            types.push_back(QNVideoFileType);
            break;
        default:
            break;
    }
    return types;
}

// The complement of the supported types, in the fixed order of the loop. A slideshow supports
// images and video, so audio and other are returned. A new file type has to be added to this loop
// or it will never be reported as excluded.
std::vector<std::string> QNAlbum::excludedFileTypesForAlbumTypeServiceName(int32_t type, const std::optional<std::string>& serviceName) {
    const std::vector<std::string> supported = supportedFileTypesForAlbumTypeServiceName(type, serviceName);
    std::vector<std::string> out;
    for (const char* t : {QNImageFileType, QNAudioFileType, QNVideoFileType, QNOtherFileType}) {
        if (std::find(supported.begin(), supported.end(), t) == supported.end()) out.emplace_back(t);
    }
    return out;
}

// Rebuilds plain and locked containers alike as new locked ones at every depth, so changes to the
// copy's containers do not reach the source. Values that are not containers are returned as they
// are. Nulls inside containers are dropped: an array of 1, null and 2 becomes 1 and 2, so later
// positions shift.
Value QNAlbum::deepCpyMutableContainers(const Value& value) {
    if (value.isNull()) return Value();
    auto copyDictionary = [](const std::vector<std::pair<Value, Value>>& entries) {
        auto out = std::make_shared<ZbLockedDictionary>(entries.size());
        for (const auto& [k, v] : entries) {
            Value copied = deepCpyMutableContainers(v);
            if (!copied.isNull()) out->setObjectForKey(copied, k);
        }
        return Value(out);
    };
    auto copyElements = [](const Array& items) {
        Array out;
        out.reserve(items.size());
        for (const Value& v : items) {
            Value copied = deepCpyMutableContainers(v);
            if (!copied.isNull()) out.push_back(std::move(copied));
        }
        return out;
    };
    if (value.isDictionary()) {
        std::vector<std::pair<Value, Value>> entries;
        // String keys are wrapped as Value so that both kinds of plain dictionary can go through
        // the same copyDictionary.
        for (const auto& [k, v] : value.dictionary()) entries.emplace_back(Value(k), v);
        return copyDictionary(entries);
    }
    if (value.isValueDictionary()) {
        std::vector<std::pair<Value, Value>> entries;
        for (const auto& [k, v] : value.valueDictionary()) entries.emplace_back(k, v);
        return copyDictionary(entries);
    }
    if (value.isArray()) return Value(std::make_shared<ZbLockedArray>(copyElements(value.array())));
    if (value.isSet()) return Value(std::make_shared<ZbLockedSet>(copyElements(value.set().items())));
    if (auto d = value.objectAs<ZbLockedDictionary>()) {
        std::vector<std::pair<Value, Value>> entries;
        for (const Value& k : d->allKeys()) entries.emplace_back(k, d->objectForKey(k));
        return copyDictionary(entries);
    }
    // The elements are copied from a snapshot, so the source array is not being walked directly
    // while the recursion runs.
    if (auto a = value.objectAs<ZbLockedArray>()) return Value(std::make_shared<ZbLockedArray>(copyElements(a->snapshot())));
    if (auto s = value.objectAs<ZbLockedSet>()) return Value(std::make_shared<ZbLockedSet>(copyElements(*s->allObjects())));
    return value;
}

// Strips sorting, stack pick and grid expansion state from a settings dictionary in place, then
// removes what this has emptied. An entry holding only QNGridView with only expandedState
// disappears entirely: the grid goes first, then the entry.
void QNAlbum::cleanViewDictionary(ZbLockedDictionary& dictionary) {
    const Value sorting("QNSorting");
    // Walks the list of keys and not the dictionary, because entries are removed along the way.
    for (const Value& key : dictionary.allKeys()) {
        if (key == sorting) {
            dictionary.removeObjectForKey(key);
            continue;
        }
        std::shared_ptr<ZbLockedDictionary> entry = dictionary.objectForKey(key).objectAs<ZbLockedDictionary>();
        if (!entry) continue;
        bool removed = false;
        for (const char* k : {"QNSorting", "albumStackPick"}) {
            if (!entry->objectForKey(Value(k)).isNull()) {
                entry->removeObjectForKey(Value(k));
                removed = true;
            }
        }
        if (std::shared_ptr<ZbLockedDictionary> grid = entry->objectForKey(Value("QNGridView")).objectAs<ZbLockedDictionary>()) {
            if (!grid->objectForKey(Value("expandedState")).isNull()) {
                grid->removeObjectForKey(Value("expandedState"));
                removed = true;
                if (grid->count() == 0) entry->removeObjectForKey(Value("QNGridView"));
            }
        }
        // Only an entry that lost something here is removed when empty; one that was empty before
        // is left alone.
        if (removed && entry->count() == 0) dictionary.removeObjectForKey(key);
    }
}

// Accepts both stored forms, a keyed archive and a plain property list, and gives nullopt for
// missing or unreadable data. A list that is not an archive goes to the method below, which parses
// the bytes a second time.
std::optional<Dictionary> QNAlbum::mutableDictionaryWithData(const std::optional<Data>& data) {
    if (!data) return std::nullopt;
    Value plist = platform::propertyListFromData(*data);
    if (!isKeyedArchive(plist)) return mutableDictionaryWithPropertyListData(data);
    platform::KeyedUnarchiver unarchiver(std::move(plist));
    // Has to come before decoding, since the unarchiver resolves class names while it reads the
    // objects.
    ZbRidList::mapArchiveClassNames(unarchiver);
    std::optional<Value> root = unarchiver.decodeTopLevelObjectForKey("root");
    if (!root) {
        platform::systemLogf("mutableDictionaryWithData:: Exception thrown: %s", unarchiver.failureReason().c_str());
        return std::nullopt;
    }
    // A root that is missing or is no dictionary holds no settings or query.
    if (!root->isDictionary()) {
        logUndecodable(&*data);
        return std::nullopt;
    }
    return root->dictionary();
}

std::optional<Dictionary> QNAlbum::mutableDictionaryWithPropertyListData(const std::optional<Data>& data) {
    if (!data) return std::nullopt;
    Value plist = platform::propertyListFromData(*data);
    if (!plist.isDictionary()) {
        logUndecodable(&*data);
        return std::nullopt;
    }
    return plist.dictionary();
}

// Writes a plain binary property list, not a keyed archive, so mutableDictionaryWithData reads it
// back through its property list branch. A dictionary holding something a property list can't
// express gives nullopt and a log line containing its whole description.
std::optional<Data> QNAlbum::dataWithDictionary(const std::optional<Dictionary>& dictionary) {
    if (!dictionary) return std::nullopt;
    std::optional<Data> data = platform::dataFromPropertyList(Value(*dictionary), platform::PropertyListFormat::Binary);
    if (!data) platform::systemLogf("Failed to convert dictionary %s to data object.", Value(*dictionary).description().c_str());
    return data;
}

}  // namespace RM31_
