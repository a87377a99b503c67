#pragma once
// A path of straight and cubic segments in subpaths, as the platform's
// drawing code keeps outlines: its bounds and whether it encloses a point
// (every subpath closed for the test, curves followed as short lines).
//
// Archived as the class "NSBezierPath" with two keys: "NSWindingRule" (0
// non-zero, 1 even-odd) and "NSSegments", bytes holding each element as
// one kind byte (0 move, 1 line, 2 curve, 3 close) followed by its points
// as pairs of little-endian IEEE-754 doubles: one point for a move or a
// line, three for a curve (first control point, second control point,
// end point), none for a close. The decoder takes only that: a known kind,
// whole points, finite coordinates, a move before anything else, at most
// kMaxElements elements and nothing left over.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Geometry.h"
#include "KeyedArchiver.h"
#include "Value.h"

namespace platform {

class KeyedUnarchiver;

class BezierPath : public Object, public KeyedArchiving {
public:
    enum class ElementKind : uint8_t { MoveTo = 0, LineTo = 1, CurveTo = 2, ClosePath = 3 };
    enum class WindingRule : int32_t { NonZero = 0, EvenOdd = 1 };
    struct Element {
        ElementKind kind = ElementKind::MoveTo;
        // A move or line uses points[0]; a curve its two control points, then its end.
        Point points[3];
    };
    static constexpr size_t kMaxElements = size_t{1} << 18;
    // Line pieces a curve is followed by for bounds and containment.
    static constexpr int kCurveSteps = 16;

    // A line or curve without a current point starts a subpath there instead.
    void moveToPoint(Point p);
    void lineToPoint(Point p);
    void curveToPointControlPoint1ControlPoint2(Point end, Point control1, Point control2);
    void closePath();

    const std::vector<Element>& elements() const { return m_elements; }
    size_t elementCount() const { return m_elements.size(); }
    bool isEmpty() const { return m_elements.empty(); }
    WindingRule windingRule() const { return m_windingRule; }
    void setWindingRule(WindingRule rule) { m_windingRule = rule; }

    // The smallest rectangle holding every point the path passes through; the
    // zero rectangle for an empty path.
    Rect bounds() const;
    bool containsPoint(Point p) const;

    // Archiving.
    std::vector<std::string> classHierarchyForArchiver() const override { return {"NSBezierPath", "NSObject"}; }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    // The decoder to register for "NSBezierPath" (a KeyedClassDecoder).
    static Value decodeWithCoder(KeyedUnarchiver& coder);
    // The "NSSegments" bytes of elements, and back (nothing for bytes that
    // break the layout).
    static Data segmentsData(const std::vector<Element>& elements);
    static std::optional<std::vector<Element>> elementsFromSegmentsData(const Data& data);

    std::string description() const override;

private:
    // The subpaths as closed polygons, curves flattened.
    std::vector<std::vector<Point>> polygons() const;

    std::vector<Element> m_elements;
    WindingRule m_windingRule = WindingRule::NonZero;
    bool m_hasCurrentPoint = false;
    Point m_subpathStart;
};

using BezierPathPtr = std::shared_ptr<BezierPath>;

}  // namespace platform
