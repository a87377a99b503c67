#pragma once
// Key-value coding on Values: what sort descriptors, locked collections and
// record classes use to read a property by name or by dotted key path, and to
// set one by name.

#include <string_view>

#include "Value.h"

namespace platform {

// "self" answers the target itself. An object answers Object::valueForKey; a
// dictionary the value under the key; an array the lookup of each element
// (null where an element has none, so positions are kept); a set the set of
// the elements' non-null answers. Anything else answers null.
Value valueForKey(const Value& target, std::string_view key);

// Splits at the first "." and looks the rest up on the first component's
// answer. An object answers Object::valueForKeyPath, so classes that treat
// some paths specially see the whole path. An empty component answers null.
Value valueForKeyPath(const Value& target, std::string_view path);

// Sends "set<Key>:" with the value; raises kUnknownKeyException when the target
// is not an object with such a method.
void setValueForKey(const Value& target, const Value& value, std::string_view key);

}  // namespace platform
