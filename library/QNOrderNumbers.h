#pragma once
// Entries kept in ascending order number (stack members, hand-made orders):
// their sort order and the search by number.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

inline namespace RM31_ {

// Ascending order number; equal numbers by row id, so the order does not
// depend on the order of loading.
struct OrderNumberThenIdLess {
    template <class EntryPtr>
    bool operator()(const EntryPtr& a, const EntryPtr& b) const {
        return a->orderNumber() != b->orderNumber() ? a->orderNumber() < b->orderNumber() : a->modelId() < b->modelId();
    }
};

// The index of an entry with this order number in entries sorted by it,
// nullopt for none; of several with the number, the first the halving meets.
template <class EntryPtr>
std::optional<size_t> indexOfOrderNumberInEntries(const std::vector<EntryPtr>& entries, uint64_t orderNumber) {
    size_t lo = 0, hi = entries.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const uint64_t atMid = entries[mid]->orderNumber();
        if (orderNumber > atMid) {
            lo = mid + 1;
        } else if (orderNumber < atMid) {
            hi = mid;
        } else {
            return mid;
        }
    }
    return std::nullopt;
}

}  // namespace RM31_
