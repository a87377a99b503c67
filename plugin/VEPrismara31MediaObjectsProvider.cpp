/*
 * Fetches and holds the media objects of one group, on the caller's thread or as an operation on
 * the host's change queue. A request goes to _evaluateMediaObjectsWaitUntilCompleted, which picks
 * a direct fetch or, for folder-like groups, a gathering once the descendants' fetches have been
 * started. Either path reports its outcome through _signalFetchComplete, which counts the
 * completion and wakes waiting requests; listeners are told by change notifications. _lock covers
 * the objects, flags and counter, and is released before calls into the plug-in.
 */
#include "VEPrismara31MediaObjectsProvider.h"

#include <string>

#include "Operation.h"
#include "QNFolder.h"
#include "SystemLog.h"
#include "VEHostConstants.h"
#include "VELogger.h"
#include "VEMBPMRContext.h"
#include "VEPrismara31Plugin.h"

namespace {

constexpr const char* kFetchTimeName = "VEPrismara31MediaObjectsProvider mediaObjects fetch time";
constexpr const char* kUnhandledMaskPrefix = "VEPrismara31MediaObjectsProvider unhandled media type mask: ";

// A fetch or gathering handed to the host's change-operation queue; it holds
// its provider and fetch information until it has run.
class VEPrismara31FetchOperation : public platform::Operation {
public:
    VEPrismara31FetchOperation(std::function<void()> work) : m_work(std::move(work)) {}
    void main() override {
        // Moving the work into a local frees its captures, the provider and the snapshot among
        // them, when main returns, even if the queue keeps the operation longer.
        auto work = std::move(m_work);
        if (work) work();
    }

private:
    std::function<void()> m_work;
};

}  // namespace

// The group is held weakly and must be locked before each use, so the provider does not keep its
// group alive.
VEPrismara31MediaObjectsProvider::VEPrismara31MediaObjectsProvider(std::shared_ptr<VEPrismara31Plugin> plugin, const VEMediaGroupPtr& group)
    : _plugin(std::move(plugin)), _group(group) {}

VEPrismara31MediaObjectsProvider::~VEPrismara31MediaObjectsProvider() = default;

// ---- Requests ---------------------------------------------------------------

std::vector<VEMediaObjectPtr> VEPrismara31MediaObjectsProvider::_mediaObjectRequestAsync(bool async) {
    // The first request starts the evaluation and later ones share it. An asynchronous request
    // gets an empty list while the fetch is pending, but gets the objects at once if the
    // evaluation finished inline.
    platform::UniqueLock<platform::Mutex> lock(_lock);
    bool startedHere = false;
    if (!_objectFetchStarted) {
        _objectFetchStarted = true;
        _fetchRequestDate = std::chrono::steady_clock::now();
        startedHere = true;
        // The evaluation takes _lock itself when it signals completion, so it must run unlocked.
        lock.unlock();
        _evaluateMediaObjectsWaitUntilCompleted(!async);
        lock.lock();
    }
    if (!_objectsFetched) {
        if (async) return {};
        // A fetch under way elsewhere: wait for its next completion, whatever
        // its outcome. One's own evaluation has completed when it returns.
        if (!startedHere) {
            // Waiting for the counter to change, not for _objectsFetched, lets a failed or
            // canceled fetch release the waiter too. The loop also absorbs spurious wake-ups.
            const uint64_t seen = _completions;
            while (_completions == seen) _objectsFetchedCondition.wait(_lock);
        }
    }
    // After a failed fetch this is whatever was held before, as failure does not clear the list.
    return _mediaObjects;
}

// Gathers what the run needs into FetchInfo, then decides where it runs: inline when the caller
// waits or the container is not deferred, otherwise on the change queue.
void VEPrismara31MediaObjectsProvider::_evaluateMediaObjectsWaitUntilCompleted(bool wait) {
    VEMediaGroupPtr group = _group.lock();
    FetchInfo info;
    info.group = group;
    // Holding the snapshot in FetchInfo keeps one load's data alive for the whole run, even if a
    // reload publishes a new one meanwhile.
    info.snapshot = _plugin->loadSnapshot();
    ZbModelPtr container = group ? _plugin->albumOrFolderForGroup(group, info.snapshot.get()) : nullptr;
    info.deferred = container && VEPrismara31Plugin::shouldDeferMediaObjectsRetrievalForContainer(container);

    // A group that has died also goes this way; its container is null, so it is not deferred and
    // is merely signaled as complete.
    if (!group || !VEPrismara31Plugin::isFolderLikeGroup(group)) {
        if (wait || !info.deferred) _fetchObjectsSelector(info);
        else runOnChangeQueue(info, false);
        return;
    }
    group->setLoading();
    // Starts (or, when waiting, completes) every descendant's fetch.
    std::vector<VEMediaObjectPtr> collected;
    // The collected objects are not used here; the call is made for the fetches it sets going. The
    // gathering below must come after it.
    _plugin->obtainMediaObjectsForChildrenInArrayAsync(group, collected, !wait);
    if (wait || !info.deferred) _gatherObjectsSelector(info);
    else runOnChangeQueue(info, true);
}

