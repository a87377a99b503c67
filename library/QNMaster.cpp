/*
 * Works out where a master's file lies, which records belong to it and which versions were made
 * from it. Paths start from the stored image path, which is absolute, relative to the library's
 * Masters folder, or relative to a volume for a referenced file. Version lookups go through a
 * cache on the database that maps a master's model id to version ids; versions() and the prefetch
 * fill it, and addVersion, removeVersion and clearVersionCache keep it in step. The static
 * functions at the end answer questions about whole sets of masters or versions with one query
 * each.
 */
#include "QNMaster.h"

#include "ClassDescriptor.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNMaster::staticClass() {
    // A function-local static is built once, on the first call, even when several threads make
    // that call together. The strings are the names under which the getters are published, so
    // renaming a C++ method leaves them as they are.
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNMaster>("QNMaster", &QNModel::staticClass())
            .getter<&QNMaster::name>("name")
            .getter<&QNMaster::projectUuid>("projectUuid")
            .getter<&QNMaster::importGroupUuid>("importGroupUuid")
            .getter<&QNMaster::fileVolumeUuid>("fileVolumeUuid")
            .getter<&QNMaster::fileName>("fileName")
            .getter<&QNMaster::type>("type")
            .getter<&QNMaster::subtype>("subtype")
            .getter<&QNMaster::fileIsReference>("fileIsReference")
            .getter<&QNMaster::isExternallyEditable>("isExternallyEditable")
            .getter<&QNMaster::isTrulyRaw>("isTrulyRaw")
            .getter<&QNMaster::isMissing>("isMissing")
            .getter<&QNMaster::hasAttachments>("hasAttachments")
            .getter<&QNMaster::hasNotes>("hasNotes")
            .getter<&QNMaster::imagePath>("imagePath")
            .getter<&QNMaster::fileSize>("fileSize")
            .getter<&QNMaster::duration>("duration")
            .getter<&QNMaster::isInTrash>("isInTrash")
            .getter<&QNMaster::faceDetectionState>("faceDetectionState")
            .getter<&QNMaster::fileAliasData>("fileAliasData")
            .getter<&QNMaster::importGroupName>("importGroupName")
            .build();
    return d;
}

}  // namespace RM31_

#include <algorithm>
#include <map>

#include "FileAlias.h"
#include "QNDatabase.h"
#include "QNImportGroup.h"
#include "QNRatingIndex.h"
#include "QNVersion.h"
#include "QNVolume.h"
#include "RM31_Utilities.h"
#include "Strings.h"
#include "ZbLockedSet.h"
#include "ZbRelationshipCache.h"
#include "ZbRidList.h"

