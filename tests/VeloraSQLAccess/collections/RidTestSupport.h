/*
 * Builds row-id lists from plain sets, reads them back and checks their internal structure, so
 * that tests can compare a ZbRidList with a std::set model. The random generator supplies id sets
 * for such comparisons, and the byte helpers put together encoded blobs by hand.
 */
#pragma once
// Helpers shared by the row-id list tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ZbLockedRidList.h"
#include "ZbRidIter.h"
#include "ZbRidList.h"

namespace ridtest {

using Ids = std::set<uint64_t>;

// The set hands over its ids ascending and without duplicates, so this does not exercise unordered
// or repeated insertion.
inline std::shared_ptr<ZbRidList> makeList(const Ids& ids) {
    auto l = std::make_shared<ZbRidList>();
    for (uint64_t r : ids) l->setRid(r);
    return l;
}

// Ids is named explicitly so that the call picks the set overload; passing the braces' list on
// would call this function again.
inline std::shared_ptr<ZbRidList> makeList(std::initializer_list<uint64_t> ids) { return makeList(Ids(ids)); }

// A set hides repeated or unordered visits. soundList() makes up for the repeats by also comparing
// counts.
inline Ids idsOf(const ZbRidList& l) {
    Ids s;
    l.forEachRid([&](uint64_t r) { s.insert(r); });
    return s;
}

// The ids a list holds, its invariants checked on the way: chunks ascending
// on the 1024 grid, none empty, counts either unknown or right.
inline ::testing::AssertionResult soundList(const ZbRidList& l, const Ids& expected) {
    // The lock is held just long enough to copy the chunks; the checks then run on a snapshot,
    // after it is released.
    l.lock();
    auto chunks = l.ridArrays();
    std::vector<ZbRidArray> copy(chunks.begin(), chunks.end());
    l.unlock();
    uint64_t total = 0;
    for (size_t i = 0; i < copy.size(); ++i) {
        const ZbRidArray& c = copy[i];
        if (c.m_startOffset % 1024) return ::testing::AssertionFailure() << "chunk " << i << " off the grid";
        // The comparison is strict, so two chunks with the same start offset fail as well.
        if (i && c.m_startOffset <= copy[i - 1].m_startOffset) return ::testing::AssertionFailure() << "chunk " << i << " out of order";
        uint32_t pc = c.popcount();
        if (!pc) return ::testing::AssertionFailure() << "chunk " << i << " empty";
        if (c.m_ridCount != ZbRidCountUnknown && c.m_ridCount != pc)
            return ::testing::AssertionFailure() << "chunk " << i << " count " << c.m_ridCount << " != " << pc;
        total += pc;
    }
    // count() may come from stored counts, while total is summed from the bits; both must match
    // the model.
    if (l.count() != expected.size()) return ::testing::AssertionFailure() << "count " << l.count() << " != " << expected.size();
    if (total != expected.size()) return ::testing::AssertionFailure() << "bits " << total << " != " << expected.size();
    Ids got = idsOf(l);
    if (got != expected) return ::testing::AssertionFailure() << "ids differ";
    // The emptiness test must come first, since an empty set has no element to dereference.
    if (!expected.empty() && (l.firstRid() != *expected.begin() || l.lastRid() != *expected.rbegin()))
        return ::testing::AssertionFailure() << "first/last wrong";
    return ::testing::AssertionSuccess();
}

// Random id sets of mixed shapes: dense runs with holes, medium, sparse,
// clustered at the top of the 64-bit range.
inline Ids randomIds(std::mt19937_64& rng, int shape) {
    Ids s;
    std::uniform_int_distribution<int> nDist(0, 400);
    int n = nDist(rng);
    switch (shape % 5) {
        case 0: {  // dense
            // The base is a multiple of 1024, so 4000 candidates touch four chunks: three in full
            // range and 928 slots of the fourth.
            uint64_t base = (rng() % 8) * 1024;
            for (uint64_t r = base; r < base + 4000; ++r)
                if (rng() % 10) s.insert(r);
            break;
        }
        case 1:  // medium
            for (int k = 0; k < n; ++k) s.insert(rng() % 20000);
            break;
        case 2:  // sparse
            for (int k = 0; k < n / 4; ++k) s.insert(rng() % (uint64_t{1} << 40));
            break;
        case 3:  // top of range
            for (int k = 0; k < n; ++k) s.insert(UINT64_MAX - rng() % 3000);
            break;
        default:  // a few ids near chunk edges
            for (int k = 0; k < n / 8; ++k) {
                uint64_t c = rng() % 16;
                // Picks the first or the last slot of a chunk, for instance 2048 or 3071 when c is
                // 2.
                s.insert(c * 1024 + (rng() % 2 ? 0 : 1023));
            }
            break;
    }
    return s;
}

// The count field as stored (the blob's second varint).
inline uint64_t storedCount(const ZbRidList& l) {
    platform::Data d = l.encodeAsData();
    const uint8_t* p = d.data() + 1;
    uint64_t v = 0;
    for (unsigned sh = 0;; sh += 7) {
        v |= uint64_t{static_cast<uint8_t>(*p & 0x7F)} << sh;
        if (!(*p++ & 0x80)) break;
    }
    return v;
}

// Takes int so that literals such as 0xFF need no cast at the call; the low eight bits are kept.
inline platform::Data bytes(std::initializer_list<int> b) {
    platform::Data d;
    for (int x : b) d.push_back(static_cast<uint8_t>(x));
    return d;
}

inline void append(platform::Data& d, std::initializer_list<int> b) {
    for (int x : b) d.push_back(static_cast<uint8_t>(x));
}

inline void appendRepeat(platform::Data& d, int byte, int times) {
    for (int k = 0; k < times; ++k) d.push_back(static_cast<uint8_t>(byte));
}

}  // namespace ridtest
