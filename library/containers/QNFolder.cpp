/*
 * Answers questions about a library's folder tree: ancestors, subtrees, children, projects with
 * their date ranges and counts, and names for display. Tree position is stored twice, as the
 * parent's uuid and as a path of row ids; upward walks follow the uuid, subtree tests use the
 * path. Child folders, albums, sort order, date range and location text are computed on first use
 * and kept in locked members, so whoever changes the tree must update or clear them. Bulk readers
 * fill ranges in advance or pass a ChildrenReadAhead, which spares a query per folder.
 */
#include "QNFolder.h"

#include <unordered_set>

#include "ClassDescriptor.h"
#include "DateTime.h"
#include "Exception.h"
#include "QNAlbum.h"
#include "QNAlbumPath.h"
#include "QNCustomSortOrder.h"
#include "QNDatabase.h"
#include "QNFolderEntity.h"
#include "QNMaster.h"
#include "QNMasterEntity.h"
#include "QNStrings.h"
#include "QNVersion.h"
#include "QNVersionEntity.h"
#include "Strings.h"
#include "SystemLog.h"
#include "ZbKDatabaseManager.h"
#include "ZbKPreparedSql.h"
#include "ZbKResultSet.h"
#include "ZbKeyPathSplitter.h"
#include "ZbLockedSet.h"

