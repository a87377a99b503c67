// The class side of versions: the fixed queries by master, project and stack,
// values over collections of versions, the sort descriptors of metadata key
// paths, and the batch loading of relationships. Every list is bound whole
// through "#?".

#include "QNContainerParts.h"
#include "QNDatabase.h"
#include "QNMaster.h"
#include "QNPropertyMgr.h"
#include "QNVersion.h"
#include "QNVersionSortDescriptor.h"
#include "SystemLog.h"
#include "ZbRelationshipCache.h"
#include "ZbRidList.h"

using platform::Array;
using platform::Value;
using platform::ValueSet;

inline namespace RM31_ {

namespace {

// These are comparison selectors handed to the sort descriptors. The plain and nullLast helpers
// below use this one unless a branch names another.
constexpr const char* kCompare = "compare:";
constexpr const char* kNumeric = "caseInsensitiveNumericCompare:";
constexpr const char* kLocalized = "localizedCaseInsensitiveCompare:";
// The leading space and "and" let this be appended directly to a first condition, so it cannot
// stand alone as a where clause.
constexpr const char* kNotOriginalNotInTrash = " and isOriginal=0 and isInTrash=0";

using Descriptor = QNVersionSortDescriptor;
using Kind = QNVersionSortDescriptor::Kind;

// Gives null for a null model and for a model of another class, so callers test the result before
// using it.
std::shared_ptr<QNVersion> asVersion(const ZbModelPtr& model) { return std::dynamic_pointer_cast<QNVersion>(model); }

// Accepts a row id list, an array or a set. Anything else, a null or a single string included,
// counts as 0, and the list queries below then treat it as empty.
uint64_t countOf(const Value& collection) {
    if (auto list = collection.objectAs<ZbRidList>()) return list->count();
    if (collection.isArray()) return collection.array().size();
    if (collection.isSet()) return collection.set().size();
    return 0;
}

Array arrayOf(const ZbModelArray& models) { return Array(models.begin(), models.end()); }

}  // namespace

// ---- Fixed queries ------------------------------------------------------------

std::optional<ZbModelSet> QNVersion::versionsForLibrary() {
    return modelsFromDatabaseWhere(QNDatabase::database(), "isOriginal=0 and isInTrash=0");
}

std::optional<ZbModelSet> QNVersion::versionsForMasters(const ZbModelArray& masters) {
    // Returning here keeps databaseForModels() from being asked about an empty list. The caller
    // gets no value rather than an empty set and has to test for it.
    if (masters.empty()) return std::nullopt;
    return versionsForMasterUuidsFromDatabase(Value(QNMaster::uuidsForModels(masters)), QNMaster::databaseForModels(masters));
}

std::optional<ZbModelSet> QNVersion::versionsForMasterUuidsFromDatabase(const Value& uuids, const std::shared_ptr<ZbDatabase>& database) {
    // With an empty list the database is not queried at all, and the result is nullopt, not an
    // empty set.
    if (countOf(uuids) == 0) return std::nullopt;
    return modelsFromDatabaseWhere(database, std::string("masterUuid in (#?)") + kNotOriginalNotInTrash, uuids);
}

std::optional<ZbModelSet> QNVersion::versionsForProjectUuidFromDatabase(const std::optional<std::string>& uuid, const std::shared_ptr<ZbDatabase>& database) {
    // Unlike the list form, this runs even without a uuid and binds a null Value. In SQL an
    // equality test against null is true for no row.
    return modelsFromDatabaseWhere(database, std::string("projectUuid=?") + kNotOriginalNotInTrash, uuid ? Value(*uuid) : Value());
}

std::optional<ZbModelSet> QNVersion::versionsForProjectUuidsFromDatabase(const Value& uuids, const std::shared_ptr<ZbDatabase>& database) {
    if (countOf(uuids) == 0) return std::nullopt;
    return modelsFromDatabaseWhere(database, std::string("projectUuid in (#?)") + kNotOriginalNotInTrash, uuids);
}

std::optional<ZbModelSet> QNVersion::versionsForStackUuidFromDatabase(const std::optional<std::string>& uuid, const std::shared_ptr<ZbDatabase>& database) {
    // The stack queries spell out their own condition instead of using kNotOriginalNotInTrash,
    // because they also return versions that are in the trash.
    return modelsFromDatabaseWhere(database, "stackUuid=? and isOriginal=0", uuid ? Value(*uuid) : Value());
}

std::optional<ZbModelSet> QNVersion::versionsForStackUuidsFromDatabase(const Value& uuids, const std::shared_ptr<ZbDatabase>& database) {
    if (countOf(uuids) == 0) return std::nullopt;
    return modelsFromDatabaseWhere(database, "stackUuid in (#?) and isOriginal=0", uuids);
}

// The result is also null when the address leads to a model that is not a version.
std::shared_ptr<QNVersion> QNVersion::versionForAddress(const std::shared_ptr<ZbAddress>& address) { return asVersion(modelForAddress(address)); }

// ---- Values over collections ---------------------------------------------------

void QNVersion::dateRangeOfVersionsMinDateMaxDate(const ZbModelArray& versions, std::optional<platform::Date>* minDate,
                                                  std::optional<platform::Date>* maxDate) {
    // A single pass keeps both ends; entries that are not versions or have no image date are
    // passed over. Dates at 30, 10 and 20 seconds give 10 as earliest and 30 as latest.
    std::optional<platform::Date> earliest, latest;
    for (const ZbModelPtr& m : versions) {
        auto version = asVersion(m);
        std::optional<platform::Date> date = version ? version->imageDate() : std::nullopt;
        if (!date) continue;
        // Equal dates keep the first one seen.
        if (!earliest || date->seconds < earliest->seconds) earliest = date;
        if (!latest || date->seconds > latest->seconds) latest = date;
    }
    // Either pointer may be null when the caller wants just one end. A pointer that is given is
    // written even if no date was found, which resets it to nullopt.
    if (minDate) *minDate = earliest;
    if (maxDate) *maxDate = latest;
}

// Versions without a project are passed over until the first project is found; after that, a
// missing project counts as a different one. So none, A, A gives true, while A, none gives false.
// An empty list, or one with no project at all, gives true.
bool QNVersion::allInSameProject(const ZbModelArray& versions) {
    std::optional<std::string> first;
    bool seen = false;
    for (const ZbModelPtr& m : versions) {
        auto version = asVersion(m);
        std::optional<std::string> uuid = version ? version->projectUuid() : std::nullopt;
        if (!seen) {
            // The first version that has a project sets it.
            if (!uuid) continue;
            first = uuid;
            seen = true;
            continue;
        }
        if (uuid != first) return false;
    }
    return true;
}

// ---- Sorting --------------------------------------------------------------------

std::optional<ZbModelArray> QNVersion::sortVersionsByKeyPathAscending(const ZbModelArray& versions, const std::optional<std::string>& keyPath,
                                                                      bool ascending) {
    // As in the queries, empty input gives nullopt, so a caller that wants an empty list has to
    // supply it.
    if (versions.empty()) return std::nullopt;
    // The descriptors sort an Array of Values, so the models are wrapped first and unwrapped again
    // afterwards. The caller's list is left in its old order.
    Array objects = arrayOf(versions);
    QNVersionSortDescriptor::sortArrayUsingDescriptors(objects, sortDescriptorsForKeyPathAscending(keyPath, ascending));
    ZbModelArray sorted;
    sorted.reserve(objects.size());
    for (const Value& v : objects) sorted.push_back(v.objectAs<ZbModel>());
    return sorted;
}

// Builds the keys in order of weight: those of the requested path, then one tie-breaker, then the
// row id. For the main rating that is mainRating, imageDate, modelIdAsNumber. The direction
// applies to all of them, so a descending sort reverses the tie-breakers too.
std::vector<QNVersionSortDescriptor> QNVersion::sortDescriptorsForKeyPathAscending(const std::optional<std::string>& requested, bool ascending) {
    auto plain = [ascending](std::string key, const char* selector = kCompare) { return Descriptor(std::move(key), ascending, selector, Kind::Plain); };
    // Used for keywords, for the processed size and for key paths that have no branch of their
    // own.
    auto nullLast = [ascending](std::string key, const char* selector = kCompare) {
        return Descriptor(std::move(key), ascending, selector, Kind::NullAtEnd);
    };

    std::string keyPath;
    if (requested) {
        keyPath = *requested;
    } else {
        platform::systemLog("Warning: No sort keyPath provided to sortDescriptorsForKeyPath - using ImageDate");
        keyPath = "exifProperties.ImageDate";
    }

    std::vector<Descriptor> d;
    // Set by the two branches that already sort by imageDate. They need name as their tie-breaker,
    // since a second imageDate key could not separate anything.
    bool tailB = false;
    if (keyPath == "exifProperties.ImageDate") {
        d = {plain("imageDate")};
        tailB = true;
    } else if (keyPath == QNPropertyMainRating) {
        d = {plain("mainRating")};
    } else if (keyPath == "basicProperties.FileName") {
        d = {plain("fileName", kNumeric)};
    } else if (keyPath == "basicProperties.VersionName") {
        d = {plain("name", kNumeric)};
    } else if (keyPath == "basicProperties.ImportGroup") {
        d = {plain("master.importGroupName", kLocalized)};
    } else if (keyPath == "basicProperties.CreateDate") {
        d = {plain("master.createDate")};
    } else if (keyPath == "basicProperties.projectDate&exifProperties.ImageDate") {
        // A path with "&" is matched as one whole string and never split, so each supported pair
        // needs its own branch. The second key matters just among versions with equal project
        // dates.
        d = {plain("projectDate"), plain("imageDate")};
        tailB = true;
    } else if (keyPath == "basicProperties.projectDate&basicProperties.CreateDate") {
        d = {plain("projectDate"), plain("master.createDate")};
    } else if (keyPath == "basicProperties.projectDate&iptcProperties.Keywords") {
        d = {plain("projectDate"), nullLast("keywordNamesAsString", kLocalized)};
    } else if (keyPath == "basicProperties.projectDate&basicProperties.VersionName") {
        d = {plain("projectDate"), plain("name", kNumeric)};
    } else if (keyPath == "basicProperties.projectDate&basicProperties.MainRating") {
        d = {plain("projectDate"), plain("mainRating")};
    } else if (keyPath == QNPropertyAllBadges) {
        // The keyword count weighs most, and each later key decides only where the earlier ones
        // tie. "keywords.@count" depends on the "keywords" getter in staticClass(), which returns
        // an array.
        d = {plain("keywords.@count"), plain("hasEnabledAdjustments"), plain("isExternallyEditable"), plain("isMissing"), plain("isNotEditable")};
    } else if (keyPath == "iptcProperties.Keywords") {
        d = {nullLast("keywordNamesAsString", kLocalized)};
    } else if (keyPath == "basicProperties.ProcessedPixelSize") {
        d = {nullLast("processedWidth"), nullLast("processedHeight")};
    } else if (keyPath == "basicProperties.MasterLocation" || keyPath == "basicProperties.ProjectName") {
        d = {plain(keyPath, kNumeric)};
    } else if (keyPath == "basicProperties.ColorLabel") {
        d = {plain(keyPath)};
    } else {
        // For a path without a branch, the declared value type picks the comparison: strings
        // compare numerically without case, and other types use plain compare.
        const bool text = QNPropertyMgr::sharedInstance().valueTypeForKeyPath(keyPath) == kQNValueTypeString;
        d = {nullLast(keyPath, text ? kNumeric : kCompare)};
    }
    if (tailB) {
        d.push_back(plain("name", kNumeric));
    } else {
        d.push_back(plain("imageDate"));
    }
    // The row id makes every order total.
    d.push_back(plain("modelIdAsNumber"));
    return d;
}

// ---- Batch loading -----------------------------------------------------------------

void QNVersion::prefetchRelationshipsForObjects(const ValueSet& relationships, const Array& objects) {
    // Nothing is returned: the work serves to fill caches that later getters read, so leaving
    // early costs speed but changes no result.
    if (relationships.empty() || objects.empty()) return;
    std::shared_ptr<QNDatabase> database = QNModel::qnDatabaseForModels(objects);
    if (!database) return;
    std::vector<std::shared_ptr<QNVersion>> versions;
    versions.reserve(objects.size());
    for (const Value& v : objects)
        if (auto version = v.objectAs<QNVersion>()) versions.push_back(std::move(version));

    auto wants = [&](const char* key) { return relationships.contains(Value(key)); };
    // Gathers the uuids in a set, so a master shared by several versions is requested once: three
    // versions on two masters ask for two uuids in a single query.
    auto loadMasters = [&](auto uuidOf) {
        ValueSet uuids;
        for (const auto& version : versions)
            if (std::optional<std::string> u = uuidOf(*version)) uuids.insert(Value(*u));
        // The records land in the master table's identity map.
        if (!uuids.empty()) (void)QNMaster::modelsForUuidsFromDatabase(Value(std::move(uuids)), database);
    };
    if (wants("master")) loadMasters([](const QNVersion& v) { return v.masterUuid(); });
    if (wants("alternateMaster")) loadMasters([](const QNVersion& v) { return v.alternateMasterUuid(); });
    // Masters are found by uuid and are done by now. The row ids below are gathered only when a
    // relationship that is keyed by them is wanted.
    if (!wants("imageAdjustments") && !wants("keywords") && !wants("places")) return;

    Array versionIds;
    versionIds.reserve(versions.size());
    for (const auto& version : versions) versionIds.push_back(version->modelIdAsNumber());
    const Value ids(std::move(versionIds));

    // The keyword and place rows are the containers'.
    const QNContainerParts* parts = QNContainerParts::installed();
    // Without installed parts, keywords and places are simply not prefetched. Masters requested in
    // the same call have already been loaded.
    if (!parts) return;
    if (wants("keywords")) parts->prefetchKeywordIds(database, ids);
    if (wants("places")) parts->prefetchPlaceIds(database, ids);
}

}  // namespace RM31_
