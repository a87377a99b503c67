// prismara-browse [--library PKG | --prefs FILE] [--json] COMMAND [ARGS] [--async]
//
// A host on the command line: it loads the plug-in module, points it at a
// library and runs one command. With --library or --prefs the shared
// preferences live in a temporary configuration folder, never the user's.
//
//   check               can the plug-in load the library, and why not
//   load                load it; the root group and the load's timers
//   catalogue           load it; every media object of the load
//   tree                the group tree: type, ID, name, count, key photo
//   objects GROUP       the objects of the group with that ID (--async: ask
//                       without waiting, wait for the notification, ask again)
//   count GROUP MASK    how many objects of the masked media types it holds
//   cancel GROUP        cancel the loading of the group's objects and start it

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FileAttributes.h"
#include "FileURL.h"
#include "PropertyList.h"
#include "Strings.h"
#include "UserDefaults.h"
#include "VEHostConstants.h"
#include "VEMBPMRContext.h"
#include "VEMediaGroup.h"
#include "VEMediaManager.h"
#include "VEMediaObject.h"
#include "VEImage.h"
#include "VEPluginEntry.h"
#include "BrowsePeriphery.h"

using json = nlohmann::ordered_json;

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

int fail(const std::string& message, int status = 2) {
    std::cerr << kProgram << ": " << message << "\n";
    return status;
}

std::string executableFolder() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = 0;
    return platform::deletingLastPathComponent(buf);
}

// A configuration folder of our own for the run, removed at exit.
class TemporaryHome {
public:
    bool make() {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/prismara-browse-XXXXXX";
        if (!::mkdtemp(tmpl.data())) return false;
        m_path = tmpl;
        // The shared preferences file is named from the home folder, the
        // defaults from the configuration folder: point both here.
        ::setenv("HOME", m_path.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        return true;
    }
    ~TemporaryHome() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }

private:
    std::string m_path;
};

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

// The loaded plug-in module, for the look-ups of its other symbols.
void* gModule = nullptr;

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

int check(VEMediaManager& plugin, bool asJson) {
    bool canLoad = plugin.canLoadData();
    std::optional<std::string> library = libraryFromPreferences();
    std::optional<int64_t> version, minor;
    std::string reason;
    if (!library) {
        reason = "the shared preferences name no library";
    } else {
        Value plist = platform::propertyListFromFile(*library + "/Database/DataModelVersion.plist");
        if (!plist.isDictionary()) {
            reason = "no readable Database/DataModelVersion.plist in the library";
        } else {
            version = plist.dictionary().get("DatabaseVersion").longLongValue();
            minor = plist.dictionary().get("DatabaseMinorVersion").longLongValue();
            if (!canLoad) reason = "the plug-in does not read this data-model version";
        }
    }
    if (asJson) {
        json out = {{"command", "check"}, {"canLoad", canLoad}};
        out["library"] = library ? json(*library) : json(nullptr);
        out["databaseVersion"] = version ? json(*version) : json(nullptr);
        out["databaseMinorVersion"] = minor ? json(*minor) : json(nullptr);
        if (!canLoad) out["reason"] = reason;
        std::cout << out.dump(2) << "\n";
    } else {
        std::cout << "library: " << library.value_or("(none)") << "\n";
        if (version) std::cout << "data-model version: " << *version << "." << *minor << "\n";
        std::cout << "can load: " << (canLoad ? "yes" : "no") << "\n";
        if (!canLoad) std::cout << "why not: " << reason << "\n";
    }
    return canLoad ? 0 : 1;
}

// Runs `wait` and, while it takes long, writes a progress line to standard
// error every few seconds.
template <class T>
T withProgress(const std::string& what, std::function<T()> wait) {
    std::future<T> done = std::async(std::launch::async, std::move(wait));
    const auto start = std::chrono::steady_clock::now();
    while (done.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
        std::cerr << kProgram << ": " << what << " (" << seconds << " s)\n";
    }
    return done.get();
}

std::optional<std::string> loadAndWait(VEMediaManager& plugin) {
    plugin.loadData();
    return withProgress<std::optional<std::string>>("loading the library", [&] { return plugin.waitUntilLoadFinished(); });
}

json valueToJson(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null: return nullptr;
        case Value::Kind::Bool: return v.boolValue();
        case Value::Kind::Int: return v.longLongValue();
        case Value::Kind::UInt: return v.unsignedLongLongValue();
        case Value::Kind::Double: return v.doubleValue();
        case Value::Kind::String: return v.string();
        case Value::Kind::Array: {
            json a = json::array();
            for (const Value& e : v.array()) a.push_back(valueToJson(e));
            return a;
        }
        case Value::Kind::Dictionary: {
            json d = json::object();
            for (const auto& [key, e] : v.dictionary()) d[key] = valueToJson(e);
            return d;
        }
        default: return v.description();
    }
}

