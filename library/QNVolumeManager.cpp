/*
 * Tracks the disks that the disk service lists and matches them to the volume rows of libraries.
 * synchronizeDisks compares a fresh listing with the disk table: a new or changed disk goes on to
 * _didMountPathDisk, which looks for an offline row to bring back, and a vanished one leads
 * through a notification to _didUnmountVolume. Rows are matched by disk uuid, or by name when no
 * uuid is known. m_diskLock guards the disk tables and is released before a handler runs or a
 * notification is posted, so these may call back into the manager.
 */
#include "QNVolumeManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "Files.h"
#include "PropertyList.h"
#include "QNDatabase.h"
#include "QNDatabaseComponent.h"
#include "QNDisk.h"
#include "QNVolume.h"
#include "QNVolumeCache.h"
#include "RM31_NSFileManager_Search.h"
#include "RM31_Pathname.h"
#include "SystemLog.h"
#include "ZbLockedSet.h"
#include "ZbUuidCreator.h"

inline namespace RM31_ {

const char* const QNVolumeManagerDidAddDisk = "QNVolumeManagerDidAddDisk";
const char* const QNVolumeManagerDidRemoveDisk = "QNVolumeManagerDidRemoveDisk";
const char* const QNVolumeManagerDiskKey = "QNDisk";
// synchronizeDisks posts this name and make subscribes to it, so an unmount found by comparison
// takes the same route as one posted from elsewhere.
const char* const QNWorkspaceDidUnmountNotification = "NSWorkspaceDidUnmountNotification";
const char* const QNApplicationWillBecomeActiveNotification = "NSApplicationWillBecomeActiveNotification";
const char* const QNVolumeInfoFileName = ".rmdisk";

namespace {

constexpr const char* kZeroUuid = "00000000-0000-0000-0000-000000000000";
// Longer than any uuid form, shorter than anything a reader should carry around.
constexpr size_t kMaxDiskUuidLength = 64;

// A function-local static is built on first use, so the mutex is ready even for a caller that runs
// during static initialization.
std::mutex& sharedInstanceMonitor() {
    static std::mutex m;
    return m;
}

// Atomic, so that sharedInstance can read the slot without the mutex once a manager is there.
std::atomic<std::shared_ptr<QNVolumeManager>>& sharedInstanceSlot() {
    static std::atomic<std::shared_ptr<QNVolumeManager>> slot;
    return slot;
}

// "." and empty components dropped, ".." taking the one before it, no
// trailing "/".
std::string standardizedPath(const std::string& path) {
    // Works on the text alone and resolves no links. "/Volumes//A/./B/../C/" yields the parts
    // Volumes, A and C, and so "/Volumes/A/C". An empty path stays empty.
    if (path.empty()) return path;
    const bool absolute = path[0] == '/';
    std::vector<std::string> parts;
    size_t start = 0;
    // The bound is inclusive: after a trailing "/" start equals the size, and the last round
    // yields an empty part that is dropped.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            // In an absolute path a ".." at the root is dropped, so "/../a" becomes "/a". A
            // relative path keeps its leading ones, since what they refer to is unknown: "../../a"
            // stays as it is.
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
    // Just a relative path can end up empty here: "a/.." becomes ".".
    return out.empty() ? std::string(".") : out;
}

// Accepts 1 to 64 characters of visible ASCII, codes 33 to 126, with no space or control
// character. Bytes above 127 fail whether char is signed or not: as negative values they miss the
// first test, as positive ones the second.
bool saneDiskUuid(const std::string& s) {
    if (s.empty() || s.size() > kMaxDiskUuidLength) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return c > ' ' && c < 127; });
}

std::optional<std::string> stringIn(const platform::Dictionary& d, const char* key) {
    const platform::Value& v = d.get(key);
    if (!v.isString()) return std::nullopt;
    return v.string();
}

