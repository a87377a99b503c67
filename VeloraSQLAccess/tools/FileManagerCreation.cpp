/*
 * Makes sure something exists at a path, creating folders only when lstat finds nothing there.
 */
#include "FileManagerCreation.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

inline namespace VEMB_PRISMARA_ {

namespace {

std::string expandingTilde(const std::string& path) {
    // Only "~" alone or "~/" is expanded: "~/out" changes, "~other/out" stays as given, as does
    // any path when HOME is unset.
    if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/')) return path;
    const char* home = std::getenv("HOME");
    return home ? std::string(home) + path.substr(1) : path;
}

}  // namespace

bool ensureDirectoryExists(const std::string& givenPath) {
    std::string path = expandingTilde(givenPath);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) return true;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return !ec && lstat(path.c_str(), &st) == 0;
}

}  // namespace VEMB_PRISMARA_
