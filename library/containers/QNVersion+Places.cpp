// The places of a version: its place records, their names by type and its
// place properties, and the batch loading of the place ids of many versions.

#include "GeoType.h"
#include "QNContainerTables.h"
#include "QNDatabase.h"
#include "QNPlace.h"
#include "QNPlaceForVersion.h"
#include "QNVersion.h"
#include "ZbRelationshipCache.h"

inline namespace RM31_ {

using platform::Value;
using platform::ValueSet;

namespace {

ZbModelArray arrayOf(const std::optional<ZbModelSet>& set) { return set ? ZbModelArray(set->begin(), set->end()) : ZbModelArray{}; }

}  // namespace

std::optional<ValueSet> container_parts::placeIds(const QNVersion& version) {
    return QNPlaceForVersion::placeIdsForVersionIdFromDatabase(version.modelIdAsNumber(), version.qnDatabase());
}

// The ids may come from the cache, but the place records are requested from QNPlace on each call.
std::optional<ZbModelSet> QNVersion::places() const {
    std::optional<ValueSet> ids = placeIds();
    if (!ids || ids->empty()) return std::nullopt;
    return QNPlace::modelsForIdsFromDatabase(Value(std::move(*ids)), qnDatabase());
}

std::shared_ptr<QNPlace> QNVersion::overridePlace() const {
    Value id = overridePlaceId();
    if (id.isNull()) return nullptr;
    return std::dynamic_pointer_cast<QNPlace>(QNPlace::modelForIdFromDatabase(id, qnDatabase()));
}

// Without places the array is empty, and the choice is left to QNPlace, as it is for
// smallestPlace.
std::shared_ptr<QNPlace> QNVersion::mostSpecificPlace() const { return QNPlace::mostSpecificPlaceFromPlaces(arrayOf(places())); }

std::shared_ptr<QNPlace> QNVersion::smallestPlace() const { return QNPlace::smallestPlaceFromPlaces(arrayOf(places())); }

// The override wins over the linked places. An override id whose record cannot be loaded counts as
// no override, so the linked places decide then too.
std::shared_ptr<QNPlace> QNVersion::checkedPlace() const {
    if (std::shared_ptr<QNPlace> p = overridePlace()) return p;
    return mostSpecificPlace();
}

std::optional<std::string> container_parts::localizedPlaceName(const QNVersion& version) {
    std::shared_ptr<QNPlace> p = version.checkedPlace();
    return p ? p->localizedPlaceName() : std::nullopt;
}

// Looks among the linked places only; an override place is not considered.
std::optional<std::string> QNVersion::placeNameForType(int32_t placeType) const {
    std::shared_ptr<QNPlace> p = QNPlace::placeOfTypeFromPlaces(placeType, arrayOf(places()));
    return p ? p->localizedPlaceName() : std::nullopt;
}

// Puts the checked place under a fixed key and each linked place under the key of its type. An
// override therefore shows under the fixed key, while the type keys still describe the linked
// places.
platform::Dictionary QNVersion::placeHierarchyByType() const {
    platform::Dictionary hierarchy;
    std::shared_ptr<QNPlace> checked = checkedPlace();
    // No checked place means neither a usable override nor a most specific linked place, and the
    // dictionary stays empty.
    if (!checked) return hierarchy;
    hierarchy.set("kPlaceType", Value(checked));
    for (const ZbModelPtr& m : arrayOf(places())) {
        auto p = std::dynamic_pointer_cast<QNPlace>(m);
        if (!p) continue;
        // Types without a key are left out. When two places have the same type, the one visited
        // later replaces the earlier one.
        if (std::optional<std::string> key = GeoType::keyForPlaceType(p->type())) hierarchy.set(*key, Value(p));
    }
    return hierarchy;
}

std::optional<platform::Dictionary> container_parts::placesProperties(const QNVersion& version) {
    std::optional<ZbModelSet> found = version.places();
    // Nil means that no places were found; places that yield no usable key or name give an empty
    // dictionary instead.
    if (!found) return std::nullopt;
    platform::Dictionary properties;
    for (const ZbModelPtr& m : *found) {
        auto p = std::dynamic_pointer_cast<QNPlace>(m);
        if (!p) continue;
        std::optional<std::string> key = p->placeTypeKey();
        if (!key) continue;
        if (std::optional<std::string> name = p->localizedPlaceName()) {
            properties.set(*key, Value(std::move(*name)));
        } else {
            // A nameless place also removes what an earlier place stored under the same key, so
            // the last one visited decides: a named place followed by a nameless one of the same
            // key leaves no entry.
            properties.erase(*key);
        }
    }
    return properties;
}

// Batch counterpart of placeIds, which then finds these versions in the cache. The database must
// not be null.
void container_parts::prefetchPlaceIds(const std::shared_ptr<QNDatabase>& database, const Value& versionIds) {
    const std::shared_ptr<ZbRelationshipCache>& cache = database->placeIdsForVersionId();
    if (!cache) return;
    ValueSet missing;
    cache->foreignKeysForPrimaryKeysNotCached(versionIds, &missing);
    if (missing.empty()) return;
    // Only versions with places are cached; the others ask again on their own.
    if (std::optional<platform::ValueDictionary> found = QNPlaceForVersion::placeIdLookupForVersionIdsFromDatabase(Value(missing), database)) {
        // Walks the ids that were asked for and stores the ones with an entry in the lookup, each
        // under its own version id.
        for (const Value& id : missing)
            if (const Value* placeIds = found->find(id)) cache->cacheForeignKeysForKey(*placeIds, id);
    }
}

}  // namespace RM31_
