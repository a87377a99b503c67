#pragma once
// Key-value access to values: dictionary entries by key, object getters,
// setters and methods by name.

#include <string_view>

#include "Value.h"

namespace platform {

// The value for one key (not split at "."); null when there is none.
Value valueForKey(const Value& object, std::string_view key);
// The value along a dotted path; null as soon as a step finds nothing.
Value valueForKeyPath(const Value& object, std::string_view keyPath);
// Sets the key on an object; raises kInvalidArgumentException when the object
// has no such setter or is not an object.
void setValueForKey(const Value& object, const Value& value, std::string_view key);
// Sends the method named by the selector ("name" or "name:" with one
// argument); raises kInvalidArgumentException when the object lacks it.
void performSelector(const Value& object, std::string_view selector, const Value* argument);

}  // namespace platform
