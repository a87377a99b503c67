#pragma once
// The machine's mounted disk volumes: block-device file systems from the mount
// table, with their file-system uuid and label from udev's by-uuid and by-label
// links, or, where udev has none, from the file system's own super block.
// Memory, pseudo, network, overlay and image file systems never appear, nor
// bind mounts of a sub-folder, so nothing that lists volumes here can mistake
// a container root or a tmpfs for a disk.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct MountedVolume {
    std::string mountPath;       // where the file system's root is mounted
    std::string device;          // the block device it is mounted from, as the mount table names it
    std::string fileSystemType;  // the kernel's name: "ext4", "vfat", "btrfs", ...
    std::string volumeUuid;      // upper case; empty when the file system has none or it could not be read
    std::string name;            // the label, else the mount point's last component, else the device's
    bool ejectable = false;      // removable media, or a disk on a USB bus
    // Neither udev nor the device could tell the uuid: the file system may
    // well have one, so an empty volumeUuid says nothing.
    bool uuidUnknown = false;

    friend bool operator==(const MountedVolume&, const MountedVolume&) = default;
};

// What a file system says of itself in its super block.
struct FileSystemIdentity {
    std::string uuid;   // as the file system writes it; empty when it has none
    std::string label;

    friend bool operator==(const FileSystemIdentity&, const FileSystemIdentity&) = default;
};

// Probes the device (a block device, or an image file) with libblkid; nothing
// when it cannot be opened or holds no file system that can be told.
std::optional<FileSystemIdentity> probeFileSystem(const std::string& device);

class DiskService {
public:
    virtual ~DiskService() = default;
    // The mounted volumes in mount order; a mount hidden under a later one at
    // the same place is left out.
    virtual std::vector<MountedVolume> mountedVolumes() const = 0;
    // The listed volume whose file system holds the path; nothing for a path
    // that does not exist or lies on a file system that is not listed.
    virtual std::optional<MountedVolume> volumeForPath(const std::string& path) const = 0;
};

// Reads the tables anew on every call, so it holds no state and any thread may
// use it.
class LinuxDiskService : public DiskService {
public:
    // Where the tables are read; tests point them into a folder of their own.
    struct Sources {
        std::string mountInfo = "/proc/self/mountinfo";
        std::string byUuid = "/dev/disk/by-uuid";
        std::string byLabel = "/dev/disk/by-label";
        std::string sysDevBlock = "/sys/dev/block";
        // Asked for a device that udev has no uuid link for.
        std::optional<FileSystemIdentity> (*probe)(const std::string& device) = probeFileSystem;
    };

    LinuxDiskService();
    explicit LinuxDiskService(Sources sources);

    std::vector<MountedVolume> mountedVolumes() const override;
    std::optional<MountedVolume> volumeForPath(const std::string& path) const override;

private:
    struct Listed;
    std::vector<Listed> listed() const;

    Sources m_sources;
};

// The process-wide service over the real tables.
DiskService& systemDiskService();

// One line of the mount table, its fields unescaped.
struct MountInfoEntry {
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;  // the folder of the file system that is mounted: "/" for the whole of it
    std::string mountPoint;
    std::string mountOptions;
    std::string fileSystemType;
    std::string source;
    std::string superOptions;
};

// Lines longer than this are skipped: no real entry comes near it.
inline constexpr size_t kMaxMountInfoLine = 64 * 1024;

// Nothing for a line that is malformed, too long, or whose paths would hold a
// NUL byte.
std::optional<MountInfoEntry> parseMountInfoLine(std::string_view line);
// Every well-formed line, in order.
std::vector<MountInfoEntry> parseMountInfo(std::string_view text);
// Whether the entry mounts the whole of a file system of a disk kind (the
// source being a block device is checked apart, on the machine).
bool isDiskVolumeMount(const MountInfoEntry& entry);
// The mount table's escapes (a backslash and three octal digits) undone;
// nothing when that would give a NUL byte.
std::optional<std::string> unescapeMountField(std::string_view field);
// udev's escapes in link names ("\x20" for a space) undone; nothing for a NUL
// or for a name that holds a "/".
std::optional<std::string> unescapeUdevName(std::string_view name);

}  // namespace platform
