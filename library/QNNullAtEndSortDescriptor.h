#pragma once
// A sort descriptor that puts objects without a value at its key path after
// all others, ascending and descending alike.

#include <string>

#include "SortDescriptor.h"
#include "Value.h"

inline namespace RM31_ {

class QNNullAtEndSortDescriptor : public platform::SortDescriptor {
public:
    using platform::SortDescriptor::SortDescriptor;
    platform::ComparisonResult compareObjectToObject(const platform::Value& a, const platform::Value& b) const;
    // Sorts in place by this descriptor (stable).
    void sortArray(platform::Array& objects) const;
};

}  // namespace RM31_
