#pragma once
// The links of versions to places (the QNPlaceForVersion table of the
// library database): rows never become records, the class side reads them,
// through the database's cache from version id to place ids where it knows
// the version. Version ids are given as an array, a set or a row-id list.

#include <cstdint>
#include <memory>
#include <optional>

#include "QNModel.h"
#include "Value.h"
#include "ZbModelQueries.h"

inline namespace RM31_ {

class QNDatabase;
class QNPlace;

class QNPlaceForVersion : public QNModel, public ZbModelQueries<QNPlaceForVersion> {
public:
    PLATFORM_DECLARE_CLASS()

    // Nil databases are the default one.
    static std::optional<platform::ValueSet> placeIdsForVersionIdFromDatabase(const platform::Value& versionId, const std::shared_ptr<QNDatabase>& database);
    static uint64_t countOfPlacesForVersionIdFromDatabase(const platform::Value& versionId, const std::shared_ptr<QNDatabase>& database);
    static std::optional<platform::ValueSet> placeIdsForVersionIdsFromDatabase(const platform::Value& versionIds, const std::shared_ptr<QNDatabase>& database);
    // Version id to the set of its place ids.
    static std::optional<platform::ValueDictionary> placeIdLookupForVersionIdsFromDatabase(const platform::Value& versionIds,
                                                                                          const std::shared_ptr<QNDatabase>& database);
    // Place id to the set of the given versions linked to it.
    static std::optional<platform::ValueDictionary> versionIdsForPlaceIdsForVersionIdsFromDatabase(const platform::Value& versionIds,
                                                                                                  const std::shared_ptr<QNDatabase>& database);
    static std::optional<platform::ValueSet> versionIdsForPlaceIdFromDatabase(const platform::Value& placeId, const std::shared_ptr<QNDatabase>& database);
    static uint64_t countOfVersionsForPlaceIdFromDatabase(const platform::Value& placeId, const std::shared_ptr<QNDatabase>& database);
    static std::optional<ZbModelSet> versionsForPlace(const std::shared_ptr<QNPlace>& place);
    // Version id to the set of its place records; versions without any are left out.
    static std::optional<platform::ValueDictionary> placesForVersionIdsFromDatabase(const platform::Value& versionIds,
                                                                                   const std::shared_ptr<QNDatabase>& database);
    // The most specific of the places every given version is linked to.
    static std::shared_ptr<QNPlace> commonPlaceForVersions(const ZbModelArray& versions);
};

}  // namespace RM31_