inline namespace RM31_ {

using platform::Array;
using platform::Date;
using platform::Dictionary;
using platform::Value;
using platform::ValueSet;

// Look-up keys of built-in folders. The finders further down search for some of them by exactly
// this text, so a changed spelling would no longer find the stored row.
const char* const QNFolderBuiltinSmartAlbumFolderFixedUuid = "BuiltinSmartAlbums";
const char* const QNFolderTrashFolderFixedUuid = "TrashFolder";
const char* const QNFolderAllProjectsItemFixedUuid = "AllProjectsItem";
const char* const QNFolderVaultsFolderFixedUuid = "Vaults";
const char* const QNFolderStreamFolderFixedUuid = "QNDriftrollFolder";
// isPublished compares the start of a folder's name with this text.
const char* const QNPublishServicePrefix = "SNQPublishService";
const char* const QNEventFilterBarAlbumName = "eventFilterBarAlbum";

const platform::ClassDescriptor& QNFolder::staticClass() {
    // The count is registered as versionCount but read through storedVersionCount, so access by
    // name gives the stored number and does not start the recount of versionCountAsNumber.
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNFolder>("QNFolder", &QNModel::staticClass())
            .getter<&QNFolder::folderType>("folderType")
            .getter<&QNFolder::name>("name")
            .getter<&QNFolder::parentFolderUuid>("parentFolderUuid")
            .getter<&QNFolder::implicitAlbumUuid>("implicitAlbumUuid")
            .getter<&QNFolder::posterVersionUuid>("posterVersionUuid")
            .getter<&QNFolder::automaticallyGenerateFullSizePreviews>("automaticallyGenerateFullSizePreviews")
            .getter<&QNFolder::storedVersionCount>("versionCount")
            .getter<&QNFolder::folderPath>("folderPath")
            .getter<&QNFolder::createDate>("createDate")
            .getter<&QNFolder::isExpanded>("isExpanded")
            .getter<&QNFolder::isHidden>("isHidden")
            .getter<&QNFolder::isFavorite>("isFavorite")
            .getter<&QNFolder::isInTrash>("isInTrash")
            .getter<&QNFolder::isMagic>("isMagic")
            .getter<&QNFolder::colorLabelIndex>("colorLabelIndex")
            .getter<&QNFolder::sortAscending>("sortAscending")
            .getter<&QNFolder::sortKeyPath>("sortKeyPath")
            .getter<&QNFolder::needsVersionCountUpdate>("needsVersionCountUpdate")
            .build();
    return d;
}

namespace {

// Longer chains than this are taken for damaged data.
constexpr size_t kMaxTreeDepth = 4096;

// The clause and arguments of a subtree: the path itself and the paths below
// it, whole components only, with the LIKE special characters escaped.
struct SubtreeClause {
    // Text and arguments belong together: callers must append args after those of any condition
    // that they put in front.
    std::string where;
    Array args;
};

SubtreeClause subtreeClause(const std::string& path) {
    const std::string escaped = ZbKPreparedSql::escapeLikeSpecialChars(path);
    // The path 1/5/ gives like 1/5/%, and since % also matches nothing, the folder itself is
    // included.
    if (platform::hasSuffix(path, "/")) return {"folderPath like ? escape '\\'", {Value(escaped + "%")}};
    // The path 1/5 gives the exact text or like 1/5/%, so 1/52 stays out. The brackets keep the or
    // together when a caller puts another condition and an and before it.
    return {"(folderPath=? or folderPath like ? escape '\\')", {Value(path), Value(escaped + "/%")}};
}

// The in-memory form of the same test.
bool pathIsInSubtree(const std::string& path, const std::string& top) {
    // With top 1/5, the paths 1/5 and 1/5/9 pass and 1/52 fails. Equal paths count, so a folder
    // lies in its own subtree.
    if (platform::hasSuffix(top, "/")) return platform::hasPrefix(path, top);
    return path == top || platform::hasPrefix(path, top + "/");
}

ZbModelSet modelSetOf(const ZbLockedSet& set) {
    ZbModelSet out;
    for (const Value& v : *set.allObjects()) {
        if (auto m = v.objectAs<ZbModel>()) out.insert(std::move(m));
    }
    return out;
}

std::shared_ptr<ZbLockedSet> lockedSetOf(const std::optional<ZbModelSet>& models) {
    // A set is made even when no models are given: an empty cache means that a folder was read and
    // has no children, a null one that it was not read.
    auto set = std::make_shared<ZbLockedSet>();
    if (models) {
        for (const ZbModelPtr& m : *models) set->addObject(Value(m));
    }
    return set;
}

// The models by the text of their parent column, each set in row order as a
// query for that one text answers it; models without a parent are left out.
template <class ParentOf>
QNFolder::ChildrenReadAhead::ByParent modelsByParent(const ZbModelSet& models, ParentOf parentOf) {
    ZbModelArray rows(models.begin(), models.end());
    // Rows 7 and 3 with parent A and row 5 with parent B give A the order 3, 7 and B just 5.
    std::stable_sort(rows.begin(), rows.end(), [](const ZbModelPtr& a, const ZbModelPtr& b) { return a->modelId() < b->modelId(); });
    QNFolder::ChildrenReadAhead::ByParent byParent;
    for (ZbModelPtr& m : rows) {
        if (std::optional<std::string> parent = parentOf(*m)) byParent[*parent].insert(std::move(m));
    }
    return byParent;
}

// What a parent's own query answers: nil when no row names it.
std::optional<ZbModelSet> childrenReadFor(const QNFolder::ChildrenReadAhead::ByParent& byParent, const std::string& parent) {
    auto found = byParent.find(parent);
    if (found == byParent.end()) return std::nullopt;
    return found->second;
}

std::optional<ValueSet> uuidsOf(const std::optional<ZbModelSet>& models) {
    if (!models) return std::nullopt;
    ValueSet out;
    for (const ZbModelPtr& m : *models) {
        if (std::optional<std::string> u = m->uuid()) out.insert(Value(*u));
    }
    // An empty result becomes nil, so callers need one test before they put the set into an in
    // clause.
    if (out.empty()) return std::nullopt;
    return out;
}

Array withArgs(Array first, const Array& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

std::string orEmpty(const std::optional<std::string>& s) { return s.value_or(std::string()); }

// Null when the model has no database or one that is not a QNDatabase; callers test for both at
// once.
std::shared_ptr<QNDatabase> libraryOf(const ZbModel& model) { return std::dynamic_pointer_cast<QNDatabase>(model.database()); }

}  // namespace

QNFolder::QNFolder() = default;
QNFolder::~QNFolder() = default;

// shared_from_this throws when no shared_ptr owns the object, so this must not be called from a
// constructor or on a folder on the stack. The const cast lets const methods return the usual
// pointer type.
QNFolderPtr QNFolder::self() const { return std::dynamic_pointer_cast<QNFolder>(std::const_pointer_cast<ZbModel>(shared_from_this())); }

QNFolderPtr QNFolder::modelFolderForUuid(const std::optional<std::string>& uuid) const {
    if (!uuid) return nullptr;
    return std::dynamic_pointer_cast<QNFolder>(modelForUuidFromDatabase(uuid, qnDatabase()));
}

void QNFolder::cacheFolderPath(std::optional<std::string> v) {
    // The location text is derived from the path, so both change together. While the record is
    // being filled the members are written without the lock; at other times one lock covers both.
    if (filling()) {
        m_folderPath = std::move(v);
        m_masterLocation.reset();
        return;
    }
    std::lock_guard<platform::SpinLock> g(_spinlock);
    m_folderPath = std::move(v);
    m_masterLocation.reset();
}

// Tells whether a range is already stored and never queries, which lets the prefetch skip such
// projects.
bool QNFolder::hasImageDateRangeForProject() const { return lockedGet(m_imageDateRange).has_value(); }

// ---- Navigation ----

QNFolderPtr QNFolder::parentFolder() const { return modelFolderForUuid(parentFolderUuid()); }

// Nearest parent first, the topmost folder last. Starting with the folder's own id in seen stops a
// damaged chain that leads back to it: if A and B name each other as parent, the walk from A
// returns just B.
std::vector<QNFolderPtr> QNFolder::allAncestorFolders() const {
    std::vector<QNFolderPtr> out;
    std::unordered_set<uint64_t> seen{modelId()};
    for (QNFolderPtr p = parentFolder(); p && out.size() < kMaxTreeDepth && seen.insert(p->modelId()).second; p = p->parentFolder()) out.push_back(p);
    return out;
}

bool QNFolder::isDescendantOfFolder(const QNFolderPtr& folder) const {
    if (!folder) return false;
    std::optional<std::string> top = folder->folderPath();
    std::optional<std::string> mine = folderPath();
    // Without both paths nothing can be compared, and the answer is false. A folder counts as its
    // own descendant here, since equal paths match.
    if (!top || !mine) return false;
    return pathIsInSubtree(*mine, *top);
}

bool QNFolder::containsAnyProject() const {
    std::optional<std::string> path = folderPath();
    if (!path) return false;
    SubtreeClause sub = subtreeClause(*path);
    // The subtree includes this folder, so a project answers true for itself. The type comes first
    // in the arguments because its placeholder comes first.
    return modelExistsFromDatabaseWhereArgs(qnDatabase(), "folderType=? and " + sub.where,
                                            Value(withArgs(Array{Value(kQNFolderTypeProject)}, sub.args)));
}

QNFolderPtr QNFolder::project() const {
    if (isProject()) return self();
    if (!isProjectSubfolder()) return nullptr;
    // Ancestors come nearest first, so the first project met is the enclosing one; an ancestor
    // that is neither project nor project subfolder ends the search with null.
    for (const QNFolderPtr& f : allAncestorFolders()) {
        if (f->isProject()) return f;
        if (!f->isProjectSubfolder()) return nullptr;
    }
    return nullptr;
}

// The type that fits a folder placed inside this one: within a project it is the subfolder type,
// elsewhere the plain one.
int32_t QNFolder::subfolderType() const { return isProject() || isProjectSubfolder() ? kQNFolderTypeProjectSubfolder : kQNFolderTypeFolder; }

bool QNFolder::isBuiltinSmartAlbumFolder() const { return uuid() == std::optional<std::string>(QNFolderBuiltinSmartAlbumFolderFixedUuid); }

bool QNFolder::inBuiltinSmartAlbumFolder() const {
    // True for the built-in folder itself as well, if its path is set. If the library has none,
    // the look-up gives null and the answer is false.
    return isDescendantOfFolder(builtinSmartAlbumsFolderForDatabaseCreateIfMissing(qnDatabase(), false));
}

bool QNFolder::isPublished() const {
    std::optional<std::string> n = name();
    return n && platform::hasPrefix(*n, QNPublishServicePrefix);
}

bool QNFolder::canSetAsParentFolder(const QNFolderPtr& folder) const {
    // Moving a folder into itself or below itself would cut the branch off as a loop. The pointer
    // test also covers a folder whose path is not set, for which isDescendantOfFolder answers
    // false.
    if (!folder || folder.get() == this || folder->isDescendantOfFolder(self())) return false;
    switch (folderType()) {
        case kQNFolderTypeFolder:
            if (folder->folderType() == kQNFolderTypeFolder) return true;
            // A plain folder may go into a project only if its subtree holds no project, which
            // keeps projects from being nested.
            if (folder->isProject() || folder->isProjectSubfolder()) return !containsAnyProject();
            return false;
        case kQNFolderTypeProject:
            return folder->folderType() == kQNFolderTypeFolder;
        // Types other than folder and project pass once the tests above the switch are met.
        default:
            return true;
    }
}

// ---- Children and albums ----

std::optional<ZbModelSet> QNFolder::directChildFolders() { return directChildFoldersReadAhead(nullptr); }

std::optional<ZbModelSet> QNFolder::directChildFoldersReadAhead(const ChildrenReadAhead* readAhead) {
    // The cached entries are copied into a new set, so callers can change the result without
    // touching the cache.
    std::shared_ptr<ZbLockedSet> cached = lockedGet(m_childFolders);
    if (cached) return modelSetOf(*cached);
    // Both sources must give the same children. Without a read-ahead, or when its folder part is
    // not set, the folder queries for itself.
    std::optional<ZbModelSet> found = readAhead && readAhead->folders
                                          ? childrenReadFor(*readAhead->folders, orEmpty(uuid()))
                                          : modelsFromDatabaseWhere(qnDatabase(), std::string("parentFolderUuid=?"), Value(orEmpty(uuid())));
    std::shared_ptr<ZbLockedSet> made = lockedSetOf(found);
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        // After the swap made holds the previous cache, which is released when the method returns
        // and the lock is gone. Destroying models under a spin lock could keep other threads
        // spinning.
        std::swap(m_childFolders, made);
    }
    // This first answer can be nil for a folder without children, while later ones come from the
    // cache as an empty set; callers must treat both alike.
    return found;
}

std::optional<ZbModelSet> QNFolder::albums() { return albumsReadAhead(nullptr); }

// Works like directChildFoldersReadAhead, with m_childAlbums as the cache and albums matched by
// folder uuid.
std::optional<ZbModelSet> QNFolder::albumsReadAhead(const ChildrenReadAhead* readAhead) {
    std::shared_ptr<ZbLockedSet> cached = lockedGet(m_childAlbums);
    if (cached) return modelSetOf(*cached);
    std::optional<ZbModelSet> found =
        readAhead && readAhead->albums
            ? childrenReadFor(*readAhead->albums, orEmpty(uuid()))
            : QNAlbum::albumsForFolderUuidFromDatabase(std::optional<std::string>(orEmpty(uuid())), libraryOf(*this));
    std::shared_ptr<ZbLockedSet> made = lockedSetOf(found);
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        std::swap(m_childAlbums, made);
    }
    return found;
}

