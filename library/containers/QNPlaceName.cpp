/*
 * Gives place name rows their behaviour as records and finds places by a name pattern. The search
 * is a class-side query that yields place ids, not records, and leaves its outcome in the database
 * object for a repeated search; a single record reaches its place through its own database.
 */
#include "QNPlaceName.h"

#include "ClassDescriptor.h"
#include "QNDatabase.h"
#include "QNPlace.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNPlaceName::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNPlaceName>("QNPlaceName", &QNModel::staticClass())
            .getter<&QNPlaceName::placeId>("placeId")
            .getter<&QNPlaceName::language>("language")
            .getter<&QNPlaceName::placeNameDescription>("placeNameDescription")
            .build();
    return d;
}

std::string QNPlaceName::description() const {
    std::optional<std::string> name = placeNameDescription();
    return name ? *name : QNModel::description();
}

std::shared_ptr<QNPlace> QNPlaceName::place() const {
    const platform::Value id = placeId();
    if (id.isNull()) return nullptr;
    return std::dynamic_pointer_cast<QNPlace>(QNPlace::modelForIdFromDatabase(id, database()));
}

std::optional<platform::ValueSet> QNPlaceName::placeIdsForLikePatternForLanguageFromDatabase(const std::string& pattern,
                                                                                            const std::optional<std::string>& language,
                                                                                            const std::shared_ptr<QNDatabase>& database) {
    std::shared_ptr<QNDatabase> db = database ? database : QNDatabase::database();
    if (!db) return std::nullopt;
    // The language is settled before the memo is consulted, so a nil language and the preferred
    // one given outright share a remembered result.
    const std::string lang = language.value_or(QNPlace::preferredLanguageCode());
    // The returned flag, not the memo, says whether there was a hit, since a remembered result may
    // itself be nil.
    if (std::optional<platform::ValueSet> memo; db->lastPlaceNameLikeResultForPatternLanguage(pattern, lang, &memo)) return memo;
    // A backslash makes a following % or _ literal. The values are bound in placeholder order,
    // language before pattern.
    std::optional<platform::ValueSet> ids = selectDistinctFromDatabaseWhere(
        "placeId", db, std::string("(language is null or language=?) and description like ? escape '\\'"), lang, pattern);
    db->setLastPlaceNameLikePatternLanguageResult(pattern, lang, ids);
    return ids;
}

}  // namespace RM31_