void VEPrismara31MediaObjectsProvider::runOnChangeQueue(const FetchInfo& info, bool gather) {
    // The operation may run after the last outside reference to this provider is gone, so it holds
    // one of its own, along with a copy of info.
    auto self = shared_from_this();
    auto operation = std::make_shared<VEPrismara31FetchOperation>([self, info, gather] {
        if (gather) self->_gatherObjectsSelector(info);
        else self->_fetchObjectsSelector(info);
    });
    _plugin->changeManager().addChangeOperationForMediaGroup(operation, info.group);
}

// ---- Fetch and gathering ----------------------------------------------------

void VEPrismara31MediaObjectsProvider::_fetchObjectsSelector(const FetchInfo& info) {
    // Runs one fetch to its end. Without deferral there is no query: the objects already held are
    // declared complete. With deferral the order is cancel check, query, cancel check, store,
    // notify.
    const VEMediaGroupPtr& group = info.group;
    VEChangeManager& changes = _plugin->changeManager();
    if (!info.deferred) {
        bool fetched;
        {
            platform::LockGuard<platform::Mutex> lock(_lock);
            fetched = _objectsFetched;
        }
        // Already complete and loaded, so a repeated run sends no second notification.
        if (fetched && group && group->isLoaded()) return;
        _signalFetchComplete(true);
        if (group) {
            group->setLoaded(true);
            changes.sendChangeNotificationForKeyFromSource(VEMediaObjectsKey, group);
        }
        return;
    }
    // From here on group is not null, because deferred is set only when a container was found for
    // a live group. A cancel request made while the operation was queued ends it here, before any
    // query.
    if (_plugin->shouldCancelMediaObjectsLoadingForGroup(group)) {
        _signalFetchComplete(false);
        // The request has now been answered; if it stayed, it would cancel the group's next fetch
        // as well.
        _plugin->resetQueryCancelerForMediaGroup(group);
        changes.sendChangeNotificationForKeyFromSource(VEMediaObjectsCanceledKey, group);
        return;
    }
    group->setLoading();
    VEMediaGroupOperationCancelerPtr canceler = _plugin->queryCancelers().beginFetch(group);
    std::vector<VEMediaObjectPtr> objects;
    bool canceled = false;
    try {
        // Looked up again from the pinned snapshot, since FetchInfo carries only the deferral
        // decision and not the container.
        ZbModelPtr container = info.snapshot ? _plugin->albumOrFolderForGroup(group, info.snapshot.get()) : nullptr;
        if (container && info.snapshot)
            objects = _plugin->mediaObjectsForAlbumOrFolderInGroup(container, group, *info.snapshot, canceler);
        // Asked before endFetch, while the canceler is still registered and a late signal can
        // still reach it.
        canceled = _plugin->mediaObjectsLoadingWasCanceled(group, canceler);
    } catch (...) {
        // An exception must still unregister the canceler and signal a failure, or threads waiting
        // in _mediaObjectRequestAsync would sleep on. It is then passed on to the caller.
        _plugin->queryCancelers().endFetch(canceler);
        _signalFetchComplete(false);
        group->setLoaded(false);
        throw;
    }
    _plugin->queryCancelers().endFetch(canceler);
    // The query may have stopped halfway, so its partial objects are dropped and not stored. The
    // failed completion lets a later request start over.
    if (canceled) {
        _signalFetchComplete(false);
        group->setLoaded(false);
        _plugin->resetQueryCancelerForMediaGroup(group);
        changes.sendChangeNotificationForKeyFromSource(VEMediaObjectsCanceledKey, group);
        return;
    }
    // This also signals success, so waiting requests can return before the pasteboard attributes
    // are added and the group is marked loaded.
    setMediaObjectsArray(&objects);
    ZbModelPtr container = info.snapshot ? _plugin->albumOrFolderForGroup(group, info.snapshot.get()) : nullptr;
    if (info.snapshot) _plugin->addPasteboardAttributesAndKeyPhotoForContainerToGroupKeyPhotoUuid(container, group, std::nullopt, *info.snapshot);
    // Set before the notification, so a listener that asks the group on receipt finds it loaded.
    group->setLoaded(true);
    _plugin->resetQueryCancelerForMediaGroup(group);
    changes.sendChangeNotificationForKeyFromSource(VEMediaObjectsKey, group);
}

