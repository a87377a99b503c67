/*
 * Feeds date and time texts to QNDateParser and checks which components it finds, their values,
 * and the instants, ranges and comparisons derived from them. A parse returns a status with one
 * bit for each component found: 1 year, 2 month, 4 day, 16 hour, 32 minute, 64 second, 256 AM/PM,
 * so "5 PM" gives 16 + 256 = 272. The fixture pins the clock, time zone and locale, because
 * two-digit years, month names and computed instants depend on them. The parser keeps the result
 * of its last parse, and the accessors read from it. Several tests run a whole table through one
 * parser, so a component left over from the previous row would also show up as a failure.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "DateTime.h"
#include "QNDateParser.h"
#include "QNStrings.h"
#include "Strings.h"

namespace platform {
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Date.
// Fixed notation keeps the seconds of close instants distinguishable in failure messages.
static void PrintTo(const Date& d, std::ostream* os) { *os << std::fixed << d.seconds << " s since 2001"; }
}  // namespace platform

using platform::Date;
using platform::DateComponents;
using platform::TimeZone;

namespace {

// Stands for an absent component in the tables. INT64_MIN is used because 0 is a real result, as
// for the hour of "12 AM".
constexpr int64_t N = INT64_MIN;  // not read

// Turns a table cell into the form the accessors return: N becomes nullopt, so a component that is
// wrongly present fails just as a wrong value does.
std::optional<int64_t> expected(int64_t v) { return v == N ? std::nullopt : std::optional<int64_t>(v); }

// 2010-06-15 12:00:00 UTC: the current year is 2010.
const Date kNow = platform::dateFromUnixTime(1276603200);
constexpr const char* kZone = "America/New_York";

// Reads the given clock time in kZone, the zone the fixture sets, so expected instants line up
// with those the parser computes. Both results are dereferenced unchecked: pass only real calendar
// dates and times.
Date wallTime(int year, int month, int day, int hour, int minute, int second) {
    return *platform::dateFromComponents(DateComponents{year, month, day, hour, minute, second, 0},
                                         *TimeZone::named(kZone));
}

class QNDateParserTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so this is set up again before every test
    // body and released after it.
    platform::ScopedEnvironment m_environment{kNow, kZone, "en_US"};
};

// Rows are filled by position, so the member order must match the column headings of the tables.
// The hour is on the 24-hour clock even when amPm is set: "5 PM" is hour 17 with amPm 1, and "12
// AM" is hour 0 with amPm 0.
struct Case {
    std::string text;
    uint32_t status;
    int64_t year, month, day, hour, minute, second, amPm;
};

void expectParsed(const QNDateParser& parser, const Case& c) {
    // The trace names the input and the parser's full state in any failure below, since the
    // failing line is the same for all rows.
    SCOPED_TRACE("text \"" + c.text + "\", " + parser.description());
    EXPECT_EQ(parser.status(), c.status);
    EXPECT_EQ(parser.year(), expected(c.year));
    EXPECT_EQ(parser.month(), expected(c.month));
    EXPECT_EQ(parser.day(), expected(c.day));
    EXPECT_EQ(parser.hour(), expected(c.hour));
    EXPECT_EQ(parser.minute(), expected(c.minute));
    EXPECT_EQ(parser.second(), expected(c.second));
    EXPECT_EQ(parser.amPmIndicator(), expected(c.amPm));
}

}  // namespace

TEST_F(QNDateParserTest, TimestampTextsInTheEnglishLocale) {
    // Row "5/15/10 5:30 PM" has status 7 + 16 + 32 + 256 = 311. For two-digit years the limit is
    // inclusive: with 2010 as the current year, 60 is exactly 50 ahead and stays 2060, while 61
    // becomes 1961. In "0/0/0" no date order fits, but the first 0 is still a valid hour, hence
    // 16.
    const Case cases[] = {
        // text                         status year  mon day hour min sec ampm
        {"2010",                          1, 2010, N, N, N, N, N, N},
        {"5/15/2010",                     7, 2010, 5, 15, N, N, N, N},
        {"15.5.2010",                     7, 2010, 5, 15, N, N, N, N},
        {"2010-05-15 08:09:10",         119, 2010, 5, 15, 8, 9, 10, N},
        // Two-digit years: the current century unless that is more than 50 years ahead.
        {"1/2/30",                        7, 2030, 1, 2, N, N, N, N},
        {"1/2/60",                        7, 2060, 1, 2, N, N, N, N},
        {"1/2/61",                        7, 1961, 1, 2, N, N, N, N},
        {"1/2/00",                        7, 2000, 1, 2, N, N, N, N},
        // A two-digit number before a time separator or an AM/PM symbol is no year.
        {"5/15 10:30",                   54, N, 5, 15, 10, 30, N, N},
        {"5/15/10 5:30 PM",             311, 2010, 5, 15, 17, 30, N, 1},
        // A three-digit year fails its order; a shorter one takes the day and month.
        {"5/15 201",                      6, N, 5, 15, N, N, N, N},
        {"999",                           0, N, N, N, N, N, N, N},
        // AM and PM; a number before the symbol is an hour, not a month.
        {"5 PM",                        272, N, N, N, 17, N, N, 1},
        {"3 pm",                        272, N, N, N, 15, N, N, 1},
        {"12 AM",                       272, N, N, N, 0, N, N, 0},
        {"12 pM",                       272, N, N, N, 12, N, N, 1},
        {"11 am",                       272, N, N, N, 11, N, N, 0},
        {"12:45:30 am",                 368, N, N, N, 0, 45, 30, 0},
        {"PM",                          256, N, N, N, N, N, N, 1},
        {"10:30",                        48, N, N, N, 10, 30, N, N},
        {"24:00",                         0, N, N, N, N, N, N, N},
        // Month names, full or abbreviated, in any letter case.
        {"jAnUaRy 5, 2010",               7, 2010, 1, 5, N, N, N, N},
        {"FEB 2012",                      3, 2012, 2, N, N, N, N, N},
        {"sep 3 2010 7:05",              55, 2010, 9, 3, 7, 5, N, N},
        {"May 15",                        6, N, 5, 15, N, N, N, N},
        {"15 december",                   6, N, 12, 15, N, N, N, N},
        {"",                              0, N, N, N, N, N, N, N},
        {"hello",                         0, N, N, N, N, N, N, N},
        {"0/0/0",                        16, N, N, N, 0, N, N, N},
    };
    QNDateParser parser;
    for (const Case& c : cases) {
        // Checks the returned status; expectParsed then checks the stored one, so the two must
        // agree.
        EXPECT_EQ(parser.parseTimestampString(c.text), c.status) << c.text;
        expectParsed(parser, c);
    }
}

TEST_F(QNDateParserTest, DecomposedMonthNamesOfAnotherLocale) {
    // Replaces the fixture's locale until the end of this test. It comes before the parser is
    // built so that the parser never sees the English setting.
    platform::ScopedEnvironment french(kNow, kZone, "fr_FR");
    // The nfd calls split accented letters into a base letter and a combining mark, so these rows
    // need month matching that treats both spellings as equal. The last row shows that the accent
    // still counts: the 1 is then read as a two-digit year, 2001.
    const Case cases[] = {
        {platform::nfd("15 AOÛT 2010"),    7, 2010, 8, 15, N, N, N, N},
        {platform::nfd("février 2012"),    3, 2012, 2, N, N, N, N, N},
        {platform::nfd("1 FÉVR. 2012"),    7, 2012, 2, 1, N, N, N, N},
        // Without its accent the name is no month; the "y" order takes the day.
        {"1 fevrier 2012",                 1, 2001, N, N, N, N, N, N},
    };
    QNDateParser parser;
    for (const Case& c : cases) {
        parser.parseTimestampString(c.text);
        expectParsed(parser, c);
    }
}

TEST_F(QNDateParserTest, DateAndTimeParsesAlone) {
    QNDateParser parser;
    // The date parse stops before the time; the time parse reads from the start.
    EXPECT_EQ(parser.parseDateString("5/15/2010 10:30"), 7u);
    // 16 + 32 + 256 = 304; the pm moves hour 10 to 22.
    EXPECT_EQ(parser.parseTimeString("10:30 pm"), 304u);
    EXPECT_EQ(parser.hour(), 22);
    // A time parse on its own does not recognise a date: it takes the leading 5 as the hour and
    // stops there.
    EXPECT_EQ(parser.parseTimeString("5/15/2010"), 16u);
    EXPECT_EQ(parser.hour(), 5);
    // Numbers are parsed as their text; other values as empty text.
    EXPECT_EQ(parser.parseTimestampString(platform::Value(1999)), 1u);
    EXPECT_EQ(parser.parseString(), "1999");
    EXPECT_EQ(parser.parseTimestampString(platform::Value()), 0u);
    EXPECT_EQ(parser.parseTimestampString(platform::Value(Date{0})), 0u);
}

TEST_F(QNDateParserTest, EachParseStartsAfresh) {
    QNDateParser parser;
    parser.parseTimestampString("5/15/2010 5 PM PST");
    // An assertion, because the later check that the zone is gone would prove nothing if none had
    // been found here.
    ASSERT_TRUE(parser.timeZone().has_value());
    parser.parseTimestampString("2011");
    expectParsed(parser, {"2011", 1, 2011, N, N, N, N, N, N});
    EXPECT_FALSE(parser.timeZone().has_value());
    EXPECT_EQ(parser.parseString(), "2011");
}

TEST_F(QNDateParserTest, ZoneAbbreviationAfterTheTime) {
    // A null second member means no zone is expected. The abbreviation must directly follow the
    // time and match in letter case, unlike month names and AM/PM: "pst" and "XXX PST" give none,
    // while text after a recognised one is ignored.
    const std::pair<const char*, const char*> cases[] = {
        {"10:30 PST", "America/Los_Angeles"},
        {"10:30 PST   ", "America/Los_Angeles"},  // trailing white space is trimmed
        {"10:30 CET XXX ignored", "Europe/Paris"},
        {"5/15/2010 9 AM UTC", "UTC"},
        {"10:30 Nowhere", nullptr},
        {"10:30 pst", nullptr},
        {"10:30 XXX PST", nullptr},
        {"10:30", nullptr},
    };
    QNDateParser parser;
    for (const auto& [text, zone] : cases) {
        parser.parseTimestampString(text);
        EXPECT_EQ(parser.timeZone().has_value(), zone != nullptr) << text;
        // A missing zone has already been reported above; this guard avoids dereferencing the
        // empty optional so the remaining rows still run.
        if (zone && parser.timeZone()) {
            EXPECT_EQ(parser.timeZone()->name(), zone) << text;
        }
    }
}

TEST_F(QNDateParserTest, LowestAndHighestInstantOfPartialDates) {
    struct Range {
        const char* text;
        Date lowest, highest;
    };
    // Components that were not given take their smallest value for the lowest instant and their
    // largest for the highest: "5/15/2010 5 PM" spans 17:00:00 to 17:59:59. The February rows
    // cover the leap year rule, with 29 days in 2000 and 2012 but 28 in 1900 and 2011. Clocks in
    // New York go forward on 3/14/2010, so that day lasts 23 hours yet still ends at 23:59:59.
    const Range cases[] = {
        {"2010", wallTime(2010, 1, 1, 0, 0, 0), wallTime(2010, 12, 31, 23, 59, 59)},
        {"February 2012", wallTime(2012, 2, 1, 0, 0, 0), wallTime(2012, 2, 29, 23, 59, 59)},
        {"feb 2011", wallTime(2011, 2, 1, 0, 0, 0), wallTime(2011, 2, 28, 23, 59, 59)},
        {"feb 2000", wallTime(2000, 2, 1, 0, 0, 0), wallTime(2000, 2, 29, 23, 59, 59)},
        {"feb 1900", wallTime(1900, 2, 1, 0, 0, 0), wallTime(1900, 2, 28, 23, 59, 59)},
        {"April 2010", wallTime(2010, 4, 1, 0, 0, 0), wallTime(2010, 4, 30, 23, 59, 59)},
        {"3/14/2010", wallTime(2010, 3, 14, 0, 0, 0), wallTime(2010, 3, 14, 23, 59, 59)},
        {"5/15/2010 10:30", wallTime(2010, 5, 15, 10, 30, 0), wallTime(2010, 5, 15, 10, 30, 59)},
        {"5/15/2010 5 PM", wallTime(2010, 5, 15, 17, 0, 0), wallTime(2010, 5, 15, 17, 59, 59)},
        {"2010-05-15 08:09:10", wallTime(2010, 5, 15, 8, 9, 10), wallTime(2010, 5, 15, 8, 9, 10)},
        // The parsed zone does not move the instant.
        {"2010-05-15 08:09:10 PST", wallTime(2010, 5, 15, 8, 9, 10), wallTime(2010, 5, 15, 8, 9, 10)},
    };
    QNDateParser parser;
    for (const Range& c : cases) {
        parser.parseTimestampString(c.text);
        EXPECT_EQ(parser.lowestDate(), c.lowest) << c.text;
        EXPECT_EQ(parser.highestDate(), c.highest) << c.text;
    }
    // Without a year, or with one beyond the calendar, there is no instant.
    for (const char* text : {"May 15", "10:30", "", "99999999999"}) {
        parser.parseTimestampString(text);
        EXPECT_EQ(parser.lowestDate(), std::nullopt) << text;
        EXPECT_EQ(parser.highestDate(), std::nullopt) << text;
    }
    // Relies on "99999999999" being the last text of the loop: the year is kept as parsed even
    // though no instant can be made from it.
    EXPECT_EQ(parser.year(), 99999999999);
}

TEST_F(QNDateParserTest, DateRangesAndLargestComponent) {
    struct Expect {
        const char* text;
        bool range;
        uint32_t largest;
    };
    // A range needs a year and no gap in the components after it. The largest component is the
    // lowest bit set in the status: "May 15" has 2 + 4 and gives 2, "5 PM" has 16 + 256 and gives
    // 16.
    const Expect cases[] = {
        {"2010", true, 1},
        {"February 2012", true, 1},
        {"5/15/2010", true, 1},
        {"5/15/2010 10", true, 1},
        {"5/15/2010 10:30", true, 1},
        {"2010-05-15 08:09:10", true, 1},
        {"5/15/2010 5 PM", true, 1},   // the AM/PM bit does not count
        {"May 15", false, 2},          // day and month without a year
        {"15 5", false, 2},
        {"10:30", false, 16},
        {"5 PM", false, 16},
        {"PM", false, 256},
        {"", false, 0},
    };
    QNDateParser parser;
    for (const Expect& c : cases) {
        parser.parseTimestampString(c.text);
        EXPECT_EQ(parser.isDateRange(), c.range) << c.text << " status " << parser.status();
        EXPECT_EQ(parser.largestComponent(), c.largest) << c.text;
    }
}

TEST_F(QNDateParserTest, OrdersComeFromTheTableAtEachParse) {
    // The directory is set through a static call and outlives the parser, so the earlier value is
    // kept to be put back below.
    const std::string shipped = QNStrings::resourceDirectory();
    QNStrings::setResourceDirectory(VE_TEST_DATA_DIR);
    QNDateParser parser;
    // Time orders "ms;hms": a minute and second without an hour is no range.
    EXPECT_EQ(parser.parseTimestampString("2010-05-15 30:15"), 103u);
    // 103 is 7 + 32 + 64: minute and second are there but bit 16 is not, and that gap after the
    // day breaks the range.
    EXPECT_FALSE(parser.isDateRange());
    EXPECT_EQ(parser.largestComponent(), 1u);
    // No "mdy" order and no "/" separator: "5" is the year.
    EXPECT_EQ(parser.parseTimestampString("5/15/2010"), 1u);
    EXPECT_EQ(parser.year(), 2005);

    // The separators stay those of the parser's creation; the orders change.
    QNStrings::setResourceDirectory(shipped);
    // The same parser now finds the "mdy" order again, but still does not split at "/", so the
    // next text yields only a year. A parser created after the switch reads all three components.
    EXPECT_EQ(parser.parseTimestampString("5-15-2010"), 7u);
    EXPECT_EQ(parser.parseTimestampString("5/15/2010"), 1u);
    EXPECT_EQ(QNDateParser().parseTimestampString("5/15/2010"), 7u);
}

TEST_F(QNDateParserTest, ComparisonOverSharedComponents) {
    // Gives each side its own parser, since one parser holds only the result of its latest parse.
    auto parsed = [](const char* text) {
        auto parser = std::make_shared<QNDateParser>();
        parser->parseTimestampString(text);
        return parser;
    };
    struct Expect {
        const char* a;
        const char* b;
        int result;
    };
    // Components are compared from the year downwards, skipping those that either side lacks, and
    // the first difference decides. "May 15" against "2009-05-16" skips the year, finds equal
    // months, and gives -1 because 15 is less than 16.
    const Expect cases[] = {
        {"5/15/2010", "6/1/2010", -1},
        {"2011", "5/15/2010", 1},
        {"2010", "5/15/2010", 0},        // only the year is shared
        {"May 15", "2009-05-16", -1},    // the missing year is skipped
        {"10:30", "5/15/2010", 0},       // nothing shared
        {"5/15/2010 10:30", "5/15/2010 10:29", 1},
        {"5/15/2010 10:30", "5/15/2010 10:30", 0},
    };
    for (const Expect& c : cases) {
        EXPECT_EQ(parsed(c.a)->compare(*parsed(c.b)), c.result) << c.a << " vs " << c.b;
        // Swapping the sides must flip the sign, and a tie must stay 0.
        EXPECT_EQ(parsed(c.b)->compare(*parsed(c.a)), -c.result) << c.b << " vs " << c.a;
    }
}

TEST_F(QNDateParserTest, Description) {
    QNDateParser parser;
    parser.parseTimestampString("5/15/2010 5:30 PM PST");
    const std::string text = parser.description();
    // The address differs between runs, so it is cut out and put back into the expected text. 14
    // is the length of "QNDateParser <".
    const std::string address = text.substr(14, text.find('>') - 14);
    EXPECT_EQ(address.substr(0, 2), "0x") << text;
    EXPECT_EQ(address.find_first_not_of("0123456789abcdefx"), std::string::npos) << text;
    EXPECT_EQ(text, "QNDateParser <" + address + ">: 5/15/2010 17:30:(null) AM/PM: 1 TZ: America/Los_Angeles");
}

TEST_F(QNDateParserTest, HostileTextsStayWithinBounds) {
    // Oversized numbers, negative values, malformed UTF-8, bare separators, stray combining marks,
    // long runs and an impossible day. The explicit length 10 keeps the zero byte and the text
    // after it, which a plain literal would cut off.
    const std::vector<std::string> texts = {
        std::string(5000, '9'),
        "99999999999999999999/99/99 99:99:99",
        "-9223372036854775808/-1/-1",
        "1/1/-5",
        std::string("5/15\0/2010", 10),
        "\xff\xfe\xc3 12 \xed\xa0\x80 PM",
        "////----....,,,,::::",
        "XXX",
        "5:XXX",
        "\xcc\x81\xcc\x81\xcc\x81 May 5",
        "\xf0\x9f\x98\x80 2010 \xf0\x9f\x98\x80",
        "12:" + std::string(3000, ':'),
        "May" + std::string(2000, ' ') + "2010",
        std::string(2000, 'X'),
        "2/31/2010",
    };
    QNDateParser parser;
    for (const std::string& text : texts) {
        const uint32_t status = parser.parseTimestampString(text);
        // Exact results are not fixed for these texts, only rules that hold for any input. Here,
        // no bit outside the known components may be set, so 8 and 128 must stay clear.
        EXPECT_EQ(status & ~uint32_t{1 | 2 | 4 | 16 | 32 | 64 | 256}, 0u) << text;
        // A component must be present exactly when its bit is set, or callers that test the status
        // would read an empty optional.
        EXPECT_EQ(parser.year().has_value(), (status & 1) != 0);
        EXPECT_EQ(parser.month().has_value(), (status & 2) != 0);
        EXPECT_EQ(parser.day().has_value(), (status & 4) != 0);
        EXPECT_EQ(parser.hour().has_value(), (status & 16) != 0);
        EXPECT_EQ(parser.amPmIndicator().has_value(), (status & 256) != 0);
        if (parser.hour()) {
            EXPECT_TRUE(*parser.hour() >= 0 && *parser.hour() <= 23) << text;
        }
        const auto low = parser.lowestDate();
        const auto high = parser.highestDate();
        // Both ends exist or neither does, so a caller that has checked one may use the other.
        EXPECT_EQ(low.has_value(), high.has_value());
        if (low && high) {
            EXPECT_LE(low->seconds, high->seconds) << text;
        }
    }
}
