// The pasteboard readers: any bytes under the plug-in's two types give
// objects with dates in range and a group tree without cycles.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "DateTime.h"
#include "SystemLog.h"
#include "VEPasteboard.h"
#include "VEPrismara31Plugin.h"

namespace {

enum Mark { Unseen, Open, Closed };

// Depth first, with an explicit stack: a group met again while still open is a cycle.
bool acyclic(const VEMediaGroupPtr& top, std::unordered_map<const VEMediaGroup*, Mark>& marks) {
    std::vector<std::pair<VEMediaGroupPtr, size_t>> stack{{top, 0}};
    if (marks[top.get()] != Unseen) return true;
    marks[top.get()] = Open;
    while (!stack.empty()) {
        auto& [group, next] = stack.back();
        std::vector<VEMediaGroupPtr> children = group->childGroups();
        if (next == children.size()) {
            marks[group.get()] = Closed;
            stack.pop_back();
            continue;
        }
        VEMediaGroupPtr child = children[next++];
        if (!child) continue;
        Mark& mark = marks[child.get()];
        if (mark == Open) return false;
        if (mark == Closed) continue;
        mark = Open;
        stack.emplace_back(child, 0);
    }
    return true;
}

bool dateInRange(const VEMediaObjectPtr& object) {
    auto date = object->modificationDate();
    return date && date->seconds >= platform::kDistantPast.seconds && date->seconds <= platform::kDistantFuture.seconds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::shared_ptr<VEPrismara31Plugin> plugin = [] {
        platform::setSystemLogCapture([](const std::string&) {});
        return std::make_shared<VEPrismara31Plugin>();
    }();
    if (size == 0) return 0;
    // The first byte picks the folder rule; the rest is the pasteboard's data.
    gPrismara3LibraryLoaded = (data[0] & 1) != 0;
    platform::Data bytes(data + 1, data + size);
    VEPasteboard pasteboard;
    pasteboard.addTypesOwner({"PrismaraImageDataPboardType", "PrismaraFolderDataPboardType"}, nullptr);
    pasteboard.setDataForType(bytes, "PrismaraImageDataPboardType");
    pasteboard.setDataForType(bytes, "PrismaraFolderDataPboardType");

    if (auto objects = plugin->mediaObjectsFromPasteboard(pasteboard)) {
        for (const auto& object : *objects) {
            if (!object || !dateInRange(object)) __builtin_trap();
        }
    }
    if (auto groups = plugin->mediaGroupsFromPasteboard(pasteboard)) {
        std::unordered_map<const VEMediaGroup*, Mark> marks;
        for (const auto& group : *groups) {
            if (!group || !acyclic(group, marks)) __builtin_trap();
            for (const auto& object : group->mediaObjectsAsync()) {
                if (!object || !dateInRange(object)) __builtin_trap();
            }
        }
    }
    return 0;
}