inline namespace RM31_ {

namespace {

// The single ? takes the master's uuid. The prefetch at the end of the file repeats the two
// isOriginal and isInTrash conditions with masterId in place of masterUuid. Both fill the same
// cache, so a change to one condition has to be made in both.
constexpr const char* kUserVersionsOfMaster = "masterUuid=? and isOriginal=0 and isInTrash=0";

// Null entries are skipped, so the result can be shorter than the set.
platform::Array idsOfModels(const ZbModelSet& models) {
    platform::Array ids;
    ids.reserve(models.size());
    for (const ZbModelPtr& m : models) {
        if (m) ids.push_back(m->modelIdAsNumber());
    }
    return ids;
}

// Leaves out null models and models without a uuid, so a query bound to the result sees real uuids
// only.
platform::Array uuidsOfModels(const ZbModelSet& models) {
    platform::Array uuids;
    uuids.reserve(models.size());
    for (const ZbModelPtr& m : models) {
        if (std::optional<std::string> u = m ? m->uuid() : std::nullopt) uuids.push_back(platform::Value(std::move(*u)));
    }
    return uuids;
}

std::string joinedWithSlash(const std::string& a, const std::string& b) { return a + "/" + b; }

}  // namespace

QNMaster::~QNMaster() {
    // A record that never had a row leaves no entry behind.
    if (isPersisted()) return;
    // The database is reached through the entity, and each step may yield nothing: no entity, a
    // database of another class, or no cache. In those cases there is no entry to clear.
    std::shared_ptr<ZbEntity> entity = databaseEntity();
    auto db = entity ? std::dynamic_pointer_cast<QNDatabase>(entity->database()) : nullptr;
    if (db && db->versionIdsForMasterId()) db->versionIdsForMasterId()->clearForeignKeyCacheForKey(modelIdAsNumber());
}

// Only the group's uuid is kept, so importGroup() looks the record up again on each call. A null
// group clears the uuid.
void QNMaster::cacheImportGroup(const std::shared_ptr<QNImportGroup>& group) { cacheImportGroupUuid(group ? group->uuid() : std::nullopt); }

// "IMG_1.cr2" gives "CR2"; a master without a file name gives an empty string.
std::string QNMaster::extension() const {
    std::optional<std::string> name = fileName();
    return name ? platform::uppercaseString(platform::pathExtension(*name)) : std::string();
}

// A null column reads as 0 here; a caller that must tell an unknown size from an empty file asks
// fileSize() instead.
uint64_t QNMaster::size() const {
    platform::Value v = fileSize();
    return v.isNull() ? 0 : v.unsignedLongLongValue();
}

double QNMaster::duration() const {
    platform::Value v = durationAsNumber();
    return v.isNull() ? 0.0 : v.doubleValue();
}

// The master must already be owned by a shared_ptr, since shared_from_this throws
// std::bad_weak_ptr otherwise.
std::shared_ptr<QNMaster> QNMaster::masterNotInTrash() {
    if (isInTrash()) return nullptr;
    return std::static_pointer_cast<QNMaster>(shared_from_this());
}

std::shared_ptr<QNImportGroup> QNMaster::importGroup() const {
    return std::dynamic_pointer_cast<QNImportGroup>(QNImportGroup::modelForUuidFromDatabase(importGroupUuid(), qnDatabase()));
}

std::shared_ptr<QNVolume> QNMaster::fileVolume() const { return QNVolume::volumeForUuidFromDatabase(fileVolumeUuid(), qnDatabase()); }

std::optional<std::string> QNMaster::importGroupName() const {
    std::shared_ptr<QNImportGroup> group = importGroup();
    return group ? group->name() : std::nullopt;
}

// Tells whether the alias data has been read without causing that read, which a call to
// fileAliasData() would do. The lock is taken here because the lazy member is inspected directly
// and not through lazyGet.
bool QNMaster::fileAliasDataIsLoaded() const {
    if (!fileIsReference()) return false;
    std::lock_guard<platform::SpinLock> g(_spinlock);
    return m_fileAliasData.isRead();
}

std::shared_ptr<FileAlias> QNMaster::fileAlias() const {
    std::optional<platform::Data> data = fileAliasData();
    if (!data) return nullptr;
    return FileAlias::fileAliasFromArchiveData(*data);
}

std::optional<std::string> QNMaster::masterFilePath() const {
    return masterFilePathFor(qnDatabase(), imagePath(), fileIsReference(), fileVolumeUuid());
}

// The order of the tests matters. An absolute path is answered before the database is needed, so
// it works with a null one. A relative path of a file in the library, such as "2020/a.jpg", is put
// under the Masters folder, and the volume is looked up for referenced files only.
std::optional<std::string> QNMaster::masterFilePathFor(const std::shared_ptr<QNDatabase>& database, const std::optional<std::string>& path,
                                                       bool fileIsReference, const std::optional<std::string>& fileVolumeUuid) {
    if (!path || path->empty()) return std::nullopt;
    if ((*path)[0] == '/') return path;
    if (!database) return std::nullopt;
    if (!fileIsReference) return joinedWithSlash(database->mastersDirectoryPath(), *path);
    std::shared_ptr<QNVolume> volume = QNVolume::volumeForUuidFromDatabase(fileVolumeUuid, database);
    // An offline volume gives no path at all, so a caller never gets one that points to a volume
    // known to be away.
    if (!volume || volume->isOffline()) return std::nullopt;
    return volume->absolutePathFromRelativePath(*path);
}

// A stored image path wins. Only a master without one gets a path composed from its import group's
// folder and its file name.
std::optional<std::string> QNMaster::managedImagePath() const {
    std::optional<std::string> path = imagePath();
    if (path && !path->empty()) {
        if ((*path)[0] == '/') return path;
        return joinedWithSlash(qnDatabase()->mastersDirectoryPath(), *path);
    }
    return managedImagePathWithPathPrefix(std::nullopt);
}

std::optional<std::string> QNMaster::managedImagePathWithPathPrefix(const std::optional<std::string>& prefix) const {
    std::shared_ptr<QNImportGroup> group = importGroup();
    std::optional<std::string> masters = group ? group->mastersPath() : std::nullopt;
    std::optional<std::string> name = fileName();
    // Without an import group there is no managed place for the file.
    if (!masters || !name) return std::nullopt;
    // With the group's folder "/L/Masters/imp", prefix "day1" and name "x.jpg" this gives
    // "/L/Masters/imp/day1/x.jpg". An empty prefix is treated like none, which avoids a double
    // slash.
    if (prefix && !prefix->empty()) return *masters + "/" + *prefix + "/" + *name;
    return joinedWithSlash(*masters, *name);
}

// Follows the same rules as managedImagePathWithPathPrefix, but starts from the group's relative
// path, so the result is not absolute.
std::optional<std::string> QNMaster::relativeManagedImagePathWithPathPrefix(const std::optional<std::string>& prefix) const {
    std::shared_ptr<QNImportGroup> group = importGroup();
    std::optional<std::string> relative = group ? group->relativePath() : std::nullopt;
    std::optional<std::string> name = fileName();
    if (!relative || !name) return std::nullopt;
    if (prefix && !prefix->empty()) return *relative + "/" + *prefix + "/" + *name;
    return joinedWithSlash(*relative, *name);
}

std::optional<std::string> QNMaster::managedPathByRemovingPathPrefix(const std::optional<std::string>& prefix) const {
    std::optional<std::string> folder;
    if (prefix) {
        // For image path "old/day1/x.jpg" and prefix "old", the folder "old/day1" becomes "/day1".
        // The leading slash is then dropped, because the method called below adds its own
        // separators, and the file ends up in "day1" under the group's folder.
        std::string f = stringByRemovingPrefix(platform::deletingLastPathComponent(imagePath().value_or(std::string())), *prefix);
        if (!f.empty() && f[0] == '/') f.erase(0, 1);
        folder = std::move(f);
    }
    return managedImagePathWithPathPrefix(folder);
}

// Builds on masterFilePath(), so a referenced file on an offline volume has no relative path
// either, and compare() then takes it as empty.
std::optional<std::string> QNMaster::libraryRelativeFilePath() const {
    std::optional<std::string> path = masterFilePath();
    if (!path) return std::nullopt;
    return stringByRemovingPathPrefix(*path, qnDatabase()->libraryPath());
}

// Meant for display, not for opening the file: the volume's name is put in front, not its mount
// path. Without a known volume the stored path is returned as it is.
std::optional<std::string> QNMaster::userVisibleFilePath() const {
    std::optional<std::string> path = imagePath();
    std::shared_ptr<QNVolume> volume = fileVolume();
    if (!path || !volume) return path;
    return platform::appendingPathComponent(volume->name().value_or(std::string()), *path);
}

std::set<std::string> QNMaster::allManagedMasterDirectoryPaths() const {
    std::set<std::string> out;
    std::shared_ptr<QNImportGroup> group = importGroup();
    std::optional<std::string> managed = managedImagePath();
    if (!group || !managed) return out;
    const std::string masters = group->mastersPath().value_or(std::string());
    const std::string& library = qnDatabase()->libraryPath();
    std::string folder = platform::deletingLastPathComponent(*managed);
    // Climbs one folder at a time. For the file "/L/Masters/imp/a/b/x.jpg" and the group folder
    // "/L/Masters/imp" it collects "/L/Masters/imp/a/b" and "/L/Masters/imp/a", then stops without
    // adding the group folder itself. The size test ends the climb at "/" or an empty string when
    // neither stop folder is met.
    while (folder.size() >= 2 && folder != masters && folder != library) {
        out.insert(folder);
        folder = platform::deletingLastPathComponent(folder);
    }
    return out;
}

int QNMaster::compare(const QNMaster& other) const {
    const std::string a = libraryRelativeFilePath().value_or(std::string());
    const std::string b = other.libraryRelativeFilePath().value_or(std::string());
    // Literal: UTF-16 unit order, which UTF-8 byte order keeps.
    const int c = a.compare(b);
    // Reduces the result to -1, 0 or 1, since std::string::compare promises only the sign. Two
    // masters without a path compare as equal.
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// A file inside the library is never offline. A referenced file whose volume is not found is not
// offline either, although masterFilePath() has no path for it.
bool QNMaster::isOffline() const {
    if (!fileIsReference()) return false;
    std::shared_ptr<QNVolume> volume = fileVolume();
    return volume && volume->isOffline();
}

std::optional<ZbModelSet> QNMaster::versions() {
    std::shared_ptr<QNDatabase> db = qnDatabase();
    const std::shared_ptr<ZbRelationshipCache>& cache = db->versionIdsForMasterId();
    const platform::Value key = modelIdAsNumber();
    std::optional<ZbModelSet> found;
    // A cached entry is used as it stands, and the records are fetched by id without testing the
    // original and trash conditions again. The entry must therefore be updated or cleared whenever
    // a version of this master changes in those respects.
    if (std::shared_ptr<const ZbLockedSet> ids = cache ? cache->foreignKeysForKey(key) : nullptr) {
        found = QNVersion::modelsForIdsFromDatabase(platform::Value(*ids->allObjects()), db);
    } else if (std::optional<std::string> u = uuid()) {
        found = QNVersion::modelsFromDatabaseWhere(db, kUserVersionsOfMaster, *u);
        // An empty result is stored too, as an empty list, so a master without user versions also
        // gets an entry. Nothing is stored when the database is the one noQNDatabase() returns.
        if (cache && db != QNDatabase::noQNDatabase()) cache->cacheForeignKeysForKey(platform::Value(found ? idsOfModels(*found) : platform::Array{}), key);
    }
    setWasRecentlyUsed(true);
    return found;
}

std::optional<ZbModelSet> QNMaster::allVersions() const {
    std::optional<std::string> u = uuid();
    if (!u) return std::nullopt;
    return QNVersion::modelsFromDatabaseWhere(qnDatabase(), "masterUuid=?", *u);
}

// Prefers a user version and falls back to originals and versions in the trash, so the result may
// be one that versions() would leave out. Which one comes back depends on the order of the set.
std::shared_ptr<QNVersion> QNMaster::anyVersion() {
    std::optional<ZbModelSet> some = versions();
    if (!some || some->empty()) some = allVersions();
    if (!some || some->empty()) return nullptr;
    return std::static_pointer_cast<QNVersion>(*some->begin());
}

std::optional<std::string> QNMaster::thumbnailGroup() {
    std::shared_ptr<QNVersion> version = anyVersion();
    return version ? version->thumbnailGroup() : std::nullopt;
}

// One more than the highest version number in use: if the highest is 3, the answer is 4. The
// number is not reserved, so two calls without a new version between them give the same value.
platform::Value QNMaster::versionCounter() const {
    std::optional<std::string> u = uuid();
    platform::Array uuids;
    if (u) uuids.push_back(platform::Value(*u));
    const uint64_t highest = QNVersion::maxVersionNumberForMasterUuidsFromDatabase(platform::Value(std::move(uuids)), qnDatabase()).unsignedLongLongValue();
    return platform::Value(static_cast<unsigned long long>(highest + 1));
}

std::shared_ptr<QNVersion> QNMaster::oldestVersion() {
    std::optional<ZbModelSet> all = versions();
    return all ? oldestVersionFromVersions(*all) : nullptr;
}

// Lowest version number wins, so numbers 3, 1 and 2 give the version numbered 1. On a tie the
// first one met stays. Entries that are not versions are passed over, and an empty set gives null.
std::shared_ptr<QNVersion> QNMaster::oldestVersionFromVersions(const ZbModelSet& versions) {
    std::shared_ptr<QNVersion> oldest;
    for (const ZbModelPtr& m : versions) {
        auto v = std::dynamic_pointer_cast<QNVersion>(m);
        if (v && (!oldest || v->versionNumber() < oldest->versionNumber())) oldest = v;
    }
    return oldest;
}

// The ids are stored without any filtering, so the caller must pass exactly the versions that
// versions() should answer.
void QNMaster::cacheVersions(const ZbModelSet& versions) {
    if (const auto& cache = qnDatabase()->versionIdsForMasterId()) cache->cacheForeignKeysForKey(platform::Value(idsOfModels(versions)), modelIdAsNumber());
}

void QNMaster::addVersion(const std::shared_ptr<QNVersion>& version) {
    // Originals are kept out because versions() does not list them.
    if (!version || version->isOriginal()) return;
    if (const auto& cache = qnDatabase()->versionIdsForMasterId()) cache->addForeignKeyForKey(version->modelIdAsNumber(), modelIdAsNumber());
}

void QNMaster::removeVersion(const std::shared_ptr<QNVersion>& version) {
    if (!version) return;
    const auto& cache = qnDatabase()->versionIdsForMasterId();
    // Only an existing entry is changed. Without one there is nothing to correct, as the next
    // versions() reads the list from the database.
    if (cache && cache->hasCacheForKey(modelIdAsNumber())) cache->removeForeignKeyForKey(version->modelIdAsNumber(), modelIdAsNumber());
}

// Makes the next versions() query the database again; useful when it is not known which versions
// changed.
void QNMaster::clearVersionCache() {
    if (const auto& cache = qnDatabase()->versionIdsForMasterId()) cache->clearForeignKeyCacheForKey(modelIdAsNumber());
}

// ---- Class side ----

std::optional<ZbModelSet> QNMaster::mastersForVersions(const ZbModelSet& versions) {
    if (versions.empty()) return std::nullopt;
    platform::ValueSet uuids = masterUuidsForVersions(versions);
    return modelsForUuidsFromDatabase(platform::Value(std::move(uuids)), databaseForModels(versions));
}

std::optional<ZbModelSet> QNMaster::mastersForVersionsWhereArgs(const ZbModelSet& versions, const Where& where, const platform::Array& args) {
    if (versions.empty()) return std::nullopt;
    platform::Array uuids;
    for (const platform::Value& u : masterUuidsForVersions(versions)) uuids.push_back(u);
    // The uuid list goes in as a single nested element, ahead of the caller's values, because (#?)
    // comes first in the clause and takes the whole list.
    platform::Array all{platform::Value(std::move(uuids))};
    all.insert(all.end(), args.begin(), args.end());
    // The brackets keep the caller's condition together. With "type=? or subtype=?" and no
    // brackets, the "or" would let in masters outside the uuid list.
    const std::string clause = where ? "uuid in (#?) and (" + *where + ")" : std::string("uuid in (#?)");
    return modelsFromDatabaseWhereArgs(databaseForModels(versions), clause, platform::Value(std::move(all)));
}

std::optional<ZbModelSet> QNMaster::mastersForLibrary() { return modelsFromDatabaseWhere(QNDatabase::database(), std::nullopt); }

uint64_t QNMaster::countOfReferencedFilesForMasters(const ZbModelSet& masters) {
    if (masters.empty()) return 0;
    return countOfModelsFromDatabaseWhere(databaseForModels(masters), "uuid in (#?) and fileIsReference=1", platform::Value(uuidsOfModels(masters)));
}

std::optional<ZbModelSet> QNMaster::mastersOfFileTypeFromMasters(const std::string& type, const ZbModelSet& masters) {
    if (masters.empty()) return std::nullopt;
    return modelsFromDatabaseWhere(databaseForModels(masters), "uuid in (#?) and type=?", platform::Value(uuidsOfModels(masters)), type);
}

std::optional<ZbModelSet> QNMaster::allMastersForMasters(const ZbModelSet& masters) {
    if (masters.empty()) return std::nullopt;
    // The master table declares no alternate-master column, so the masters'
    // own uuids are all there is.
    platform::Array uuids;
    for (const platform::Value& u : uuidsOfModels(masters)) {
        // The placeholder master has no file and is dropped; isString() is tested before the text
        // is read.
        if (!(u.isString() && u.string() == QNBlankMasterUuid)) uuids.push_back(u);
    }
    return modelsForUuidsFromDatabase(platform::Value(std::move(uuids)), databaseForModels(masters));
}

std::optional<platform::ValueSet> QNMaster::unratedOrBetterMasterUuidsForDatabase(const std::shared_ptr<ZbDatabase>& database) {
    std::shared_ptr<ZbDatabase> db = database ? database : QNDatabase::database();
    if (!db) return std::nullopt;
    auto library = std::dynamic_pointer_cast<QNDatabase>(db);
    std::shared_ptr<QNRatingIndex> ratings = library ? library->ratingIndex() : nullptr;
    std::shared_ptr<ZbRidList> rated = ratings ? ratings->indexForRatingOrMore(0) : nullptr;
    if (!rated) return std::nullopt;
    // The list is copied because diffRids changes it in place, and without the copy the trashed
    // ids would vanish from the rating index. The library pointer cannot be null here, since the
    // list was reached through it.
    std::shared_ptr<ZbRidList> list = rated->copy();
    if (std::shared_ptr<ZbRidList> trash = library->versionIdsInTrash()) list->diffRids(trash.get());
    return QNVersion::selectDistinctFromDatabaseWhere("masterUuid", db, "modelId in (#?)", platform::Value(list));
}

platform::ValueSet QNMaster::allMasterUuidsForVersions(const ZbModelSet& versions) {
    platform::ValueSet uuids;
    for (const ZbModelPtr& m : versions) {
        auto v = std::dynamic_pointer_cast<QNVersion>(m);
        if (!v) continue;
        // A version can name the same master in more than one of these three fields; the set keeps
        // each uuid once.
        for (const std::optional<std::string>& u : {v->masterUuid(), v->rawMasterUuid(), v->nonRawMasterUuid()}) {
            if (u) uuids.insert(platform::Value(*u));
        }
    }
    return uuids;
}

platform::ValueSet QNMaster::masterUuidsForVersions(const ZbModelSet& versions) {
    platform::ValueSet uuids;
    for (const ZbModelPtr& m : versions) {
        auto v = std::dynamic_pointer_cast<QNVersion>(m);
        if (std::optional<std::string> u = v ? v->masterUuid() : std::nullopt) uuids.insert(platform::Value(*u));
    }
    return uuids;
}

bool QNMaster::isPathInPrismaraLibrary(std::string_view path) {
    std::shared_ptr<QNDatabase> db = QNDatabase::database();
    if (!db) return false;
    return path.starts_with(db->mastersDirectoryPath());
}

// Fills the version cache for many masters with one query, so that later versions() calls need not
// query one by one. Names other than "versions" have no effect, and older schemas are skipped
// because the query needs the masterId column.
void QNMaster::prefetchRelationshipsForObjects(const platform::ValueSet& relationships, const ZbModelSet& masters) {
    if (relationships.empty() || masters.empty()) return;
    std::shared_ptr<QNDatabase> db = std::dynamic_pointer_cast<QNDatabase>(databaseForModels(masters));
    if (!db) return;
    if (relationships.contains(platform::Value("versions")) && db->schemaMinorVersion() >= kSchemaChange_QNVersionMasterId) {
        std::shared_ptr<ZbRidList> ids = modelIdListForModels(masters);
        const std::shared_ptr<ZbRelationshipCache>& cache = db->versionIdsForMasterId();
        if (ids && cache) {
            std::optional<ZbModelSet> loaded = QNVersion::modelsFromDatabaseWhere(db, "masterId in (#?) and isOriginal=0 and isInTrash=0", ids);
            platform::ValueSet notCached;
            // Only masters without an entry are filled in below, so lists that are already cached
            // are not overwritten.
            cache->foreignKeysForPrimaryKeysNotCached(platform::Value(ids), &notCached);
            std::map<uint64_t, platform::Array> byMaster;
            if (loaded) {
                for (const ZbModelPtr& m : *loaded) {
                    auto v = std::static_pointer_cast<QNVersion>(m);
                    platform::Value masterId = v->masterId();
                    if (!masterId.isNull() && notCached.contains(masterId)) byMaster[masterId.unsignedLongLongValue()].push_back(v->modelIdAsNumber());
                }
            }
            // Walks the uncached masters, not the groups, so that a master without versions also
            // gets an entry. If masters 4 and 7 are uncached and versions 11 and 12 belong to 4,
            // then 4 gets [11, 12] and 7 gets an empty list.
            for (const platform::Value& key : notCached) {
                auto group = byMaster.find(key.unsignedLongLongValue());
                cache->cacheForeignKeysForKey(platform::Value(group == byMaster.end() ? platform::Array{} : group->second), key);
            }
        }
    }
    // "alternateMaster": the table declares no alternate-master column, so there is nothing to load.
}

}  // namespace RM31_
