#include "ZbRidListAccess.h"

inline namespace VEMB_PRISMARA_ {

platform::ObjectPtr zbRidListSnapshot(const platform::Value& list) {
    auto source = std::dynamic_pointer_cast<ZbRidList>(list.object());
    if (!source) return nullptr;
    return ZbRidList::listFromNumbers(list);
}

uint64_t zbRidListCount(const platform::ObjectPtr& snapshot) {
    auto list = std::static_pointer_cast<ZbRidList>(snapshot);
    return list ? list->count() : 0;
}

}  // inline namespace VEMB_PRISMARA_
