// The versions an album shows through its stored queries: the user query
// (or, for the album's own uses, the filter) compiled for the album's own
// library and evaluated within the album search area.

#include "QNAlbum.h"
#include "QNAlbumVersion.h"
#include "QNDatabase.h"
#include "QNMultiItemQuery.h"
#include "QNSelect.h"
#include "ZbKCanceler.h"
#include "ZbRidList.h"

inline namespace RM31_ {

namespace {

std::shared_ptr<ZbRidList> copied(const std::shared_ptr<ZbRidList>& list) { return list ? list->copy() : nullptr; }

}  // namespace

std::shared_ptr<ZbRidList> QNAlbum::versionIdsViaSqlRestrictedToIdsCanceler(const std::shared_ptr<ZbRidList>& restriction,
                                                                            const std::shared_ptr<ZbKCanceler>& canceler) {
    const DatabasePtr db = library();
    QueryPtr query = userQuery();
    QNSelectPtr select = query ? QNSelect::selectFromFilterFromDatabase(*query, db) : nullptr;
    if (select && canceler) select->setCanceler(canceler);
    // A named smart album without criteria shows nothing.
    if ((!query || !query->hasEnabledPredicates()) && isUserSmartAlbum() && name()) return nullptr;
    std::shared_ptr<ZbRidList> area = copied(versionIdsInAlbumSearchArea());
    if (area) {
        if (restriction) area->andRids(restriction.get());
        if (!select) return area;
        return select->matchingVersionIdsLimitedToFromDatabase(area.get(), db);
    }
    if (restriction) {
        if (!select) return nullptr;
        return select->matchingVersionIdsLimitedToFromDatabase(restriction.get(), db);
    }
    if (!select) return areaOrAllVersions(nullptr);
    return select->matchingVersionIdsLimitedToFromDatabase(nullptr, db);
}

std::shared_ptr<ZbRidList> QNAlbum::versionIdList() {
    if (isManualAlbum()) return QNAlbumVersion::versionIdListForAlbum(self());
    const DatabasePtr db = library();
    QueryPtr f = filter();
    QNSelectPtr select = f ? QNSelect::selectFromFilterFromDatabase(*f, db) : nullptr;
    std::shared_ptr<ZbRidList> area = copied(versionIdsInAlbumSearchArea());
    if (!select) return areaOrAllVersions(area);
    return select->matchingVersionIdsLimitedToFromDatabase(area.get(), db);
}

}  // namespace RM31_
