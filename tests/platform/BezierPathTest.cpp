#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "BezierPath.h"
#include "KeyedArchiver.h"
#include "KeyedUnarchiver.h"

namespace {

using platform::BezierPath;
using platform::Point;

// A 10 x 10 square with a 4 x 4 hole drawn the other way round, as one path.
std::shared_ptr<BezierPath> squareWithHole() {
    auto p = std::make_shared<BezierPath>();
    p->moveToPoint({0, 0});
    p->lineToPoint({10, 0});
    p->lineToPoint({10, 10});
    p->lineToPoint({0, 10});
    p->closePath();
    p->moveToPoint({3, 3});
    p->lineToPoint({3, 7});
    p->lineToPoint({7, 7});
    p->lineToPoint({7, 3});
    p->closePath();
    return p;
}

}  // namespace

TEST(BezierPath, ContainmentWithAHoleUnderBothRules) {
    for (auto rule : {BezierPath::WindingRule::NonZero, BezierPath::WindingRule::EvenOdd}) {
        std::shared_ptr<BezierPath> p = squareWithHole();
        p->setWindingRule(rule);
        EXPECT_TRUE(p->containsPoint({1, 1}));
        EXPECT_TRUE(p->containsPoint({8.5, 5}));
        EXPECT_FALSE(p->containsPoint({5, 5}));
        EXPECT_FALSE(p->containsPoint({11, 5}));
        EXPECT_FALSE(p->containsPoint({-1, 5}));
        EXPECT_FALSE(p->containsPoint({std::nan(""), 5}));
    }
    // An open ring counts as closed; a curve is followed, not its control points.
    BezierPath open;
    open.moveToPoint({0, 0});
    open.lineToPoint({10, 0});
    open.lineToPoint({10, 5});
    EXPECT_TRUE(open.containsPoint({9, 1}));
    EXPECT_FALSE(open.containsPoint({1, 4}));
    EXPECT_EQ(open.bounds(), (platform::Rect{0, 0, 10, 5}));
    BezierPath arch;
    arch.moveToPoint({0, 0});
    arch.curveToPointControlPoint1ControlPoint2({10, 0}, {0, 8}, {10, 8});
    arch.closePath();
    EXPECT_TRUE(arch.containsPoint({5, 5}));
    EXPECT_FALSE(arch.containsPoint({5, 7}));
    EXPECT_NEAR(arch.bounds().height, 6.0, 1e-9);
    EXPECT_EQ(BezierPath().bounds(), platform::Rect{});
}

TEST(BezierPath, ArchiveRoundTripAndRefusedSegments) {
    std::shared_ptr<BezierPath> p = squareWithHole();
    p->setWindingRule(BezierPath::WindingRule::EvenOdd);
    std::optional<platform::Data> archive = platform::KeyedArchiver::archivedDataWithRootObject(platform::Value(p));
    ASSERT_TRUE(archive);
    platform::KeyedUnarchiver u(*archive);
    u.setClassForClassName(&BezierPath::decodeWithCoder, "NSBezierPath");
    std::optional<platform::Value> back = u.decodeTopLevelObjectForKey("root");
    ASSERT_TRUE(back);
    auto decoded = back->objectAs<BezierPath>();
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->elementCount(), p->elementCount());
    EXPECT_EQ(decoded->windingRule(), BezierPath::WindingRule::EvenOdd);
    EXPECT_FALSE(decoded->containsPoint({5, 5}));
    // Without the class registered, the archive is not read.
    EXPECT_FALSE(platform::KeyedUnarchiver::unarchiveTopLevelObjectWithData(*archive));

    const platform::Data good = BezierPath::segmentsData(p->elements());
    ASSERT_TRUE(BezierPath::elementsFromSegmentsData(good));
    auto withDouble = [](uint8_t kind, double x, double y) {
        platform::Data d{kind};
        for (double v : {x, y}) {
            uint64_t bits;
            std::memcpy(&bits, &v, 8);
            for (int i = 0; i < 8; ++i) d.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        }
        return d;
    };
    struct Case {
        const char* what;
        platform::Data bytes;
    };
    const Case refused[] = {
        {"unknown kind", platform::Data{9}},
        {"point cut short", platform::Data(good.begin(), good.begin() + 10)},
        {"line before any move", withDouble(1, 1, 1)},
        {"close before any move", platform::Data{3}},
        {"NaN coordinate", withDouble(0, std::nan(""), 1)},
        {"infinite coordinate", withDouble(0, 1, std::numeric_limits<double>::infinity())},
    };
    for (const Case& c : refused) EXPECT_FALSE(BezierPath::elementsFromSegmentsData(c.bytes)) << c.what;
    EXPECT_TRUE(BezierPath::elementsFromSegmentsData(platform::Data{}));
}
