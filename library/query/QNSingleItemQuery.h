#pragma once
// One criterion of a stored query: a type, a qualifier, a property key and
// up to two values, with a relative-date offset and a stack of values.
// Reading from the stored dictionary keeps values as stored; the setters
// coerce them by the value type of the criterion's key path and report
// changes to the one observer while the criterion is enabled.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QNPropertyMgr.h"
#include "QNQuery.h"
#include "SpinLock.h"
#include "Value.h"

inline namespace RM31_ {

class QNSingleItemQuery final : public QNQuery {
public:
    // Nothing for type 0 or no key. A disabled, valid criterion with time
    // value 1; the values go through the setters, so they are coerced.
    static std::shared_ptr<QNSingleItemQuery> initWithQueryTypePropertyKeyQualifierFirstValueSecondValue(
        int32_t type, std::optional<std::string> propertyKey, int64_t qualifier, const platform::Value& firstValue,
        const platform::Value& secondValue);
    // Nothing for no dictionary.
    static std::shared_ptr<QNSingleItemQuery> initWithInfoDictionary(const platform::Dictionary* dictionary);

    // ---- QNQuery ----
    bool hasEnabledAlbumCriteria() const override;
    bool affectedByKeyPathChangePreviousMainRatingCurrentMainRating(const std::optional<std::string>&, const platform::Value&,
                                                                    const platform::Value&) const override {
        return false;
    }
    std::optional<platform::Dictionary> infoDictionary() const override;
    // Criteria have no observed objects of their own: nothing to do.
    void observeChangeToObjectForKeyPath(const platform::ObjectPtr&, const std::optional<std::string>&) override {}
    void addChangeObserver(const platform::ObjectPtr& observer) override;
    // Forgets the observer whatever the argument.
    void removeChangeObserver(const platform::Object* observer) override;
    void setType(int32_t type) override;
    int64_t type() const override { return m_type; }
    void setIsEnabled(bool enabled) override;
    bool isEnabled() const override { return m_isEnabled; }
    std::shared_ptr<QNQuery> copy() const override;
    void remapFaceKeys(const platform::ValueDictionary& map) override;
    std::string description() const override;

    // ---- Fields ----
    const std::optional<std::string>& propertyKey() const { return m_propertyKey; }
    const platform::Value& firstValue() const { return m_firstValue; }
    const platform::Value& secondValue() const { return m_secondValue; }
    int64_t qualifier() const { return m_qualifier; }
    bool isValid() const { return m_isValid; }
    void setIsValid(bool valid) { m_isValid = valid; }
    // A number.
    platform::Value timeValue() const { return platform::Value(static_cast<long long>(m_timeValue)); }

    void setQualifier(int64_t qualifier);
    void setTimeValue(const platform::Value& number);
    void setTimeUnit(std::optional<std::string> unit);
    void setFirstValue(const platform::Value& value);
    void setSecondValue(const platform::Value& value);
    void setPropertyKey(std::optional<std::string> key);
    void disableWithNoNotification() { m_isEnabled = false; }

    // The held unit; with none held, the localized "days" is stored and answered.
    std::string timeUnit();
    // The four localized units: days, weeks, months, years.
    static const std::vector<std::string>& allTimeUnits();
    // The relative reference date: the start of today moved back by the time value in the time unit.
    platform::Date dateFromDateOffset() const;

    bool isQueryComplete() const;
    bool isDefaultRatingQuery() const;

    // ---- Value stack ----
    std::optional<platform::Array> valueStack() const;
    size_t valueStackCount() const;
    platform::Value topValue() const;
    platform::Value popValue();
    void pushValue(const platform::Value& value);
    void clearValueStack();
    void setValueStack(const std::optional<platform::Array>& stack);

    // ---- Class operations ----
    static int64_t invertRelativeQualifier(int64_t qualifier);
    static int64_t numericQualifierFromDateQualifier(int64_t qualifier);
    static QNPropertyValueType searchValueTypeForKeyPath(std::string_view keyPath);
    static std::string reformatPixelSize(const std::string& text);
    static std::string localizeTimeUnit(const std::string& unit);
    static std::string unlocalizeTimeUnit(const std::string& unit);

    QNSingleItemQuery() = default;

private:
    platform::Value coercedValueForValue(const platform::Value& value) const;
    std::string keyPath() const;
    void reportChange();
    // From `midnight`, the start of today, by `value` units (missing or unknown units count as days).
    static platform::Date calculateReferenceDateWithValueTimeUnit(int64_t value, const std::optional<std::string>& unit);

    bool m_isValid = true;
    bool m_isEnabled = false;
    int32_t m_type = 0;
    int64_t m_qualifier = 0;
    std::optional<std::string> m_propertyKey;
    platform::Value m_firstValue;
    platform::Value m_secondValue;
    int64_t m_timeValue = 1;
    std::optional<std::string> m_timeUnit;
    std::optional<platform::Array> m_valueStack;
    std::weak_ptr<platform::Object> m_observer;
    mutable platform::SpinLock m_spinlock;
};

}  // namespace RM31_
