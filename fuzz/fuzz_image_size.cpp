// Image pixel size: any bytes. A size found must be sane, and bytes appended
// after the input must not change it (the header reader stops at the header).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ImageSize.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::optional<PixelSize> got = imagePixelSizeFromBytes(data, size);
    if (!got) return 0;
    if (got->width == 0 || got->height == 0 || got->width > (1u << 24) || got->height > (1u << 24)) __builtin_trap();
    std::vector<uint8_t> longer(data, data + size);
    longer.insert(longer.end(), 300, 0xff);
    if (imagePixelSizeFromBytes(longer.data(), longer.size()) != got) __builtin_trap();
    return 0;
}
