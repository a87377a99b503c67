#pragma once
// Criteria built as they are stored, and a compiled tree written out as one
// line: plain nodes as their SQL text, groups and inversions around them,
// and every bound value in placeholder order.

#include <memory>
#include <optional>
#include <string>

#include "QNInvertSelect.h"
#include "QNMultiItemQuery.h"
#include "QNPropertySelectGroup.h"
#include "QNSelect.h"
#include "QNSelectGroup.h"
#include "QNSingleItemQuery.h"
#include "Value.h"

namespace compiler_test {

using platform::Array;
using platform::Dictionary;
using platform::Value;

inline Value criterionValue(int64_t type, int64_t qualifier, const char* key, Value first = Value(), Value second = Value()) {
    Dictionary d{{"queryClassName", Value("QNSingleItemQuery")}, {"queryIsEnabled", Value(true)}, {"queryType", Value(static_cast<long long>(type))},
                 {"queryQualifier", Value(static_cast<long long>(qualifier))}};
    if (key) d.set("queryPropertyKey", Value(key));
    if (!first.isNull()) d.set("queryFirstValue", std::move(first));
    if (!second.isNull()) d.set("querySecondValue", std::move(second));
    return Value(std::move(d));
}

inline std::shared_ptr<QNSingleItemQuery> criterion(int64_t type, int64_t qualifier, const char* key, Value first = Value(), Value second = Value()) {
    const Value d = criterionValue(type, qualifier, key, std::move(first), std::move(second));
    return QNSingleItemQuery::initWithInfoDictionary(&d.dictionary());
}

inline Value groupValue(int64_t type, int64_t matchType, Array items, bool enabled = true) {
    return Value(Dictionary{{"queryClassName", Value("QNMultiItemQuery")},
                            {"queryIsEnabled", Value(enabled)},
                            {"queryType", Value(static_cast<long long>(type))},
                            {"queryMatchType", Value(static_cast<long long>(matchType))},
                            {"querySubqueries", Value(std::move(items))}});
}

inline std::shared_ptr<QNMultiItemQuery> group(int64_t type, int64_t matchType, Array items, bool enabled = true) {
    const Value d = groupValue(type, matchType, std::move(items), enabled);
    return QNMultiItemQuery::initWithInfoDictionary(&d.dictionary());
}

inline std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// "nil" for no node; "NOT x" for an inversion; "union{a | b}" (and
// "intersect", "except") for a group; a plain node's SQL text without its
// last line feed. A property group adds "strings: x" for its string selection.
inline std::string tree(const QNSelectPtr& node, Array& values, const std::shared_ptr<QNDatabase>& database = nullptr) {
    if (!node) return "nil";
    if (auto invert = std::dynamic_pointer_cast<QNInvertSelect>(node)) return "NOT " + tree(invert->select(), values, database);
    if (auto group = std::dynamic_pointer_cast<QNSelectGroup>(node)) {
        std::string s = QNSelect::combineAsString(group->combine()).value_or("?") + "{";
        for (size_t i = 0; i < group->subQueries().size(); ++i) s += (i ? " | " : "") + tree(group->subQueries()[i], values, database);
        s += "}";
        if (auto properties = std::dynamic_pointer_cast<QNPropertySelectGroup>(node)) s += " strings: " + tree(properties->stringSelectionSelect(), values, database);
        return s;
    }
    Dictionary variables;
    return trimmed(node->queryWithBindingValuesBindingVariablesFromDatabase(values, variables, database).value_or("<no text>"));
}

}  // namespace compiler_test
