// The R-tree table: its creation, the inserts that skip bad boxes, and the
// three questions owners ask of it. The module keeps 32-bit floats rounded
// outwards, so boxes are compared the way it rounds.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>

#include "ZbDatabase.h"
#include "ZbKDatabaseManager.h"
#include "ZbRTreeIndexEntity.h"
#include "ZbRidList.h"

using platform::Array;
using platform::Value;

namespace {

constexpr const char* kOverlaps = "minLongitude<? and maxLongitude>? and minLatitude<? and maxLatitude>?";
constexpr const char* kContains = "minLongitude<=? and maxLongitude>=? and minLatitude<=? and maxLatitude>=?";
constexpr const char* kWithin = "minLongitude>=? and maxLongitude<=? and minLatitude>=? and maxLatitude<=?";

// What the module stores for a lower and an upper bound: the nearest float,
// or, when that lies on the wrong side, the value moved by one part in 2^23
// towards the outside before it is made a float.
constexpr double kTowards = 1.0 - 1.0 / 8388608.0;
constexpr double kAway = 1.0 + 1.0 / 8388608.0;
double storedMin(double v) {
    float f = static_cast<float>(v);
    if (f > v) f = static_cast<float>(v * (v < 0 ? kAway : kTowards));
    return f;
}
double storedMax(double v) {
    float f = static_cast<float>(v);
    if (f < v) f = static_cast<float>(v * (v < 0 ? kTowards : kAway));
    return f;
}

class RTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zbrtreeXXXXXX";
        dir = mkdtemp(tmpl);
        manager = ZbKDatabaseManager::initWithPath(dir + "/places.db");
        ASSERT_TRUE(manager->openAsReadOnly(false));
        db = std::make_shared<ZbDatabase>();
        db->addDatabaseManagerForName(manager, "places.db");
    }
    void TearDown() override {
        manager->close();
        std::filesystem::remove_all(dir);
    }
    std::shared_ptr<ZbRTreeIndexEntity> makeTable(bool withScale = false) {
        auto e = std::make_shared<ZbRTreeIndexEntity>("Places_RTree", manager, db);
        if (withScale) e->addRTreeMinFieldNameMaxFieldName(std::string(RTreeMinScaleFactor), std::string(RTreeMaxScaleFactor));
        db->addEntityForTable(e, "Places_RTree");
        return e;
    }
    static std::string ids(ZbRTreeIndexEntity& e, const char* where, double a, double b, double c, double d) {
        std::shared_ptr<ZbRidList> l = e.modelIdListWhere(std::string(where), a, b, c, d);
        return l ? l->asCommaSeparatedString() : "nil";
    }
    // minLatitude, maxLatitude, minLongitude, maxLongitude as stored.
    static Array box(ZbRTreeIndexEntity& e, uint64_t id) {
        Array rows = e.selectObjectsWhere({RTreeMinLatitude, RTreeMaxLatitude, RTreeMinLongitude, RTreeMaxLongitude}, std::string("modelId=?"), id);
        return rows.size() == 1 ? rows[0].array() : Array{};
    }

    std::string dir;
    std::shared_ptr<ZbKDatabaseManager> manager;
    std::shared_ptr<ZbDatabase> db;
};

TEST_F(RTreeTest, CreatesTheVirtualTableOnceAndKeepsAnExistingOne) {
    auto e = makeTable();
    EXPECT_FALSE(e->canCreateModels());
    EXPECT_EQ(e->updateFields(), (std::vector<std::string>{"minLatitude", "maxLatitude", "minLongitude", "maxLongitude"}));
    e->addRTreeMinFieldNameMaxFieldName(std::nullopt, std::string("maxOther"));
    EXPECT_EQ(e->fieldNames().size(), 5u);

    ASSERT_TRUE(e->createTableIfMissing());
    // SQLite keeps the text from the table name on.
    std::string sql = manager->stringForQuery("select sql from sqlite_master where name='Places_RTree'").value_or("");
    EXPECT_EQ(sql.substr(std::min(sql.size(), sql.find("Places_RTree"))),
              "Places_RTree using rtree(modelId integer primary key, minLatitude decimal, maxLatitude decimal, "
              "minLongitude decimal, maxLongitude decimal)");
    e->createRTreeEntryForModelIdMinLatitudeMaxLatitudeMinLongitudeMaxLongitude(Value(1), 0, 1, 0, 1);
    EXPECT_FALSE(e->createTableIfMissing());
    EXPECT_EQ(e->countOfModelsWhereArgs(std::nullopt, Value(Array{})), 1u);
}