// List order decides when several volumes pass the test. Null entries are skipped, so the test can
// take a reference.
std::shared_ptr<QNVolume> firstVolume(const std::vector<std::shared_ptr<QNVolume>>& volumes, const std::function<bool(QNVolume&)>& test) {
    for (const std::shared_ptr<QNVolume>& v : volumes) {
        if (v && test(*v)) return v;
    }
    return nullptr;
}

}  // namespace

// ---- Life cycle ----

std::shared_ptr<QNVolumeManager> QNVolumeManager::sharedInstance() {
    if (std::shared_ptr<QNVolumeManager> m = sharedInstanceSlot().load()) return m;
    std::lock_guard<std::mutex> g(sharedInstanceMonitor());
    // Looked at again under the mutex, because another thread may have stored a manager while this
    // one waited.
    if (std::shared_ptr<QNVolumeManager> m = sharedInstanceSlot().load()) return m;
    // Runs with the mutex held and the slot still empty, so nothing that make calls may ask for
    // sharedInstance on this thread: it would lock the same mutex twice.
    std::shared_ptr<QNVolumeManager> made = make(platform::systemDiskService());
    sharedInstanceSlot().store(made);
    return made;
}

// Storing nullptr empties the slot, and the next sharedInstance call then makes a manager over the
// system's disks.
void QNVolumeManager::setSharedInstance(std::shared_ptr<QNVolumeManager> manager) {
    std::lock_guard<std::mutex> g(sharedInstanceMonitor());
    sharedInstanceSlot().store(std::move(manager));
}

// Just keeps the service. The set-up is done in make because the notifications name the manager as
// their sender through weak_from_this, which is still empty inside a constructor.
QNVolumeManager::QNVolumeManager(platform::DiskService& disks) : m_diskService(disks) {}

std::shared_ptr<QNVolumeManager> QNVolumeManager::make(platform::DiskService& disks) {
    auto manager = std::make_shared<QNVolumeManager>(disks);
    // The disks present now are reported first, as the system reports them
    // to a new session.
    manager->synchronizeDisks();
    manager->updateAllVolumes();
    // The observers hold the manager weakly. A strong reference in the notification center would
    // keep it alive, and the destructor that removes the observers would not run.
    std::weak_ptr<QNVolumeManager> weak = manager;
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    manager->m_observers.push_back(center.addObserver(QNWorkspaceDidUnmountNotification, [weak](const platform::Notification& n) {
        if (std::shared_ptr<QNVolumeManager> m = weak.lock()) m->_didUnmountVolume(n);
    }));
    manager->m_observers.push_back(center.addObserver(QNApplicationWillBecomeActiveNotification, [weak](const platform::Notification&) {
        if (std::shared_ptr<QNVolumeManager> m = weak.lock()) m->_appWillBecomeActive();
    }));
    return manager;
}

QNVolumeManager::~QNVolumeManager() { cleanup(); }

// The members are swapped into locals under the lock, and the observers are removed and the disks
// released after it, so neither runs with m_diskLock held. A second call finds everything empty,
// which lets the destructor follow an explicit cleanup.
void QNVolumeManager::cleanup() {
    std::vector<platform::NotificationCenter::Token> observers;
    std::map<std::string, std::shared_ptr<QNDisk>> byUuid;
    std::vector<std::shared_ptr<QNDisk>> all;
    {
        std::lock_guard<std::mutex> g(m_diskLock);
        observers.swap(m_observers);
        byUuid.swap(m_diskArbDisksUUIDDictionary);
        all.swap(m_diskArbDisks);
    }
    for (platform::NotificationCenter::Token t : observers) platform::NotificationCenter::defaultCenter().removeObserver(t);
}

// ---- Volumes of a library ----