void QNFolder::addToDirectFolderCache(const QNFolderPtr& folder) {
    if (!folder) return;
    // Only a cache that has been read is updated. Starting one here would leave a set with this
    // single folder that passes for the full list.
    if (std::shared_ptr<ZbLockedSet> cached = lockedGet(m_childFolders)) cached->addObject(Value(folder));
}

void QNFolder::removeFromDirectFolderCache(const QNFolderPtr& folder) {
    if (!folder) return;
    if (std::shared_ptr<ZbLockedSet> cached = lockedGet(m_childFolders)) cached->removeObject(Value(folder));
}

void QNFolder::addToAlbumCache(const std::shared_ptr<QNAlbum>& album) {
    if (!album) return;
    if (std::shared_ptr<ZbLockedSet> cached = lockedGet(m_childAlbums)) cached->addObject(Value(album));
}

void QNFolder::removeFromAlbumCache(const std::shared_ptr<QNAlbum>& album) {
    if (!album) return;
    if (std::shared_ptr<ZbLockedSet> cached = lockedGet(m_childAlbums)) cached->removeObject(Value(album));
}

void QNFolder::clearDirectChildFoldersCache() {
    std::shared_ptr<ZbLockedSet> dropped;  // released after the lock
    std::lock_guard<platform::SpinLock> g(_spinlock);
    // Locals are destroyed in reverse order, so the guard unlocks before dropped frees the set.
    // Swapping the two declarations would free it under the lock.
    dropped = std::move(m_childFolders);
}

void QNFolder::clearAlbumsCache() {
    std::shared_ptr<ZbLockedSet> dropped;  // released after the lock
    std::lock_guard<platform::SpinLock> g(_spinlock);
    dropped = std::move(m_childAlbums);
}

std::optional<ZbModelSet> QNFolder::directSubfoldersOfFolderTypes(const std::optional<ValueSet>& types) {
    // No types means no restriction and uses the cached children; an empty set of types matches
    // nothing and skips the query. Other calls read past this folder's cache.
    if (!types) return directChildFolders();
    if (types->empty()) return std::nullopt;
    return modelsFromDatabaseWhere(qnDatabase(), std::string("parentFolderUuid=? and folderType in (#?)"), Value(orEmpty(uuid())), Value(*types));
}

std::shared_ptr<QNAlbum> QNFolder::albumWithName(const std::optional<std::string>& name) const {
    if (!name) return nullptr;
    return QNAlbum::albumWithNameInFolder(name, self());
}

std::shared_ptr<QNAlbum> QNFolder::implicitAlbum() const {
    std::optional<std::string> albumUuid = implicitAlbumUuid();
    if (!albumUuid) return nullptr;
    return std::dynamic_pointer_cast<QNAlbum>(QNAlbum::modelForUuidFromDatabase(albumUuid, libraryOf(*this)));
}

