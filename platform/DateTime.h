#pragma once
// Dates, time zones, Gregorian calendar arithmetic and locale date symbols,
// over ICU. The current instant, the default time zone and the locale come
// from one injectable Environment: nothing else reads the machine's clock,
// zone or locale, and tests pin all three with a ScopedEnvironment.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Value.h"

namespace platform {

// ---- Instants -------------------------------------------------------------

// Seconds from 1970-01-01 to 2001-01-01 UTC.
inline constexpr double kUnixEpochToReferenceDate = 978307200.0;

inline double unixTimeFromDate(Date date) { return date.seconds + kUnixEpochToReferenceDate; }
inline Date dateFromUnixTime(double unixSeconds) { return Date{unixSeconds - kUnixEpochToReferenceDate}; }
// A file time (struct timespec fields).
inline Date dateFromUnixTimespec(int64_t seconds, int64_t nanoseconds) {
    return Date{static_cast<double>(seconds - static_cast<int64_t>(kUnixEpochToReferenceDate)) +
                static_cast<double>(nanoseconds) / 1e9};
}

// 0001-01-01 and 4001-01-01 00:00:00 UTC (the first in the Julian calendar).
inline constexpr Date kDistantPast{-63114076800.0};
inline constexpr Date kDistantFuture{63113904000.0};

// ---- Environment ----------------------------------------------------------

class Environment {
public:
    virtual ~Environment() = default;
    virtual Date now() const = 0;
    // A time-zone name such as "Europe/Paris".
    virtual std::string timeZoneId() const = 0;
    // A locale id such as "en_US".
    virtual std::string localeId() const = 0;
};

// The machine's clock, time zone (TZ or the host setting) and locale
// (LC_ALL, LC_MESSAGES, LANG), the zone and locale read once.
std::shared_ptr<const Environment> systemEnvironment();
// The override in force, else the system environment.
std::shared_ptr<const Environment> currentEnvironment();

Date now();
std::string defaultTimeZoneId();
std::string currentLocaleId();

// A clock that moves only when told to; for tests.
class FixedEnvironment final : public Environment {
public:
    FixedEnvironment(Date now, std::string timeZoneId, std::string localeId)
        : m_now(now.seconds), m_timeZoneId(std::move(timeZoneId)), m_localeId(std::move(localeId)) {}
    Date now() const override { return Date{m_now.load()}; }
    std::string timeZoneId() const override { return m_timeZoneId; }
    std::string localeId() const override { return m_localeId; }
    void setNow(Date date) { m_now.store(date.seconds); }

private:
    std::atomic<double> m_now;
    const std::string m_timeZoneId;
    const std::string m_localeId;
};

// Installs an environment for every thread for the scope's lifetime and
// restores the one before it. Scopes nest; end them in reverse order.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(std::shared_ptr<const Environment> environment);
    ScopedEnvironment(Date now, std::string timeZoneId, std::string localeId)
        : ScopedEnvironment(std::make_shared<FixedEnvironment>(now, std::move(timeZoneId), std::move(localeId))) {}
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::shared_ptr<const Environment> m_previous;
};

// ---- Time zones -----------------------------------------------------------

class TimeZone {
public:
    // A zone by name: a tz database name ("America/New_York", "UTC") or a
    // custom offset ("GMT+05:30"). nullopt when the name gives no zone.
    static std::optional<TimeZone> named(std::string_view name);
    // A zone by a common abbreviation ("EST", "CEST", "UTC"), or a GMT/UTC
    // offset form; nullopt when unknown. Exact letter case.
    static std::optional<TimeZone> withAbbreviation(std::string_view abbreviation);
    // The environment's zone; UTC when that names no zone.
    static TimeZone defaultZone();
    static TimeZone utc();

    const std::string& name() const;
    int secondsFromGMT(Date date) const;
    bool isDaylightSavingTime(Date date) const;

    friend bool operator==(const TimeZone& a, const TimeZone& b) { return a.name() == b.name(); }

    struct Impl;
    const Impl& impl() const { return *m_impl; }

private:
    explicit TimeZone(std::shared_ptr<const Impl> impl) : m_impl(std::move(impl)) {}
    std::shared_ptr<const Impl> m_impl;
};

// ---- Gregorian calendar ---------------------------------------------------

struct DateComponents {
    int year = 0;    // astronomical numbering: 1 BC is 0
    int month = 0;   // 1-12
    int day = 0;     // 1-31
    int hour = 0;    // 0-23
    int minute = 0;
    int second = 0;
    int weekday = 0;  // 1 = Sunday ... 7 = Saturday; ignored by dateFromComponents
    friend bool operator==(const DateComponents&, const DateComponents&) = default;
};

// Components in the zone, to the whole second (fractions dropped); all zero
// for a date that is not a finite number.
DateComponents componentsOfDate(Date date, const TimeZone& zone);
// Lenient: out-of-range fields carry over (month 13 is January of the next
// year, day 0 the last day of the month before). A wall time skipped by a
// daylight-saving change is read with the offset after it (02:30 becomes
// 03:30); a repeated wall time is its first occurrence. nullopt when a field
// is beyond the calendar's reach (a year past +-5,000,000, a field past
// +-10,000,000).
std::optional<Date> dateFromComponents(const DateComponents& components, const TimeZone& zone);

// The first instant of the date's day in the zone (01:00 where midnight is
// skipped). The arithmetic below answers a date that is not a finite number
// unchanged.
Date startOfDay(Date date, const TimeZone& zone);
// Same wall-clock time n days on, across daylight-saving changes.
Date addingDays(Date date, int days, const TimeZone& zone);
// n months on; the day is clamped to the end of a shorter month (Mar 31 + 1 = Apr 30).
Date addingMonths(Date date, int months, const TimeZone& zone);
// n years on; Feb 29 becomes Feb 28 in a common year.
Date addingYears(Date date, int years, const TimeZone& zone);
// Days of the month in the Gregorian calendar; 0 for a month outside 1-12.
int daysInMonth(int year, int month);

// A Gregorian calendar fixed to one zone.
class GregorianCalendar {
public:
    explicit GregorianCalendar(TimeZone zone) : m_timeZone(std::move(zone)) {}
    const TimeZone& timeZone() const { return m_timeZone; }
    DateComponents componentsOfDate(Date date) const { return platform::componentsOfDate(date, m_timeZone); }
    std::optional<Date> dateFromComponents(const DateComponents& components) const {
        return platform::dateFromComponents(components, m_timeZone);
    }

private:
    TimeZone m_timeZone;
};

// ---- Locale symbols and formatting ----------------------------------------

enum class SymbolWidth { Full, Short };
// The twelve month names, January first, in the format form (empty locale:
// the environment's locale).
std::vector<std::string> monthNames(SymbolWidth width, std::string_view localeId = {});
// The seven weekday names, Sunday first.
std::vector<std::string> weekdayNames(SymbolWidth width, std::string_view localeId = {});
// The AM symbol, then the PM symbol.
std::vector<std::string> amPmSymbols(std::string_view localeId = {});

enum class DateStyle { None, Short, Medium, Long, Full };
// The date in the locale's format of the given styles; empty when both are
// None or the date is not a finite number.
std::string formatDate(Date date, DateStyle dateStyle, DateStyle timeStyle, const TimeZone& zone,
                       std::string_view localeId = {});

}  // namespace platform
