#pragma once
// A range of positions in a collection, and the index that means "not found".

#include <cstdint>
#include <limits>

namespace platform {

inline constexpr uint64_t NotFound = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

struct Range {
    uint64_t location = 0;
    uint64_t length = 0;
    // False as well when location + length overflows.
    bool fitsIn(uint64_t count) const { return location <= count && length <= count - location; }
    friend bool operator==(const Range&, const Range&) = default;
};

}  // namespace platform