void QNVolumeManager::updateAllVolumesForDatabase(const std::shared_ptr<QNDatabase>& database) {
    std::shared_ptr<QNDatabase> db = database ? database : QNDatabase::database();
    if (!db) return;
    std::optional<ZbModelSet> models = QNVolume::allVolumesFromDatabase(db);
    std::vector<std::shared_ptr<QNVolume>> volumes;
    if (models) {
        for (const ZbModelPtr& m : *models) {
            // A model that is not a QNVolume is left out. If the query gives no answer the list
            // stays empty and no status is touched.
            if (auto v = std::dynamic_pointer_cast<QNVolume>(m)) volumes.push_back(std::move(v));
        }
    }
    _updateVolumes(volumes);
}

void QNVolumeManager::updateAllVolumes() { updateAllVolumesForDatabase(nullptr); }

void QNVolumeManager::_updateVolumes(const std::vector<std::shared_ptr<QNVolume>>& volumes) {
    // Leaving early does more than save a listing: mountedVolumeRecords can write identity files,
    // and without volumes to update none is written.
    if (volumes.empty()) return;
    // One listing serves all the volumes, so they are judged against the same state of the
    // machine.
    platform::Array records = mountedVolumeRecords();
    for (const std::shared_ptr<QNVolume>& v : volumes) v->updateStatus(records);
}

platform::Array QNVolumeManager::mountedVolumeRecords() {
    platform::Array records;
    for (const platform::MountedVolume& mounted : m_diskService.mountedVolumes()) {
        std::optional<std::string> path = _supportedPath(mounted.mountPath);
        // Skipped before the uuid is asked for, so an unsupported path does not get an identity
        // file from here.
        if (!path) continue;
        platform::Dictionary record;
        record.set(QNVolumePath, platform::Value(*path));
        // The service names each volume by its label, else its mount point.
        if (!mounted.name.empty()) record.set(QNVolumeName, platform::Value(mounted.name));
        // Computed (and the identity file written) even for a volume without a name.
        if (std::optional<std::string> uuid = _diskUuidForPath(*path)) record.set(QNVolumeDiskUuid, platform::Value(*uuid));
        if (record.contains(QNVolumeName)) records.push_back(platform::Value(std::move(record)));
    }
    return records;
}

std::vector<std::shared_ptr<QNVolume>> QNVolumeManager::mountedVolumesForVolumePath(const std::optional<std::string>& path) {
    // One per open library of the database component that has one for the path.
    std::vector<std::shared_ptr<QNVolume>> found;
    if (!path) return found;
    std::shared_ptr<QNDatabaseComponent> component = QNDatabaseComponent::sharedInstance();
    if (!component) return found;
    for (const platform::Value& v : *component->openDatabases()->allObjects()) {
        auto db = std::dynamic_pointer_cast<QNDatabase>(v.object());
        if (!db) continue;
        // db is not null here, so the fallback to the default library does not apply and each open
        // library answers for itself.
        if (std::shared_ptr<QNVolume> volume = mountedVolumeForVolumePathInDatabase(path, db)) found.push_back(std::move(volume));
    }
    return found;
}

std::shared_ptr<QNVolume> QNVolumeManager::mountedVolumeForVolumePathInDatabase(const std::optional<std::string>& path,
                                                                                const std::shared_ptr<QNDatabase>& database) {
    if (!path) return nullptr;
    std::shared_ptr<QNDatabase> db = database ? database : QNDatabase::database();
    std::shared_ptr<QNVolumeCache> cache = db ? db->volumeCache() : nullptr;
    if (!cache) return nullptr;
    // The paths are compared as text, so "/Volumes/A/" does not match a volume at "/Volumes/A".
    // _didUnmountVolume passes its path through _supportedPath first.
    return firstVolume(cache->volumesOffline(false), [&](QNVolume& v) { return v.path() == path; });
}

