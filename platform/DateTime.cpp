/*
 * Answers the current instant, zone and locale from a replaceable process-wide environment, and
 * builds zone lookup, calendar arithmetic and locale text on ICU. Dates count seconds from 2001
 * and are converted to ICU's milliseconds from 1970 on the way in and back on the way out.
 * Calendar functions set up a fresh ICU calendar per call, so no mutable calendar is shared
 * between threads. ICU error codes are checked after a run of calls and turned into an empty, zero
 * or unchanged result.
 */
#include "DateTime.h"

#include <chrono>
#include <cmath>
#include <mutex>

#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/ucal.h>
#include <unicode/unistr.h>

#include "Strings.h"

namespace platform {

// ---- Environment ----------------------------------------------------------

namespace {

// Reads the clock on every call, but the zone and locale together on the first request for either.
// Both getters go through the same once flag, so concurrent first calls wait for one read, and the
// strings do not change afterwards.
class SystemEnvironment final : public Environment {
public:
    Date now() const override {
        using namespace std::chrono;
        const auto since = system_clock::now().time_since_epoch();
        return dateFromUnixTime(duration_cast<duration<double>>(since).count());
    }
    std::string timeZoneId() const override {
        std::call_once(m_once, [this] { read(); });
        return m_zone;
    }
    std::string localeId() const override {
        std::call_once(m_once, [this] { read(); });
        return m_locale;
    }

private:
    void read() const {
        std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
        icu::UnicodeString id;
        if (host) {
            host->getID(id);
        }
        id.toUTF8String(m_zone);
        // ICU may report a host zone it cannot identify as an unknown-zone id; that and an empty
        // id both become UTC, so callers get a usable name.
        if (m_zone.empty() || m_zone == UCAL_UNKNOWN_ZONE_ID) {
            m_zone = "UTC";
        }
        m_locale = icu::Locale::getDefault().getName();
    }

