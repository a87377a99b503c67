/*
 * Turns paths into alias records and records back into paths. A new alias starts from a path that
 * realpath must accept, and its bytes then go through makeWithRecordBytes, as bytes from an
 * archive do; the path is parsed out there, once. The record is shared and not changed afterwards,
 * while resolution asks the file system on each call, so an alias stops resolving when its file
 * goes away.
 */
#include "FileAlias.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KeyedUnarchiver.h"
#include "RM31_NSFileManager_Search.h"
#include "RM31_Pathname.h"
#include "Strings.h"
#include "SystemLog.h"

inline namespace RM31_ {

namespace {

// The record this platform writes: a magic, the path's length (32-bit
// little-endian) and the path's bytes.
constexpr char kMagic[8] = {'R', 'M', '3', '1', 'A', 'L', 'S', '1'};

std::optional<std::string> pathInRecord(const platform::Data& bytes) {
    // The size test comes first, so the magic and the four length bytes can be read without
    // running past the end.
    if (bytes.size() < sizeof(kMagic) + 4 || std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0) return std::nullopt;
    const uint8_t* p = bytes.data() + sizeof(kMagic);
    const uint32_t n = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    // The length must match the rest exactly, with no trailing bytes: "/a/b" makes a record of 16
    // bytes, and 16 - 8 - 4 = 4.
    if (n == 0 || n != bytes.size() - sizeof(kMagic) - 4) return std::nullopt;
    std::string path(reinterpret_cast<const char*>(p + 4), n);
    // An embedded NUL would cut the path short in the C calls that take it later, such as realpath
    // and stat.
    if (path[0] != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

platform::Data recordForPath(const std::string& path) {
    platform::Data out(kMagic, kMagic + sizeof(kMagic));
    const uint32_t n = static_cast<uint32_t>(path.size());
    // Lowest byte first, as pathInRecord reads it: a length of 300 is written as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    out.insert(out.end(), path.begin(), path.end());
    return out;
}

std::optional<std::string> realPath(const std::string& path) {
    // With a null buffer realpath allocates the result, which is copied and then freed here. It
    // fails when a component of the path does not exist.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return std::nullopt;
    std::string out = real;
    ::free(real);
    return out;
}

}  // namespace

std::optional<FSRef> pathToFSRef(const std::string& path) {
    if (path.empty()) return std::nullopt;
    return realPath(path);
}

std::optional<std::string> fsRefToPath(const std::optional<FSRef>& ref) { return ref; }

// Bytes that pathInRecord cannot read still give an alias, one with no target path, so a non-null
// result does not mean that it resolves. Only empty or oversized bytes are refused.
FileAliasPtr FileAlias::makeWithRecordBytes(const platform::Data& bytes) {
    if (bytes.empty() || bytes.size() > kMaxRecordSize) return nullptr;
    auto record = std::make_shared<AliasRecord>();
    record->bytes = bytes;
    record->targetPath = pathInRecord(bytes);
    return std::make_shared<FileAlias>(std::move(record));
}

FileAliasPtr FileAlias::fileAliasFromArchiveData(const platform::Data& data) {
    platform::KeyedUnarchiver unarchiver(data);
    unarchiver.setClassForClassName(
        [](platform::KeyedUnarchiver& coder) -> platform::Value {
            std::optional<platform::Data> bytes = coder.decodeBytesForKey("FileAlias");
            FileAliasPtr alias = bytes ? makeWithRecordBytes(*bytes) : nullptr;
            // A missing field and refused bytes end the same way: the reason goes to the coder and
            // a null value takes the object's place.
            if (!alias) {
                coder.failWithReason("no alias record");
                return platform::Value();
            }
            return platform::Value(platform::ObjectPtr(alias));
        },
        "FileAlias");
    std::optional<platform::Value> root = unarchiver.decodeTopLevelObjectForKey("root");
    if (!root) return nullptr;
    return root->objectAs<FileAlias>();
}

std::optional<platform::Data> FileAlias::archivedData() const {
    // The archiver takes an owning pointer, which a const method does not have for this object, so
    // a new alias sharing the same record is archived instead.
    auto self = std::make_shared<FileAlias>(m_aliasHandle);
    return platform::KeyedArchiver::archivedDataWithRootObject(platform::Value(platform::ObjectPtr(self)));
}

void FileAlias::encodeWithCoder(platform::KeyedArchiver& coder) const { coder.encodeBytesForKey(m_aliasHandle->bytes, "FileAlias"); }

// The anchor has no part in the record. The reference must already be absolute, since pathInRecord
// would reject a relative path when the record is read back.
FileAliasPtr FileAlias::aliasWithFSRefRelativeTo(const FSRef& ref, const std::optional<FSRef>&) {
    if (ref.empty() || ref[0] != '/') return nullptr;
    return makeWithRecordBytes(recordForPath(ref));
}

FileAliasPtr FileAlias::aliasWithPathRelativeTo(const std::string& path, const std::optional<std::string>& base) {
    const std::string joined = base ? path_detail::appendingPathComponent(*base, path) : path;
    // The length is that of the path before joining, so "a" is refused even with a base, and "/"
    // is refused too.
    if (platform::utf16Length(path) < 2) return nullptr;
    std::optional<FSRef> ref = pathToFSRef(joined);
    if (!ref) return nullptr;
    return aliasWithFSRef(*ref);
}

std::optional<std::string> FileAlias::realPathFromFileAlias(const std::string& path) {
    std::optional<FSRef> ref = pathToFSRef(path);
    if (!ref) return std::nullopt;
    return fsRefToPath(ref);
}

bool FileAlias::isFileAlias(const std::string&) { return false; }

std::string FileAlias::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    std::optional<platform::Dictionary> d = descriptionDictionary();
    return std::string("<FileAlias: ") + address + "> " + (d ? platform::Value(*d).description() : std::string("(null)"));
}

FileAliasPtr FileAlias::copy() const {
    // The copy is built from the path as it resolves now, not from the stored bytes, so it is null
    // when the target is gone.
    std::optional<std::string> p = path();
    return p ? aliasWithPath(*p) : nullptr;
}

// Works from the stored path without resolving it, so the names can still be shown for a target
// that no longer exists.
std::optional<platform::Dictionary> FileAlias::descriptionDictionary() const {
    const std::optional<std::string>& target = m_aliasHandle->targetPath;
    if (!target) {
        platform::systemLog("Error -43 in FSCopyAlias()");
        return std::nullopt;
    }
    const platform::Value invalid("Invalid");
    platform::Dictionary d;
    d.set("targetName", platform::Value(path_detail::lastPathComponent(*target)));
    std::optional<std::string> volume = volumeNameForPath(*target);
    d.set("volumeName", volume ? platform::Value(*volume) : invalid);
    d.set("pathString", platform::Value(*target));
    // The record holds the path only.
    for (const char* key : {"volumeCreateDate", "targetCreateDate", "fileType", "fileCreator", "parentDirID", "nodeID", "filesystemID",
                            "signature", "volumeIsBootVolume", "volumeIsAutomounted", "volumeIsEjectable", "volumeHasPersistentFileIDs"}) {
        d.set(key, invalid);
    }
    struct stat st {};
    // Asked of the file system now, not read from the record; a target that cannot be reached
    // gives "NO" as a plain file does.
    d.set("isDirectory", platform::Value(::stat(target->c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? "YES" : "NO"));
    return d;
}

std::optional<std::string> FileAlias::resolvePath() const {
    if (!m_aliasHandle->targetPath) return std::nullopt;
    return realPath(*m_aliasHandle->targetPath);
}

std::optional<std::string> FileAlias::trashFolderForPath(const std::string& path) {
    std::optional<std::string> root = volumePathForPath(path);
    if (!root) return std::nullopt;
    const char* home = std::getenv("HOME");
    struct stat rootStat {}, homeStat {};
    // Equal device numbers mean that the path is on the volume of the home folder, whose trash
    // then applies. An empty HOME counts as unset.
    if (home && *home && ::stat(home, &homeStat) == 0 && ::stat(root->c_str(), &rootStat) == 0 && homeStat.st_dev == rootStat.st_dev) {
        const char* data = std::getenv("XDG_DATA_HOME");
        // A relative XDG_DATA_HOME is ignored and the default under the home folder is used.
        if (data && data[0] == '/') return path_detail::appendingPathComponent(data, "Trash");
        return path_detail::appendingPathComponent(home, ".local/share/Trash");
    }
    // Other volumes have a trash per user at their root: for user id 1000 on /mnt/usb it is
    // /mnt/usb/.Trash-1000.
    return path_detail::appendingPathComponent(*root, ".Trash-" + std::to_string(::getuid()));
}

std::optional<std::string> FileAlias::resolvedPath() const {
    std::optional<std::string> target = resolvePath();
    if (!target) return std::nullopt;
    std::optional<std::string> trash = trashFolderForPath(*target);
    // Without a known trash folder there is nothing to test against, so the target is returned as
    // it is.
    if (!trash) return target;
    if (platform::hasPrefixIgnoringCase(*target, *trash)) return std::nullopt;
    return target;
}

// The reference may be null when only the answer is wanted; on failure it is left untouched.
bool FileAlias::getFSRef(FSRef* ref) const {
    std::optional<std::string> p = path();
    std::optional<FSRef> r = p ? pathToFSRef(*p) : std::nullopt;
    if (r && ref) *ref = *r;
    return r.has_value();
}

std::optional<std::string> FileAlias::pathRelativeTo(const std::optional<std::string>& base) const {
    // The base only has to exist. The result is the target's absolute real path with or without
    // one.
    if (base && !pathToFSRef(*base)) return std::nullopt;
    return resolvePath();
}

}  // namespace RM31_
