/*
 * Sorts version uuids by an album's stack picks setting, which counts as false when there is no
 * album.
 */
#include "QNCustomSortOrder.h"

#include "QNAlbum.h"

inline namespace RM31_ {

std::optional<std::vector<std::string>> QNCustomSortOrder::sortVersionUuidsForAlbum(const platform::Value& versionUuids, const std::shared_ptr<QNAlbum>& album) {
    return sortVersionUuidsForAlbumStackPicksOnly(versionUuids, album, album ? album->stackPicksOnly() : false);
}

}  // namespace RM31_
