/*
 * Answers which albums hold a version and which versions an album holds. Questions that start from
 * versions run as SQL; those that start from albums use the table's row-id index on albumId when
 * there is one. A list found in the index belongs to the index, so it is copied before it is
 * narrowed, merged into or returned. Except for the trash count, the album lookups fall back to
 * SQL when there is no index.
 */
#include "QNAlbumVersion.h"

#include "ClassDescriptor.h"
#include "QNAlbum.h"
#include "QNAlbumVersionEntity.h"
#include "QNDatabase.h"
#include "QNRatingIndex.h"
#include "QNVersion.h"
#include "ZbRidIndex.h"
#include "ZbRidList.h"

inline namespace RM31_ {

using platform::Value;
using platform::ValueSet;

const platform::ClassDescriptor& QNAlbumVersion::staticClass() {
    static const platform::ClassDescriptor& d = platform::ClassBuilder<QNAlbumVersion>("QNAlbumVersion", &QNModel::staticClass()).build();
    return d;
}

namespace {

// The albumId index of the table; nullptr below the row-id index gate.
std::shared_ptr<ZbRidIndex> albumIdIndex(const std::shared_ptr<QNDatabase>& db) {
    // A missing database and a missing table both come out as nullptr, so callers test only the
    // index.
    std::shared_ptr<QNAlbumVersionEntity> table = db ? db->albumVersionEntity() : nullptr;
    return table ? table->ridIndexForFieldName("albumId") : nullptr;
}

std::shared_ptr<QNDatabase> libraryOrDefault(const std::shared_ptr<QNDatabase>& database) { return database ? database : QNDatabase::database(); }

}  // namespace

std::optional<ValueSet> QNAlbumVersion::albumIdsForVersionIdFromDatabase(const Value& versionId, const DatabasePtr& database) {
    // Without a version id there is nothing to bind, so no query runs.
    if (versionId.isNull()) return std::nullopt;
    return selectDistinctFromDatabaseWhere("albumId", libraryOrDefault(database), std::string("versionId=?"), versionId);
}

std::optional<ValueSet> QNAlbumVersion::albumIdsForVersionIdsFromDatabase(const Value& versionIds, const DatabasePtr& database) {
    // An empty collection ends here, so the in clause is not run over zero ids.
    if (zb_model_queries::elementCount(versionIds) == 0) return std::nullopt;
    return selectDistinctFromDatabaseWhere("albumId", libraryOrDefault(database), std::string("versionId in (#?)"), versionIds);
}

std::shared_ptr<ZbRidList> QNAlbumVersion::versionIdListForAlbumIdFromDatabase(const Value& albumId, const DatabasePtr& database) {
    if (albumId.isNull()) return nullptr;
    DatabasePtr db = libraryOrDefault(database);
    // Once the index exists its answer is final: an album without a list gives nullptr and SQL is
    // not tried.
    if (std::shared_ptr<ZbRidIndex> index = albumIdIndex(db)) {
        std::shared_ptr<ZbRidList> list = index->indexForValue(albumId);
        // The copy lets callers such as versionIdsInAlbumIdInDatabase change the result in place
        // without altering the index.
        return list ? list->copy() : nullptr;
    }
    return selectDistinctListFromDatabaseWhere("versionId", db, std::string("albumId=?"), albumId);
}

std::shared_ptr<ZbRidList> QNAlbumVersion::versionIdListForAlbum(const std::shared_ptr<QNAlbum>& album) {
    if (!album) return nullptr;
    // If the album's database is not a QNDatabase the cast gives null, and the default library is
    // asked instead.
    return versionIdListForAlbumIdFromDatabase(album->modelIdAsNumber(), std::dynamic_pointer_cast<QNDatabase>(album->database()));
}

std::shared_ptr<ZbRidList> QNAlbumVersion::versionIdListForAlbumsIdsFromDatabase(const Value& albumIds, const DatabasePtr& database) {
    if (zb_model_queries::elementCount(albumIds) == 0) return nullptr;
    DatabasePtr db = libraryOrDefault(database);
    std::shared_ptr<ZbRidIndex> index = albumIdIndex(db);
    if (!index) return selectDistinctListFromDatabaseWhere("versionId", db, std::string("albumId in (#?)"), albumIds);
    // Stays null until an album with a list turns up. With lists {10, 11} for album 1, none for 2
    // and {11, 12} for 3, the first is copied, the second skipped and the third merged in, giving
    // {10, 11, 12}.
    std::shared_ptr<ZbRidList> out;
    auto add = [&](const Value& id) {
        std::shared_ptr<ZbRidList> list = index->indexForValue(id);
        if (!list) return;
        if (out) {
            out->orRids(list.get());
        } else {
            out = list->copy();
        }
    };
    if (auto ids = albumIds.objectAs<ZbRidList>()) {
        // The list's own lock is not held while the index is asked.
        for (const Value& id : ids->asArrayOfNumbers()) add(id);
    } else {
        zb_model_queries::forEachElement(albumIds, add);
    }
    return out;
}

std::shared_ptr<ZbRidList> QNAlbumVersion::versionIdsInAlbumIdInDatabase(const std::shared_ptr<ZbRidList>& versionIds, const Value& albumId,
                                                                       const DatabasePtr& database) {
    // Missing input gives nullptr, but an intersection without common ids gives an empty list, so
    // callers have to expect both.
    if (!versionIds || versionIds->isEmpty() || albumId.isNull()) return nullptr;
    std::shared_ptr<ZbRidList> members = versionIdListForAlbumIdFromDatabase(albumId, database);
    if (!members) return nullptr;
    members->andRids(versionIds.get());
    return members;
}

std::optional<ZbModelSet> QNAlbumVersion::versionsForAlbum(const std::shared_ptr<QNAlbum>& album) {
    if (!album) return std::nullopt;
    std::shared_ptr<ZbRidList> ids = versionIdListForAlbum(album);
    return QNVersion::modelsForIdListFromDatabase(ids.get(), album->database());
}

// Starts from the album's members and narrows them in two steps. With members {1, 2, 3, 4}, trash
// {2, 3} and blank master versions {3}, the count is 1 inside the trash ({2}) and 2 outside it
// ({1, 4}).
Value QNAlbumVersion::countOfVersionsForAlbumIdInTrashFromDatabase(const Value& albumId, bool inTrash, const DatabasePtr& database) {
    DatabasePtr db = libraryOrDefault(database);
    std::shared_ptr<ZbRidIndex> index = albumIdIndex(db);
    std::shared_ptr<ZbRidList> members = index && !albumId.isNull() ? index->indexForValue(albumId) : nullptr;
    // Leaving here without members also covers a missing database: an index can only have come
    // from a non-null db, which is dereferenced below.
    if (!members) return Value(0ull);
    std::shared_ptr<ZbRidList> list = members->copy();
    std::shared_ptr<ZbRidList> trash = db->versionIdsInTrash();
    if (inTrash) {
        if (trash) {
            list->andRids(trash.get());
        } else {
            // Without a trash list nothing counts as trashed, so the inside count drops to 0,
            // while the outside count keeps all members.
            list->empty();
        }
    } else if (trash) {
        list->diffRids(trash.get());
    }
    if (std::shared_ptr<QNRatingIndex> ratings = db->ratingIndex()) {
        if (std::shared_ptr<ZbRidList> blank = ratings->blankMasterVersionIds()) list->diffRids(blank.get());
    }
    return Value(static_cast<unsigned long long>(list->count()));
}

}  // namespace RM31_