std::optional<ValueSet> QNFolder::allPlacesForContainer() const {
    std::shared_ptr<QNAlbum> album = implicitAlbum();
    return album ? album->allPlacesForContainer() : std::nullopt;
}

std::optional<ZbModelArray> QNFolder::arrangedChildren() {
    std::shared_ptr<QNDatabase> db = libraryOf(*this);
    // Hidden children are included only in a library for which isSnapdeckLibrary is true; without
    // a database they stay out.
    return arrangedChildrenIgnoringHiddenFlag(db && db->isSnapdeckLibrary());
}

std::optional<ZbModelArray> QNFolder::arrangedChildren(const ChildrenReadAhead& readAhead) {
    std::shared_ptr<QNDatabase> db = libraryOf(*this);
    return arrangedChildrenReadAhead(db && db->isSnapdeckLibrary(), &readAhead);
}

std::optional<ZbModelArray> QNFolder::arrangedChildrenIgnoringHiddenFlag(bool includeHidden) { return arrangedChildrenReadAhead(includeHidden, nullptr); }

std::optional<ZbModelArray> QNFolder::arrangedChildrenReadAhead(bool includeHidden, const ChildrenReadAhead* readAhead) {
    // Children must share this folder's trash state: a folder in the trash lists its trashed
    // children, others list only those outside the trash.
    const bool trashed = isInTrash();
    ZbModelSet children;
    if (std::optional<ZbModelSet> folders = directChildFoldersReadAhead(readAhead)) {
        for (const ZbModelPtr& m : *folders) {
            auto f = std::dynamic_pointer_cast<QNFolder>(m);
            if (f && f->isInTrash() == trashed && (includeHidden || !f->isHidden())) children.insert(m);
        }
    }
    if (std::optional<ZbModelSet> albumSet = albumsReadAhead(readAhead)) {
        for (const ZbModelPtr& m : *albumSet) {
            auto a = std::dynamic_pointer_cast<QNAlbum>(m);
            // Albums of subclass 1 are left out whatever their flags.
            if (!a || a->isInTrash() != trashed || a->albumSubclass() == 1) continue;
            // The event filter bar album is listed even when hidden; its fixed text is matched
            // against the uuid, not the name.
            if (includeHidden || !a->isHidden() || a->uuid() == std::optional<std::string>(QNEventFilterBarAlbumName)) children.insert(m);
        }
    }
    return arrangeChildrenWithCustomOrder(children);
}

std::optional<ZbModelArray> QNFolder::arrangeChildrenWithCustomOrder(const ZbModelSet& children) {
    if (children.empty()) return std::nullopt;
    ZbModelArray items(children.begin(), children.end());
    std::shared_ptr<QNCustomSortOrder> order = customSortOrder();
    if (!order) return items;
    return order->sortItemsAscending(items, sortAscending());
}

std::optional<ZbModelArray> QNFolder::arrangedChildrenLimitedToUuids(const ValueSet& uuids) {
    std::optional<ZbModelArray> all = arrangedChildren();
    if (!all) return std::nullopt;
    // Filtering happens after sorting, so the remaining children keep their order. Children
    // without a uuid are dropped.
    std::erase_if(*all, [&](const ZbModelPtr& m) {
        std::optional<std::string> u = m->uuid();
        return !u || !uuids.contains(Value(*u));
    });
    return all;
}

std::shared_ptr<QNCustomSortOrder> QNFolder::customSortOrder() {
    std::shared_ptr<QNCustomSortOrder> order = lockedGet(m_customSortOrder);
    if (!order) {
        std::shared_ptr<QNDatabase> db = libraryOf(*this);
        std::optional<std::string> u = uuid();
        if (!db || !u) return nullptr;
        // Made before the lock is taken, so two threads may each make one; the test under the lock
        // keeps the first, and the other is dropped.
        std::shared_ptr<QNCustomSortOrder> made = QNCustomSortOrder::makeWithContainerUuidPurposeInDatabase(*u, purposeFromSortKeyPath(), db);
        {
            std::lock_guard<platform::SpinLock> g(_spinlock);
            if (!m_customSortOrder) m_customSortOrder = made;
            order = m_customSortOrder;
        }
        // Only the thread whose order was stored registers the folder, so the folder is not added
        // again by the loser of that race.
        if (order == made) order->addChangeObserver(self());
    }
    order->loadCustomOrder();
    return order;
}

ZbKeyPathSplitter& QNFolder::sortKeyPathSplitter() {
    // One splitter serves all folders. It is never deleted, so it can still be used while static
    // objects are destroyed at exit.
    static ZbKeyPathSplitter* splitter = new ZbKeyPathSplitter();
    return *splitter;
}

std::string QNFolder::purposeFromSortKeyPath() const {
    std::optional<std::string> path = sortKeyPath();
    if (!path) return kDefaultPurpose;
    ZbKeyPathSplitter& splitter = sortKeyPathSplitter();
    // Only a key path that begins with the custom prefix names an order of its own, by its last
    // component. A missing path or another first component gives the default purpose.
    if (splitter.firstComponentForKeyPath(*path) != std::optional<std::string>(kCustomPrefix)) return kDefaultPurpose;
    return splitter.lastComponentForKeyPath(*path).value_or(kDefaultPurpose);
}

// ---- Projects and versions ----

std::optional<ZbModelSet> QNFolder::masters() const {
    std::shared_ptr<QNDatabase> db = libraryOf(*this);
    std::shared_ptr<QNMasterEntity> table = db ? db->masterEntity() : nullptr;
    if (!table) return std::nullopt;
    return table->modelsWhere(std::string("projectUuid=?"), Value(orEmpty(uuid())));
}

bool QNFolder::isEmpty() const {
    std::shared_ptr<QNDatabase> db = libraryOf(*this);
    std::shared_ptr<QNMasterEntity> table = db ? db->masterEntity() : nullptr;
    // Masters in the trash do not count, so a project whose masters are all in the trash is empty.
    // Without a library or master table the answer is also true.
    return !(table && table->modelExistsWhere(std::string("projectUuid=? and isInTrash=0"), Value(orEmpty(uuid()))));
}

