// The stack states of an album.

#include "QNStackState.h"

#include "QNAlbum.h"
#include "QNDatabase.h"
#include "ZbModelQueries.h"

inline namespace RM31_ {

using platform::Value;

namespace {

// Dereferences the album, so callers must rule out null first. The result is null if the album's
// database is of another class.
std::shared_ptr<QNDatabase> databaseOf(const std::shared_ptr<QNAlbum>& album) { return std::dynamic_pointer_cast<QNDatabase>(album->database()); }

}  // namespace

std::optional<ZbModelSet> QNStackState::stackStatesForAlbum(const std::shared_ptr<QNAlbum>& album) {
    if (!album) return std::nullopt;
    std::shared_ptr<QNDatabase> db = databaseOf(album);
    if (!db) return std::nullopt;
    std::optional<std::string> uuid = album->uuid();
    // An album without a uuid does not end the call: the parameter is then bound as a null value.
    return modelsFromDatabaseWhere(db, std::string("albumUuid=?"), uuid ? Value(*uuid) : Value());
}

std::optional<ZbModelSet> QNStackState::stackStatesForStackUuidsInAlbum(const Value& stackUuids, const std::shared_ptr<QNAlbum>& album) {
    if (zb_model_queries::elementCount(stackUuids) == 0 || !album) return std::nullopt;
    std::shared_ptr<QNDatabase> db = databaseOf(album);
    if (!db) return std::nullopt;
    std::optional<std::string> uuid = album->uuid();
    // The #? placeholder takes the whole collection of stack uuids and the plain ? a single value,
    // so the arguments must keep the order of the placeholders.
    return modelsFromDatabaseWhere(db, std::string("stackUuid in (#?) and albumUuid=?"), stackUuids, uuid ? Value(*uuid) : Value());
}

std::optional<platform::Array> QNStackState::stackStateInfoDictionariesForAlbum(const std::shared_ptr<QNAlbum>&) { return std::nullopt; }

// Only the album and its database are checked here; a nil album uuid or stack uuid is passed on as
// it is to the lookup by uuids.
std::shared_ptr<QNStackState> QNStackState::stackStateForAlbumStackUuid(const std::shared_ptr<QNAlbum>& album, const std::optional<std::string>& stackUuid) {
    if (!album) return nullptr;
    std::shared_ptr<QNDatabase> db = databaseOf(album);
    if (!db) return nullptr;
    return stackStateForAlbumUuidStackUuidForDatabase(album->uuid(), stackUuid, db);
}

}  // namespace RM31_
