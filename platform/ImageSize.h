#pragma once
// The pixel size of a JPEG or PNG image from its header, as stored: an
// orientation tag does not swap it. Image files are untrusted bytes, so only a
// bounded prefix is ever looked at.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct PixelSize {
    uint64_t width = 0;
    uint64_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The header must lie within this many bytes from the start.
inline constexpr size_t kMaxImageHeaderBytes = 4 * 1024 * 1024;

// Nothing for a missing or unreadable file, anything but a regular file, a
// format other than JPEG and PNG, or a header that is damaged or does not end
// within the bound.
std::optional<PixelSize> imagePixelSize(const std::string& path);
std::optional<PixelSize> imagePixelSizeFromBytes(const uint8_t* bytes, size_t size);

}  // namespace platform
