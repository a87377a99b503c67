// Date criteria: the image date of versions compared with dates, relative
// offsets and parsed texts, or the capture date components of the EXIF
// number properties compared one by one.

#include <optional>
#include <string>
#include <vector>

#include "QNDateParser.h"
#include "QNPropertySelect.h"
#include "QNSelect.h"
#include "QNSelectGroup.h"
#include "QNSingleItemQuery.h"
#include "QNWhereClause.h"
#include "QNWherePredicate.h"
#include "SystemLog.h"

// Turns one date criterion into a select of version ids, or a null pointer when there is nothing
// to compare. dateSelectFromSingleItemQuery hands the criterion to dateSelectForCriterion, which
// picks one of two routes. Offsets, date values and texts that parse to a date range become
// predicates on imageDate in QNVersion; texts without a full date become property selects on
// single capture components, joined by intersect and union groups. The validity flag travels
// separately from the result, so a null select does not by itself mark the criterion invalid.
inline namespace RM31_ {

namespace {

using platform::Value;

constexpr const char* kCaptureYear = "exifProperties.CaptureYear";
constexpr const char* kCaptureMonth = "exifProperties.CaptureMonthOfYear";
constexpr const char* kCaptureDay = "exifProperties.CaptureDayOfMonth";
constexpr const char* kCaptureHour = "exifProperties.CaptureHourOfDay";
constexpr const char* kCaptureMinute = "exifProperties.CaptureMinuteOfHour";
constexpr const char* kCaptureSecond = "exifProperties.CaptureSecondOfMinute";

// The status bits of the range kinds.
constexpr uint32_t kMonthBit = 2, kDayBit = 4, kHourBit = 16, kMinuteBit = 32;

// The cast settles which Value constructor is taken, since int64_t is long on some platforms and
// long long on others.
Value number(int64_t v) { return Value(static_cast<long long>(v)); }

// V(imageDate c ? [date]).
QNSelectPtr imageDateCompare(const char* comparator, platform::Date date) {
    return QNSelect::selectFromTableWherePredicate("modelId", "QNVersion", std::make_shared<QNWherePredicate>("imageDate", comparator, Value(date)));
}

// V((imageDate>=? and imageDate<=?)) [low, high].
QNSelectPtr imageDateWithin(platform::Date low, platform::Date high) {
    return QNSelect::selectFromTableWherePredicate("modelId", "QNVersion", QNWherePredicate::andRangeForKey("imageDate", ">=", Value(low), "<=", Value(high)));
}

// V((imageDate<? or imageDate>?)) [low, high].
QNSelectPtr imageDateOutside(platform::Date low, platform::Date high) {
    // Strict on both sides, so a date equal to either bound is left out; this is the complement of
    // imageDateWithin for versions that have an image date.
    return QNSelect::selectFromTableWherePredicate("modelId", "QNVersion", QNWherePredicate::orRangeForKey("imageDate", "<", Value(low), ">", Value(high)));
}

// C(k, numberProperty c ? [x]).
QNSelectPtr component(const char* keyPath, const char* comparator, int64_t x) {
    // One such select tests a single key path, so conditions on two components cannot share a
    // where clause; callers join separate selects with intersect or unite instead.
    return QNPropertySelect::selectFromPropertyKeyPathWherePredicate(keyPath, std::make_shared<QNWherePredicate>("numberProperty", comparator, number(x)));
}

// C(k, [a, b]).
QNSelectPtr componentClosed(const char* keyPath, int64_t a, int64_t b) {
    return QNPropertySelect::selectFromPropertyKeyPathWherePredicate(keyPath, QNWherePredicate::andRangeForKey("numberProperty", ">=", number(a), "<=", number(b)));
}

// C(k, (a, b)).
QNSelectPtr componentOpen(const char* keyPath, int64_t a, int64_t b) {
    // Both ends are excluded because callers treat the boundary values separately. For
    // neighbouring values such as 3 and 4 no whole number lies between, so this part simply
    // matches nothing.
    return QNPropertySelect::selectFromPropertyKeyPathWherePredicate(keyPath, QNWherePredicate::andRangeForKey("numberProperty", ">", number(a), "<", number(b)));
}

QNSelectPtr intersect(std::initializer_list<QNSelectPtr> nodes) { return QNSelectGroup::intersectSelects(nodes); }
QNSelectPtr unite(std::initializer_list<QNSelectPtr> nodes) { return QNSelectGroup::unionSelects(nodes); }

// Ranges over two components, the larger (months, or hours) and the smaller
// (days, hours or minutes), from S to E.
QNSelectPtr twoComponentRange(const char* big, int64_t bigS, int64_t bigE, const char* small, int64_t smallS, int64_t smallE) {
    // With equal larger components the general form would unite "from smallS on" with "up to
    // smallE" in the same month or hour and match too much, so both bounds must hold together
    // here.
    if (bigS == bigE) return intersect({component(big, "=", bigS), componentClosed(small, smallS, smallE)});
    return unite({intersect({component(big, "=", bigS), component(small, ">=", smallS)}), componentOpen(big, bigS, bigE),
                  intersect({component(big, "=", bigE), component(small, "<=", smallE)})});
}

// Month, day and hour from S to E.
QNSelectPtr monthDayHourRange(const QNDateParser& s, const QNDateParser& e) {
    // Every component is dereferenced unchecked, so both texts must give month, day and hour;
    // componentRange ensures this by testing the shared status bits first.
    const int64_t sm = *s.month(), em = *e.month(), sd = *s.day(), ed = *e.day(), sh = *s.hour(), eh = *e.hour();
    if (sm == em && sd == ed) return intersect({component(kCaptureMonth, "=", sm), component(kCaptureDay, "=", sd), componentClosed(kCaptureHour, sh, eh)});
    // Same month, different days: March 10 14h to March 12 9h becomes month = 3 together with day
    // 10 from hour 14, or day 11, or day 12 up to hour 9.
    if (sm == em) {
        return intersect({component(kCaptureMonth, "=", sm),
                          unite({intersect({component(kCaptureDay, "=", sd), component(kCaptureHour, ">=", sh)}), componentOpen(kCaptureDay, sd, ed),
                                 intersect({component(kCaptureDay, "=", ed), component(kCaptureHour, "<=", eh)})})});
    }
    // Different months need five parts. For March 10 14h to May 5 9h: March 10 from hour 14, March
    // after the 10th, the months between, May before the 5th, and May 5 up to hour 9.
    return unite({intersect({component(kCaptureMonth, "=", sm), component(kCaptureDay, "=", sd), component(kCaptureHour, ">=", sh)}),
                  intersect({component(kCaptureMonth, "=", sm), component(kCaptureDay, ">", sd)}), componentOpen(kCaptureMonth, sm, em),
                  intersect({component(kCaptureMonth, "=", em), component(kCaptureDay, "<", ed)}),
                  intersect({component(kCaptureMonth, "=", em), component(kCaptureDay, "=", ed), component(kCaptureHour, "<=", eh)})});
}

// Qualifier 20 on two texts without years: the components both give, from
// the earlier text to the later. Sets `invalid` for an unsupported kind.
QNSelectPtr componentRange(const QNDateParser& first, const QNDateParser& second, bool* invalid) {
    // Texts whose largest components differ, say a month against an hour, share no leading
    // component to order them by. The result is no select, with the criterion left valid.
    if (first.largestComponent() != second.largestComponent()) return nullptr;
    // The range helpers expect ascending bounds, so the texts are put in order here and may be
    // entered either way round.
    const bool swapped = first.compare(second) > 0;
    const QNDateParser& s = swapped ? second : first;
    const QNDateParser& e = swapped ? first : second;
    // A component that just one text gives is dropped: month and day (2 | 4) against month alone
    // (2) leaves 2, a plain month range. The dereferences below rely on a set bit meaning that
    // both texts hold that component.
    const uint32_t kind = first.status() & second.status() & (kMonthBit | kDayBit | kHourBit | kMinuteBit);
    switch (kind) {
        case kMonthBit:
            return componentClosed(kCaptureMonth, *s.month(), *e.month());
        case kDayBit:
            return componentClosed(kCaptureDay, *s.day(), *e.day());
        case kHourBit:
            return componentClosed(kCaptureHour, *s.hour(), *e.hour());
        case kMonthBit | kDayBit:
            return twoComponentRange(kCaptureMonth, *s.month(), *e.month(), kCaptureDay, *s.day(), *e.day());
        case kMonthBit | kHourBit:
        // Minutes given by both texts do not narrow this range; it is the same as for month and
        // hour.
        case kMonthBit | kHourBit | kMinuteBit:
            return twoComponentRange(kCaptureMonth, *s.month(), *e.month(), kCaptureHour, *s.hour(), *e.hour());
        case kHourBit | kMinuteBit:
            return twoComponentRange(kCaptureHour, *s.hour(), *e.hour(), kCaptureMinute, *s.minute(), *e.minute());
        case kMonthBit | kDayBit | kHourBit:
        case kMonthBit | kDayBit | kHourBit | kMinuteBit:
            return monthDayHourRange(s, e);
        default:
            // Reached for combinations without a case, for example day and hour without a month: 4
            // | 16 logs type 20.
            platform::systemLogf("Warning: unsupported date range search of type: %d", static_cast<int>(kind));
            *invalid = true;
            return nullptr;
    }
}

// The image dates from the first text's lowest date to the second text's
// highest, or from the second's lowest to the first's highest, whichever
// way round the texts were given.
QNSelectPtr imageDateBetweenTexts(platform::Date low, platform::Date high, const QNDateParser& second) {
    const std::optional<platform::Date> low2 = second.lowestDate(), high2 = second.highestDate();
    if (!low2 || !high2) return nullptr;
    // Choosing by this test keeps the bounds ascending. For 2012 and then 2010, the start of 2012
    // is not before the end of 2010, so the range runs from the start of 2010 to the end of 2012.
    if (low.seconds < high2->seconds) return imageDateWithin(low, *high2);
    return imageDateWithin(*low2, high);
}

// The capture components compared with a text's (qualifiers 14 and 15).
QNSelectPtr componentsEqual(const QNDateParser& parser, int64_t qualifier) {
    // "Not on" is the negation of "on", so the comparator and the grouping at the end flip
    // together: month = 5 and day = 10 turns into month <> 5 or day <> 10.
    const char* c = qualifier == kQNQualifierDateOn ? "=" : "<>";
    std::vector<QNSelectPtr> nodes;
    if (parser.year()) nodes.push_back(component(kCaptureYear, c, *parser.year()));
    if (parser.month()) nodes.push_back(component(kCaptureMonth, c, *parser.month()));
    if (parser.day()) nodes.push_back(component(kCaptureDay, c, *parser.day()));
    // An exact hour takes precedence; the half of the day counts only when no hour was given.
    if (parser.hour()) {
        nodes.push_back(component(kCaptureHour, c, *parser.hour()));
    } else if (parser.amPmIndicator()) {
        const bool afternoon = *parser.amPmIndicator() != 0;
        // The equality test covers four cases: on an afternoon and not on a morning give hour >=
        // 12, while on a morning and not on an afternoon give hour < 12.
        nodes.push_back(component(kCaptureHour, afternoon == (qualifier == kQNQualifierDateOn) ? ">=" : "<", 12));
    }
    if (parser.minute()) nodes.push_back(component(kCaptureMinute, c, *parser.minute()));
    if (parser.second()) nodes.push_back(component(kCaptureSecond, c, *parser.second()));
    // No component to compare means no select, rather than an empty group.
    if (nodes.empty()) return nullptr;
    if (qualifier == kQNQualifierDateOn) return QNSelectGroup::intersectWithSubQueries(nodes);
    return QNSelectGroup::unionWithSubQueries(nodes);
}

// The capture components beyond a text's (qualifiers 16 and 17): from the
// first component the text gives to the last one before a gap.
QNSelectPtr componentsBeyond(const QNDateParser& parser, int64_t qualifier) {
    const std::string c = qualifier == kQNQualifierDateAfter ? ">" : "<";
    const std::pair<const char*, std::optional<int64_t>> walk[] = {{kCaptureYear, parser.year()},     {kCaptureMonth, parser.month()},
                                                                   {kCaptureDay, parser.day()},       {kCaptureHour, parser.hour()},
                                                                   {kCaptureMinute, parser.minute()}, {kCaptureSecond, parser.second()}};
    std::vector<QNSelectPtr> relative, equality;
    bool started = false;
    // Components run from largest to smallest, which the helper needs to build its prefixes. After
    // May 10 yields month > 5, or month = 5 and day > 10.
    for (const auto& [keyPath, value] : walk) {
        if (!value) {
            // A value below a gap cannot refine the comparison: with month 5 and hour 14 but no
            // day, only the month is compared. Missing components before the first one given are
            // skipped instead.
            if (started) break;
            continue;
        }
        started = true;
        QNSelect::addRelativeSelectForKeyPathComparatorValueToRelativeSelectsUsingEqualitySelects(keyPath, c, number(*value), relative, equality);
    }
    if (relative.empty()) return nullptr;
    return QNSelectGroup::unionWithSubQueries(relative);
}

// Sets `invalid` to true but never to false, so the caller must initialise it. A null result with
// `invalid` untouched means the values or the qualifier give nothing to select by.
QNSelectPtr dateSelectForCriterion(const QNSingleItemQuery& criterion, bool* invalid) {
    const int64_t qualifier = criterion.qualifier();
    // The relative qualifiers come before the null check below because their date comes from the
    // criterion's offset, not from its first value.
    if (qualifier == kQNQualifierOnOrAfterRelativeDate) return imageDateCompare(">=", criterion.dateFromDateOffset());
    if (qualifier == kQNQualifierBeforeRelativeDate) return imageDateCompare("<", criterion.dateFromDateOffset());

    const Value& first = criterion.firstValue();
    const Value& second = criterion.secondValue();
    if (first.isNull()) return nullptr;
    if (first.isDate()) {
        switch (qualifier) {
            case kQNQualifierDateInRange:
                // A second value that is not a date counts as missing.
                if (!second.isDate()) return nullptr;
                // The bounds are sorted, since a range with the later date first would match
                // nothing.
                if (first.date().seconds < second.date().seconds) return imageDateWithin(first.date(), second.date());
                return imageDateWithin(second.date(), first.date());
            case kQNQualifierDateOn:
                return imageDateCompare("=", first.date());
            case kQNQualifierDateNotOn:
                return imageDateCompare("<>", first.date());
            case kQNQualifierDateAfter:
                return imageDateCompare(">", first.date());
            case kQNQualifierDateBefore:
                return imageDateCompare("<", first.date());
            default:
                return nullptr;
        }
    }

    QNDateParser parser;
    parser.parseTimestampString(first);
    const std::optional<platform::Date> low = parser.lowestDate(), high = parser.highestDate();
    // A text covering a span is compared through its lowest and highest dates, so "on" means
    // anywhere inside the span, and a single point collapses to a plain equality.
    if (parser.isDateRange()) {
        if (!low || !high) return nullptr;
        switch (qualifier) {
            case kQNQualifierDateOn:
                return *low == *high ? imageDateCompare("=", *low) : imageDateWithin(*low, *high);
            case kQNQualifierDateNotOn:
                return *low == *high ? imageDateCompare("<>", *low) : imageDateOutside(*low, *high);
            case kQNQualifierDateAfter:
                // "After" starts beyond the highest date and "before" ends below the lowest, so
                // dates inside the text's own span match neither.
                return imageDateCompare(">", *high);
            case kQNQualifierDateBefore:
                return imageDateCompare("<", *low);
            case kQNQualifierDateInRange: {
                if (second.isNull()) return nullptr;
                QNDateParser secondParser;
                secondParser.parseTimestampString(second);
                // The first text is tied to image dates here, so a second text without a year
                // gives no select; there is no fallback to capture components on this branch.
                if (!secondParser.year()) return nullptr;
                return imageDateBetweenTexts(*low, *high, secondParser);
            }
            default:
                return nullptr;
        }
    }
    // Status 0 means the parser took no component from the text. This marks the criterion invalid,
    // unlike a missing value, which just gives no select.
    if (parser.status() == 0) {
        *invalid = true;
        return nullptr;
    }
    switch (qualifier) {
        case kQNQualifierDateOn:
        case kQNQualifierDateNotOn:
            return componentsEqual(parser, qualifier);
        case kQNQualifierDateAfter:
        case kQNQualifierDateBefore:
            return componentsBeyond(parser, qualifier);
        case kQNQualifierDateInRange: {
            if (second.isNull()) return nullptr;
            QNDateParser secondParser;
            secondParser.parseTimestampString(second);
            // Image dates are preferred when the first text still yields both bounds and the
            // second has a year; otherwise the components the two texts share are compared.
            if (low && high && secondParser.year()) return imageDateBetweenTexts(*low, *high, secondParser);
            return componentRange(parser, secondParser, invalid);
        }
        default:
            return nullptr;
    }
}

}  // namespace

// The validity is written on every call, so a failure from an earlier evaluation is cleared once
// the criterion can be read. Callers must handle a null select even when the criterion is valid.
QNSelectPtr QNSelect::dateSelectFromSingleItemQuery(QNSingleItemQuery& criterion) {
    bool invalid = false;
    QNSelectPtr select = dateSelectForCriterion(criterion, &invalid);
    criterion.setIsValid(!invalid);
    return select;
}

// Adds one step of a lexicographic comparison. Call it from the largest component to the smallest
// with the same two vectors, both empty at the start; the union of relativeSelects is then the
// whole comparison. After a third call with ">" it holds a > x, (a = x and b > y), and (a = x and
// b = y and c > z).
void QNSelect::addRelativeSelectForKeyPathComparatorValueToRelativeSelectsUsingEqualitySelects(const std::string& keyPath, const std::string& comparator,
                                                                                               const platform::Value& value,
                                                                                               std::vector<QNSelectPtr>& relativeSelects,
                                                                                               std::vector<QNSelectPtr>& equalitySelects) {
    QNSelectPtr relative =
        QNPropertySelect::selectFromPropertyKeyPathWherePredicate(keyPath, std::make_shared<QNWherePredicate>("numberProperty", comparator, value));
    QNSelectPtr equality = QNPropertySelect::selectFromPropertyKeyPathWherePredicate(keyPath, std::make_shared<QNWherePredicate>("numberProperty", "=", value));
    if (equalitySelects.empty()) {
        relativeSelects.push_back(std::move(relative));
    } else {
        // Works on a copy, because equalitySelects must keep just the equalities for the
        // components that follow.
        std::vector<QNSelectPtr> all = equalitySelects;
        all.push_back(std::move(relative));
        relativeSelects.push_back(QNSelectGroup::intersectWithSubQueries(all));
    }
    // Appended last: added any earlier, this component's equality would be intersected with its
    // own strict comparison and match nothing.
    equalitySelects.push_back(std::move(equality));
}

}  // namespace RM31_
