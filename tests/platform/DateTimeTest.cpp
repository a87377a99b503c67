#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <ostream>
#include <thread>

#include "DateTime.h"
#include "Strings.h"

namespace platform {
// Readable failures; static keeps it from clashing with other test files.
static void PrintTo(const Date& d, std::ostream* os) { *os << std::fixed << d.seconds << " s since 2001"; }
}  // namespace platform

using namespace platform;

namespace {

TimeZone zone(const char* name) {
    std::optional<TimeZone> z = TimeZone::named(name);
    EXPECT_TRUE(z.has_value()) << name;
    return z ? *z : TimeZone::utc();
}

Date unix(double seconds) { return dateFromUnixTime(seconds); }

std::string shown(const DateComponents& c) {
    char buf[96];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d wd%d", c.year, c.month, c.day, c.hour, c.minute,
             c.second, c.weekday);
    return buf;
}

}  // namespace

TEST(DateTime, UnixConversionsAndDistantDates) {
    EXPECT_EQ(dateFromUnixTime(978307200.0), Date{0});
    EXPECT_EQ(unixTimeFromDate(Date{-978307200.0}), 0.0);
    EXPECT_EQ(dateFromUnixTimespec(1700000000, 500000000).seconds, 1700000000.5 - 978307200.0);
    EXPECT_EQ(dateFromUnixTimespec(0, 0), Date{-978307200.0});

    const TimeZone utc = TimeZone::utc();
    EXPECT_EQ(componentsOfDate(kDistantFuture, utc), (DateComponents{4001, 1, 1, 0, 0, 0, 2}));
    DateComponents past = componentsOfDate(kDistantPast, utc);
    EXPECT_EQ(shown(past).substr(0, 19), "0001-01-01 00:00:00");
    // Fractions are dropped, not rounded, even before 1970.
    EXPECT_EQ(componentsOfDate(unix(-0.5), utc), (DateComponents{1969, 12, 31, 23, 59, 59, 4}));
}

TEST(DateTime, ScopedEnvironmentPinsClockZoneAndLocale) {
    const Date before = now();
    {
        ScopedEnvironment outer(unix(1262304000), "Europe/Berlin", "de_DE");  // 2010-01-01 UTC
        EXPECT_EQ(now(), unix(1262304000));
        EXPECT_EQ(defaultTimeZoneId(), "Europe/Berlin");
        EXPECT_EQ(currentLocaleId(), "de_DE");
        EXPECT_EQ(TimeZone::defaultZone().name(), "Europe/Berlin");
        EXPECT_EQ(monthNames(SymbolWidth::Full).at(0), "Januar");
        {
            auto fixed = std::make_shared<FixedEnvironment>(Date{100}, "Nowhere/Special", "en_US");
            ScopedEnvironment inner(fixed);
            EXPECT_EQ(now(), Date{100});
            fixed->setNow(Date{160});
            EXPECT_EQ(now(), Date{160});
            EXPECT_EQ(TimeZone::defaultZone().name(), "UTC");  // an unknown zone falls back
            EXPECT_EQ(monthNames(SymbolWidth::Full).at(0), "January");
        }
        EXPECT_EQ(defaultTimeZoneId(), "Europe/Berlin");
    }
    EXPECT_EQ(currentEnvironment(), systemEnvironment());
    EXPECT_GE(now().seconds, before.seconds);
    EXPECT_FALSE(defaultTimeZoneId().empty());
}