// Adds no row. It returns the online volume already at the root, else reconnects a row that fits
// the disk uuid and name, else gives nullptr.
std::shared_ptr<QNVolume> QNVolumeManager::createVolumeForPathInDatabase(const std::string& path, const std::shared_ptr<QNDatabase>& database) {
    std::optional<std::string> name, root;
    // The service's own entry is preferred. Failing that, name and root are worked out from the
    // path alone, and either may stay unset.
    if (std::optional<platform::MountedVolume> mounted = m_diskService.volumeForPath(path)) {
        name = mounted->name;
        root = mounted->mountPath;
    } else {
        name = volumeNameForPathRootDirectory(path, &root);
    }
    // Comes before the test for a name, so a volume already online is found even when its name is
    // unknown. An unset root simply finds nothing.
    if (std::shared_ptr<QNVolume> online = mountedVolumeForVolumePathInDatabase(root, database)) return online;
    std::shared_ptr<QNDatabase> db = database ? database : QNDatabase::database();
    if (!db || !name) return nullptr;
    // This may write the identity file, so it waits until the online lookup has failed and both a
    // library and a name are at hand.
    const std::optional<std::string> diskUuid = _diskUuidForPath(path);
    // With a uuid, the row must agree on uuid and name. Without one, just rows that have no disk
    // uuid qualify: for a disk named "Backup", a row "Backup" with a stored uuid is passed over,
    // since it may describe another disk.
    ZbModelPtr row = diskUuid ? QNVolume::anyModelFromDatabaseWhere(db, std::string("diskUuid=? and name=?"), *diskUuid, *name)
                              : QNVolume::anyModelFromDatabaseWhere(db, std::string("name=? and diskUuid is null"), *name);
    std::shared_ptr<QNVolume> found = std::dynamic_pointer_cast<QNVolume>(row);
    if (!found) return nullptr;
    found->didMountAtPath(root);
    platform::systemLog("Warning: while creating a volume, saw a volume with this diskUuid (" + diskUuid.value_or("(null)") + ") and name (" + *name +
                        ") already - called didMountAtPath:" + root.value_or("(null)") + " ");
    return found;
}

// A returned row is a different volume that already has the record's uuid, and the given volume is
// then left unchanged. nullptr covers three cases: no volume was given, the row is the volume
// itself, or no row had the uuid and the volume took over the record.
std::shared_ptr<QNVolume> QNVolumeManager::reconnectVolumeToRecord(const std::shared_ptr<QNVolume>& volume, const platform::Dictionary& record) {
    if (!volume) return nullptr;
    std::shared_ptr<QNVolume> row = std::dynamic_pointer_cast<QNVolume>(QNVolume::modelForUuidFromDatabase(stringIn(record, "uuid"), volume->qnDatabase()));
    if (row == volume) return nullptr;
    if (row) return row;
    volume->updateWithInfoRecord(record);
    return nullptr;
}

// ---- Disks ----

std::vector<std::shared_ptr<QNDisk>> QNVolumeManager::disks() const {
    // Returns a copy, so a caller can walk the list while the table changes. synchronizeDisks
    // depends on this, as it edits the table during its loop.
    std::lock_guard<std::mutex> g(m_diskLock);
    return m_diskArbDisks;
}

std::shared_ptr<QNDisk> QNVolumeManager::diskWithUUID(const std::string& uuid) const {
    std::lock_guard<std::mutex> g(m_diskLock);
    // Disks with an empty uuid are not entered in this dictionary, so they can be reached through
    // disks() but not here.
    auto found = m_diskArbDisksUUIDDictionary.find(uuid);
    return found == m_diskArbDisksUUIDDictionary.end() ? nullptr : found->second;
}

