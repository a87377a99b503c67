#include "DiskService.h"

#include <blkid/blkid.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstdlib>
#include <map>

#include "Files.h"

namespace platform {

namespace {

// A mount table of a machine with tens of thousands of mounts still fits.
constexpr size_t kMaxMountInfoBytes = 16 * 1024 * 1024;
// udev makes one link per file system; a folder far larger is no udev folder.
constexpr size_t kMaxDiskLinks = 4096;

// Kinds that are never a disk of their own: memory, pseudo, network, layered
// and image file systems. The source being a block device rules out most of
// them already; this list keeps them out where a device number is shared.
bool isExcludedType(std::string_view type) {
    static constexpr std::string_view kExcluded[] = {
        "9p",        "autofs",   "aufs",      "binfmt_misc", "bpf",      "ceph",     "cgroup",
        "cgroup2",   "cifs",     "configfs",  "debugfs",     "devfs",    "devpts",   "devtmpfs",
        "efivarfs",  "erofs",    "fuse",      "fusectl",     "hugetlbfs", "mqueue",  "nsfs",
        "overlay",   "proc",     "pstore",    "ramfs",       "rpc_pipefs", "securityfs", "shiftfs",
        "smb3",      "smbfs",    "squashfs",  "sysfs",       "tmpfs",    "tracefs",  "virtiofs"};
    for (std::string_view t : kExcluded)
        if (type == t) return true;
    // FUSE file systems name their kind after a dot; "fuseblk" is FUSE over a disk and stays.
    return type.starts_with("fuse.") || type.starts_with("nfs");
}

bool parseNumber(std::string_view text, unsigned& out) {
    if (text.empty() || text.size() > 10) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether `prefix` is `path` or one of its parent folders.
bool isPathPrefix(std::string_view prefix, std::string_view path) {
    if (!path.starts_with(prefix)) return false;
    return prefix.size() == path.size() || prefix.ends_with('/') || path[prefix.size()] == '/';
}

std::string lastComponent(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return std::string(last);
}

std::string realPathOr(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

std::string upperCased(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The links of a udev folder, by the resolved path of the device each names.
std::map<std::string, std::string> readDiskLinks(const std::string& folder) {
    std::map<std::string, std::string> out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return out;
    size_t seen = 0;
    while (dirent* e = ::readdir(dir)) {
        if (++seen > kMaxDiskLinks) break;
        std::string_view raw = e->d_name;
        if (raw == "." || raw == "..") continue;
        std::optional<std::string> name = unescapeUdevName(raw);
        if (!name || name->empty()) continue;
        char buf[PATH_MAX];
        if (!::realpath((folder + "/" + std::string(raw)).c_str(), buf)) continue;
        out.emplace(buf, std::move(*name));
    }
    ::closedir(dir);
    return out;
}

bool readFlag(const std::string& path) {
    std::optional<Data> bytes = readRegularFileNoFollow(path, 64);
    return bytes && !bytes->empty() && (*bytes)[0] == '1';
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<FileSystemIdentity> probeFileSystem(const std::string& device) {
    // Opened here, so the device is never waited on and is a disk or an image.
    int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st;
    std::optional<FileSystemIdentity> out;
    blkid_probe probe = nullptr;
    if (::fstat(fd, &st) == 0 && (S_ISBLK(st.st_mode) || S_ISREG(st.st_mode)) && (probe = blkid_new_probe()) &&
        blkid_probe_set_device(probe, fd, 0, 0) == 0) {
        blkid_probe_enable_superblocks(probe, 1);
        blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_UUID | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE);
        // 0: one file system found; 1: none; negative: failed or ambiguous.
        if (blkid_do_safeprobe(probe) == 0) {
            const char* value = nullptr;
            size_t length = 0;
            FileSystemIdentity id;
            if (blkid_probe_lookup_value(probe, "UUID", &value, &length) == 0 && value) id.uuid = value;
            if (blkid_probe_lookup_value(probe, "LABEL", &value, &length) == 0 && value) id.label = value;
            out = std::move(id);
        }
    }
    if (probe) blkid_free_probe(probe);
    ::close(fd);
    return out;
}

std::optional<std::string> unescapeMountField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        if (c == '\\' && field.size() - i >= 4 && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            isOctal(field[i + 2]) && isOctal(field[i + 3])) {
            c = static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        }
        if (c == '\0') return std::nullopt;
        out.push_back(c);
    }
    return out;
}

std::optional<std::string> unescapeUdevName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '\\' && name.size() - i >= 4 && name[i + 1] == 'x' && hexDigit(name[i + 2]) >= 0 &&
            hexDigit(name[i + 3]) >= 0) {
            c = static_cast<char>((hexDigit(name[i + 2]) << 4) | hexDigit(name[i + 3]));
            i += 3;
        }
        if (c == '\0' || c == '/') return std::nullopt;
        out.push_back(c);
    }
    return out;
}