// The folder-like counterpart of _fetchObjectsSelector. A deferred folder takes its objects from
// the plug-in; otherwise the objects already held are declared complete.
void VEPrismara31MediaObjectsProvider::_gatherObjectsSelector(const FetchInfo& info) {
    const VEMediaGroupPtr& group = info.group;
    if (!group) return;
    VEChangeManager& changes = _plugin->changeManager();
    if (_plugin->shouldCancelMediaObjectsLoadingForGroup(group)) {
        _signalFetchComplete(false);
        _plugin->resetQueryCancelerForMediaGroup(group);
        changes.sendChangeNotificationForKeyFromSource(VEMediaObjectsCanceledKey, group);
        return;
    }
    if (info.deferred) {
        ZbModelPtr container = info.snapshot ? _plugin->albumOrFolderForGroup(group, info.snapshot.get()) : nullptr;
        std::vector<VEMediaObjectPtr> objects;
        // Without a snapshot the container is null and the cast fails, so the snapshot is not
        // dereferenced. A container that is not a QNFolder leaves the list empty.
        if (auto folder = std::dynamic_pointer_cast<QNFolder>(container))
            objects = _plugin->mediaObjectsForFolderInGroup(folder, group, *info.snapshot);
        setMediaObjectsArray(&objects);
        if (info.snapshot) _plugin->addPasteboardAttributesAndKeyPhotoForContainerToGroupKeyPhotoUuid(container, group, std::nullopt, *info.snapshot);
    } else {
        bool fetched;
        {
            platform::LockGuard<platform::Mutex> lock(_lock);
            fetched = _objectsFetched;
        }
        // Avoids a second completion and notification when the objects are already in place.
        if (fetched && group->isLoaded()) return;
        _signalFetchComplete(true);
    }
    group->setLoaded(true);
    changes.sendChangeNotificationForKeyFromSource(VEMediaObjectsKey, group);
}

// The one place where the fetch flags and the counter record an outcome. It takes _lock, so
// callers must not hold it.
void VEPrismara31MediaObjectsProvider::_signalFetchComplete(bool success) {
    std::optional<std::chrono::steady_clock::time_point> requested;
    {
        platform::LockGuard<platform::Mutex> lock(_lock);
        if (success) {
            _objectsFetched = true;
        } else {
            _objectsFetched = false;
            // Giving the start flag back lets the next request try again; after a success it stays
            // as it was.
            _objectFetchStarted = false;
        }
        // Counted for failures too, since waiters compare this number and not the outcome.
        ++_completions;
        requested = _fetchRequestDate;
    }
    _objectsFetchedCondition.notify_all();
    // Objects set from outside before any request have no start time, so nothing is logged.
    // Otherwise the time runs from the request and includes the wait in the queue.
    if (!requested) return;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - *requested).count();
    VEMediaGroupPtr group = _group.lock();
    std::string name = group ? group->name() : std::string();
    auto instrument = VEMBPMRContext::sharedInstance().instrument("VeloraMediaBrowser");
    vembpmrInstrument_logDouble(instrument.get(), kFetchTimeName, name.empty() ? std::string_view("unnamed") : std::string_view(name), seconds);
}

// ---- The held objects -------------------------------------------------------

uint64_t VEPrismara31MediaObjectsProvider::mediaObjectCount() {
    platform::LockGuard<platform::Mutex> lock(_lock);
    // Zero until a fetch has succeeded, even if objects are held; heldMediaObjects returns them
    // regardless.
    return _objectsFetched ? _mediaObjects.size() : 0;
}

std::vector<VEMediaObjectPtr> VEPrismara31MediaObjectsProvider::heldMediaObjects() const {
    platform::LockGuard<platform::Mutex> lock(_lock);
    return _mediaObjects;
}

uint64_t VEPrismara31MediaObjectsProvider::completionCount() const {
    platform::LockGuard<platform::Mutex> lock(_lock);
    return _completions;
}

