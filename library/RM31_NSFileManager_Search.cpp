/*
 * Finds the volume that holds a path, asking the file system first and reading the text of the
 * path only when stat fails. volumeNameForPathRootDirectory does the work: an existing path goes
 * through mountRootOf, which climbs from the resolved path until the device changes. The lookups
 * for the name alone and the root alone are thin calls to it, so both follow one rule.
 */
#include "RM31_NSFileManager_Search.h"

#include <sys/stat.h>

#include "RM31_Pathname.h"

inline namespace RM31_ {

namespace {

// The topmost folder above an existing path on the same device.
std::optional<std::string> mountRootOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return std::nullopt;
    std::string current = real;
    ::free(real);
    // The climb works on folders, so a path to a file starts at the folder that holds it.
    if (!S_ISDIR(st.st_mode)) current = path_detail::deletingLastPathComponent(current);
    while (current != "/") {
        const std::string parent = path_detail::deletingLastPathComponent(current);
        struct stat pst {};
        // With /mnt/data mounted as its own device, /mnt/data/a climbs to /mnt/data and stops
        // there, because /mnt has another st_dev.
        if (parent.empty() || ::stat(parent.c_str(), &pst) != 0 || pst.st_dev != st.st_dev) break;
        current = parent;
    }
    return current;
}

}  // namespace

std::optional<std::string> volumeNameForPathRootDirectory(const std::string& path, std::optional<std::string>* rootDirectory) {
    // Cleared before any test, so that every early return leaves no stale root with the caller.
    if (rootDirectory) *rootDirectory = std::nullopt;
    if (path.empty()) return std::nullopt;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        std::optional<std::string> root = mountRootOf(path);
        if (!root) return std::nullopt;
        std::string name = *root == "/" ? std::string("/") : path_detail::lastPathComponent(*root);
        if (rootDirectory) *rootDirectory = *root;
        return name;
    }
    const std::vector<std::string> c = path_detail::pathComponents(path);
    // A name must follow "Volumes": "/Volumes/Disk/x" gives "Disk", while "/Volumes" alone gives
    // nothing.
    if (c.size() > 2 && c[0] == "/" && c[1] == "Volumes") {
        if (rootDirectory) *rootDirectory = "/Volumes/" + c[2];
        return c[2];
    }
    return std::nullopt;
}

std::optional<std::string> volumeNameForPath(const std::string& path) { return volumeNameForPathRootDirectory(path, nullptr); }

std::optional<std::string> volumePathForPath(const std::string& path) {
    std::optional<std::string> root;
    volumeNameForPathRootDirectory(path, &root);
    return root;
}

int16_t volumeRefNumForPath(const std::string&) { return 0; }

}  // namespace RM31_
