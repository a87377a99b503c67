// The keywords of a version: its keyword records and their names, and the
// batch loading of the keyword ids of many versions.

#include <algorithm>
#include <set>

#include "BrindleFix.h"
#include "QNContainerTables.h"
#include "QNDatabase.h"
#include "QNKeyword.h"
#include "QNKeywordForVersion.h"
#include "QNVersion.h"
#include "Strings.h"
#include "SystemLog.h"
#include "ZbRelationshipCache.h"

inline namespace RM31_ {

using platform::Value;
using platform::ValueSet;

namespace {

// The longest name, in UTF-16 units, that truncation leaves whole: 64 units stay, 65 are cut.
constexpr size_t kKeywordNameLimit = 64;

ZbModelArray arrayOf(const std::optional<ZbModelSet>& set) { return set ? ZbModelArray(set->begin(), set->end()) : ZbModelArray{}; }

}  // namespace

// Goes from the version to its keyword ids and from these to records, in the version's own
// database. No links and an empty set both give nil, so no load is started for nothing.
std::optional<ZbModelSet> container_parts::keywords(const QNVersion& version) {
    std::shared_ptr<QNDatabase> db = version.qnDatabase();
    std::optional<ValueSet> ids = QNKeywordForVersion::keywordIdsForVersionIdFromDatabase(version.modelIdAsNumber(), db);
    if (!ids || ids->empty()) return std::nullopt;
    return QNKeyword::modelsForIdsFromDatabase(Value(std::move(*ids)), db);
}

ZbModelArray QNVersion::sortedKeywords() const {
    ZbModelArray sorted = arrayOf(keywords());
    std::sort(sorted.begin(), sorted.end(), [](const ZbModelPtr& a, const ZbModelPtr& b) {
        auto ka = std::dynamic_pointer_cast<QNKeyword>(a), kb = std::dynamic_pointer_cast<QNKeyword>(b);
        // Records that are not keywords go after the keywords and count as equal to one another.
        // This keeps the ordering consistent, which std::sort requires.
        if (!ka || !kb) return static_cast<bool>(ka) && !kb;
        return ka->caseInsensitiveCompare(*kb) < 0;
    });
    return sorted;
}

std::optional<std::vector<std::string>> container_parts::keywordNamesWithTruncationIncludeParents(const QNVersion& version, bool truncation,
                                                                                                  bool includeParents) {
    std::optional<ZbModelSet> found = version.keywords();
    if (!found || found->empty()) return std::nullopt;
    if (includeParents) {
        ValueSet ids;
        for (const ZbModelPtr& k : *found) ids.insert(k->modelIdAsNumber());
        std::shared_ptr<QNDatabase> db = version.qnDatabase();
        // Widens the set in place: the version's own keyword ids stay and the ids of their parents
        // join them.
        QNKeyword::expandSetToIncludeAllParentIdsFromDatabase(ids, db);
        // If the widened load gives nil, the version's own keywords found above are used instead.
        if (std::optional<ZbModelSet> widened = QNKeyword::modelsForIdsFromDatabase(Value(std::move(ids)), db)) found = std::move(widened);
    }
    // Equal names from different keywords collapse here. Cutting happens before insertion, so two
    // 70-unit names that share their first 64 units end up as one entry.
    std::set<std::string> names;
    for (const ZbModelPtr& m : *found) {
        auto k = std::dynamic_pointer_cast<QNKeyword>(m);
        if (!k) continue;
        std::optional<std::string> name = k->name();
        if (!name) {
            platform::systemLog("Got no name for keyword: " + k->description() + " with uuid:" + k->uuid().value_or("(null)"));
            continue;
        }
        // Counted in UTF-16 units; a pair at the cut is left out whole.
        if (truncation && platform::utf16Length(*name) > kKeywordNameLimit) name = platform::truncatedToUtf16Length(*name, kKeywordNameLimit);
        names.insert(std::move(*name));
    }
    std::vector<std::string> sorted(names.begin(), names.end());
    // Names that differ only in case compare as equal, and the stable sort then keeps the set's
    // byte order: "Cat" comes before "cat" on every call.
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) { return caseInsensitiveNumericCompare(a, b) < 0; });
    return sorted;
}

// Fills the cache for many versions with one query, so that later questions about each need none.
// The database must not be null, as it is dereferenced at once.
void container_parts::prefetchKeywordIds(const std::shared_ptr<QNDatabase>& database, const Value& versionIds) {
    const std::shared_ptr<ZbRelationshipCache>& cache = database->keywordIdsForVersionId();
    if (!cache) return;
    ValueSet missing;
    // Called for the missing ids alone; the keyword ids it returns for known versions are not
    // needed here.
    cache->foreignKeysForPrimaryKeysNotCached(versionIds, &missing);
    if (missing.empty()) return;
    // The set is copied into the value, not moved, because the loop below still walks it.
    std::optional<platform::ValueDictionary> found = QNKeywordForVersion::dictionaryOfKeywordIdsForVersionIdsFromDatabase(Value(missing), database);
    // A version absent from the answer is known to have no keywords.
    for (const Value& id : missing) cache->cacheForeignKeysForKey(found ? found->get(id) : Value(), id);
}

}  // namespace RM31_
