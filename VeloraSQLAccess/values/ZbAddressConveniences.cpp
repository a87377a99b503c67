/*
 * Keeps addresses in user defaults as small dictionaries, one per address, and rebuilds them on
 * reading. The single and the list functions share defaultsForm and fromDefaultsForm, so both
 * store the same shape.
 */
#include "ZbAddressConveniences.h"

inline namespace VEMB_PRISMARA_ {

using platform::Dictionary;
using platform::Value;

namespace {

// Spelled differently from the "databaseUuid" of the keyed archive; values already stored are
// found only under these exact keys.
constexpr const char* kDatabaseUUID = "databaseUUID";
constexpr const char* kModelID = "modelID";

// Built as a list of pairs that ends at the first missing value.
Dictionary defaultsForm(const std::shared_ptr<ZbAddress>& address) {
    Dictionary d;
    // Without a uuid the model id is dropped too: id 7 alone is stored as an empty dictionary.
    if (!address || !address->databaseUuid()) return d;
    d.set(kDatabaseUUID, Value(*address->databaseUuid()));
    if (!address->modelIdAsNumber().isNull()) d.set(kModelID, address->modelIdAsNumber());
    return d;
}

std::shared_ptr<ZbAddress> fromDefaultsForm(const Dictionary& d) {
    const Value& uuid = d.get(kDatabaseUUID);
    const Value& modelId = d.get(kModelID);
    // A value of the wrong type counts as missing here, whereas initWithCoder fails on it.
    return std::make_shared<ZbAddress>(uuid.isString() ? std::optional<std::string>(uuid.string()) : std::nullopt,
                                       modelId.isNumber() ? modelId : Value());
}

}  // namespace

void setZbAddressForKey(platform::UserDefaults& defaults, const std::shared_ptr<ZbAddress>& address, const std::string& key) {
    // A null address stores an empty dictionary, so reading the key gives an address with neither
    // part, not nullptr.
    defaults.setObjectForKey(Value(defaultsForm(address)), key);
}

std::shared_ptr<ZbAddress> ZbAddressForKey(const platform::UserDefaults& defaults, const std::string& key) {
    Value stored = defaults.objectForKey(key);
    if (!stored.isDictionary()) return nullptr;
    return fromDefaultsForm(stored.dictionary());
}

void setZbAddressesForKey(platform::UserDefaults& defaults, const std::vector<std::shared_ptr<ZbAddress>>& addresses, const std::string& key) {
    platform::Array list;
    list.reserve(addresses.size());
    for (const auto& a : addresses) list.push_back(Value(defaultsForm(a)));
    defaults.setObjectForKey(Value(std::move(list)), key);
}

std::optional<std::vector<std::shared_ptr<ZbAddress>>> ZbAddressesForKey(const platform::UserDefaults& defaults, const std::string& key) {
    std::optional<platform::Array> list = defaults.arrayForKey(key);
    if (!list) return std::nullopt;
    std::vector<std::shared_ptr<ZbAddress>> out;
    out.reserve(list->size());
    for (const Value& v : *list) {
        // Other elements are dropped, so the result can be shorter than the stored array.
        if (v.isDictionary()) out.push_back(fromDefaultsForm(v.dictionary()));
    }
    return out;
}

}  // namespace VEMB_PRISMARA_
