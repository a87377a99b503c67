#include <string>
#include <vector>

#include "VEPluginEntry.h"
#include "VEPrismara31Plugin.h"

extern "C" VEMediaManager* VEPluginCreateMediaManager() {
    try {
        return new VEPrismara31Plugin();
    } catch (...) {
        return nullptr;
    }
}

// For the command-line host: the media objects of the plug-in's last load, in
// version row-id order, each with its version row id.
extern "C" void VEPrismara31PluginCatalogue(VEMediaManager* manager, std::vector<std::pair<int64_t, VEMediaObjectPtr>>* out) {
    auto* plugin = dynamic_cast<VEPrismara31Plugin*>(manager);
    VEPrismara31LoadSnapshotPtr snapshot = plugin ? plugin->loadSnapshot() : nullptr;
    if (!out || !snapshot || !snapshot->_versionIdList) return;
    snapshot->_versionIdList->forEachRid([&](uint64_t id) {
        auto uuid = snapshot->_versionUuidForId.find(static_cast<int64_t>(id));
        if (uuid == snapshot->_versionUuidForId.end()) return;
        auto object = snapshot->_masterImageList.find(uuid->second);
        if (object != snapshot->_masterImageList.end()) out->emplace_back(static_cast<int64_t>(id), object->second);
    });
}

// For the command-line host: why the library of the plug-in's last load did
// not open, with the path of the file at fault; empty when it opened or no
// load reached the open.
extern "C" void VEPrismara31PluginOpenFailure(VEMediaManager* manager, std::string* out) {
    auto* plugin = dynamic_cast<VEPrismara31Plugin*>(manager);
    QNDatabasePtr database = plugin ? plugin->database() : nullptr;
    if (!out || !database || database->isOpen()) return;
    *out = database->lastOpenError();
}
