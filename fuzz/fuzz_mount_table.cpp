// The machine's disk tables: any bytes as the mount table (read from a file,
// as the disk service reads it) and as udev link names. Unescaped fields
// never hold a NUL, link names never a "/", and every volume listed has a
// mount path and a name.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "DiskService.h"
#include "FuzzTempFolder.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

std::optional<platform::FileSystemIdentity> noProbe(const std::string&) { return std::nullopt; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzTempFolder folder("fuzz-mounts");
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    for (const platform::MountInfoEntry& e : platform::parseMountInfo(text)) {
        for (const std::string* field : {&e.root, &e.mountPoint, &e.fileSystemType, &e.source})
            check(field->find('\0') == std::string::npos);
        check(!e.root.empty() && !e.mountPoint.empty() && !e.fileSystemType.empty());
        (void)platform::isDiskVolumeMount(e);
    }
    if (text.find('\n') == std::string_view::npos) {
        std::optional<platform::MountInfoEntry> one = platform::parseMountInfoLine(text);
        check(one.has_value() == (platform::parseMountInfo(text).size() == 1) || text.empty());
    }
    if (std::optional<std::string> field = platform::unescapeMountField(text)) check(field->find('\0') == std::string::npos);
    if (std::optional<std::string> name = platform::unescapeUdevName(text)) {
        check(name->find('\0') == std::string::npos && name->find('/') == std::string::npos);
    }

    const std::string table = folder.path + "/mountinfo";
    int fd = ::open(table.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    bool written = size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    if (!written) return 0;
    platform::LinuxDiskService service(
        {table, folder.path + "/by-uuid", folder.path + "/by-label", folder.path + "/block", noProbe});
    for (const platform::MountedVolume& v : service.mountedVolumes()) check(!v.mountPath.empty() && !v.name.empty());
    return 0;
}
