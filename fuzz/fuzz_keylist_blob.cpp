// Key-list blobs from stored columns: any bytes must read as a sound list or
// as nothing, quickly, and what reads must write and read back the same.
#include <cstddef>
#include <cstdint>

#include "ZbKeyList.h"
#include "ZbKeyListIter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::Data d(data, data + size);
    auto l = ZbKeyList::initWithData(&d);
    if (!l) return 0;
    uint64_t total = 0;
    for (uint64_t i = 0; i < l->_pageCount(); ++i) {
        const ZbKeyPage* p = l->_pageAtIndex(i);
        if (p->isEmpty()) __builtin_trap();
        if (i && l->_pageAtIndex(i - 1)->lastKey() >= p->firstKey()) __builtin_trap();
        total += p->count();
    }
    if (l->count() != total) __builtin_trap();
    platform::Data again = l->encodeAsData();
    auto back = ZbKeyList::initWithData(&again);
    if (!back || !back->isEqual(*l) || back->encodeAsData() != again) __builtin_trap();
    ZbKeyListIter it(l);
    uint64_t k, v, last = 0, n = 0;
    while (it.nextKeyData(k, &v)) {
        if (n && k <= last) __builtin_trap();
        if (l->dataForKey(k) != v) __builtin_trap();
        last = k;
        ++n;
    }
    if (n != total) __builtin_trap();
    return 0;
}