    mutable std::once_flag m_once;
    mutable std::string m_zone;
    mutable std::string m_locale;
};

// Guards g_override, where null means that the system environment is in force. It is held only
// while the pointer is copied or swapped, not while an environment's own methods run.
std::mutex g_environmentMutex;
std::shared_ptr<const Environment> g_override;

}  // namespace

std::shared_ptr<const Environment> systemEnvironment() {
    static const std::shared_ptr<const Environment> system = std::make_shared<SystemEnvironment>();
    return system;
}

// Returns a shared reference taken under the lock, so the environment stays alive for the caller
// even if another thread ends its scope meanwhile.
std::shared_ptr<const Environment> currentEnvironment() {
    {
        std::lock_guard<std::mutex> lock(g_environmentMutex);
        if (g_override) {
            return g_override;
        }
    }
    return systemEnvironment();
}

Date now() { return currentEnvironment()->now(); }
std::string defaultTimeZoneId() { return currentEnvironment()->timeZoneId(); }
std::string currentLocaleId() { return currentEnvironment()->localeId(); }

// Keeps the override that was in force, which is null for the outermost scope. Passing a null
// environment brings the system one back for the length of the scope.
ScopedEnvironment::ScopedEnvironment(std::shared_ptr<const Environment> environment) {
    std::lock_guard<std::mutex> lock(g_environmentMutex);
    m_previous = std::move(g_override);
    g_override = std::move(environment);
}

// Puts back exactly what the constructor saved, which is why order matters: if an outer scope
// ended before an inner one, the inner destructor would reinstall the outer scope's environment
// and leave it in force.
ScopedEnvironment::~ScopedEnvironment() {
    std::lock_guard<std::mutex> lock(g_environmentMutex);
    g_override = std::move(m_previous);
}

// ---- Time zones -----------------------------------------------------------

struct TimeZone::Impl {
    // The id ICU gives the zone, not the text that was asked for. Equality of TimeZone compares
    // this string alone.
    std::string name;
    std::unique_ptr<icu::TimeZone> zone;
};

namespace {

constexpr double kMillis = 1000.0;

// The reference date, 0 seconds, becomes 978307200000 ms; fromUDate divides by 1000 and subtracts
// the same offset to get 0 back.
UDate toUDate(Date d) { return (d.seconds + kUnixEpochToReferenceDate) * kMillis; }
Date fromUDate(UDate u) { return Date{u / kMillis - kUnixEpochToReferenceDate}; }

icu::UnicodeString unicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string utf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

icu::Locale localeFor(std::string_view localeId) {
    // The copy into a std::string also supplies the terminating null that icu::Locale needs and a
    // string_view does not promise.
    const std::string id = localeId.empty() ? currentLocaleId() : std::string(localeId);
    icu::Locale locale(id.c_str());
    // Symbols and formats always come from the Gregorian calendar.
    UErrorCode status = U_ZERO_ERROR;
    // Without this keyword a locale such as th_TH would pick its own default calendar and show
    // 2024 as the Buddhist year 2567.
    locale.setKeywordValue("calendar", "gregorian", status);
    return locale;
}

// A Gregorian calendar in the zone, with the wall-time rules of dateFromComponents.
std::unique_ptr<icu::GregorianCalendar> calendarIn(const TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU clones the zone passed by reference, so the calendar never touches the Impl that
    // TimeZone copies share.
    auto cal = std::make_unique<icu::GregorianCalendar>(*zone.impl().zone, icu::Locale::getRoot(), status);
    if (U_FAILURE(status)) {
        return nullptr;
    }
    cal->setLenient(true);
    // These two options decide wall times that occur twice or not at all. In New York, 01:30 on
    // the autumn change day is the earlier one, in daylight time; 02:30 on the spring change day
    // lands on 03:30.
    cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    cal->setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    return cal;
}

// A zone known to the abbreviation table and not only by its offset.
struct Abbreviation {
    const char* abbreviation;
    const char* zone;
};
// Several abbreviations share a region, and the region's rules apply, not a fixed offset: EST and
// EDT both give America/New_York, which still changes with the season. Abbreviations with several
// meanings get one, such as IST for Asia/Kolkata.
constexpr Abbreviation kAbbreviations[] = {
    {"ADT", "America/Halifax"},      {"AKDT", "America/Juneau"},     {"AKST", "America/Juneau"},
    {"ART", "America/Argentina/Buenos_Aires"},                       {"AST", "America/Halifax"},
    {"BDT", "Asia/Dhaka"},           {"BRST", "America/Sao_Paulo"},  {"BRT", "America/Sao_Paulo"},
    {"BST", "Europe/London"},        {"CAT", "Africa/Harare"},       {"CDT", "America/Chicago"},
    {"CEST", "Europe/Paris"},        {"CET", "Europe/Paris"},        {"CLST", "America/Santiago"},
    {"CLT", "America/Santiago"},     {"COT", "America/Bogota"},      {"CST", "America/Chicago"},
    {"EAT", "Africa/Addis_Ababa"},   {"EDT", "America/New_York"},    {"EEST", "Europe/Istanbul"},
    {"EET", "Europe/Istanbul"},      {"EST", "America/New_York"},    {"GMT", "GMT"},
    {"GST", "Asia/Dubai"},           {"HKT", "Asia/Hong_Kong"},      {"HST", "Pacific/Honolulu"},
    {"ICT", "Asia/Bangkok"},         {"IRST", "Asia/Tehran"},        {"IST", "Asia/Kolkata"},
    {"JST", "Asia/Tokyo"},           {"KST", "Asia/Seoul"},          {"MDT", "America/Denver"},
    {"MSD", "Europe/Moscow"},        {"MSK", "Europe/Moscow"},       {"MST", "America/Denver"},
    {"NZDT", "Pacific/Auckland"},    {"NZST", "Pacific/Auckland"},   {"PDT", "America/Los_Angeles"},
    {"PET", "America/Lima"},         {"PHT", "Asia/Manila"},         {"PKT", "Asia/Karachi"},
    {"PST", "America/Los_Angeles"},  {"SGT", "Asia/Singapore"},      {"UTC", "UTC"},
    {"WAT", "Africa/Lagos"},         {"WEST", "Europe/Lisbon"},      {"WET", "Europe/Lisbon"},
    {"WIT", "Asia/Jakarta"},
};

}  // namespace

std::optional<TimeZone> TimeZone::named(std::string_view name) {
    // ICU's conversion replaces malformed bytes instead of failing, so bad text has to be refused
    // before it gets there.
    if (name.empty() || !isValidUtf8(name)) {
        return std::nullopt;
    }
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(unicode(name)));
    if (!zone) {
        return std::nullopt;
    }
    icu::UnicodeString id;
    zone->getID(id);
    // An unknown name answers the "Etc/Unknown" zone rather than failing.
    if (id == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) {
        return std::nullopt;
    }
    auto impl = std::make_shared<Impl>();
    impl->name = utf8(id);
    // From here the ICU zone is reached through a pointer to const Impl, which lets copies of a
    // TimeZone share it.
    impl->zone = std::move(zone);
    return TimeZone(std::move(impl));
}

