// prismara-browse [--library PKG | --prefs FILE] [--json] COMMAND [ARGS] [--async] [--after MS]
//
// A host on the command line: it loads the plug-in module, points it at a
// library and runs one command. With --library or --prefs the shared
// preferences live in a temporary configuration folder, never the user's.
// Every command but check asks the plug-in whether it can load the library
// first, as a host does.
//
//   check               can the plug-in load the library, and why not
//   load                load it; the root group and the load's timers
//   catalogue           load it; every media object of the load
//   tree                the group tree: type, ID, name, count, key photo
//   objects GROUP       the objects of the group with that ID (--async: ask
//                       without waiting, wait for the notification, ask again)
//   count GROUP MASK    how many objects of the masked media types it holds
//   cancel GROUP        cancel the loading of the group's objects and start it
//                       (--after MS: start it, cancel it MS milliseconds later)

#include <dlfcn.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "BrowseOutput.h"
#include "BrowsePeriphery.h"
#include "FileURL.h"
#include "PropertyList.h"
#include "Strings.h"
#include "UserDefaults.h"
#include "VEHostConstants.h"
#include "VEMBPMRContext.h"
#include "VEMediaGroup.h"
#include "VEMediaManager.h"
#include "VEMediaObject.h"
#include "VEPluginEntry.h"

using json = BrowseJson;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VE_BROWSE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VE_BROWSE_ASAN)
// The module links its own copy of the host framework and the platform, and
// this program's copy, which it exports, takes the place of the module's.
// The copies come from the same sources: only a copy of another size would
// be a fault.
extern "C" const char* __asan_default_options() { return "detect_odr_violation=1"; }
#endif
using platform::Value;

namespace {

constexpr const char* kProgram = "prismara-browse";

std::string executableFolder() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = 0;
    return platform::deletingLastPathComponent(buf);
}

// ---- The temporary configuration folder and the signals that end a run ----

// The folder of this run, removed at exit and when a signal ends the run.
std::mutex gHomeMutex;
std::string gHomePath;

void removeHomeLocked() {
    std::error_code ec;
    if (!gHomePath.empty()) std::filesystem::remove_all(gHomePath, ec);
    gHomePath.clear();
}

void removeHome() {
    std::lock_guard<std::mutex> lock(gHomeMutex);
    removeHomeLocked();
}

// The signals that end a run. They are blocked in every thread (the
// plug-in's threads inherit the mask) and taken by one thread of their own,
// which removes the folder outside any signal handler and then ends the
// process by the same signal.
sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2}) sigaddset(&set, sig);
    return set;
}

void watchEndingSignals() {
    // A reader that went away (`| head`) ends the output, not the run.
    ::signal(SIGPIPE, SIG_IGN);
    const sigset_t set = endingSignals();
    if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
    std::thread([set] {
        int sig = 0;
        while (::sigwait(&set, &sig) != 0) {
        }
        // Held to the end: the folder is not made or written again meanwhile.
        gHomeMutex.lock();
        removeHomeLocked();
        ::signal(sig, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        ::raise(sig);
        ::_exit(128 + sig);
    }).detach();
}

class TemporaryHome {
public:
    // Makes the folder and writes the shared preferences in it; nothing
    // when it cannot, with why.
    std::optional<std::string> make(const platform::Dictionary& preferences) {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/prismara-browse-XXXXXX";
        // Under the lock, so that a signal meanwhile removes all of it.
        std::lock_guard<std::mutex> lock(gHomeMutex);
        if (!::mkdtemp(tmpl.data())) return "cannot make a temporary configuration folder in " + platform::deletingLastPathComponent(tmpl);
        gHomePath = tmpl;
        // The shared preferences file is named from the home folder, the
        // defaults from the configuration folder: point both here.
        ::setenv("HOME", tmpl.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        if (!platform::UserDefaults::setPersistentDomainForName(preferences, VEVosselPrefsDomainName))
            return "cannot write the temporary preferences in " + tmpl;
        return std::nullopt;
    }
    ~TemporaryHome() { removeHome(); }
};

// ---- What the plug-in is pointed at, and why it will not load ----

// Where the shared preferences say the library is (for the report only; the
// plug-in decides on its own).
std::optional<std::string> libraryFromPreferences() {
    auto domain = platform::UserDefaults::persistentDomainForName(VEVosselPrefsDomainName);
    if (!domain) return std::nullopt;
    const Value& urls = domain->get(VEVosselPrefsPrismaraKey);
    if (!urls.isArray() || urls.array().empty() || !urls.array().front().isString()) return std::nullopt;
    auto path = platform::pathOfFileURL(urls.array().front().string());
    if (!path) return std::nullopt;
    if (platform::lastPathComponent(*path) == "PrismaraData.xml") return platform::deletingLastPathComponent(*path);
    return platform::deletingLastPathComponent(platform::deletingLastPathComponent(*path));
}

// A regular file that this process can read, or why not (nothing opened, so
// that a fifo cannot block).
std::optional<std::string> unreadableFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        return error == ENOENT ? "no such file: " + path : "cannot reach " + path + ": " + std::strerror(error);
    }
    if (!S_ISREG(st.st_mode)) return "not a regular file: " + path;
    if (::access(path.c_str(), R_OK) != 0) return "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
}

