/*
 * Takes a private copy of a row-id list and answers its count from that copy. A value that holds
 * no ZbRidList gives a null snapshot, which counts as 0.
 */
#include "ZbRidListAccess.h"

inline namespace VEMB_PRISMARA_ {

platform::ObjectPtr zbRidListSnapshot(const platform::Value& list) {
#ifdef ZB_HAVE_RID_LISTS
    auto source = std::dynamic_pointer_cast<ZbRidList>(list.object());
    if (!source) return nullptr;
    return ZbRidList::listFromNumbers(list);
#else
    return list.object();
#endif
}

uint64_t zbRidListCount(const platform::ObjectPtr& snapshot) {
#ifdef ZB_HAVE_RID_LISTS
    // The cast is unchecked, so the snapshot must be null or come from zbRidListSnapshot.
    auto list = std::static_pointer_cast<ZbRidList>(snapshot);
    return list ? list->count() : 0;
#else
    (void)snapshot;
    return 0;
#endif
}

}  // inline namespace VEMB_PRISMARA_
