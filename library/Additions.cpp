/*
 * Pairs each element with its value for the key, so the lookup runs once per element and not at
 * each comparison, then sorts the pairs and moves the elements out.
 */
#include "Additions.h"

#include <algorithm>

#include "KeyValueCoding.h"
#include "SortDescriptor.h"

inline namespace RM31_ {

platform::Array sortedArrayUsingKey(const platform::Array& array, std::string_view key) {
    std::vector<std::pair<platform::Value, platform::Value>> keyed;
    keyed.reserve(array.size());
    for (const platform::Value& v : array) keyed.emplace_back(platform::valueForKey(v, key), v);
    // Stable, so equal elements keep their input order; two nulls give false both ways, as a
    // strict weak ordering needs.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first.isNull()) return !b.first.isNull();
        if (b.first.isNull()) return false;
        return platform::compareValues(a.first, b.first) < 0;
    });
    platform::Array out;
    out.reserve(keyed.size());
    for (auto& [k, v] : keyed) out.push_back(std::move(v));
    return out;
}

}  // namespace RM31_