struct LibraryReport {
    std::optional<std::string> library;
    std::optional<int64_t> version, minor;
    std::string whyNot;  // when the plug-in will not load it
};

// What the preferences name, its data-model version, and, when the plug-in
// answers that it cannot load it, the first thing wrong, with its path.
LibraryReport reportLibrary(bool canLoad) {
    LibraryReport report;
    report.library = libraryFromPreferences();
    if (!report.library) {
        report.whyNot = "the shared preferences name no library";
        return report;
    }
    const std::string& library = *report.library;
    struct stat st {};
    const std::string versionFile = library + "/Database/DataModelVersion.plist";
    if (::stat(library.c_str(), &st) != 0) {
        const int error = errno;
        report.whyNot = error == ENOENT ? "no library at " + library : "cannot reach " + library + ": " + std::strerror(error);
    } else if (!S_ISDIR(st.st_mode)) {
        report.whyNot = "not a library package (not a folder): " + library;
    } else if (auto why = unreadableFile(versionFile)) {
        report.whyNot = "the library's version file cannot be read: " + *why;
    } else {
        Value plist = platform::propertyListFromFile(versionFile);
        if (!plist.isDictionary()) {
            report.whyNot = "the library's version file is not a property-list dictionary: " + versionFile;
        } else {
            report.version = plist.dictionary().get("DatabaseVersion").longLongValue();
            report.minor = plist.dictionary().get("DatabaseMinorVersion").longLongValue();
            if (*report.version == 110 && *report.minor < 182)
                // The plug-in follows links and aliases in the Database folder's path.
                report.whyNot = "the plug-in cannot read the version file where the links and aliases of " + library + "/Database lead";
            else
                report.whyNot = "the library's data-model version is " + std::to_string(*report.version) + "." +
                                std::to_string(*report.minor) + "; the plug-in reads 110.0 to 110.181";
        }
    }
    if (canLoad) report.whyNot.clear();
    return report;
}

// ---- The plug-in module ----

// The loaded plug-in module, for the look-ups of its other symbols.
void* gModule = nullptr;

template <class Function>
Function moduleFunction(const char* symbol) {
    return reinterpret_cast<Function>(gModule ? ::dlsym(gModule, symbol) : nullptr);
}

std::shared_ptr<VEMediaManager> loadPlugin(std::string& error) {
    std::string module = executableFolder() + "/VEPrismara31Plugin.so";
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = std::string("cannot load the plug-in: ") + ::dlerror();
        return nullptr;
    }
    // The module stays loaded for the life of the process, as a host keeps its plug-ins.
    gModule = handle;
    auto factory = reinterpret_cast<VEPluginFactory>(::dlsym(handle, kVEPluginFactorySymbol));
    if (!factory) {
        error = std::string("the plug-in has no ") + kVEPluginFactorySymbol;
        return nullptr;
    }
    std::shared_ptr<VEMediaManager> plugin(factory());
    if (!plugin) {
        error = "the plug-in made no instance";
        return nullptr;
    }
    plugin->setPluginBundle(VEBundle("com.vossel.VEPrismara31Plugin", executableFolder() + "/Resources"));
    return plugin;
}