TEST_F(RTreeTest, AnswersOverlapContainmentAndWithinQuestions) {
    auto e = makeTable();
    ASSERT_TRUE(e->createTableIfMissing());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Box {
        int id;
        double minLat, maxLat, minLon, maxLon;
    };
    // 1..4 are boxes; 5..8 are skipped: reversed latitude, reversed
    // longitude, a NaN bound, and no id at all.
    const Box boxes[] = {{1, 0, 2, 0, 2}, {2, 1, 3, 1, 3}, {3, 10, 11, 10, 11}, {4, 0.5, 0.75, 0.5, 0.75},
                         {5, 2, 1, 0, 1},  {6, 0, 1, 2, 1}, {7, 0, nan, 0, 1},    {0, 0, 1, 0, 1}};
    for (const Box& b : boxes) {
        e->createRTreeEntryForModelIdMinLatitudeMaxLatitudeMinLongitudeMaxLongitude(b.id ? Value(b.id) : Value(), b.minLat, b.maxLat, b.minLon, b.maxLon);
    }
    EXPECT_EQ(e->modelIdListWhereArgs(std::nullopt, Value(Array{}))->asCommaSeparatedString(), "1,2,3,4");

    struct Question {
        const char* where;
        double a, b, c, d;
        const char* expected;
    };
    const Question questions[] = {
        {kOverlaps, 1.5, 0.25, 1.5, 0.25, "1,2,4"},
        {kOverlaps, 12, 10.5, 12, 10.5, "3"},
        {kOverlaps, 5, 4, 5, 4, ""},
        {kContains, 0.625, 0.625, 0.625, 0.625, "1,4"},  // a point: each bound twice
        {kContains, 2, 2, 2, 2, "1,2"},                  // on the edge of both
        {kContains, 2.5, 2.5, 2.5, 2.5, "2"},
        {kWithin, 0, 2.5, 0, 2.5, "1,4"},
        {kWithin, 0, 20, 0, 20, "1,2,3,4"},
    };
    for (const Question& q : questions) EXPECT_EQ(ids(*e, q.where, q.a, q.b, q.c, q.d), q.expected) << q.where << " " << q.a;

    e->updateRTreeEntryForModelIdMinLatitudeMaxLatitudeMinLongitudeMaxLongitude(Value(3), 20, 21, 30, 31);
    EXPECT_EQ(ids(*e, kContains, 30.5, 30.5, 20.5, 20.5), "3");
    EXPECT_EQ(ids(*e, kOverlaps, 12, 10.5, 12, 10.5), "");
}

TEST_F(RTreeTest, StoresBoundsRoundedOutwardsToFloats) {
    auto e = makeTable();
    ASSERT_TRUE(e->createTableIfMissing());
    const double minLat = 0.1, maxLat = 0.2, minLon = -122.4194, maxLon = 37.7749;
    e->createRTreeEntryForModelIdMinLatitudeMaxLatitudeMinLongitudeMaxLongitude(Value(1), minLat, maxLat, minLon, maxLon);
    Array stored = box(*e, 1);
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0].doubleValue(), storedMin(minLat));
    EXPECT_EQ(stored[1].doubleValue(), storedMax(maxLat));
    EXPECT_EQ(stored[2].doubleValue(), storedMin(minLon));
    EXPECT_EQ(stored[3].doubleValue(), storedMax(maxLon));
    // The box so stored still contains its own corners.
    EXPECT_EQ(ids(*e, kContains, minLon, minLon, minLat, minLat), "1");
    EXPECT_EQ(ids(*e, kContains, maxLon, maxLon, maxLat, maxLat), "1");
}

TEST_F(RTreeTest, ScaleFactorPairTakesTheFactorAsBothBounds) {
    auto e = makeTable(true);
    ASSERT_TRUE(e->createTableIfMissing());
    // No bound test in this form: a box that is a point still goes in.
    e->createRTreeEntryForModelIdMinLatitudeMaxLatitudeMinLongitudeMaxLongitudeScaleFactor(Value(7), 1, 1, 2, 2, 3);
    Array rows = e->selectObjectsWhere({RTreeMinScaleFactor, RTreeMaxScaleFactor, RTreeMinLongitude}, std::string("modelId=?"), 7);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].array(), (Array{Value(3.0), Value(3.0), Value(2.0)}));
    e->createRTreeEntryForModelIdMinLatitudeMaxLatitudeMinLongitudeMaxLongitudeScaleFactor(Value(), 1, 1, 2, 2, 3);
    EXPECT_EQ(e->countOfModelsWhereArgs(std::nullopt, Value(Array{})), 1u);
}

}  // namespace
