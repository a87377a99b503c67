/*
 * Looks values up by key or dotted path in nested dictionaries. valueForKeyPath feeds each answer
 * into the next valueForKey, and a value that is not a dictionary answers null, which ends the
 * walk.
 */
#include "KeyValue.h"

#include <string>

#include "Exception.h"

namespace platform {

namespace {

[[noreturn]] void unrecognised(std::string_view what, std::string_view name, const Value& object) {
    throw Exception(kInvalidArgumentException, std::string(what) + " " + std::string(name) + " not understood by " + object.description());
}

}  // namespace

Value valueForKey(const Value& object, std::string_view key) {
    if (object.isDictionary()) return object.dictionary().get(key);
    return Value();
}

Value valueForKeyPath(const Value& object, std::string_view keyPath) {
    Value current = object;
    for (;;) {
        size_t dot = keyPath.find('.');
        // At the last component dot is npos and substr takes all that is left: "a.b" looks up "a",
        // then "b" in its answer.
        current = valueForKey(current, keyPath.substr(0, dot));
        if (dot == std::string_view::npos || current.isNull()) return current;
        keyPath.remove_prefix(dot + 1);
    }
}

void setValueForKey(const Value& object, const Value& value, std::string_view key) {
    (void)value;
    unrecognised("key", key, object);
}

void performSelector(const Value& object, std::string_view selector, const Value* argument) {
    (void)argument;
    unrecognised("selector", selector, object);
}

}  // namespace platform
