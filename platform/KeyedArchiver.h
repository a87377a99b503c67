#pragma once
// Writes keyed archives (binary property lists) that KeyedUnarchiver and the
// platform's own unarchiver read. Value kinds are archived as the standard
// classes: numbers, strings and data as plain objects, dates as NSDate,
// arrays as NSArray, sets as NSSet, dictionaries as NSDictionary, null as
// NSNull inside collections (nil elsewhere). Other objects are archived
// when they implement KeyedArchiving; anything else makes the archive fail.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "PropertyList.h"
#include "Value.h"

namespace platform {

class KeyedArchiver;

// Implemented by Object subclasses that can be archived.
class KeyedArchiving {
public:
    virtual ~KeyedArchiving() = default;
    // The archived "$classes" chain, most derived first (for example
    // {"ZbRidList", "NSObject"}); its first name is "$classname".
    virtual std::vector<std::string> classHierarchyForArchiver() const = 0;
    virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
};

class KeyedArchiver {
public:
    static constexpr size_t kMaxDepth = 200;

    KeyedArchiver();
    KeyedArchiver(const KeyedArchiver&) = delete;
    KeyedArchiver& operator=(const KeyedArchiver&) = delete;

    // The archive of one root object under "root"; nothing when it cannot be archived.
    static std::optional<Data> archivedDataWithRootObject(const Value& root);

    // At the top level these write the keys of "$top"; inside encodeWithCoder
    // they write keys of the object being archived.
    void encodeObjectForKey(const Value& object, const std::string& key);
    void encodeInt64ForKey(int64_t value, const std::string& key);
    void encodeInt32ForKey(int32_t value, const std::string& key);
    void encodeBoolForKey(bool value, const std::string& key);
    void encodeDoubleForKey(double value, const std::string& key);
    void encodeBytesForKey(const uint8_t* bytes, size_t size, const std::string& key);
    void encodeBytesForKey(const Data& bytes, const std::string& key) { encodeBytesForKey(bytes.data(), bytes.size(), key); }

    // True once something could not be archived.
    bool failed() const { return m_failed; }

    // The archive so far, as a property list and as binary plist bytes
    // (nothing once anything failed).
    Value archivePropertyList() const;
    std::optional<Data> encodedData() const;

private:
    Array m_objects;
    Dictionary m_top;
    std::vector<Dictionary*> m_frames;  // the object dictionary being written
    std::unordered_map<std::string, uint64_t> m_classRecords;
    std::unordered_map<std::string, uint64_t> m_strings;
    std::unordered_map<const Object*, uint64_t> m_shared;
    size_t m_depth = 0;
    bool m_failed = false;

    Dictionary& current() { return m_frames.empty() ? m_top : *m_frames.back(); }
    uint64_t encodeValue(const Value& v, bool inCollection);
    uint64_t addObject(Value v);
    uint64_t classRecord(const std::vector<std::string>& hierarchy);
    uint64_t encodeClassObject(const std::vector<std::string>& hierarchy, Dictionary body);
};

}  // namespace platform
