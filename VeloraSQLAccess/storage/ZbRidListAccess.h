#pragma once
// What the SQL layer needs of a row-id list: a consistent snapshot, its count
// and an ascending walk. Kept in one place so statements bind lists the same
// way whether as "?" marks or through zb_list.

#include <cstdint>
#include <memory>

#include "Value.h"

#ifdef ZB_HAVE_RID_LISTS
#include "ZbRidIter.h"
#include "ZbRidList.h"
#endif

inline namespace VEMB_PRISMARA_ {

// A copy taken under the list's own lock, so that counting and binding one run
// see the same ids even while another thread changes a locked list.
platform::ObjectPtr zbRidListSnapshot(const platform::Value& list);
uint64_t zbRidListCount(const platform::ObjectPtr& snapshot);

template <class F>
void zbForEachRid(const platform::ObjectPtr& snapshot, F&& f) {
#ifdef ZB_HAVE_RID_LISTS
    auto list = std::static_pointer_cast<ZbRidList>(snapshot);
    if (!list) return;
    ZbRidIter iter(list);
    uint64_t rid = 0;
    while (iter.nextRid(rid)) f(static_cast<int64_t>(rid));
#else
    (void)snapshot;
    (void)f;
#endif
}

}  // inline namespace VEMB_PRISMARA_
