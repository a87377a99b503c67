#pragma once
// The properties of one media object. Objects are many and their keys few and
// the same across them, so each key is an interned text shared by every
// object, and entries sit in one block in the order they were set.

#include <string_view>
#include <utility>
#include <vector>

#include "SharedString.h"
#include "Value.h"

class VEPropertyList {
public:
    using Entry = std::pair<platform::SharedString, platform::Value>;

    VEPropertyList() = default;
    // Every key of the dictionary, in its order.
    explicit VEPropertyList(const platform::Dictionary& dictionary);

    void reserve(size_t n) { m_entries.reserve(n); }
    // Replaces the value of a key already there, in place.
    void set(std::string_view key, platform::Value value);
    void set(const platform::SharedString& key, platform::Value value);
    // For builders: `key` comes from SharedString::interned and is not in
    // the list yet, so nothing is searched.
    void append(platform::SharedString key, platform::Value value);
    bool erase(std::string_view key);
    const platform::Value* find(std::string_view key) const;
    // The null value when the key is missing.
    const platform::Value& get(std::string_view key) const;

    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    const std::vector<Entry>& entries() const { return m_entries; }
    platform::Dictionary dictionary() const;

private:
    std::vector<Entry> m_entries;
};
