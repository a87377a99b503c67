/*
 * Orders versions by one or several sort keys. A single comparison reads both values at the key
 * path and compares them with the named selector. Sorting an array first prepares a row of sort
 * values for each object, sorts the rows, then moves the objects back in their new order. Prepared
 * values without a text key fall back to compareValues, so both routes share the rules for missing
 * values and direction.
 */
#include "QNVersionSortDescriptor.h"

#include <algorithm>
#include <string_view>

#include "BrindleFix.h"
#include "KeyValueCoding.h"
#include "ZbRidList.h"

inline namespace RM31_ {

namespace {

constexpr std::string_view kCountSuffix = ".@count";

// Null and anything else that is no collection count 0, so a count key never yields a missing
// value and null placement does not affect it.
uint64_t countOf(const platform::Value& collection) {
    if (collection.isArray()) return collection.array().size();
    if (collection.isSet()) return collection.set().size();
    if (collection.isDictionary()) return collection.dictionary().size();
    if (collection.isValueDictionary()) return collection.valueDictionary().size();
    if (auto list = collection.objectAs<ZbRidList>()) return list->count();
    return 0;
}

}  // namespace

platform::Value QNVersionSortDescriptor::valueForObject(const platform::Value& object) const {
    std::string_view path = m_keyPath;
    if (path.ends_with(kCountSuffix)) {
        path.remove_suffix(kCountSuffix.size());
        return platform::Value(static_cast<unsigned long long>(countOf(platform::valueForKeyPath(object, path))));
    }
    return platform::valueForKeyPath(object, path);
}

platform::ComparisonResult QNVersionSortDescriptor::compareObjectToObject(const platform::Value& a, const platform::Value& b) const {
    return compareValues(valueForObject(a), valueForObject(b));
}

platform::ComparisonResult QNVersionSortDescriptor::compareValues(const platform::Value& x, const platform::Value& y) const {
    if (x.isNull() || y.isNull()) {
        if (x.isNull() == y.isNull()) return 0;
        // Missing values keep their place whatever the direction.
        const bool missingFirst = !isNullAtEnd();
        // With only x null, a plain descriptor compares true with true and gives -1; a null-at-end
        // one compares true with false and gives 1. Returning here skips the negation for
        // descending order.
        return x.isNull() == missingFirst ? -1 : 1;
    }
    platform::ComparisonResult r;
    if (m_selector == "caseInsensitiveNumericCompare:" && x.isString() && y.isString()) {
        r = caseInsensitiveNumericCompare(x.string(), y.string());
    } else {
        r = platform::compareWithSelector(m_selector, x, y);
    }
    return m_ascending ? r : -r;
}

platform::SortValue QNVersionSortDescriptor::sortValue(platform::Value value) const {
    if (m_selector == "caseInsensitiveNumericCompare:") {
        platform::SortValue out;
        // Other values get no key, which sends any pair containing one through compareValues; the
        // value itself is kept for that.
        if (value.isString()) out.key = caseInsensitiveNumericKey(value.string());
        out.value = std::move(value);
        return out;
    }
    return platform::sortValueForSelector(m_selector, std::move(value));
}

platform::ComparisonResult QNVersionSortDescriptor::compareSortValues(const platform::SortValue& x, const platform::SortValue& y) const {
    // Keys are made for texts only, so two keyed values are both present.
    if (!x.key || !y.key) return compareValues(x.value, y.value);
    // Only the sign of the key comparison counts, so it is reduced to -1, 0 or 1 before a
    // descending descriptor negates it.
    const int c = x.key->compare(*y.key);
    const platform::ComparisonResult r = c < 0 ? -1 : (c > 0 ? 1 : 0);
    return m_ascending ? r : -r;
}

void QNVersionSortDescriptor::sortArrayUsingDescriptors(platform::Array& objects, const std::vector<QNVersionSortDescriptor>& descriptors) {
    if (descriptors.empty() || objects.size() < 2) return;
    // Each object's values (and texts' keys) are made once, not once per comparison.
    struct Keyed {
        std::vector<platform::SortValue> values;
        platform::Value object;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(objects.size());
    for (platform::Value& object : objects) {
        Keyed k;
        k.values.reserve(descriptors.size());
        for (const QNVersionSortDescriptor& d : descriptors) k.values.push_back(d.sortValue(d.valueForObject(object)));
        // The object is moved only after its values have been read; its slot in the array is
        // refilled by the last loop.
        k.object = std::move(object);
        keyed.push_back(std::move(k));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        for (size_t i = 0; i < descriptors.size(); ++i) {
            if (platform::ComparisonResult r = descriptors[i].compareSortValues(a.values[i], b.values[i])) return r < 0;
        }
        // A full tie must answer false: the sort needs a strict order, and equal rows then keep
        // their original sequence.
        return false;
    });
    for (size_t i = 0; i < keyed.size(); ++i) objects[i] = std::move(keyed[i].object);
}

}  // namespace RM31_
