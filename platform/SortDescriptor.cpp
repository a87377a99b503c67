/*
 * Orders values for sorting. A descriptor fetches both values by key path, settles nulls, then
 * hands the pair to the comparison its selector names: objects answer through their own method,
 * strings through the text comparisons, numbers and dates through compareValues. For repeated
 * comparisons a string can first be turned into a byte key, and two such keys are compared without
 * going back to the texts.
 */
#include "SortDescriptor.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "Exception.h"
#include "KeyValueCoding.h"
#include "Messaging.h"
#include "Strings.h"

namespace platform {

namespace {

bool isIntegral(const Value& v) {
    return v.kind() == Value::Kind::Bool || v.kind() == Value::Kind::Int || v.kind() == Value::Kind::UInt;
}

template <class T>
ComparisonResult order(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

ComparisonResult compareNumbers(const Value& a, const Value& b) {
    if (isIntegral(a) && isIntegral(b)) {
        // Just a UInt above INT64_MAX cannot be read as signed, and it exceeds every signed value:
        // 2^63 against Int -1 gives 1. UInt 5 against Int -1 goes on to the signed comparison
        // below.
        bool aUnsigned = a.kind() == Value::Kind::UInt && a.unsignedLongLongValue() > static_cast<uint64_t>(INT64_MAX);
        bool bUnsigned = b.kind() == Value::Kind::UInt && b.unsignedLongLongValue() > static_cast<uint64_t>(INT64_MAX);
        if (aUnsigned || bUnsigned) {
            if (aUnsigned && bUnsigned) return order(a.unsignedLongLongValue(), b.unsignedLongLongValue());
            return aUnsigned ? 1 : -1;
        }
        return order(a.longLongValue(), b.longLongValue());
    }
    // Exact for every 64-bit integer and double, so that values that compare
    // the same are the ones that are equal.
    static_assert(std::numeric_limits<long double>::digits >= 64);
    auto exact = [](const Value& v) -> long double {
        if (v.kind() == Value::Kind::Double) return v.doubleValue();
        if (v.kind() == Value::Kind::UInt) return static_cast<long double>(v.unsignedLongLongValue());
        return static_cast<long double>(v.longLongValue());
    };
    long double x = exact(a), y = exact(b);
    // Both tests in order are false for NaN, which would make it equal to every number and confuse
    // a sort. Here NaN equals NaN and comes before the numbers.
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) == std::isnan(y) ? 0 : (std::isnan(x) ? -1 : 1);
    return order(x, y);
}

}  // namespace

ComparisonResult compareValues(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) return compareNumbers(a, b);
    if (a.kind() == b.kind()) {
        switch (a.kind()) {
            case Value::Kind::String: return compare(a.string(), b.string());
            case Value::Kind::Date: return order(a.date().seconds, b.date().seconds);
            default: break;
        }
    }
    raiseUnrecognizedSelector("compare:", a);
}

ComparisonResult compareWithSelector(std::string_view selector, const Value& a, const Value& b) {
    if (a.isObject()) {
        int64_t r = performSelector(a, selector, &b).longLongValue();
        // Reduced to the sign before narrowing to int: the method may answer a 64-bit integer such
        // as 2^32, whose low 32 bits are 0.
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    if (selector == "compare:") return compareValues(a, b);
    if (a.isString() && b.isString()) {
        if (selector == "caseInsensitiveCompare:") return caseInsensitiveCompare(a.string(), b.string());
        if (selector == "localizedCompare:") return localizedCompare(a.string(), b.string());
        if (selector == "localizedCaseInsensitiveCompare:") return localizedCompare(a.string(), b.string(), kCompareCaseInsensitive);
        if (selector == "localizedStandardCompare:")
            return localizedCompare(a.string(), b.string(), kCompareCaseInsensitive | kCompareNumeric);
    }
    raiseUnrecognizedSelector(selector, a);
}

SortValue sortValueForSelector(std::string_view selector, Value value) {
    SortValue out;
    if (value.isString()) {
        const std::string& text = value.string();
        // Each branch pairs a selector with the key function and options of its counterpart in
        // compareWithSelector, so change both together. Other selectors and non-strings get no key
        // and take the full comparison.
        if (selector == "compare:") out.key = comparisonKey(text);
        else if (selector == "caseInsensitiveCompare:") out.key = comparisonKey(text, kCompareCaseInsensitive);
        else if (selector == "localizedCompare:") out.key = collationKey(text);
        else if (selector == "localizedCaseInsensitiveCompare:") out.key = collationKey(text, kCompareCaseInsensitive);
        else if (selector == "localizedStandardCompare:") out.key = collationKey(text, kCompareCaseInsensitive | kCompareNumeric);
    }
    // Moved last, since the branches above read the text by reference out of value.
    out.value = std::move(value);
    return out;
}

ComparisonResult compareSortValues(std::string_view selector, const SortValue& a, const SortValue& b) {
    // The keys mean something only when both were made for the same selector. std::string compares
    // chars as unsigned bytes, the order both kinds of key are built for.
    if (a.key && b.key) {
        const int r = a.key->compare(*b.key);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    return compareWithSelector(selector, a.value, b.value);
}

ComparisonResult SortDescriptor::compareObjectToObject(const Value& a, const Value& b) const {
    Value x = valueForKeyPath(a, m_keyPath), y = valueForKeyPath(b, m_keyPath);
    ComparisonResult r;
    // Nulls are settled before the selector runs, so a missing value does not raise. The sign
    // change below applies to them too: a lone null comes first ascending and last descending.
    if (x.isNull() || y.isNull()) {
        r = x.isNull() == y.isNull() ? 0 : (x.isNull() ? -1 : 1);
    } else {
        r = compareWithSelector(m_selector, x, y);
    }
    return m_ascending ? r : -r;
}

}  // namespace platform
