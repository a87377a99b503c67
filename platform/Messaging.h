#pragma once
// Sending a method named at run time to a value, through the class
// descriptors (ClassDescriptor.h). Setting by key is in KeyValueCoding.h.

#include <string_view>

#include "Value.h"

namespace platform {

// Sends the method named by the selector ("name" without an argument, "name:"
// with one) and answers its result; raises kInvalidArgumentException when the
// target is not an object with such a method.
Value performSelector(const Value& target, std::string_view selector, const Value* argument);
// Raises kInvalidArgumentException for a selector the target does not answer.
[[noreturn]] void raiseUnrecognizedSelector(std::string_view selector, const Value& target);

}  // namespace platform