using CatalogueFunction = void (*)(VEMediaManager*, std::vector<std::pair<int64_t, VEMediaObjectPtr>>*);
constexpr const char* kCatalogueSymbol = "VEPrismara31PluginCatalogue";
using OpenFailureFunction = void (*)(VEMediaManager*, std::string*);
constexpr const char* kOpenFailureSymbol = "VEPrismara31PluginOpenFailure";

int check(VEMediaManager& plugin) {
    const bool canLoad = plugin.canLoadData();
    const LibraryReport report = reportLibrary(canLoad);
    const auto status = canLoad ? 0 : static_cast<int>(BrowseFailure::CannotLoad);
    if (!canLoad) std::cerr << kProgram << ": " << printable(report.whyNot) << "\n";
    if (browseOutputIsJson()) {
        json out = {{"command", "check"}, {"canLoad", canLoad}};
        out["library"] = report.library ? json(*report.library) : json(nullptr);
        out["databaseVersion"] = report.version ? json(*report.version) : json(nullptr);
        out["databaseMinorVersion"] = report.minor ? json(*report.minor) : json(nullptr);
        if (!canLoad) {
            out["reason"] = report.whyNot;
            out["error"] = {{"kind", browseFailureName(BrowseFailure::CannotLoad)}, {"status", status}, {"reason", report.whyNot}};
        }
        printJson(out);
    } else {
        std::cout << "library: " << (report.library ? printable(*report.library) : std::string("(none)")) << "\n";
        if (report.version) std::cout << "data-model version: " << *report.version << "." << *report.minor << "\n";
        std::cout << "can load: " << (canLoad ? "yes" : "no") << "\n";
        if (!canLoad) std::cout << "why not: " << printable(report.whyNot) << "\n";
    }
    return status;
}

// Runs `wait` and, while it takes long, writes a progress line to standard
// error every few seconds.
template <class T>
T withProgress(const std::string& what, std::function<T()> wait) {
    std::future<T> done = std::async(std::launch::async, std::move(wait));
    const auto start = std::chrono::steady_clock::now();
    while (done.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
        std::cerr << kProgram << ": " << printable(what) << " (" << seconds << " s)\n";
    }
    return done.get();
}

// Asks first, as a host does, then loads and waits: nothing when the
// library loaded, else why not.
std::optional<std::string> loadLibrary(VEMediaManager& plugin) {
    if (!plugin.canLoadData()) return reportLibrary(false).whyNot;
    plugin.loadData();
    auto error = withProgress<std::optional<std::string>>("loading the library", [&] { return plugin.waitUntilLoadFinished(); });
    if (error) return "the load failed: " + *error;
    if (plugin.rootMediaGroup()) return std::nullopt;
    std::string why;
    if (auto openFailure = moduleFunction<OpenFailureFunction>(kOpenFailureSymbol)) openFailure(&plugin, &why);
    return why.empty() ? std::string("the library did not load") : "the library did not open: " + why;
}

std::string valueText(const Value& v) { return printable(v.isString() ? v.string() : v.description()); }

std::string shortType(const std::string& type) {
    const std::string prefix = "com.vossel.mediabrowser.group.";
    return type.starts_with(prefix) ? type.substr(prefix.size()) : type;
}

// Every group of the tree once, depth first, with its depth.
std::vector<std::pair<VEMediaGroupPtr, int>> walkGroups(const VEMediaGroupPtr& root) {
    std::vector<std::pair<VEMediaGroupPtr, int>> out;
    std::unordered_set<const VEMediaGroup*> seen;
    std::vector<std::pair<VEMediaGroupPtr, int>> pending{{root, 0}};
    while (!pending.empty()) {
        auto [group, depth] = std::move(pending.back());
        pending.pop_back();
        if (!group || !seen.insert(group.get()).second) continue;
        const std::vector<VEMediaGroupPtr> children = group->childGroups();
        for (auto it = children.rbegin(); it != children.rend(); ++it) pending.emplace_back(*it, depth + 1);
        out.emplace_back(std::move(group), depth);
    }
    return out;
}

VEMediaGroupPtr findGroup(VEMediaManager& plugin, const std::string& id) {
    for (const auto& [group, depth] : walkGroups(plugin.rootMediaGroup()))
        if (group->ID() == id) return group;
    return nullptr;
}

int noGroup(const std::string& id) { return browseFail(BrowseFailure::NoSuchItem, "no group with the ID " + id); }