TEST(DateTimeConcurrent, ReadersSeeAWholeEnvironmentWhileScopesChange) {
    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0};
    std::thread reader([&] {
        while (!stop.load()) {
            auto env = currentEnvironment();
            const Date d = env->now();
            if (d == Date{1} && env->timeZoneId() != "Asia/Tokyo") {
                mismatches.fetch_add(1);
            }
        }
    });
    for (int i = 0; i < 200; ++i) {
        ScopedEnvironment env(Date{1}, "Asia/Tokyo", "ja_JP");
        (void)now();
    }
    stop.store(true);
    reader.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(DateTime, TimeZonesByNameAndAbbreviation) {
    struct Case { const char* name; std::optional<std::string> id; } names[] = {
        {"America/New_York", "America/New_York"},
        {"UTC", "UTC"},
        {"GMT+05:30", "GMT+05:30"},
        {"GMT+5", "GMT+05:00"},
        {"Mars/Olympus_Mons", std::nullopt},
        {"Etc/Unknown", std::nullopt},
        {"", std::nullopt},
        {"Europe/\xFF", std::nullopt},
    };
    for (const auto& c : names) {
        std::optional<TimeZone> z = TimeZone::named(c.name);
        EXPECT_EQ(z ? std::optional<std::string>(z->name()) : std::nullopt, c.id) << c.name;
    }

    struct Abbr { const char* abbreviation; std::optional<std::string> id; } abbreviations[] = {
        {"PST", "America/Los_Angeles"},
        {"CEST", "Europe/Paris"},
        {"UTC", "UTC"},
        {"GMT+2", "GMT+02:00"},
        {"UTC-05:00", "GMT-05:00"},
        {"pst", std::nullopt},
        {"XYZ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : abbreviations) {
        std::optional<TimeZone> z = TimeZone::withAbbreviation(c.abbreviation);
        EXPECT_EQ(z ? std::optional<std::string>(z->name()) : std::nullopt, c.id) << c.abbreviation;
    }

    // New York springs forward at 2021-03-14 07:00 UTC.
    const TimeZone ny = zone("America/New_York");
    EXPECT_EQ(ny.secondsFromGMT(unix(1615705199)), -18000);
    EXPECT_FALSE(ny.isDaylightSavingTime(unix(1615705199)));
    EXPECT_EQ(ny.secondsFromGMT(unix(1615705200)), -14400);
    EXPECT_TRUE(ny.isDaylightSavingTime(unix(1615705200)));
    EXPECT_EQ(zone("Asia/Kolkata").secondsFromGMT(Date{0}), 19800);
}

TEST(DateTimeCalendar, ComponentsAcrossDaylightSavingChanges) {
    struct Case { const char* zone; double unixTime; DateComponents local; } cases[] = {
        // Berlin, 2021-03-28: 02:00 local does not exist.
        {"Europe/Berlin", 1616893199, {2021, 3, 28, 1, 59, 59, 1}},
        {"Europe/Berlin", 1616893200, {2021, 3, 28, 3, 0, 0, 1}},
        // New York, 2021-11-07: 01:30 local happens twice.
        {"America/New_York", 1636263000, {2021, 11, 7, 1, 30, 0, 1}},
        {"America/New_York", 1636266600, {2021, 11, 7, 1, 30, 0, 1}},
        // Same instant, other side of the date line.
        {"Pacific/Auckland", 1636263000, {2021, 11, 7, 18, 30, 0, 1}},
        {"UTC", 1636263000, {2021, 11, 7, 5, 30, 0, 1}},
        {"Asia/Kolkata", 0, {1970, 1, 1, 5, 30, 0, 5}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(componentsOfDate(unix(c.unixTime), zone(c.zone))), shown(c.local)) << c.zone << " " << c.unixTime;
    }
}

TEST(DateTimeCalendar, DateFromComponentsIsLenientAndResolvesDstGaps) {
    struct Case { const char* zone; DateComponents local; double unixTime; } cases[] = {
        {"Europe/Berlin", {2021, 7, 1, 12, 0, 0}, 1625133600},          // CEST
        {"Europe/Berlin", {2021, 1, 1, 12, 0, 0}, 1609498800},          // CET
        // Skipped 02:30 reads as 03:30 daylight time.
        {"America/New_York", {2021, 3, 14, 2, 30, 0}, 1615707000},
        // Repeated 01:30 is the first one, daylight time.
        {"America/New_York", {2021, 11, 7, 1, 30, 0}, 1636263000},
        // Carry-over of out-of-range fields.
        {"UTC", {2021, 13, 1, 0, 0, 0}, 1640995200},                   // 2022-01-01
        {"UTC", {2020, 3, 0, 0, 0, 0}, 1582934400},                    // 2020-02-29
        {"UTC", {2021, 1, 1, 24, 0, 0}, 1609545600},                   // 2021-01-02
        {"UTC", {2021, 1, 1, 0, 0, -1}, 1609459199},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dateFromComponents(c.local, zone(c.zone)), unix(c.unixTime)) << c.zone << " " << shown(c.local);
    }
    // Beyond the calendar's reach, nothing.
    EXPECT_EQ(dateFromComponents({2147483647, 1, 1, 0, 0, 0}, TimeZone::utc()), std::nullopt);
    EXPECT_EQ(dateFromComponents({2021, -2147483647, 1, 0, 0, 0}, TimeZone::utc()), std::nullopt);
    EXPECT_TRUE(dateFromComponents({5000000, 12, 31, 23, 59, 59}, TimeZone::utc()).has_value());
    // Round trip away from transitions.
    const TimeZone tokyo = zone("Asia/Tokyo");
    const Date d = unix(1300000000);
    EXPECT_EQ(dateFromComponents(componentsOfDate(d, tokyo), tokyo), d);
}

