/*
 * Checks how a single query criterion holds, converts and judges its values, and how face keys in
 * it turn into face names. Most tests run a table of cases, building a fresh QNSingleItemQuery for
 * each row, either through make or from an info dictionary, and comparing what its getters return.
 * Results that depend on the current time, zone or locale are computed while a ScopedEnvironment
 * is in scope. The face test also needs a FacesLibrary alive, because it installs a temporary
 * SQLite file as the default database for the lookup of names.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "DateTime.h"
#include "QNFaceName.h"
#include "QNSingleItemQuery.h"
#include "QueryTestSupport.h"
#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbKDatabaseManager.h"
#include "ZbRidList.h"
#include "ZbTableEntity.h"

namespace platform {
// GoogleTest finds this overload by argument-dependent lookup, so it has to sit in the namespace
// of Date. Fixed notation keeps large second counts from printing in exponent form, where two
// nearby dates could look the same in a failure message.
static void PrintTo(const Date& d, std::ostream* os) { *os << std::fixed << d.seconds << " s since 2001"; }
}  // namespace platform

using namespace query_test;
using platform::Date;
using platform::DateComponents;
using platform::TimeZone;

namespace {

// A zone with daylight saving is needed here: the reference date cases rely on its clock changes
// on March 14 and November 7, 2010.
constexpr const char* kZone = "America/New_York";

// Turns local clock time in kZone into an absolute Date with no fraction of a second. The result
// is dereferenced without a check, so pass components that name a real local time.
Date wallTime(int year, int month, int day, int hour, int minute, int second) {
    return *platform::dateFromComponents(DateComponents{year, month, day, hour, minute, second, 0}, *TimeZone::named(kZone));
}

// Values left out are passed as null Values, which the query treats as not held. The key is never
// absent here, so a test of a missing key calls the initializer directly.
std::shared_ptr<QNSingleItemQuery> make(int32_t type, const char* key, int64_t qualifier, const Value& first = Value(),
                                        const Value& second = Value()) {
    return QNSingleItemQuery::initWithQueryTypePropertyKeyQualifierFirstValueSecondValue(type, std::string(key), qualifier, first,
                                                                                         second);
}

}  // namespace

// Besides the refusals, this pins the state of a new criterion: disabled, yet valid, with a time
// value of 1. A criterion of type 5 on the main rating with first value 0 counts as the default
// rating query, and changing that value to 1 ends this.
TEST(QNSingleItemQuery, InitializerRefusesTypeZeroOrNoKey) {
    EXPECT_EQ(QNSingleItemQuery::initWithQueryTypePropertyKeyQualifierFirstValueSecondValue(0, "k", 5, Value(), Value()), nullptr);
    EXPECT_EQ(QNSingleItemQuery::initWithQueryTypePropertyKeyQualifierFirstValueSecondValue(5, std::nullopt, 5, Value(), Value()),
              nullptr);
    EXPECT_EQ(QNSingleItemQuery::initWithInfoDictionary(nullptr), nullptr);
    auto c = make(5, "basicProperties.MainRating", 8, Value(0));
    EXPECT_FALSE(c->isEnabled());
    EXPECT_TRUE(c->isValid());
    EXPECT_EQ(c->timeValue(), Value(1));
    EXPECT_TRUE(c->isDefaultRatingQuery());
    c->setFirstValue(Value(1));
    EXPECT_FALSE(c->isDefaultRatingQuery());
}

// Type and key together select the value type, and a held value is converted to it on the way in.
// Text "200" under ISOSpeedRating becomes the number 200, while a date there has no number to give
// and becomes 0. The same date under Make stays a date. With type 13,
// "basicProperties.AlbumModelId" turns "7" into 7, but the bare "AlbumModelId" turns 5 into "5".
TEST(QNSingleItemQuery, ValuesAreCoercedByTheValueTypeOfTheKeyPath) {
    const std::vector<Value> dates = {Value(Date{5})};
    struct Case {
        int32_t type;
        const char* key;
        Value given;
        Value expected;
    };
    const Case cases[] = {
        {9, "FocalLength", Value("3.5"), Value(3.5)},                      // decimals from text
        {9, "FocalLength", Value(Date{5}), Value(0)},                      // no floating value
        {9, "ISOSpeedRating", Value("200"), Value(200)},                   // integers from text
        {9, "ISOSpeedRating", Value(Date{5}), Value(0)},
        {9, "ISOSpeedRating", Value(2.5), Value(2.5)},                     // numbers stay
        {9, "Make", Value(12), Value("12")},                               // texts from numbers
        {9, "Make", Value(Date{5}), Value(Date{5})},
        {9, "Flash", Value(16), Value("16")},                              // flash names are text
        {10, "Caption/Abstract", Value(7), Value("7")},
        {13, "basicProperties.AlbumModelId", Value("7"), Value(7)},
        {13, "AlbumModelId", Value(5), Value("5")},                        // a bare key is custom information
        {21, "Count", Value("3"), Value(3)},
        {5, "basicProperties.MainRating", Value("3"), Value("3")},         // no value type: unchanged
        {9, "Make", Value(""), Value()},                                   // empty text is no value
        {9, "Make", Value("Re\xcc\x81sume\xcc\x81"), Value("Re\xcc\x81sume\xcc\x81")},
        {9, "Make", Value("R\xc3\xa9sum\xc3\xa9"), Value("Re\xcc\x81sume\xcc\x81")},  // decomposed
        {9, "ISOSpeedRating", array({Value("1")}), array({Value("1")})},  // collections stay
    };
    for (const Case& c : cases) {
        auto q = make(c.type, c.key, 5, c.given);
        EXPECT_EQ(q->firstValue(), c.expected) << c.type << " " << c.key << " " << c.given.description();
        // The kind is checked apart from equality, so the test does not depend on how Value
        // compares a number with a text or an integer with a decimal.
        EXPECT_EQ(q->firstValue().kind(), c.expected.kind()) << c.type << " " << c.key << " " << c.given.description();
    }
    // A new key coerces the held values again.
    auto q = make(9, "Make", 5, Value("42"), Value("x"));
    // Under Make both values are texts and stay as given. The switch to an integer key reads "42"
    // as 42, while "x" holds no number and ends up as 0 instead of null.
    q->setPropertyKey("ISOSpeedRating");
    EXPECT_EQ(q->firstValue(), Value(42));
    EXPECT_EQ(q->secondValue(), Value(0));
}

// Completeness is decided in steps: a disabled criterion passes at once, type 0 fails, types 7, 8
// and 16 look at the first value alone, and for the other types here the qualifier decides what
// must be held. Type 7 thus passes with qualifier 99, and type 8 fails with qualifier 1, which
// needs no value under type 9.
TEST(QNSingleItemQuery, CompletenessByQualifier) {
    struct Case {
        bool enabled;
        int32_t type;
        int64_t qualifier;
        Value first, second;
        int64_t timeValue;
        std::optional<std::string> unit;
        bool complete;
    };
    const Value some(3);
    const Value none;
    const Value empty("");
    // Qualifiers 11 and 20 need both values; 18 and 19 need a nonzero time value and a unit and
    // ignore the missing first value. Qualifier 23 wants text, so the number 3 fails there but
    // passes under 25. The last two rows hold both values, a time value and a unit and still fail,
    // which shows that an unlisted qualifier is incomplete by default.
    const Case cases[] = {
        {false, 0, 99, none, none, 0, {}, true},  // disabled: complete
        {true, 0, 1, some, none, 0, {}, false},   // type 0
        {true, 7, 99, some, none, 0, {}, true},   // types 7, 8, 16 only need a first value
        {true, 8, 1, none, none, 0, {}, false},
        {true, 16, 0, none, none, 0, {}, false},
        {true, 9, 0, none, none, 0, {}, true},
        {true, 9, 1, none, none, 0, {}, true},
        {true, 9, 2, none, none, 0, {}, true},
        {true, 9, 29, none, none, 0, {}, true},
        {true, 9, 30, none, none, 0, {}, true},
        {true, 17, 52, none, none, 0, {}, true},
        {true, 17, 53, none, none, 0, {}, true},
        {true, 9, 5, none, none, 0, {}, false},
        {true, 9, 5, some, none, 0, {}, true},
        {true, 9, 10, some, none, 0, {}, true},
        {true, 9, 12, none, none, 0, {}, false},
        {true, 6, 17, some, none, 0, {}, true},
        {true, 9, 11, some, none, 0, {}, false},
        {true, 9, 11, some, some, 0, {}, true},
        {true, 6, 20, none, some, 0, {}, false},
        {true, 6, 18, none, none, 0, "days", false},  // time value 0
        {true, 6, 18, none, none, 3, "weeks", true},
        {true, 6, 19, none, none, 3, {}, false},      // no unit held
        {true, 11, 23, some, none, 0, {}, false},     // needs a non-empty text
        {true, 11, 23, Value("a"), none, 0, {}, true},
        {true, 11, 32, empty, none, 0, {}, false},
        {true, 11, 25, some, none, 0, {}, true},      // any value, a text not empty
        {true, 11, 28, empty, none, 0, {}, false},
        {true, 17, 50, Value("a"), none, 0, {}, true},
        {true, 17, 51, none, none, 0, {}, false},
        {true, 9, 35, some, some, 1, "days", false},  // any other qualifier
        {true, 9, 60, some, some, 1, "days", false},
    };
    for (const Case& c : cases) {
        // The criterion is built from a dictionary because the other initializer returns null for
        // type 0, which one row needs. Null values and a missing unit are left out as keys instead
        // of being stored as nulls.
        Dictionary d{{"queryIsEnabled", Value(c.enabled)},
                     {"queryType", Value(c.type)},
                     {"queryQualifier", Value(static_cast<long long>(c.qualifier))},
                     {"queryTimeValue", Value(static_cast<long long>(c.timeValue))}};
        if (!c.first.isNull()) d.set("queryFirstValue", c.first);
        if (!c.second.isNull()) d.set("querySecondValue", c.second);
        if (c.unit) d.set("queryTimeUnit", Value(*c.unit));
        auto q = QNSingleItemQuery::initWithInfoDictionary(&d);
        EXPECT_EQ(q->isQueryComplete(), c.complete) << "type " << c.type << " qualifier " << c.qualifier << " first "
                                                    << c.first.description();
    }
}

// The reference date is local midnight of the current day, moved back by the time value in
// calendar units. Three weeks before June 15 is 21 days, giving May 25. A negative value moves
// forward, and a day the target month lacks falls back to its last day: one month before March 31
// is February 28, one month after it April 30.
TEST(QNSingleItemQuery, RelativeReferenceDates) {
    struct Case {
        const char* name;
        Date now;
        int64_t timeValue;
        std::optional<std::string> unit;
        Date expected;
    };
    const Case cases[] = {
        {"days", Date{wallTime(2010, 6, 15, 15, 30, 20).seconds + 0.75}, 7, "days", wallTime(2010, 6, 8, 0, 0, 0)},
        {"weeks", wallTime(2010, 6, 15, 15, 30, 20), 3, "weeks", wallTime(2010, 5, 25, 0, 0, 0)},
        {"capitalised weeks", wallTime(2010, 6, 15, 9, 0, 0), 1, "Weeks", wallTime(2010, 6, 8, 0, 0, 0)},
        {"a month back from March 31", wallTime(2010, 3, 31, 10, 0, 0), 1, "months", wallTime(2010, 2, 28, 0, 0, 0)},
        {"a month ahead from March 31", wallTime(2010, 3, 31, 10, 0, 0), -1, "Months", wallTime(2010, 4, 30, 0, 0, 0)},
        {"a year back from a leap day", wallTime(2012, 2, 29, 23, 59, 59), 1, "years", wallTime(2011, 2, 28, 0, 0, 0)},
        {"today on the spring change day", wallTime(2010, 3, 14, 15, 0, 0), 0, "days", wallTime(2010, 3, 14, 0, 0, 0)},
        {"today on the autumn change day", wallTime(2010, 11, 7, 15, 0, 0), 0, "days", wallTime(2010, 11, 7, 0, 0, 0)},
        {"across the spring change", wallTime(2010, 3, 15, 9, 0, 0), 1, "days", wallTime(2010, 3, 14, 0, 0, 0)},
        {"no unit counts as days", wallTime(2010, 6, 15, 12, 0, 0), 2, std::nullopt, wallTime(2010, 6, 13, 0, 0, 0)},
        {"an unknown unit counts as days", wallTime(2010, 6, 15, 12, 0, 0), 2, "fortnights", wallTime(2010, 6, 13, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the current time, zone and locale for this row. It has to outlive the
        // dateFromDateOffset call below, which takes "now" from it.
        platform::ScopedEnvironment environment(c.now, kZone, "en_US");
        Dictionary d{{"queryType", Value(6)}, {"queryQualifier", Value(18)}, {"queryTimeValue", Value(static_cast<long long>(c.timeValue))}};
        if (c.unit) d.set("queryTimeUnit", Value(*c.unit));
        EXPECT_EQ(QNSingleItemQuery::initWithInfoDictionary(&d)->dateFromDateOffset(), c.expected);
    }
    // The spring change day starts at 00:00 standard time, an hour before what
    // taking the time of day off "now" would give.
    EXPECT_EQ(platform::unixTimeFromDate(wallTime(2010, 3, 14, 0, 0, 0)), 1268542800.0);
}

// The unit names come in a fixed order, and a criterion that holds no unit reports "days" and
// keeps it, so that a getter call changes what infoDictionary returns afterwards.
TEST(QNSingleItemQuery, TimeUnits) {
    platform::ScopedEnvironment environment(Date{3e8}, kZone, "en_US");
    const std::vector<std::string>& units = QNSingleItemQuery::allTimeUnits();
    EXPECT_EQ(units, (std::vector<std::string>{"days", "weeks", "months", "years"}));
    auto q = make(6, "exifProperties.ImageDate", 18);
    EXPECT_EQ(q->timeUnit(), "days");  // stored on first ask
    EXPECT_EQ(q->infoDictionary()->get("queryTimeUnit"), Value("days"));
    EXPECT_EQ(QNSingleItemQuery::unlocalizeTimeUnit("weeks"), "weeks");
    // Under en_US the text comes back as given, capital included. The reference date cases with
    // "Weeks" and "Months" depend on such spellings being understood as units too.
    EXPECT_EQ(QNSingleItemQuery::unlocalizeTimeUnit("Weeks"), "Weeks");
    EXPECT_EQ(QNSingleItemQuery::localizeTimeUnit("Years"), "Years");
}

TEST(QNSingleItemQuery, ClassOperations) {
    // Inversion swaps 7 with 9 and 8 with 10, so applying it twice gives the start value again.
    // Qualifiers without a counterpart, such as 5 and 18, pass through unchanged.
    const std::pair<int64_t, int64_t> inverted[] = {{7, 9}, {9, 7}, {8, 10}, {10, 8}, {5, 5}, {18, 18}};
    for (auto [from, to] : inverted) EXPECT_EQ(QNSingleItemQuery::invertRelativeQualifier(from), to);
    // The date qualifiers 14 to 17 and 20 map to numeric ones, not by a constant offset: 16
    // becomes 7 but 17 becomes 9. Others are returned as they are, as 18 and 5 show.
    const std::pair<int64_t, int64_t> numeric[] = {{14, 5}, {15, 6}, {16, 7}, {17, 9}, {20, 11}, {18, 18}, {5, 5}};
    for (auto [from, to] : numeric) EXPECT_EQ(QNSingleItemQuery::numericQualifierFromDateQualifier(from), to);
    EXPECT_EQ(QNSingleItemQuery::searchValueTypeForKeyPath("exifProperties.Flash"), kQNValueTypeString);
    EXPECT_EQ(QNSingleItemQuery::searchValueTypeForKeyPath("exifProperties.Make"), kQNValueTypeString);
    EXPECT_EQ(QNSingleItemQuery::searchValueTypeForKeyPath("exifProperties.Latitude"), kQNValueTypeDecimal8);

    platform::ScopedEnvironment environment(Date{3e8}, kZone, "en_US");
    // The expected texts hold the multiplication sign in UTF-8. The literal is split before 1200
    // because a hex escape takes in as many hex digits as follow it. Words around the numbers are
    // dropped, and a side without a number stays empty, so "by x 900" gives a sign with nothing
    // before it. A lone number or a lone "x" is left alone.
    const std::pair<const char*, const char*> sizes[] = {
        {"1600 x 1200", "1600 \xc3\x97 1200"}, {"1600\xc3\x97" "1200", "1600 \xc3\x97 1200"}, {"1600 px x", "1600 \xc3\x97 "},
        {"by x 900", " \xc3\x97 900"},          {"1600", "1600"},                                {"x", "x"},
        {"", ""},
    };
    for (auto [text, expected] : sizes) EXPECT_EQ(QNSingleItemQuery::reformatPixelSize(text), expected) << text;
}

// An empty stack and a missing one are the same state: valueStack gives nullopt, and reading or
// popping gives a null Value instead of failing. Pushing null is ignored, since a null result
// already means that nothing is there.
TEST(QNSingleItemQuery, ValueStack) {
    auto q = make(9, "Make", 5);
    EXPECT_EQ(q->valueStack(), std::nullopt);
    EXPECT_TRUE(q->topValue().isNull());
    EXPECT_TRUE(q->popValue().isNull());
    q->pushValue(Value());
    EXPECT_EQ(q->valueStackCount(), 0u);
    q->pushValue(Value(1));
    q->pushValue(Value("b"));
    EXPECT_EQ(q->topValue(), Value("b"));
    EXPECT_EQ(q->popValue(), Value("b"));
    EXPECT_EQ(q->valueStackCount(), 1u);
    // One element is still held at this point, so an empty array both discards it and leaves no
    // stack behind.
    q->setValueStack(Array{});
    EXPECT_EQ(q->valueStack(), std::nullopt);
    q->setValueStack(Array{Value(1), Value(2)});
    q->clearValueStack();
    EXPECT_EQ(q->valueStackCount(), 0u);
    // Clearing removes the key itself, so an emptied stack leaves no trace in the stored form of
    // the query.
    EXPECT_FALSE(q->infoDictionary()->contains("valueStack"));
}

namespace {

// Describes the table to the database layer, tying the uuid, faceKey and name columns to the cache
// members of QNFaceName. The column names must match the create table statement in FacesLibrary.
class QNFaceNameTestEntity : public ZbTableEntity<QNFaceName> {
public:
    QNFaceNameTestEntity(std::shared_ptr<ZbKDatabaseManager> m, const std::shared_ptr<ZbDatabase>& db)
        : ZbTableEntity("QNFaceName", std::move(m), db) {
        addFieldWithType("modelId", kIntegerPrimaryKey);
        addFieldWithTypeOptions("uuid", kVarchar, 0, zbBindText<&QNFaceName::cacheUuid>());
        addFieldWithTypeOptions("faceKey", kIntegerAsNumber, 0, zbBindIntNumber<&QNFaceName::cacheFaceKey>());
        addFieldWithTypeOptions("name", kVarchar, 0, zbBindText<&QNFaceName::cacheName>());
        setModelClass(&QNFaceName::staticClass());
    }
};

// A faces table made as the default database for the test's lifetime.
class FacesLibrary {
public:
    // The file is created and filled through plain SQLite and closed first, because the manager
    // then opens it read-only and could not create the table itself.
    FacesLibrary() {
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/qnfacesXXXXXX";
        m_dir = mkdtemp(tmpl);
        const std::string path = m_dir + "/Faces.db";
        sqlite3* raw = nullptr;
        sqlite3_open(path.c_str(), &raw);
        sqlite3_exec(raw,
                     "create table QNFaceName (modelId integer primary key, uuid varchar, faceKey integer, name varchar);"
                     "insert into QNFaceName values (1, 'u1', 7, 'Ada'), (2, 'u2', 9, 'Grace');",
                     nullptr, nullptr, nullptr);
        sqlite3_close(raw);
        m_manager = ZbKDatabaseManager::initWithPath(path);
        m_manager->openAsReadOnly(true);
        m_database = std::make_shared<ZbDatabase>();
        m_database->setReadOnly(true);
        m_database->addDatabaseManagerForName(m_manager, "Faces.db");
        m_database->addEntityForClass(std::make_shared<QNFaceNameTestEntity>(m_manager, m_database), &QNFaceName::staticClass());
        // The face test hands no database to the query, so the names have to be reached through
        // the default one.
        ZbDatabase::setDefaultDatabase(m_database);
    }
    // The default is withdrawn before the manager closes, so that no later test finds a closed
    // database, and the directory goes last, once the file is no longer open.
    ~FacesLibrary() {
        ZbDatabase::setDefaultDatabase(nullptr);
        m_manager->close();
        std::filesystem::remove_all(m_dir);
    }

private:
    std::string m_dir;
    std::shared_ptr<ZbKDatabaseManager> m_manager;
    std::shared_ptr<ZbDatabase> m_database;
};

}  // namespace

// A value is resolved in two steps: the map turns it into a face key, and the faces table turns
// that into a name. Value 2 maps to 9, which is Grace. On success type 41 becomes 40 with
// qualifier 25 and the name as first value. Value 3 maps to 5, which has no row, so the qualifier
// still changes but the value becomes null.
TEST(QNSingleItemQuery, FaceKeysBecomeFaceNames) {
    FacesLibrary library;
    auto rids = std::make_shared<ZbRidList>();
    rids->setRid(40);
    rids->setRid(30);
    // Values 4, 8 and 40 are absent on purpose. The array case skips 8 and takes 2, and the row id
    // list skips 40 and takes 30, both ending at Grace.
    const platform::ValueDictionary map{{Value(1), Value(7)}, {Value(2), Value(9)}, {Value(30), Value(9)}, {Value(3), Value(5)}};
    struct Case {
        const char* name;
        int32_t type;
        Value first;
        int32_t type2;
        int64_t qualifier;
        Value first2;
    };
    // Without a name lookup the outcome varies. Key 0 gets qualifier 60 and keeps its 0; an
    // unmapped key or a text changes type but keeps qualifier and value; a criterion with no
    // value, or one already of type 40, stays as it was.
    const Case cases[] = {
        {"a mapped key", 41, Value(1), 40, 25, Value("Ada")},
        {"the first mapped element of an array", 41, array({Value(8), Value(2), Value(1)}), 40, 25, Value("Grace")},
        {"the first mapped element of a set", 41, Value(platform::ValueSet{Value(1), Value(2)}), 40, 25, Value("Ada")},
        {"the lowest mapped row id", 41, Value(rids), 40, 25, Value("Grace")},
        {"key 0: an unnamed face", 41, Value(0), 40, 60, Value(0)},
        {"a key the map lacks", 41, Value(4), 40, 5, Value(4)},
        {"a key without a person", 41, Value(3), 40, 25, Value()},
        {"a text is left", 41, Value("x"), 40, 5, Value("x")},
        {"no value", 41, Value(), 41, 5, Value()},
        {"another type", 40, Value(1), 40, 5, Value(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto q = make(c.type, "faceKey", 5, c.first);
        // The remap is called on an enclosing group, so the test also covers its passing on to
        // subqueries. The group shares q, which is why the results can be read from q afterwards.
        auto parent = QNMultiItemQuery::initWithQueryType(2);
        parent->addSubquery(q);
        parent->remapFaceKeys(map);
        EXPECT_EQ(q->type(), c.type2);
        EXPECT_EQ(q->qualifier(), c.qualifier);
        EXPECT_EQ(q->firstValue(), c.first2);
    }
}
