// The project folder of a master and the masters of a project.

#include "QNMaster.h"

#include "QNDatabase.h"
#include "QNFolder.h"
#include "QNFolderEntity.h"

inline namespace RM31_ {

// Looks the folder up by the uuid stored in the master. The result is nullptr when there is no
// folder entity or the uuid leads to no QNFolder.
std::shared_ptr<QNFolder> QNMaster::project() const {
    std::shared_ptr<QNFolderEntity> entity = qnDatabase()->folderEntity();
    return entity ? std::dynamic_pointer_cast<QNFolder>(entity->modelForUuid(projectUuid())) : nullptr;
}

std::optional<ZbModelSet> QNMaster::mastersForProject(const std::shared_ptr<QNFolder>& project) {
    // A project without a uuid has nothing that a master could refer to.
    if (!project || !project->uuid()) return std::nullopt;
    return modelsFromDatabaseWhere(project->database(), "projectUuid=?", *project->uuid());
}

std::optional<ZbModelSet> QNMaster::referencedMastersForProject(const std::shared_ptr<QNFolder>& folder) {
    if (!folder) return std::nullopt;
    std::optional<platform::ValueSet> projects = QNFolder::projectUuidsForFolder(folder);
    if (!projects || projects->empty()) return std::nullopt;
    // All projects of the folder are covered by one query, which keeps only masters flagged as
    // references.
    return modelsFromDatabaseWhere(folder->qnDatabase(), "projectUuid in (#?) and fileIsReference=1", platform::Value(std::move(*projects)));
}

}  // namespace RM31_
