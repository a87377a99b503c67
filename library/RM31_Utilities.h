#pragma once
// Text helpers: prefix removal, rectangles and points written as text, and
// link resolution in a path.

#include <optional>
#include <string>
#include <string_view>

inline namespace RM31_ {

struct PreciseRect {
    float x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const PreciseRect&, const PreciseRect&) = default;
};
struct PrecisePoint {
    double x = 0, y = 0;
    friend bool operator==(const PrecisePoint&, const PrecisePoint&) = default;
};

// The receiver without the prefix and the one character after it (the
// separator, not tested); itself without the prefix; "" when nothing is left.
std::string stringByRemovingPathPrefix(std::string_view s, std::string_view prefix);
std::string stringByRemovingPrefix(std::string_view s, std::string_view prefix);
// "{x, y}, {w, h}" and the like: exactly four numbers, else the zero rectangle.
PreciseRect preciseRectFromString(std::string_view s);
// Exactly two numbers, else the zero point.
PrecisePoint precisePointFromString(std::string_view s);
// Symbolic links resolved; a path that does not exist is rebuilt component
// by component, each existing prefix replaced by its resolution. This
// platform has no alias files, so only links are followed.
std::string stringByResolvingSymlinksAndAliasesInPath(const std::string& path);

}  // namespace RM31_
