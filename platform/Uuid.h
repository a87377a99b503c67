#pragma once
// Random (version 4) uuids from the kernel's random source, and their text
// form: 8-4-4-4-12 hexadecimal digits, upper case.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct Uuid {
    std::array<uint8_t, 16> bytes{};

    // 16 random bytes with the version-4 and RFC 4122 variant bits set.
    static Uuid random();
    // Accepts either case; anything but exactly 8-4-4-4-12 hex digits answers nullopt.
    static std::optional<Uuid> fromString(std::string_view text);
    // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
    std::string string() const;
    bool isNull() const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
};

// Fills the buffer from getrandom (falling back to /dev/urandom).
void randomBytes(void* buffer, size_t length);

}  // namespace platform