// Waits for the change notification of one group: VEMediaObjectsKey or
// VEMediaObjectsCanceledKey.
class GroupNotification {
public:
    GroupNotification(VEChangeManager& changes, VEMediaGroupPtr group) : m_changes(changes), m_group(std::move(group)) {
        m_token = m_changes.addObserver([this](const std::string& key, const platform::ObjectPtr& source) {
            if (source.get() != m_group.get()) return;
            if (key != VEMediaObjectsKey && key != VEMediaObjectsCanceledKey) return;
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_key.empty()) m_key = key;
            m_arrived.notify_all();
        });
    }
    ~GroupNotification() { m_changes.removeObserver(m_token); }
    std::string wait() {
        return withProgress<std::string>("fetching the objects of " + m_group->ID(), [this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_arrived.wait(lock, [&] { return !m_key.empty(); });
            return m_key;
        });
    }
    // Whether it arrived within the time.
    bool waitFor(std::chrono::milliseconds time) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_arrived.wait_for(lock, time, [&] { return !m_key.empty(); });
    }

private:
    VEChangeManager& m_changes;
    VEMediaGroupPtr m_group;
    uint64_t m_token = 0;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::string m_key;
};

int tree(VEMediaManager& plugin) {
    const auto groups = walkGroups(plugin.rootMediaGroup());
    if (browseOutputIsJson()) {
        json list = json::array();
        for (const auto& [group, depth] : groups) {
            json g = {{"depth", depth}};
            g.update(groupJson(*group));
            list.push_back(std::move(g));
        }
        printJson(json{{"command", "tree"}, {"groups", list}});
        return 0;
    }
    for (const auto& [group, depth] : groups) {
        const json g = groupJson(*group);
        std::cout << std::string(static_cast<size_t>(depth) * 2, ' ') << printable(group->name()) << "  ["
                  << printable(shortType(group->typeIdentifier())) << "]  id=" << printable(group->ID())
                  << "  count=" << (g["count"].is_null() ? std::string("(not fetched)") : g["count"].dump());
        if (g["keyPhoto"].is_string()) std::cout << "  key=" << printable(g["keyPhoto"].get<std::string>());
        std::cout << "\n";
        if (!std::cout) break;
    }
    return 0;
}

// The version row id of every object of the last load.
std::unordered_map<const VEMediaObject*, int64_t> versionIds(VEMediaManager& plugin) {
    std::unordered_map<const VEMediaObject*, int64_t> out;
    std::vector<std::pair<int64_t, VEMediaObjectPtr>> objects;
    if (auto list = moduleFunction<CatalogueFunction>(kCatalogueSymbol)) list(&plugin, &objects);
    out.reserve(objects.size());
    for (const auto& [id, object] : objects) out.emplace(object.get(), id);
    return out;
}

void printObjectText(const VEMediaObject& object, std::optional<int64_t> versionId) {
    if (versionId) std::cout << *versionId << " ";
    std::cout << printable(object.ID()) << "  type=" << object.mediaType() << "  "
              << (object.name() ? printable(*object.name()) : std::string("(no name)")) << "\n";
    std::cout << "  path: " << printable(object.path()) << "\n  thumbnail: " << printable(object.thumbnailPath()) << "\n";
    const Value master = object.sourcePropertyForKey(VEPrismaraOriginalPathKey);
    std::cout << "  master: " << (master.isString() ? printable(master.string()) : std::string("(none)")) << "\n";
    for (const auto& [key, value] : object.attributes()) std::cout << "  attribute " << printable(key) << ": " << valueText(value) << "\n";
    for (const auto& [key, value] : object.sourceProperties()) std::cout << "  property " << printable(key) << ": " << valueText(value) << "\n";
}

std::optional<int64_t> versionIdOf(const std::unordered_map<const VEMediaObject*, int64_t>& ids, const VEMediaObject& object) {
    auto it = ids.find(&object);
    return it == ids.end() ? std::nullopt : std::optional<int64_t>(it->second);
}