std::string valueText(const Value& v) { return v.isString() ? v.string() : v.description(); }

std::string shortType(const std::string& type) {
    const std::string prefix = "com.vossel.mediabrowser.group.";
    return type.starts_with(prefix) ? type.substr(prefix.size()) : type;
}

// Every group of the tree once, depth first, with its depth.
void walkGroups(const VEMediaGroupPtr& group, int depth, std::vector<std::pair<VEMediaGroupPtr, int>>& out) {
    if (!group) return;
    for (const auto& seen : out)
        if (seen.first == group) return;
    out.emplace_back(group, depth);
    for (const VEMediaGroupPtr& child : group->childGroups()) walkGroups(child, depth + 1, out);
}

VEMediaGroupPtr findGroup(VEMediaManager& plugin, const std::string& id) {
    std::vector<std::pair<VEMediaGroupPtr, int>> groups;
    walkGroups(plugin.rootMediaGroup(), 0, groups);
    for (const auto& [group, depth] : groups)
        if (group->ID() == id) return group;
    return nullptr;
}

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

private:
    VEChangeManager& m_changes;
    VEMediaGroupPtr m_group;
    uint64_t m_token = 0;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::string m_key;
};

int tree(VEMediaManager& plugin, bool asJson) {
    std::vector<std::pair<VEMediaGroupPtr, int>> groups;
    walkGroups(plugin.rootMediaGroup(), 0, groups);
    json list = json::array();
    for (const auto& [group, depth] : groups) {
        platform::Dictionary attributes = group->attributes();
        const Value& count = attributes.get(VEPrismaraPhotoCountKey);
        const Value& keyPhoto = attributes.get(VEPrismaraProjectKeyPhotoKey);
        if (asJson) {
            json g = {{"depth", depth},
                      {"type", group->typeIdentifier()},
                      {"typeCode", VEMediaGroup::mediaGroupTypeForIdentifier(group->typeIdentifier())},
                      {"id", group->ID()},
                      {"name", group->name()},
                      {"parentID", group->parentID()}};
            // A group whose objects wait until asked has no count yet.
            g["count"] = count.isNull() ? json(nullptr) : json(count.unsignedLongLongValue());
            g["keyPhoto"] = keyPhoto.isString() ? json(keyPhoto.string()) : json(nullptr);
            list.push_back(g);
        } else {
            std::cout << std::string(static_cast<size_t>(depth) * 2, ' ') << group->name() << "  [" << shortType(group->typeIdentifier())
                      << "]  id=" << group->ID() << "  count=" << (count.isNull() ? std::string("(not fetched)") : valueText(count));
            if (keyPhoto.isString()) std::cout << "  key=" << keyPhoto.string();
            std::cout << "\n";
        }
    }
    if (asJson) std::cout << json{{"command", "tree"}, {"groups", list}}.dump(2) << "\n";
    return 0;
}

int objects(VEMediaManager& plugin, const std::string& id, bool async, bool asJson) {
    VEMediaGroupPtr group = findGroup(plugin, id);
    if (!group) return fail("no group with the ID " + id, 1);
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
    json list = json::array();
    for (const VEMediaObjectPtr& object : found) {
        const Value master = object->sourceProperties().get(VEPrismaraOriginalPathKey);
        if (asJson) {
            json o = {{"id", object->ID()}, {"mediaType", object->mediaType()}};
            o["name"] = object->name() ? json(*object->name()) : json(nullptr);
            o["path"] = object->path();
            o["thumbnailPath"] = object->thumbnailPath();
            o["masterPath"] = master.isString() ? json(master.string()) : json(nullptr);
            o["attributes"] = valueToJson(Value(object->attributes()));
            o["sourceProperties"] = valueToJson(Value(object->sourceProperties()));
            list.push_back(o);
        } else {
            std::cout << object->ID() << "  type=" << object->mediaType() << "  " << object->name().value_or("(no name)") << "\n";
            std::cout << "  path: " << object->path() << "\n  thumbnail: " << object->thumbnailPath() << "\n";
            std::cout << "  master: " << (master.isString() ? master.string() : std::string("(none)")) << "\n";
            for (const auto& [key, value] : object->attributes()) std::cout << "  attribute " << key << ": " << valueText(value) << "\n";
            for (const auto& [key, value] : object->sourceProperties()) std::cout << "  property " << key << ": " << valueText(value) << "\n";
        }
    }
    if (asJson)
        std::cout << json{{"command", "objects"}, {"group", id}, {"outcome", outcome}, {"count", found.size()}, {"objects", list}}.dump(2) << "\n";
    else
        std::cout << found.size() << " objects (" << outcome << ")\n";
    return 0;
}

