#pragma once
// The machinery shared by the locked array, dictionary and set: one spin lock
// over the inner contents, and the rule that no code of the elements runs
// while it is held. Element equality that would call into an Object subclass
// (its isEqual), comparators and descriptions run outside the lock on a copy
// of the contents; a change worked out that way is stored only when nothing
// changed the collection in the meantime, otherwise it is worked out again.
// Elements that leave the collection are released after the lock is released,
// so an element's destructor may use the collection.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Exception.h"
#include "SpinLock.h"
#include "KeyValueCoding.h"
#include "Messaging.h"
#include "Value.h"

inline namespace VEMB_PRISMARA_ {
namespace zb_locked {

// True when comparing or hashing the value runs no code of an Object subclass.
bool isPlain(const platform::Value& v);
// Equality that runs no object code; nullopt when only the objects' own
// isEqual can decide.
std::optional<bool> plainEqual(const platform::Value& a, const platform::Value& b);
// The same object for object values; equal for the rest, which have no identity.
bool identical(const platform::Value& a, const platform::Value& b);

struct Undecided {};

// Runs f and answers its result; an exception of the platform's class answers
// the fallback instead (the swallowing operations).
template <class R, class F>
R swallow(R fallback, F&& f) {
    try {
        return f();
    } catch (const platform::Exception&) {
        return fallback;
    }
}

template <class F>
void swallow(F&& f) {
    try {
        f();
    } catch (const platform::Exception&) {
    }
}

// The equality an operation compares contents with. Under the lock it answers
// only what plainEqual can decide and otherwise abandons the locked attempt.
class Equality {
public:
    explicit Equality(bool underLock) : m_underLock(underLock) {}
    bool operator()(const platform::Value& a, const platform::Value& b) const {
        if (!m_underLock) return a == b;
        std::optional<bool> r = plainEqual(a, b);
        if (!r) throw Undecided{};
        return *r;
    }
    bool underLock() const { return m_underLock; }
    // Gives up the locked attempt at once (for comparators and other element code).
    void requireOutsideLock() const {
        if (m_underLock) throw Undecided{};
    }

private:
    bool m_underLock;
};

// What one change hands to the operation: the equality to use and a place for
// the values leaving the collection, released once the lock is free.
class Change {
public:
    explicit Change(bool underLock) : eq(underLock) {}
    Equality eq;
    void discard(platform::Value v) { m_trash.push_back(std::move(v)); }
    void discard(std::shared_ptr<const platform::Array> a) {
        if (a) m_arrays.push_back(std::move(a));
    }

private:
    std::vector<platform::Value> m_trash;
    std::vector<std::shared_ptr<const platform::Array>> m_arrays;
};

template <class State>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(State s) : m_state(std::move(s)) {}

    // f(const State&) under the lock; f must run no element code.
    template <class F>
    auto read(F&& f) const {
        std::lock_guard<platform::SpinLock> guard(m_lock);
        return f(m_state);
    }

    // f(const State&, const Equality&): a question that may compare elements.
    // Answered under the lock when plain equality decides it, otherwise on a
    // copy outside the lock (the answer then holds for the moment of the copy).
    template <class F>
    auto inspect(F&& f) const {
        {
            std::lock_guard<platform::SpinLock> guard(m_lock);
            try {
                return f(m_state, Equality(true));
            } catch (const Undecided&) {
            }
        }
        State copy = read([](const State& s) { return s; });
        return f(copy, Equality(false));
    }

    // f(State&, Change&): a change that may compare elements. The change must
    // look before it alters anything, so that an abandoned locked attempt has
    // left the state as it was.
    template <class F>
    auto transact(F&& f) {
        using R = std::invoke_result_t<F, State&, Change&>;
        if constexpr (std::is_void_v<R>) {
            transact([&](State& s, Change& change) {
                f(s, change);
                return true;
            });
        } else {
            {
                Change change(true);  // declared first: its trash goes after the lock is released
                std::lock_guard<platform::SpinLock> guard(m_lock);
                try {
                    R r = f(m_state, change);
                    ++m_generation;
                    return r;
                } catch (const Undecided&) {
                }
            }
            for (;;) {
                Change change(false);
                uint64_t generation = 0;
                State copy = read([&](const State& s) {
                    generation = m_generation;
                    return s;
                });
                R r = f(copy, change);
                {
                    std::lock_guard<platform::SpinLock> guard(m_lock);
                    if (m_generation == generation) {
                        std::swap(m_state, copy);  // the old state is released below, unlocked
                        ++m_generation;
                        return r;
                    }
                }
                std::this_thread::yield();
            }
        }
    }

private:
    mutable platform::SpinLock m_lock;
    State m_state;
    uint64_t m_generation = 0;
};

// Iterator for range-for over a snapshot taken when the loop begins.
class SnapshotIterator {
public:
    using value_type = platform::Value;
    using difference_type = std::ptrdiff_t;
    SnapshotIterator() = default;
    explicit SnapshotIterator(std::shared_ptr<const platform::Array> items) : m_items(std::move(items)) {}
    const platform::Value& operator*() const { return (*m_items)[m_pos]; }
    const platform::Value* operator->() const { return &(*m_items)[m_pos]; }
    SnapshotIterator& operator++() {
        ++m_pos;
        return *this;
    }
    void operator++(int) { ++m_pos; }
    friend bool operator==(const SnapshotIterator& it, std::default_sentinel_t) { return !it.m_items || it.m_pos >= it.m_items->size(); }

private:
    std::shared_ptr<const platform::Array> m_items;
    size_t m_pos = 0;
};

// The inner table of the dictionary and the set: entries filed under their
// hash, computed once outside the lock, so that the table never hashes an
// element itself and compares elements only through an Equality.
struct HashEntry {
    platform::Value key;
    platform::Value value;  // unused by the set
};

class HashTable {
public:
    using Map = std::unordered_multimap<size_t, HashEntry>;
    using iterator = Map::iterator;
    using const_iterator = Map::const_iterator;

    HashTable() = default;
    explicit HashTable(size_t capacity) { m_map.reserve(capacity); }

    size_t size() const { return m_map.size(); }
    bool empty() const { return m_map.empty(); }
    iterator begin() { return m_map.begin(); }
    iterator end() { return m_map.end(); }
    const_iterator begin() const { return m_map.begin(); }
    const_iterator end() const { return m_map.end(); }

    const_iterator find(const platform::Value& key, size_t hash, const Equality& eq) const {
        auto [b, e] = m_map.equal_range(hash);
        for (auto it = b; it != e; ++it) {
            if (eq(key, it->second.key)) return it;
        }
        return m_map.end();
    }
    iterator find(const platform::Value& key, size_t hash, const Equality& eq) {
        auto [b, e] = m_map.equal_range(hash);
        for (auto it = b; it != e; ++it) {
            if (eq(key, it->second.key)) return it;
        }
        return m_map.end();
    }
    bool contains(const platform::Value& key, size_t hash, const Equality& eq) const { return find(key, hash, eq) != end(); }
    // The entries equal to the keys of the given table, each once (two keys
    // may both equal one entry when equality is not transitive).
    std::vector<iterator> findEach(const HashTable& keys, const Equality& eq) {
        std::vector<iterator> found;
        std::unordered_set<const HashEntry*> seen;
        for (const auto& [h, e] : keys) {
            auto it = find(e.key, h, eq);
            if (it != end() && seen.insert(&it->second).second) found.push_back(it);
        }
        return found;
    }
    // Stores without looking for an equal key: the caller has looked.
    void insertNew(size_t hash, platform::Value key, platform::Value value = {}) { m_map.emplace(hash, HashEntry{std::move(key), std::move(value)}); }
    void erase(iterator it, Change& change) {
        change.discard(std::move(it->second.key));
        change.discard(std::move(it->second.value));
        m_map.erase(it);
    }
    void clear(Change& change) {
        for (auto& [h, e] : m_map) {
            change.discard(std::move(e.key));
            change.discard(std::move(e.value));
        }
        m_map.clear();
    }
    size_t hashAt(const_iterator it) const { return it->first; }

private:
    Map m_map;
};

// A list of values with their hashes, computed outside any lock.
struct Hashed {
    platform::Value value;
    size_t hash;
};
// A table of the given values without repeats (later ones dropped), built
// outside any lock with the values' own equality.
template <class Items>
HashTable uniqueTable(const Items& items) {
    HashTable t(items.size());
    Equality eq(false);
    for (const platform::Value& v : items) {
        size_t h = v.hash();
        if (!t.contains(v, h, eq)) t.insertNew(h, v);
    }
    return t;
}

// The per-element operations of the array and the set, over a snapshot and
// outside the lock: each element's non-null answer for the key, added to out.
template <class Out, class Add>
Out valuesForKey(const platform::Array& items, std::string_view key, Out out, Add add) {
    for (const platform::Value& v : items) {
        platform::Value r = platform::valueForKey(v, key);
        if (!r.isNull()) add(out, std::move(r));
    }
    return out;
}
inline void setValueForKeyOfEach(const platform::Array& items, const platform::Value& value, std::string_view key) {
    for (const platform::Value& v : items) platform::setValueForKey(v, value, key);
}
// Sends the selector to every element, with the argument when there is one.
inline void performSelectorOnEach(const platform::Array& items, std::string_view selector, const platform::Value* argument) {
    for (const platform::Value& v : items) platform::performSelector(v, selector, argument);
}

}  // namespace zb_locked
}  // namespace VEMB_PRISMARA_
