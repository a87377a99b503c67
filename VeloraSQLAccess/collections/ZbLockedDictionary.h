#pragma once
// A mutable dictionary that many threads may use at once: every operation runs
// under one spin lock, enumeration walks a snapshot of the keys. Keys are any
// values (strings, numbers, objects); values are any non-null values.
//
// keysSortedByValueUsingSelector and the file writers drop the platform's
// exceptions; every other operation passes them on. setObjectForKey with a
// null object or key and removeObjectForKey with a null key do nothing.
// Element code never runs under the lock: see ZbLockedStorage.h.

#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ClassDescriptor.h"
#include "Enumerator.h"
#include "Value.h"
#include "ZbLockedStorage.h"

inline namespace VEMB_PRISMARA_ {

class ZbLockedDictionary : public platform::Object {
public:
    PLATFORM_DECLARE_CLASS()
    using Array = platform::Array;
    using Value = platform::Value;
    using Entries = std::vector<std::pair<Value, Value>>;  // key, object

    // Initializers.
    ZbLockedDictionary() = default;
    explicit ZbLockedDictionary(size_t capacity);                             // initWithCapacity:
    explicit ZbLockedDictionary(const platform::Dictionary& other);           // initWithDictionary:
    ZbLockedDictionary(const platform::Dictionary& other, bool copyItems);    // values are shared, being immutable
    explicit ZbLockedDictionary(const Entries& entries);                      // later keys replace earlier equal ones
    ZbLockedDictionary(const ZbLockedDictionary& other);                      // initWithDictionary: of a locked one
    ZbLockedDictionary& operator=(const ZbLockedDictionary&) = delete;
    // initWithObjects:forKeys:; raises kInvalidArgumentException when the counts differ.
    ZbLockedDictionary(const Array& objects, const Array& keys);
    ZbLockedDictionary(const Value* objects, const Value* keys, size_t count);  // initWithObjects:forKeys:count:
    // Property-list dictionary files; nullptr when the file holds no dictionary.
    static std::shared_ptr<ZbLockedDictionary> initWithContentsOfFile(const std::string& path);
    static std::shared_ptr<ZbLockedDictionary> initWithContentsOfURL(const std::string& url);

    // Class factories (always a ZbLockedDictionary).
    static std::shared_ptr<ZbLockedDictionary> dictionary() { return std::make_shared<ZbLockedDictionary>(); }
    static std::shared_ptr<ZbLockedDictionary> dictionaryWithCapacity(size_t capacity) { return std::make_shared<ZbLockedDictionary>(capacity); }
    // Object, key pairs up to the first null object or null key.
    template <class... V>
    static std::shared_ptr<ZbLockedDictionary> dictionaryWithObjectsAndKeys(const V&... objectsAndKeys) {
        return std::make_shared<ZbLockedDictionary>(pairsUpToFirstNull({Value(objectsAndKeys)...}));
    }
    static std::shared_ptr<ZbLockedDictionary> dictionaryWithObjectsForKeys(const Array& objects, const Array& keys) {
        return std::make_shared<ZbLockedDictionary>(objects, keys);
    }
    static std::shared_ptr<ZbLockedDictionary> dictionaryWithObjectsForKeysCount(const Value* objects, const Value* keys, size_t count) {
        return std::make_shared<ZbLockedDictionary>(objects, keys, count);
    }
    static std::shared_ptr<ZbLockedDictionary> dictionaryWithDictionary(const platform::Dictionary& other) {
        return std::make_shared<ZbLockedDictionary>(other);
    }
    static std::shared_ptr<ZbLockedDictionary> dictionaryWithContentsOfFile(const std::string& path) { return initWithContentsOfFile(path); }
    static std::shared_ptr<ZbLockedDictionary> dictionaryWithContentsOfURL(const std::string& url) { return initWithContentsOfURL(url); }
    // An empty dictionary for a null object (stored through setValueForKey).
    static std::shared_ptr<ZbLockedDictionary> dictionaryWithObjectForKey(const Value& object, const std::string& key);

    // Swallowing.
    std::optional<Array> keysSortedByValueUsingSelector(std::string_view selector) const;
    bool writeToURLAtomically(const std::string& url, bool atomically) const;
    bool writeToFileAtomically(const std::string& path, bool atomically) const;

    // Plain.
    size_t count() const;
    Value objectForKey(const Value& key) const;
    void setObjectForKey(const Value& object, const Value& key);
    void removeObjectForKey(const Value& key);
    void removeObjectsForKeys(const Array& keys);
    void removeAllObjects();
    void setDictionary(const platform::Dictionary& other);
    void setDictionary(const ZbLockedDictionary& other);
    void addEntriesFromDictionary(const platform::Dictionary& other);
    void addEntriesFromDictionary(const ZbLockedDictionary& other);
    // Key-value forms: "@count" is the count, other keys starting with "@" raise
    // kUnknownKeyException, every other key is objectForKey.
    Value valueForKey(std::string_view key) const override;
    // A null value removes the key.
    void setValueForKey(const Value& value, std::string_view key);
    // The first step of the path is looked up in one locked step; the rest of the
    // path is read from that value outside the lock.
    Value valueForKeyPath(std::string_view keyPath) const override;
    Array objectsForKeysNotFoundMarker(const Array& keys, const Value& marker) const;
    bool isEqualToDictionary(const platform::Dictionary& other) const;
    bool isEqualToDictionary(const ZbLockedDictionary& other) const;
    Array allKeys() const;
    Array allValues() const;
    Array allKeysForObject(const Value& object) const;
    std::string description() const override;
    std::string descriptionWithLocale(const Value& locale) const;
    std::string descriptionWithLocaleIndent(const Value& locale, uint64_t level) const;
    std::string descriptionInStringsFileFormat() const;

    // Snapshots.
    platform::Enumerator keyEnumerator() const;
    platform::Enumerator objectEnumerator() const;
    zb_locked::SnapshotIterator begin() const;  // over the keys
    std::default_sentinel_t end() const { return {}; }
    Entries entries() const;

    // Copies are new locked dictionaries read through the receiver's lock.
    std::shared_ptr<ZbLockedDictionary> copy() const { return mutableCopy(); }
    std::shared_ptr<ZbLockedDictionary> mutableCopy() const { return std::make_shared<ZbLockedDictionary>(*this); }

private:
    zb_locked::Guarded<zb_locked::HashTable> m_dictionary;

    static Entries pairsUpToFirstNull(std::initializer_list<Value> objectsAndKeys);
    static Entries entriesOf(const platform::Dictionary& d);
    void addEntries(const Entries& entries);
    void replaceEntries(const Entries& entries);
    bool equalsEntries(const Entries& entries) const;
};

}  // namespace VEMB_PRISMARA_
