#pragma once
// The name ordering used everywhere names are sorted: case-insensitive,
// digit runs by value, by the collation of the keyword locale.

#include <string_view>

inline namespace RM31_ {

// -1, 0 or 1.
int caseInsensitiveNumericCompare(std::string_view a, std::string_view b);

}  // namespace RM31_