Value QNFolder::versionCountAsNumber() {
    Value cached = storedVersionCount();
    if (!cached.isNull() && !needsVersionCountUpdate()) return cached;
    std::shared_ptr<QNDatabase> db = libraryOf(*this);
    std::shared_ptr<QNVersionEntity> versions = db ? db->versionEntity() : nullptr;
    // Of 5 versions with 2 originals and 1 other in the trash, 2 are counted.
    const uint64_t count =
        versions ? versions->countOfModelsWhere(std::string("projectUuid=? and isOriginal=0 and isInTrash=0"), Value(orEmpty(uuid()))) : 0;
    cacheVersionCount(count);
    // Writes nothing on a read-only library; only marks the record used.
    writeValueToField(Value(static_cast<unsigned long long>(count)), "versionCount");
    return storedVersionCount();
}

void QNFolder::setImageDateRange(std::optional<std::vector<Date>> range) { lockedSet(m_imageDateRange, std::move(range)); }

std::optional<std::vector<Date>> QNFolder::imageDateRangeForProject() {
    if (std::optional<std::vector<Date>> stored = lockedGet(m_imageDateRange)) return stored;
    std::shared_ptr<QNDatabase> db = libraryOf(*this);
    std::shared_ptr<ZbKDatabaseManager> manager = db ? db->databaseManager() : nullptr;
    if (!manager) return std::nullopt;
    // The three grouping columns are all fixed by having, so the query yields one row or none.
    auto sql = ZbKPreparedSql::initWithDBSqlPrepare(manager,
                                                    "select min(imageDate), max(imageDate) from QNVersion group by projectUuid, isInTrash, isOriginal "
                                                    "having projectUuid=? and isInTrash=0 and isOriginal=0",
                                                    false);
    ZbKResultSetPtr rs;
    try {
        rs = sql->queryWithArgs(Value(Array{Value(orEmpty(uuid()))}));
        std::optional<Date> earliest, latest;
        if (rs && rs->next()) {
            earliest = rs->dateForColumnIndex(0);
            latest = rs->dateForColumnIndex(1);
        } else {
            // A project without matching versions uses its creation date for both ends.
            earliest = latest = createDate();
        }
        if (rs) rs->close();
        // If a date is missing nothing is stored, and the next call queries again.
        if (earliest && latest) setImageDateRange(std::vector<Date>{*earliest, *latest});
    } catch (const platform::Exception& e) {
        platform::systemLog("Exception thrown from imageDateRangeForProject: " + e.name() + ": " + e.reason());
        if (rs) rs->close();
    }
    return lockedGet(m_imageDateRange);
}

void QNFolder::prefetchImageDateRangesForProjects(const ZbModelArray& projects) {
    ValueSet wanted;
    std::vector<QNFolderPtr> folders;
    for (const ZbModelPtr& m : projects) {
        auto f = std::dynamic_pointer_cast<QNFolder>(m);
        // Projects that already have a range need no query. On the next line insert refuses a uuid
        // seen before, so a project listed twice is asked for once.
        if (!f || f->hasImageDateRangeForProject()) continue;
        if (std::optional<std::string> u = f->uuid(); u && wanted.insert(Value(*u))) folders.push_back(f);
    }
    if (wanted.empty()) return;
    auto db = std::dynamic_pointer_cast<QNDatabase>(databaseForModels(projects));
    std::shared_ptr<QNFolderEntity> table = db ? db->folderEntity() : nullptr;
    std::shared_ptr<ZbKDatabaseManager> manager = db ? db->databaseManager() : nullptr;
    if (!table || !manager) return;
    ValueSet found;
    auto sql = ZbKPreparedSql::initWithDBSqlPrepare(manager,
                                                    "select min(imageDate), max(imageDate), projectUuid from QNVersion group by projectUuid, isInTrash, "
                                                    "isOriginal having projectUuid in (#?) and isInTrash=0 and isOriginal=0",
                                                    false);
    ZbKResultSetPtr rs;
    try {
        rs = sql->queryWithArgs(Value(Array{Value(wanted)}));
        while (rs && rs->next()) {
            std::optional<Date> earliest = rs->dateForColumnIndex(0), latest = rs->dateForColumnIndex(1);
            std::optional<std::string> projectUuid = rs->stringForColumnIndex(2);
            // A row lacking a date does not count as found, so its project is left to the
            // creation-date step below.
            if (!earliest || !latest || !projectUuid) continue;
            found.insert(Value(*projectUuid));
            if (auto f = std::dynamic_pointer_cast<QNFolder>(table->cachedModelForUuid(projectUuid))) f->setImageDateRange(std::vector<Date>{*earliest, *latest});
        }
    } catch (const platform::Exception& e) {
        platform::systemLog("Exception thrown from prefetchImageDateRangesForProjects: " + e.name() + ": " + e.reason());
    }
    if (rs) rs->close();
    // found holds only uuids from wanted, so equal sizes mean that each project had a usable row.
    if (found.size() >= wanted.size()) return;
    for (const Value& u : wanted) {
        if (found.contains(u)) continue;
        auto f = std::dynamic_pointer_cast<QNFolder>(modelForUuidFromDatabase(u.string(), db));
        if (!f || f->hasImageDateRangeForProject()) continue;
        // With A, B and C wanted and complete rows for A and B, only C reaches this line and gets
        // its creation date as both ends.
        if (std::optional<Date> created = f->createDate()) f->setImageDateRange(std::vector<Date>{*created, *created});
    }
}

