#pragma once
// A pasteboard: named types, each holding the bytes of one property list.
// Any program can write any type, so what a reader gets back is outside
// input: bytes of any size up to kMaxPasteboardDataSize, read by the bounded
// property-list reader.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Value.h"

class VEPasteboard {
public:
    // Larger data is refused by the writers.
    static constexpr size_t kMaxPasteboardDataSize = size_t{64} << 20;

    // The one pasteboard that copy and paste use.
    static std::shared_ptr<VEPasteboard> generalPasteboard();
    // A pasteboard of its own, as a drag uses.
    static std::shared_ptr<VEPasteboard> pasteboardWithUniqueName();

    VEPasteboard() = default;

    // Adds the types that are not declared yet; their data is cleared. The
    // owner is held weakly. Answers the change count.
    int64_t addTypesOwner(const std::vector<std::string>& types, const std::shared_ptr<platform::Object>& owner);
    // Clears the pasteboard and declares these types. Answers the change count.
    int64_t declareTypesOwner(const std::vector<std::string>& types, const std::shared_ptr<platform::Object>& owner);
    std::vector<std::string> types() const;
    int64_t changeCount() const;

    // Stores the value as an XML property list. False when the type is not
    // declared, the value has no property-list form, or a text of it holds a
    // character XML 1.0 cannot (a control character, ill-formed UTF-8):
    // nothing is stored then.
    bool setPropertyListForType(const platform::Value& plist, const std::string& type);
    // Stores the bytes as they are. False when the type is not declared or
    // the data is too large.
    bool setDataForType(platform::Data data, const std::string& type);
    std::optional<platform::Data> dataForType(const std::string& type) const;
    // The data of the type read as a property list (either format); the null
    // value when there is none or it does not read.
    platform::Value propertyListForType(const std::string& type) const;

private:
    struct Entry {
        std::string type;
        std::optional<platform::Data> data;
    };
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::weak_ptr<platform::Object> m_owner;
    int64_t m_changeCount = 0;
};
