/*
 * Creates temporary stack states and finds stored ones by stack uuid, alone or together with an
 * album uuid. The lookups return nothing without a query when a uuid they need is nil.
 */
#include "QNStackState.h"

#include "ClassDescriptor.h"
#include "QNDatabase.h"
#include "QNStackStateEntity.h"
#include "ZbUuidCreator.h"

inline namespace RM31_ {

using platform::Value;

const platform::ClassDescriptor& QNStackState::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNStackState>("QNStackState", &QNModel::staticClass())
            .getter<&QNStackState::stackUuid>("stackUuid")
            .getter<&QNStackState::albumUuid>("albumUuid")
            .getter<&QNStackState::albumPick>("albumPick")
            .getter<&QNStackState::isExpanded>("isExpanded")
            .build();
    return d;
}

std::shared_ptr<QNStackState> QNStackState::makeAsTemporaryInDatabase(const DatabasePtr& database) {
    std::shared_ptr<QNStackState> state = makeWithUuidInDatabase<QNStackState>(ZbUuidCreator::universallyUniqueString(), database);
    // Set explicitly, since expansion is a model flag and not a field with its own default. The
    // stack and album uuids are left for the caller to set.
    if (state) state->cacheIsExpanded(true);
    return state;
}

std::optional<ZbModelSet> QNStackState::stackStatesForStackUuidFromDatabase(const std::optional<std::string>& stackUuid, const DatabasePtr& database) {
    if (!stackUuid) return std::nullopt;
    return modelsFromDatabaseWhere(database, std::string("stackUuid=?"), Value(*stackUuid));
}

std::shared_ptr<QNStackState> QNStackState::stackStateForAlbumUuidStackUuidForDatabase(const std::optional<std::string>& albumUuid,
                                                                                      const std::optional<std::string>& stackUuid,
                                                                                      const DatabasePtr& database) {
    if (!albumUuid || !stackUuid) return nullptr;
    // A null database means the default one here, while the lookup by stack uuid alone passes its
    // argument on unchanged.
    DatabasePtr db = database ? database : QNDatabase::database();
    if (!db) return nullptr;
    // The values are bound in the order of the placeholders, stack first, which is the reverse of
    // the parameter order. The clause sets no sort order, so callers should not count on which row
    // comes back if several match.
    return std::dynamic_pointer_cast<QNStackState>(
        anyModelFromDatabaseWhere(db, std::string("stackUuid=? and albumUuid=?"), Value(*stackUuid), Value(*albumUuid)));
}

}  // namespace RM31_
