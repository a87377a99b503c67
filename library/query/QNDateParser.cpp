/*
 * Parses by trying the localized part orders one after another on a single scanner; the first
 * order that fits the text wins, and a failed one is wiped before the next try. A reset must come
 * first, since it creates the scanner and clears the status, and the parse steps then move that
 * scanner on. Each field read sets both a component and its status bit, and the answers at the end
 * use the two together: the bits decide whether the text is a range, and the components fill in
 * the first and last instant.
 */
#include "QNDateParser.h"

#include <cstdio>
#include <limits>

#include <unicode/utf8.h>

#include "QNStrings.h"
#include "Strings.h"

inline namespace RM31_ {

namespace {

// Each field has a bit of its own, so a combination of fields is a sum: year, month, day and hour
// give 1 + 2 + 4 + 16 = 23. isDateRange tests for such sums as plain numbers, so changing a bit
// here means changing them there too.
constexpr uint32_t kYearRead = 1;
constexpr uint32_t kMonthRead = 2;
constexpr uint32_t kDayRead = 4;
constexpr uint32_t kHourRead = 16;
constexpr uint32_t kMinuteRead = 32;
constexpr uint32_t kSecondRead = 64;
constexpr uint32_t kAmPmRead = 256;
constexpr uint32_t kDateBits = kYearRead | kMonthRead | kDayRead;
constexpr uint32_t kTimeBits = kHourRead | kMinuteRead | kSecondRead;

std::string textOf(const platform::Value& value) {
    if (value.isString()) {
        return value.string();
    }
    return value.isNumber() ? value.description() : std::string();
}

// The orders of a localized list: words separated by ";", each a sequence of
// code points.
std::vector<std::u32string> orderings(std::string_view key) {
    std::vector<std::u32string> out;
    for (const std::string& word : platform::componentsSeparatedByString(QNStrings::localizedString(key), ";")) {
        std::u32string letters;
        const int64_t length = static_cast<int64_t>(word.size());
        for (int64_t i = 0; i < length;) {
            UChar32 c;
            // This ICU macro moves the index past a whole code point and gives a negative value
            // for malformed bytes. Those become U+FFFD, which is no field letter, so the parse
            // loops read nothing for it.
            U8_NEXT(word.data(), i, length, c);
            letters.push_back(c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c));
        }
        out.push_back(std::move(letters));
    }
    return out;
}

bool within(int64_t value, int64_t low, int64_t high) { return value >= low && value <= high; }

std::string shown(const std::optional<int64_t>& value) {
    return value ? std::to_string(*value) : std::string("(null)");
}

}  // namespace

QNDateParser::QNDateParser()
    : m_gregorianCal(platform::TimeZone::defaultZone()),
      m_monthNames(platform::monthNames(platform::SymbolWidth::Full)),
      m_monthAbbrNames(platform::monthNames(platform::SymbolWidth::Short)),
      m_amPmNames(platform::amPmSymbols()),
      m_dateSeperatorCharSet(platform::CharacterSet::withCharactersInString(QNStrings::localizedString("dateSeperators"))),
      m_timeSeperatorCharSet(platform::CharacterSet::withCharactersInString(QNStrings::localizedString("timeSeperators"))) {
    // The current year is read once, at construction, and two-digit years are placed around it.
    // For 2024 the century becomes 2000.
    const int year = m_gregorianCal.componentsOfDate(platform::now()).year;
    m_currentYear = year > 0 ? static_cast<uint64_t>(year) : 0;
    m_currentCentury = m_currentYear - m_currentYear % 100;
}

// ---- Parsing ---------------------------------------------------------------

void QNDateParser::resetToParseString(const platform::Value& text) {
    // Everything a former parse left is cleared, so one parser can read many texts in turn.
    m_parseStatus = 0;
    m_amPmIndicator.reset();
    m_timeZone.reset();
    m_parseString = textOf(text);
    m_dateScanner.emplace(m_parseString);
    m_dateComponents = Components{};
}

uint32_t QNDateParser::parseDateString(const platform::Value& text) {
    // Only the date step runs here. Text after the date is not refused, and status 0 means that no
    // order fitted.
    resetToParseString(text);
    parseDate();
    return m_parseStatus;
}

uint32_t QNDateParser::parseTimeString(const platform::Value& text) {
    resetToParseString(text);
    parseTime();
    return m_parseStatus;
}