std::optional<MountInfoEntry> parseMountInfoLine(std::string_view line) {
    if (line.size() > kMaxMountInfoLine) return std::nullopt;
    if (line.ends_with('\n')) line.remove_suffix(1);
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (pos <= line.size()) {
        size_t space = line.find(' ', pos);
        if (space == std::string_view::npos) space = line.size();
        fields.push_back(line.substr(pos, space - pos));
        pos = space + 1;
    }
    // id, parent, major:minor, root, mount point, options, optional fields..., "-", type, source, super options
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (fields.size() < dash + 4) return std::nullopt;

    unsigned id = 0, parent = 0;
    if (!parseNumber(fields[0], id) || !parseNumber(fields[1], parent)) return std::nullopt;
    std::string_view devno = fields[2];
    size_t colon = devno.find(':');
    MountInfoEntry e;
    if (colon == std::string_view::npos || !parseNumber(devno.substr(0, colon), e.major) ||
        !parseNumber(devno.substr(colon + 1), e.minor))
        return std::nullopt;

    std::optional<std::string> root = unescapeMountField(fields[3]);
    std::optional<std::string> mountPoint = unescapeMountField(fields[4]);
    std::optional<std::string> type = unescapeMountField(fields[dash + 1]);
    std::optional<std::string> source = unescapeMountField(fields[dash + 2]);
    if (!root || !mountPoint || !type || !source || root->empty() || mountPoint->empty() || type->empty())
        return std::nullopt;
    e.root = std::move(*root);
    e.mountPoint = std::move(*mountPoint);
    e.mountOptions = std::string(fields[5]);
    e.fileSystemType = std::move(*type);
    e.source = std::move(*source);
    e.superOptions = std::string(fields[dash + 3]);
    return e;
}

std::vector<MountInfoEntry> parseMountInfo(std::string_view text) {
    std::vector<MountInfoEntry> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        if (std::optional<MountInfoEntry> e = parseMountInfoLine(text.substr(pos, nl - pos))) out.push_back(std::move(*e));
        pos = nl + 1;
    }
    return out;
}

bool isDiskVolumeMount(const MountInfoEntry& entry) {
    if (!entry.source.starts_with('/') || !entry.mountPoint.starts_with('/')) return false;
    if (isExcludedType(entry.fileSystemType)) return false;
    if (entry.root == "/") return true;
    // A btrfs subvolume is a file-system root of its own; a sub-folder of one is a bind mount.
    if (entry.fileSystemType == "btrfs") {
        std::string_view opts = entry.superOptions;
        std::string wanted = "subvol=" + entry.root;
        size_t pos = 0;
        while (pos <= opts.size()) {
            size_t comma = opts.find(',', pos);
            if (comma == std::string_view::npos) comma = opts.size();
            if (opts.substr(pos, comma - pos) == wanted) return true;
            pos = comma + 1;
        }
    }
    return false;
}

