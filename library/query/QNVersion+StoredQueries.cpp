// Versions through stored queries: a collection against a stored filter
// (its compiled select evaluated within a list holding only those versions),
// and the versions that manual albums in a project hold from outside it.

#include "QNAlbum.h"
#include "QNDatabase.h"
#include "QNFolder.h"
#include "QNMultiItemQuery.h"
#include "QNSelect.h"
#include "QNVersion.h"
#include "ZbRidList.h"

inline namespace RM31_ {

using platform::Value;

ZbModelSet QNVersion::versionsPassingFilter(const ZbModelArray& versions, const std::shared_ptr<QNMultiItemQuery>& filter) {
    if (!filter || versions.empty()) return ZbModelSet(versions.begin(), versions.end());
    // Compiled on the versions' own library, not the process default.
    std::shared_ptr<QNDatabase> database = std::dynamic_pointer_cast<QNDatabase>(databaseForModels(versions));
    std::shared_ptr<QNSelect> select = filter->selectForQueryFromDatabase(database);
    if (!select) return ZbModelSet(versions.begin(), versions.end());
    auto limit = std::make_shared<ZbRidList>();
    for (const ZbModelPtr& m : versions)
        if (m) limit->setRid(m->modelId());
    std::shared_ptr<ZbRidList> passing = select->matchingVersionIdsLimitedToFromDatabase(limit.get(), database);
    if (!passing || passing->isEmpty()) return ZbModelSet{};
    return modelsForIdListFromDatabase(passing.get(), database).value_or(ZbModelSet{});
}

std::optional<ZbModelSet> QNVersion::versionsExternalToProject(const std::shared_ptr<QNFolder>& project) {
    if (!project) return std::nullopt;
    constexpr int32_t kManualAlbumSubclass = 3;
    std::optional<ZbModelSet> albums = QNAlbum::albumsOfSubclassInFolder(kManualAlbumSubclass, project);
    if (!albums || albums->empty()) return std::nullopt;
    auto members = std::make_shared<ZbRidList>();
    for (const ZbModelPtr& m : *albums) {
        auto album = std::dynamic_pointer_cast<QNAlbum>(m);
        if (std::shared_ptr<ZbRidList> ids = album ? album->versionIdList() : nullptr) members->orRids(ids.get());
    }
    if (members->isEmpty()) return std::nullopt;
    return modelsFromDatabaseWhere(project->qnDatabase(), "modelId in (#?) and projectUuid<>?", Value(members),
                                   project->uuid() ? Value(*project->uuid()) : Value());
}

}  // namespace RM31_