std::optional<TimeZone> TimeZone::withAbbreviation(std::string_view abbreviation) {
    for (const Abbreviation& a : kAbbreviations) {
        if (abbreviation == a.abbreviation) {
            return named(a.zone);
        }
    }
    // "GMT+2", "UTC-05:00" and the like name a fixed offset.
    if (abbreviation.size() > 3 && (abbreviation.starts_with("GMT") || abbreviation.starts_with("UTC"))) {
        // ICU's custom zones are spelled with GMT, so "UTC-05:00" is looked up as "GMT-05:00". A
        // tail that is no offset comes back from named as nullopt. Bare "GMT" and "UTC" were
        // already matched in the table.
        return named("GMT" + std::string(abbreviation.substr(3)));
    }
    return std::nullopt;
}

TimeZone TimeZone::defaultZone() {
    // Looked up on each call, so a newly installed environment takes effect at once.
    std::optional<TimeZone> zone = named(defaultTimeZoneId());
    return zone ? *zone : utc();
}

TimeZone TimeZone::utc() {
    static const TimeZone zone = *named("UTC");
    return zone;
}

const std::string& TimeZone::name() const { return m_impl->name; }

int TimeZone::secondsFromGMT(Date date) const {
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    if (!std::isfinite(date.seconds)) {
        // With no real instant to look up, the answer is the zone's standard offset without
        // daylight saving.
        return m_impl->zone->getRawOffset() / 1000;
    }
    // The false argument says the time is UTC, not local wall time. For New York in summer, raw is
    // -18000000 and dst 3600000, which gives -14400 seconds.
    m_impl->zone->getOffset(toUDate(date), false, raw, dst, status);
    return U_SUCCESS(status) ? (raw + dst) / 1000 : 0;
}

bool TimeZone::isDaylightSavingTime(Date date) const {
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    if (!std::isfinite(date.seconds)) {
        return false;
    }
    m_impl->zone->getOffset(toUDate(date), false, raw, dst, status);
    return U_SUCCESS(status) && dst != 0;
}

// ---- Gregorian calendar ---------------------------------------------------

DateComponents componentsOfDate(Date date, const TimeZone& zone) {
    DateComponents c;
    auto cal = calendarIn(zone);
    if (!cal || !std::isfinite(date.seconds)) {
        return c;
    }
    UErrorCode status = U_ZERO_ERROR;
    // Rounds down rather than toward zero, so half a second before 1970 is -1 s and reads
    // 23:59:59, not 00:00:00 of the next day.
    cal->setTime(std::floor(toUDate(date) / kMillis) * kMillis, status);
    // The extended year runs on through 0 and below, where UCAL_YEAR would count upward again
    // within the BC era.
    c.year = cal->get(UCAL_EXTENDED_YEAR, status);
    // ICU numbers months from 0, so January needs the added 1; dateFromComponents takes it off
    // again.
    c.month = cal->get(UCAL_MONTH, status) + 1;
    c.day = cal->get(UCAL_DAY_OF_MONTH, status);
    c.hour = cal->get(UCAL_HOUR_OF_DAY, status);
    c.minute = cal->get(UCAL_MINUTE, status);
    c.second = cal->get(UCAL_SECOND, status);
    c.weekday = cal->get(UCAL_DAY_OF_WEEK, status);
    // ICU calls do nothing once status holds a failure, so one check covers all the reads, and a
    // partly filled result is never returned.
    return U_SUCCESS(status) ? c : DateComponents{};
}

