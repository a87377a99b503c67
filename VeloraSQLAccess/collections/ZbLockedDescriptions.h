#pragma once
// Texts and files of the locked collections, worked out from snapshots
// outside their locks.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Value.h"

inline namespace VEMB_PRISMARA_ {
namespace zb_locked {

// "(\n    a,\n    b\n)" with every line indented by four spaces per level.
std::string describeList(const platform::Array& items, uint64_t level, char open, char close);
// "{\n    key = value;\n}" likewise.
std::string describeEntries(const std::vector<std::pair<platform::Value, platform::Value>>& entries, uint64_t level);
// "\"key\" = \"value\";\n" per entry.
std::string describeStringsFile(const std::vector<std::pair<platform::Value, platform::Value>>& entries);

// Property-list files of arrays and dictionaries.
bool writePropertyList(const platform::Value& root, const std::string& path, bool atomically);
std::optional<platform::Value> readPropertyList(const std::string& path);
// The path of a "file:" URL (percent escapes decoded); a plain path stays as it is.
std::string pathFromURL(const std::string& url);

}  // namespace zb_locked
}  // namespace VEMB_PRISMARA_
