#pragma once
// One sort key of versions: a key path on the version record, a direction and
// a named comparison. Plain descriptors put a version without a value before
// every version with one, ascending and descending alike; null-at-end
// descriptors put it after every one, in both directions. Two missing values
// are the same. A key path ending in ".@count" sorts by the size of the
// collection before it (a missing collection counts 0).

#include <string>
#include <vector>

#include "SortDescriptor.h"
#include "Value.h"

inline namespace RM31_ {

class QNVersionSortDescriptor {
public:
    enum class Kind { Plain, NullAtEnd };

    QNVersionSortDescriptor(std::string keyPath, bool ascending, std::string selector = "compare:", Kind kind = Kind::Plain)
        : m_keyPath(std::move(keyPath)), m_ascending(ascending), m_selector(std::move(selector)), m_kind(kind) {}

    const std::string& key() const { return m_keyPath; }
    bool ascending() const { return m_ascending; }
    // "compare:", "caseInsensitiveNumericCompare:" or a comparison the
    // platform's sort descriptors know.
    const std::string& selector() const { return m_selector; }
    Kind kind() const { return m_kind; }
    bool isNullAtEnd() const { return m_kind == Kind::NullAtEnd; }

    platform::Value valueForObject(const platform::Value& object) const;
    // -1, 0 or 1 as a sorts before, with or after b.
    platform::ComparisonResult compareObjectToObject(const platform::Value& a, const platform::Value& b) const;
    // The same for two values already read at the key path.
    platform::ComparisonResult compareValues(const platform::Value& x, const platform::Value& y) const;
    // The value with its key for this descriptor's comparison, and the
    // comparison of two such (as compareValues).
    platform::SortValue sortValue(platform::Value value) const;
    platform::ComparisonResult compareSortValues(const platform::SortValue& x, const platform::SortValue& y) const;
    // Stable; the first descriptor that tells two objects apart decides.
    static void sortArrayUsingDescriptors(platform::Array& objects, const std::vector<QNVersionSortDescriptor>& descriptors);

    friend bool operator==(const QNVersionSortDescriptor&, const QNVersionSortDescriptor&) = default;

private:
    std::string m_keyPath;
    bool m_ascending;
    std::string m_selector;
    Kind m_kind;
};

}  // namespace RM31_
