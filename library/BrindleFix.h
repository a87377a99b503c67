#pragma once
// The name ordering used everywhere names are sorted: case-insensitive,
// digit runs by value, by the collation of the keyword locale.

#include <string>
#include <string_view>

inline namespace RM31_ {

// -1, 0 or 1.
int caseInsensitiveNumericCompare(std::string_view a, std::string_view b);
// A key made once per name: two keys compare (as std::string) as the names do.
std::string caseInsensitiveNumericKey(std::string_view name);

}  // namespace RM31_
