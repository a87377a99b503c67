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

inline namespace VEMB_PRISMARA_ {

void ZbRidArray::encodeWithCoder(platform::KeyedArchiver& coder) const {
    coder.encodeInt64ForKey(static_cast<int64_t>(m_startOffset), "startOffset");
    uint32_t c = std::atomic_ref<uint32_t>(m_ridCount).load(std::memory_order_relaxed);
    coder.encodeInt32ForKey(static_cast<int32_t>(c), "count");
    if (c == 1024) return;
    platform::Data words;
    words.reserve(192);
    for (unsigned k = 0; k < 32; ++k) appendVarint(words, word(k));
    coder.encodeObjectForKey(platform::Value(std::move(words)), "data");
}

std::optional<ZbRidArray> ZbRidArray::initWithCoder(platform::KeyedUnarchiver& coder) {
    ZbRidArray c(static_cast<uint64_t>(coder.decodeInt64ForKey("startOffset")));
    uint32_t count = static_cast<uint32_t>(coder.decodeInt32ForKey("count"));
    if (count == 1024) {
        c._setAllRids();
        return c;
    }
    c.m_ridCount = count;
    if (coder.containsValueForKey("data")) {
        std::optional<platform::Data> d = coder.decodeBytesForKey("data");
        if (!d) return std::nullopt;
        const uint8_t* pos = d->data();
        const uint8_t* end = pos + d->size();
        for (unsigned k = 0; k < 32; ++k) {
            uint64_t w;
            if (!readVarint(pos, end, w)) {
                coder.failWithReason("chunk words end early");
                return std::nullopt;
            }
            c.setWord(k, static_cast<uint32_t>(w));
        }
    } else if (coder.containsValueForKey("array")) {
        platform::Value a = coder.decodeObjectForKey("array");
        if (coder.failed()) return std::nullopt;
        // One word per number; numbers beyond the 32 words have nowhere to go.
        unsigned k = 0;
        for (const platform::Value& v : a.array()) {
            if (k == 32) break;
            c.setWord(k++, static_cast<uint32_t>(v.unsignedLongLongValue()));
        }
    }
    return c;
}

}  // namespace VEMB_PRISMARA_