struct LinuxDiskService::Listed {
    MountedVolume volume;
    dev_t fileDevice;  // what stat answers for files on it
};

LinuxDiskService::LinuxDiskService() = default;
LinuxDiskService::LinuxDiskService(Sources sources) : m_sources(std::move(sources)) {}

std::vector<LinuxDiskService::Listed> LinuxDiskService::listed() const {
    std::vector<Listed> out;
    std::optional<Data> table = readRegularFileNoFollow(m_sources.mountInfo, kMaxMountInfoBytes);
    if (!table) return out;
    std::vector<MountInfoEntry> entries =
        parseMountInfo(std::string_view(reinterpret_cast<const char*>(table->data()), table->size()));
    std::map<std::string, std::string> uuids, labels;
    bool linksRead = false;
    for (const MountInfoEntry& e : entries) {
        if (!isDiskVolumeMount(e)) continue;
        // The device number of the disk itself; btrfs gives its files a number of its own.
        dev_t disk = makedev(e.major, e.minor);
        struct stat st;
        bool block = ::stat(e.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
        if (block) disk = st.st_rdev;
        std::string sys = m_sources.sysDevBlock + "/" + std::to_string(major(disk)) + ":" + std::to_string(minor(disk));
        if (!block && !exists(sys)) continue;
        if (!linksRead) {
            uuids = readDiskLinks(m_sources.byUuid);
            labels = readDiskLinks(m_sources.byLabel);
            linksRead = true;
        }
        Listed l;
        l.fileDevice = makedev(e.major, e.minor);
        MountedVolume& v = l.volume;
        v.mountPath = e.mountPoint;
        v.device = e.source;
        v.fileSystemType = e.fileSystemType;
        std::string real = realPathOr(e.source);
        if (auto it = labels.find(real); it != labels.end()) v.name = it->second;
        if (auto it = uuids.find(real); it != uuids.end()) {
            v.volumeUuid = upperCased(it->second);
        } else if (std::optional<FileSystemIdentity> id = m_sources.probe ? m_sources.probe(e.source) : std::nullopt) {
            // No udev link (containers, minimal systems): the file system itself says.
            v.volumeUuid = upperCased(id->uuid);
            if (v.name.empty()) v.name = id->label;
        } else {
            v.uuidUnknown = true;
        }
        if (v.name.empty()) v.name = lastComponent(v.mountPath);
        if (v.name.empty() || v.name == "/") v.name = lastComponent(e.source);
        // A partition's removable flag lives with its disk, one folder up.
        bool partition = exists(sys + "/partition");
        v.ejectable = readFlag(partition ? sys + "/../removable" : sys + "/removable") ||
                      realPathOr(sys).find("/usb") != std::string::npos;
        // A later mount at the same place hides the earlier one.
        std::erase_if(out, [&](const Listed& o) { return o.volume.mountPath == v.mountPath; });
        out.push_back(std::move(l));
    }
    return out;
}

std::vector<MountedVolume> LinuxDiskService::mountedVolumes() const {
    std::vector<MountedVolume> out;
    for (Listed& l : listed()) out.push_back(std::move(l.volume));
    return out;
}

std::optional<MountedVolume> LinuxDiskService::volumeForPath(const std::string& path) const {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    std::string real = realPathOr(path);
    std::optional<MountedVolume> best, sameFileSystem;
    for (Listed& l : listed()) {
        if (l.fileDevice != st.st_dev) continue;
        if (!sameFileSystem) sameFileSystem = l.volume;
        if (isPathPrefix(l.volume.mountPath, real) && (!best || l.volume.mountPath.size() > best->mountPath.size()))
            best = std::move(l.volume);
    }
    // Reached through a bind mount of a sub-folder: the file system's own mount still answers.
    return best ? best : sameFileSystem;
}

DiskService& systemDiskService() {
    static LinuxDiskService service;
    return service;
}

}  // namespace platform
