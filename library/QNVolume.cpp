/*
 * Keeps track of whether a volume is online and where it is mounted, and finds the masters, disk
 * and paths that belong to it. A matching mounted-volume record puts the volume online and stores
 * its path; no match takes it offline with a nil path. Path changes go to the record first and
 * then to the library's volume cache, from which path() fills itself on first use. The held path
 * and disk are guarded by _spinlock, which is released before the volume cache or disk service is
 * called.
 */
#include "QNVolume.h"

#include <algorithm>

#include "ClassDescriptor.h"
#include "KeyValueCoding.h"
#include "QNDatabase.h"
#include "QNDisk.h"
#include "QNMasterEntity.h"
#include "QNVolumeCache.h"
#include "QNVolumeEntity.h"
#include "QNVolumeManager.h"
#include "RM31_NSFileManager_Search.h"
#include "RM31_Pathname.h"

inline namespace RM31_ {

const char* const QNVolumeTableName = "QNVolume";
const char* const QNVolumeName = "name";
const char* const QNVolumeDiskUuid = "diskUuid";
const char* const QNVolumeLabel = "label";
const char* const QNVolumeIsOffline = "isOffline";
const char* const QNVolumePath = "path";
const char* const QNVolumeFiles = "files";
const char* const QNVolumeAbsoluteVolumeUuid = "absolute";
const char* const QNVolumeInfoPathExtension = "rmvolume";

const platform::ClassDescriptor& QNVolume::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNVolume>("QNVolume", &QNModel::staticClass())
            .getter<&QNVolume::name>("name")
            .getter<&QNVolume::diskUuid>("diskUuid")
            .getter<&QNVolume::label>("label")
            .getter<&QNVolume::isOffline>("isOffline")
            .getter<&QNVolume::createDate>("createDate")
            .getter<&QNVolume::modDate>("modDate")
            .build();
    return d;
}

QNVolume::~QNVolume() = default;

// ---- Masters ----

std::optional<ZbModelSet> QNVolume::masters() const {
    std::shared_ptr<QNMasterEntity> e = qnDatabase()->masterEntity();
    // Without a master entity the answer is nullopt, which callers can tell apart from a volume
    // that has no masters.
    if (!e) return std::nullopt;
    // Masters point at the uuid of this record, not at diskUuid, which identifies the physical
    // volume.
    return e->modelsWhere(std::string("fileVolumeUuid=?"), uuid().value_or(std::string()));
}

std::shared_ptr<ZbRidList> QNVolume::masterIds() const {
    std::shared_ptr<QNMasterEntity> e = qnDatabase()->masterEntity();
    if (!e) return nullptr;
    return e->modelIdListWhere(std::string("fileVolumeUuid=?"), uuid().value_or(std::string()));
}

std::optional<platform::ValueSet> QNVolume::masterUuids() const {
    std::shared_ptr<QNMasterEntity> e = qnDatabase()->masterEntity();
    if (!e) return std::nullopt;
    return e->modelUuidsWhere(std::string("fileVolumeUuid=?"), uuid().value_or(std::string()));
}

// ---- Online state ----

void QNVolume::setIsOffline(bool offline) {
    // The exchange swaps and compares in one atomic step, so when two threads report the same
    // change only one of them clears the cache. cacheIsOffline stores the flag without clearing
    // anything.
    if (m_isOffline.exchange(offline) == offline) return;
    if (std::shared_ptr<QNVolumeCache> cache = qnDatabase()->volumeCache()) cache->clearOnlineOfflineCache();
}

// ---- Disk requests ----

void QNVolume::eject() {
    // Passing false lets a volume without a disk uuid be looked up by its path; mount and unmount
    // pass true and skip that fallback.
    if (_localDiskWithUuid(false)) return;
    // Without a disk, the volume reference number: none on this platform.
    if (std::optional<std::string> p = path()) (void)volumeRefNumForPath(*p);
}

void QNVolume::unmount() { (void)_localDiskWithUuid(true); }

void QNVolume::mount() { (void)_localDiskWithUuid(true); }

bool QNVolume::isEjectable() {
    if (!isOnline()) return false;
    std::shared_ptr<QNDisk> disk = _localDiskWithUuid(true);
    return disk && disk->mediaEjectable();
}

bool QNVolume::isUnmountable() {
    if (!isOnline()) return false;
    std::shared_ptr<QNDisk> disk = _localDiskWithUuid(true);
    return disk && disk->volumeMountable();
}

bool QNVolume::isMountable() {
    // The counterpart of isUnmountable: both ask the disk the same question, but this one only
    // while the volume is offline and the other only while it is online.
    if (!isOffline()) return false;
    std::shared_ptr<QNDisk> disk = _localDiskWithUuid(true);
    return disk && disk->volumeMountable();
}

