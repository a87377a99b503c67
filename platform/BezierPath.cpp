/*
 * Records a path as a list of move, line, curve and close elements, answers geometric questions
 * about it, and stores it in a keyed archive. Bounds and hit tests both work on polygons(), which
 * replaces each curve by kCurveSteps straight pieces, so their answers for curves are approximate.
 * The building methods make the first element a move, and the decoder refuses data that breaks
 * this rule. The archive holds only the winding rule and the element bytes; the current-point
 * state is rebuilt after decoding.
 */
#include "BezierPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "KeyedUnarchiver.h"

namespace platform {

namespace {

constexpr const char* kSegmentsKey = "NSSegments";
constexpr const char* kWindingRuleKey = "NSWindingRule";

// Writer and reader both take the size of an element from here, so a changed count makes stored
// paths unreadable.
int pointCount(BezierPath::ElementKind kind) {
    switch (kind) {
        case BezierPath::ElementKind::MoveTo:
        case BezierPath::ElementKind::LineTo: return 1;
        case BezierPath::ElementKind::CurveTo: return 3;
        case BezierPath::ElementKind::ClosePath: return 0;
    }
    return -1;
}

// Writes the lowest byte first whatever the machine's byte order, so archives move between
// platforms: 1.0 becomes six zero bytes, then F0 and 3F.
void putDouble(Data& out, double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// Reads eight bytes without a length check; the caller must have made sure they are there.
double getDouble(const uint8_t* p) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(p[i]) << (8 * i);
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The four weights add up to 1. At t = 0.5 they are 1/8, 3/8, 3/8 and 1/8; at t = 1 only the end
// point counts.
Point bezierPoint(Point a, Point c1, Point c2, Point b, double t) {
    const double u = 1 - t;
    const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
    return Point{w0 * a.x + w1 * c1.x + w2 * c2.x + w3 * b.x, w0 * a.y + w1 * c1.y + w2 * c2.y + w3 * b.y};
}

}  // namespace

void BezierPath::moveToPoint(Point p) {
    m_elements.push_back(Element{ElementKind::MoveTo, {p, {}, {}}});
    m_hasCurrentPoint = true;
    m_subpathStart = p;
}

void BezierPath::lineToPoint(Point p) {
    // Without a current point the line has no start, so it becomes a move to its end.
    if (!m_hasCurrentPoint) return moveToPoint(p);
    m_elements.push_back(Element{ElementKind::LineTo, {p, {}, {}}});
}

void BezierPath::curveToPointControlPoint1ControlPoint2(Point end, Point control1, Point control2) {
    // As with a line, the curve turns into a move to its end and both control points are dropped.
    if (!m_hasCurrentPoint) return moveToPoint(end);
    m_elements.push_back(Element{ElementKind::CurveTo, {control1, control2, end}});
}

void BezierPath::closePath() {
    if (!m_hasCurrentPoint) return;
    m_elements.push_back(Element{ElementKind::ClosePath, {}});
}

std::vector<std::vector<Point>> BezierPath::polygons() const {
    std::vector<std::vector<Point>> out;
    Point current, start;
    for (const Element& e : m_elements) {
        switch (e.kind) {
            case ElementKind::MoveTo:
                out.push_back({e.points[0]});
                current = start = e.points[0];
                break;
            case ElementKind::LineTo:
                if (out.empty()) out.push_back({current});
                out.back().push_back(e.points[0]);
                current = e.points[0];
                break;
            case ElementKind::CurveTo:
                if (out.empty()) out.push_back({current});
                // Starts at 1 because the curve's start is already the last point of the polygon;
                // the last step has t = 1 and lands on the end point.
                for (int i = 1; i <= kCurveSteps; ++i) {
                    out.back().push_back(bezierPoint(current, e.points[0], e.points[1], e.points[2], static_cast<double>(i) / kCurveSteps));
                }
                current = e.points[2];
                break;
            // The closing edge isn't added as a point, since containsPoint joins last to first
            // anyway. If nothing follows, a polygon of one point remains, which containsPoint
            // skips and which leaves the bounds unchanged.
            case ElementKind::ClosePath:
                // The next element starts a new subpath at the same start.
                out.push_back({start});
                current = start;
                break;
        }
    }
    return out;
}

Rect BezierPath::bounds() const {
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    for (const std::vector<Point>& polygon : polygons()) {
        for (const Point& p : polygon) {
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
            maxX = std::max(maxX, p.x);
            maxY = std::max(maxY, p.y);
        }
    }
    // With no points the minimum is still plus infinity and the maximum minus infinity, which
    // gives the zero rectangle. A single point gives an empty rectangle at that point.
    if (!(minX <= maxX) || !(minY <= maxY)) return Rect{};
    return Rect{minX, minY, maxX - minX, maxY - minY};
}

// Counts the edges that cross a horizontal ray going right from the point. In the square (0,0),
// (4,0), (4,4), (0,4) with the point (1,2), the right edge goes up with cross = 12 and counts; the
// left edge goes down with cross = 4 and doesn't. Winding is 1, so the point is inside.
bool BezierPath::containsPoint(Point p) const {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    long winding = 0;
    size_t crossings = 0;
    for (const std::vector<Point>& polygon : polygons()) {
        const size_t n = polygon.size();
        if (n < 3) continue;
        for (size_t i = 0; i < n; ++i) {
            const Point& a = polygon[i];
            // The modulo joins the last point to the first, so an open subpath is tested as if
            // closed.
            const Point& b = polygon[(i + 1) % n];
            // Half-open in y so that a vertex on the ray counts once.
            const bool up = a.y <= p.y && b.y > p.y;
            const bool down = b.y <= p.y && a.y > p.y;
            // Horizontal edges end here, as they are neither up nor down.
            if (!up && !down) continue;
            const double cross = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
            if (up && cross > 0) {
                ++winding;
                ++crossings;
            } else if (down && cross < 0) {
                --winding;
                ++crossings;
            }
        }
    }
    // Where two squares drawn in the same direction overlap, winding and crossings are both 2:
    // inside by the winding count, outside by even-odd.
    return m_windingRule == WindingRule::EvenOdd ? (crossings % 2) == 1 : winding != 0;
}

// Each element is a kind byte followed by its points, 16 bytes each: 17 bytes for a move or line,
// 49 for a curve, 1 for a close.
Data BezierPath::segmentsData(const std::vector<Element>& elements) {
    Data out;
    for (const Element& e : elements) {
        out.push_back(static_cast<uint8_t>(e.kind));
        for (int i = 0; i < pointCount(e.kind); ++i) {
            putDouble(out, e.points[i].x);
            putDouble(out, e.points[i].y);
        }
    }
    return out;
}

std::optional<std::vector<BezierPath::Element>> BezierPath::elementsFromSegmentsData(const Data& data) {
    std::vector<Element> elements;
    size_t at = 0;
    bool hasCurrentPoint = false;
    while (at < data.size()) {
        if (elements.size() >= kMaxElements) return std::nullopt;
        const uint8_t kindByte = data[at++];
        // Checked before the cast so that no undefined kind reaches pointCount, whose -1 would
        // spoil the length test below.
        if (kindByte > static_cast<uint8_t>(ElementKind::ClosePath)) return std::nullopt;
        Element e;
        e.kind = static_cast<ElementKind>(kindByte);
        if (e.kind != ElementKind::MoveTo && !hasCurrentPoint) return std::nullopt;
        const int points = pointCount(e.kind);
        // Compares with the bytes left instead of adding to the offset, so the sum can't overflow;
        // an element cut short rejects the whole data.
        if (data.size() - at < static_cast<size_t>(points) * 16) return std::nullopt;
        for (int i = 0; i < points; ++i) {
            e.points[i] = Point{getDouble(&data[at]), getDouble(&data[at + 8])};
            at += 16;
            // A NaN or infinite coordinate would spoil the later bounds and crossing arithmetic.
            if (!std::isfinite(e.points[i].x) || !std::isfinite(e.points[i].y)) return std::nullopt;
        }
        hasCurrentPoint = true;
        elements.push_back(e);
    }
    return elements;
}

void BezierPath::encodeWithCoder(KeyedArchiver& coder) const {
    coder.encodeInt32ForKey(static_cast<int32_t>(m_windingRule), kWindingRuleKey);
    coder.encodeBytesForKey(segmentsData(m_elements), kSegmentsKey);
}

Value BezierPath::decodeWithCoder(KeyedUnarchiver& coder) {
    const int64_t rule = coder.decodeInt64ForKey(kWindingRuleKey);
    if (rule != 0 && rule != 1) {
        coder.failWithReason("NSBezierPath: unknown winding rule");
        return Value();
    }
    std::optional<Data> segments = coder.decodeBytesForKey(kSegmentsKey);
    if (!segments) {
        coder.failWithReason("NSBezierPath: no segments");
        return Value();
    }
    std::optional<std::vector<Element>> elements = elementsFromSegmentsData(*segments);
    if (!elements) {
        coder.failWithReason("NSBezierPath: malformed segments");
        return Value();
    }
    auto path = std::make_shared<BezierPath>();
    path->m_windingRule = static_cast<WindingRule>(rule);
    path->m_elements = std::move(*elements);
    // These two fields aren't archived. The last move sets the subpath start, as it would have
    // while the path was being built.
    if (!path->m_elements.empty()) {
        path->m_hasCurrentPoint = true;
        for (const Element& e : path->m_elements) {
            if (e.kind == ElementKind::MoveTo) path->m_subpathStart = e.points[0];
        }
    }
    return Value(std::static_pointer_cast<Object>(path));
}

std::string BezierPath::description() const {
    // Flattens the whole path again, so the cost grows with its length.
    const Rect b = bounds();
    return "<BezierPath: " + std::to_string(m_elements.size()) + " elements, bounds {{" + std::to_string(b.x) + ", " + std::to_string(b.y) + "}, {" +
           std::to_string(b.width) + ", " + std::to_string(b.height) + "}}>";
}

}  // namespace platform
