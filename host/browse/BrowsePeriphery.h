#pragma once
// The command-line host's commands on one item of a loaded library: its
// context menu, what choosing "open" in it sends, and a copy of a group to a
// pasteboard read back again.

#include <string>

#include "VEMediaManager.h"

// On a plug-in whose library is loaded. ITEM is a group ID or a media
// object ID. Each prints as browseOutputIsJson says and answers the exit
// status.
int browseMenu(VEMediaManager& plugin, const std::string& item);
int browseOpen(VEMediaManager& plugin, const std::string& item);
int browsePaste(VEMediaManager& plugin, const std::string& groupId);
