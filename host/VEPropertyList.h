#pragma once
// The properties of one media object. Objects are many and their keys few and
// the same across them, so the keys are kept apart from the values: lists
// given the same keys in the same order share one key sequence, and each list
// holds its values only, in the order they were set.

#include <memory>
#include <string_view>
#include <vector>

#include "SharedString.h"
#include "SmallMutex.h"
#include "Value.h"

class VEPropertyList {
public:
    class Keys;
    using KeysPtr = std::shared_ptr<const Keys>;

    VEPropertyList() = default;
    // Every key of the dictionary, in its order.
    explicit VEPropertyList(const platform::Dictionary& dictionary);
    // For builders of many lists alike: `keys` from sharedKeys, one value
    // (not null) for each.
    VEPropertyList(KeysPtr keys, std::vector<platform::Value> values);

    // The one shared sequence of these keys, which must be distinct; null
    // for none.
    static KeysPtr sharedKeys(const std::vector<platform::SharedString>& keys);

    void reserve(size_t n) { m_values.reserve(n); }
    // Replaces the value of a key already there, in place.
    void set(std::string_view key, platform::Value value);
    void set(const platform::SharedString& key, platform::Value value);
    // For builders: `key` is not in the list yet, so nothing is searched.
    void append(const platform::SharedString& key, platform::Value value);
    bool erase(std::string_view key);
    const platform::Value* find(std::string_view key) const;
    // The null value when the key is missing.
    const platform::Value& get(std::string_view key) const;

    size_t size() const { return m_values.size(); }
    bool empty() const { return m_values.empty(); }
    const std::vector<platform::SharedString>& keys() const;
    const std::vector<platform::Value>& values() const { return m_values; }
    platform::Dictionary dictionary() const;

private:
    KeysPtr m_keys;  // null while empty
    std::vector<platform::Value> m_values;
};

// A key sequence. Each knows the longer sequences made from it by one more
// key, so that lists built key by key meet the same sequence; it keeps the
// shorter one it came from alive, and the longer ones only while some list
// holds them.
class VEPropertyList::Keys {
public:
    Keys(KeysPtr parent, std::vector<platform::SharedString> keys) : m_parent(std::move(parent)), m_keys(std::move(keys)) {}
    const std::vector<platform::SharedString>& keys() const { return m_keys; }
    // This sequence and `key` after it (`key` not in it); `self` is this.
    static KeysPtr appending(const KeysPtr& self, const platform::SharedString& key);

private:
    const KeysPtr m_parent;
    const std::vector<platform::SharedString> m_keys;
    mutable platform::SmallMutex m_mutex;
    mutable std::vector<std::pair<platform::SharedString, std::weak_ptr<const Keys>>> m_longer GUARDED_BY(m_mutex);
};