int objects(VEMediaManager& plugin, const std::string& id, bool async) {
    VEMediaGroupPtr group = findGroup(plugin, id);
    if (!group) return noGroup(id);
    std::vector<VEMediaObjectPtr> found;
    std::string outcome = "fetched";
    if (async) {
        GroupNotification notification(plugin.changeManager(), group);
        found = group->mediaObjectsAsync();
        // Objects there at once need no fetch and bring no notification.
        if (found.empty()) {
            outcome = notification.wait() == VEMediaObjectsKey ? "fetched" : "cancelled";
            found = group->mediaObjectsAsync();
        }
    } else {
        found = withProgress<std::vector<VEMediaObjectPtr>>("fetching the objects of " + id, [&] { return group->mediaObjects(); });
    }
    const auto ids = versionIds(plugin);
    if (browseOutputIsJson()) {
        json list = json::array();
        for (const VEMediaObjectPtr& object : found) list.push_back(objectJson(*object, versionIdOf(ids, *object)));
        printJson(json{{"command", "objects"}, {"group", id}, {"outcome", outcome}, {"count", found.size()}, {"objects", list}});
        return 0;
    }
    for (const VEMediaObjectPtr& object : found) {
        printObjectText(*object, versionIdOf(ids, *object));
        if (!std::cout) return 0;
    }
    std::cout << found.size() << " objects (" << outcome << ")\n";
    return 0;
}

int count(VEMediaManager& plugin, const std::string& id, uint32_t mask) {
    VEMediaGroupPtr group = findGroup(plugin, id);
    if (!group) return noGroup(id);
    uint64_t n = plugin.mediaObjectsCountForGroupWithMediaTypeMask(group, mask);
    if (browseOutputIsJson())
        printJson(json{{"command", "count"}, {"group", id}, {"mask", mask}, {"count", n}});
    else
        std::cout << n << "\n";
    return 0;
}

int cancel(VEMediaManager& plugin, const std::string& id, std::optional<uint64_t> afterMs) {
    VEMediaGroupPtr group = findGroup(plugin, id);
    if (!group) return noGroup(id);
    GroupNotification notification(plugin.changeManager(), group);
    // Without a delay the request comes first, so the fetch this starts
    // meets it whatever the queue's timing.
    if (!afterMs) plugin.signalQueryCancelerForMediaGroup(group);
    std::vector<VEMediaObjectPtr> found = group->mediaObjectsAsync();
    std::string outcome = "held";
    // Objects there at once were fetched before: nothing ran to be cancelled.
    if (found.empty()) {
        // With a delay the fetch runs first; the cancel reaches it only if
        // it is still running then.
        if (afterMs && !notification.waitFor(std::chrono::milliseconds(*afterMs))) plugin.signalQueryCancelerForMediaGroup(group);
        outcome = notification.wait() == VEMediaObjectsCanceledKey ? "cancelled" : "finished before the cancel";
    }
    if (browseOutputIsJson())
        printJson(json{{"command", "cancel"}, {"group", id}, {"after", afterMs ? json(*afterMs) : json(nullptr)}, {"outcome", outcome}});
    else
        std::cout << printable(id) << ": " << outcome << "\n";
    return 0;
}

int load(VEMediaManager& plugin, const std::vector<VEMBPMRInstrument::Entry>& timers) {
    VEMediaGroupPtr root = plugin.rootMediaGroup();
    const platform::Date date = plugin.modificationDate();
    if (browseOutputIsJson()) {
        json out = {{"command", "load"}, {"root", groupJson(*root)}, {"modificationDate", dateJson(date)}};
        json list = json::array();
        for (const auto& t : timers) list.push_back({{"name", t.name}, {"detail", t.detail}, {"seconds", t.value}});
        out["timers"] = list;
        printJson(out);
        return 0;
    }
    std::cout << "root: " << printable(root->name()) << " (" << root->typeIdentifier() << "), " << root->childGroups().size() << " groups\n";
    const json when = dateJson(date);
    std::cout << "modification date: " << (when.is_string() ? when.get<std::string>() : std::string("(none)")) << "\n";
    std::cout << "timers:\n";
    for (const auto& t : timers) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.6f", t.value);
        std::cout << "  " << t.name << " " << t.detail << ": " << seconds << "\n";
    }
    return 0;
}

// ---- catalogue: every media object of a load with its attributes ----

