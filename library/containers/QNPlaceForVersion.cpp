/*
 * Answers which places a version is linked to, and the reverse, by filtering link rows on bound
 * ids. Questions about the places of a version, or the union for several, try the database's
 * relationship cache first; the grouped lookups and the questions about a place go to the table.
 * The methods that return place or version records build on the id methods: they collect ids, load
 * the models for those ids together, then regroup them or pick one. Nil can stand for missing
 * input, no database or nothing found, so a caller cannot tell these apart.
 */
#include "QNPlaceForVersion.h"

#include "ClassDescriptor.h"
#include "QNDatabase.h"
#include "QNPlace.h"
#include "QNVersionEntity.h"
#include "ZbLockedSet.h"
#include "ZbRelationshipCache.h"
#include "ZbRidList.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNPlaceForVersion::staticClass() {
    static const platform::ClassDescriptor& d = platform::ClassBuilder<QNPlaceForVersion>("QNPlaceForVersion", &QNModel::staticClass()).build();
    return d;
}

namespace {

// The default can be missing too, so methods that dereference the result test it for null first.
std::shared_ptr<QNDatabase> libraryOf(const std::shared_ptr<QNDatabase>& database) { return database ? database : QNDatabase::database(); }

// Copies the members into a separate set, so that a caller who changes the result does not change
// the cached set.
platform::ValueSet setOf(const ZbLockedSet& locked) {
    platform::ValueSet out;
    for (const platform::Value& v : *locked.allObjects()) out.insert(v);
    return out;
}

}  // namespace

std::optional<platform::ValueSet> QNPlaceForVersion::placeIdsForVersionIdFromDatabase(const platform::Value& versionId,
                                                                                      const std::shared_ptr<QNDatabase>& database) {
    if (versionId.isNull()) return std::nullopt;
    std::shared_ptr<QNDatabase> db = libraryOf(database);
    if (!db) return std::nullopt;
    const std::shared_ptr<ZbRelationshipCache>& cache = db->placeIdsForVersionId();
    if (cache) {
        // The test is on the pointer, not on the count: a version cached with an empty set is
        // answered here with an empty set, and no query runs.
        if (std::shared_ptr<const ZbLockedSet> cached = cache->foreignKeysForKey(versionId)) return setOf(*cached);
    }
    std::optional<platform::ValueSet> ids = selectDistinctFromDatabaseWhere("placeId", db, std::string("versionId=?"), versionId);
    // The outcome goes to the cache under the version id whether or not the query found anything;
    // a nil answer is handed over as a null value.
    if (cache) cache->cacheForeignKeysForKey(ids ? platform::Value(*ids) : platform::Value(), versionId);
    return ids;
}

// Uses the size of the cached set when there is one. Otherwise it has the table count the rows,
// which loads no ids and leaves the cache as it was.
uint64_t QNPlaceForVersion::countOfPlacesForVersionIdFromDatabase(const platform::Value& versionId, const std::shared_ptr<QNDatabase>& database) {
    std::shared_ptr<QNDatabase> db = libraryOf(database);
    if (!db) return 0;
    if (const std::shared_ptr<ZbRelationshipCache>& cache = db->placeIdsForVersionId()) {
        if (std::shared_ptr<const ZbLockedSet> cached = cache->foreignKeysForKey(versionId)) return cached->count();
    }
    return countOfModelsFromDatabaseWhere(db, std::string("versionId=?"), versionId);
}

// Builds the union of the place ids of the given versions. Past the early exits the result is a
// set, possibly an empty one, and what the query finds is not written back to the cache.
std::optional<platform::ValueSet> QNPlaceForVersion::placeIdsForVersionIdsFromDatabase(const platform::Value& versionIds,
                                                                                       const std::shared_ptr<QNDatabase>& database) {
    if (zb_model_queries::elementCount(versionIds) == 0) return std::nullopt;
    std::shared_ptr<QNDatabase> db = libraryOf(database);
    if (!db) return std::nullopt;
    platform::ValueSet notCached;
    platform::ValueSet ids;
    if (const std::shared_ptr<ZbRelationshipCache>& cache = db->placeIdsForVersionId()) {
        // Returns the place ids of the versions the cache knows and puts the versions it does not
        // know into notCached.
        ids = cache->foreignKeysForPrimaryKeysNotCached(versionIds, &notCached);
    } else {
        // Without a cache, one null entry makes notCached non-empty so that the query below runs;
        // the entry itself is not used as an id.
        notCached.insert(platform::Value());
    }
    if (!notCached.empty()) {
        // notCached decides whether to query, not what to query: the condition takes every given
        // version. With versions 1, 2 and 3 and just 3 uncached, all three are asked for, and ids
        // already taken from the cache merge in the set.
        if (std::optional<platform::ValueSet> queried = selectDistinctFromDatabaseWhere("placeId", db, std::string("versionId in (#?)"), versionIds)) {
            for (const platform::Value& id : *queried) ids.insert(id);
        }
    }
    return ids;
}

// Groups link rows by version. Rows of version and place (1, 10), (1, 11) and (2, 10) give 1 with
// {10, 11} and 2 with {10}; a version without rows gets no entry, which callers use to tell that
// it has no places.
std::optional<platform::ValueDictionary> QNPlaceForVersion::placeIdLookupForVersionIdsFromDatabase(const platform::Value& versionIds,
                                                                                                  const std::shared_ptr<QNDatabase>& database) {
    if (zb_model_queries::elementCount(versionIds) == 0) return std::nullopt;
    return dictionaryOfSetsForKeyValueDefaultValueFromDatabaseWhere("versionId", "placeId", platform::Value(), libraryOf(database),
                                                                    std::string("versionId in (#?)"), versionIds);
}

