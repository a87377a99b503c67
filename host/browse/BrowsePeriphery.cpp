/*
 * Each command resolves its ID with the same search of the group tree under the plug-in's root, so
 * the library has to be loaded first. An unknown ID ends in a failure status before any menu or
 * pasteboard is touched. From the item found, the code goes on to its context menu, to the menu's
 * first entry and the scripts and workspace requests that entry leaves behind, or to a pasteboard
 * round trip. Those scripts and requests are kept in process-wide records, which have to be
 * emptied before the action and read after it.
 */
#include "BrowsePeriphery.h"

#include <iostream>
#include <unordered_set>

#include "BrowseOutput.h"
#include "Strings.h"
#include "VEMediaBrowserUtilities.h"
#include "VEPasteboard.h"
#include "VEWorkspace.h"

using json = BrowseJson;

namespace {

// browsePaste takes a write as done only when the pasteboard holds data under this type, so it has
// to match the type the plug-in writes.
constexpr const char* kFolderDataType = "PrismaraFolderDataPboardType";

// Holds either a group alone, or an object together with its group; all three are null when the
// search found nothing.
struct FoundItem {
    VEMediaGroupPtr group;
    VEMediaObjectPtr object;
    VEMediaGroupPtr objectGroup;  // the group the object was found in
};

// The groups of the tree in walk order, each once.
std::vector<VEMediaGroupPtr> groupsBelow(const VEMediaGroupPtr& top) {
    std::vector<VEMediaGroupPtr> out;
    std::unordered_set<const VEMediaGroup*> seen;
    std::vector<VEMediaGroupPtr> pending{top};
    // An explicit stack instead of recursion, so a deep tree does not use up the call stack.
    while (!pending.empty()) {
        VEMediaGroupPtr group = pending.back();
        pending.pop_back();
        // Drops a null root, which gives an empty list, and a group reached a second time, so even
        // a cycle ends.
        if (!group || !seen.insert(group.get()).second) continue;
        out.push_back(group);
        auto children = group->childGroups();
        // Pushed in reverse because the last one in is popped first: children A, B go in as B, A,
        // so A and all below it come out before B.
        for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
    }
    return out;
}

// Compares all groups before any object, so a group wins when an object has the same ID.
FoundItem findItem(VEMediaManager& plugin, const std::string& id) {
    FoundItem found;
    const auto groups = groupsBelow(plugin.rootMediaGroup());
    for (const auto& group : groups) {
        if (group->ID() == id) {
            found.group = group;
            return found;
        }
    }
    // Asks each group in turn for its objects and waits for them, so an unknown ID costs a fetch
    // of the whole tree. An object held by several groups is reported with the first in walk
    // order.
    for (const auto& group : groups) {
        for (const auto& object : group->mediaObjects()) {
            if (object && object->ID() == id) {
                found.object = object;
                found.objectGroup = group;
                return found;
            }
        }
    }
    return found;
}

int notFound(const std::string& what, const std::string& id) {
    return browseFail(BrowseFailure::NoSuchItem, "no " + what + " with the ID " + id);
}

// Call only after checking that something was found: with neither set, this would ask for the menu
// of a null object.
VEMenuPtr menuOf(VEMediaManager& plugin, const FoundItem& item) {
    return item.group ? plugin.contextMenuForMediaGroup(item.group)
                      : plugin.contextMenuForMediaObjectInMediaGroup(item.object, item.objectGroup);
}

// No menu becomes JSON null, which a reader can tell from a menu with an empty items array.
json menuJson(const VEMenuPtr& menu) {
    if (!menu) return nullptr;
    json items = json::array();
    for (const auto& item : menu->items()) items.push_back({{"title", item->title()}, {"action", item->action()}});
    return {{"title", menu->title()}, {"items", items}};
}

}  // namespace

int browseMenu(VEMediaManager& plugin, const std::string& id) {
    FoundItem item = findItem(plugin, id);
    if (!item.group && !item.object) return notFound("group or object", id);
    VEMenuPtr menu = menuOf(plugin, item);
    if (browseOutputIsJson()) {
        printJson(json{{"command", "menu"}, {"item", id}, {"kind", item.group ? "group" : "object"}, {"menu", menuJson(menu)}});
        return 0;
    }
    // An item without a menu is a valid answer here, with status 0; browseOpen treats the same
    // case as a failure.
    if (!menu) {
        std::cout << "no menu\n";
        return 0;
    }
    std::cout << printable(menu->title()) << ": " << menu->numberOfItems() << " items\n";
    for (const auto& entry : menu->items()) std::cout << "  " << printable(entry->title()) << " (" << entry->action() << ")\n";
    return 0;
}

