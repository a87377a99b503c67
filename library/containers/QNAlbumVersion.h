#pragma once
// The membership table of manual albums (album row id, version row id),
// asked through its class; it has no instances. From schema minor version
// 92 the member lists come from the table's row-id index on albumId (copied
// before they are changed), below it from SQL.

#include <cstdint>
#include <memory>
#include <optional>

#include "QNModel.h"
#include "Value.h"
#include "ZbModelQueries.h"

inline namespace VEMB_PRISMARA_ {
class ZbRidList;
}

inline namespace RM31_ {

class QNAlbum;
class QNDatabase;

class QNAlbumVersion : public QNModel, public ZbModelQueries<QNAlbumVersion> {
public:
    PLATFORM_DECLARE_CLASS()
    using DatabasePtr = std::shared_ptr<QNDatabase>;

    static std::optional<platform::ValueSet> albumIdsForVersionIdFromDatabase(const platform::Value& versionId, const DatabasePtr& database);
    // Boxed ids (an array or set) or a row-id list.
    static std::optional<platform::ValueSet> albumIdsForVersionIdsFromDatabase(const platform::Value& versionIds, const DatabasePtr& database);
    static std::shared_ptr<ZbRidList> versionIdListForAlbumIdFromDatabase(const platform::Value& albumId, const DatabasePtr& database);
    static std::shared_ptr<ZbRidList> versionIdListForAlbum(const std::shared_ptr<QNAlbum>& album);
    // The union of the albums' member lists; nullptr when none has one.
    static std::shared_ptr<ZbRidList> versionIdListForAlbumsIdsFromDatabase(const platform::Value& albumIds, const DatabasePtr& database);
    static std::shared_ptr<ZbRidList> versionIdsInAlbumIdInDatabase(const std::shared_ptr<ZbRidList>& versionIds, const platform::Value& albumId,
                                                                    const DatabasePtr& database);
    static std::optional<ZbModelSet> versionsForAlbum(const std::shared_ptr<QNAlbum>& album);
    // Members inside the trash (or outside it), the placeholder master's
    // versions left out. Needs the row-id index: 0 below minor version 92.
    static platform::Value countOfVersionsForAlbumIdInTrashFromDatabase(const platform::Value& albumId, bool inTrash, const DatabasePtr& database);
};

}  // namespace RM31_
