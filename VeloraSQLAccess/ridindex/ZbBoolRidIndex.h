#pragma once
// A row-id index over a boolean column: the keys "1" and "0".

#include "ZbRidIndex.h"

inline namespace VEMB_PRISMARA_ {

class ZbBoolRidIndex : public ZbRidIndex {
public:
    using ZbRidIndex::ZbRidIndex;

    static std::string convertBoolValueToIndexKey(bool value) { return value ? "1" : "0"; }
    // Nothing is created.
    std::shared_ptr<ZbRidList> indexForBoolValue(bool value) const override { return listForKey(convertBoolValueToIndexKey(value)); }
    // Stores a locked copy of the list, dirty.
    void setIndexForBoolValue(const ZbRidList* list, bool value);
    // The number of ids in the "1" list.
    uint64_t count() const;
    // Sets the id in the list of the value and clears it in the other; a
    // missing list is skipped, not created.
    void setReturnIdForValue(uint64_t rid, bool value) EXCLUDES(_spinlock);

protected:
    const char* indexClassName() const override { return "ZbBoolRidIndex"; }
};

}  // namespace VEMB_PRISMARA_
