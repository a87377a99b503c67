#pragma once
// Property lists, XML and binary, to and from Value.
//
// Plist kinds map onto Value kinds: boolean -> Bool, integer -> Int (or UInt
// above INT64_MAX), real -> Double, string -> String, data -> Data,
// date -> Date, array -> Array, dictionary -> Dictionary, and the keyed
// archives' UID -> an Object of class Uid. Null, sets and other objects
// have no plist form: writing them answers nothing.
//
// Every reader answers the null Value ("nothing") on bad input: wrong
// format, truncation, counts or offsets outside the data, cycles, nesting
// deeper than PropertyListLimits::maxDepth, more objects than
// PropertyListLimits::maxObjects.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Value.h"

namespace platform {

// A reference into the object table of a keyed archive.
class Uid final : public Object {
public:
    explicit Uid(uint64_t value) : m_value(value) {}
    uint64_t value() const { return m_value; }
    std::string description() const override;
    bool isEqual(const Object& other) const override;
    size_t hash() const override;

private:
    uint64_t m_value;
};

// A Value holding a Uid.
Value uidValue(uint64_t value);
// The Uid a value holds, or nullptr.
const Uid* asUid(const Value& v);

enum class PropertyListFormat { XML, Binary };

struct PropertyListLimits {
    size_t maxDepth = 512;          // nesting of arrays and dictionaries
    size_t maxObjects = 1u << 20;   // values produced, counting shared ones each time
};

// Reads either format (binary when the bytes begin with "bplist00").
// `format`, when given, receives the format that was read.
Value propertyListFromData(const uint8_t* bytes, size_t size, PropertyListFormat* format = nullptr,
                           const PropertyListLimits& limits = {});
Value propertyListFromData(const Data& data, PropertyListFormat* format = nullptr,
                           const PropertyListLimits& limits = {});

// Nothing when the value holds a kind without a plist form or nests too deep,
// and for XML when a text is one XML 1.0 cannot hold (below).
std::optional<Data> dataFromPropertyList(const Value& plist, PropertyListFormat format);

// Whether every text of the property list (strings and keys) is one that an
// XML 1.0 document can hold: well-formed UTF-8 without the control
// characters other than tab, newline and return, and without U+FFFE and
// U+FFFF. XML 1.0 has no escape for the others, and readers refuse them.
// False too for nesting deeper than the limit.
bool propertyListTextsFitXml(const Value& plist, size_t maxDepth = 512);

// Files larger than this are not read.
constexpr size_t kMaxPropertyListFileSize = size_t{64} << 20;

Value propertyListFromFile(const std::string& path, PropertyListFormat* format = nullptr,
                           const PropertyListLimits& limits = {});
// Writes through a temporary file in the same folder renamed over `path`,
// so readers see the old file or the new one, never a part.
bool writePropertyListToFile(const Value& plist, const std::string& path, PropertyListFormat format);

}  // namespace platform
