#include <gtest/gtest.h>

#include "CalendarFormat.h"
#include "DateTime.h"

namespace {

using platform::Date;

TEST(CalendarFormat, WritesAndReadsTheFields) {
    const platform::TimeZone paris = *platform::TimeZone::named("Europe/Paris");
    // 2010-05-12 22:10:09 in Paris.
    const Date d = platform::dateFromUnixTime(1273695009.0);
    struct Case {
        const char* format;
        const char* text;
    } cases[] = {
        {"%Y%m%d-%H%M%S", "20100512-221009"},
        {"%Y-%m-%d @ %I:%M:%S %p", "2010-05-12 @ 10:10:09 PM"},
        {"%d.%m.%Y %I:%M:%S %p", "12.05.2010 10:10:09 PM"},
        {"%%%Y", "%2010"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::stringWithCalendarFormat(d, c.format, paris), std::optional<std::string>(c.text)) << c.format;
    }
    for (const Case& c : cases) {
        if (std::string(c.format) == "%%%Y") continue;
        std::optional<Date> back = platform::dateFromCalendarFormat(c.text, c.format, paris);
        ASSERT_TRUE(back) << c.text;
        EXPECT_DOUBLE_EQ(back->seconds, d.seconds) << c.text;
    }
    // Noon and midnight in twelve-hour form; AM and PM in any case.
    EXPECT_EQ(platform::stringWithCalendarFormat(platform::dateFromUnixTime(0), "%I %p", platform::TimeZone::utc()), std::string("12 AM"));
    std::optional<Date> noon = platform::dateFromCalendarFormat("2001-01-01 12:00:00 pm", "%Y-%m-%d %I:%M:%S %p", platform::TimeZone::utc());
    ASSERT_TRUE(noon);
    EXPECT_DOUBLE_EQ(noon->seconds, 12 * 3600.0);
}

TEST(CalendarFormat, RefusesTextThatDoesNotMatch) {
    const platform::TimeZone utc = platform::TimeZone::utc();
    // Fields may be shorter than two digits ("20100512-10101" reads), never longer.
    for (const char* text : {"20100512-1010100", "20101312-101010", "20100231-101010", "20100512 101010", "2010051x-101010", ""}) {
        EXPECT_FALSE(platform::dateFromCalendarFormat(text, "%Y%m%d-%H%M%S", utc)) << text;
    }
    EXPECT_TRUE(platform::dateFromCalendarFormat("20100512-10101", "%Y%m%d-%H%M%S", utc));
    EXPECT_FALSE(platform::dateFromCalendarFormat("10:10:10 XM", "%I:%M:%S %p", utc));
    EXPECT_FALSE(platform::dateFromCalendarFormat("13:10:10 AM", "%I:%M:%S %p", utc));
}

}  // namespace
