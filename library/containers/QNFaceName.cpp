/*
 * Creates new person records and finds people by name. Searches by pattern share one remembered
 * result, held by the database object: faceKeysForLikePatternFromDatabase reads and stores it, and
 * initInDatabase clears it because a new person could change the answer. The prefix search asks
 * for its models anew on each call.
 */
#include "QNFaceName.h"

#include "ClassDescriptor.h"
#include "QNDatabase.h"
#include "ZbKPreparedSql.h"
#include "ZbUuidCreator.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNFaceName::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNFaceName>("QNFaceName", &QNModel::staticClass())
            .getter<&QNFaceName::faceKey>("faceKey")
            .getter<&QNFaceName::keyVersionUuid>("keyVersionUuid")
            .getter<&QNFaceName::name>("name")
            .getter<&QNFaceName::fullName>("fullName")
            .getter<&QNFaceName::email>("email")
            .getter<&QNFaceName::similarFacesCached>("similarFacesCached")
            .getter<&QNFaceName::similarFacesOpen>("similarFacesOpen")
            .getter<&QNFaceName::manualOrder>("manualOrder")
            .getter<&QNFaceName::attrs>("attrs")
            .build();
    return d;
}

std::shared_ptr<QNFaceName> QNFaceName::initInDatabase(const std::shared_ptr<QNDatabase>& database) {
    auto person = ZbModel::makeWithModelIdInDatabase<QNFaceName>(platform::Value(), database);
    if (!person) return nullptr;
    person->cacheUuid(ZbUuidCreator::universallyUniqueString());
    person->cacheManualOrder(platform::Value(999999));
    person->cacheSimilarFacesOpen(true);
    // Passing nothing for both clears the remembered search; otherwise the same pattern would go
    // on being answered without the new person.
    if (auto db = std::dynamic_pointer_cast<QNDatabase>(person->database())) db->setLastFaceNameLikePatternResult(std::nullopt, std::nullopt);
    return person;
}

std::optional<platform::ValueSet> QNFaceName::faceKeysForLikePatternFromDatabase(const std::string& pattern, const std::shared_ptr<QNDatabase>& database) {
    std::shared_ptr<QNDatabase> db = database ? database : QNDatabase::database();
    if (!db) return std::nullopt;
    // The return value tells whether the pattern was remembered, not whether anyone was found, so
    // a search without matches can also be served from memory.
    if (std::optional<platform::ValueSet> memo; db->lastFaceNameLikeResultForPattern(pattern, &memo)) return memo;
    // The pattern is used as it comes: callers escape special characters and add the wildcards
    // themselves.
    std::optional<platform::ValueSet> keys = selectDistinctFromDatabaseWhere("faceKey", db, std::string("name like ? escape '\\'"), pattern);
    db->setLastFaceNameLikePatternResult(pattern, keys);
    return keys;
}

std::optional<ZbModelSet> QNFaceName::faceNamesMatchingPartialStringFromDatabase(const std::string& text, const std::shared_ptr<QNDatabase>& database) {
    // The text a_b becomes a\_b%, so the underscore matches only itself and just the last sign is
    // a wildcard. The pattern is passed twice below, once for each placeholder.
    const std::string pattern = ZbKPreparedSql::escapeLikeSpecialChars(text) + "%";
    return modelsFromDatabaseWhere(database, std::string("name like ? escape '\\' or fullName like ? escape '\\'"), pattern, pattern);
}

}  // namespace RM31_
