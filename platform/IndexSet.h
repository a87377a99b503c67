/*
 * Collects indexes one at a time and merges neighbours into ranges. addIndex is where ranges and
 * count change, and it keeps the two in step. Lookups rely on the order it maintains for their
 * binary search, and equality relies on touching ranges being merged, so that one set of indexes
 * has one form.
 */
#pragma once
// An ascending set of unsigned indexes held as sorted, disjoint, non-adjacent
// ranges, so that runs of consecutive indexes cost one entry.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "Value.h"

namespace platform {

class IndexSet : public Object {
public:
    struct Range {
        uint64_t first;
        uint64_t last;  // included
        friend bool operator==(const Range&, const Range&) = default;
    };

    IndexSet() = default;

    // Adding an index already present changes nothing. The test against UINT64_MAX in the fast
    // path keeps last + 1 from wrapping to 0.
    void addIndex(uint64_t index) {
        // Fast path: appending in ascending order, as every producer here does.
        if (!m_ranges.empty() && m_ranges.back().last != UINT64_MAX && m_ranges.back().last + 1 == index) {
            ++m_ranges.back().last;
            ++m_count;
            return;
        }
        if (m_ranges.empty() || m_ranges.back().last < index) {
            m_ranges.push_back({index, index});
            ++m_count;
            return;
        }
        // The last range ends at or after index here, or the branch above would have returned, so
        // the search finds a range and never end().
        auto it = std::lower_bound(m_ranges.begin(), m_ranges.end(), index,
                                   [](const Range& r, uint64_t v) { return r.last < v; });
        if (it->first <= index) return;  // present
        ++m_count;
        bool joinsPrev = it != m_ranges.begin() && std::prev(it)->last + 1 == index;
        // first is greater than index by now, so first - 1 cannot wrap. With 1-3 and 5-7 held,
        // adding 4 joins both into 1-7.
        bool joinsNext = it->first - 1 == index;
        if (joinsPrev && joinsNext) {
            std::prev(it)->last = it->last;
            m_ranges.erase(it);
        } else if (joinsPrev) {
            std::prev(it)->last = index;
        } else if (joinsNext) {
            it->first = index;
        } else {
            m_ranges.insert(it, {index, index});
        }
    }

    bool containsIndex(uint64_t index) const {
        auto it = std::lower_bound(m_ranges.begin(), m_ranges.end(), index,
                                   [](const Range& r, uint64_t v) { return r.last < v; });
        return it != m_ranges.end() && it->first <= index;
    }

    uint64_t count() const { return m_count; }
    bool empty() const { return m_count == 0; }
    const std::vector<Range>& ranges() const { return m_ranges; }

    // f must not add to this set, as that can move the ranges being walked.
    template <class F>
    void forEachIndex(F&& f) const {
        for (const Range& r : m_ranges) {
            for (uint64_t i = r.first;; ++i) {
                f(i);
                // Leaving on equality, rather than looping while i <= last, ends a range that
                // reaches UINT64_MAX, where ++i would wrap to 0.
                if (i == r.last) break;
            }
        }
    }

    bool isEqual(const Object& other) const override {
        auto* o = dynamic_cast<const IndexSet*>(&other);
        return o && o->m_ranges == m_ranges;
    }
    // Equal sets have equal counts; different sets of the same size share a hash and are told
    // apart by isEqual.
    size_t hash() const override { return std::hash<uint64_t>{}(m_count); }
    std::string description() const override {
        std::string s = "[";
        for (size_t k = 0; k < m_ranges.size(); ++k) {
            if (k) s += ", ";
            s += std::to_string(m_ranges[k].first);
            if (m_ranges[k].last != m_ranges[k].first) {
                s += '-';
                s += std::to_string(m_ranges[k].last);
            }
        }
        s += ']';
        return s;
    }

private:
    std::vector<Range> m_ranges;
    uint64_t m_count = 0;
};

}  // namespace platform
