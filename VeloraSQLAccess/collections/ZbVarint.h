#pragma once
// Unsigned LEB128 varints, the integer encoding of every compact byte form
// (row-id list blob, key-list blob).

#include <cstddef>
#include <cstdint>

#include "Value.h"

inline namespace VEMB_PRISMARA_ {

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
