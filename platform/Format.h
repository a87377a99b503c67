#pragma once
// printf-style composition over dynamic values, for formats that come from
// string tables: "%@" is a value's description, the C conversions read the
// value as a number ("%ld", "%lu", "%.1f", "%x" ...), "%s" a string, "%%" a
// percent sign. "%2$@" picks an argument by position. A conversion without
// an argument produces nothing; an unknown one stands as written. Numbers
// are written in the C locale.

#include <string>
#include <string_view>

#include "Value.h"

namespace platform {

std::string stringWithFormat(std::string_view format, const Array& arguments);

}  // namespace platform