TEST(DateTimeCalendar, StartOfDayAndArithmetic) {
    const TimeZone ny = zone("America/New_York");
    const TimeZone berlin = zone("Europe/Berlin");
    // Afternoon of the spring-forward day; its midnight is still standard time.
    EXPECT_EQ(startOfDay(unix(1615741200), ny), unix(1615698000));
    // Sao Paulo skipped midnight on 2018-11-04: the day starts at 01:00 local.
    const TimeZone saoPaulo = zone("America/Sao_Paulo");
    const Date spStart = startOfDay(unix(1541343600), saoPaulo);  // 2018-11-04 13:00 local
    EXPECT_EQ(spStart, unix(1541300400));
    EXPECT_EQ(componentsOfDate(spStart, saoPaulo).hour, 1);
    // The day is the zone's, not UTC's: 2021-03-14 02:00 UTC is still March 13 in New York.
    EXPECT_EQ(componentsOfDate(startOfDay(unix(1615687200), ny), ny).day, 13);
    // The default zone is the environment's.
    {
        ScopedEnvironment env(Date{0}, "Asia/Tokyo", "en_US");
        EXPECT_EQ(startOfDay(unix(1615687200), TimeZone::defaultZone()), unix(1615647600));  // 03-14 00:00 JST
    }

    struct Case { const char* what; Date (*f)(Date, int, const TimeZone&); const char* zone; DateComponents from; int n; DateComponents to; } cases[] = {
        // Wall-clock time is kept across the change: that day has 23 hours.
        {"days", addingDays, "America/New_York", {2021, 3, 13, 12, 0, 0}, 1, {2021, 3, 14, 12, 0, 0}},
        {"days", addingDays, "America/New_York", {2021, 3, 14, 12, 0, 0}, -21, {2021, 2, 21, 12, 0, 0}},
        {"days", addingDays, "UTC", {2020, 12, 31, 0, 0, 0}, 1, {2021, 1, 1, 0, 0, 0}},
        {"months", addingMonths, "Europe/Berlin", {2021, 3, 31, 10, 0, 0}, 1, {2021, 4, 30, 10, 0, 0}},
        {"months", addingMonths, "Europe/Berlin", {2020, 1, 31, 0, 0, 0}, 1, {2020, 2, 29, 0, 0, 0}},
        {"months", addingMonths, "Europe/Berlin", {2021, 3, 31, 0, 0, 0}, -1, {2021, 2, 28, 0, 0, 0}},
        {"months", addingMonths, "UTC", {2021, 11, 15, 0, 0, 0}, 3, {2022, 2, 15, 0, 0, 0}},
        {"years", addingYears, "UTC", {2020, 2, 29, 8, 0, 0}, 1, {2021, 2, 28, 8, 0, 0}},
        {"years", addingYears, "UTC", {2020, 2, 29, 8, 0, 0}, -4, {2016, 2, 29, 8, 0, 0}},
    };
    for (const auto& c : cases) {
        const TimeZone z = zone(c.zone);
        const Date moved = c.f(dateFromComponents(c.from, z).value(), c.n, z);
        DateComponents got = componentsOfDate(moved, z);
        got.weekday = 0;
        EXPECT_EQ(shown(got), shown(c.to)) << c.what << " " << c.n << " from " << shown(c.from) << " in " << c.zone;
    }
    const Date ny13 = dateFromComponents({2021, 3, 13, 12, 0, 0}, ny).value();
    EXPECT_EQ(addingDays(ny13, 1, ny).seconds - ny13.seconds, 23 * 3600.0);
    // Sub-millisecond parts survive the arithmetic.
    const Date precise{600000000.000123};
    EXPECT_DOUBLE_EQ(addingDays(precise, 2, berlin).seconds, 600000000.000123 + 2 * 86400);

    struct Days { int year, month, days; } months[] = {
        {2012, 2, 29}, {2011, 2, 28}, {2000, 2, 29}, {1900, 2, 28}, {2021, 4, 30}, {2021, 12, 31},
        {2021, 13, 0}, {2021, 0, 0},
    };
    for (const auto& c : months) {
        EXPECT_EQ(daysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
    }
}

TEST(DateTimeCalendar, DatesThatAreNotNumbersStayPut) {
    // Stored dates are outside data: a NaN or infinite column must not reach the calendar.
    const TimeZone berlin = zone("Europe/Berlin");
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        const Date d{bad};
        EXPECT_EQ(componentsOfDate(d, berlin), DateComponents{});
        EXPECT_TRUE(std::isnan(bad) ? std::isnan(startOfDay(d, berlin).seconds) : startOfDay(d, berlin) == d);
        EXPECT_TRUE(std::isnan(bad) ? std::isnan(addingMonths(d, 1, berlin).seconds) : addingMonths(d, 1, berlin) == d);
        EXPECT_EQ(berlin.secondsFromGMT(d), 3600);
        EXPECT_FALSE(berlin.isDaylightSavingTime(d));
        EXPECT_EQ(formatDate(d, DateStyle::Medium, DateStyle::None, berlin, "en_US"), "");
    }
    // Finite but far out: the calendar clamps rather than failing.
    EXPECT_GT(componentsOfDate(Date{1e300}, berlin).year, 1000000);
    EXPECT_LT(componentsOfDate(Date{-1e300}, berlin).year, -1000000);
}

