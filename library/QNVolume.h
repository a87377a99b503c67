#pragma once
// One row of the QNVolume table: a disk volume that holds referenced master
// files, identified by its disk uuid when it has one, else by its name. Its
// online state and mount path live in memory only: the volume manager sets
// them from the mounted volumes, and nothing is written back.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QNModel.h"
#include "Value.h"
#include "ZbModelQueries.h"

inline namespace RM31_ {

class QNDisk;

// Keys of the mounted-volume record and columns of the table.
extern const char* const QNVolumeTableName;          // "QNVolume"
extern const char* const QNVolumeName;               // "name"
extern const char* const QNVolumeDiskUuid;           // "diskUuid"
extern const char* const QNVolumeLabel;              // "label"
extern const char* const QNVolumeIsOffline;          // "isOffline"
extern const char* const QNVolumePath;               // "path"
extern const char* const QNVolumeFiles;              // "files"
extern const char* const QNVolumeAbsoluteVolumeUuid;  // "absolute"
extern const char* const QNVolumeInfoPathExtension;  // "rmvolume"

class QNVolume : public QNModel, public ZbModelQueries<QNVolume> {
public:
    PLATFORM_DECLARE_CLASS()
    ~QNVolume() override;

    // ---- The masters on this volume ----
    std::optional<ZbModelSet> masters() const;
    std::shared_ptr<ZbRidList> masterIds() const;
    std::optional<platform::ValueSet> masterUuids() const;

    std::optional<std::string> name() const { return lockedGet(m_name); }
    std::optional<std::string> diskUuid() const { return lockedGet(m_diskUuid); }
    std::optional<std::string> label() const { return lockedGet(m_label); }
    bool isOffline() const { return m_isOffline.load(); }
    std::optional<platform::Date> createDate() const override { return lockedGet(m_createDate); }
    std::optional<platform::Date> modDate() const override { return lockedGet(m_modDate); }

    void cacheName(std::optional<std::string> v) { lockedSet(m_name, std::move(v)); }
    void cacheDiskUuid(std::optional<std::string> v) { lockedSet(m_diskUuid, std::move(v)); }
    void cacheLabel(std::optional<std::string> v) { lockedSet(m_label, std::move(v)); }
    void cacheIsOffline(bool v) { m_isOffline.store(v); }
    void cacheCreateDate(std::optional<platform::Date> v) { lockedSet(m_createDate, std::move(v)); }
    void cacheModDate(std::optional<platform::Date> v) override { lockedSet(m_modDate, std::move(v)); }

    // A change drops the library's remembered online and offline sets.
    void setIsOffline(bool offline);
    bool isOnline() const { return !isOffline(); }
    void updateName() {}

    // ---- Disk requests ----
    // This reader sends no mount, unmount or eject requests to the system:
    // they find the volume's disk and stop there.
    void eject();
    void unmount();
    void mount();
    bool isEjectable();
    bool isUnmountable();
    bool isMountable();

    // ---- Status ----
    // Matches the volume against the mounted-volume records (dictionaries);
    // the record it takes is removed, so no later volume takes it too.
    void updateStatus(platform::Array& records);
    platform::Dictionary infoRecord() const;
    // Online at the record's path.
    void updateWithInfoRecord(const platform::Dictionary& record);
    void didUnmount();
    void didMountAtPath(const std::optional<std::string>& path);

    // ---- Paths ----
    std::optional<std::string> absolutePathFromRelativePath(const std::string& relativePath);
    std::optional<std::string> relativePathFromAbsolutePath(const std::string& absolutePath) const;
    // Nothing when the path is the one held; else held and recorded in the
    // library's volume cache (nil removing the entry).
    void setPath(const std::optional<std::string>& path);
    void cachePath(const std::optional<std::string>& path);
    // Fixed from the volume cache on first use, nil when it has none.
    std::optional<std::string> path();

    std::string description() const override;

    // The volume's disk, found once and kept: by disk uuid among the disks
    // reported, then among the mounted volumes; without a disk uuid, unless
    // uuidOnly, the disk of the volume's path.
    std::shared_ptr<QNDisk> _localDiskWithUuid(bool uuidOnly);

    // ---- Class side ----
    static platform::Value firstObjectWithValueForKeyInCollection(const platform::Value& value, const std::string& key, const platform::Array& collection);
    static platform::Array convertArrayOfDictionariesWithoutObjectForKey(const platform::Array& array, const std::optional<std::string>& key);
    static bool supportedFileSystemTypeAtPath(const std::string& path);
    static bool supportedFileSystemTypeAtPathForVaultForLibraryExport(const std::string& path, bool forVault, bool forLibraryExport);
    static std::optional<ZbModelSet> allVolumesFromDatabase(const std::shared_ptr<ZbDatabase>& database);
    // The record of that uuid, or nil. A library has few volumes: the first
    // miss reads them all, so later misses (masters of a volume the table
    // does not hold) ask nothing.
    static std::shared_ptr<QNVolume> volumeForUuidFromDatabase(const std::optional<std::string>& uuid, const std::shared_ptr<QNDatabase>& database);
    static void updateOnlineVolumeNames();

private:
    std::optional<std::string> m_name;
    std::optional<std::string> m_diskUuid;
    std::optional<std::string> m_label;
    std::atomic<bool> m_isOffline{false};
    std::optional<platform::Date> m_createDate;
    std::optional<platform::Date> m_modDate;
    // Unset until first asked; an empty inner value is the null marker.
    std::optional<std::optional<std::string>> m_path;
    std::shared_ptr<QNDisk> m_disk;
};

using QNVolumePtr = std::shared_ptr<QNVolume>;

}  // namespace RM31_
