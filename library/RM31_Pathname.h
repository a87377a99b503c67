#pragma once
// Path helpers on the volume structure (the string side): a path relative to
// a base or to its volume's root, the volume's name and root, the parent
// folder's name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline namespace RM31_ {

// A counted record of 16-bit characters: a length, then up to 255 UTF-16 units.
struct HFSUniStr255 {
    uint16_t length;
    char16_t unicode[255];
};

// The text after the first occurrence of base (one "/" right after it
// skipped); empty when base is missing, does not occur or reaches the end.
std::string pathRelativeToPath(std::string_view path, const std::optional<std::string>& base);
std::optional<std::string> volumeName(const std::string& path);
std::optional<std::string> volumePath(const std::string& path);
// "." for the root of a volume under "/Volumes", the rest below it for a path
// deeper there, else the path relative to its volume's root; nothing for a
// path that is empty or not absolute.
std::optional<std::string> volumeRelativePath(const std::string& path);
// The name of the folder that holds the last component.
std::string parentPathComponent(std::string_view path);
// The characters of the record (its length cut to 255).
std::string stringWithHFSUniStr255(const HFSUniStr255& record);

// NSString path semantics shared by the helpers.
namespace path_detail {
std::string appendingPathComponent(std::string_view base, std::string_view component);
std::string deletingLastPathComponent(std::string_view path);
std::string lastPathComponent(std::string_view path);
// "/" first for an absolute path, then the names; a trailing "/" is dropped.
std::vector<std::string> pathComponents(std::string_view path);
}  // namespace path_detail

}  // namespace RM31_