int count(VEMediaManager& plugin, const std::string& id, uint32_t mask, bool asJson) {
    VEMediaGroupPtr group = findGroup(plugin, id);
    if (!group) return fail("no group with the ID " + id, 1);
    uint64_t n = plugin.mediaObjectsCountForGroupWithMediaTypeMask(group, mask);
    if (asJson)
        std::cout << json{{"command", "count"}, {"group", id}, {"mask", mask}, {"count", n}}.dump(2) << "\n";
    else
        std::cout << n << "\n";
    return 0;
}

int cancel(VEMediaManager& plugin, const std::string& id, bool asJson) {
    VEMediaGroupPtr group = findGroup(plugin, id);
    if (!group) return fail("no group with the ID " + id, 1);
    GroupNotification notification(plugin.changeManager(), group);
    // The request comes first, so the fetch this starts meets it whatever
    // the queue's timing.
    plugin.signalQueryCancelerForMediaGroup(group);
    std::vector<VEMediaObjectPtr> found = group->mediaObjectsAsync();
    std::string outcome = "held";
    // Objects there at once were fetched before: nothing ran to be cancelled.
    if (found.empty()) outcome = notification.wait() == VEMediaObjectsCanceledKey ? "cancelled" : "finished before the cancel";
    if (asJson)
        std::cout << json{{"command", "cancel"}, {"group", id}, {"outcome", outcome}}.dump(2) << "\n";
    else
        std::cout << id << ": " << outcome << "\n";
    return 0;
}

int load(VEMediaManager& plugin, bool asJson) {
    auto instrument = VEMBPMRContext::sharedInstance().instrument("VeloraMediaBrowser");
    instrument->clear();
    if (auto error = loadAndWait(plugin)) return fail("the load failed: " + *error, 1);
    VEMediaGroupPtr root = plugin.rootMediaGroup();
    Value date(plugin.modificationDate());
    auto timers = instrument->entries();
    if (asJson) {
        json out = {{"command", "load"}};
        if (root)
            out["root"] = {{"name", root->name()}, {"id", root->ID()}, {"type", root->typeIdentifier()},
                           {"childGroups", root->childGroups().size()}};
        else
            out["root"] = nullptr;
        out["modificationDate"] = date.description();
        json list = json::array();
        for (const auto& t : timers) list.push_back({{"name", t.name}, {"detail", t.detail}, {"seconds", t.value}});
        out["timers"] = list;
        std::cout << out.dump(2) << "\n";
    } else {
        if (root)
            std::cout << "root: " << root->name() << " (" << root->typeIdentifier() << "), "
                      << root->childGroups().size() << " groups\n";
        else
            std::cout << "root: none\n";
        std::cout << "modification date: " << date.description() << "\n";
        std::cout << "timers:\n";
        for (const auto& t : timers) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.6f", t.value);
            std::cout << "  " << t.name << " " << t.detail << ": " << seconds << "\n";
        }
    }
    if (!root) return fail("the library did not load", 1);
    return 0;
}

// ---- catalogue: every media object of a load with its attributes ----

using CatalogueFunction = void (*)(VEMediaManager*, std::vector<std::pair<int64_t, VEMediaObjectPtr>>*);
constexpr const char* kCatalogueSymbol = "VEPrismara31PluginCatalogue";

json jsonFromObject(int64_t versionId, const VEMediaObject& o) {
    json out = {{"versionId", versionId}, {"id", o.ID()}, {"mediaType", o.mediaType()}};
    out["name"] = o.name() ? json(*o.name()) : json(nullptr);
    out["mediaSourceType"] = o.mediaSourceType();
    out["sourcePlugin"] = o.sourcePluginIdentifier();
    out["path"] = o.path();
    out["thumbnailPath"] = o.thumbnailPath();
    out["icon"] = o.icon() ? json(o.icon()->name()) : json(nullptr);
    out["modificationDate"] = o.modificationDate() ? json(Value(*o.modificationDate()).description()) : json(nullptr);
    out["resolution"] = valueToJson(o.attributeForKey(VEMediaObjectResolutionKey));
    out["sourceProperties"] = valueToJson(Value(o.sourceProperties()));
    return out;
}

std::string textFromJson(const json& j) { return j.is_string() ? j.get<std::string>() : j.dump(); }

