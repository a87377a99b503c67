/*
 * Writes and parses dates by walking a calendar format one character at a time. Writing splits the
 * date into components in the given zone and appends them as the format asks. Parsing fills such
 * components from the text, with an index that moves through it, and makes a date of them only
 * once the whole text is used up and the day fits its month.
 */
#include "CalendarFormat.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace platform {

namespace {

// Pads with zeros on the left up to width, so 7 at width 2 gives "07"; a wider value is not cut.
void appendNumber(std::string& out, int value, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    out += buf;
}

// One to maxDigits digits at `at`; the value must lie in [low, high].
bool readNumber(std::string_view text, size_t& at, int maxDigits, int low, int high, int& value) {
    int digits = 0;
    int v = 0;
    // Stopping at maxDigits lets fields stand side by side: "20240315" under "%Y%m%d" reads as
    // 2024, 3 and 15. The callers ask for at most four digits, so v cannot overflow.
    while (at < text.size() && digits < maxDigits && std::isdigit(static_cast<unsigned char>(text[at]))) {
        v = v * 10 + (text[at] - '0');
        ++at;
        ++digits;
    }
    if (digits == 0 || v < low || v > high) return false;
    value = v;
    return true;
}

bool readMeridiem(std::string_view text, size_t& at, bool& pm) {
    // The length test must come first, as it keeps text[at + 1] inside the view.
    if (at + 2 > text.size() || std::toupper(static_cast<unsigned char>(text[at + 1])) != 'M') return false;
    const int c = std::toupper(static_cast<unsigned char>(text[at]));
    if (c != 'A' && c != 'P') return false;
    pm = c == 'P';
    at += 2;
    return true;
}

}  // namespace

std::optional<std::string> stringWithCalendarFormat(Date date, std::string_view format, const TimeZone& zone) {
    if (!std::isfinite(date.seconds)) return std::nullopt;
    const DateComponents c = componentsOfDate(date, zone);
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 == format.size()) {
            out.push_back(format[i]);
            continue;
        }
        switch (format[++i]) {
            case 'Y': appendNumber(out, c.year, 4); break;
            case 'm': appendNumber(out, c.month, 2); break;
            case 'd': appendNumber(out, c.day, 2); break;
            case 'H': appendNumber(out, c.hour, 2); break;
            // Hours 0 and 12 both show as 12, and 15 shows as 03.
            case 'I': appendNumber(out, c.hour % 12 == 0 ? 12 : c.hour % 12, 2); break;
            case 'M': appendNumber(out, c.minute, 2); break;
            case 'S': appendNumber(out, c.second, 2); break;
            case 'p': out += c.hour < 12 ? "AM" : "PM"; break;
            case '%': out.push_back('%'); break;
            default:
                out.push_back('%');
                out.push_back(format[i]);
        }
    }
    return out;
}

std::optional<Date> dateFromCalendarFormat(std::string_view text, std::string_view format, const TimeZone& zone) {
    DateComponents c{2000, 1, 1, 0, 0, 0, 0};
    int hour12 = -1;
    bool pm = false, sawMeridiem = false;
    size_t at = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 == format.size() || format[i + 1] == '%') {
            // For "%%" this steps to the second sign, which the text must match once.
            if (format[i] == '%' && i + 1 < format.size()) ++i;
            if (at >= text.size() || text[at] != format[i]) return std::nullopt;
            ++at;
            continue;
        }
        bool ok = false;
        switch (format[++i]) {
            case 'Y': ok = readNumber(text, at, 4, 0, 9999, c.year); break;
            case 'm': ok = readNumber(text, at, 2, 1, 12, c.month); break;
            case 'd': ok = readNumber(text, at, 2, 1, 31, c.day); break;
            case 'H': ok = readNumber(text, at, 2, 0, 23, c.hour); break;
            case 'I': ok = readNumber(text, at, 2, 1, 12, hour12); break;
            case 'M': ok = readNumber(text, at, 2, 0, 59, c.minute); break;
            case 'S': ok = readNumber(text, at, 2, 0, 59, c.second); break;
            case 'p': ok = sawMeridiem = readMeridiem(text, at, pm); break;
            default: ok = false;
        }
        if (!ok) return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    if (hour12 >= 0) c.hour = (hour12 % 12) + (sawMeridiem && pm ? 12 : 0);
    // The month or year may follow the day in the format, so this waits until all are read: 31
    // passes the field's own range but not for April.
    if (c.day > daysInMonth(c.year, c.month)) return std::nullopt;
    return dateFromComponents(c, zone);
}

}  // namespace platform
