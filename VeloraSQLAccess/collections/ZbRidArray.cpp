#include "ZbRidArray.h"

#include <cstdio>

#include "ZbVarint.h"

inline namespace VEMB_PRISMARA_ {

void ZbRidArray::appendToIndexSet(platform::IndexSet& set) const {
    forEachRid([&](uint64_t rid) { set.addIndex(rid); });
}

void ZbRidArray::appendToArrayOfNumbers(platform::Array& array) const {
    forEachRid([&](uint64_t rid) { array.emplace_back(rid); });
}

void ZbRidArray::appendToSetOfNumbers(platform::ValueSet& set) const {
    forEachRid([&](uint64_t rid) { set.insert(platform::Value(rid)); });
}

std::string ZbRidArray::description() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "ZbRidArray at %lu: ", static_cast<unsigned long>(m_startOffset));
    std::string s = buf;
    if (!isEmpty()) {
        for (unsigned k = 0; k < 32; ++k) {
            if (k % 8 == 0) s += '\n';
            std::snprintf(buf, sizeof buf, "%.8X ", word(k));
            s += buf;
        }
        s += '\n';
    }
    return s;
}

void ZbRidArray::appendToData(platform::Data& out) const {
    appendVarint(out, m_startOffset);
    uint32_t c = std::atomic_ref<uint32_t>(m_ridCount).load(std::memory_order_relaxed);
    appendVarint(out, c);
    if (c == 1024) return;
    for (unsigned k = 0; k < kWords64; ++k) {
        uint64_t w = m_array[k];
        for (unsigned half = 0; half < 2; ++half) {
            uint32_t v = static_cast<uint32_t>(w >> (32 * half)) + 1;  // mod 2^32: full word -> 0
            if (v < 0x80) {
                out.push_back(static_cast<uint8_t>(v));
            } else {
                appendVarint(out, v);
            }
        }
    }
}

bool ZbRidArray::initWithBytes(const uint8_t*& pos, const uint8_t* end) {
    uint64_t start, count;
    if (!readVarint(pos, end, start) || !readVarint(pos, end, count)) return false;
    m_startOffset = start;
    if (count == 1024) {
        _setAllRids();
        return true;
    }
    // The count field is 32 bits wide; a wider stored value cannot be a count.
    m_ridCount = count > 0xFFFFFFFFu ? ZbRidCountUnknown : static_cast<uint32_t>(count);
    for (unsigned k = 0; k < kWords64; ++k) {
        uint64_t lo, hi;
        if (!readVarint(pos, end, lo) || !readVarint(pos, end, hi)) return false;
        m_array[k] = uint64_t{static_cast<uint32_t>(lo - 1)} | (uint64_t{static_cast<uint32_t>(hi - 1)} << 32);
    }
    return true;
}

}  // namespace VEMB_PRISMARA_