// Streamed one object at a time: the whole list as one JSON value would
// take several times the memory of the catalogue itself.
int catalogue(VEMediaManager& plugin) {
    auto list = moduleFunction<CatalogueFunction>(kCatalogueSymbol);
    if (!list) return browseFail(BrowseFailure::Host, std::string("the plug-in has no ") + kCatalogueSymbol);
    std::vector<std::pair<int64_t, VEMediaObjectPtr>> objects;
    list(&plugin, &objects);
    const bool asJson = browseOutputIsJson();
    if (asJson)
        std::cout << "{\n  \"command\": \"catalogue\",\n  \"count\": " << objects.size() << ",\n  \"objects\": [";
    else
        std::cout << "media objects: " << objects.size() << "\n";
    bool first = true;
    for (const auto& [id, object] : objects) {
        if (!std::cout) return 0;
        if (!asJson) {
            printObjectText(*object, id);
            continue;
        }
        const std::string text = objectJson(*object, id).dump(2, ' ', false, json::error_handler_t::replace);
        std::cout << (first ? "\n    " : ",\n    ");
        first = false;
        for (char c : text) {
            std::cout.put(c);
            if (c == '\n') std::cout << "    ";
        }
    }
    if (asJson) std::cout << (objects.empty() ? "]\n}\n" : "\n  ]\n}\n");
    return 0;
}

// Whether argv asks for JSON, for a failure the parser reports before it
// has set the flag.
bool asksForJson(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--json") == 0) return true;
    return false;
}

constexpr const char* kJsonHelp =
    "JSON (--json): one object on stdout per run, with \"command\".\n"
    "  a failure: {\"command\", \"error\": {\"kind\", \"status\", \"reason\"}} (the reason goes to stderr too)\n"
    "  group: {\"id\", \"name\", \"type\", \"typeCode\", \"parentId\", \"childGroups\", \"count\", \"keyPhoto\"}\n"
    "    (count: its objects, null until fetched; tree adds \"depth\", paste \"mediaObjects\")\n"
    "  media object: {\"versionId\", \"id\", \"mediaType\", \"name\", \"path\", \"thumbnailPath\", \"masterPath\", \"icon\",\n"
    "    \"modificationDate\", \"resolution\", \"mediaSourceType\", \"sourcePlugin\", \"attributes\", \"sourceProperties\"}\n"
    "  dates: ISO 8601 text in UTC, null when missing; sizes: {\"width\", \"height\"} numbers\n"
    "  check: {\"canLoad\", \"library\", \"databaseVersion\", \"databaseMinorVersion\"} (+ \"reason\", \"error\" when it cannot)\n"
    "  load: {\"root\": group, \"modificationDate\", \"timers\": [{\"name\", \"detail\", \"seconds\"}]}\n"
    "  catalogue: {\"count\", \"objects\": [media object]}; tree: {\"groups\": [group]}\n"
    "  objects: {\"group\", \"outcome\", \"count\", \"objects\": [media object]}; count: {\"group\", \"mask\", \"count\"}\n"
    "  cancel: {\"group\", \"after\", \"outcome\"}; menu: {\"item\", \"kind\", \"menu\": {\"title\", \"items\": [{\"title\", \"action\"}]}}\n"
    "  open: {\"item\", \"kind\", \"menuItem\", \"scripts\", \"workspace\": [{\"operation\", \"arguments\"}]}\n"
    "  paste: {\"group\", \"written\", \"types\", \"plist\", \"groups\": [group]}\n"
    "In text, control characters and the backslash in names and paths are escaped (\\n, \\t, \\r, \\\\, \\xHH).\n";

