#pragma once
// Points, sizes and rectangles in doubles, as the platform's drawing code
// uses them, with their text forms "{x, y}" and the containment test of
// rectangles.

#include <string>
#include <string_view>

#include "Value.h"

namespace platform {

struct Point {
    double x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    bool isEmpty() const { return !(width > 0) || !(height > 0); }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Size {
    double width = 0, height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// A size as an object value (attribute dictionaries hold them).
class SizeValue : public Object {
public:
    explicit SizeValue(Size size) : m_size(size) {}
    Size size() const { return m_size; }
    std::string description() const override;
    bool isEqual(const Object& other) const override;
    size_t hash() const override;

private:
    Size m_size;
};

// Whether `inner` lies inside `outer`, edges included; an empty rectangle is
// never contained, nor is anything in an empty one.
bool rectContainsRect(const Rect& outer, const Rect& inner);

// "{x, y}" with the shortest text of each number.
std::string stringFromPoint(const Point& p);
// "{width, height}" in the same form.
std::string stringFromSize(const Size& s);
// The first two numbers of the text, wherever they stand; a missing one is 0.
Point pointFromString(std::string_view s);

}  // namespace platform
