/*
 * Tests rectangles for containment and turns points and sizes into text, and text into points.
 * Both text forms go through shortest, whose digits read back as the same finite double, and
 * SizeValue describes itself in the size form. pointFromString is the loose inverse: it looks for
 * numbers and skips braces, commas and spaces between them.
 */
#include "Geometry.h"

#include <cctype>
#include <charconv>
#include <functional>


namespace platform {

bool rectContainsRect(const Rect& outer, const Rect& inner) {
    if (outer.isEmpty() || inner.isEmpty()) return false;
    return inner.minX() >= outer.minX() && inner.minY() >= outer.minY() && inner.maxX() <= outer.maxX() && inner.maxY() <= outer.maxY();
}

namespace {

std::string shortest(double v) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

}  // namespace

std::string stringFromPoint(const Point& p) { return "{" + shortest(p.x) + ", " + shortest(p.y) + "}"; }

std::string stringFromSize(const Size& s) { return "{" + shortest(s.width) + ", " + shortest(s.height) + "}"; }

std::string SizeValue::description() const { return stringFromSize(m_size); }

bool SizeValue::isEqual(const Object& other) const {
    auto* size = dynamic_cast<const SizeValue*>(&other);
    return size && size->m_size == m_size;
}

// Equal sizes hash alike, 0.0 and -0.0 included, since std::hash agrees for doubles that compare
// equal.
size_t SizeValue::hash() const { return std::hash<double>{}(m_size.width) * 31 + std::hash<double>{}(m_size.height); }

Point pointFromString(std::string_view s) {
    double values[2] = {0, 0};
    size_t found = 0;
    size_t i = 0;
    while (i < s.size() && found < 2) {
        const char c = s[i];
        // A sign or point needs a character after it to start a number. In "{10, -2.5}" the brace
        // is skipped, 10 is read, and the scan resumes at the comma and finds -2.5.
        const bool starts = std::isdigit(static_cast<unsigned char>(c)) || ((c == '-' || c == '+' || c == '.') && i + 1 < s.size());
        if (!starts) {
            ++i;
            continue;
        }
        double v = 0;
        const char* begin = s.data() + i;
        // from_chars accepts no leading plus, so it is stepped over.
        const char* from = (c == '+') ? begin + 1 : begin;
        const auto [end, ec] = std::from_chars(from, s.data() + s.size(), v);
        if (ec == std::errc() && end > from) {
            values[found++] = v;
            i = static_cast<size_t>(end - s.data());
        } else {
            ++i;
        }
    }
    return Point{values[0], values[1]};
}

}  // namespace platform