// Same rows and same filter as the lookup by version, with key and value swapped: (1, 10), (1, 11)
// and (2, 10) give 10 with {1, 2} and 11 with {1}. Versions outside the given ones do not appear
// in the sets, and commonPlaceForVersions depends on that.
std::optional<platform::ValueDictionary> QNPlaceForVersion::versionIdsForPlaceIdsForVersionIdsFromDatabase(const platform::Value& versionIds,
                                                                                                          const std::shared_ptr<QNDatabase>& database) {
    if (zb_model_queries::elementCount(versionIds) == 0) return std::nullopt;
    return dictionaryOfSetsForKeyValueDefaultValueFromDatabaseWhere("placeId", "versionId", platform::Value(), libraryOf(database),
                                                                    std::string("versionId in (#?)"), versionIds);
}

// The cache is keyed by version id and cannot answer this direction, so each call queries.
std::optional<platform::ValueSet> QNPlaceForVersion::versionIdsForPlaceIdFromDatabase(const platform::Value& placeId,
                                                                                      const std::shared_ptr<QNDatabase>& database) {
    if (placeId.isNull()) return std::nullopt;
    return selectDistinctFromDatabaseWhere("versionId", libraryOf(database), std::string("placeId=?"), placeId);
}

uint64_t QNPlaceForVersion::countOfVersionsForPlaceIdFromDatabase(const platform::Value& placeId, const std::shared_ptr<QNDatabase>& database) {
    return countOfModelsFromDatabaseWhere(libraryOf(database), std::string("placeId=?"), placeId);
}

std::optional<ZbModelSet> QNPlaceForVersion::versionsForPlace(const std::shared_ptr<QNPlace>& place) {
    if (!place) return std::nullopt;
    // The place's own database is used, not the default one, because ids have meaning just within
    // one library.
    auto db = std::dynamic_pointer_cast<QNDatabase>(place->database());
    if (!db) return std::nullopt;
    std::optional<platform::ValueSet> ids = versionIdsForPlaceIdFromDatabase(place->modelIdAsNumber(), db);
    std::shared_ptr<QNVersionEntity> versions = db->versionEntity();
    if (!ids || ids->empty() || !versions) return std::nullopt;
    return versions->modelsForIds(platform::Value(*ids));
}

std::optional<platform::ValueDictionary> QNPlaceForVersion::placesForVersionIdsFromDatabase(const platform::Value& versionIds,
                                                                                           const std::shared_ptr<QNDatabase>& database) {
    std::shared_ptr<QNDatabase> db = libraryOf(database);
    std::optional<platform::ValueDictionary> lookup = placeIdLookupForVersionIdsFromDatabase(versionIds, db);
    if (!lookup || lookup->empty()) return std::nullopt;
    // A place shared by several versions is collected once, so one load serves the whole batch.
    platform::ValueSet allPlaceIds;
    for (const auto& [version, placeIds] : *lookup) {
        if (placeIds.isSet()) {
            for (const platform::Value& id : placeIds.set()) allPlaceIds.insert(id);
        }
    }
    std::optional<ZbModelSet> places = QNPlace::modelsForIdsFromDatabase(platform::Value(allPlaceIds), db);
    if (!places) return std::nullopt;
    platform::ValueDictionary placeById;
    // Indexed by id so that the second pass over the lookup can resolve ids without further
    // queries.
    for (const ZbModelPtr& p : *places) placeById.set(p->modelIdAsNumber(), platform::Value(std::static_pointer_cast<platform::Object>(p)));
    platform::ValueDictionary out;
    for (const auto& [version, placeIds] : *lookup) {
        if (!placeIds.isSet()) continue;
        platform::ValueSet records;
        for (const platform::Value& id : placeIds.set()) {
            // An id whose place was not loaded is dropped. If 1 has {10, 11}, 2 has {11} and place
            // 11 is not found, the result holds 1 with place 10 and no entry for 2.
            if (const platform::Value* place = placeById.find(id)) records.insert(*place);
        }
        if (!records.empty()) out.set(version, platform::Value(std::move(records)));
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// Turns the versions into an id list, groups the links by place, keeps the places linked to the
// whole list and lets QNPlace choose among them.
std::shared_ptr<QNPlace> QNPlaceForVersion::commonPlaceForVersions(const ZbModelArray& versions) {
    auto db = std::dynamic_pointer_cast<QNDatabase>(databaseForModels(versions));
    std::shared_ptr<ZbRidList> ids = modelIdListForModels(versions);
    if (!db || !ids || ids->isEmpty()) return nullptr;
    std::optional<platform::ValueDictionary> byPlace = versionIdsForPlaceIdsForVersionIdsFromDatabase(platform::Value(ids), db);
    if (!byPlace) return nullptr;
    platform::ValueSet common;
    for (const auto& [place, versionIds] : *byPlace) {
        // Comparing sizes is enough because the sets hold given versions only: for versions 1, 2
        // and 3, a place with {1, 2, 3} passes and one with {1, 3} does not. It relies on the list
        // counting each version once.
        if (versionIds.isSet() && versionIds.set().size() == ids->count()) common.insert(place);
    }
    if (common.empty()) return nullptr;
    std::optional<ZbModelSet> places = QNPlace::modelsForIdsFromDatabase(platform::Value(common), db);
    if (!places) return nullptr;
    return QNPlace::mostSpecificPlaceFromPlaces(ZbModelArray(places->begin(), places->end()));
}

}  // namespace RM31_
