#pragma once
// Sort descriptors: order objects by the value at a key path, compared with a
// named comparison ("compare:" unless told otherwise), ascending or not.

#include <optional>
#include <string>
#include <string_view>

#include "Value.h"

namespace platform {

// -1, 0 or 1 as a sorts before, with or after b.
using ComparisonResult = int;

// "compare:" of the platform's numbers (by value across kinds), strings
// (Strings.h compare) and dates; raises kInvalidArgumentException for anything else or a
// pair of different kinds, as an unrecognised comparison does.
ComparisonResult compareValues(const Value& a, const Value& b);
// The comparison named by a selector, sent to a with b as argument: an
// object's one-argument method of that name, or for strings "compare:",
// "caseInsensitiveCompare:", "localizedCompare:",
// "localizedCaseInsensitiveCompare:" and "localizedStandardCompare:".
ComparisonResult compareWithSelector(std::string_view selector, const Value& a, const Value& b);

// A value readied for many comparisons by one named comparison: a text
// carries its key, made once, so that a sort does not convert both texts on
// every comparison.
struct SortValue {
    Value value;
    std::optional<std::string> key;
};
SortValue sortValueForSelector(std::string_view selector, Value value);
// As compareWithSelector on the two values.
ComparisonResult compareSortValues(std::string_view selector, const SortValue& a, const SortValue& b);

class SortDescriptor {
public:
    SortDescriptor(std::string keyPath, bool ascending, std::string selector = "compare:")
        : m_keyPath(std::move(keyPath)), m_ascending(ascending), m_selector(std::move(selector)) {}
    const std::string& key() const { return m_keyPath; }
    bool ascending() const { return m_ascending; }
    const std::string& selector() const { return m_selector; }
    // The values at the key path compared with the selector, negated when
    // descending; two missing values are the same, a missing one sorts first.
    ComparisonResult compareObjectToObject(const Value& a, const Value& b) const;

private:
    std::string m_keyPath;
    bool m_ascending;
    std::string m_selector;
};

}  // namespace platform
