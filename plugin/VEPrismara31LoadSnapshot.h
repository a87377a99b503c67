#pragma once
// What one load produced, shared by every fetch that started while it was
// current. A load publishes a new snapshot and never changes a published one,
// so a reload never frees what a running fetch still reads.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "QNDatabase.h"
#include "VEMediaGroup.h"
#include "VEMediaObject.h"
#include "ZbRidList.h"

struct VEPrismara31LoadSnapshot {
    // The library this load made, open or not; it closes with the last
    // snapshot that holds it.
    QNDatabasePtr _database;
    // The library's All Photos album joins these with the group tree.

    // Row ids of the versions that qualify for the catalogue.
    std::shared_ptr<const ZbRidList> _versionIdList;
    // Version row id to version uuid, for every version row the catalogue read.
    std::unordered_map<int64_t, std::string> _versionUuidForId;
    std::shared_ptr<const ZbRidList> _audioVersionIdList;
    std::shared_ptr<const ZbRidList> _videoVersionIdList;
    std::shared_ptr<const ZbRidList> _imageVersionIdList;
    // The catalogue: version uuid to media object.
    std::unordered_map<std::string, VEMediaObjectPtr> _masterImageList;
    // Whether the catalogue has been built (it may be empty when built).
    bool _masterImageListBuilt = false;
    // The groups of every project of the tree, in build order.
    std::vector<VEMediaGroupPtr> _allProjectGroups;
};
using VEPrismara31LoadSnapshotPtr = std::shared_ptr<const VEPrismara31LoadSnapshot>;
