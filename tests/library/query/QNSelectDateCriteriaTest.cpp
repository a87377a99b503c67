/*
 * Checks the SQL for date criteria under a fixed clock, time zone and language. Tables of operands
 * go to expectCompiles, which compares the select text, the bound values and the validity flag
 * left on the criterion. Date operands and texts with a year become tests on the imageDate column,
 * while texts without one, such as "May" or "10:30", become unions and intersections of selects on
 * single capture components. The fixture has to be in place for all of this, since relative dates
 * and the reading of texts depend on the environment it sets.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CompilerTestSupport.h"
#include "DateTime.h"
#include "SystemLog.h"

using namespace compiler_test;
using platform::Date;

namespace {

// 2010-06-15 12:00:00 UTC, New York time, English names.
const Date kNow = platform::dateFromUnixTime(1276603200);
// Used both for the expected dates and for the fixture's environment. The two must name the same
// zone, or each expected day boundary would be off by the difference.
constexpr const char* kZone = "America/New_York";

// Reads the arguments as clock time in kZone. Both lookups are dereferenced unchecked, so the
// arguments have to form a date that exists.
Date wallTime(int year, int month, int day, int hour, int minute, int second) {
    return *platform::dateFromComponents(platform::DateComponents{year, month, day, hour, minute, second, 0}, *platform::TimeZone::named(kZone));
}

Value n(long long v) { return Value(v); }

// Gives each test the fixed environment and an empty log. The destructor's body runs before the
// members are destroyed, so the capture is taken down while the log vector it writes to still
// exists.
class QNSelectDateCriteria : public ::testing::Test {
protected:
    QNSelectDateCriteria() {
        previous = platform::setSystemLogCapture([this](const std::string& l) { log.push_back(l); });
    }
    ~QNSelectDateCriteria() override { platform::setSystemLogCapture(previous); }

    // Fixes the current moment. 12:00 UTC is 08:00 in New York on the same June 15, and that is
    // the day relative dates count from.
    platform::ScopedEnvironment m_environment{kNow, kZone, "en_US"};
    platform::LogCapture previous;
    std::vector<std::string> log;
};

const std::string V = "select distinct modelId from QNVersion where ";
// A capture component of the EXIF number table, with its key as first value.
const std::string C = "select distinct versionId from QNExifNumberProperty where (propertyKey=?) and ";

// One row of a table, with the expected text in tree and the bound values in placeholder order.
// valid is what the criterion must report after compiling. Most rows that give nil still expect
// true: having no select and being marked invalid are separate outcomes.
struct Case {
    const char* name;
    int64_t qualifier;
    Value first, second;
    std::string tree;
    Array values;
    bool valid = true;
};

void expectCompiles(const Case& c, const char* key = "exifProperties.ImageDate", int64_t type = 6) {
    SCOPED_TRACE(c.name);
    auto item = criterion(type, c.qualifier, key, c.first, c.second);
    ASSERT_TRUE(item);
    // Starts the flag at the opposite of what is expected, so the last check can pass only if
    // compiling really set it.
    item->setIsValid(!c.valid);
    Array values;
    EXPECT_EQ(tree(QNSelect::selectFromSingleItemQueryFromDatabase(*item, nullptr), values), c.tree);
    EXPECT_EQ(values, c.values) << Value(values).description();
    EXPECT_EQ(item->isValid(), c.valid);
}

// Date operands are bound as they are, except that a range is put in ascending order first: d2 and
// d1 bind as d1, d2. A range with one usable end gives nil and is not widened to an open range.
TEST_F(QNSelectDateCriteria, DatesAndRelativeDates) {
    const Date d1 = wallTime(2010, 3, 1, 0, 0, 0), d2 = wallTime(2010, 5, 1, 0, 0, 0);
    const Case cases[] = {
        {"on a date", 14, Value(d1), {}, V + "imageDate=?", {Value(d1)}},
        {"not on a date", 15, Value(d1), {}, V + "imageDate<>?", {Value(d1)}},
        {"after", 16, Value(d1), {}, V + "imageDate>?", {Value(d1)}},
        {"before", 17, Value(d1), {}, V + "imageDate<?", {Value(d1)}},
        {"within", 20, Value(d1), Value(d2), V + "(imageDate>=? and imageDate<=?)", {Value(d1), Value(d2)}},
        {"within, given the other way round", 20, Value(d2), Value(d1), V + "(imageDate>=? and imageDate<=?)", {Value(d1), Value(d2)}},
        {"within without a second date", 20, Value(d1), {}, "nil", {}},
        {"within a date and a text: the text counts as missing", 20, Value(d1), Value("May 2010"), "nil", {}},
        {"a date with another qualifier", 5, Value(d1), {}, "nil", {}},
        {"no value", 14, {}, {}, "nil", {}},
    };
    for (const Case& c : cases) expectCompiles(c);

    // Relative: from the start of the day the offset names.
    for (int64_t qualifier : {18, 19}) {
        // A relative criterion holds an amount and a unit in place of a date. They are set in the
        // dictionary here, and the query is built from it directly.
        Value d = criterionValue(6, qualifier, "exifProperties.ImageDate");
        d.mutableDictionary().set("queryTimeValue", n(3));
        d.mutableDictionary().set("queryTimeUnit", Value("weeks"));
        auto item = QNSingleItemQuery::initWithInfoDictionary(&d.dictionary());
        Array values;
        EXPECT_EQ(tree(QNSelect::selectFromSingleItemQueryFromDatabase(*item, nullptr), values), V + (qualifier == 18 ? "imageDate>=?" : "imageDate<?"));
        // Three weeks are 21 days, and June 15 less 21 days is May 25, taken at 00:00 and not at
        // the current 08:00. Both qualifiers bind this date, 18 with >= and 19 with <, so no image
        // date satisfies both.
        EXPECT_EQ(values, Array{Value(wallTime(2010, 5, 25, 0, 0, 0))}) << Value(values).description();
    }
    // The other EXIF date keys take relative dates on the image date, and the
    // rest as numeric property criteria.
    auto relative = criterion(6, 18, "exifProperties.CaptureYear");
    Array values;
    // No amount or unit was set for this criterion, so only the text is checked and not the date
    // it binds.
    EXPECT_EQ(tree(QNSelect::selectFromSingleItemQueryFromDatabase(*relative, nullptr), values), V + "imageDate>=?");
    auto unknown = criterion(6, 14, "exifProperties.NoSuchDate", Value(d1));
    EXPECT_EQ(QNSelect::selectFromSingleItemQueryFromDatabase(*unknown, nullptr), nullptr);
}

// A text stands for a span that runs to its last full second, so a day ends at 23:59:59. A text
// that can't be read, such as "hello", marks the criterion invalid; one that is read but doesn't
// fit the qualifier gives nil and leaves it valid.
TEST_F(QNSelectDateCriteria, TextsTheParserReadsAsRanges) {
    const Date dayLow = wallTime(2010, 3, 14, 0, 0, 0), dayHigh = wallTime(2010, 3, 14, 23, 59, 59);
    const Date yearHigh = wallTime(2010, 12, 31, 23, 59, 59);
    const Date instant = wallTime(2010, 5, 15, 8, 9, 10);
    // The comparison decides which end is bound: after 3/14/2010 means after 23:59:59 of that day,
    // before it means before 00:00:00. A range takes the low end of the earlier text and the high
    // end of the later one, so "2011" and "3/14/2010" give March 14, 2010 00:00:00 to December 31,
    // 2011 23:59:59.
    const Case cases[] = {
        {"a whole day", 14, Value("3/14/2010"), {}, V + "(imageDate>=? and imageDate<=?)", {Value(dayLow), Value(dayHigh)}},
        {"not a whole day", 15, Value("3/14/2010"), {}, V + "(imageDate<? or imageDate>?)", {Value(dayLow), Value(dayHigh)}},
        {"after the day", 16, Value("3/14/2010"), {}, V + "imageDate>?", {Value(dayHigh)}},
        {"before the day", 17, Value("3/14/2010"), {}, V + "imageDate<?", {Value(dayLow)}},
        {"on an instant", 14, Value("2010-05-15 08:09:10"), {}, V + "imageDate=?", {Value(instant)}},
        {"not on an instant", 15, Value("2010-05-15 08:09:10"), {}, V + "imageDate<>?", {Value(instant)}},
        {"after a year", 16, Value("2010"), {}, V + "imageDate>?", {Value(yearHigh)}},
        {"within two texts", 20, Value("3/14/2010"), Value("2010"), V + "(imageDate>=? and imageDate<=?)", {Value(dayLow), Value(yearHigh)}},
        {"within two texts the other way round", 20, Value("2011"), Value("3/14/2010"), V + "(imageDate>=? and imageDate<=?)",
         {Value(dayLow), Value(wallTime(2011, 12, 31, 23, 59, 59))}},
        {"within a text and one without a year", 20, Value("2010"), Value("May"), "nil", {}},
        {"a range with another qualifier", 5, Value("2010"), {}, "nil", {}},
        {"nothing the parser reads: invalid", 14, Value("hello"), {}, "nil", {}, false},
    };
    for (const Case& c : cases) expectCompiles(c);
}

// Each component is a separate row of the number table, so two of them can't be tested in one
// select. "Is" intersects one select per component, and "is not" unites the reversed tests,
// because one differing component is enough.
TEST_F(QNSelectDateCriteria, CaptureComponents) {
    const Value Mo("CaptureMonthOfYear"), D("CaptureDayOfMonth"), H("CaptureHourOfDay"), Mi("CaptureMinuteOfHour");
    // "After May 15" is month > 5, or month = 5 and day > 15. The month is therefore bound twice:
    // 5, then 5 again with day 15. "PM" is hour >= 12, and its negation hour < 12.
    const Case cases[] = {
        {"a month over all years", 14, Value("May"), {}, "intersect{" + C + "numberProperty=?}", {Mo, n(5)}},
        {"any other month", 15, Value("May"), {}, "union{" + C + "numberProperty<>?}", {Mo, n(5)}},
        {"month and day", 14, Value("May 15"), {}, "intersect{" + C + "numberProperty=? | " + C + "numberProperty=?}", {Mo, n(5), D, n(15)}},
        {"the afternoon", 14, Value("PM"), {}, "intersect{" + C + "numberProperty>=?}", {H, n(12)}},
        {"not the afternoon", 15, Value("PM"), {}, "union{" + C + "numberProperty<?}", {H, n(12)}},
        {"not the morning", 15, Value("AM"), {}, "union{" + C + "numberProperty>=?}", {H, n(12)}},
        {"a time", 14, Value("10:30"), {}, "intersect{" + C + "numberProperty=? | " + C + "numberProperty=?}", {H, n(10), Mi, n(30)}},
        {"after May 15", 16, Value("May 15"), {},
         "union{" + C + "numberProperty>? | intersect{" + C + "numberProperty=? | " + C + "numberProperty>?}}", {Mo, n(5), Mo, n(5), D, n(15)}},
        {"before 10:30", 17, Value("10:30"), {},
         "union{" + C + "numberProperty<? | intersect{" + C + "numberProperty=? | " + C + "numberProperty<?}}", {H, n(10), H, n(10), Mi, n(30)}},
        {"a month and day with another qualifier", 5, Value("May 15"), {}, "nil", {}},
    };
    for (const Case& c : cases) expectCompiles(c);
}

// A range without years is split at the first component in which its two ends differ. Components
// that are equal are tested once, outside the union.
TEST_F(QNSelectDateCriteria, ComponentRangesWithoutYears) {
    const Value Mo("CaptureMonthOfYear"), D("CaptureDayOfMonth"), H("CaptureHourOfDay"), Mi("CaptureMinuteOfHour");
    // The closed form is used when the differing component is the last one given. The open form
    // covers what lies strictly between the ends, since the end values themselves need a further
    // test on the smaller component.
    const std::string closed = C + "(numberProperty>=? and numberProperty<=?)";
    const std::string open = C + "(numberProperty>? and numberProperty<?)";
    const std::string eq = C + "numberProperty=?", ge = C + "numberProperty>=?", le = C + "numberProperty<=?", gt = C + "numberProperty>?",
                      lt = C + "numberProperty<?";
    // March 3 to May 15 becomes month = 3 and day >= 3, or month between 3 and 5 exclusive, or
    // month = 5 and day <= 15. With hours as well there are five branches: the first day from its
    // hour on, the rest of the first month, the months between, the last month up to its last day,
    // and that day up to its hour. The ends are ordered first, so "10:30" and "8:15" start at
    // 8:15.
    const Case cases[] = {
        {"March to May", 20, Value("March"), Value("May"), closed, {Mo, n(3), n(5)}},
        {"May to March, ordered first", 20, Value("May"), Value("March"), closed, {Mo, n(3), n(5)}},
        {"one month, days", 20, Value("May 3"), Value("May 15"), "intersect{" + eq + " | " + closed + "}", {Mo, n(5), D, n(3), n(15)}},
        {"months and days", 20, Value("March 3"), Value("May 15"),
         "union{intersect{" + eq + " | " + ge + "} | " + open + " | intersect{" + eq + " | " + le + "}}",
         {Mo, n(3), D, n(3), Mo, n(3), n(5), Mo, n(5), D, n(15)}},
        {"hours and minutes", 20, Value("10:30"), Value("8:15"),
         "union{intersect{" + eq + " | " + ge + "} | " + open + " | intersect{" + eq + " | " + le + "}}",
         {H, n(8), Mi, n(15), H, n(8), n(10), H, n(10), Mi, n(30)}},
        {"one day, hours", 20, Value("5/15 8:00"), Value("5/15 10:30"), "intersect{" + eq + " | " + eq + " | " + closed + "}",
         {Mo, n(5), D, n(15), H, n(8), n(10)}},
        {"one month, days and hours", 20, Value("5/3 8:00"), Value("5/15 10:00"),
         "intersect{" + eq + " | union{intersect{" + eq + " | " + ge + "} | " + open + " | intersect{" + eq + " | " + le + "}}}",
         {Mo, n(5), D, n(3), H, n(8), D, n(3), n(15), D, n(15), H, n(10)}},
        {"months, days and hours", 20, Value("3/3 8:00"), Value("5/15 10:00"),
         "union{intersect{" + eq + " | " + eq + " | " + ge + "} | intersect{" + eq + " | " + gt + "} | " + open + " | intersect{" + eq + " | " + lt + "} | intersect{" +
             eq + " | " + eq + " | " + le + "}}",
         {Mo, n(3), D, n(3), H, n(8), Mo, n(3), D, n(3), Mo, n(3), n(5), Mo, n(5), D, n(15), Mo, n(5), D, n(15), H, n(10)}},
        {"a month and a time: different largest components", 20, Value("May"), Value("10:30"), "nil", {}},
        {"without a second text", 20, Value("May"), {}, "nil", {}},
        {"only afternoon and morning: unsupported, invalid", 20, Value("PM"), Value("AM"), "nil", {}, false},
    };
    for (const Case& c : cases) expectCompiles(c);
    // The fixture's log runs through all rows of this test. The whole line has to match, and it
    // may come from any of the rows.
    bool warned = false;
    for (const std::string& l : log) warned = warned || l == "Warning: unsupported date range search of type: 0";
    EXPECT_TRUE(warned);
}

// The three spellings of the key must lead to the same column under both criterion types, which
// makes six combinations. The key also serves as the row's name, so a failure shows which spelling
// broke.
TEST_F(QNSelectDateCriteria, ImageDateKeysOfEveryCriterionType) {
    const Date d = wallTime(2010, 3, 1, 0, 0, 0);
    for (const char* key : {"exifProperties.ImageDate", "ImageDate", "imageDate"}) {
        for (int64_t type : {6, 9}) {
            expectCompiles(Case{key, 16, Value(d), {}, V + "imageDate>?", {Value(d)}}, key, type);
        }
    }
}

}  // namespace