// Disks are paired by device. With A and B known and B (renamed) and C listed now, A is reported
// as unmounted, B is replaced by a new QNDisk, and C goes to _didMountDisk.
void QNVolumeManager::synchronizeDisks() {
    std::vector<platform::MountedVolume> now = m_diskService.mountedVolumes();
    const std::vector<std::shared_ptr<QNDisk>> known = disks();
    for (const std::shared_ptr<QNDisk>& disk : known) {
        auto still = std::find_if(now.begin(), now.end(), [&](const platform::MountedVolume& v) { return v.device == disk->volume().device; });
        if (still == now.end()) {
            // The disk leaves the tables before the unmount is posted, so observers of that
            // notification no longer find it in disks().
            didUnmountDisk(disk);
            platform::Dictionary info;
            // _didUnmountVolume reads the path from this key and ignores a notification in which
            // it is not a string.
            info.set("NSDevicePath", platform::Value(disk->volumePath()));
            platform::NotificationCenter::defaultCenter().post(QNWorkspaceDidUnmountNotification, platform::Value(), std::move(info));
        } else if (!(*still == disk->volume())) {
            // A new object is made instead of altering the old one, so code still holding the old
            // disk keeps a consistent picture of its earlier state.
            auto changed = std::make_shared<QNDisk>(*still);
            {
                std::lock_guard<std::mutex> g(m_diskLock);
                // disk refers into the copied list, not the table, so the value being searched for
                // stays intact while the entry is overwritten. If the entry has gone in the
                // meantime, nothing is replaced.
                std::replace(m_diskArbDisks.begin(), m_diskArbDisks.end(), disk, changed);
                if (!changed->volumeUuid().empty()) m_diskArbDisksUUIDDictionary[changed->volumeUuid()] = changed;
            }
            _diskPathChanged(changed);
        }
    }
    for (const platform::MountedVolume& v : now) {
        // Checked against the list taken at the start, so a disk that was just replaced above
        // still counts as known and is not reported a second time as new.
        const bool isKnown = std::any_of(known.begin(), known.end(), [&](const std::shared_ptr<QNDisk>& d) { return d->volume().device == v.device; });
        if (!isKnown) _didMountDisk(std::make_shared<QNDisk>(v));
    }
}

void QNVolumeManager::_appWillBecomeActive() { QNVolume::updateOnlineVolumeNames(); }

void QNVolumeManager::_didMountDisk(const std::shared_ptr<QNDisk>& disk) {
    if (!disk) return;
    {
        std::lock_guard<std::mutex> g(m_diskLock);
        // One entry per device: a repeated report replaces the entry where it stands, which keeps
        // the order of appearance.
        auto same = std::find_if(m_diskArbDisks.begin(), m_diskArbDisks.end(),
                                 [&](const std::shared_ptr<QNDisk>& d) { return d->volume().device == disk->volume().device; });
        if (same == m_diskArbDisks.end()) {
            m_diskArbDisks.push_back(disk);
        } else {
            *same = disk;
        }
        // Disks without a uuid stay out, as they would all share the empty key and push each other
        // out.
        if (!disk->volumeUuid().empty()) m_diskArbDisksUUIDDictionary[disk->volumeUuid()] = disk;
    }
    // A disk without a mount path is recorded, but matching and the added notification wait until
    // it has one.
    if (!disk->volumePath().empty()) _didMountPathDisk(_supportedPath(disk->volumePath()), disk);
}

void QNVolumeManager::_diskPathChanged(const std::shared_ptr<QNDisk>& disk) {
    // Goes on just for a disk that has a mount path and whose uuid is registered. Matching then
    // runs again, and the added notification is posted again for the changed disk.
    if (!disk || disk->volumePath().empty() || !diskWithUUID(disk->volumeUuid())) return;
    _didMountPathDisk(_supportedPath(disk->volumePath()), disk);
}

void QNVolumeManager::didUnmountDisk(const std::shared_ptr<QNDisk>& disk) {
    if (!disk) return;
    {
        std::lock_guard<std::mutex> g(m_diskLock);
        // Compared by device and not by pointer, so a caller may pass another QNDisk object for
        // the same device.
        std::erase_if(m_diskArbDisks, [&](const std::shared_ptr<QNDisk>& d) { return d->volume().device == disk->volume().device; });
        m_diskArbDisksUUIDDictionary.erase(disk->volumeUuid());
    }
    platform::Dictionary info;
    info.set(QNVolumeManagerDiskKey, platform::Value(disk));
    // lock() gives a null sender when no shared_ptr owns the manager, where shared_from_this would
    // throw.
    platform::NotificationCenter::defaultCenter().post(QNVolumeManagerDidRemoveDisk, platform::Value(weak_from_this().lock()), std::move(info));
}