QNFolder::ChildrenReadAhead QNFolder::readChildrenOfAllFoldersFromDatabase(const DatabasePtr& database) {
    ChildrenReadAhead readAhead;
    std::shared_ptr<QNFolderEntity> table = database ? database->folderEntity() : nullptr;
    if (!table) return readAhead;
    // Parents are asked for by their text: a null parent is nobody's. The
    // folders may all be in memory already.
    std::optional<ZbModelSet> folders;
    // Cached models may stand for the table only if all were loaded and none can be flushed;
    // otherwise a folder missing from memory would also be missing from its parent's children.
    if (table->allModelsLoaded() && !table->canFlushModels()) folders = table->cachedModels();
    else folders = modelsFromDatabaseWhere(database, std::string("parentFolderUuid is not null"));
    if (folders) {
        // This part stays unset when the read gave nil, and directChildFoldersReadAhead then
        // queries per folder.
        readAhead.folders = modelsByParent(*folders, [](const ZbModel& m) {
            const auto* f = dynamic_cast<const QNFolder*>(&m);
            return f ? f->parentFolderUuid() : std::nullopt;
        });
    }
    if (std::optional<ZbModelSet> albums = QNAlbum::modelsFromDatabaseWhere(database, std::string("folderUuid is not null"))) {
        readAhead.albums = modelsByParent(*albums, [](const ZbModel& m) {
            const auto* a = dynamic_cast<const QNAlbum*>(&m);
            return a ? a->folderUuid() : std::nullopt;
        });
    }
    return readAhead;
}

ZbModelArray QNFolder::projectsOrderedByMinImageDateWhereArgs(const std::optional<std::string>& where, const Value& args) {
    ZbModelArray out;
    std::optional<ZbModelSet> candidates = allProjectsWhereArgs(where, args);
    if (!candidates || candidates->empty()) return out;
    auto db = std::dynamic_pointer_cast<QNDatabase>(databaseForModels(*candidates));
    std::shared_ptr<ZbKDatabaseManager> manager = db ? db->databaseManager() : nullptr;
    std::optional<ValueSet> uuids = uuidsOf(candidates);
    if (!manager || !uuids) return out;
    // The first query picks the projects and this one sorts them by their earliest image. A
    // project without a row in QNVersion gets no row here and is missing from the result.
    auto sql = ZbKPreparedSql::initWithDBSqlPrepare(manager,
                                                    "select projectUuid, min(imageDate), max(imageDate) from QNVersion group by projectUuid having "
                                                    "projectUuid in (#?) order by min(imageDate)",
                                                    false);
    ZbKResultSetPtr rs;
    try {
        rs = sql->queryWithArgs(Value(Array{Value(*uuids)}));
        while (rs && rs->next()) {
            auto f = std::dynamic_pointer_cast<QNFolder>(modelForUuid(rs->stringForColumnIndex(0)));
            if (!f) continue;
            out.push_back(f);
            std::optional<Date> earliest = rs->dateForColumnIndex(1), latest = rs->dateForColumnIndex(2);
            if (earliest && latest) f->setImageDateRange(std::vector<Date>{*earliest, *latest});
        }
    } catch (const platform::Exception& e) {
        platform::systemLog("Exception thrown from projectsOrderedByMinImageDateWhere:args:: " + e.name() + ": " + e.reason());
    }
    // Reached after an error too; the projects read until then are returned.
    if (rs) rs->close();
    return out;
}

QNFolderPtr QNFolder::folderForImport() const {
    std::unordered_set<uint64_t> seen;
    // A subfolder leads to its project, the project to its parent, and a plain folder ends the
    // walk: for subfolder S in project P in folder F the result is F. An id seen before or too
    // many steps end it with null.
    for (QNFolderPtr f = self(); f && seen.insert(f->modelId()).second && seen.size() <= kMaxTreeDepth;) {
        // Tested at each step, so a trashed folder on the way gives null.
        if (f->isInTrash()) return nullptr;
        switch (f->folderType()) {
            case kQNFolderTypeProject:
                f = f->parentFolder();
                break;
            case kQNFolderTypeProjectSubfolder:
                if (f->isMagic()) return nullptr;
                f = f->project();
                break;
            case kQNFolderTypeFolder:
                // For the built-in smart album folder and what lies in it, the all-projects folder
                // is the answer instead.
                if (f->isBuiltinSmartAlbumFolder() || f->inBuiltinSmartAlbumFolder()) return allProjectsFolderForDatabase(nullptr);
                return f;
            default:
                return nullptr;
        }
    }
    return nullptr;
}

QNFolderPtr QNFolder::projectForImport() const {
    if (isInTrash()) return nullptr;
    if (isProject()) return self();
    if (!isProjectSubfolder() || isMagic()) return nullptr;
    QNFolderPtr p = project();
    // project returns either null or a folder that is a project, so this recursion goes one level
    // deep; it repeats the trash test for the project.
    return p ? p->projectForImport() : nullptr;
}

QNFolderPtr QNFolder::folderNotInTrash() const { return isInTrash() ? nullptr : self(); }

// ---- Names and paths ----

std::optional<std::string> QNFolder::displayName() const {
    std::optional<std::string> u = uuid();
    if (u == std::optional<std::string>(QNFolderLibraryFolderFixedUuid)) return QNStrings::localizedString("libraryFolderTitle");
    if (u == std::optional<std::string>(QNFolderAllProjectsItemFixedUuid)) return QNStrings::localizedString("allProjects");
    std::optional<std::string> n = name();
    // Only a magic folder with the publishing prefix has its name used as a key for localized
    // text; a folder without a name also leaves here.
    if (!isMagic() || !isPublished()) return n;
    std::optional<std::string> localized = QNStrings::localizedStringIfExists(*n);
    return localized ? localized : n;
}

std::string QNFolder::masterLocation() {
    if (std::optional<std::string> cached = lockedGet(m_masterLocation)) return *cached;
    std::shared_ptr<QNDatabase> db = libraryOf(*this);
    std::string text;
    if (db) {
        QNFolderPtr top = db->libraryFolder();
        QNFolderPtr allProjects = allProjectsFolderForDatabase(db);
        // Components are row ids: for 1/5/9/ with 1 as the library folder, the names of 5 and 9
        // give a text such as Travel > Rome.
        for (const std::string& component : platform::componentsSeparatedByString(orEmpty(folderPath()), "/")) {
            if (component.empty()) continue;
            auto f = std::dynamic_pointer_cast<QNFolder>(modelForIdFromDatabase(Value(static_cast<long long>(platform::integerValue(component))), db));
            // Ids that find no folder are passed over, and so are the library and all-projects
            // folders.
            if (!f || f == top || f == allProjects) continue;
            std::optional<std::string> shown = f->displayName();
            if (!shown) continue;
            text += text.empty() ? *shown : " > " + *shown;
        }
    }
    // Kept until cacheFolderPath or a clear call drops it. The text contains the names of
    // ancestors, so a rename calls for clearMasterLocationCacheForDependentFolders.
    lockedSet(m_masterLocation, std::optional<std::string>(text));
    return text;
}