uint32_t QNDateParser::parseTimestampString(const platform::Value& text) {
    resetToParseString(text);
    parseTimeStamp();
    return m_parseStatus;
}

void QNDateParser::resetDateComponents() {
    m_dateComponents.year.reset();
    m_dateComponents.month.reset();
    m_dateComponents.day.reset();
    // The values and their bits are cleared together, since the answers rely on both. Bits of the
    // time fields stay.
    m_parseStatus &= ~kDateBits;
}

void QNDateParser::resetTimeComponents() {
    m_dateComponents.hour.reset();
    m_dateComponents.minute.reset();
    m_dateComponents.second.reset();
    m_parseStatus &= ~kTimeBits;
}

bool QNDateParser::scanMonthName() {
    if (!m_dateScanner) {
        return false;
    }
    // Full names are tried before the short ones. Otherwise "Mar" would match the start of "March"
    // and leave "ch" to spoil the next part.
    for (const std::vector<std::string>* names : {&m_monthNames, &m_monthAbbrNames}) {
        for (size_t i = 0; i < names->size(); ++i) {
            if (m_dateScanner->scanString((*names)[i])) {
                // The name lists start at January with index 0, while months count from 1.
                m_dateComponents.month = static_cast<int64_t>(i) + 1;
                m_parseStatus |= kMonthRead;
                return true;
            }
        }
    }
    return false;
}

std::optional<int64_t> QNDateParser::scanForAmPmIndicator() {
    if (!m_dateScanner || m_dateScanner->isAtEnd()) {
        return std::nullopt;
    }
    // Answers 0 for the first symbol (AM) and 1 for the second (PM). A match moves the scanner
    // past the symbol, so a caller that only wants to look must set the location back.
    for (size_t i = 0; i < m_amPmNames.size() && i < 2; ++i) {
        if (m_dateScanner->scanString(m_amPmNames[i])) {
            return static_cast<int64_t>(i);
        }
    }
    return std::nullopt;
}

void QNDateParser::parseDate() {
    if (!m_dateScanner) {
        return;
    }
    platform::Scanner& scanner = *m_dateScanner;
    // Each order starts again from here. If none fits, the scanner also returns here, so that
    // parseTimeStamp can read the same text as a time.
    const size_t start = scanner.scanLocation();
    bool parsed = false;
    for (const std::u32string& order : orderings("acceptableDateOrderings")) {
        scanner.setScanLocation(start);
        bool ok = true;
        for (size_t position = 0; ok && position < order.size(); ++position) {
            if (position > 0) {
                // The result is ignored, so separators between parts are optional.
                scanner.scanCharactersFromSet(m_dateSeperatorCharSet);
            }
            int64_t n = 0;
            switch (order[position]) {
                case U'd':
                    ok = scanner.scanInteger(&n) && within(n, 1, 31);
                    if (ok) {
                        m_dateComponents.day = n;
                        m_parseStatus |= kDayRead;
                    }
                    break;
                case U'm':
                    if (scanMonthName()) {
                        // Separators after a month name are taken here, even when the month is the
                        // last part. The check after the loop would otherwise refuse the order
                        // because of them.
                        scanner.scanCharactersFromSet(m_dateSeperatorCharSet);
                    } else {
                        // A number before an AM/PM symbol is an hour.
                        ok = scanner.scanInteger(&n) && within(n, 1, 12) && !scanForAmPmIndicator();
                        if (ok) {
                            m_dateComponents.month = n;
                            m_parseStatus |= kMonthRead;
                        }
                    }
                    break;
                case U'y': {
                    ok = scanner.scanInteger(&n);
                    if (!ok) {
                        break;
                    }
                    // Short years go into the current century, or the one before if that lands
                    // more than 50 years ahead. In 2024, 74 gives 2074 and stays, while 80 gives
                    // 2080, which is past 2074, and becomes 1980.
                    if (n < 100) {
                        const size_t afterNumber = scanner.scanLocation();
                        // A time separator or an AM/PM symbol after the number shows that it is an
                        // hour. The number then stays below 100 and fails the check for 1000, so
                        // "10:30" is not taken for the year 2010 when ":" is a time separator.
                        const bool timeFollows = scanner.scanCharactersFromSet(m_timeSeperatorCharSet) ||
                                                 scanForAmPmIndicator().has_value();
                        if (timeFollows) {
                            scanner.setScanLocation(afterNumber);
                        } else {
                            n += static_cast<int64_t>(m_currentCentury);
                            if (n > static_cast<int64_t>(m_currentYear) + 50) {
                                n -= 100;
                            }
                        }
                    }
                    // Years from 100 to 999 are refused. There is no upper bound here; boundary()
                    // applies the calendar's reach.
                    ok = n >= 1000;
                    if (ok) {
                        m_dateComponents.year = n;
                        m_parseStatus |= kYearRead;
                    }
                    break;
                }
                default:
                    break;
            }
        }
        if (ok) {
            // A separator after the last part means that the text has more parts than this order.
            // With the order "my" and "/" as separator, "3/12/2020" reads as month 3 and year 12,
            // then meets the second "/" and is refused, which leaves it to a longer order.
            ok = !scanner.scanCharactersFromSet(m_dateSeperatorCharSet) &&
                 !scanner.scanCharactersFromSet(m_timeSeperatorCharSet);
        }
        if (ok) {
            parsed = true;
            break;
        }
        // Fields read before the failure must not mix with those of the next order, or remain if
        // no order fits.
        resetDateComponents();
    }
    if (!parsed) {
        scanner.setScanLocation(start);
    }
}

