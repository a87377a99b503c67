/*
 * Keeps one id list for true and one for false, moving a row between them.
 */
#include "ZbBoolRidIndex.h"

#include "ZbLockedRidList.h"

inline namespace VEMB_PRISMARA_ {

void ZbBoolRidIndex::setIndexForBoolValue(const ZbRidList* list, bool value) {
    storeListForKey(std::make_shared<ZbLockedRidList>(list), convertBoolValueToIndexKey(value));
}

uint64_t ZbBoolRidIndex::count() const {
    auto list = indexForBoolValue(true);
    return list ? list->count() : 0;
}

void ZbBoolRidIndex::setReturnIdForValue(uint64_t rid, bool value) {
    auto setIn = indexForBoolValue(value);
    auto clearIn = indexForBoolValue(!value);
    // Both lists are fetched before the guard, since a first read of the stored lists takes this
    // lock too.
    Guard g(_spinlock);
    if (setIn) setIn->setRid(rid);
    if (clearIn) clearIn->clearRid(rid);
}

}  // namespace VEMB_PRISMARA_
