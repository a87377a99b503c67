#include "QNStackState.h"

#include "ClassDescriptor.h"
#include "QNAlbum.h"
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
    if (state) state->cacheIsExpanded(true);
    return state;
}

namespace {

std::shared_ptr<QNDatabase> databaseOf(const std::shared_ptr<QNAlbum>& album) { return std::dynamic_pointer_cast<QNDatabase>(album->database()); }

}  // namespace

std::optional<ZbModelSet> QNStackState::stackStatesForAlbum(const std::shared_ptr<QNAlbum>& album) {
    if (!album) return std::nullopt;
    std::shared_ptr<QNDatabase> db = databaseOf(album);
    if (!db) return std::nullopt;
    std::optional<std::string> uuid = album->uuid();
    return modelsFromDatabaseWhere(db, std::string("albumUuid=?"), uuid ? Value(*uuid) : Value());
}

std::optional<ZbModelSet> QNStackState::stackStatesForStackUuidFromDatabase(const std::optional<std::string>& stackUuid, const DatabasePtr& database) {
    if (!stackUuid) return std::nullopt;
    return modelsFromDatabaseWhere(database, std::string("stackUuid=?"), Value(*stackUuid));
}

std::optional<ZbModelSet> QNStackState::stackStatesForStackUuidsInAlbum(const Value& stackUuids, const std::shared_ptr<QNAlbum>& album) {
    if (zb_model_queries::elementCount(stackUuids) == 0 || !album) return std::nullopt;
    std::shared_ptr<QNDatabase> db = databaseOf(album);
    if (!db) return std::nullopt;
    std::optional<std::string> uuid = album->uuid();
    return modelsFromDatabaseWhere(db, std::string("stackUuid in (#?) and albumUuid=?"), stackUuids, uuid ? Value(*uuid) : Value());
}

std::optional<platform::Array> QNStackState::stackStateInfoDictionariesForAlbum(const std::shared_ptr<QNAlbum>&) { return std::nullopt; }

std::shared_ptr<QNStackState> QNStackState::stackStateForAlbumUuidStackUuidForDatabase(const std::optional<std::string>& albumUuid,
                                                                                      const std::optional<std::string>& stackUuid,
                                                                                      const DatabasePtr& database) {
    if (!albumUuid || !stackUuid) return nullptr;
    DatabasePtr db = database ? database : QNDatabase::database();
    if (!db) return nullptr;
    return std::dynamic_pointer_cast<QNStackState>(
        anyModelFromDatabaseWhere(db, std::string("stackUuid=? and albumUuid=?"), Value(*stackUuid), Value(*albumUuid)));
}

std::shared_ptr<QNStackState> QNStackState::stackStateForAlbumStackUuid(const std::shared_ptr<QNAlbum>& album, const std::optional<std::string>& stackUuid) {
    if (!album) return nullptr;
    std::shared_ptr<QNDatabase> db = databaseOf(album);
    if (!db) return nullptr;
    return stackStateForAlbumUuidStackUuidForDatabase(album->uuid(), stackUuid, db);
}

}  // namespace RM31_
