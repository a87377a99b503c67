#pragma once
// What the file manager tells about a path: existence, kind, modification
// date, and the home folder for "~".

#include <optional>
#include <string>
#include <string_view>

#include "Value.h"

namespace platform {

// Follows symbolic links. `isDirectory`, when given, is set for an existing path.
bool fileExistsAtPath(const std::string& path, bool* isDirectory = nullptr);
bool directoryExistsAtPath(const std::string& path);

// The modification date with sub-second precision; nothing for a missing path.
std::optional<Date> fileModificationDate(const std::string& path);

// "~" and "~/..." become the home folder ($HOME, else the password entry);
// other paths, and "~user" forms, stay as they are.
std::string expandingTildeInPath(std::string_view path);

}  // namespace platform
