/*
 * Turns a 1024-bit chunk of row ids into collections, text and two stored forms, and reads those
 * forms back. The blob form, written by writeRecord and read by initWithBytes, shifts each word by
 * one; the keyed form stores words unshifted, so their word bytes are not interchangeable. In
 * both, a count of 1024 stands for a full bitmap with no words after it, and an unknown count is
 * stored as it is, to be recounted by a later count().
 */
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
        // Word 0 comes first, but each word prints its highest bit first, so a chunk holding only
        // its start row id begins with 00000001.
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
    // Grow to the largest record, write in place, then trim to the end writeRecord answers. The
    // offset is kept rather than a pointer because resizing may move the bytes.
    size_t at = out.size();
    out.resize(at + kMaxRecordBytes);
    out.resize(static_cast<size_t>(writeRecord(out.data() + at) - out.data()));
}

uint8_t* ZbRidArray::writeRecord(uint8_t* p) const {
    p = putVarint(p, m_startOffset);
    // One relaxed load, since count() on another thread may be filling the cache; the count
    // written and the 1024 test below then agree.
    uint32_t c = std::atomic_ref<uint32_t>(m_ridCount).load(std::memory_order_relaxed);
    p = putVarint(p, c);
    if (c == 1024) return p;
    for (unsigned k = 0; k < kWords64; ++k) {
        uint64_t w = m_array[k];
        // Stored as word + 1 mod 2^32: an empty pair is 01 01, a full one 00 00.
        if (w == 0) {
            p[0] = 1;
            p[1] = 1;
            p += 2;
        } else if (w == ~uint64_t{0}) {
            p[0] = 0;
            p[1] = 0;
            p += 2;
        } else {
            // Low half first. A half of 0xFFFFFFFF wraps to 0 and takes one byte, while 5 is
            // stored as 6.
            p = putVarint32(p, static_cast<uint32_t>(w) + 1);
            p = putVarint32(p, static_cast<uint32_t>(w >> 32) + 1);
        }
    }
    return p;
}

namespace {
// One stored word: its varint minus 1 mod 2^32.
inline bool readWord(const uint8_t*& pos, const uint8_t* end, uint32_t& word) {
    uint64_t v;
    // getVarint35 is given no end, so it is used only with eight bytes left. If it answers 0, pos
    // has not moved and the bounded readVarint starts at the same byte.
    if (end - pos >= 8) {
        if (*pos < 0x80) {
            word = static_cast<uint32_t>(*pos++) - 1;
            return true;
        }
        if (unsigned len = getVarint35(pos, v)) {
            pos += len;
            word = static_cast<uint32_t>(v) - 1;
            return true;
        }
    }
    if (!readVarint(pos, end, v)) return false;
    // A stored 0 becomes 0xFFFFFFFF, undoing the wrap in writeRecord.
    word = static_cast<uint32_t>(v) - 1;
    return true;
}
}  // namespace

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
        // Empty and full pairs first: two one-byte varints.
        if (end - pos >= 2 && !((pos[0] | pos[1]) & 0x80) && pos[0] == pos[1] && pos[0] <= 1) {
            // 01 01 gives an empty word and 00 00 a full one. A mixed 00 01 goes through readWord
            // and gives a full low half and an empty high half.
            m_array[k] = pos[0] ? 0 : ~uint64_t{0};
            pos += 2;
            continue;
        }
        uint32_t lo, hi;
        if (!readWord(pos, end, lo) || !readWord(pos, end, hi)) return false;
        m_array[k] = uint64_t{lo} | (uint64_t{hi} << 32);
    }
    return true;
}

}  // namespace VEMB_PRISMARA_

inline namespace VEMB_PRISMARA_ {

void ZbRidArray::encodeWithCoder(platform::KeyedArchiver& coder) const {
    // The casts keep the bits: a start of 2^64 - 1024 is stored as -1024, and an unknown count as
    // -1; initWithCoder casts both back.
    coder.encodeInt64ForKey(static_cast<int64_t>(m_startOffset), "startOffset");
    uint32_t c = std::atomic_ref<uint32_t>(m_ridCount).load(std::memory_order_relaxed);
    coder.encodeInt32ForKey(static_cast<int32_t>(c), "count");
    if (c == 1024) return;
    platform::Data words;
    // Enough for 32 words of at most five bytes, 160 in all.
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
    // Taken as stored, not checked against the bits; setWord below leaves it alone.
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
        // With fewer than 32 numbers, the remaining words stay zero from the constructor.
        for (const platform::Value& v : a.array()) {
            if (k == 32) break;
            c.setWord(k++, static_cast<uint32_t>(v.unsignedLongLongValue()));
        }
    }
    return c;
}

}  // namespace VEMB_PRISMARA_
