#pragma once
// The volume that holds a path: its name, its root folder and its reference
// number. A volume is a mounted file system; its root is the topmost folder
// above the path on the same device, its name that folder's last component
// ("/" for the root file system).

#include <cstdint>
#include <optional>
#include <string>

inline namespace RM31_ {

// The name, and through rootDirectory (when given) the root folder. A path
// that does not exist names a volume only as "/Volumes/<name>/...".
std::optional<std::string> volumeNameForPathRootDirectory(const std::string& path, std::optional<std::string>* rootDirectory);
std::optional<std::string> volumeNameForPath(const std::string& path);
std::optional<std::string> volumePathForPath(const std::string& path);
// This platform has no volume reference numbers: always 0, the answer for
// a volume that cannot be identified.
int16_t volumeRefNumForPath(const std::string& path);

}  // namespace RM31_
