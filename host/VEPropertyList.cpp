/*
 * Keeps a list's values beside a key sequence that equal lists share. The sequences form a tree: a
 * step from one to the next adds a key, each node finds its children through weak references, and
 * a child owns its parent. Adding a key moves the list to a child node, while erasing one walks
 * down again from the root. Position ties the two halves together, so the sequence and the values
 * must change together and keep the same length.
 */
#include "VEPropertyList.h"

#include <algorithm>
#include <cassert>

using platform::Dictionary;
using platform::SharedString;
using platform::Value;

namespace {

using Locked = platform::LockGuard<platform::SmallMutex>;

// The empty sequence every other grows from; kept for the process, as lists
// may outlive static destructors.
const VEPropertyList::KeysPtr& rootKeys() {
    static const auto* root = new VEPropertyList::KeysPtr(std::make_shared<const VEPropertyList::Keys>(nullptr, std::vector<SharedString>{}));
    return *root;
}

const std::vector<SharedString>& noKeys() {
    static const auto* none = new std::vector<SharedString>;
    return *none;
}

}  // namespace

// Looks for a live child under the lock, builds a new one with the lock released, then looks again
// before publishing it. Without the second look, two threads adding the same key could each
// publish a sequence, and equal lists would no longer share.
VEPropertyList::KeysPtr VEPropertyList::Keys::appending(const KeysPtr& self, const SharedString& key) {
    const KeysPtr& from = self ? self : rootKeys();
    {
        Locked lock(from->m_mutex);
        for (const auto& [next, longer] : from->m_longer)
            if (next == key)
                if (KeysPtr live = longer.lock()) return live;
    }
    std::vector<SharedString> keys;
    keys.reserve(from->m_keys.size() + 1);
    keys = from->m_keys;
    keys.push_back(SharedString::interned(key.str()));
    // Not made with make_shared: a weak reference left behind then holds
    // only the control block.
    KeysPtr made(new Keys(from, std::move(keys)));
    // Taken after `made` is declared, so a `made` that lost the race is destroyed only once the
    // lock is released.
    Locked lock(from->m_mutex);
    auto& longer = from->m_longer;
    longer.erase(std::remove_if(longer.begin(), longer.end(), [](const auto& e) { return e.second.expired(); }), longer.end());
    for (const auto& [next, other] : longer)
        if (next == key)
            if (KeysPtr live = other.lock()) return live;  // made meanwhile on another thread
    longer.emplace_back(made->m_keys.back(), made);
    return made;
}

// Walks down from the root: for a, b it passes through {a} to {a, b}, each result keeping the one
// before it alive as its parent.
VEPropertyList::KeysPtr VEPropertyList::sharedKeys(const std::vector<SharedString>& keys) {
    KeysPtr out;
    for (const SharedString& key : keys) out = Keys::appending(out, key);
    return out;
}

VEPropertyList::VEPropertyList(const Dictionary& dictionary) {
    m_values.reserve(dictionary.size());
    // A dictionary's keys are distinct already.
    for (const auto& [key, value] : dictionary) {
        m_keys = Keys::appending(m_keys, SharedString::interned(key));
        m_values.push_back(value);
    }
}

VEPropertyList::VEPropertyList(KeysPtr keys, std::vector<Value> values) : m_keys(std::move(keys)), m_values(std::move(values)) {
    assert(this->keys().size() == m_values.size());
}

const std::vector<SharedString>& VEPropertyList::keys() const { return m_keys ? m_keys->keys() : noKeys(); }

void VEPropertyList::set(std::string_view key, Value value) { set(SharedString::interned(key), std::move(value)); }

void VEPropertyList::set(const SharedString& key, Value value) {
    const std::vector<SharedString>& keys = this->keys();
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) {
            m_values[i] = std::move(value);
            return;
        }
    }
    append(key, std::move(value));
}

void VEPropertyList::append(const SharedString& key, Value value) {
    assert(!find(key.str()));
    m_keys = Keys::appending(m_keys, key);
    m_values.push_back(std::move(value));
}

bool VEPropertyList::erase(std::string_view key) {
    const std::vector<SharedString>& keys = this->keys();
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].str() != key) continue;
        // A copy, since assigning m_keys may free the sequence that `keys` refers to. Erasing b
        // from a, b, c leads to the shared {a, c}; erasing the last key leaves m_keys null.
        std::vector<SharedString> rest = keys;
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
        m_keys = sharedKeys(rest);
        m_values.erase(m_values.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
    }
    return false;
}

// The pointer goes straight into m_values, so it is good only until the list is next changed.
const Value* VEPropertyList::find(std::string_view key) const {
    const std::vector<SharedString>& keys = this->keys();
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i].str() == key) return &m_values[i];
    return nullptr;
}

const Value& VEPropertyList::get(std::string_view key) const {
    const Value* v = find(key);
    return v ? *v : platform::nullValue();
}

Dictionary VEPropertyList::dictionary() const {
    Dictionary out;
    out.reserve(m_values.size());
    const std::vector<SharedString>& keys = this->keys();
    for (size_t i = 0; i < keys.size(); ++i) out.set(keys[i].str(), m_values[i]);
    return out;
}
