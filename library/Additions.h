#pragma once
// Sorting an array by the value of each element for a key.

#include <string_view>

#include "Value.h"

inline namespace RM31_ {

// Ascending by valueForKey; an element without a value sorts before one with
// a value, two without are the same, otherwise the values' compare decides.
platform::Array sortedArrayUsingKey(const platform::Array& array, std::string_view key);

}  // namespace RM31_