TEST(DateTimeLocale, MonthWeekdayAndAmPmSymbols) {
    ScopedEnvironment env(Date{0}, "UTC", "en_US");
    const auto months = monthNames(SymbolWidth::Full);
    ASSERT_EQ(months.size(), 12u);
    EXPECT_EQ(months[0], "January");
    EXPECT_EQ(months[11], "December");
    const auto shortMonths = monthNames(SymbolWidth::Short);
    ASSERT_EQ(shortMonths.size(), 12u);
    EXPECT_EQ(shortMonths[8], "Sep");
    const auto days = weekdayNames(SymbolWidth::Full);
    ASSERT_EQ(days.size(), 7u);
    EXPECT_EQ(days[0], "Sunday");
    EXPECT_EQ(days[6], "Saturday");
    EXPECT_EQ(weekdayNames(SymbolWidth::Short).at(1), "Mon");
    EXPECT_EQ(amPmSymbols(), (std::vector<std::string>{"AM", "PM"}));

    // Other locales by id; symbols come precomposed, so callers matching
    // stored decomposed text normalise both sides.
    const auto german = monthNames(SymbolWidth::Full, "de_DE");
    ASSERT_EQ(german.size(), 12u);
    EXPECT_EQ(german[2], "M\xC3\xA4rz");
    EXPECT_EQ(nfd(german[2]), "Ma\xCC\x88rz");
    EXPECT_EQ(monthNames(SymbolWidth::Full, "fr_FR").at(0), "janvier");
    // A locale with another default calendar still names Gregorian months.
    EXPECT_EQ(monthNames(SymbolWidth::Full, "th_TH").size(), 12u);
    EXPECT_EQ(monthNames(SymbolWidth::Full, "fa_IR").at(0), monthNames(SymbolWidth::Full, "fa_IR@calendar=gregorian").at(0));
}

TEST(DateTimeLocale, FormatsInTheGivenZone) {
    ScopedEnvironment env(Date{0}, "UTC", "en_US");
    const Date d = unix(1615687200);  // 2021-03-14 02:00 UTC
    EXPECT_EQ(formatDate(d, DateStyle::Medium, DateStyle::None, TimeZone::utc()), "Mar 14, 2021");
    EXPECT_EQ(formatDate(d, DateStyle::Medium, DateStyle::None, zone("America/New_York")), "Mar 13, 2021");
    EXPECT_EQ(formatDate(d, DateStyle::Medium, DateStyle::None, TimeZone::utc(), "de_DE"), "14.03.2021");
    EXPECT_EQ(formatDate(d, DateStyle::None, DateStyle::None, TimeZone::utc()), "");
    EXPECT_NE(formatDate(d, DateStyle::Short, DateStyle::Long, TimeZone::utc()).find("2:00:00"), std::string::npos);
}
