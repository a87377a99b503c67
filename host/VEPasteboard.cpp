/*
 * Keeps a pasteboard in memory as a list of declared types with optional bytes. A type has to be
 * declared through addTypesOwner or declareTypesOwner before data can be stored; the property-list
 * calls convert outside the lock and use the data calls for storage. The change count rises with
 * declarations, not with writes.
 */
#include "VEPasteboard.h"

#include "PropertyList.h"

using platform::Data;
using platform::Value;

std::shared_ptr<VEPasteboard> VEPasteboard::generalPasteboard() {
    static const std::shared_ptr<VEPasteboard> general = std::make_shared<VEPasteboard>();
    return general;
}

std::shared_ptr<VEPasteboard> VEPasteboard::pasteboardWithUniqueName() { return std::make_shared<VEPasteboard>(); }

// With "a" and "b" declared, adding "b" and "c" keeps the data of "a", clears that of "b", appends
// "c" and raises the count by one. The new owner replaces the earlier one for the whole
// pasteboard.
int64_t VEPasteboard::addTypesOwner(const std::vector<std::string>& types, const std::shared_ptr<platform::Object>& owner) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& type : types) {
        bool known = false;
        for (Entry& entry : m_entries) {
            if (entry.type != type) continue;
            entry.data.reset();
            known = true;
        }
        if (!known) m_entries.push_back(Entry{type, std::nullopt});
    }
    m_owner = owner;
    return ++m_changeCount;
}

int64_t VEPasteboard::declareTypesOwner(const std::vector<std::string>& types, const std::shared_ptr<platform::Object>& owner) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.clear();
    }
    // The lock is released before this call because addTypesOwner takes the same non-recursive
    // mutex; a reader in between sees no types.
    return addTypesOwner(types, owner);
}

std::vector<std::string> VEPasteboard::types() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    for (const Entry& entry : m_entries) out.push_back(entry.type);
    return out;
}

int64_t VEPasteboard::changeCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_changeCount;
}

bool VEPasteboard::setPropertyListForType(const Value& plist, const std::string& type) {
    std::optional<Data> data = platform::dataFromPropertyList(plist, platform::PropertyListFormat::XML);
    return data && setDataForType(std::move(*data), type);
}

bool VEPasteboard::setDataForType(Data data, const std::string& type) {
    if (data.size() > kMaxPasteboardDataSize) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Entry& entry : m_entries) {
        if (entry.type != type) continue;
        entry.data = std::move(data);
        return true;
    }
    return false;
}

// Nothing stands for an undeclared type as well as for a declared one without data; stored empty
// data comes back as empty data.
std::optional<Data> VEPasteboard::dataForType(const std::string& type) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Entry& entry : m_entries) {
        if (entry.type == type) return entry.data;
    }
    return std::nullopt;
}

Value VEPasteboard::propertyListForType(const std::string& type) const {
    std::optional<Data> data = dataForType(type);
    if (!data) return Value();
    return platform::propertyListFromData(*data);
}