void VEPrismara31MediaObjectsProvider::setMediaObjectsArray(const std::vector<VEMediaObjectPtr>* objects) {
    // Null changes nothing, while an empty list is a valid result and marks the fetch as complete.
    if (!objects) return;
    {
        platform::LockGuard<platform::Mutex> lock(_lock);
        _mediaObjects = *objects;
    }
    _signalFetchComplete(true);
}

// Appends without looking for duplicates. If nothing was fetched yet, the added objects count as
// the finished fetch and release waiting requests.
void VEPrismara31MediaObjectsProvider::addMediaObjects(const std::vector<VEMediaObjectPtr>* objects) {
    if (!objects) return;
    bool fetched;
    {
        platform::LockGuard<platform::Mutex> lock(_lock);
        _mediaObjects.insert(_mediaObjects.end(), objects->begin(), objects->end());
        fetched = _objectsFetched;
    }
    if (!fetched) {
        _signalFetchComplete(true);
        return;
    }
    VEMediaGroupPtr group = _group.lock();
    // Reached only when a fetch had already succeeded. For a deferred container a warning is
    // logged, but the appended objects stay.
    ZbModelPtr container = group ? _plugin->albumOrFolderForGroup(group, _plugin->loadSnapshot().get()) : nullptr;
    if (container && VEPrismara31Plugin::shouldDeferMediaObjectsRetrievalForContainer(container))
        VELog(std::string("Calling -[VEPrismara31MediaObjectsProvider addMediaObjects:] with a group that is deferred is not safe"), 2);
}

// Does nothing once objects are fetched. Before that it clears the start flag, so the next request
// evaluates anew; a query already running is not stopped by this call.
void VEPrismara31MediaObjectsProvider::cancelEvaluation() {
    bool unloaded = false;
    {
        platform::LockGuard<platform::Mutex> lock(_lock);
        if (!_objectsFetched) {
            _objectFetchStarted = false;
            unloaded = true;
        }
    }
    if (unloaded)
        if (VEMediaGroupPtr group = _group.lock()) group->setLoaded(false);
}

// ---- Media kinds --------------------------------------------------------------

bool VEPrismara31MediaObjectsProvider::containsMediaObjectsWithMediaTypeMask(uint32_t mask) {
    // The bits are 1 for audio, 2 for image and 4 for video. Mask 6 asks for images first and for
    // videos only if there are none. Any other value, such as 0 or 8, is logged and answered with
    // true.
    switch (mask) {
        case 3: return containsSingleMediaType(2) || containsSingleMediaType(1);
        case 5: return containsSingleMediaType(4) || containsSingleMediaType(1);
        case 6: return containsSingleMediaType(2) || containsSingleMediaType(4);
        case 7: return containsSingleMediaType(2) || containsSingleMediaType(4) || containsSingleMediaType(1);
        case 1:
        case 2:
        case 4: return containsSingleMediaType(mask);
        default: {
            std::string line(kUnhandledMaskPrefix);
            line += std::to_string(mask);
            platform::systemLog(line);
            return true;
        }
    }
}

bool VEPrismara31MediaObjectsProvider::containsSingleMediaType(uint32_t mask) {
    // Each kind has its own cached answer: negative for not yet known, 0 for no, 1 for yes.
    std::atomic<int>& cached = mask == 1 ? _hasAudioMedia : mask == 2 ? _hasImageMedia : _hasVideoMedia;
    int known = cached.load();
    if (known >= 0) return known != 0;
    bool answer = false;
    std::vector<VEMediaObjectPtr> held;
    bool fetched;
    {
        platform::LockGuard<platform::Mutex> lock(_lock);
        fetched = _objectsFetched;
        // Copied so that the scan below runs without the lock.
        if (fetched) held = _mediaObjects;
    }
    if (!fetched) {
        VEMediaGroupPtr group = _group.lock();
        // Before the fetch the plug-in's count answers instead, so asking for a kind does not
        // start a fetch. A group that has died gives no.
        answer = group && _plugin->mediaObjectsCountForGroupWithMediaTypeMask(group, mask) > 0;
    } else {
        for (const VEMediaObjectPtr& object : held)
            if (object && (mediaTypeMaskForMediaType(object->mediaType()) & mask)) {
                answer = true;
                break;
            }
    }
    // The first answer stays.
    int expected = -1;
    // Two threads may work out the answer at once; only the first replaces -1, and both return the
    // stored value, so they agree.
    cached.compare_exchange_strong(expected, answer ? 1 : 0);
    return cached.load() != 0;
}