std::optional<Date> dateFromComponents(const DateComponents& c, const TimeZone& zone) {
    constexpr int kMaxYear = 5000000;
    constexpr int kMaxField = 10000000;
    auto within = [](int v, int limit) { return v >= -limit && v <= limit; };
    // The limits are inclusive and apply to both signs: year 5000000 passes, 5000001 does not. The
    // weekday is not checked because it is not used.
    if (!within(c.year, kMaxYear) || !within(c.month, kMaxField) || !within(c.day, kMaxField) ||
        !within(c.hour, kMaxField) || !within(c.minute, kMaxField) || !within(c.second, kMaxField)) {
        return std::nullopt;
    }
    auto cal = calendarIn(zone);
    if (!cal) {
        return std::nullopt;
    }
    // A new calendar starts at the current time; without clearing it, leftover milliseconds would
    // end up in the result.
    cal->clear();
    cal->set(UCAL_EXTENDED_YEAR, c.year);
    // Month 13 is set as 12, one past December, and the lenient calendar carries it into January
    // of the next year.
    cal->set(UCAL_MONTH, c.month - 1);
    cal->set(UCAL_DAY_OF_MONTH, c.day);
    cal->set(UCAL_HOUR_OF_DAY, c.hour);
    cal->set(UCAL_MINUTE, c.minute);
    cal->set(UCAL_SECOND, c.second);
    UErrorCode status = U_ZERO_ERROR;
    // Setting fields only records them; the carrying and the wall-time rules are applied here, and
    // errors show up here too.
    const UDate u = cal->getTime(status);
    if (U_FAILURE(status) || !std::isfinite(u)) {
        return std::nullopt;
    }
    return fromUDate(u);
}

Date startOfDay(Date date, const TimeZone& zone) {
    if (!std::isfinite(date.seconds)) {
        return date;
    }
    // Goes through wall-clock fields instead of subtracting hours, because a day with a
    // daylight-saving change may last 23 or 25 hours. Rebuilding also settles a skipped or
    // repeated midnight.
    DateComponents c = componentsOfDate(date, zone);
    c.hour = c.minute = c.second = 0;
    return dateFromComponents(c, zone).value_or(date);
}

namespace {

Date adding(Date date, UCalendarDateFields field, int amount, const TimeZone& zone) {
    auto cal = calendarIn(zone);
    if (!cal || !std::isfinite(date.seconds)) {
        return date;
    }
    // The calendar works in whole milliseconds; carry the rest past it.
    const UDate u = toUDate(date);
    // Rounding down keeps the remainder from 0 up to 1 ms before 1970 as well: -0.25 splits into
    // -1 and 0.75, and the 0.75 is added back after the move.
    const UDate whole = std::floor(u);
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(whole, status);
    // Larger fields carry and the day is clamped, so a move need not reverse: Mar 31 plus one
    // month is Apr 30, and minus one month is then Mar 30.
    cal->add(field, amount, status);
    const UDate moved = cal->getTime(status);
    return U_SUCCESS(status) ? fromUDate(moved + (u - whole)) : date;
}

}  // namespace

// Moves by calendar days, not by 24 hours: one day across a spring change is 23 hours of elapsed
// time.
Date addingDays(Date date, int days, const TimeZone& zone) { return adding(date, UCAL_DATE, days, zone); }
Date addingMonths(Date date, int months, const TimeZone& zone) { return adding(date, UCAL_MONTH, months, zone); }
Date addingYears(Date date, int years, const TimeZone& zone) { return adding(date, UCAL_YEAR, years, zone); }