std::string QNFolder::libraryRelativePath() const {
    std::vector<QNFolderPtr> chain = allAncestorFolders();
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        std::string n = orEmpty((*it)->name());
        // An ancestor without a name restarts the path, so only what follows the last nameless one
        // remains: a nameless top, then A, and own name B give A/B/.
        path = n.empty() ? std::string() : path + n + "/";
    }
    std::string n = orEmpty(name());
    return n.empty() ? std::string() : path + n + "/";
}

std::optional<std::string> QNFolder::localizedNameFromDate(const std::optional<Date>& date) {
    if (!date) return std::nullopt;
    // Date only, without a time of day, and in the default time zone, so the same moment can give
    // different days on two machines.
    return platform::formatDate(*date, platform::DateStyle::Medium, platform::DateStyle::None, platform::TimeZone::defaultZone());
}

std::string QNFolder::fileSystemSafeName() const {
    return QNAlbumPath::fileSafeNameForString(orEmpty(displayName()));
}

void QNFolder::clearMasterLocationCache() { lockedSet(m_masterLocation, std::optional<std::string>()); }

void QNFolder::clearMasterLocationCacheForDependentFolders() {
    // The subtree includes this folder, so its own text is cleared too. Each text holds the names
    // of folders above it, which is why the whole branch is affected.
    if (std::optional<ZbModelSet> subtree = foldersForFolder(self())) {
        for (const ZbModelPtr& m : *subtree) {
            if (auto f = std::dynamic_pointer_cast<QNFolder>(m)) f->clearMasterLocationCache();
        }
    }
}

std::string QNFolder::description() const { return QNModel::description() + " name = " + orEmpty(name()); }

// ---- Class side ----

std::optional<ZbModelSet> QNFolder::allFoldersFromDatabase(const DatabasePtr& database) {
    return modelsFromDatabaseWhereArgs(database, std::nullopt, Value(Array{}));
}

std::optional<ZbModelSet> QNFolder::foldersFromDatabaseWithFolderType(const DatabasePtr& database, int32_t type) {
    return modelsFromDatabaseWhere(database, std::string("folderType=?"), Value(type));
}

std::optional<ZbModelSet> QNFolder::allProjectsFromDatabase(const DatabasePtr& database) {
    return modelsFromDatabaseWhere(database, std::string("folderType=2 and isMagic=0 and isInTrash=0"));
}

std::optional<ZbModelSet> QNFolder::allProjectsWhereArgs(const std::optional<std::string>& where, const Value& args) {
    if (!where) return allProjectsFromDatabase(nullptr);
    // The brackets keep an or in the caller's condition from escaping the fixed tests. args
    // answers only the caller's placeholders, as the fixed part has none.
    return modelsFromDatabaseWhereArgs(nullptr, "folderType=2 and isMagic=0 and isInTrash=0 and (" + *where + ")", args);
}

std::optional<ZbModelSet> QNFolder::projectsForFolder(const QNFolderPtr& folder) {
    if (!folder) return std::nullopt;
    // The subtree includes the folder itself, so a project passed in is part of the result.
    return foldersForFolderPathFolderTypesFromDatabase(folder->folderPath(), ValueSet{Value(kQNFolderTypeProject)}, folder->qnDatabase());
}

std::optional<ValueSet> QNFolder::projectUuidsForFolder(const QNFolderPtr& folder) {
    if (!folder) return std::nullopt;
    return folderUuidsForFolderPathFolderTypesFromDatabase(folder->folderPath(), ValueSet{Value(kQNFolderTypeProject)}, folder->qnDatabase());
}

std::optional<ZbModelSet> QNFolder::foldersForFolderPathFolderTypesFromDatabase(const std::optional<std::string>& path, const ValueSet& types,
                                                                                const DatabasePtr& database) {
    if (!path || types.empty()) return std::nullopt;
    SubtreeClause sub = subtreeClause(*path);
    return modelsFromDatabaseWhereArgs(database, "folderType in (#?) and " + sub.where, Value(withArgs(Array{Value(types)}, sub.args)));
}

std::optional<ValueSet> QNFolder::folderUuidsForFolderPathFolderTypesFromDatabase(const std::optional<std::string>& path, const ValueSet& types,
                                                                                  const DatabasePtr& database) {
    if (!path || types.empty()) return std::nullopt;
    SubtreeClause sub = subtreeClause(*path);
    return modelUuidsFromDatabaseWhereArgs(database, "folderType in (#?) and " + sub.where, Value(withArgs(Array{Value(types)}, sub.args)));
}

std::optional<ZbModelSet> QNFolder::foldersForFolderPathFromDatabase(const std::optional<std::string>& path, const DatabasePtr& database) {
    if (!path) return std::nullopt;
    // No type test here: folders of any type in the branch are returned, the top one included.
    SubtreeClause sub = subtreeClause(*path);
    return modelsFromDatabaseWhereArgs(database, sub.where, Value(sub.args));
}

std::optional<ValueSet> QNFolder::folderUuidsForFolderPathFromDatabase(const std::optional<std::string>& path, const DatabasePtr& database) {
    if (!path) return std::nullopt;
    SubtreeClause sub = subtreeClause(*path);
    return modelUuidsFromDatabaseWhereArgs(database, sub.where, Value(sub.args));
}

