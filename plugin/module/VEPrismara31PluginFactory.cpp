#include "VEPluginEntry.h"
#include "VEPrismara31Plugin.h"

extern "C" VEMediaManager* VEPluginCreateMediaManager() {
    try {
        return new VEPrismara31Plugin();
    } catch (...) {
        return nullptr;
    }
}
