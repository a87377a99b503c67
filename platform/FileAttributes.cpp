/*
 * Answers questions about paths with stat(), so links are followed, and expands a leading "~".
 * Failure of any kind, not just a missing file, reads as absence.
 */
#include "FileAttributes.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "DateTime.h"

namespace platform {

bool fileExistsAtPath(const std::string& path, bool* isDirectory) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    // Written only on success; after a false result the caller's variable keeps its old value.
    if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

bool directoryExistsAtPath(const std::string& path) {
    bool dir = false;
    return fileExistsAtPath(path, &dir) && dir;
}

std::optional<Date> fileModificationDate(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return dateFromUnixTimespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

std::string expandingTildeInPath(std::string_view path) {
    // Only "~" alone or before a "/" goes further, so "~bob/x" comes back unchanged.
    if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/')) return std::string(path);
    std::string home;
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
        home = h;
    } else {
        // Reached when HOME is unset or not absolute.
        struct passwd pw, *res = nullptr;
        std::vector<char> buf(16384);
        if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_dir) home = res->pw_dir;
    }
    if (home.empty()) return std::string(path);
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    // The "/" after the tilde is kept: "/home/u" and "~/x" give "/home/u/x".
    return home + std::string(path.substr(1));
}

}  // namespace platform
