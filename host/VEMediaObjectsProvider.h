#pragma once
// What a group asks for its objects: a plug-in hands out one provider per group.

#include <cstdint>
#include <vector>

#include "VEMediaObject.h"

class VEMediaObjectsProvider {
public:
    virtual ~VEMediaObjectsProvider() = default;
    // Waits until the objects are there.
    virtual std::vector<VEMediaObjectPtr> mediaObjects() = 0;
    // The objects there now; starts fetching them when that has not started.
    virtual std::vector<VEMediaObjectPtr> mediaObjectsAsync() = 0;
    virtual uint64_t mediaObjectCount() = 0;
    virtual void setMediaObjectsArray(const std::vector<VEMediaObjectPtr>* objects) = 0;
    virtual void addMediaObjects(const std::vector<VEMediaObjectPtr>* objects) = 0;
    virtual void cancelEvaluation() = 0;
    virtual bool containsMediaObjectsWithMediaTypeMask(uint32_t mask) = 0;
};
