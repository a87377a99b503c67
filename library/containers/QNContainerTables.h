#pragma once
// The tables of albums, folders, keywords, places and faces, the keyword
// index, and a version's keywords, places and project, as every library
// made afterwards has them. A program that reads containers installs them
// once, before it makes its first library.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DateTime.h"
#include "Value.h"
#include "ZbModelSet.h"

inline namespace RM31_ {

class QNDatabase;
class QNVersion;

void installContainerTables();

// The bodies the records reach through QNContainerParts, each beside its concern.
namespace container_parts {
void prefetchKeywordIds(const std::shared_ptr<QNDatabase>& database, const platform::Value& versionIds);
void prefetchPlaceIds(const std::shared_ptr<QNDatabase>& database, const platform::Value& versionIds);
std::optional<ZbModelSet> keywords(const QNVersion& version);
std::optional<std::vector<std::string>> keywordNamesWithTruncationIncludeParents(const QNVersion& version, bool truncation, bool includeParents);
std::optional<platform::ValueSet> placeIds(const QNVersion& version);
std::optional<std::string> localizedPlaceName(const QNVersion& version);
std::optional<platform::Dictionary> placesProperties(const QNVersion& version);
std::optional<std::string> projectDisplayName(const QNVersion& version);
std::optional<std::string> masterLocation(const QNVersion& version);
std::optional<platform::Date> projectDate(const QNVersion& version);
}  // namespace container_parts

}  // namespace RM31_
