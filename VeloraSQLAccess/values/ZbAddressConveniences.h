#pragma once
// Addresses in user defaults: a dictionary {"databaseUUID": uuid, "modelID":
// boxed model id} per address, an array of them for a list. (The keys differ
// in case from those of the keyed archive.)

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UserDefaults.h"
#include "ZbAddress.h"

inline namespace VEMB_PRISMARA_ {

// Without a database uuid the dictionary is empty; without a model id it holds the uuid only.
void setZbAddressForKey(platform::UserDefaults& defaults, const std::shared_ptr<ZbAddress>& address, const std::string& key);
// nullptr when nothing, or something other than a dictionary, is stored.
std::shared_ptr<ZbAddress> ZbAddressForKey(const platform::UserDefaults& defaults, const std::string& key);
void setZbAddressesForKey(platform::UserDefaults& defaults, const std::vector<std::shared_ptr<ZbAddress>>& addresses, const std::string& key);
// nullopt when no array is stored; elements that are not dictionaries are skipped.
std::optional<std::vector<std::shared_ptr<ZbAddress>>> ZbAddressesForKey(const platform::UserDefaults& defaults, const std::string& key);

}  // namespace VEMB_PRISMARA_
