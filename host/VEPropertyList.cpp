#include "VEPropertyList.h"

#include <cassert>

using platform::Dictionary;
using platform::SharedString;
using platform::Value;

VEPropertyList::VEPropertyList(const Dictionary& dictionary) {
    m_entries.reserve(dictionary.size());
    // A dictionary's keys are distinct already.
    for (const auto& [key, value] : dictionary) m_entries.emplace_back(SharedString::interned(key), value);
}

void VEPropertyList::set(std::string_view key, Value value) { set(SharedString::interned(key), std::move(value)); }

void VEPropertyList::set(const SharedString& key, Value value) {
    for (Entry& e : m_entries) {
        if (e.first == key) {
            e.second = std::move(value);
            return;
        }
    }
    m_entries.emplace_back(key, std::move(value));
}

void VEPropertyList::append(SharedString key, Value value) {
    assert(!find(key.str()));
    m_entries.emplace_back(std::move(key), std::move(value));
}

bool VEPropertyList::erase(std::string_view key) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->first.str() == key) {
            m_entries.erase(it);
            return true;
        }
    }
    return false;
}

const Value* VEPropertyList::find(std::string_view key) const {
    for (const Entry& e : m_entries)
        if (e.first.str() == key) return &e.second;
    return nullptr;
}

const Value& VEPropertyList::get(std::string_view key) const {
    const Value* v = find(key);
    return v ? *v : platform::nullValue();
}

Dictionary VEPropertyList::dictionary() const {
    Dictionary out;
    out.reserve(m_entries.size());
    for (const auto& [key, value] : m_entries) out.set(key.str(), value);
    return out;
}
