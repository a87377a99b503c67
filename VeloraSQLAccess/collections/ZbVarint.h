#pragma once
// Unsigned LEB128 varints, the integer encoding of every compact byte form
// (row-id list blob, key-list blob).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Value.h"

inline namespace VEMB_PRISMARA_ {

// Writes v in shortest form at p and answers the byte after it; p needs 10
// bytes of room.
inline uint8_t* putVarint(uint8_t* p, uint64_t v) {
    while (v >= 0x80) {
        *p++ = static_cast<uint8_t>(v | 0x80);
        v >>= 7;
    }
    *p++ = static_cast<uint8_t>(v);
    return p;
}

// The same for a 32-bit value without a loop; p needs 8 bytes of room (all
// 8 are written, the bytes past the varint with junk).
inline uint8_t* putVarint32(uint8_t* p, uint32_t v) {
    if (v < 0x80) {
        *p = static_cast<uint8_t>(v);
        return p + 1;
    }
    if constexpr (std::endian::native != std::endian::little) return putVarint(p, v);
    // Spread the 7-bit groups one byte apart and mark all but the last.
    uint64_t x = (v & 0x7Fu) | (uint64_t{v & 0x3F80u} << 1) | (uint64_t{v & 0x1FC000u} << 2) |
                 (uint64_t{v & 0xFE00000u} << 3) | (uint64_t{v & 0xF0000000u} << 4);
    static constexpr uint8_t kLen[33] = {5, 5, 5, 5, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3,
                                         3, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1};
    unsigned len = kLen[std::countl_zero(v)];  // 2 to 5 here
    x |= 0x8080808080ull & ((uint64_t{1} << (8 * (len - 1))) - 1);
    std::memcpy(p, &x, 8);
    return p + len;
}

// Reads a varint of at most 5 bytes (35 bits) from p, which must have 8
// readable bytes; answers its length, or 0 when it is longer (read it with
// readVarint then).
inline unsigned getVarint35(const uint8_t* p, uint64_t& value) {
    if constexpr (std::endian::native != std::endian::little) return 0;
    uint64_t x;
    std::memcpy(&x, p, 8);
    uint64_t stops = ~x & 0x8080808080ull;
    if (!stops) return 0;
    unsigned len = (static_cast<unsigned>(std::countr_zero(stops)) >> 3) + 1;
    x &= ~uint64_t{0} >> (64 - 8 * len);
    value = (x & 0x7F) | ((x >> 1) & 0x3F80) | ((x >> 2) & 0x1FC000) | ((x >> 3) & 0xFE00000) |
            ((x >> 4) & 0x7F0000000ull);
    return len;
}

// Shortest form.
inline void appendVarint(platform::Data& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}

// Reads one varint of any length up to 64 bits, advancing pos. False when the
// bytes end inside the varint or the value needs more than 64 bits; pos is then
// left where it was.
inline bool readVarint(const uint8_t*& pos, const uint8_t* end, uint64_t& value) {
    const uint8_t* p = pos;
    if (p < end && *p < 0x80) {  // one-byte fast path: empty and full words, small counts
        value = *p;
        pos = p + 1;
        return true;
    }
    uint64_t v = 0;
    for (unsigned shift = 0; p < end; shift += 7) {
        uint8_t b = *p++;
        if (shift == 63) {
            // Tenth byte: only its lowest bit fits in 64 bits.
            if (b & 0x7E) return false;
        } else if (shift > 63) {
            // Overlong zero padding beyond ten bytes.
            if (b & 0x7F) return false;
        }
        if (shift < 64) v |= static_cast<uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) {
            value = v;
            pos = p;
            return true;
        }
    }
    return false;
}

}  // namespace VEMB_PRISMARA_
