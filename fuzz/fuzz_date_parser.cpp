// Date parser: any bytes as the typed text, in an English and a French
// locale at a pinned clock and zone. Status bits and components must agree,
// every component stays in its range and the lowest instant never follows
// the highest.
#include <cstddef>
#include <cstdint>
#include <string>

#include "DateTime.h"
#include "QNDateParser.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

bool in(const std::optional<int64_t>& v, int64_t low, int64_t high) { return !v || (*v >= low && *v <= high); }

void checkParsed(const QNDateParser& p, uint32_t status) {
    check((status & ~uint32_t{1 | 2 | 4 | 16 | 32 | 64 | 256}) == 0);
    check(p.year().has_value() == ((status & 1) != 0) && p.month().has_value() == ((status & 2) != 0) &&
          p.day().has_value() == ((status & 4) != 0) && p.hour().has_value() == ((status & 16) != 0) &&
          p.minute().has_value() == ((status & 32) != 0) && p.second().has_value() == ((status & 64) != 0) &&
          p.amPmIndicator().has_value() == ((status & 256) != 0));
    check(!p.year() || *p.year() >= 1000);
    check(in(p.month(), 1, 12) && in(p.day(), 1, 31) && in(p.hour(), 0, 23) && in(p.minute(), 0, 59) &&
          in(p.second(), 0, 59) && in(p.amPmIndicator(), 0, 1));
    const auto low = p.lowestDate();
    const auto high = p.highestDate();
    check(low.has_value() == high.has_value());
    check(!low || low->seconds <= high->seconds);
    check(p.compare(p) == 0);
    (void)p.description();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // 2010-06-15 12:00:00 UTC.
    static const platform::Date now = platform::dateFromUnixTime(1276603200);
    static QNDateParser* english = [] {
        platform::ScopedEnvironment pinned(now, "America/New_York", "en_US");
        return new QNDateParser;
    }();
    static QNDateParser* french = [] {
        platform::ScopedEnvironment pinned(now, "Europe/Paris", "fr_FR");
        return new QNDateParser;
    }();
    static platform::ScopedEnvironment environment(now, "America/New_York", "en_US");

    const std::string text(reinterpret_cast<const char*>(data), size);
    for (QNDateParser* parser : {english, french}) {
        checkParsed(*parser, parser->parseTimestampString(text));
        checkParsed(*parser, parser->parseDateString(text));
        checkParsed(*parser, parser->parseTimeString(text));
    }
    return 0;
}