int daysInMonth(int year, int month) {
    if (month < 1 || month > 12) {
        return 0;
    }
    auto cal = calendarIn(TimeZone::utc());
    if (!cal) {
        return 0;
    }
    cal->clear();
    cal->set(UCAL_EXTENDED_YEAR, year);
    cal->set(UCAL_MONTH, month - 1);
    // The first exists in every month, so the month set above cannot spill into the next one.
    cal->set(UCAL_DAY_OF_MONTH, 1);
    UErrorCode status = U_ZERO_ERROR;
    // Takes the year into account: February gives 29 for 2024 and 28 for 2023.
    const int32_t days = cal->getActualMaximum(UCAL_DAY_OF_MONTH, status);
    return U_SUCCESS(status) ? days : 0;
}

// ---- Locale symbols and formatting ----------------------------------------

namespace {

// Here count is the end index, not the number of names wanted, and a null list gives an empty
// result. The strings are copied out because the list belongs to the caller's DateFormatSymbols.
std::vector<std::string> symbols(const icu::UnicodeString* list, int32_t count, int32_t from) {
    std::vector<std::string> out;
    for (int32_t i = from; list && i < count; ++i) {
        out.push_back(utf8(list[i]));
    }
    return out;
}

icu::DateFormat::EStyle icuStyle(DateStyle style) {
    switch (style) {
        case DateStyle::None: return icu::DateFormat::kNone;
        case DateStyle::Short: return icu::DateFormat::kShort;
        case DateStyle::Medium: return icu::DateFormat::kMedium;
        case DateStyle::Long: return icu::DateFormat::kLong;
        case DateStyle::Full: return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

}  // namespace

std::vector<std::string> monthNames(SymbolWidth width, std::string_view localeId) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols dfs(localeFor(localeId), status);
    if (U_FAILURE(status)) {
        return {};
    }
    int32_t count = 0;
    const icu::UnicodeString* list = dfs.getMonths(
        count, icu::DateFormatSymbols::FORMAT,
        width == SymbolWidth::Full ? icu::DateFormatSymbols::WIDE : icu::DateFormatSymbols::ABBREVIATED);
    // Cuts off any entries past the twelfth, while a shorter list is passed on as it is.
    return symbols(list, count < 12 ? count : 12, 0);
}

std::vector<std::string> weekdayNames(SymbolWidth width, std::string_view localeId) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols dfs(localeFor(localeId), status);
    if (U_FAILURE(status)) {
        return {};
    }
    int32_t count = 0;
    // Entry 0 is unused; Sunday is UCAL_SUNDAY (1).
    const icu::UnicodeString* list = dfs.getWeekdays(
        count, icu::DateFormatSymbols::FORMAT,
        width == SymbolWidth::Full ? icu::DateFormatSymbols::WIDE : icu::DateFormatSymbols::ABBREVIATED);
    // Starting at 1 skips the unused entry, so a list of 8 yields 7 names.
    return symbols(list, count, UCAL_SUNDAY);
}

std::vector<std::string> amPmSymbols(std::string_view localeId) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols dfs(localeFor(localeId), status);
    if (U_FAILURE(status)) {
        return {};
    }
    int32_t count = 0;
    const icu::UnicodeString* list = dfs.getAmPmStrings(count);
    return symbols(list, count < 2 ? count : 2, 0);
}

std::string formatDate(Date date, DateStyle dateStyle, DateStyle timeStyle, const TimeZone& zone,
                       std::string_view localeId) {
    if ((dateStyle == DateStyle::None && timeStyle == DateStyle::None) || !std::isfinite(date.seconds)) {
        return {};
    }
    // A style of None on one side leaves that half out, so a date or a time can be formatted
    // alone. The caller owns the format ICU returns.
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), localeFor(localeId)));
    if (!format) {
        return {};
    }
    // A new format uses ICU's default zone, so without this line the text would ignore the zone
    // passed in.
    format->setTimeZone(*zone.impl().zone);
    icu::UnicodeString out;
    format->format(toUDate(date), out);
    return utf8(out);
}

}  // namespace platform
