/*
 * The builders turn literal entry lists into Values, and readGroup hands such a Value's dictionary
 * to the group query's own reader, so a test can start from the stored form. Query items are held
 * as base pointers, which single and multi narrow to the concrete kind. Recorder stands apart from
 * these and appends one report per change call, in the order of the calls.
 */
#pragma once
// Builders for stored query dictionaries and an observer that records what it hears.

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNChangeObserver.h"
#include "QNMultiItemQuery.h"
#include "QNSingleItemQuery.h"
#include "Value.h"

namespace query_test {

using platform::Array;
using platform::Dictionary;
using platform::Value;

inline Value dict(std::initializer_list<Dictionary::Entry> entries) { return Value(Dictionary(entries)); }
inline Value array(std::initializer_list<Value> items) { return Value(Array(items)); }

// A criterion dictionary with the class name set.
inline Value criterion(std::initializer_list<Dictionary::Entry> entries) {
    Dictionary d(entries);
    d.set("queryClassName", Value("QNSingleItemQuery"));
    return Value(std::move(d));
}

inline Value group(std::initializer_list<Dictionary::Entry> entries) {
    Dictionary d(entries);
    d.set("queryClassName", Value("QNMultiItemQuery"));
    return Value(std::move(d));
}

// Both casts give null for a null item or one of another kind, so check the result before using
// it.
inline std::shared_ptr<QNSingleItemQuery> single(const QNQueryPtr& item) { return std::dynamic_pointer_cast<QNSingleItemQuery>(item); }
inline std::shared_ptr<QNMultiItemQuery> multi(const QNQueryPtr& item) { return std::dynamic_pointer_cast<QNMultiItemQuery>(item); }

inline std::shared_ptr<QNMultiItemQuery> readGroup(const Value& dictionary) {
    return QNMultiItemQuery::initWithInfoDictionary(&dictionary.dictionary());
}

class Recorder : public platform::Object, public QNChangeObserver {
public:
    struct Report {
        // A bare address for comparing identity. It does not keep the object alive.
        const platform::Object* object;
        std::optional<std::string> keyPath;
    };
    void observeChangeToObjectForKeyPath(const platform::ObjectPtr& object, const std::optional<std::string>& keyPath) override {
        reports.push_back(Report{object.get(), keyPath});
    }
    std::vector<Report> reports;
};

}  // namespace query_test
