/*
 * Answers questions about which keywords belong to which versions, reading only ids and counts
 * from the join table. Lookups by version try the library's relationship cache first and fall back
 * to a query; lookups by keyword and the dictionary methods go straight to the database. Where
 * records are wanted, the ids found here are handed to QNKeyword or to the version entity.
 */
#include "QNKeywordForVersion.h"

#include "ClassDescriptor.h"
#include "QNDatabase.h"
#include "QNKeyword.h"
#include "QNVersionEntity.h"
#include "ZbLockedSet.h"
#include "ZbRelationshipCache.h"
#include "ZbRidList.h"

inline namespace RM31_ {

using platform::Array;
using platform::Value;
using platform::ValueSet;

const platform::ClassDescriptor& QNKeywordForVersion::staticClass() {
    static const platform::ClassDescriptor& d = platform::ClassBuilder<QNKeywordForVersion>("QNKeywordForVersion", &QNModel::staticClass()).build();
    return d;
}

namespace {

// Lets the methods that take many versions return before they touch the library when there is
// nothing to ask for.
bool isEmptyCollection(const Value& ids) { return zb_model_queries::elementCount(ids) == 0; }

}  // namespace

// The default library may be missing too, so callers still check the result for null.
QNKeywordForVersion::DatabasePtr QNKeywordForVersion::libraryOrDefault(const DatabasePtr& database) {
    return database ? database : QNDatabase::database();
}

std::optional<ValueSet> QNKeywordForVersion::keywordIdsForVersionIdFromDatabase(const Value& versionId, const DatabasePtr& database) {
    if (versionId.isNull()) return std::nullopt;
    DatabasePtr library = libraryOrDefault(database);
    if (!library) return std::nullopt;
    const std::shared_ptr<ZbRelationshipCache>& cache = library->keywordIdsForVersionId();
    if (cache) {
        if (std::shared_ptr<const ZbLockedSet> cached = cache->foreignKeysForKey(versionId)) {
            // The cached set is shared, so its ids are copied out and the caller can change the
            // result without touching the cache.
            ValueSet copy;
            for (const Value& v : *cached->allObjects()) copy.insert(v);
            return copy;
        }
    }
    std::optional<ValueSet> ids = selectDistinctFromDatabaseWhere("keywordId", library, std::string("versionId=?"), versionId);
    // The result is handed over before the empty check below, so an empty set reaches the cache as
    // well and a version without keywords can be remembered as such.
    if (cache) cache->cacheForeignKeysForKey(ids ? Value(*ids) : Value(), versionId);
    if (ids && ids->empty()) return std::nullopt;
    return ids;
}

// A known version is counted from its cached set without a query. Otherwise the rows are counted
// in the database, and the cache is left as it was, since a count gives it no ids to store.
uint64_t QNKeywordForVersion::countOfKeywordsForVersionIdFromDatabase(const Value& versionId, const DatabasePtr& database) {
    DatabasePtr library = libraryOrDefault(database);
    if (!library || versionId.isNull()) return 0;
    if (const std::shared_ptr<ZbRelationshipCache>& cache = library->keywordIdsForVersionId()) {
        if (std::shared_ptr<const ZbLockedSet> cached = cache->foreignKeysForKey(versionId)) return cached->count();
    }
    return countOfModelsFromDatabaseWhere(library, std::string("versionId=?"), versionId);
}

std::optional<ValueSet> QNKeywordForVersion::keywordIdsForVersionIdsFromDatabase(const Value& versionIds, const DatabasePtr& database) {
    if (isEmptyCollection(versionIds)) return std::nullopt;
    DatabasePtr library = libraryOrDefault(database);
    if (!library) return std::nullopt;
    ValueSet result;
    // Stays true when the library has no cache, so that everything is read from the database.
    bool anyUnknown = true;
    if (const std::shared_ptr<ZbRelationshipCache>& cache = library->keywordIdsForVersionId()) {
        ValueSet notCached;
        result = cache->foreignKeysForPrimaryKeysNotCached(versionIds, &notCached);
        anyUnknown = !notCached.empty();
    }
    if (anyUnknown) {
        // Over all the given versions, as one list however long.
        if (std::optional<ValueSet> read = selectDistinctFromDatabaseWhere("keywordId", library, std::string("versionId in (#?)"), versionIds)) {
            // The query covers the cached versions too, so ids can arrive a second time, and the
            // set absorbs them. With versions 1 and 2 cached and 3 not, the rows of all three are
            // read.
            for (const Value& v : *read) result.insert(v);
        }
    }
    // Versions without keywords give an empty set here; nullopt means that no versions were given
    // or there was no library.
    return result;
}

std::optional<platform::ValueDictionary> QNKeywordForVersion::dictionaryOfKeywordIdsForVersionIdsFromDatabase(const Value& versionIds,
                                                                                                          const DatabasePtr& database) {
    if (isEmptyCollection(versionIds)) return std::nullopt;
    DatabasePtr library = libraryOrDefault(database);
    if (!library) return std::nullopt;
    return dictionaryOfSetsForKeyValueDefaultValueFromDatabaseWhere("versionId", "keywordId", Value(), library, std::string("versionId in (#?)"),
                                                                    versionIds);
}

// One query yields the ids of all the versions, then the records are fetched version by version. A
// version whose ids lead to no record is left out, and if that leaves nothing the result is
// nullopt.
std::optional<platform::ValueDictionary> QNKeywordForVersion::keywordsForVersionIdsFromDatabase(const Value& versionIds, const DatabasePtr& database) {
    DatabasePtr library = libraryOrDefault(database);
    std::optional<platform::ValueDictionary> idsByVersion = dictionaryOfKeywordIdsForVersionIdsFromDatabase(versionIds, library);
    if (!idsByVersion) return std::nullopt;
    platform::ValueDictionary out;
    for (const auto& [version, ids] : *idsByVersion) {
        std::optional<ZbModelSet> keywords = QNKeyword::modelsForIdsFromDatabase(ids, library);
        if (!keywords || keywords->empty()) continue;
        ValueSet records;
        for (const ZbModelPtr& k : *keywords) records.insert(Value(k));
        out.set(version, Value(std::move(records)));
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::shared_ptr<ZbRidList> QNKeywordForVersion::versionIdsForKeywordIdFromDatabase(const Value& keywordId, const DatabasePtr& database) {
    if (keywordId.isNull()) return nullptr;
    DatabasePtr library = libraryOrDefault(database);
    if (!library) return nullptr;
    return selectDistinctListFromDatabaseWhere("versionId", library, std::string("keywordId=?"), keywordId);
}

Value QNKeywordForVersion::countOfVersionsForKeywordIdFromDatabase(const Value& keywordId, const DatabasePtr& database) {
    DatabasePtr library = libraryOrDefault(database);
    if (!library) return Value(0ull);
    return Value(static_cast<unsigned long long>(countOfModelsFromDatabaseWhere(library, std::string("keywordId=?"), keywordId)));
}

std::optional<ZbModelSet> QNKeywordForVersion::versionsForKeyword(const std::shared_ptr<QNKeyword>& keyword) {
    if (!keyword) return std::nullopt;
    // If the keyword's database is not a QNDatabase, this is null and the id lookup below turns to
    // the default library. The result is still nullopt, because there is then no version entity to
    // load from.
    DatabasePtr library = std::dynamic_pointer_cast<QNDatabase>(keyword->database());
    std::shared_ptr<ZbRidList> ids = versionIdsForKeywordIdFromDatabase(keyword->modelIdAsNumber(), library);
    std::shared_ptr<QNVersionEntity> versions = library ? library->versionEntity() : nullptr;
    if (!versions || !ids || ids->isEmpty()) return std::nullopt;
    // The version class gets its class-side queries with its record work.
    return versions->modelsForIdList(ids.get());
}

}  // namespace RM31_