void QNVolumeManager::_didUnmountVolume(const platform::Notification& notification) {
    const platform::Value& device = notification.userInfo.get("NSDevicePath");
    if (!device.isString()) return;
    std::optional<std::string> path = _supportedPath(device.string());
    // The root file system is not treated as unmounted, whatever a notification says.
    if (!path || *path == "/") return;
    // The loop walks a list of its own, so it goes on undisturbed if didUnmount causes a library's
    // cache to be cleared.
    for (const std::shared_ptr<QNVolume>& v : mountedVolumesForVolumePath(path)) {
        v->didUnmount();
        _updateVersionsForVolume(v);
    }
}

void QNVolumeManager::_didMountPathDisk(const std::optional<std::string>& path, const std::shared_ptr<QNDisk>& disk) {
    // _supportedPath gives nil for a network folder but leaves an empty path empty, hence both
    // tests. Neither case posts the added notification.
    if (!path || path->empty()) return;
    std::shared_ptr<QNDatabase> db = QNDatabase::database();
    std::shared_ptr<QNVolumeCache> cache = db ? db->volumeCache() : nullptr;
    std::vector<std::shared_ptr<QNVolume>> offline = cache ? cache->volumesOffline(true) : std::vector<std::shared_ptr<QNVolume>>();
    // Without offline rows there is nothing to bring back, so no identity file is read and just
    // the notification remains.
    if (!offline.empty()) {
        // A given disk answers with its own uuid; without a disk the identity file is read.
        // Neither way writes a file.
        const std::optional<std::string> uuid = disk ? _diskUuidForDisk(disk) : _diskUuidFromInfoFileForPath(*path);
        std::shared_ptr<QNVolume> found;
        if (uuid) {
            // A known uuid is decisive: if no offline row has it, the name is not tried, because a
            // disk with the same name could be a different one.
            found = firstVolume(offline, [&](QNVolume& v) { return v.diskUuid() == uuid; });
        } else {
            std::optional<std::string> name;
            if (std::optional<platform::MountedVolume> mounted = m_diskService.volumeForPath(*path)) name = mounted->name;
            if (!name) name = volumeName(*path);
            if (std::shared_ptr<QNVolume> named = firstVolume(offline, [&](QNVolume& v) { return name && v.name() == name; })) {
                // A name is accepted as proof just for a row without a disk uuid. An offline
                // "Photos" with a stored uuid is not given to an unidentified disk that is also
                // called "Photos".
                if (!named->diskUuid()) found = named;
            }
        }
        if (found) {
            found->didMountAtPath(path);
            _updateVersionsForVolume(found);
        }
    }
    // Posted whether or not a row matched, and after didMountAtPath, so observers run once a
    // matched row has been told of its mount.
    platform::Dictionary info;
    if (disk) info.set(QNVolumeManagerDiskKey, platform::Value(disk));
    platform::NotificationCenter::defaultCenter().post(QNVolumeManagerDidAddDisk, platform::Value(weak_from_this().lock()), std::move(info));
}

// ---- Disk uuids ----

std::optional<std::string> QNVolumeManager::_supportedPath(const std::string& path) {
    std::string standardized = standardizedPath(path);
    // Tested after standardizing, so "/Network/" and "/Network/./Library" are refused too. Other
    // folders below "/Network" pass.
    if (standardized == "/Network" || standardized == "/Network/Library" || standardized == "/Network/Applications") return std::nullopt;
    return standardized;
}

std::optional<std::string> QNVolumeManager::_diskUuidForDisk(const std::shared_ptr<QNDisk>& disk) {
    // nullopt sends _didMountPathDisk to matching by name.
    if (!disk || disk->volumeUuid().empty() || disk->volumeUuid() == kZeroUuid) return std::nullopt;
    return disk->volumeUuid();
}

