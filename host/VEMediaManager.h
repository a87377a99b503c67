#pragma once
// The host's base of every plug-in's principal class. The host creates the
// plug-in, asks whether it can load, calls loadData, and runs the plug-in's
// performLoadData on a load thread of its own; the answer becomes the root
// media group. The instance must be owned by a std::shared_ptr.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VEBundle.h"
#include "VEChangeManager.h"
#include "VEMediaGroup.h"
#include "VEMediaObject.h"
#include "VEMenu.h"
#include "VEMediaObjectsProvider.h"
#include "VEPathWatcher.h"
#include "Value.h"

class VEImage;
class VEPasteboard;

class VEMediaManager : public platform::Object,
                       public VEPathWatcherObserver,
                       public VEMenuTarget,
                       public std::enable_shared_from_this<VEMediaManager> {
public:
    VEMediaManager();
    ~VEMediaManager() override;
    VEMediaManager(const VEMediaManager&) = delete;
    VEMediaManager& operator=(const VEMediaManager&) = delete;

    // ---- What a plug-in answers ----
    virtual bool canLoadData() { return false; }
    // Runs on the load thread; the root group of the new tree, or nullptr.
    virtual VEMediaGroupPtr performLoadData() { return nullptr; }
    // Called on the load thread after a load with the root's child groups.
    virtual void _finishedLoading(const std::vector<VEMediaGroupPtr>& groups) { (void)groups; }
    virtual std::shared_ptr<VEMediaObjectsProvider> mediaObjectsProviderForGroup(const VEMediaGroupPtr& group) {
        (void)group;
        return nullptr;
    }
    // How many objects of the masked media types (1 audio, 2 image, 4 movie) the group holds.
    virtual uint64_t mediaObjectsCountForGroupWithMediaTypeMask(const VEMediaGroupPtr& group, uint32_t mask) {
        (void)group, (void)mask;
        return 0;
    }
    // The host's request to stop loading the group's objects.
    virtual void signalQueryCancelerForMediaGroup(const VEMediaGroupPtr& group) { (void)group; }
    void watchedPathChangedFileChangedEventFlags(const std::string& path, uint64_t eventFlags) override {
        (void)path, (void)eventFlags;
    }

    // ---- Pasteboard and context menus: the host's own answers ----
    // The host writes nothing of its own: false.
    virtual bool writeMediaObjectsToPasteboard(const std::vector<VEMediaObjectPtr>& objects, VEPasteboard& pasteboard);
    virtual bool writeMediaGroupsToPasteboard(const std::vector<VEMediaGroupPtr>& groups, VEPasteboard& pasteboard);
    // Nothing read: nothing.
    virtual std::optional<std::vector<VEMediaObjectPtr>> mediaObjectsFromPasteboard(VEPasteboard& pasteboard);
    virtual std::optional<std::vector<VEMediaGroupPtr>> mediaGroupsFromPasteboard(VEPasteboard& pasteboard);
    // No menu: nullptr.
    virtual VEMenuPtr contextMenuForMediaGroup(const VEMediaGroupPtr& group);
    virtual VEMenuPtr contextMenuForMediaObjectInMediaGroup(const VEMediaObjectPtr& object, const VEMediaGroupPtr& group);
    // Actions of menu items that have the plug-in as target; none here.
    void performMenuActionSender(const std::string& action, VEMenuItem& sender) override { (void)action, (void)sender; }

    // ---- Host services ----
    // True on the first call of each instance only.
    bool firstTimeCallingLoadData();
    // Starts a load on the load thread unless one is running.
    virtual void loadData();
    virtual void unloadData();
    // Loads again when something was loaded before: at once, or after the
    // running load when one runs.
    virtual void _loadDataIfNeeded();
    bool isLoading() const;
    virtual std::optional<std::string> defaultLoadingMessage() const;

    bool isCancelLoadRequestPending() const { return m_cancelLoadRequestPending.load(); }
    void setCancelLoadRequestPending(bool pending) { m_cancelLoadRequestPending.store(pending); }

    platform::Date modificationDate() const { return platform::Date{m_modificationDate.load()}; }
    void setModificationDate(platform::Date date) { m_modificationDate.store(date.seconds); }
    // Only recorded: the stand-in's load thread runs at the default priority.
    double loadThreadPriority() const { return m_loadThreadPriority.load(); }
    void setLoadThreadPriority(double priority) { m_loadThreadPriority.store(priority); }

    const VEBundle& pluginBundle() const { return m_bundle; }
    // Set by the host before it uses the plug-in.
    void setPluginBundle(VEBundle bundle) { m_bundle = std::move(bundle); }
    const std::string& pluginIdentifier() const { return m_bundle.bundleIdentifier(); }
    // A resource image of the bundle ("tiff", "png" or "icns"), else nullptr.
    std::shared_ptr<VEImage> iconNamed(const std::string& name) const;
    // The bundle's "Localizable" table for the current language, else English; the key when missing.
    std::string localizedString(const std::string& key) const;
    // The same, nothing when missing.
    std::optional<std::string> localizedStringIfExists(const std::string& key) const;

    VEMediaGroupPtr rootMediaGroup() const;
    std::vector<VEMediaObjectPtr> mediaObjects() const;
    VEChangeManager& changeManager() { return m_changeManager; }

    // Host side: returns once no load runs and the load thread has ended;
    // the failure of the last load (an exception's text), or nothing.
    std::optional<std::string> waitUntilLoadFinished();

protected:
    // A subclass's destructor calls this first, so that no load runs on a
    // half-destroyed object.
    void waitForLoadThread();

private:
    void startLoadLocked();
    void runLoads();

    std::atomic<bool> m_firstLoadDataCall{true};
    std::atomic<bool> m_cancelLoadRequestPending{false};
    std::atomic<double> m_modificationDate;
    std::atomic<double> m_loadThreadPriority{0.5};
    VEBundle m_bundle;
    VEChangeManager m_changeManager;

    mutable std::mutex m_mutex;
    std::condition_variable m_loadFinished;
    std::thread m_loadThread;
    bool m_loading = false;
    bool m_reloadWanted = false;
    bool m_loadedOnce = false;
    VEMediaGroupPtr m_rootMediaGroup;
    std::optional<std::string> m_loadError;

    mutable std::mutex m_stringsMutex;
    mutable std::optional<platform::Dictionary> m_strings;
};