void QNDateParser::parseTime() {
    if (!m_dateScanner) {
        return;
    }
    platform::Scanner& scanner = *m_dateScanner;
    const size_t start = scanner.scanLocation();
    for (const std::u32string& order : orderings("acceptableTimeOrderings")) {
        scanner.setScanLocation(start);
        bool ok = true;
        for (size_t position = 0; ok && position < order.size(); ++position) {
            if (position > 0) {
                scanner.scanCharactersFromSet(m_timeSeperatorCharSet);
            }
            int64_t n = 0;
            switch (order[position]) {
                case U'h':
                    // Hours are accepted up to 23 even if an AM/PM symbol follows; the hour is
                    // adjusted once the symbol has been read.
                    ok = scanner.scanInteger(&n) && within(n, 0, 23);
                    if (ok) {
                        m_dateComponents.hour = n;
                        m_parseStatus |= kHourRead;
                    }
                    break;
                case U'm':
                    ok = scanner.scanInteger(&n) && within(n, 0, 59);
                    if (ok) {
                        m_dateComponents.minute = n;
                        m_parseStatus |= kMinuteRead;
                    }
                    break;
                case U's':
                    ok = scanner.scanInteger(&n) && within(n, 0, 59);
                    if (ok) {
                        m_dateComponents.second = n;
                        m_parseStatus |= kSecondRead;
                    }
                    break;
                default:
                    break;
            }
        }
        // As with dates, a separator after the last part means that a longer order is needed, so
        // "10:30:15" does not end as hour and minute.
        if (ok && !scanner.scanCharactersFromSet(m_timeSeperatorCharSet)) {
            break;
        }
        resetTimeComponents();
    }

    if (const std::optional<int64_t> indicator = scanForAmPmIndicator()) {
        m_amPmIndicator = *indicator;
        m_parseStatus |= kAmPmRead;
        if ((m_parseStatus & kHourRead) && m_dateComponents.hour) {
            int64_t& hour = *m_dateComponents.hour;
            // Converts to a 24-hour clock: 3 PM becomes 15 and 12 AM becomes 0. 12 PM stays 12,
            // and an hour already above 12, such as 15 PM, is left alone.
            if (hour < 12 && *indicator == 1) {
                hour += 12;
            } else if (hour == 12 && *indicator == 0) {
                hour = 0;
            }
        }
    }

    // Whatever is left after the time and its symbol is looked up as a zone abbreviation. Finding
    // a zone sets no status bit.
    if (!scanner.isAtEnd()) {
        std::string abbreviation;
        scanner.scanUpToString("XXX", &abbreviation);
        // The scan keeps white space before the marker or the end; the
        // abbreviation table does not.
        const std::string trimmed = platform::trimmingWhitespaceAndNewlines(abbreviation);
        m_timeZone = trimmed.empty() ? std::nullopt : platform::TimeZone::withAbbreviation(trimmed);
    }
}

