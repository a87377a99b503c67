#pragma once
// What a group of the library's tree hands the host for its objects: a
// blocking and a non-blocking request, a fetch that runs at once or on the
// host's change-operation queue, and the wake-up of every waiter when it
// completes. One per group; it keeps the plug-in alive, not the group.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ThreadSafety.h"
#include "VEMediaGroup.h"
#include "VEMediaObjectsProvider.h"

class VEPrismara31Plugin;
struct VEPrismara31LoadSnapshot;

class VEPrismara31MediaObjectsProvider : public VEMediaObjectsProvider,
                                         public std::enable_shared_from_this<VEPrismara31MediaObjectsProvider> {
public:
    VEPrismara31MediaObjectsProvider(std::shared_ptr<VEPrismara31Plugin> plugin, const VEMediaGroupPtr& group);
    ~VEPrismara31MediaObjectsProvider() override;

    std::vector<VEMediaObjectPtr> mediaObjects() override { return _mediaObjectRequestAsync(false); }
    std::vector<VEMediaObjectPtr> mediaObjectsAsync() override { return _mediaObjectRequestAsync(true); }
    uint64_t mediaObjectCount() override;
    void setMediaObjectsArray(const std::vector<VEMediaObjectPtr>* objects) override;
    void addMediaObjects(const std::vector<VEMediaObjectPtr>* objects) override;
    void cancelEvaluation() override;
    bool containsMediaObjectsWithMediaTypeMask(uint32_t mask) override;

    // What is held now, without starting a fetch.
    std::vector<VEMediaObjectPtr> heldMediaObjects() const;
    VEMediaGroupPtr group() const { return _group.lock(); }
    // How many completions (successful or not) were signalled so far.
    uint64_t completionCount() const;

    // What one evaluation hands its fetch or gathering.
    struct FetchInfo {
        bool deferred = false;
        VEMediaGroupPtr group;
        std::shared_ptr<const VEPrismara31LoadSnapshot> snapshot;
    };

private:
    std::vector<VEMediaObjectPtr> _mediaObjectRequestAsync(bool async);
    void _evaluateMediaObjectsWaitUntilCompleted(bool wait) EXCLUDES(_lock);
    void _fetchObjectsSelector(const FetchInfo& info);
    void _gatherObjectsSelector(const FetchInfo& info);
    void _signalFetchComplete(bool success) EXCLUDES(_lock);
    void runOnChangeQueue(const FetchInfo& info, bool gather);
    // A single-type mask (1, 2 or 4).
    bool containsSingleMediaType(uint32_t mask);

    const std::shared_ptr<VEPrismara31Plugin> _plugin;
    const std::weak_ptr<VEMediaGroup> _group;
    // The objects, both flags, the request date and the completion count.
    mutable platform::Mutex _lock;
    platform::ConditionVariable _objectsFetchedCondition;
    std::vector<VEMediaObjectPtr> _mediaObjects GUARDED_BY(_lock);
    bool _objectsFetched GUARDED_BY(_lock) = false;
    bool _objectFetchStarted GUARDED_BY(_lock) = false;
    uint64_t _completions GUARDED_BY(_lock) = 0;
    std::optional<std::chrono::steady_clock::time_point> _fetchRequestDate GUARDED_BY(_lock);
    // -1 not known yet, else 0 or 1; never cleared.
    std::atomic<int> _hasVideoMedia{-1}, _hasAudioMedia{-1}, _hasImageMedia{-1};
};
