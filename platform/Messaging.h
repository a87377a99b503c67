#pragma once
// Sending methods and setters named at run time to values, through the class
// descriptors (ClassDescriptor.h).

#include <string_view>

#include "Value.h"

namespace platform {

// Sends the method named by the selector ("name" without an argument, "name:"
// with one) and answers its result; raises kInvalidArgumentException when the
// target is not an object with such a method.
Value performSelector(const Value& target, std::string_view selector, const Value* argument);
// Sends "set<Key>:" with the value; raises kUnknownKeyException when the target
// is not an object with such a method.
void setValueForKey(const Value& target, const Value& value, std::string_view key);

}  // namespace platform
