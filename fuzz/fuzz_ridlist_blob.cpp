// Row-id list blobs from stored columns: any bytes must read as a sound list
// or as nothing, and what reads must survive the set operations.
#include <cstddef>
#include <cstdint>

#include "ZbRidIter.h"
#include "ZbRidList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::Data d(data, data + size);
    auto l = ZbRidList::initWithData(&d);
    if (!l) return 0;
    // Chunks ascending on the grid and non-empty; counts agree with the bits.
    uint64_t total = 0, prev = 0;
    bool first = true;
    for (const ZbRidArray& c : l->ridArrays()) {
        if (c.m_startOffset % 1024 || (!first && c.m_startOffset <= prev) || !c.anyBits()) __builtin_trap();
        if (c.m_ridCount != ZbRidCountUnknown && c.m_ridCount != c.popcount()) __builtin_trap();
        total += c.popcount();
        prev = c.m_startOffset;
        first = false;
    }
    if (l->count() != total) __builtin_trap();
    platform::Data again = l->encodeAsData();
    auto back = ZbRidList::initWithData(&again);
    if (!back || !back->isEqual(*l)) __builtin_trap();
    auto other = l->copy();
    other->orRids(back.get());
    other->andRids(l.get());
    if (!other->isEqual(*l)) __builtin_trap();
    other->diffRids(back.get());
    if (!other->isEmpty()) __builtin_trap();
    ZbRidIter it(l);
    uint64_t r, last = 0, n = 0;
    while (it.nextRid(r)) {
        if (n && r <= last) __builtin_trap();
        last = r;
        ++n;
    }
    if (n != total) __builtin_trap();
    return 0;
}