std::optional<ZbModelSet> QNFolder::foldersForFolder(const QNFolderPtr& folder) {
    if (!folder) return std::nullopt;
    return foldersForFolderPathFromDatabase(folder->folderPath(), folder->qnDatabase());
}

std::optional<ValueSet> QNFolder::folderUuidsForFolder(const QNFolderPtr& folder) {
    if (!folder) return std::nullopt;
    return folderUuidsForFolderPathFromDatabase(folder->folderPath(), folder->qnDatabase());
}

QNFolderPtr QNFolder::folderWithNameInFolder(const std::optional<std::string>& name, const QNFolderPtr& folder) {
    if (!name || !folder) return nullptr;
    // If several children share the name, one of them is returned.
    return std::dynamic_pointer_cast<QNFolder>(
        anyModelFromDatabaseWhere(folder->qnDatabase(), std::string("name=? and parentFolderUuid=?"), Value(*name), Value(orEmpty(folder->uuid()))));
}

std::optional<ValueSet> QNFolder::folderUuidsForParentUuidsFromDatabase(const ValueSet& parentUuids, const DatabasePtr& database) {
    if (parentUuids.empty()) return std::nullopt;
    return modelUuidsFromDatabaseWhere(database, std::string("parentFolderUuid in (#?)"), Value(parentUuids));
}

namespace {

// Adds what is new of a level and answers it, so a cycle ends the walk.
ValueSet addNew(ValueSet& uuids, const std::optional<ValueSet>& level) {
    // Filled only with uuids that insert accepted as new, so each is followed once. Null entries
    // fail the isString test.
    ValueSet added;
    if (!level) return added;
    for (const Value& v : *level) {
        if (v.isString() && uuids.insert(v)) added.insert(v);
    }
    return added;
}

}  // namespace

void QNFolder::expandSetToIncludeAllChildrenFolderUuidsFromDatabase(ValueSet& uuids, const DatabasePtr& database) {
    if (uuids.empty()) return;
    // Each later round asks only for the children of the last round's additions. From A with
    // children B and C, and D below B, the rounds add B and C, then D, then nothing.
    for (ValueSet level = addNew(uuids, folderUuidsForParentUuidsFromDatabase(uuids, database)); !level.empty();
         level = addNew(uuids, folderUuidsForParentUuidsFromDatabase(level, database))) {
    }
}

void QNFolder::expandSetToIncludeAllParentFolderUuidsFromDatabase(ValueSet& uuids, const DatabasePtr& database) {
    if (uuids.empty()) return;
    auto parentsOf = [&](const ValueSet& level) {
        // Distinct parents, since siblings share one. A folder without a parent gives null, which
        // addNew drops.
        return selectDistinctFromDatabaseWhere("parentFolderUuid", database, std::string("uuid in (#?)"), Value(level));
    };
    for (ValueSet level = addNew(uuids, parentsOf(uuids)); !level.empty(); level = addNew(uuids, parentsOf(level))) {
    }
}

// The second argument is ignored: a missing folder is not created, and the answer is null.
QNFolderPtr QNFolder::builtinSmartAlbumsFolderForDatabaseCreateIfMissing(const DatabasePtr& database, bool) {
    return std::dynamic_pointer_cast<QNFolder>(modelForUuidFromDatabase(std::string(QNFolderBuiltinSmartAlbumFolderFixedUuid), database));
}

QNFolderPtr QNFolder::trashFolderForDatabase(const DatabasePtr& database) {
    return std::dynamic_pointer_cast<QNFolder>(modelForUuidFromDatabase(std::string(QNFolderTrashFolderFixedUuid), database));
}

QNFolderPtr QNFolder::allProjectsFolderForDatabase(const DatabasePtr& database) {
    return std::dynamic_pointer_cast<QNFolder>(modelForUuidFromDatabase(std::string(QNFolderAllProjectsItemFixedUuid), database));
}

QNFolderPtr QNFolder::magicFolderWithNameForDatabase(const std::optional<std::string>& name, const DatabasePtr& database) {
    if (!name) return nullptr;
    return std::dynamic_pointer_cast<QNFolder>(anyModelFromDatabaseWhere(database, std::string("name=? and isMagic=1"), Value(*name)));
}

QNFolderPtr QNFolder::libraryFolderInDatabase(const DatabasePtr& database) {
    DatabasePtr library = database ? database : QNDatabase::database();
    return library ? library->libraryFolder() : nullptr;
}

Dictionary QNFolder::gatherStacksVersionsCountForMasters(const ZbModelSet& masters) {
    Dictionary counts;
    for (const ZbModelPtr& m : masters) {
        auto master = std::dynamic_pointer_cast<QNMaster>(m);
        auto db = master ? std::dynamic_pointer_cast<QNDatabase>(master->database()) : nullptr;
        std::shared_ptr<QNVersionEntity> versions = db ? db->versionEntity() : nullptr;
        if (!versions) continue;
        // The master's own list of versions takes this over once masters have it.
        std::optional<ZbModelSet> ofMaster = versions->modelsWhere(std::string("masterUuid=?"), Value(orEmpty(master->uuid())));
        if (!ofMaster) continue;
        for (const ZbModelPtr& v : *ofMaster) {
            auto version = std::dynamic_pointer_cast<QNVersion>(v);
            std::optional<std::string> stack = version ? version->stackUuid() : std::nullopt;
            if (!stack) continue;
            const Value* now = counts.find(*stack);
            // Counts add up across masters: a stack with 1 version of one master and 2 of another
            // ends at 3. Only versions of the given masters are included.
            counts.set(*stack, Value(static_cast<long long>((now ? now->longLongValue() : 0) + 1)));
        }
    }
    return counts;
}

ValueSet QNFolder::builtinFolderUuids() {
    // The stream folder's uuid is not among these five.
    return ValueSet{Value(QNFolderLibraryFolderFixedUuid), Value(QNFolderBuiltinSmartAlbumFolderFixedUuid), Value(QNFolderTrashFolderFixedUuid),
                    Value(QNFolderAllProjectsItemFixedUuid), Value(QNFolderVaultsFolderFixedUuid)};
}

}  // namespace RM31_
