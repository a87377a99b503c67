#pragma once
// The process-wide watcher of the machine's disks: the disks reported so far,
// the mounted local volumes with their names and disk uuids, and the matching
// of a library's volume rows against them.
//
// A disk uuid is the file system's uuid, or, for a volume whose file system
// has none, the "diskUuid" kept in the identity file ".rmdisk" at the
// volume's root. The manager writes that file when such a volume lacks it:
// the only file this system writes. Only disk volumes of the disk service are
// ever considered, so memory, network and container file systems never get one.
//
// The disk tables are guarded by the manager's lock, so disks() and
// diskWithUUID() may be called from any thread while the handlers run.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DiskService.h"
#include "NotificationCenter.h"
#include "Value.h"
#include "ZbModelSet.h"

inline namespace RM31_ {

class QNDatabase;
class QNDisk;
class QNVolume;

extern const char* const QNVolumeManagerDidAddDisk;     // "QNVolumeManagerDidAddDisk"
extern const char* const QNVolumeManagerDidRemoveDisk;  // "QNVolumeManagerDidRemoveDisk"
extern const char* const QNVolumeManagerDiskKey;        // "QNDisk"
// What the manager observes on the default centre: an unmount (user info
// "NSDevicePath": the path) and the application coming to the front.
extern const char* const QNWorkspaceDidUnmountNotification;
extern const char* const QNApplicationWillBecomeActiveNotification;
// The identity file at a volume's root, and the most of it that is read.
extern const char* const QNVolumeInfoFileName;  // ".rmdisk"
inline constexpr size_t kQNVolumeInfoFileMaxSize = 64 * 1024;

class QNVolumeManager : public platform::Object, public std::enable_shared_from_this<QNVolumeManager> {
public:
    // The process-wide manager over the machine's disks, made on first use
    // and never released.
    static std::shared_ptr<QNVolumeManager> sharedInstance();
    // Puts a manager in its place (tests give one over a fake disk service).
    static void setSharedInstance(std::shared_ptr<QNVolumeManager> manager);
    // init: takes the disks mounted now as reported, brings the default
    // library's volumes up to date and starts observing. The service must
    // outlive the manager.
    static std::shared_ptr<QNVolumeManager> make(platform::DiskService& disks);

    explicit QNVolumeManager(platform::DiskService& disks);
    ~QNVolumeManager() override;
    void cleanup();

    platform::DiskService& diskService() const { return m_diskService; }

    // nullptr: the default library. Lists the mounted volumes once, and not
    // at all for a library without volume rows.
    void updateAllVolumesForDatabase(const std::shared_ptr<QNDatabase>& database);
    void updateAllVolumes();

    std::vector<std::shared_ptr<QNDisk>> disks() const;
    std::shared_ptr<QNDisk> diskWithUUID(const std::string& uuid) const;

    // Dictionaries with "path", "name" and, when known, "diskUuid", one per
    // supported mounted volume that has a name.
    platform::Array mountedVolumeRecords();
    std::vector<std::shared_ptr<QNVolume>> mountedVolumesForVolumePath(const std::optional<std::string>& path);
    std::shared_ptr<QNVolume> mountedVolumeForVolumePathInDatabase(const std::optional<std::string>& path, const std::shared_ptr<QNDatabase>& database);
    std::shared_ptr<QNVolume> createVolumeForPathInDatabase(const std::string& path, const std::shared_ptr<QNDatabase>& database);
    std::shared_ptr<QNVolume> reconnectVolumeToRecord(const std::shared_ptr<QNVolume>& volume, const platform::Dictionary& record);

    // Compares the disks the service lists with those reported so far and
    // reports the differences to the handlers below, as the system's disk
    // callbacks would.
    void synchronizeDisks();

    // ---- Handlers ----
    void _updateVolumes(const std::vector<std::shared_ptr<QNVolume>>& volumes);
    void _appWillBecomeActive();
    void _diskPathChanged(const std::shared_ptr<QNDisk>& disk);
    void _didMountDisk(const std::shared_ptr<QNDisk>& disk);
    void didUnmountDisk(const std::shared_ptr<QNDisk>& disk);
    void _didUnmountVolume(const platform::Notification& notification);
    void _didMountPathDisk(const std::optional<std::string>& path, const std::shared_ptr<QNDisk>& disk);
    void _updateVersionsForVolume(const std::shared_ptr<QNVolume>&) {}

    // ---- Disk uuids ----
    // The path standardized; nil for the network folders.
    static std::optional<std::string> _supportedPath(const std::string& path);
    // The file system's uuid, else the identity file's, which is written
    // when missing.
    std::optional<std::string> _diskUuidForPath(const std::string& path);
    // The identity file's uuid; never writes.
    std::optional<std::string> _diskUuidFromInfoFileForPath(const std::string& path);
    // Nil for an all-zero uuid.
    static std::optional<std::string> _diskUuidForDisk(const std::shared_ptr<QNDisk>& disk);

    // The "diskUuid" of an identity file: not followed through a link, a
    // regular file of bounded size holding a dictionary with a sane string.
    static std::optional<std::string> readVolumeInfoFile(const std::string& path);
    // The same for the bytes of one.
    static std::optional<std::string> diskUuidFromVolumeInfoData(const platform::Data& bytes);

private:
    platform::DiskService& m_diskService;
    mutable std::mutex m_diskLock;
    std::map<std::string, std::shared_ptr<QNDisk>> m_diskArbDisksUUIDDictionary;
    // By device, in the order the disks appeared.
    std::vector<std::shared_ptr<QNDisk>> m_diskArbDisks;
    std::vector<platform::NotificationCenter::Token> m_observers;
};

using QNVolumeManagerPtr = std::shared_ptr<QNVolumeManager>;

}  // namespace RM31_
