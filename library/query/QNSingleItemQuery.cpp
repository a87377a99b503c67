/*
 * Holds one search criterion and carries it between its stored dictionary, its editable form and
 * the tests that tell whether it is ready to run. Setters convert values to the kind that type and
 * property key imply, so those two must be in place before the values. While the criterion is
 * enabled, its setters report changes to a single, weakly held observer; loading and copying write
 * the fields directly and report nothing. Time units are localized in memory and plain in storage.
 * The value stack has its own lock and stays outside change reporting.
 */
#include "QNSingleItemQuery.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

#include "CharacterSet.h"
#include "DateTime.h"
#include "QNFaceName.h"
#include "QNImportGroup.h"
#include "QNStrings.h"
#include "Scanner.h"
#include "Strings.h"
#include "ZbDatabase.h"
#include "ZbEntity.h"
#include "ZbRidList.h"

inline namespace RM31_ {

namespace {

// The position in these tables is the unit's code. allTimeUnits, timeUnitIndex and the switch in
// calculateReferenceDateWithValueTimeUnit depend on the same order.
constexpr const char* kPlainTimeUnits[] = {"days", "weeks", "months", "years"};
constexpr const char* kCapitalTimeUnits[] = {"Days", "Weeks", "Months", "Years"};

bool hasValue(const platform::Value& value) { return !value.isNull(); }

bool isNonEmptyString(const platform::Value& value) { return value.isString() && !value.string().empty(); }

std::string shown(const platform::Value& value) { return value.isNull() ? std::string("(null)") : value.description(); }

std::string shown(const std::optional<std::string>& text) { return text ? *text : std::string("(null)"); }

const char* yesNo(bool flag) { return flag ? "Yes" : "No"; }

// Saturates instead of wrapping: 3000000000 becomes 2147483647, so a huge offset keeps its sign.
int clampedToInt(int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// 0 days, 1 weeks, 2 months, 3 years; nothing for any other text.
std::optional<size_t> timeUnitIndex(const std::string& unit) {
    const std::vector<std::string>& localized = QNSingleItemQuery::allTimeUnits();
    for (size_t i = 0; i < 4; ++i) {
        // All three spellings are accepted, so a unit is understood whether or not it has been
        // localized.
        if (unit == kPlainTimeUnits[i] || unit == kCapitalTimeUnits[i] || unit == localized[i]) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace

// ---- Making ----------------------------------------------------------------

std::shared_ptr<QNSingleItemQuery> QNSingleItemQuery::initWithQueryTypePropertyKeyQualifierFirstValueSecondValue(
    int32_t type, std::optional<std::string> propertyKey, int64_t qualifier, const platform::Value& firstValue,
    const platform::Value& secondValue) {
    // This way of making a criterion insists on a type and a key. Loading from a dictionary does
    // not, since import group criteria carry no key.
    if (type == 0 || !propertyKey) {
        return nullptr;
    }
    auto query = std::make_shared<QNSingleItemQuery>();
    query->m_type = type;
    query->m_propertyKey = std::move(propertyKey);
    query->m_qualifier = qualifier;
    // Needs the type and key set above, because the setter converts by them: for an integer
    // property the text "12" is kept as the number 12.
    query->setFirstValue(firstValue);
    query->setSecondValue(secondValue);
    return query;
}

std::shared_ptr<QNSingleItemQuery> QNSingleItemQuery::initWithInfoDictionary(const platform::Dictionary* dictionary) {
    if (!dictionary) {
        return nullptr;
    }
    const platform::Dictionary& d = *dictionary;
    auto query = std::make_shared<QNSingleItemQuery>();
    // Values are kept as stored; a stored date is the same instant in any zone.
    query->m_firstValue = d.get(QNQueryFirstValueKey);
    query->m_secondValue = d.get(QNQuerySecondValueKey);
    // A missing unit stays unset here; timeUnit() supplies days when it is first asked.
    if (const platform::Value& unit = d.get(QNQueryTimeUnitKey); unit.isString()) {
        query->m_timeUnit = localizeTimeUnit(unit.string());
    }
    query->m_timeValue = d.get(QNQueryTimeValueKey).longLongValue();
    query->m_isEnabled = d.get(QNQueryEnabledKey).boolValue();
    query->m_type = static_cast<int32_t>(d.get(QNQueryTypeKey).longLongValue());
    query->m_qualifier = d.get(QNQueryQualifierKey).longLongValue();
    // Relies on the type read just above. An import group has its name upgraded, and a property
    // key in its dictionary is ignored.
    if (query->m_type == kQNQueryTypeImportGroup) {
        if (query->m_firstValue.isString()) {
            query->m_firstValue = platform::Value(QNImportGroup::upgradeImportGroupName(query->m_firstValue.string()));
        }
    } else if (const platform::Value& key = d.get(QNQueryPropertyKey); key.isString()) {
        query->m_propertyKey = key.string();
        // Converted on load, so a later infoDictionary writes the converted key back.
        if (query->m_type == kQNQueryTypeIptc) {
            query->m_propertyKey = QNPropertyMgr::convertKeyToNewIPTCKey(query->m_propertyKey);
        }
    }
    // An empty stored array counts as no stack, the same rule as in setValueStack.
    if (const platform::Value& stack = d.get(QNQueryValueStack); stack.isArray() && !stack.array().empty()) {
        query->m_valueStack = stack.array();
    }
    return query;
}

// The observer is not carried over, so changes to the copy are reported to nobody until one is
// added.
std::shared_ptr<QNQuery> QNSingleItemQuery::copy() const {
    // Every field directly: criteria without a key are copied too.
    auto query = std::make_shared<QNSingleItemQuery>();
    query->m_isValid = m_isValid;
    query->m_isEnabled = m_isEnabled;
    query->m_type = m_type;
    query->m_qualifier = m_qualifier;
    query->m_propertyKey = m_propertyKey;
    query->m_firstValue = m_firstValue;
    query->m_secondValue = m_secondValue;
    query->m_timeValue = m_timeValue;
    query->m_timeUnit = m_timeUnit;
    // Reads through the accessor to take this object's lock. The new object needs none, as no
    // other thread can see it yet.
    query->m_valueStack = valueStack();
    return query;
}

// ---- Writing ---------------------------------------------------------------

std::optional<platform::Dictionary> QNSingleItemQuery::infoDictionary() const {
    // Type 0 marks a criterion that has not been set up, and it has no stored form.
    if (m_type == 0) {
        return std::nullopt;
    }
    platform::Dictionary d;
    d.set(QNQueryEnabledKey, platform::Value(m_isEnabled));
    d.set(QNQueryTypeKey, platform::Value(m_type));
    // A zero qualifier and absent values are left out, while the enabled flag, type and time value
    // are written in every case.
    if (m_qualifier != 0) {
        d.set(QNQueryQualifierKey, platform::Value(static_cast<long long>(m_qualifier)));
    }
    if (m_propertyKey) {
        d.set(QNQueryPropertyKey, platform::Value(*m_propertyKey));
    }
    if (hasValue(m_firstValue)) {
        d.set(QNQueryFirstValueKey, m_firstValue);
    }
    if (hasValue(m_secondValue)) {
        d.set(QNQuerySecondValueKey, m_secondValue);
    }
    d.set(QNQueryTimeValueKey, platform::Value(static_cast<long long>(m_timeValue)));
    if (m_timeUnit) {
        // Stored in plain form so that the dictionary reads the same under another language;
        // initWithInfoDictionary localizes it again. A text that is no known localized unit is
        // written as it stands.
        d.set(QNQueryTimeUnitKey, platform::Value(unlocalizeTimeUnit(*m_timeUnit)));
    }
    // The accessor answers a copy taken under the lock, so moving from it leaves the member
    // intact.
    if (std::optional<platform::Array> stack = valueStack(); stack && !stack->empty()) {
        d.set(QNQueryValueStack, platform::Value(std::move(*stack)));
    }
    d.set(QNQueryClassNameKey, platform::Value("QNSingleItemQuery"));
    return d;
}

// ---- Observers and changes --------------------------------------------------

void QNSingleItemQuery::addChangeObserver(const platform::ObjectPtr& observer) {
    // There is one slot: a new observer replaces the former one, and an object that is no
    // QNChangeObserver leaves the former one in place.
    if (dynamic_cast<QNChangeObserver*>(observer.get())) {
        m_observer = observer;
    }
}

// With a single slot the argument is not consulted; whichever observer is held is dropped.
void QNSingleItemQuery::removeChangeObserver(const platform::Object*) { m_observer.reset(); }

void QNSingleItemQuery::reportChange() {
    // The strong reference keeps the observer alive during the call. If it is already gone, the
    // cast gives nullptr and nothing is reported.
    const platform::ObjectPtr observer = m_observer.lock();
    if (auto* target = dynamic_cast<QNChangeObserver*>(observer.get())) {
        // weak_from_this gives a null pointer for an object not owned by a shared_ptr, where
        // shared_from_this would throw. No key path is passed, so the observer learns only that
        // something changed.
        target->observeChangeToObjectForKeyPath(std::static_pointer_cast<platform::Object>(weak_from_this().lock()), std::nullopt);
    }
}

void QNSingleItemQuery::setIsEnabled(bool enabled) {
    if (enabled == m_isEnabled) {
        return;
    }
    m_isEnabled = enabled;
    // Reported in both directions, since switching a criterion off matters as much as switching it
    // on.
    reportChange();
}

void QNSingleItemQuery::setQualifier(int64_t qualifier) {
    if (qualifier == m_qualifier) {
        return;
    }
    m_qualifier = qualifier;
    // Changes made while disabled are stored silently; the report from setIsEnabled covers them
    // once the criterion is switched on.
    if (m_isEnabled) {
        reportChange();
    }
}

// Reports even when the type stays the same. Values already held are not converted again, so set
// the type before the values.
void QNSingleItemQuery::setType(int32_t type) {
    m_type = type;
    if (m_isEnabled) {
        reportChange();
    }
}

void QNSingleItemQuery::setTimeValue(const platform::Value& number) {
    m_timeValue = number.longLongValue();
    if (m_isEnabled) {
        reportChange();
    }
}

void QNSingleItemQuery::setTimeUnit(std::optional<std::string> unit) {
    if (unit == m_timeUnit) {
        return;
    }
    m_timeUnit = std::move(unit);
    if (m_isEnabled) {
        reportChange();
    }
}

void QNSingleItemQuery::setFirstValue(const platform::Value& value) {
    // Converted before comparing, so setting the text "5" over a held 5 in an integer property is
    // no change and reports nothing.
    platform::Value coerced = coercedValueForValue(value);
    if (coerced == m_firstValue) {
        return;
    }
    m_firstValue = std::move(coerced);
    if (m_isEnabled) {
        reportChange();
    }
}

void QNSingleItemQuery::setSecondValue(const platform::Value& value) {
    platform::Value coerced = coercedValueForValue(value);
    if (coerced == m_secondValue) {
        return;
    }
    m_secondValue = std::move(coerced);
    if (m_isEnabled) {
        reportChange();
    }
}

void QNSingleItemQuery::setPropertyKey(std::optional<std::string> key) {
    // The key goes in first because both setters below convert by it. When enabled, one call can
    // report up to three times: once for each value that changes and once for the key.
    m_propertyKey = std::move(key);
    // Copies, so that the setters are not handed references to the very fields they assign.
    // Conversion can lose the former value: a date under an integer key becomes 0, and going back
    // to the old key does not restore it.
    const platform::Value first = m_firstValue;
    const platform::Value second = m_secondValue;
    setFirstValue(first);
    setSecondValue(second);
    if (m_isEnabled) {
        reportChange();
    }
}

// ---- Values ----------------------------------------------------------------

std::string QNSingleItemQuery::keyPath() const {
    // A missing key counts as empty text, so a prefixed type then gives the bare prefix.
    const std::string key = m_propertyKey.value_or(std::string());
    switch (m_type) {
        case kQNQueryTypeExif: return std::string("exifProperties.") + key;
        case kQNQueryTypeIptc: return std::string("iptcProperties.") + key;
        case kQNQueryTypeStatistic: return std::string("statistics.") + key;
        case kQNQueryTypeBasic:
            // A basic key with a dot is already a full path: "basicProperties.AlbumName" stays as
            // it is, while "Client" becomes "customInfo.Client".
            return platform::componentsSeparatedByString(key, ".").size() >= 2 ? key : std::string("customInfo.") + key;
        default: return key;
    }
}

platform::Value QNSingleItemQuery::coercedValueForValue(const platform::Value& value) const {
    // Empty text becomes null, so the tests in isQueryComplete see one form of "no value".
    if (value.isNull() || (value.isString() && value.string().empty())) {
        return platform::Value();
    }
    // Text is brought to decomposed Unicode form, so an accented letter is held the same way
    // however it was typed: a single "é" becomes "e" plus a combining accent.
    platform::Value v = value.isString() ? platform::Value(platform::nfd(value.string())) : value;
    // Collections pass through whole; their elements are neither normalized nor converted.
    if (v.isArray() || v.isSet()) {
        return v;
    }
    switch (searchValueTypeForKeyPath(keyPath())) {
        case kQNValueTypeString:
            if (v.isNumber()) {
                return platform::Value(v.description());
            }
            return v;
        case kQNValueTypeInteger:
        case kQNValueTypeNumber:
            if (v.isNumber()) {
                return v;
            }
            // A value that is neither number nor text, such as a date, becomes 0.
            return platform::Value(static_cast<long long>(v.isString() ? platform::integerValue(v.string()) : 0));
        case kQNValueTypeDecimal2:
        case kQNValueTypeDecimal3:
        case kQNValueTypeDecimal8: {
            if (v.isNumber()) {
                return v;
            }
            if (!v.isString()) {
                return platform::Value(0);
            }
            const double d = platform::doubleValue(v.string());
            // NaN equals no number and could match no row, so it is held as no value.
            return std::isnan(d) ? platform::Value() : platform::Value(d);
        }
        case kQNValueTypeBool:
            if (v.isNumber()) {
                return v;
            }
            // Text is read as a flag; anything else that is no number counts as true.
            return platform::Value(v.isString() ? platform::boolValue(v.string()) : true);
        default: return v;
    }
}

QNPropertyValueType QNSingleItemQuery::searchValueTypeForKeyPath(std::string_view keyPath) {
    // Flash names are searched as text.
    if (keyPath == "exifProperties.Flash") {
        return kQNValueTypeString;
    }
    return QNPropertyMgr::sharedInstance().valueTypeForKeyPath(keyPath);
}

// ---- Time units and the relative date ---------------------------------------

std::string QNSingleItemQuery::timeUnit() {
    // The first read stores the default without reporting a change. From then on infoDictionary
    // writes a unit, and the unit test in isQueryComplete passes.
    if (!m_timeUnit) {
        m_timeUnit = QNStrings::localizedString(QNQueryTimeUnitDays);
    }
    return *m_timeUnit;
}

const std::vector<std::string>& QNSingleItemQuery::allTimeUnits() {
    // Built once, on first use, and kept for the life of the process, so a later language change
    // does not reach it.
    static const std::vector<std::string> units = [] {
        std::vector<std::string> localized;
        for (const char* unit : kPlainTimeUnits) {
            localized.push_back(QNStrings::localizedString(unit));
        }
        return localized;
    }();
    return units;
}

std::string QNSingleItemQuery::localizeTimeUnit(const std::string& unit) {
    return QNStrings::localizedStringIfExists(unit).value_or(unit);
}

std::string QNSingleItemQuery::unlocalizeTimeUnit(const std::string& unit) {
    const std::vector<std::string>& localized = allTimeUnits();
    for (size_t i = 0; i < 4; ++i) {
        if (unit == localized[i]) {
            return kPlainTimeUnits[i];
        }
    }
    // Only exact localized names are translated back; any other text, plain names included, comes
    // through unchanged.
    return unit;
}

platform::Date QNSingleItemQuery::dateFromDateOffset() const {
    // The offset counts back from today: 3 with "days" gives midnight three days ago. Clamping
    // comes before the sign change, since the smallest 64-bit value cannot be negated; the
    // smallest int, widened, can.
    return calculateReferenceDateWithValueTimeUnit(-int64_t{clampedToInt(m_timeValue)}, m_timeUnit);
}

platform::Date QNSingleItemQuery::calculateReferenceDateWithValueTimeUnit(int64_t value, const std::optional<std::string>& unit) {
    const platform::TimeZone zone = platform::TimeZone::defaultZone();
    // The calendar's start of today, right on a daylight-saving change day too.
    const platform::Date midnight = platform::startOfDay(platform::now(), zone);
    // A missing or unknown unit counts as days.
    switch (unit ? timeUnitIndex(*unit).value_or(0) : 0) {
        // Multiplied in 64 bits and clamped again, as seven times an int can leave the int range:
        // 2 weeks give 14 days, while 400000000 weeks would be 2800000000 days and are cut to
        // 2147483647.
        case 1: return platform::addingDays(midnight, clampedToInt(7 * int64_t{clampedToInt(value)}), zone);
        case 2: return platform::addingMonths(midnight, clampedToInt(value), zone);
        case 3: return platform::addingYears(midnight, clampedToInt(value), zone);
        default: return platform::addingDays(midnight, clampedToInt(value), zone);
    }
}

// ---- Tests of the criterion ---------------------------------------------------

bool QNSingleItemQuery::isQueryComplete() const {
    // A disabled criterion counts as complete whatever it holds, so an unfinished one can be
    // switched off and kept.
    if (!m_isEnabled) {
        return true;
    }
    if (m_type == 0) {
        return false;
    }
    // For these types the first value alone decides; the qualifier is not looked at.
    if (m_type == 7 || m_type == kQNQueryTypeImportGroup || m_type == kQNQueryTypeFileStatus) {
        return hasValue(m_firstValue);
    }
    // For the remaining types the qualifier decides which operands must be present. This first
    // group needs none.
    switch (m_qualifier) {
        case 0:
        case 1:
        case 2:
        case 29:
        case 30:
        case 52:
        case 53: return true;
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 12:
        case 14:
        case 15:
        case 16:
        case 17: return hasValue(m_firstValue);
        case 11:
        // These take two operands, and one alone is not enough.
        case 20: return hasValue(m_firstValue) && hasValue(m_secondValue);
        case 18:
        // An offset of 0 counts as not filled in. The unit is tested as a field, so it must have
        // been set, loaded or defaulted by timeUnit().
        case 19: return m_timeValue != 0 && m_timeUnit.has_value();
        case 23:
        case 24:
        case 31:
        // Only text will do here; a number or a list leaves the criterion incomplete.
        case 32: return isNonEmptyString(m_firstValue);
        case 25:
        case 26:
        case 27:
        case 28:
        case 50:
        // Unlike the group above, this accepts values that are not text, such as a number or a
        // list.
        case 51: return hasValue(m_firstValue) && (!m_firstValue.isString() || !m_firstValue.string().empty());
        default: return false;
    }
}

bool QNSingleItemQuery::isDefaultRatingQuery() const {
    // isNumber is tested before doubleValue, so only a real number can pass as 0. A missing key
    // compares unequal and fails the test.
    return m_qualifier == kQNQualifierAtLeast && m_type == kQNQueryTypeRating && m_firstValue.isNumber() &&
           m_firstValue.doubleValue() == 0 && m_propertyKey == QNPropertyMainRating;
}

bool QNSingleItemQuery::hasEnabledAlbumCriteria() const {
    return m_isEnabled && (m_propertyKey == "basicProperties.AlbumName" || m_propertyKey == "basicProperties.AlbumModelId");
}

// ---- Value stack -------------------------------------------------------------

std::optional<platform::Array> QNSingleItemQuery::valueStack() const {
    // The lock covers the copying, and the caller then works on its own array without holding it.
    std::lock_guard<platform::SpinLock> lock(m_spinlock);
    return m_valueStack;
}

size_t QNSingleItemQuery::valueStackCount() const {
    std::lock_guard<platform::SpinLock> lock(m_spinlock);
    return m_valueStack ? m_valueStack->size() : 0;
}

platform::Value QNSingleItemQuery::topValue() const {
    std::lock_guard<platform::SpinLock> lock(m_spinlock);
    return m_valueStack && !m_valueStack->empty() ? m_valueStack->back() : platform::Value();
}

// A null answer means the stack was empty. Like the other stack operations, this reports no change
// to the observer.
platform::Value QNSingleItemQuery::popValue() {
    platform::Value top;
    std::lock_guard<platform::SpinLock> lock(m_spinlock);
    if (m_valueStack && !m_valueStack->empty()) {
        top = std::move(m_valueStack->back());
        m_valueStack->pop_back();
    }
    return top;
}

void QNSingleItemQuery::pushValue(const platform::Value& value) {
    // Null is what popValue and topValue answer for an empty stack, so it is not pushed as an
    // entry.
    if (value.isNull()) {
        return;
    }
    std::lock_guard<platform::SpinLock> lock(m_spinlock);
    if (!m_valueStack) {
        m_valueStack.emplace();
    }
    m_valueStack->push_back(value);
}

void QNSingleItemQuery::clearValueStack() {
    std::lock_guard<platform::SpinLock> lock(m_spinlock);
    if (m_valueStack) {
        // Leaves an empty array instead of none; infoDictionary omits both.
        m_valueStack->clear();
    }
}

void QNSingleItemQuery::setValueStack(const std::optional<platform::Array>& stack) {
    // Copied before taking the lock, because waiting threads spin while it is held. An empty array
    // is kept as no stack.
    std::optional<platform::Array> copied;
    if (stack && !stack->empty()) {
        copied = *stack;
    }
    std::lock_guard<platform::SpinLock> lock(m_spinlock);
    m_valueStack = std::move(copied);
}

// ---- Face keys ---------------------------------------------------------------

void QNSingleItemQuery::remapFaceKeys(const platform::ValueDictionary& map) {
    // Turns a criterion on a face key into one on the face's name, using a map from the keys it
    // holds to those of the default library. Other types are left alone.
    if (m_type != kQNQueryTypeFaceKey || m_firstValue.isNull()) {
        return;
    }
    setType(kQNQueryTypeFaceName);
    platform::Value mapped;
    if (m_firstValue.isNumber()) {
        // Key 0 stands for faces without a name, so the qualifier expresses it and no lookup is
        // needed.
        if (m_firstValue.doubleValue() == 0) {
            setQualifier(kQNQualifierUnnamedFace);
            return;
        }
        mapped = map.get(m_firstValue);
    } else if (m_firstValue.isArray() || m_firstValue.isSet()) {
        // The name criterion holds one name, so the first key found in the map decides: keys 4, 7,
        // 9 with 7 mapped to 12 and 9 to 15 give 12.
        const std::vector<platform::Value>& keys = m_firstValue.isArray() ? m_firstValue.array() : m_firstValue.set().items();
        for (const platform::Value& key : keys) {
            if (const platform::Value* found = map.find(key)) {
                mapped = *found;
                break;
            }
        }
    } else if (auto list = m_firstValue.objectAs<ZbRidList>()) {
        // A row id list is turned into numbers so that its ids can be looked up like the keys
        // above.
        const platform::Array rids = list->asArrayOfNumbers();
        for (const platform::Value& rid : rids) {
            if (const platform::Value* found = map.find(rid)) {
                mapped = *found;
                break;
            }
        }
    }
    if (mapped.isNull()) {
        return;
    }
    // The person of that key, in the default library.
    std::optional<std::string> name;
    // Each step may come up empty. The name then stays unset, and the criterion ends as a name
    // test without a value.
    if (std::shared_ptr<ZbDatabase> database = ZbDatabase::defaultDatabaseForModelClass(QNFaceName::staticClass())) {
        if (std::shared_ptr<ZbEntity> entity = database->entityForClass(&QNFaceName::staticClass())) {
            if (auto face = std::dynamic_pointer_cast<QNFaceName>(entity->anyModelWhere("faceKey=?", mapped))) {
                name = face->name();
            }
        }
    }
    setQualifier(kQNQualifierTextIs);
    setFirstValue(name ? platform::Value(*name) : platform::Value());
}

// ---- Class operations ----------------------------------------------------------

int64_t QNSingleItemQuery::invertRelativeQualifier(int64_t qualifier) {
    // Swaps 7 with 9 and 8 with 10, so applying it twice gives back the original qualifier; others
    // pass through.
    switch (qualifier) {
        case 7: return 9;
        case 9: return 7;
        case 8: return 10;
        case 10: return 8;
        default: return qualifier;
    }
}

// Maps date qualifiers to the numeric ones that take the same number of operands: 20 becomes 11,
// and both need two values. Qualifiers outside the table are returned unchanged.
int64_t QNSingleItemQuery::numericQualifierFromDateQualifier(int64_t qualifier) {
    switch (qualifier) {
        case 14: return 5;
        case 15: return 6;
        case 16: return 7;
        case 17: return 9;
        case 20: return 11;
        default: return qualifier;
    }
}

// If "x" is among the localized separators, "1024x768" gives width 1024 and height 768, "1024x"
// only a width and "x768" only a height. Each case has its own localized format.
std::string QNSingleItemQuery::reformatPixelSize(const std::string& text) {
    const platform::CharacterSet separators =
        platform::CharacterSet::withCharactersInString(QNStrings::localizedString("pixelSizeSeperators"));
    platform::Scanner scanner(text);
    int64_t width = 0;
    int64_t height = 0;
    const bool hasWidth = scanner.scanInteger(&width);
    scanner.scanUpToCharactersFromSet(separators);
    // Without a separator the text is not taken as a size, so a lone "1024" comes back unchanged.
    if (!scanner.scanCharactersFromSet(separators)) {
        return text;
    }
    const bool hasHeight = scanner.scanInteger(&height);
    if (hasWidth && hasHeight) {
        return QNStrings::localizedStringWithFormat("pixelSizeFormat", static_cast<double>(width), static_cast<double>(height));
    }
    if (hasWidth) {
        return QNStrings::localizedStringWithFormat("noHeightPixelSizeFormat", static_cast<double>(width));
    }
    if (hasHeight) {
        return QNStrings::localizedStringWithFormat("noWidthPixelSizeFormat", static_cast<double>(height));
    }
    return text;
}

// ---- Description ---------------------------------------------------------------

std::string QNSingleItemQuery::description() const {
    char head[160];
    std::snprintf(head, sizeof head, "QNSingleItemQuery <%p>:\n", static_cast<const void*>(this));
    std::string s = head;
    s += "  isEnabled: " + std::string(yesNo(m_isEnabled)) + "  QueryItemType: " + std::to_string(m_type) +
         "  qualifier: " + std::to_string(static_cast<int>(m_qualifier)) + "  propertyKey: " + shown(m_propertyKey) + "\n";
    s += "  firstValue: " + shown(m_firstValue) + " secondValue: " + shown(m_secondValue) + "\n";
    s += "  timeValue: " + std::to_string(static_cast<int>(m_timeValue)) + "  timeUnit: " + shown(m_timeUnit) + "\n";
    // Taken once under the lock, so the text is built from a steady copy.
    const std::optional<platform::Array> stack = valueStack();
    s += "  valueStack: " + (stack ? platform::Value(*stack).description() : std::string("(null)"));
    s += "  --\n";
    return s;
}

}  // namespace RM31_