int browseOpen(VEMediaManager& plugin, const std::string& id) {
    FoundItem item = findItem(plugin, id);
    if (!item.group && !item.object) return notFound("group or object", id);
    VEMenuPtr menu = menuOf(plugin, item);
    // The open item comes first in every menu that has one.
    if (!menu || menu->items().empty()) return browseFail(BrowseFailure::NotDone, "the menu of " + id + " offers nothing to open");
    // Both records outlive a single action; without clearing them, earlier entries would be
    // reported as sent by this one.
    VEMediaBrowserUtilities::clearExecutedScripts();
    VEWorkspace::sharedWorkspace().clearRequests();
    const VEMenuItemPtr& open = menu->items().front();
    open->performAction();
    // Read as soon as the action returns, so the report covers what was recorded by then.
    const auto scripts = VEMediaBrowserUtilities::executedScripts();
    const auto requests = VEWorkspace::sharedWorkspace().requests();
    if (browseOutputIsJson()) {
        json workspace = json::array();
        for (const auto& r : requests) workspace.push_back({{"operation", r.operation}, {"arguments", r.arguments}});
        printJson(json{{"command", "open"},         {"item", id},         {"kind", item.group ? "group" : "object"},
                       {"menuItem", open->title()}, {"scripts", scripts}, {"workspace", workspace}});
        return 0;
    }
    std::cout << "chose: " << printable(open->title()) << "\n";
    if (scripts.empty()) std::cout << "no script was sent\n";
    // A script is several lines: each line's own characters are escaped.
    for (const auto& script : scripts) {
        std::cout << "script:\n";
        for (const std::string& line : platform::componentsSeparatedByString(script, "\n")) std::cout << printable(line) << "\n";
    }
    for (const auto& r : requests) {
        std::cout << "workspace: " << r.operation;
        for (const auto& a : r.arguments) std::cout << " \"" << printable(a) << "\"";
        std::cout << "\n";
    }
    return 0;
}

int browsePaste(VEMediaManager& plugin, const std::string& id) {
    FoundItem item = findItem(plugin, id);
    // An object's ID fails here too, since findItem then leaves the group null.
    if (!item.group) return notFound("group", id);
    // The group with the groups below it, so that the tree comes back whole;
    // each fetched first, as a browser shows a group before it is dragged
    // (a group gets its attributes with its objects).
    const auto groups = groupsBelow(item.group);
    for (const auto& group : groups) group->mediaObjects();
    auto pasteboard = VEPasteboard::pasteboardWithUniqueName();
    const bool written = plugin.writeMediaGroupsToPasteboard(groups, *pasteboard);
    auto data = pasteboard->dataForType(kFolderDataType);
    const std::string plist = data ? std::string(data->begin(), data->end()) : std::string();
    auto read = plugin.mediaGroupsFromPasteboard(*pasteboard);
    // The plug-in answers yes once it has tried; the data is what tells.
    const int status = written && data ? 0 : browseFail(BrowseFailure::NotDone, "the group " + id + " was not written to the pasteboard");
    if (browseOutputIsJson()) {
        // browseFail has already reported the failure, and a run prints one JSON object, so
        // nothing more goes out. Text mode carries on and shows what was read back before
        // returning the same status.
        if (status != 0) return status;
        // Stays null when nothing could be read back, as opposed to an empty array for a read that
        // gave no groups.
        json groups = nullptr;
        if (read) {
            groups = json::array();
            for (const auto& g : *read) {
                json one = groupJson(*g);
                // Asks without waiting, so this counts the objects the copy holds at this moment,
                // not the result of a fetch.
                one["mediaObjects"] = g->mediaObjectsAsync().size();
                groups.push_back(std::move(one));
            }
        }
        printJson(json{{"command", "paste"}, {"group", id},    {"written", written},
                       {"types", pasteboard->types()}, {"plist", plist}, {"groups", groups}});
        return 0;
    }
    std::cout << "written: " << (written && data ? "yes" : "no") << "\n";
    for (const std::string& line : platform::componentsSeparatedByString(plist, "\n"))
        if (!line.empty()) std::cout << printable(line) << "\n";
    std::cout << "read back: " << (read ? std::to_string(read->size()) + " groups" : std::string("nothing")) << "\n";
    if (read) {
        for (const auto& g : *read)
            std::cout << "  " << printable(g->ID()) << " \"" << printable(g->name()) << "\" (" << g->typeIdentifier() << "), parent "
                      << printable(g->parentID()) << ", " << g->childGroups().size() << " groups, " << g->mediaObjectsAsync().size() << " objects\n";
    }
    return status;
}
