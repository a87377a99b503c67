// The media objects of one group: which container a group stands for,
// whether its objects wait until asked, how an album, a project or a folder
// finds them in the catalogue, stack picks and the album's sort order, and
// the counts by media type.

#include <algorithm>

#include "BrindleFix.h"
#include "QNAlbum.h"
#include "QNAlbumEntity.h"
#include "QNCustomSortOrder.h"
#include "QNDatabase.h"
#include "QNFolder.h"
#include "QNFolderEntity.h"
#include "QNStackEntry.h"
#include "QNStackEntryEntity.h"
#include "QNStackState.h"
#include "QNStackStateEntity.h"
#include "QNVersionEntity.h"
#include "Strings.h"
#include "SystemLog.h"
#include "VEHostConstants.h"
#include "VEPrismara31MediaObjectsProvider.h"
#include "VEPrismara31Plugin.h"
#include "ZbRidIndex.h"

using platform::Dictionary;
using platform::Value;

namespace {

using Clock = VEPerfLoggerPrismara31::Clock;

// The stack filter of mediaObjectsForVersionUuidsSortForAlbum compares albumSubclass() with this.
// An album of this subclass that is not magic shows every member of a stack whose state names no
// pick.
constexpr int32_t kUserSmartAlbumSubclass = 2;

// The album reads the catalogue's lists it is handed and never changes them.
std::shared_ptr<ZbRidList> readOnly(const std::shared_ptr<const ZbRidList>& list) { return std::const_pointer_cast<ZbRidList>(list); }

// A step over many items asks the fetch's canceler once every so many
// items: a cancel ends the step soon, at no cost worth measuring.
constexpr size_t kCancelStride = 256;
// With a stride of 256 the canceler is asked at i = 0, 256, 512 and so on, so a caller that passes
// 0 asks it at once. A null canceler stops nothing.
bool stopAt(const ZbKCanceler* canceler, size_t i) { return canceler && i % kCancelStride == 0 && canceler->canceled(); }

// Thrown by the comparison in sortObjects and caught there. It carries nothing, as
// std::stable_sort offers a comparison no other way to end early.
struct SortCanceled {};

// ---- Sorting ------------------------------------------------------------------

// What the sort keys of one object read, taken from it once; texts compare
// through keys made once per object.
struct Sortable {
    // A second reference to the object, so the caller's vector stays whole while these items are
    // being moved about.
    VEMediaObjectPtr object;
    std::string nameKey;
    // A field the chosen keys do not use stays null and its text key stays empty, so a comparison
    // may read only the keys that were filled.
    Value date, projectDate, rating, fileName, keywords;
    std::string fileNameKey, keywordsKey;
};

// A missing value sorts first; numbers and dates by value, texts as texts.
int compareOrderedValues(const Value& a, const Value& b) {
    // Two missing values count as equal, which lets the next key decide. The order is that of an
    // ascending sort: a descending one reverses it and puts missing values last.
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull() ? 0 : a.isNull() ? -1 : 1;
    if (a.isString() && b.isString()) return platform::compare(a.string(), b.string());
    // Reached when at most one side is a text. A date counts by its seconds and anything else by
    // its doubleValue(), so a date and a plain number are compared on one scale.
    double x = a.isDate() ? a.date().seconds : a.doubleValue();
    double y = b.isDate() ? b.date().seconds : b.doubleValue();
    return x < y ? -1 : x > y ? 1 : 0;
}

// Compares ready-made keys byte by byte and brings the result to -1, 0 or 1. Both keys must come
// from the same key function, as a numeric key and a collation key have no common order.
int compareKeys(const std::string& a, const std::string& b) {
    const int r = a.compare(b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// What an album can be sorted by. Each value needs its case in compareByKey and its reading step
// in sortObjects, or items would compare on unfilled fields.
enum class SortKey { Name, Date, ProjectDate, Rating, FileName, Keywords };

// Answers in ascending terms whatever the album wants. The comparison in sortObjects applies the
// direction, so reversing here as well would undo it.
int compareByKey(const Sortable& a, const Sortable& b, SortKey key) {
    switch (key) {
        case SortKey::Name: return compareKeys(a.nameKey, b.nameKey);
        case SortKey::Date: return compareOrderedValues(a.date, b.date);
        case SortKey::ProjectDate: return compareOrderedValues(a.projectDate, b.projectDate);
        case SortKey::Rating: return compareOrderedValues(a.rating, b.rating);
        case SortKey::FileName:
            // The text keys exist only where the file name is a text. If either side has none, the
            // raw values decide instead, and a missing file name sorts first.
            if (a.fileName.isString() && b.fileName.isString()) return compareKeys(a.fileNameKey, b.fileNameKey);
            return compareOrderedValues(a.fileName, b.fileName);
        case SortKey::Keywords:
            // Missing keywords are ordered by the caller: last in either direction.
            if (!a.keywords.isString() || !b.keywords.isString()) return 0;
            return compareKeys(a.keywordsKey, b.keywordsKey);
    }
    return 0;
}

// The sort keys of an album's key path; nothing when it keeps the order given.
std::optional<std::vector<SortKey>> sortKeysForKeyPath(const std::string& keyPath) {
    using K = SortKey;
    // The first key decides and the later ones break ties. With "basicProperties.MainRating", two
    // versions rated 3 are ordered by date. Paths that begin with the project date put it before
    // the keys of the plain path.
    static const std::pair<const char*, std::vector<SortKey>> kTable[] = {
        {"exifProperties.ImageDate", {K::Date, K::Name}},
        {"basicProperties.projectDate&exifProperties.ImageDate", {K::ProjectDate, K::Date, K::Name}},
        {"basicProperties.VersionName", {K::Name, K::Date}},
        {"basicProperties.projectDate&basicProperties.VersionName", {K::ProjectDate, K::Name, K::Date}},
        {"iptcProperties.Keywords", {K::Keywords, K::Date}},
        {"basicProperties.projectDate&iptcProperties.Keywords", {K::ProjectDate, K::Keywords, K::Date}},
        {"basicProperties.MainRating", {K::Rating, K::Date}},
        {"basicProperties.projectDate&basicProperties.MainRating", {K::ProjectDate, K::Rating, K::Date}},
        {"basicProperties.FileName", {K::FileName, K::Date}},
    };
    // The whole path must match an entry. It is not split at "&", so a new combination needs an
    // entry of its own.
    for (const auto& [path, keys] : kTable)
        if (keyPath == path) return keys;
    return std::nullopt;
}

// False when the canceler stopped it, `objects` left as it was.
bool sortObjects(std::vector<VEMediaObjectPtr>& objects, const std::vector<SortKey>& keys, bool ascending, const ZbKCanceler* canceler) {
    // Properties are read only for keys in the list, which saves a lookup per object for each key
    // that plays no part.
    auto uses = [&](SortKey k) { return std::find(keys.begin(), keys.end(), k) != keys.end(); };
    std::vector<Sortable> items;
    items.reserve(objects.size());
    for (VEMediaObjectPtr& object : objects) {
        // One item is added in each pass, so the size of the list is also the index of the current
        // object.
        if (stopAt(canceler, items.size())) return false;
        // The object is copied and not moved: a cancel in a later pass must still find every
        // object in the caller's vector.
        Sortable s{object, {}, {}, {}, {}, {}, {}, {}, {}};
        // An object without a name gets the key of an empty text, so names need no separate rule
        // for missing values.
        if (uses(SortKey::Name)) s.nameKey = caseInsensitiveNumericKey(object->name().value_or(""));
        if (uses(SortKey::Date)) s.date = object->sourcePropertyForKey(VEPrismaraDateAsTimerIntervalKey);
        if (uses(SortKey::ProjectDate)) s.projectDate = object->sourcePropertyForKey("projectDate");
        if (uses(SortKey::Rating)) s.rating = object->sourcePropertyForKey(VEPrismaraRatingKey);
        if (uses(SortKey::FileName)) {
            s.fileName = object->sourcePropertyForKey("fileName");
            if (s.fileName.isString()) s.fileNameKey = caseInsensitiveNumericKey(s.fileName.string());
        }
        if (uses(SortKey::Keywords)) {
            s.keywords = object->sourcePropertyForKey("keywordNamesAsString");
            if (s.keywords.isString()) s.keywordsKey = platform::collationKey(s.keywords.string(), platform::kCompareCaseInsensitive);
        }
        items.push_back(std::move(s));
    }
    // The comparison throws to leave the sort; `objects` still holds every object.
    size_t comparisons = 0;
    // A strict order, as std::stable_sort requires: objects equal in every key answer false both
    // ways. The counter is captured by reference, so copies of the comparison made by the
    // algorithm share one count.
    auto before = [&](const Sortable& a, const Sortable& b) {
        if (stopAt(canceler, ++comparisons)) throw SortCanceled{};
        for (SortKey key : keys) {
            if (key == SortKey::Keywords) {
                // Objects without keywords come last in either direction.
                bool aMissing = !a.keywords.isString(), bMissing = !b.keywords.isString();
                // Returned without regard to the direction: an object with keywords goes before
                // one without, ascending or descending.
                if (aMissing != bMissing) return bMissing;
                // With keywords missing on both sides the next key decides, which by the table is
                // the date.
                if (aMissing) continue;
            }
            int c = compareByKey(a, b, key);
            // A descending sort reverses the tie-breaking keys too: with rating and date, equal
            // ratings then run from the latest date to the earliest.
            if (c != 0) return ascending ? c < 0 : c > 0;
        }
        return false;
    };
    try {
        // Stability matters: objects equal in every key keep the order in which the caller gave
        // them.
        std::stable_sort(items.begin(), items.end(), before);
    } catch (const SortCanceled&) {
        // The half-sorted items are dropped. Nothing has been written back yet, so the caller's
        // vector still has its first order.
        return false;
    }
    // There are as many items as objects, so every slot is overwritten exactly once.
    for (size_t i = 0; i < items.size(); ++i) objects[i] = std::move(items[i].object);
    return true;
}

// One shared empty list stands in for a missing one, so the queries and intersections here are
// handed a list and not null. It lives as long as the program, so a raw pointer taken from it
// stays valid.
std::shared_ptr<const ZbRidList> emptyList() {
    static const auto empty = std::make_shared<const ZbRidList>();
    return empty;
}

}  // namespace

// ---- Containers of groups -----------------------------------------------------

std::shared_ptr<VEMediaObjectsProvider> VEPrismara31Plugin::mediaObjectsProviderForGroup(const VEMediaGroupPtr& group) {
    return std::make_shared<VEPrismara31MediaObjectsProvider>(std::static_pointer_cast<VEPrismara31Plugin>(shared_from_this()), group);
}

// Resolves the group's ID in the snapshot's catalogue. Null means no group, no snapshot or
// database, an empty ID, or no record of that ID.
ZbModelPtr VEPrismara31Plugin::albumOrFolderForGroup(const VEMediaGroupPtr& group, const VEPrismara31LoadSnapshot* snapshot) const {
    if (!group || !snapshot || !snapshot->_database) return nullptr;
    const std::string id = group->ID();
    if (id.empty()) return nullptr;
    const QNDatabasePtr& db = snapshot->_database;
    // The Driftroll group shows its folder's implicit album: a fetch then
    // finds what the build found, where the folder would gather nothing.
    if (group->typeIdentifier() == VEPrismaraDriftrollAlbumTypeIdentifier) {
        // The ID of such a group is looked up as a folder's UUID alone. If there is no such folder
        // the answer is null, and the albums are not tried.
        auto folders = db->folderEntity();
        auto folder = folders ? std::dynamic_pointer_cast<QNFolder>(folders->modelForUuid(id)) : nullptr;
        return folder ? folder->implicitAlbum() : nullptr;
    }
    // Albums are asked first, so an album wins if a folder has the same ID.
    if (auto albums = db->albumEntity())
        if (ZbModelPtr album = albums->modelForUuid(id)) return album;
    if (auto folders = db->folderEntity()) return folders->modelForUuid(id);
    return nullptr;
}

// The fixed All Projects ID waits whatever the record's class. Albums wait except the three named
// here, folders wait when they are plain folders or project subfolders, and a project's folder
// does not, unless it has that fixed ID.
bool VEPrismara31Plugin::shouldDeferMediaObjectsRetrievalForContainer(const ZbModelPtr& record) {
    if (!record) return false;
    const std::string uuid = record->uuid().value_or("");
    if (uuid == QNFolderAllProjectsItemFixedUuid) return true;
    if (std::dynamic_pointer_cast<QNAlbum>(record)) return uuid != "peopleAlbum" && uuid != "placesAlbum" && uuid != "allPlacedPhotosAlbum";
    if (auto folder = std::dynamic_pointer_cast<QNFolder>(record))
        return folder->folderType() == kQNFolderTypeFolder || folder->folderType() == kQNFolderTypeProjectSubfolder;
    return false;
}

// Decides by the group's type alone, without a look into the catalogue, so it also works for a
// group whose record cannot be found.
bool VEPrismara31Plugin::isFolderLikeGroup(const VEMediaGroupPtr& group) {
    if (!group) return false;
    const std::string& type = group->typeIdentifier();
    return type == VEPrismaraLibraryFolderTypeIdentifier || type == VEPrismaraFolderAlbumTypeIdentifier ||
           type == VEPrismaraLibraryAlbumsTypeIdentifier || type == VEPrismaraProjectFolderAlbumTypeIdentifier;
}

// ---- Objects of containers ------------------------------------------------------

std::vector<VEMediaObjectPtr> VEPrismara31Plugin::mediaObjectsForAlbumOrFolderInGroup(const ZbModelPtr& container, const VEMediaGroupPtr& group,
                                                                                       const VEPrismara31LoadSnapshot& snapshot,
                                                                                       const std::shared_ptr<ZbKCanceler>& canceler) {
    // The folder is tried first because the album path takes whatever is left. A container that is
    // neither becomes a null album and ends as an empty list, and so does the missing answer for
    // faces and places.
    if (auto folder = std::dynamic_pointer_cast<QNFolder>(container)) return mediaObjectsForFolderInGroup(folder, group, snapshot);
    return mediaObjectsForAlbum(std::dynamic_pointer_cast<QNAlbum>(container), snapshot, canceler).value_or(std::vector<VEMediaObjectPtr>{});
}

std::optional<std::vector<VEMediaObjectPtr>> VEPrismara31Plugin::mediaObjectsForAlbum(const std::shared_ptr<QNAlbum>& album,
                                                                                      const VEPrismara31LoadSnapshot& snapshot,
                                                                                      const std::shared_ptr<ZbKCanceler>& canceler) {
    // An empty list means there is nothing to show. The missing answer below is kept for faces and
    // places albums, so a caller can tell the two apart.
    if (!album) return std::vector<VEMediaObjectPtr>{};
    const std::string type = groupTypeIdentifierForObject(album);
    if (type == VEPrismaraFacesAlbumTypeIdentifier || type == VEPrismaraPlacesAlbumTypeIdentifier) return std::nullopt;
    const auto start = Clock::now();
    std::shared_ptr<const ZbRidList> restriction = snapshot._versionIdList ? snapshot._versionIdList : emptyList();
    // A cancelled query answers what it found until then. A smart album
    // compiles its stored query for this library and evaluates it here.
    // Each later step stops too once the fetch is cancelled; what it answers
    // then is dropped.
    std::shared_ptr<ZbRidList> ids = album->versionIdsViaSqlRestrictedToIdsCanceler(readOnly(restriction), canceler);
    // The row ids become version UUIDs here, because the custom order and the master image list
    // both work with UUIDs.
    std::vector<std::string> uuids = ids ? versionUuidsForVersionIds(*ids, snapshot, canceler.get()) : std::vector<std::string>{};
    // Passing 0 asks the canceler at this moment, so a cancelled fetch skips the custom sort,
    // which takes no canceler itself.
    if (album->isCustomSorted() && !stopAt(canceler.get(), 0)) uuids = customSortVersionUuidsForAlbum(uuids, album);
    // The custom order must be applied before this call: it keeps the order of the UUIDs for a
    // custom sorted album and sorts by the key path for others.
    std::vector<VEMediaObjectPtr> objects = mediaObjectsForVersionUuidsSortForAlbum(uuids, album, snapshot, canceler.get());
    if (auto perf = perfLogger()) perf->recordMediaObjectsForAlbumTime(start);
    return objects;
}

std::vector<VEMediaObjectPtr> VEPrismara31Plugin::mediaObjectsForFolderInGroup(const std::shared_ptr<QNFolder>& folder, const VEMediaGroupPtr& group,
                                                                               const VEPrismara31LoadSnapshot& snapshot) {
    std::vector<VEMediaObjectPtr> objects;
    if (!folder) return objects;
    const auto start = Clock::now();
    const int32_t type = folder->folderType();
    // A project's objects come from the versions that name it, not from its child groups. They
    // then go through the same custom order, stack picks and sort as an album's, using the
    // folder's implicit album.
    if (type == kQNFolderTypeProject) {
        const std::string uuid = folder->uuid().value_or("");
        std::vector<std::string> uuids = versionUuidsOfProject(uuid, snapshot);
        std::shared_ptr<QNAlbum> implicit = folder->implicitAlbum();
        if (implicit && implicit->isCustomSorted()) uuids = customSortVersionUuidsForAlbum(uuids, implicit);
        objects = mediaObjectsForVersionUuidsSortForAlbum(uuids, implicit, snapshot);
        if (!objects.empty() && group) {
            // The first object speaks for the whole project, as its versions were found through
            // one project UUID. With no objects the group keeps its attributes and its name.
            const Value projectDate = objects.front()->sourcePropertyForKey("projectDate");
            if (!projectDate.isNull()) {
                // The attributes are copied, changed and set back, so the group's other entries
                // survive.
                Dictionary attributes = group->attributes();
                attributes.set("projectDate", projectDate);
                group->setAttributes(std::move(attributes));
                // Only a group without a name is named after the date. A name it already has is
                // left alone.
                if (group->name().empty())
                    group->setName(QNFolder::localizedNameFromDate(projectDate.isDate() ? std::optional(projectDate.date()) : std::nullopt).value_or(""));
            }
        }
    } else if ((type == kQNFolderTypeFolder || type == kQNFolderTypeProjectSubfolder) && group) {
        // A folder gathers the IDs of its child groups' objects, each ID once at its first place:
        // children with A, B and B, C give A, B, C. Without a group there are no children to ask
        // and the result is empty.
        std::vector<std::string> uuids;
        std::unordered_set<std::string> seen;
        for (const VEMediaGroupPtr& child : group->childGroups())
            for (const VEMediaObjectPtr& object : child->mediaObjectsAsync())
                if (seen.insert(object->ID()).second) uuids.push_back(object->ID());
        std::shared_ptr<QNAlbum> implicit = folder->implicitAlbum();
        if (implicit && implicit->isCustomSorted()) uuids = customSortVersionUuidsForAlbum(uuids, implicit);
        // The IDs are looked up afresh in this snapshot, so a child's object that is not in its
        // master image list drops out.
        objects = mediaObjectsForVersionUuidsSortForAlbum(uuids, implicit, snapshot);
    }
    if (auto perf = perfLogger()) perf->recordMediaObjectsForFolderTime(start);
    return objects;
}

std::vector<std::string> VEPrismara31Plugin::customSortVersionUuidsForAlbum(const std::vector<std::string>& uuids,
                                                                            const std::shared_ptr<QNAlbum>& album) {
    // Without an album, a custom sort or a stored order the UUIDs come back as they were given.
    // The same holds when the order gives no answer.
    if (!album || !album->isCustomSorted()) return uuids;
    std::shared_ptr<QNCustomSortOrder> order = album->customSortOrder();
    if (!order) return uuids;
    platform::Array values;
    for (const std::string& uuid : uuids) values.push_back(Value(uuid));
    return order->sortVersionUuidsForAlbum(Value(std::move(values)), album).value_or(uuids);
}

// Turns UUIDs into objects in three steps: look each one up, drop stack members the album does not
// show, then sort. A cancel in the loop or the sort gives an empty list, not a partial one.
std::vector<VEMediaObjectPtr> VEPrismara31Plugin::mediaObjectsForVersionUuidsSortForAlbum(const std::vector<std::string>& uuids,
                                                                                          const std::shared_ptr<QNAlbum>& album,
                                                                                          const VEPrismara31LoadSnapshot& snapshot,
                                                                                          const ZbKCanceler* canceler) {
    std::vector<VEMediaObjectPtr> objects;
    const QNDatabasePtr& db = snapshot._database;
    auto states = db ? db->stackStateEntity() : nullptr;
    auto entries = db ? db->stackEntryEntity() : nullptr;
    const std::string albumUuid = album ? album->uuid().value_or("") : "";
    // Stack answers are asked once per stack.
    std::unordered_map<std::string, std::optional<std::string>> firstEntryOfStack;  // nullopt: no entries
    std::unordered_map<std::string, std::shared_ptr<QNStackState>> stateOfStack;
    // Records that a stack was asked even when no state was found, so a stack without a state
    // costs one query and not one per member.
    std::unordered_set<std::string> stackAsked;

    for (size_t i = 0; i < uuids.size(); ++i) {
        if (stopAt(canceler, i)) return {};
        const std::string& uuid = uuids[i];
        auto found = snapshot._masterImageList.find(uuid);
        // A UUID that the snapshot's master image list does not hold is passed over without a
        // message.
        if (found == snapshot._masterImageList.end() || !found->second) continue;
        const VEMediaObjectPtr& object = found->second;
        const Value stack = object->sourcePropertyForKey("stackUuid");
        // Stack picks belong to an album. Objects outside a stack are kept, and so is every object
        // when there is no album or no table of states.
        if (!stack.isString() || !album || !states) {
            objects.push_back(object);
            continue;
        }
        const std::string& stackUuid = stack.string();
        if (stackAsked.insert(stackUuid).second)
            stateOfStack[stackUuid] =
                std::dynamic_pointer_cast<QNStackState>(states->anyModelWhere(std::string("stackUuid=? and albumUuid=?"), Value(stackUuid), Value(albumUuid)));
        const std::shared_ptr<QNStackState>& state = stateOfStack[stackUuid];
        // The album has no state for this stack, so all its members that were asked for are shown.
        if (!state) {
            objects.push_back(object);
            continue;
        }
        const std::string pick = state->albumPick().value_or("");
        // A pick hides the rest of the stack: of A, B and C with pick B, only B stays. If the pick
        // is not among the UUIDs, none of the stack appears.
        if (!pick.empty()) {
            if (object->ID() == pick) objects.push_back(object);
            continue;
        }
        // The entries are read only for a stack with a state but no pick, and once for that stack.
        if (!firstEntryOfStack.count(stackUuid)) {
            std::optional<std::string> first;
            std::optional<ZbModelSet> members = entries ? entries->modelsWhere(std::string("stackUuid=?"), Value(stackUuid)) : std::nullopt;
            std::shared_ptr<QNStackEntry> lowest;
            if (members)
                for (const ZbModelPtr& m : *members) {
                    auto e = std::dynamic_pointer_cast<QNStackEntry>(m);
                    // The lowest order number wins, so numbers 2, 0, 1 choose the entry with 0. On
                    // a tie the entry met first stays.
                    if (e && (!lowest || e->orderNumber() < lowest->orderNumber())) lowest = e;
                }
            // An entry without a version UUID gives an empty text, which is not the same as no
            // entries: the latter shows every member.
            if (lowest) first = lowest->versionUuid().value_or("");
            firstEntryOfStack[stackUuid] = first;
        }
        const std::optional<std::string>& first = firstEntryOfStack[stackUuid];
        // Without a pick a member stays if the stack has no entries, if it is the first entry, or
        // if the album is a non-magic one of the user smart subclass.
        if (!first || *first == object->ID() || (!album->isMagic() && album->albumSubclass() == kUserSmartAlbumSubclass)) objects.push_back(object);
    }

    // No album means by name, ascending. A custom sorted album is not sorted here, as that would
    // destroy the order its UUIDs came in.
    if (!album) {
        if (!sortObjects(objects, {SortKey::Name}, true, canceler)) return {};
    } else if (!album->isCustomSorted()) {
        // An empty or unknown key path is logged, and the objects stay in the order of the UUIDs.
        const std::string keyPath = album->sortKeyPath().value_or("");
        if (std::optional<std::vector<SortKey>> keys = sortKeysForKeyPath(keyPath)) {
            if (!sortObjects(objects, *keys, album->sortAscending(), canceler)) return {};
        } else
            platform::systemLog("unhandled sortKeyPath: " + keyPath + " for album: " + album->description());
    }
    return objects;
}

std::vector<std::string> VEPrismara31Plugin::versionUuidsOfProject(const std::string& projectUuid, const VEPrismara31LoadSnapshot& snapshot) {
    if (snapshot._versionIdsByProjectRead) {
        // The catalogue's rows named each version's project: its qualifying
        // versions, by row id, as the index below gives them.
        std::vector<std::string> uuids;
        // Once the rows have been read, a project missing from the map has no qualifying versions.
        // The slower lookup below is not tried.
        auto found = snapshot._versionIdsByProjectUuid.find(projectUuid);
        if (found == snapshot._versionIdsByProjectUuid.end()) return uuids;
        uuids.reserve(found->second.size());
        for (int64_t id : found->second)
            if (auto uuid = snapshot._versionUuidForId.find(id); uuid != snapshot._versionUuidForId.end()) uuids.push_back(uuid->second.str());
        return uuids;
    }
    std::shared_ptr<ZbRidList> ids;
    auto versions = snapshot._database ? snapshot._database->versionEntity() : nullptr;
    if (versions) {
        if (auto index = versions->ridIndexForFieldName("projectUuid")) {
            // The copy is needed because the list is narrowed in place further down, and the
            // index's own list must keep its rows. A value the index does not know leaves no list,
            // which becomes an empty one.
            if (auto list = index->indexForValue(Value(projectUuid))) ids = list->copy();
        } else {
            // The query runs only when the field has no index, not when the index has no entry for
            // the project.
            ids = versions->selectDistinctListWhere("modelId", std::string("projectUuid=?"), Value(projectUuid));
        }
    }
    if (!ids) ids = std::make_shared<ZbRidList>();
    // Keeps only the snapshot's qualifying versions. A snapshot without such a list leaves
    // nothing.
    ids->andRids(snapshot._versionIdList ? snapshot._versionIdList.get() : emptyList().get());
    return versionUuidsForVersionIds(*ids, snapshot);
}

std::vector<std::string> VEPrismara31Plugin::versionUuidsForVersionIds(const ZbRidList& ids, const VEPrismara31LoadSnapshot& snapshot,
                                                                      const ZbKCanceler* canceler) {
    std::vector<std::string> uuids;
    size_t seen = 0;
    bool stopped = false;
    ids.forEachRid([&](uint64_t rid) {
        // The walk cannot be broken off from inside, so after a cancel the flag makes each further
        // call return at once. The counter starts at 0, so the canceler is asked at the first row.
        if (stopped || (stopped = stopAt(canceler, seen++))) return;
        auto found = snapshot._versionUuidForId.find(static_cast<int64_t>(rid));
        if (found != snapshot._versionUuidForId.end()) uuids.push_back(found->second.str());
    });
    // The part collected before a cancel is dropped, so a caller never takes it for the full list.
    if (stopped) return {};
    return uuids;
}

// ---- Counts -------------------------------------------------------------------

uint64_t VEPrismara31Plugin::mediaObjectsCountForGroupWithMediaTypeMask(const VEMediaGroupPtr& group, uint32_t mask) {
    VEPrismara31LoadSnapshotPtr snapshot = loadSnapshot();
    // A missing snapshot gives no container, so the check below also guards the uses of the
    // snapshot after it.
    ZbModelPtr container = albumOrFolderForGroup(group, snapshot.get());
    if (!container) return 0;
    std::shared_ptr<QNAlbum> album = std::dynamic_pointer_cast<QNAlbum>(container);
    // A folder is counted through its implicit album. A folder without one counts as 0.
    if (auto folder = std::dynamic_pointer_cast<QNFolder>(container)) album = folder->implicitAlbum();
    if (!album) return 0;
    uint64_t count = 0;
    // The bits are 1 for audio, 2 for images and 4 for videos, so a mask of 6 adds images and
    // videos. The table holds addresses of the snapshot's members, so the snapshot must outlive
    // the loop.
    const std::pair<uint32_t, const std::shared_ptr<const ZbRidList>*> lists[] = {
        {1, &snapshot->_audioVersionIdList}, {2, &snapshot->_imageVersionIdList}, {4, &snapshot->_videoVersionIdList}};
    for (const auto& [bit, list] : lists) {
        // An empty or missing list cannot add to the count, so its query is spared.
        if (!(mask & bit) || !*list || (*list)->isEmpty()) continue;
        if (std::shared_ptr<ZbRidList> ids = album->versionIdsViaSqlRestrictedToIds(readOnly(*list))) count += ids->count();
    }
    return count;
}

// ---- Children and maps --------------------------------------------------------

void VEPrismara31Plugin::obtainMediaObjectsForChildrenInArrayAsync(const VEMediaGroupPtr& group, std::vector<VEMediaObjectPtr>& array, bool async) {
    // Works from the bottom up: what lies below a child comes before the child's own objects. The
    // group's own objects are not added, and an object held by two groups appears twice. The
    // recursion relies on a tree without cycles.
    if (!group) return;
    for (const VEMediaGroupPtr& child : group->childGroups()) {
        if (!child->childGroups().empty()) obtainMediaObjectsForChildrenInArrayAsync(child, array, async);
        std::vector<VEMediaObjectPtr> objects = async ? child->mediaObjectsAsync() : child->mediaObjects();
        array.insert(array.end(), objects.begin(), objects.end());
    }
}

void VEPrismara31Plugin::buildIdToObjectMapIdToGroupMapForRootGroup(std::unordered_map<std::string, VEMediaObjectPtr>* idToObject,
                                                                    std::unordered_map<std::string, VEMediaGroupPtr>* idToGroup,
                                                                    const VEMediaGroupPtr& rootGroup) const {
    // Either map may be null and is then skipped. Objects come from the snapshot, groups from a
    // walk of the tree, and an entry already in a map is replaced.
    if (idToObject)
        if (VEPrismara31LoadSnapshotPtr snapshot = loadSnapshot())
            for (const auto& [uuid, object] : snapshot->_masterImageList) (*idToObject)[uuid.str()] = object;
    if (!idToGroup) return;
    std::unordered_set<VEMediaGroupPtr> groups;
    std::vector<VEMediaGroupPtr> walked;
    _recursiveForMediaGroupObjsSetGroupsSetGroupsArray(rootGroup, nullptr, &groups, &walked);
    // Of two groups with the same ID, the one walked later stays in the map.
    for (const VEMediaGroupPtr& group : walked) (*idToGroup)[group->ID()] = group;
}
