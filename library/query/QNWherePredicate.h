#pragma once
// One SQL test of a where clause: a key (a column of the engine's own),
// a predicate type, comparators, a sub-select and the values to bind, with
// the tables that turn query qualifiers into comparators and LIKE patterns.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QNWhereExpression.h"

inline namespace RM31_ {

class QNSelect;

enum QNWherePredicateType : int32_t {
    kQNPredicateNone = 0,
    kQNPredicateCompare = 1,      // key comparator ?
    kQNPredicateLike = 2,         // key like ? escape '\'
    kQNPredicateNotLike = 3,      // key not like ? escape '\'
    kQNPredicateInList = 4,       // key in (#?)
    kQNPredicateNotInList = 5,    // key not in (#?)
    kQNPredicateInSelect = 6,     // key in (sub-select)
    kQNPredicateNotInSelect = 7,  // key not in (sub-select)
    kQNPredicateAndRange = 8,     // (key c1 ? and key c2 ?)
    kQNPredicateOrRange = 9,      // (key c1 ? or key c2 ?)
    kQNPredicateNotNull = 10,     // (key is not null)
    kQNPredicateIsNull = 11,      // (key is null)
};

class QNWherePredicate : public QNWhereExpression {
public:
    // initWithKey: (type 0) and initWithKey:predicateType:
    explicit QNWherePredicate(std::string key, int32_t predicateType = kQNPredicateNone);
    // initWithKey:comparator:value: type 1; a null value adds no value.
    QNWherePredicate(std::string key, std::string comparator, const platform::Value& value);
    ~QNWherePredicate() override;

    // ---- Factories ----
    // Type 1 with the comparator and value. A null-test comparator ("is null",
    // "is not null") gives the null-test type without a value; no comparator,
    // or one that is not a comparison, gives nullptr with a line in the log.
    static std::shared_ptr<QNWherePredicate> predicateWithKeyComparatorValue(const std::string& key, const std::optional<std::string>& comparator,
                                                                             const platform::Value& value);
    static std::shared_ptr<QNWherePredicate> predicateWithKeyPredicateType(const std::string& key, int32_t predicateType) {
        return std::make_shared<QNWherePredicate>(key, predicateType);
    }
    // Types 9 and 8: (key c1 ? or/and key c2 ?) with the two values.
    static std::shared_ptr<QNWherePredicate> orRangeForKey(const std::string& key, const std::string& comparator, const platform::Value& value,
                                                           const std::string& altComparator, const platform::Value& altValue);
    static std::shared_ptr<QNWherePredicate> andRangeForKey(const std::string& key, const std::string& comparator, const platform::Value& value,
                                                            const std::string& altComparator, const platform::Value& altValue);
    // The predicate a qualifier gives: null tests, LIKE patterns, comparisons;
    // nullptr for the range qualifier 11 and for a qualifier without comparator.
    static std::shared_ptr<QNWherePredicate> predicateWithKeyQualifierValue(const std::string& key, int64_t qualifier, const platform::Value& value);

    // ---- Qualifier tables ----
    static int64_t positiveQualifier(int64_t qualifier);
    static bool isNegativeQualifier(int64_t qualifier);
    // The LIKE pattern around "%@" ("%%%@%%" and so on); nothing for other qualifiers.
    static std::optional<std::string> searchFormatForQualifier(int64_t qualifier);
    static std::optional<std::string> convertQualifierToComparator(int64_t qualifier);
    // The search pattern of the qualifier around the text with its LIKE
    // special characters escaped; nothing when the qualifier has no pattern.
    static std::optional<std::string> searchPatternForQualifierText(int64_t qualifier, const std::string& text);
    // Four spaces per level; empty below 1.
    static std::string indentForLevel(int64_t level);

    // ---- Rendering ----
    std::optional<std::string> queryWithBindingValuesBindingVariablesFromDatabase(platform::Array& values, platform::Dictionary& variables,
                                                                                 const std::shared_ptr<QNDatabase>& database) const override;
    std::string descriptionWithIndent(int64_t level) const override;

    // ---- Fields ----
    const platform::Array& values() const { return m_values; }
    // A null value is ignored.
    void addValue(const platform::Value& value);
    void setSubSelect(std::shared_ptr<QNSelect> select) { m_subSelect = std::move(select); }
    const std::shared_ptr<QNSelect>& subSelect() const { return m_subSelect; }
    void setAltComparator(std::optional<std::string> comparator) { m_altComparator = std::move(comparator); }
    const std::optional<std::string>& altComparator() const { return m_altComparator; }
    void setComparatorFromQualifier(int64_t qualifier) { m_comparator = convertQualifierToComparator(qualifier); }
    void setComparator(std::optional<std::string> comparator) { m_comparator = std::move(comparator); }
    const std::optional<std::string>& comparator() const { return m_comparator; }
    void setPredicateType(int32_t type) { m_predicateType = type; }
    int32_t predicateType() const { return m_predicateType; }
    const std::string& predicateKey() const { return m_key; }

private:
    int32_t m_predicateType = kQNPredicateNone;
    std::string m_key;
    std::optional<std::string> m_comparator;
    std::optional<std::string> m_altComparator;
    std::shared_ptr<QNSelect> m_subSelect;
    platform::Array m_values;
};

using QNWherePredicatePtr = std::shared_ptr<QNWherePredicate>;

}  // namespace RM31_
