// The file reads in front of the property-list parser and the image-size
// reader: any bytes as a file on disk (a property list, a library's version
// file, a preview). What a file gives must be what the same bytes in memory
// give.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Files.h"
#include "FuzzTempFolder.h"
#include "ImageSize.h"
#include "PropertyList.h"
#include "QNDatabase.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

bool put(const std::string& file, const uint8_t* data, size_t size) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    return ok;
}

std::optional<platform::Data> xml(const platform::Value& v) {
    if (v.isNull()) return std::nullopt;
    return platform::dataFromPropertyList(v, platform::PropertyListFormat::XML);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzTempFolder folder("fuzz-files");
    static const bool made = std::filesystem::create_directories(folder.path + "/Lib.rmlibrary/Database");
    (void)made;
    const std::string file = folder.path + "/input";
    const std::string package = folder.path + "/Lib.rmlibrary";
    if (!put(file, data, size) || !put(package + "/Database/DataModelVersion.plist", data, size)) return 0;
    const platform::Data bytes(data, data + size);

    check(platform::readFileBytes(file, 1 << 20) == bytes);
    check(platform::readRegularFileNoFollow(file, 1 << 20) == bytes);
    if (size > 0) check(!platform::readFileBytes(file, size - 1));

    check(xml(platform::propertyListFromFile(file)) == xml(platform::propertyListFromData(bytes)));
    (void)QNDatabase::libraryVersionNumberForPath(package);

    check(platform::imagePixelSize(file) == platform::imagePixelSizeFromBytes(data, size));
    return 0;
}
