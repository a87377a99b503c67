#pragma once
// Reads a date typed by the user (a year, a month and year, a full date, a
// date with a time, a time with an AM/PM symbol or a zone abbreviation) into
// calendar components and status bits, and from them the first and last
// instant the text denotes. The orders of date and time parts and the
// separators come from the plug-in's string table; month names and AM/PM
// symbols, the zone and the current year from the environment.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CharacterSet.h"
#include "DateTime.h"
#include "Scanner.h"
#include "Value.h"

inline namespace RM31_ {

class QNDateParser : public platform::Object {
public:
    // Each component stays unset until a parse reads it.
    struct Components {
        std::optional<int64_t> year, month, day, hour, minute, second;
    };

    QNDateParser();

    // The text is a string value, or a number read as its decimal text;
    // anything else parses as empty text. Each answers the status.
    uint32_t parseDateString(const platform::Value& text);
    uint32_t parseTimeString(const platform::Value& text);
    uint32_t parseTimestampString(const platform::Value& text);
    void resetToParseString(const platform::Value& text);

    const std::string& parseString() const { return m_parseString; }
    uint32_t status() const { return m_parseStatus; }
    const Components& dateComponents() const { return m_dateComponents; }
    std::optional<int64_t> amPmIndicator() const { return m_amPmIndicator; }
    const std::optional<platform::TimeZone>& timeZone() const { return m_timeZone; }

    std::optional<int64_t> year() const { return m_dateComponents.year; }
    std::optional<int64_t> month() const { return m_dateComponents.month; }
    std::optional<int64_t> day() const { return m_dateComponents.day; }
    std::optional<int64_t> hour() const { return m_dateComponents.hour; }
    std::optional<int64_t> minute() const { return m_dateComponents.minute; }
    std::optional<int64_t> second() const { return m_dateComponents.second; }

    // The lowest status bit set; 0 for status 0.
    uint32_t largestComponent() const;
    // Year; year and month; ... down to the second, with no gap.
    bool isDateRange() const;
    // First and last instant of the text in the default zone; nothing without
    // a year (or for a year beyond the calendar's reach).
    std::optional<platform::Date> lowestDate() const;
    std::optional<platform::Date> highestDate() const;
    // -1, 0 or 1 over the components both parsers have, year first.
    int compare(const QNDateParser& other) const;

    std::string description() const override;

    // The parse steps, over the scanner of the last reset.
    void parseDate();
    void parseTime();
    void parseTimeStamp();
    bool scanMonthName();
    std::optional<int64_t> scanForAmPmIndicator();
    void resetDateComponents();
    void resetTimeComponents();

private:
    std::optional<platform::Date> boundary(bool highest) const;

    std::string m_parseString;
    std::optional<platform::Scanner> m_dateScanner;
    uint32_t m_parseStatus = 0;
    Components m_dateComponents;
    std::optional<int64_t> m_amPmIndicator;
    std::optional<platform::TimeZone> m_timeZone;
    platform::GregorianCalendar m_gregorianCal;
    std::vector<std::string> m_monthNames;
    std::vector<std::string> m_monthAbbrNames;
    std::vector<std::string> m_amPmNames;
    platform::CharacterSet m_dateSeperatorCharSet;
    platform::CharacterSet m_timeSeperatorCharSet;
    uint64_t m_currentYear = 0;
    uint64_t m_currentCentury = 0;
};

}  // namespace RM31_
