#pragma once
// A row-id index that only tells null values from the others: the keys
// "<*null*>" and "<*not null*>".

#include "ZbRidIndex.h"

inline namespace VEMB_PRISMARA_ {

class ZbNullRidIndex : public ZbRidIndex {
public:
    using ZbRidIndex::ZbRidIndex;

    bool isNullOnlyIndex() const override { return true; }
    std::string convertValueToIndexKey(const platform::Value& value) const override {
        return value.isNull() ? kRidIndexNullValue : kRidIndexNotNullValue;
    }

protected:
    const char* indexClassName() const override { return "ZbNullRidIndex"; }
};

}  // namespace VEMB_PRISMARA_
