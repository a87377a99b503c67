#pragma once
// What the records and their tables reach of the containers folder above
// this one: the tables of albums, folders, keywords, places and faces, the
// keyword index, and a version's keywords, places and project. That folder
// installs them (installContainerTables) before the first library is made;
// a library made without them has the tables of its records only, and its
// versions answer no keywords, places or project.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DateTime.h"
#include "Value.h"
#include "ZbModelSet.h"

inline namespace VEMB_PRISMARA_ {
class ZbKDatabaseManager;
}  // namespace VEMB_PRISMARA_

inline namespace RM31_ {

class QNDatabase;
class QNKeywordIndex;
class QNVersion;

struct QNContainerParts {
    // ---- A library ----
    // Adds their tables on the open files (faces nullptr without its file).
    void (*addEntities)(QNDatabase& database, const std::shared_ptr<ZbKDatabaseManager>& library, const std::shared_ptr<ZbKDatabaseManager>& properties,
                        const std::shared_ptr<ZbKDatabaseManager>& faces);
    std::shared_ptr<QNKeywordIndex> (*makeKeywordIndex)(QNDatabase* database);
    // Cuts the index off its library, which closes or goes away.
    void (*detachKeywordIndex)(QNKeywordIndex& index);
    // Cache the keyword (place) ids of those versions of the ids whose ids
    // are not cached yet.
    void (*prefetchKeywordIds)(const std::shared_ptr<QNDatabase>& database, const platform::Value& versionIds);
    void (*prefetchPlaceIds)(const std::shared_ptr<QNDatabase>& database, const platform::Value& versionIds);

    // ---- A version (the bodies of QNVersion's operations of the same names) ----
    std::optional<ZbModelSet> (*keywords)(const QNVersion& version);
    std::optional<std::vector<std::string>> (*keywordNamesWithTruncationIncludeParents)(const QNVersion& version, bool truncation, bool includeParents);
    std::optional<platform::ValueSet> (*placeIds)(const QNVersion& version);
    std::optional<std::string> (*localizedPlaceName)(const QNVersion& version);
    std::optional<platform::Dictionary> (*placesProperties)(const QNVersion& version);
    std::optional<std::string> (*projectDisplayName)(const QNVersion& version);
    std::optional<std::string> (*masterLocation)(const QNVersion& version);
    std::optional<platform::Date> (*projectDate)(const QNVersion& version);

    // The parts installed; nullptr before.
    static const QNContainerParts* installed();
    static void install(const QNContainerParts* parts);
};

}  // namespace RM31_