std::optional<std::string> QNVolumeManager::readVolumeInfoFile(const std::string& path) {
    std::optional<platform::Data> bytes = platform::readRegularFileNoFollow(path, kQNVolumeInfoFileMaxSize);
    if (!bytes) return std::nullopt;
    return diskUuidFromVolumeInfoData(*bytes);
}

std::optional<std::string> QNVolumeManager::diskUuidFromVolumeInfoData(const platform::Data& bytes) {
    // Checked here as well as in readVolumeInfoFile, since this function can be called with bytes
    // from any source.
    if (bytes.size() > kQNVolumeInfoFileMaxSize) return std::nullopt;
    // The file lies on a volume that others may have written, so depth and object count are
    // bounded. The dictionary written by _diskUuidForPath holds a single string and stays far
    // below both limits.
    platform::PropertyListLimits limits;
    limits.maxDepth = 8;
    limits.maxObjects = 1024;
    const platform::Value plist = platform::propertyListFromData(bytes, nullptr, limits);
    if (!plist.isDictionary()) return std::nullopt;
    std::optional<std::string> uuid = stringIn(plist.dictionary(), QNVolumeDiskUuid);
    if (!uuid || !saneDiskUuid(*uuid)) return std::nullopt;
    return uuid;
}

std::optional<std::string> QNVolumeManager::_diskUuidForPath(const std::string& path) {
    struct stat st {};
    // The path must exist, so a path left over from an unmounted volume gets no uuid.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    std::optional<platform::MountedVolume> mounted = m_diskService.volumeForPath(path);
    if (!mounted) return std::nullopt;
    // An all-zero uuid is answered as it stands here.
    if (!mounted->volumeUuid.empty()) return mounted->volumeUuid;
    const std::string file = path_detail::appendingPathComponent(mounted->mountPath, QNVolumeInfoFileName);
    struct stat fst {};
    // lstat also sees a link whose target is missing, so anything under that name counts as
    // present and is not overwritten. A file that cannot be read or holds no acceptable uuid gives
    // nullopt and is left as it is.
    if (::lstat(file.c_str(), &fst) == 0) return readVolumeInfoFile(file);
    // Just ENOENT shows that the file is absent. After another error, such as denied access, one
    // may exist, so none is written. errno is read before another call can change it.
    if (errno != ENOENT) return std::nullopt;
    // A file system whose uuid could not be read may well have one: nothing is written on a guess.
    if (mounted->uuidUnknown) return std::nullopt;
    std::optional<std::string> uuid = ZbUuidCreator::universallyUniqueString();
    if (!uuid) return std::nullopt;
    platform::Dictionary d;
    d.set(QNVolumeDiskUuid, platform::Value(*uuid));
    std::optional<platform::Data> bytes = platform::dataFromPropertyList(platform::Value(std::move(d)), platform::PropertyListFormat::XML);
    // The new uuid is returned just when it was stored. Otherwise each call would answer with a
    // different one, and rows saved with it could not be matched again.
    if (!bytes || !platform::writeFileAtomically(file, *bytes)) return std::nullopt;
    return uuid;
}

std::optional<std::string> QNVolumeManager::_diskUuidFromInfoFileForPath(const std::string& path) {
    std::optional<platform::MountedVolume> mounted = m_diskService.volumeForPath(path);
    // Only disk volumes whose file system has no uuid of its own carry one.
    if (!mounted || !mounted->volumeUuid.empty()) return std::nullopt;
    // The file is looked for at the mount point, not beside the path: "/Volumes/A/x" on a volume
    // mounted at "/Volumes/A" reads "/Volumes/A/.rmdisk".
    return readVolumeInfoFile(path_detail::appendingPathComponent(mounted->mountPath, QNVolumeInfoFileName));
}

}  // namespace RM31_