// The preferences the user gave with --prefs, or why they cannot be used.
std::optional<std::string> readPreferences(const std::string& path, platform::Dictionary& domain) {
    if (auto why = unreadableFile(path)) return *why;
    Value plist = platform::propertyListFromFile(path);
    if (!plist.isDictionary()) return "not a property-list dictionary: " + path;
    domain = plist.dictionary();
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts, so that every thread inherits the mask.
    watchEndingSignals();

    CLI::App app{"Loads the photo-library plug-in and runs one command on it.", kProgram};
    std::string library, prefs, command;
    bool asJson = false;
    auto* libraryOption = app.add_option("--library", library, "the library package to point the preferences at");
    auto* prefsOption = app.add_option("--prefs", prefs, "a shared-preferences property list to use");
    libraryOption->excludes(prefsOption);
    app.add_flag("--json", asJson, "JSON output");
    std::vector<std::string> arguments;
    bool async = false;
    std::optional<uint64_t> afterMs;
    app.add_flag("--async", async, "objects: ask without waiting, then wait for the notification");
    app.add_option("--after", afterMs, "cancel: start the fetch, then cancel it after MS milliseconds")->check(CLI::Range(0, 86400000));
    app.add_option("command", command,
                   "check: can it load, and why not; load: load and print the root and timers; catalogue: load and print every "
                   "media object; tree; objects GROUP; count GROUP MASK; cancel GROUP [--after MS]; menu ITEM: the context menu of "
                   "a group or object; open ITEM: choose its open item and print the script sent; paste GROUP: copy "
                   "the group and those below it to a pasteboard and read them back")
        ->required()
        ->check(CLI::IsMember({"check", "load", "catalogue", "tree", "objects", "count", "cancel", "menu", "open", "paste"}));
    app.add_option("arguments", arguments, "the group ID (menu, open: the group or object ID), and for count the media-type mask");
    app.footer(browseExitStatusHelp() + kJsonHelp);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help
        setBrowseOutput(asksForJson(argc, argv), "");
        return browseFail(BrowseFailure::Usage, std::string(e.what()) + " (see --help)");
    }
    setBrowseOutput(asJson, command);

    const bool onOneItem = command == "menu" || command == "open" || command == "paste";
    const size_t wanted = command == "count" ? 2 : (command == "objects" || command == "cancel" || onOneItem) ? 1 : 0;
    if (arguments.size() != wanted)
        return browseFail(BrowseFailure::Usage, command + " takes " + std::to_string(wanted) + " argument(s)");
    if (afterMs && command != "cancel") return browseFail(BrowseFailure::Usage, "--after is for cancel only");
    uint32_t mask = 0;
    if (command == "count") {
        try {
            size_t used = 0;
            unsigned long m = std::stoul(arguments[1], &used);
            if (used != arguments[1].size() || m > 0xffffffffUL) throw std::out_of_range("mask");
            mask = static_cast<uint32_t>(m);
        } catch (const std::exception&) {
            return browseFail(BrowseFailure::Usage, "not a media-type mask: " + arguments[1]);
        }
    }

    TemporaryHome home;
    if (!library.empty() || !prefs.empty()) {
        platform::Dictionary domain;
        if (!library.empty()) {
            std::error_code ec;
            std::string absolute = std::filesystem::absolute(library, ec).lexically_normal().string();
            while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
            domain.set(VEVosselPrefsPrismaraKey,
                       Value(platform::Array{Value(platform::fileURLWithPath(absolute + "/PrismaraData.xml"))}));
        } else if (auto why = readPreferences(prefs, domain)) {
            return browseFail(BrowseFailure::Preferences, *why);
        }
        if (auto why = home.make(domain)) return browseFail(BrowseFailure::Host, *why);
    }

    std::string error;
    std::shared_ptr<VEMediaManager> plugin = loadPlugin(error);
    if (!plugin) return browseFail(BrowseFailure::Host, error);
    if (command == "check") return check(*plugin);

    auto instrument = VEMBPMRContext::sharedInstance().instrument("VeloraMediaBrowser");
    instrument->clear();
    if (auto whyNot = loadLibrary(*plugin)) {
        plugin->unloadData();
        return browseFail(BrowseFailure::CannotLoad, *whyNot);
    }
    int status = 0;
    if (command == "load") status = load(*plugin, instrument->entries());
    else if (command == "catalogue") status = catalogue(*plugin);
    else if (command == "tree") status = tree(*plugin);
    else if (command == "objects") status = objects(*plugin, arguments[0], async);
    else if (command == "count") status = count(*plugin, arguments[0], mask);
    else if (command == "menu") status = browseMenu(*plugin, arguments[0]);
    else if (command == "open") status = browseOpen(*plugin, arguments[0]);
    else if (command == "paste") status = browsePaste(*plugin, arguments[0]);
    else status = cancel(*plugin, arguments[0], afterMs);
    // Work still queued for groups ends first; unloading then lets the
    // groups, their providers and the plug-in go.
    plugin->changeManager().waitUntilAllOperationsAreFinished();
    plugin->unloadData();
    std::cout.flush();
    return status;
}
