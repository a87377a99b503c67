/*
 * Runs a plug-in's loads on a background thread and keeps the resulting tree for callers on other
 * threads. loadData and _loadDataIfNeeded go through startLoadLocked, which starts runLoads; that
 * loop calls the plug-in without the lock and then stores root and error under m_mutex.
 * waitUntilLoadFinished sleeps until the loop clears m_loading. The string table has a mutex of
 * its own, so a lookup does not wait for load state.
 */
#include "VEMediaManager.h"

#include "DateTime.h"
#include "FileAttributes.h"
#include "PropertyList.h"
#include "VEImage.h"
#include "VELogger.h"

using platform::Dictionary;
using platform::Value;

VEMediaManager::VEMediaManager() : m_modificationDate(platform::kDistantPast.seconds) {}

VEMediaManager::~VEMediaManager() { waitForLoadThread(); }

// Takes the handle out under the lock but joins outside it: runLoads needs m_mutex to store its
// result, so a join with the lock held would never return.
void VEMediaManager::waitForLoadThread() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        thread = std::move(m_loadThread);
    }
    if (!thread.joinable()) return;
    // The load thread may itself drop the last reference.
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

bool VEMediaManager::firstTimeCallingLoadData() { return m_firstLoadDataCall.exchange(false); }

void VEMediaManager::loadData() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_loading) startLoadLocked();
}

// Unlike loadData, which drops a request made during a load, this one asks for a further pass.
void VEMediaManager::_loadDataIfNeeded() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_loading)
        m_reloadWanted = true;
    else if (m_loadedOnce)
        startLoadLocked();
}

// The caller holds m_mutex and has seen m_loading false. Joining under the lock works because
// runLoads does not take it again once it has cleared m_loading.
void VEMediaManager::startLoadLocked() {
    // A thread that finished its loads is only waiting to be joined.
    if (m_loadThread.joinable()) m_loadThread.join();
    m_loading = true;
    m_loadError.reset();
    std::shared_ptr<VEMediaManager> self = shared_from_this();
    m_loadThread = std::thread([self] { self->runLoads(); });
}

// Three reload requests during one load set the same flag, so a single further pass follows;
// m_loading stays true between the passes, and waiters see only the end of the last.
void VEMediaManager::runLoads() {
    for (;;) {
        VEMediaGroupPtr root;
        std::optional<std::string> error;
        try {
            root = performLoadData();
            // The hook runs before the new root is stored, so rootMediaGroup still answers the
            // previous tree inside it. If the hook throws, root is already set and is stored
            // together with the error.
            if (root) _finishedLoading(root->childGroups());
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = "unknown exception";
        }
        if (error) VELog("load failed: " + *error, 0);
        std::lock_guard<std::mutex> lock(m_mutex);
        // A failed performLoadData leaves root null, which replaces the earlier tree; m_loadedOnce
        // is set all the same, so _loadDataIfNeeded can try again.
        m_rootMediaGroup = root;
        m_loadedOnce = true;
        m_loadError = error;
        // Checked in the same locked section that clears m_loading: a request made between two
        // sections would set a flag that no pass reads.
        if (m_reloadWanted) {
            m_reloadWanted = false;
            continue;
        }
        m_loading = false;
        m_loadFinished.notify_all();
        return;
    }
}

std::optional<std::string> VEMediaManager::waitUntilLoadFinished() {
    std::thread finished;
    std::optional<std::string> error;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_loadFinished.wait(lock, [&] { return !m_loading; });
        error = m_loadError;
        if (m_loadThread.joinable() && m_loadThread.get_id() != std::this_thread::get_id()) finished = std::move(m_loadThread);
    }
    // The ended thread still holds the plug-in until it is gone: join it, so
    // that the host's last reference is the one it drops.
    if (finished.joinable()) finished.join();
    return error;
}

void VEMediaManager::unloadData() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rootMediaGroup.reset();
}

bool VEMediaManager::isLoading() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loading;
}

std::optional<std::string> VEMediaManager::defaultLoadingMessage() const { return std::string("Loading\u2026"); }

VEMediaGroupPtr VEMediaManager::rootMediaGroup() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rootMediaGroup;
}

std::vector<VEMediaObjectPtr> VEMediaManager::mediaObjects() const {
    VEMediaGroupPtr root = rootMediaGroup();
    return root ? root->mediaObjects() : std::vector<VEMediaObjectPtr>{};
}

std::shared_ptr<VEImage> VEMediaManager::iconNamed(const std::string& name) const {
    for (const char* type : {"tiff", "png", "icns"}) {
        std::string path = m_bundle.pathForResourceOfType(name, type);
        if (!path.empty()) return std::make_shared<VEImage>(name, path);
    }
    return nullptr;
}

bool VEMediaManager::writeMediaObjectsToPasteboard(const std::vector<VEMediaObjectPtr>& objects, VEPasteboard& pasteboard) {
    (void)objects, (void)pasteboard;
    return false;
}

bool VEMediaManager::writeMediaGroupsToPasteboard(const std::vector<VEMediaGroupPtr>& groups, VEPasteboard& pasteboard) {
    (void)groups, (void)pasteboard;
    return false;
}

std::optional<std::vector<VEMediaObjectPtr>> VEMediaManager::mediaObjectsFromPasteboard(VEPasteboard& pasteboard) {
    (void)pasteboard;
    return std::nullopt;
}

std::optional<std::vector<VEMediaGroupPtr>> VEMediaManager::mediaGroupsFromPasteboard(VEPasteboard& pasteboard) {
    (void)pasteboard;
    return std::nullopt;
}

VEMenuPtr VEMediaManager::contextMenuForMediaGroup(const VEMediaGroupPtr& group) {
    (void)group;
    return nullptr;
}

VEMenuPtr VEMediaManager::contextMenuForMediaObjectInMediaGroup(const VEMediaObjectPtr& object, const VEMediaGroupPtr& group) {
    (void)object, (void)group;
    return nullptr;
}

std::string VEMediaManager::localizedString(const std::string& key) const {
    return localizedStringIfExists(key).value_or(key);
}

std::optional<std::string> VEMediaManager::localizedStringIfExists(const std::string& key) const {
    std::lock_guard<std::mutex> lock(m_stringsMutex);
    if (!m_strings) {
        // Set before reading, so that a missing table is remembered as empty and the files are not
        // tried at each lookup.
        m_strings.emplace();
        const std::string& resources = m_bundle.resourcePath();
        if (!resources.empty()) {
            std::string locale = platform::currentLocaleId();
            // "de_DE.UTF-8" gives "de"; without a separator find_first_of answers npos and substr
            // keeps the whole text.
            std::string language = locale.substr(0, locale.find_first_of("_-."));
            for (const std::string& lang : {language, std::string("en")}) {
                Value table = platform::propertyListFromFile(resources + "/" + lang + ".lproj/Localizable.plist");
                if (table.isDictionary()) {
                    *m_strings = table.dictionary();
                    // The first table that reads is used alone: a key missing from it is not
                    // looked up in the English one.
                    break;
                }
            }
        }
    }
    const Value& found = m_strings->get(key);
    if (!found.isString()) return std::nullopt;
    return found.string();
}
