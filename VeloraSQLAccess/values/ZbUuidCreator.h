#pragma once
// Uuid strings: the 16 bytes of a new random uuid in Base64 with "%" in the
// place of "/" and without the trailing "=" characters (22 characters), and
// the conversion to and from the older form that had "/".

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "Value.h"

inline namespace VEMB_PRISMARA_ {

class ZbUuidCreator {
public:
    ZbUuidCreator() = delete;

    // A new uuid string; nullopt when no uuid can be made.
    static std::optional<std::string> newUniversallyUniqueString();
    static std::optional<std::string> universallyUniqueString() { return newUniversallyUniqueString(); }
    // The 22 characters for the bytes of a uuid in the order of its textual form.
    static std::string stringForUuidBytes(const std::array<uint8_t, 16>& bytes);

    // Older to current form: every "/" becomes "%". A string without "/" is
    // answered as it is (the same string for Value arguments).
    static std::string convertUniversallyUniqueString(const std::string& uuid);
    static platform::Value convertUniversallyUniqueString(const platform::Value& uuid);
    // Current to older form: every "%" becomes "/".
    static std::string convertToOldUniversallyUniqueString(const std::string& uuid);
    static platform::Value convertToOldUniversallyUniqueString(const platform::Value& uuid);
    // Element by element, in order; an empty array is answered as it is.
    static platform::Array convertOldUniversallyUniqueStringsToNew(const platform::Array& uuids);
    static platform::Array convertNewUniversallyUniqueStringsToOld(const platform::Array& uuids);
};

}  // namespace VEMB_PRISMARA_