void QNDateParser::parseTimeStamp() {
    parseDate();
    // A failed date leaves the scanner at its start, so a text holding only a time is still read
    // as one. A date that uses up the text skips the time step and leaves any time bits unset.
    if (m_dateScanner && !m_dateScanner->isAtEnd()) {
        parseTime();
    }
}

// ---- Answers ----------------------------------------------------------------

uint32_t QNDateParser::largestComponent() const { return m_parseStatus & (~m_parseStatus + 1); }

bool QNDateParser::isDateRange() const {
    // The AM/PM bit does not count towards the fields. The accepted sums grow one field at a time
    // from the year: 1, 3, 7, 23, 55, 119. A year and a day without a month give 5 and are
    // refused, as is any text without a year.
    switch (m_parseStatus & ~uint32_t{256 | 512}) {
        case 1:
        case 3:
        case 7:
        case 23:
        case 55:
        case 119:
            return true;
        default:
            return false;
    }
}

std::optional<platform::Date> QNDateParser::boundary(bool highest) const {
    // Without a year the other fields cannot be placed on the calendar. For February 2020, the
    // missing fields give 2020-02-01 00:00:00 as the lowest instant and 2020-02-29 23:59:59 as the
    // highest.
    if (!(m_parseStatus & kYearRead) || !m_dateComponents.year) {
        return std::nullopt;
    }
    const Components& c = m_dateComponents;
    // The calendar reaches years within +-5,000,000 only.
    constexpr int64_t kReach = 5000000;
    // Checked while the year is still 64 bits wide, because the cast to int below could change a
    // larger number.
    if (!within(*c.year, -kReach, kReach)) {
        return std::nullopt;
    }
    platform::DateComponents filled;
    filled.year = static_cast<int>(*c.year);
    // Parsed fields are within their ranges (month 1-12, day 1-31, ...).
    auto field = [](const std::optional<int64_t>& v, int otherwise) { return v ? static_cast<int>(*v) : otherwise; };
    // With all six fields read there is nothing to widen, so the lowest and highest instants are
    // the same.
    if ((m_parseStatus & (kDateBits | kTimeBits)) == (kDateBits | kTimeBits)) {
        filled.month = field(c.month, 1);
        filled.day = field(c.day, 1);
        filled.hour = field(c.hour, 0);
        filled.minute = field(c.minute, 0);
        filled.second = field(c.second, 0);
    } else {
        filled.month = field(c.month, highest ? 12 : 1);
        // The last day depends on the year and month, so both must be filled in before this line:
        // February gives 29 in 2020 but 28 in 2021.
        filled.day = field(c.day, highest ? platform::daysInMonth(filled.year, filled.month) : 1);
        filled.hour = field(c.hour, highest ? 23 : 0);
        filled.minute = field(c.minute, highest ? 59 : 0);
        filled.second = field(c.second, highest ? 59 : 0);
    }
    // The calendar was built with the default zone; a zone read from the text is not applied here.
    return m_gregorianCal.dateFromComponents(filled);
}

std::optional<platform::Date> QNDateParser::lowestDate() const { return boundary(false); }
std::optional<platform::Date> QNDateParser::highestDate() const { return boundary(true); }

int QNDateParser::compare(const QNDateParser& other) const {
    const Components& a = m_dateComponents;
    const Components& b = other.m_dateComponents;
    for (auto member : {&Components::year, &Components::month, &Components::day, &Components::hour,
                        &Components::minute, &Components::second}) {
        const std::optional<int64_t>& x = a.*member;
        const std::optional<int64_t>& y = b.*member;
        // A field that either side lacks is passed over. "2020" and "March 2020" therefore compare
        // as 0, so 0 means no known difference rather than equal dates.
        if (x && y && *x != *y) {
            return *x < *y ? -1 : 1;
        }
    }
    return 0;
}

std::string QNDateParser::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    const Components& c = m_dateComponents;
    return "QNDateParser <" + std::string(address) + ">: " + shown(c.month) + "/" + shown(c.day) + "/" +
           shown(c.year) + " " + shown(c.hour) + ":" + shown(c.minute) + ":" + shown(c.second) +
           " AM/PM: " + shown(m_amPmIndicator) + " TZ: " + (m_timeZone ? m_timeZone->name() : std::string("(null)"));
}

}  // namespace RM31_