int catalogue(VEMediaManager& plugin, bool asJson) {
    auto list = reinterpret_cast<CatalogueFunction>((gModule ? ::dlsym(gModule, kCatalogueSymbol) : nullptr));
    if (!list) return fail(std::string("the plug-in has no ") + kCatalogueSymbol);
    plugin.loadData();
    if (auto error = plugin.waitUntilLoadFinished()) return fail("the load failed: " + *error, 1);
    if (!plugin.rootMediaGroup()) return fail("the library did not load", 1);
    std::vector<std::pair<int64_t, VEMediaObjectPtr>> objects;
    list(&plugin, &objects);
    json all = json::array();
    for (const auto& [id, object] : objects) all.push_back(jsonFromObject(id, *object));
    if (asJson) {
        std::cout << json{{"command", "catalogue"}, {"count", objects.size()}, {"objects", all}}.dump(2) << "\n";
        return 0;
    }
    std::cout << "media objects: " << objects.size() << "\n";
    for (const json& o : all) {
        std::cout << o["versionId"] << " " << textFromJson(o["id"]) << " type " << o["mediaType"] << " " << textFromJson(o["name"]) << "\n";
        for (const char* key : {"path", "thumbnailPath", "icon", "modificationDate", "resolution"})
            if (!o[key].is_null()) std::cout << "  " << key << ": " << textFromJson(o[key]) << "\n";
        for (const auto& [key, value] : o["sourceProperties"].items()) std::cout << "  " << key << ": " << textFromJson(value) << "\n";
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Loads the photo-library plug-in and runs one command on it.", kProgram};
    std::string library, prefs, command;
    bool asJson = false;
    auto* libraryOption = app.add_option("--library", library, "the library package to point the preferences at");
    auto* prefsOption = app.add_option("--prefs", prefs, "a shared-preferences property list to use");
    libraryOption->excludes(prefsOption);
    app.add_flag("--json", asJson, "JSON output");
    std::vector<std::string> arguments;
    bool async = false;
    app.add_flag("--async", async, "objects: ask without waiting, then wait for the notification");
    app.add_option("command", command,
                   "check: can it load, and why not; load: load and print the root and timers; catalogue: load and print every "
                   "media object; tree; objects GROUP; count GROUP MASK; cancel GROUP; menu ITEM: the context menu of "
                   "a group or object; open ITEM: choose its open item and print the script sent; paste GROUP: copy "
                   "the group and those below it to a pasteboard and read them back")
        ->required()
        ->check(CLI::IsMember({"check", "load", "catalogue", "tree", "objects", "count", "cancel", "menu", "open", "paste"}));
    app.add_option("arguments", arguments, "the group ID (menu, open: the group or object ID), and for count the media-type mask");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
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
        } else {
            Value plist = platform::propertyListFromFile(prefs);
            if (!plist.isDictionary()) return fail("not a property-list dictionary: " + prefs);
            domain = plist.dictionary();
        }
        if (!home.make()) return fail("cannot make a temporary configuration folder");
        if (!platform::UserDefaults::setPersistentDomainForName(domain, VEVosselPrefsDomainName))
            return fail("cannot write the temporary preferences");
    }

    const bool onOneItem = command == "menu" || command == "open" || command == "paste";
    const size_t wanted = command == "count" ? 2 : (command == "objects" || command == "cancel" || onOneItem) ? 1 : 0;
    if (arguments.size() != wanted) return fail(command + " takes " + std::to_string(wanted) + " argument(s)");
    uint32_t mask = 0;
    if (command == "count") {
        try {
            size_t used = 0;
            unsigned long m = std::stoul(arguments[1], &used);
            if (used != arguments[1].size() || m > 0xffffffffUL) throw std::out_of_range("mask");
            mask = static_cast<uint32_t>(m);
        } catch (const std::exception&) {
            return fail("not a media-type mask: " + arguments[1]);
        }
    }

    std::string error;
    std::shared_ptr<VEMediaManager> plugin = loadPlugin(error);
    if (!plugin) return fail(error);
    if (command == "check") return check(*plugin, asJson);
    if (command == "load" || command == "catalogue") {
        int status = command == "load" ? load(*plugin, asJson) : catalogue(*plugin, asJson);
        plugin->unloadData();
        return status;
    }

    if (auto failure = loadAndWait(*plugin)) return fail("the load failed: " + *failure, 1);
    if (!plugin->rootMediaGroup()) return fail("the library did not load", 1);
    int status = 0;
    if (command == "tree") status = tree(*plugin, asJson);
    else if (command == "objects") status = objects(*plugin, arguments[0], async, asJson);
    else if (command == "count") status = count(*plugin, arguments[0], mask, asJson);
    else if (command == "menu") status = browseMenu(*plugin, arguments[0], asJson);
    else if (command == "open") status = browseOpen(*plugin, arguments[0], asJson);
    else if (command == "paste") status = browsePaste(*plugin, arguments[0], asJson);
    else status = cancel(*plugin, arguments[0], asJson);
    // Work still queued for groups ends first; unloading then lets the
    // groups, their providers and the plug-in go.
    plugin->changeManager().waitUntilAllOperationsAreFinished();
    plugin->unloadData();
    return status;
}