std::shared_ptr<QNDisk> QNVolume::_localDiskWithUuid(bool uuidOnly) {
    {
        // A disk already held is returned whatever uuidOnly says, so one found through the path
        // also answers later calls that ask for uuid only.
        std::lock_guard<platform::SpinLock> g(_spinlock);
        if (m_disk) return m_disk;
    }
    std::shared_ptr<QNVolumeManager> manager = QNVolumeManager::sharedInstance();
    std::shared_ptr<QNDisk> found;
    if (std::optional<std::string> uuid = diskUuid()) {
        found = manager->diskWithUUID(*uuid);
        if (!found) {
            for (const platform::MountedVolume& v : manager->diskService().mountedVolumes()) {
                if (!v.volumeUuid.empty() && v.volumeUuid == *uuid) {
                    found = std::make_shared<QNDisk>(v);
                    break;
                }
            }
        }
    } else if (!uuidOnly) {
        // Reached only without a disk uuid. A volume whose uuid matches no disk is not tried by
        // path, since another disk could be mounted there.
        if (std::optional<std::string> p = path()) {
            if (std::optional<platform::MountedVolume> v = manager->diskService().volumeForPath(*p)) found = std::make_shared<QNDisk>(*v);
        }
    }
    if (!found) return nullptr;
    std::lock_guard<platform::SpinLock> g(_spinlock);
    // The lock was free during the search, so another thread may have stored a disk meanwhile. The
    // first one stored wins, and both callers get the same object.
    if (!m_disk) m_disk = std::move(found);
    return m_disk;
}

// ---- Status ----

void QNVolume::updateStatus(platform::Array& records) {
    // Anything but a text in a dictionary reads as nullopt. A record that is no dictionary
    // therefore fails both searches below, and dictionary() is called only on a real match.
    auto stringOf = [](const platform::Value& record, const char* key) -> std::optional<std::string> {
        const platform::Value& v = record.isDictionary() ? record.dictionary().get(key) : platform::Value();
        if (!v.isString()) return std::nullopt;
        return v.string();
    };
    auto match = records.end();
    const std::optional<std::string> ownUuid = diskUuid();
    if (ownUuid) {
        match = std::find_if(records.begin(), records.end(), [&](const platform::Value& r) { return stringOf(r, QNVolumeDiskUuid) == ownUuid; });
    }
    if (match == records.end()) {
        const std::optional<std::string> ownName = name();
        // The name decides only for records without a disk uuid. A volume named Photos takes a
        // record holding just that name, but refuses one named Photos that carries a different
        // disk uuid. This pass also runs for a volume whose own uuid was not found.
        match = std::find_if(records.begin(), records.end(), [&](const platform::Value& r) {
            return !stringOf(r, QNVolumeDiskUuid) && ownName && stringOf(r, QNVolumeName) == ownName;
        });
    }
    if (match == records.end()) {
        didUnmount();
        return;
    }
    // Copied before the erase, which invalidates the iterator and removes the element it points
    // to.
    const platform::Dictionary record = match->dictionary();
    records.erase(match);
    updateWithInfoRecord(record);
}

platform::Dictionary QNVolume::infoRecord() const {
    platform::Dictionary d;
    std::optional<std::string> p;
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        // Reads only the path already held, without asking the volume cache as path() does; an
        // unset or nil path leaves the key out of the record.
        if (m_path) p = *m_path;
    }
    if (p) d.set(QNVolumePath, platform::Value(*p));
    if (std::optional<std::string> n = name()) d.set(QNVolumeName, platform::Value(*n));
    if (std::optional<std::string> u = diskUuid()) d.set(QNVolumeDiskUuid, platform::Value(*u));
    if (std::optional<std::string> u = uuid()) d.set("uuid", platform::Value(*u));
    return d;
}

void QNVolume::updateWithInfoRecord(const platform::Dictionary& record) {
    setIsOffline(false);
    // Recording where the volume is mounted is what gives referenced masters their paths.
    const platform::Value& p = record.get(QNVolumePath);
    // A record without a text path still puts the volume online but leaves the held path as it
    // was.
    if (p.isString()) setPath(p.string());
}

void QNVolume::didUnmount() {
    setIsOffline(true);
    setPath(std::nullopt);
}

void QNVolume::didMountAtPath(const std::optional<std::string>& path) {
    setIsOffline(false);
    setPath(path);
}

// ---- Paths ----

std::optional<std::string> QNVolume::absolutePathFromRelativePath(const std::string& relativePath) {
    std::optional<std::string> p = path();
    if (!p) return std::nullopt;
    return path_detail::appendingPathComponent(*p, relativePath);
}

std::optional<std::string> QNVolume::relativePathFromAbsolutePath(const std::string& absolutePath) const { return volumeRelativePath(absolutePath); }

void QNVolume::setPath(const std::optional<std::string>& path) {
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        // Unset counts as nil, so nil then changes nothing; nor does the path held.
        if (!m_path && !path) return;
        // m_path has three states: unset, held nil and held path. A held nil given nil passes both
        // tests, so it is stored again and goes on to the cache.
        if (m_path && *m_path && path && **m_path == *path) return;
    }
    // cachePath takes the spinlock itself, so this call has to stay outside the locked block
    // above.
    cachePath(path);
    if (std::shared_ptr<QNVolumeCache> cache = qnDatabase()->volumeCache()) cache->setVolumePathForUuid(path, uuid());
}

