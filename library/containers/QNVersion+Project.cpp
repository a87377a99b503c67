// The project folder of a version and what a version shows of it.

#include "QNVersion.h"

#include "QNContainerTables.h"
#include "QNDatabase.h"
#include "QNFolder.h"
#include "QNFolderEntity.h"
#include "QNMaster.h"

inline namespace RM31_ {

// The version's own project uuid is tried first; if it leads to no folder, the master's project
// stands in. The version must have a database, since it is dereferenced unchecked.
std::shared_ptr<QNFolder> QNVersion::project() const {
    std::shared_ptr<QNFolderEntity> entity = qnDatabase()->folderEntity();
    if (auto found = entity ? std::dynamic_pointer_cast<QNFolder>(entity->modelForUuid(projectUuid())) : nullptr) return found;
    std::shared_ptr<QNMaster> m = master();
    return m ? m->project() : nullptr;
}

// The display name, parent folder, master location and date range of a
// project come with the folder tree.
std::optional<std::string> QNVersion::projectName() const {
    std::shared_ptr<QNFolder> p = project();
    return p ? p->name() : std::nullopt;
}

// Shows the folder's display name, where projectName gives its plain name.
std::optional<std::string> container_parts::projectDisplayName(const QNVersion& version) {
    std::shared_ptr<QNFolder> p = version.project();
    return p ? p->displayName() : std::nullopt;
}

// Names the folder that contains the project, not the project itself, and is nil for a project
// without a parent.
std::optional<std::string> QNVersion::folderName() const {
    std::shared_ptr<QNFolder> p = project();
    std::shared_ptr<QNFolder> parent = p ? p->parentFolder() : nullptr;
    return parent ? parent->displayName() : std::nullopt;
}

std::optional<std::string> container_parts::masterLocation(const QNVersion& version) {
    std::shared_ptr<QNFolder> p = version.project();
    return p ? std::optional<std::string>(p->masterLocation()) : std::nullopt;
}

// Takes the start of the project's image date range. The range is tested for being empty as well
// as nil, because front needs at least one element.
std::optional<platform::Date> container_parts::projectDate(const QNVersion& version) {
    std::shared_ptr<QNFolder> p = version.project();
    std::optional<std::vector<platform::Date>> range = p ? p->imageDateRangeForProject() : std::nullopt;
    if (!range || range->empty()) return std::nullopt;
    return range->front();
}

// Searches the project's own database, so the versions come from the same library as the folder.
std::optional<ZbModelSet> QNVersion::versionsForProject(const std::shared_ptr<QNFolder>& project) {
    if (!project) return std::nullopt;
    return versionsForProjectUuidFromDatabase(project->uuid(), project->qnDatabase());
}

}  // namespace RM31_
