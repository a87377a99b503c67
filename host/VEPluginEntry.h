#pragma once
// How the host finds a plug-in's principal class in a loaded module: one C
// function that makes a new instance, which the host then owns (wrapped in a
// std::shared_ptr).

class VEMediaManager;

using VEPluginFactory = VEMediaManager* (*)();
inline constexpr const char* kVEPluginFactorySymbol = "VEPluginCreateMediaManager";

extern "C" VEMediaManager* VEPluginCreateMediaManager();
