#pragma once
// One chunk of a row-id list: a bitmap of the 1024 row ids from m_startOffset on.
//
// A plain value (no allocation of its own) so that a list keeps its chunks
// inline and contiguous. The 32 words of 32 bits that the stored forms speak
// of are held as 16 words of 64 bits: 32-bit word k is bits 32*(k&1) .. of
// m_array[k>>1], which keeps "bit b of word w is row id start + 32w + b".

#include <atomic>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>

#include "IndexSet.h"
#include "KeyedArchiver.h"
#include "KeyedUnarchiver.h"
#include "Value.h"

inline namespace VEMB_PRISMARA_ {

// Marks a count that is not known; also used in 64-bit count fields.
inline constexpr uint32_t ZbRidCountUnknown = 0xFFFFFFFFu;

// Popcount is the one instruction the baseline x86-64 target lacks; the loops
// that count many words come in a second build for CPUs that have it, chosen
// at run time (not through ifunc resolvers, which run before sanitizers start).
#if defined(__x86_64__) && !defined(__POPCNT__)
#define ZB_HAVE_POPCNT_BUILD 1
#define ZB_POPCNT_TARGET __attribute__((target("popcnt")))
inline bool zbCpuHasPopcnt() {
    static const bool has = __builtin_cpu_supports("popcnt");
    return has;
}
#else
#define ZB_HAVE_POPCNT_BUILD 0
#define ZB_POPCNT_TARGET
inline bool zbCpuHasPopcnt() { return false; }
#endif

struct ZbRidArray {
    static constexpr unsigned kWords64 = 16;
    static constexpr uint64_t kSpan = 1024;

    uint64_t m_startOffset = 0;
    // Cached; `count() const` may fill it in, so reads and writes through
    // count() are relaxed atomics (a shared read-only list stays race-free).
    mutable uint32_t m_ridCount = 0;
    uint32_t m_reserved = 0;
    uint64_t m_array[kWords64] = {};

    ZbRidArray() = default;
    explicit ZbRidArray(uint64_t offset) : m_startOffset(offset) {}  // initWithOffset:

    uint64_t start() const { return m_startOffset; }
    uint64_t end() const { return m_startOffset + (kSpan - 1); }
    // Written as a difference so that the top chunk (start 2^64 - 1024) works.
    bool inRange(uint64_t rid) const { return rid - m_startOffset < kSpan; }
    int rangeCompare(uint64_t rid) const {
        if (m_startOffset > rid) return 1;
        return inRange(rid) ? 0 : -1;
    }

    // 32-bit view of the bitmap.
    uint32_t word(unsigned k) const { return static_cast<uint32_t>(m_array[k >> 1] >> (32 * (k & 1))); }
    void setWord(unsigned k, uint32_t v) {
        uint64_t& w = m_array[k >> 1];
        unsigned sh = 32 * (k & 1);
        w = (w & ~(uint64_t{0xFFFFFFFF} << sh)) | (uint64_t{v} << sh);
    }

    // Callers pass row ids inside the chunk.
    bool setRid(uint64_t rid) {
        uint64_t off = rid - m_startOffset;
        uint64_t bit = uint64_t{1} << (off & 63);
        uint64_t& w = m_array[off >> 6];
        if (w & bit) return false;
        w |= bit;
        if (m_ridCount != ZbRidCountUnknown) ++m_ridCount;
        return true;
    }
    bool clearRid(uint64_t rid) {
        uint64_t off = rid - m_startOffset;
        uint64_t bit = uint64_t{1} << (off & 63);
        uint64_t& w = m_array[off >> 6];
        if (!(w & bit)) return false;
        w &= ~bit;
        if (m_ridCount != ZbRidCountUnknown) --m_ridCount;
        return true;
    }
    bool isSet(uint64_t rid) const {
        uint64_t off = rid - m_startOffset;
        return off < kSpan && ((m_array[off >> 6] >> (off & 63)) & 1);
    }

    // Count, recounting (and remembering) when unknown.
    uint32_t count() const {
        uint32_t c = std::atomic_ref<uint32_t>(m_ridCount).load(std::memory_order_relaxed);
        if (c != ZbRidCountUnknown) return c;
        c = popcount();
        std::atomic_ref<uint32_t>(m_ridCount).store(c, std::memory_order_relaxed);
        return c;
    }
    uint32_t countRidsNow() {
        m_ridCount = popcount();
        return m_ridCount;
    }
    bool isEmpty() const { return count() == 0; }
    // Whether any bit is set, without touching the count.
    bool anyBits() const {
        uint64_t acc = 0;
        for (unsigned k = 0; k < kWords64; ++k) acc |= m_array[k];
        return acc != 0;
    }
    uint32_t popcount() const {
        uint32_t c = 0;
        for (unsigned k = 0; k < kWords64; ++k) c += static_cast<uint32_t>(std::popcount(m_array[k]));
        return c;
    }

    bool firstRid(uint64_t& rid) const {
        for (unsigned k = 0; k < kWords64; ++k) {
            if (m_array[k]) {
                rid = m_startOffset + 64 * k + static_cast<unsigned>(std::countr_zero(m_array[k]));
                return true;
            }
        }
        return false;
    }
    bool lastRid(uint64_t& rid) const {
        for (unsigned k = kWords64; k-- > 0;) {
            if (m_array[k]) {
                rid = m_startOffset + 64 * k + 63 - static_cast<unsigned>(std::countl_zero(m_array[k]));
                return true;
            }
        }
        return false;
    }
    // Lowest set row id above `after` (which lies below the chunk's end); a row
    // id below the start gives the same as firstRid.
    bool nextRidAfterRid(uint64_t& rid, uint64_t after) const {
        if (after < m_startOffset) return firstRid(rid);
        uint64_t off = after - m_startOffset;
        if (off >= kSpan - 1) return false;
        unsigned k = static_cast<unsigned>(off >> 6);
        unsigned b = static_cast<unsigned>(off & 63);
        uint64_t w = b == 63 ? 0 : m_array[k] & (~uint64_t{0} << (b + 1));
        while (!w) {
            if (++k == kWords64) return false;
            w = m_array[k];
        }
        rid = m_startOffset + 64 * k + static_cast<unsigned>(std::countr_zero(w));
        return true;
    }
    uint64_t _ridFromAddressWithOffset(unsigned wordIndex, unsigned bitIndex) const {
        return m_startOffset + 32 * uint64_t{wordIndex} + bitIndex;
    }

    // Word-wise with a chunk of the same start; the count becomes unknown.
    void andRids(const ZbRidArray& o) {
        for (unsigned k = 0; k < kWords64; ++k) m_array[k] &= o.m_array[k];
        m_ridCount = ZbRidCountUnknown;
    }
    void orRids(const ZbRidArray& o) {
        for (unsigned k = 0; k < kWords64; ++k) m_array[k] |= o.m_array[k];
        m_ridCount = ZbRidCountUnknown;
    }
    void diffRids(const ZbRidArray& o) {
        for (unsigned k = 0; k < kWords64; ++k) m_array[k] &= ~o.m_array[k];
        m_ridCount = ZbRidCountUnknown;
    }
    bool overlapsWith(const ZbRidArray& o) const {
        uint64_t acc = 0;
        for (unsigned k = 0; k < kWords64; ++k) acc |= m_array[k] & o.m_array[k];
        return acc != 0;
    }
    bool isSubsetOf(const ZbRidArray& o) const {
        uint64_t acc = 0;
        for (unsigned k = 0; k < kWords64; ++k) acc |= m_array[k] & ~o.m_array[k];
        return acc == 0;
    }

    // Calls f(rid) for every set row id, ascending.
    template <class F>
    void forEachRid(F&& f) const {
        for (unsigned k = 0; k < kWords64; ++k) {
            uint64_t w = m_array[k];
            uint64_t base = m_startOffset + 64 * k;
            while (w) {
                f(base + static_cast<unsigned>(std::countr_zero(w)));
                w &= w - 1;
            }
        }
    }

    void appendToIndexSet(platform::IndexSet& set) const;
    void appendToArrayOfNumbers(platform::Array& array) const;
    void appendToSetOfNumbers(platform::ValueSet& set) const;

    void empty() {
        for (unsigned k = 0; k < kWords64; ++k) m_array[k] = 0;
        m_ridCount = 0;
    }
    void _setAllRids() {
        for (unsigned k = 0; k < kWords64; ++k) m_array[k] = ~uint64_t{0};
        m_ridCount = 1024;
    }

    // Same start and the same words; counts are not compared.
    bool isEqual(const ZbRidArray& o) const {
        if (m_startOffset != o.m_startOffset) return false;
        uint64_t acc = 0;
        for (unsigned k = 0; k < kWords64; ++k) acc |= m_array[k] ^ o.m_array[k];
        return acc == 0;
    }

    std::string description() const;

    // Blob record: start, count, and unless the count is exactly 1024 the 32
    // words each stored as (word + 1) mod 2^32.
    void appendToData(platform::Data& out) const;
    // The same record written at p, which has kMaxRecordBytes of room;
    // answers the byte after it.
    static constexpr size_t kMaxRecordBytes = 10 + 5 + 32 * 5 + 3;
    uint8_t* writeRecord(uint8_t* p) const;
    // Reads one record from [pos, end), advancing pos. False when the bytes end
    // first or a varint is malformed; pos is then unspecified.
    bool initWithBytes(const uint8_t*& pos, const uint8_t* end);

    // Keyed form: "startOffset", "count" and, unless the count is 1024,
    // "data" holding the 32 words as varints (as they are, no plus 1).
    void encodeWithCoder(platform::KeyedArchiver& coder) const;
    // Also reads the older "array" of numbers in place of "data". Nothing
    // when the words cannot be read (the coder then failed).
    static std::optional<ZbRidArray> initWithCoder(platform::KeyedUnarchiver& coder);
};

static_assert(sizeof(ZbRidArray) == 144);

// A chunk as an object, for keyed archives (the older list form archives its
// chunks one by one).
class ZbRidArrayObject final : public platform::Object, public platform::KeyedArchiving {
public:
    explicit ZbRidArrayObject(const ZbRidArray& chunk) : chunk(chunk) {}
    ZbRidArray chunk;
    std::vector<std::string> classHierarchyForArchiver() const override { return {"ZbRidArray", "NSObject"}; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override { chunk.encodeWithCoder(coder); }
    std::string description() const override { return chunk.description(); }
};
static_assert(std::is_trivially_copyable_v<ZbRidArray>);

}  // namespace VEMB_PRISMARA_
