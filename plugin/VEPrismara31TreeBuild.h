#pragma once
// What one build of the group tree gathers on the way: it lives as long as
// the build, so no group of a finished tree is kept by the plug-in through it.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QNFolder.h"
#include "VEMediaGroup.h"
#include "VEPrismara31LoadSnapshot.h"

inline namespace RM31_ {
class QNAlbum;
}  // namespace RM31_

struct VEPrismara31TreeBuild {
    explicit VEPrismara31TreeBuild(VEPrismara31LoadSnapshot& building) : snapshot(building) {}

    VEPrismara31LoadSnapshot& snapshot;
    // The groups of every project, in the order they were finished.
    std::vector<VEMediaGroupPtr> allProjectGroups;
    // The album whose group got the All Photos type.
    std::shared_ptr<QNAlbum> allPhotosAlbum;
    // Uuids of the containers being built, outermost first: a container met
    // again below itself closes a cycle of damaged data.
    std::vector<std::string> containerPath;
    // Set once containers nested too deep were left out (logged once).
    bool depthLimitReached = false;
    // Every folder's children, read once for the walk of the library folder.
    QNFolder::ChildrenReadAhead folderChildren;
    // The album of each published album's group.
    std::vector<std::pair<VEMediaGroupPtr, std::shared_ptr<QNAlbum>>> publishedAlbums;
};
