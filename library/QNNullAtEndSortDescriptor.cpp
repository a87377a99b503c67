/*
 * Compares two objects by the values at the descriptor's key path and sorts arrays with that
 * comparison, keeping objects without a value last.
 */
#include "QNNullAtEndSortDescriptor.h"

#include <algorithm>

#include "KeyValueCoding.h"

inline namespace RM31_ {

platform::ComparisonResult QNNullAtEndSortDescriptor::compareObjectToObject(const platform::Value& a, const platform::Value& b) const {
    const platform::Value va = platform::valueForKeyPath(a, key());
    const platform::Value vb = platform::valueForKeyPath(b, key());
    const bool hasA = !va.isNull();
    const bool hasB = !vb.isNull();
    if (hasA && hasB) {
        const platform::ComparisonResult r = platform::compareWithSelector(selector(), va, vb);
        // Only the comparison of two present values is reversed. The results below ignore the
        // direction, so 3, null, 7 sorted descending gives 7, 3, null.
        return ascending() ? r : -r;
    }
    if (!hasA && !hasB) return 0;
    return hasA ? -1 : 1;
}

void QNNullAtEndSortDescriptor::sortArray(platform::Array& objects) const {
    std::stable_sort(objects.begin(), objects.end(),
                     [this](const platform::Value& x, const platform::Value& y) { return compareObjectToObject(x, y) < 0; });
}

}  // namespace RM31_