void QNVolume::cachePath(const std::optional<std::string>& path) {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    m_path = path;
}

std::optional<std::string> QNVolume::path() {
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        if (m_path) return *m_path;
    }
    std::shared_ptr<QNVolumeCache> cache = qnDatabase()->volumeCache();
    std::optional<std::string> found = cache ? cache->volumePathForUuid(uuid()) : std::nullopt;
    std::lock_guard<platform::SpinLock> g(_spinlock);
    // If setPath stored a path while the cache was being asked, that newer value stays. Otherwise
    // even a nil answer is stored as a held nil, so the next call returns it without asking again.
    if (!m_path) m_path = found;
    return *m_path;
}

std::string QNVolume::description() const {
    return QNModel::description() + ": name: " + name().value_or("(null)") + " diskUuid: " + diskUuid().value_or("(null)") +
           " isOffline: " + (isOffline() ? "Yes" : "No");
}

// ---- Class side ----

platform::Value QNVolume::firstObjectWithValueForKeyInCollection(const platform::Value& value, const std::string& key, const platform::Array& collection) {
    for (const platform::Value& element : collection) {
        const platform::Value v = platform::valueForKey(element, key);
        // A null search value finds the first element with no value at the key; comparing two
        // nulls is handled apart from the equality test.
        if ((v.isNull() && value.isNull()) || (!v.isNull() && v == value)) return element;
    }
    return platform::Value();
}

platform::Array QNVolume::convertArrayOfDictionariesWithoutObjectForKey(const platform::Array& array, const std::optional<std::string>& key) {
    if (!key) return array;
    platform::Array out;
    for (const platform::Value& element : array) {
        // Only the presence of the key counts, not its value. Elements that are no dictionaries
        // are kept.
        if (element.isDictionary() && element.dictionary().contains(*key)) continue;
        out.push_back(element);
    }
    return out;
}

// With both purposes false this is the strictest form, refusing afpfs and smbfs as well as the FAT
// types.
bool QNVolume::supportedFileSystemTypeAtPath(const std::string& path) { return supportedFileSystemTypeAtPathForVaultForLibraryExport(path, false, false); }

bool QNVolume::supportedFileSystemTypeAtPathForVaultForLibraryExport(const std::string& path, bool forVault, bool forLibraryExport) {
    std::optional<platform::MountedVolume> v = QNVolumeManager::sharedInstance()->diskService().volumeForPath(path);
    // A path on no disk volume of this machine (network, memory) is not vouched for.
    if (!v) return false;
    const std::string& type = v->fileSystemType;
    if (type == "msdos" || type == "vfat") return false;
    // afpfs passes for either purpose while smbfs passes only for a vault, so an smbfs path asked
    // about with forLibraryExport alone gives false.
    if (type == "afpfs") return forVault || forLibraryExport;
    if (type == "smbfs") return forVault;
    return true;
}

std::optional<ZbModelSet> QNVolume::allVolumesFromDatabase(const std::shared_ptr<ZbDatabase>& database) {
    return modelsFromDatabaseWhere(database, std::nullopt);
}

std::shared_ptr<QNVolume> QNVolume::volumeForUuidFromDatabase(const std::optional<std::string>& uuid, const std::shared_ptr<QNDatabase>& database) {
    std::shared_ptr<QNVolumeEntity> entity = uuid && database ? database->volumeEntity() : nullptr;
    if (!entity) return nullptr;
    if (ZbModelPtr cached = entity->cachedModelForUuid(uuid)) return std::dynamic_pointer_cast<QNVolume>(cached);
    // The returned set is dropped on purpose: the call is made to fill the entity's models, which
    // the lookup after it reads.
    if (!entity->allModelsLoaded()) (void)allVolumesFromDatabase(database);
    // Only a whole table in memory can answer "none" without asking.
    if (entity->allModelsLoaded() && !entity->canFlushModels()) return std::dynamic_pointer_cast<QNVolume>(entity->cachedModelForUuid(uuid));
    // Reached when the table is not fully loaded or its models may be flushed. A miss in memory
    // then proves nothing, so the entity is asked for this one uuid.
    return std::dynamic_pointer_cast<QNVolume>(entity->modelForUuid(uuid));
}

void QNVolume::updateOnlineVolumeNames() {
    std::shared_ptr<QNDatabase> db = QNDatabase::database();
    std::shared_ptr<QNVolumeCache> cache = db ? db->volumeCache() : nullptr;
    if (!cache) return;
    // Renaming is a no-op here, so the round trip through the library's
    // background queue that the main thread would take is skipped.
    for (const std::shared_ptr<QNVolume>& v : cache->volumesOffline(false)) v->updateName();
}

}  // namespace RM31_
