// Keyed archives holding row-id lists (stored album data): any bytes must
// decode to a sound list or to nothing.
#include <cstddef>
#include <cstdint>

#include "KeyedUnarchiver.h"
#include "ZbLockedRidList.h"
#include "ZbRidList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::KeyedUnarchiver u(data, size);
    ZbRidList::mapArchiveClassNames(u);
    std::optional<platform::Value> v = u.decodeTopLevelObjectForKey("root");
    if (!v) return 0;
    auto l = v->objectAs<ZbRidList>();
    if (!l) return 0;
    // The chunks are read between lock and unlock; the count and the set operations come after.
    l->lock();
    uint64_t total = 0, prev = 0;
    bool first = true;
    for (const ZbRidArray& c : l->ridArrays()) {
        // The first flag lets the opening chunk start at 0, which equals prev's initial value.
        // After that, offsets 0, 1024, 4096 pass, while a repeated 1024 traps.
        if (c.m_startOffset % 1024 || (!first && c.m_startOffset <= prev) || !c.anyBits()) __builtin_trap();
        total += c.popcount();
        prev = c.m_startOffset;
        first = false;
    }
    l->unlock();
    if (l->count() != total) __builtin_trap();
    auto copy = l->copy();
    copy->orRids(l.get());
    // The copy holds just the list's own rows, so subtracting the list must leave nothing.
    copy->diffRids(l.get());
    if (!copy->isEmpty()) __builtin_trap();
    return 0;
}
