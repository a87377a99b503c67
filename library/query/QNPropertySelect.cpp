/*
 * Builds and writes out a criterion on one metadata property. The key path fixes key, property
 * type and table; the factory then checks which of the two value columns, stringId or
 * numberProperty, that table offers and turns the qualifier into a predicate on it. Texts are
 * compared through a sub-select over the unique strings, numbers directly. Some negated qualifiers
 * negate the predicate, others wrap the finished node in an invert node. The statement binds the
 * key first, then the values of the where clause, so text and value array must keep the same
 * order.
 */
#include "QNPropertySelect.h"

#include <algorithm>
#include <cmath>

#include "QNFlashFormatter.h"
#include "QNInvertSelect.h"
#include "QNPropertyMgr.h"
#include "QNSearchableProperty.h"
#include "QNSingleItemQuery.h"
#include "QNUniqueStringLikeSelect.h"
#include "QNWhereClause.h"
#include "QNWherePredicate.h"
#include "Strings.h"
#include "SystemLog.h"
#include "ZbRidList.h"

inline namespace RM31_ {

namespace {

constexpr const char* kNumber = "numberProperty";

// Canonical decomposition, so that é as one character and as e plus accent compare equal; values
// that are not strings pass through.
platform::Value decomposed(const platform::Value& v) { return v.isString() ? platform::Value(platform::nfd(v.string())) : v; }

bool isEmptyText(const platform::Value& v) { return v.isString() && v.string().empty(); }

// The text tables keep only a string id, the number tables only a number.
bool hasStringColumn(const std::string& table) { return !table.empty() && table != "QNExifNumberProperty" && table != "QNStatistic"; }
bool hasNumberColumn(const std::string& table) { return !table.empty() && table != "QNExifStringProperty" && table != "QNIptcProperty"; }

void logNoColumn(const std::string& keyPath, int64_t qualifier, const std::string& table) {
    platform::systemLogf("Criterion on %s left out: qualifier %lld compares a value %s does not hold", keyPath.c_str(), static_cast<long long>(qualifier),
                         table.c_str());
}

// "stringId" in the unique strings that match the text pattern of q.
std::shared_ptr<QNWherePredicate> stringsLike(int64_t qualifier, const std::string& text) {
    // The qualifier must be one that has a text pattern, since the result is dereferenced
    // untested.
    const std::string pattern = *QNWherePredicate::searchPatternForQualifierText(qualifier, text);
    // For 24 and 26 the negation sits in the string test, so a version still needs a row of the
    // key to match; 31 and 32 get the plain like here and are inverted by the caller.
    auto like = QNWherePredicate::predicateWithKeyPredicateType("stringProperty", qualifier == 24 || qualifier == 26 ? kQNPredicateNotLike : kQNPredicateLike);
    like->addValue(platform::Value(pattern));
    auto strings = QNWherePredicate::predicateWithKeyPredicateType("stringId", kQNPredicateInSelect);
    strings->setSubSelect(QNUniqueStringLikeSelect::likeSelectForStringWherePredicate(text, like));
    return strings;
}

// compare: of two criterion values: numbers by value, anything else by text.
bool isBefore(const platform::Value& a, const platform::Value& b) {
    if (a.isNumber() && b.isNumber()) return a.doubleValue() < b.doubleValue();
    return a.description() < b.description();
}

}  // namespace

QNPropertySelect::QNPropertySelect() { setSelectColumn("versionId"); }

QNPropertySelect::~QNPropertySelect() = default;

// ---- Factories ----

std::shared_ptr<QNPropertySelect> QNPropertySelect::selectFromPropertyKeyPathWherePredicate(const std::string& keyPath,
                                                                                            const std::shared_ptr<QNWherePredicate>& predicate) {
    return selectFromPropertyKeyPathWhere(keyPath, clauseForPredicate(predicate));
}

std::shared_ptr<QNPropertySelect> QNPropertySelect::selectFromPropertyKeyPathWhere(const std::string& keyPath, std::shared_ptr<QNWhereClause> whereClause) {
    // The table is left empty here because setPropertyKeyPath derives it from the key path.
    auto node = QNSelect::selectFromTableWhere<QNPropertySelect>("versionId", std::string(), std::move(whereClause));
    node->setPropertyKeyPath(keyPath);
    return node;
}

QNSelectPtr QNPropertySelect::selectFromPropertyKeyPathQualifierFirstValueSecondValue(const std::string& keyPath, int64_t qualifier,
                                                                                       const platform::Value& firstValue, const platform::Value& secondValue) {
    if (qualifier < 1 || qualifier > 54) return nullptr;
    std::shared_ptr<QNPropertySelect> node = selectFromPropertyKeyPathWhere(keyPath, nullptr);
    const platform::Value a = decomposed(firstValue);
    const platform::Value b = decomposed(secondValue);
    auto clause = std::make_shared<QNWhereClause>(kQNWhereAnd);
    node->setWhereClause(clause);
    const QNPropertyValueType valueType = QNPropertyMgr::sharedInstance().valueTypeForKeyPath(keyPath);
    const std::string& table = node->table();
    // For QNOtherProperty both are true: a string property is then compared by stringId, a decimal
    // one by numberProperty. For QNStatistic only numbers is true, whatever the value type says.
    const bool strings = hasStringColumn(table), numbers = hasNumberColumn(table);
    // A text value is held as a string id wherever the table has one.
    const bool heldAsText = !numbers || (strings && valueType == kQNValueTypeString);
    bool invert = false;

    switch (qualifier) {
        // Presence test: the key restriction already picks the rows, so a non-null value is
        // enough; 2 and 29 use the same test and invert the node.
        case 1:
        case 30:
        case 2:
        case 29:
            clause->addPredicate(QNWherePredicate::predicateWithKeyPredicateType(heldAsText ? "stringId" : kNumber, kQNPredicateNotNull));
            invert = qualifier == 2 || qualifier == 29;
            break;
        // 6 negates the comparison, so it finds versions that have a row with another value; 12
        // keeps the equality and inverts the node.
        case 5:
        case 6:
        case 12:
            if (a.isNull()) return nullptr;
            if (heldAsText) {
                // Equality of a text: the text-is pattern over the unique strings.
                const std::string text = a.isString() ? a.string() : a.description();
                if (text.empty()) return nullptr;
                clause->addPredicate(stringsLike(qualifier == 6 ? kQNQualifierTextIsNot : kQNQualifierTextIs, text));
            } else if (valueType == kQNValueTypeDecimal2 || valueType == kQNValueTypeDecimal3 || valueType == kQNValueTypeDecimal8) {
                // "is" on decimals accepts a small tolerance, never reaching across 0.
                const double d = a.doubleValue();
                // A tenth of the value, at most 0.005: for 2.8 that is 0.005, giving 2.795 to
                // 2.805; for 0.01 it is 0.001, giving 0.009 to 0.011. For 0 it is 0, and the range
                // is that one value.
                const double t = std::min(std::fabs(0.1 * d), 0.005);
                const platform::Value lo(d - t), hi(d + t);
                clause->addPredicate(qualifier == 6 ? QNWherePredicate::orRangeForKey(kNumber, "<", lo, ">", hi)
                                                    : QNWherePredicate::andRangeForKey(kNumber, ">=", lo, "<=", hi));
            } else {
                clause->addPredicate(std::make_shared<QNWherePredicate>(kNumber, qualifier == 6 ? "<>" : "=", a));
            }
            invert = qualifier == 12;
            break;
        case 7:
        case 8:
        case 9:
        case 10: {
            if (a.isNull() || isEmptyText(a)) return nullptr;
            // An id need not sort as its text does, so less and greater are refused for tables
            // without a number column.
            if (!numbers) {
                logNoColumn(keyPath, qualifier, table);
                return nullptr;
            }
            // For the aperture value the relation is turned round before it becomes a comparator;
            // the range in case 11 takes no such step.
            const int64_t q = keyPath == "exifProperties.ApertureValue" ? QNSingleItemQuery::invertRelativeQualifier(qualifier) : qualifier;
            clause->addPredicate(QNWherePredicate::predicateWithKeyComparatorValue(kNumber, QNWherePredicate::convertQualifierToComparator(q), a));
            break;
        }
        case 11: {
            if (a.isNull() || b.isNull()) return nullptr;
            if (!numbers) {
                logNoColumn(keyPath, qualifier, table);
                return nullptr;
            }
            // The bounds may come in either order: with a = 5 and b = 2, isBefore(2, 5) is true,
            // so b becomes the lower bound and the range is 2 to 5.
            const bool ordered = !isBefore(b, a);
            clause->addPredicate(QNWherePredicate::andRangeForKey(kNumber, ">=", ordered ? a : b, "<=", ordered ? b : a));
            break;
        }
        case 23:
        case 24:
        case 25:
        case 26:
        case 27:
        case 28:
        case 31:
        case 32: {
            // Unlike in case 5, a value that is not a string is not turned into text but ends the
            // criterion.
            if (!a.isString() || a.string().empty()) return nullptr;
            if (!strings) {
                logNoColumn(keyPath, qualifier, table);
                return nullptr;
            }
            clause->addPredicate(stringsLike(qualifier, a.string()));
            invert = qualifier == 31 || qualifier == 32;
            break;
        }
        case 50:
        case 51:
        case 54: {
            if (a.isNull()) return nullptr;
            if (keyPath != "exifProperties.Flash" || !numbers) break;
            // One text can stand for several numbers, which become an in-list. 51 is passed on to
            // the formatter, so its list already holds the accepted numbers and needs no negation;
            // 54 asks as 50 and is inverted below.
            std::optional<std::vector<int64_t>> settings =
                a.isString() ? QNFlashFormatter::possibleFlashsSettingsForStringQualifier(a.string(), qualifier == 51 ? 51 : 50) : std::nullopt;
            if (settings && !settings->empty()) {
                platform::Array list;
                for (int64_t v : *settings) list.push_back(platform::Value(static_cast<long long>(v)));
                auto in = QNWherePredicate::predicateWithKeyPredicateType(kNumber, kQNPredicateInList);
                in->addValue(platform::Value(std::move(list)));
                clause->addPredicate(in);
            } else {
                // Without a list, as for a value that is not a string, the value is compared with
                // the number directly.
                clause->addPredicate(std::make_shared<QNWherePredicate>(kNumber, qualifier == 51 ? "<>" : "=", a));
            }
            invert = qualifier == 54;
            break;
        }
        default: return nullptr;
    }
    // 50, 51 and 54 arrive here with an empty clause when the property is not the flash; the key
    // restriction then selects alone.
    if (clause->isEmpty()) node->setWhereClause(nullptr);
    if (invert) return QNInvertSelect::invertSelect(node);
    return node;
}

// ---- Fields ----

void QNPropertySelect::setPropertyKeyPath(const std::string& keyPath) {
    m_propertyKeyPath = keyPath;
    QNPropertyType type = kQNPropertyTypeNone;
    m_propertyKey = QNSearchableProperty::convertKeyPathToKeyAndType(keyPath, &type).value_or(std::string());
    m_propertyType = type;
    switch (type) {
        case kQNPropertyTypeExif:
            setTable(QNSearchableProperty::propertyValueTypeForKeyPath(keyPath) == kQNValueTypeString ? "QNExifStringProperty" : "QNExifNumberProperty");
            break;
        case kQNPropertyTypeIptc: setTable("QNIptcProperty"); break;
        case kQNPropertyTypeBasic:
        case kQNPropertyTypeCustomInfo:
        case kQNPropertyTypeAdjustment: setTable("QNOtherProperty"); break;
        case kQNPropertyTypeStatistic: setTable("QNStatistic"); break;
        // An empty table name marks a path that has no table; the statement builder then gives
        // nothing.
        default: setTable(std::string()); break;
    }
}

std::string QNPropertySelect::propertyKeyRestriction() const {
    // These types have a table of their own, so the key is enough. The basic, custom info and
    // adjustment types share QNOtherProperty, where the type keeps equal keys apart. It is written
    // as a number and not bound, so there is one placeholder either way.
    if (m_propertyType == kQNPropertyTypeExif || m_propertyType == kQNPropertyTypeIptc || m_propertyType == kQNPropertyTypeStatistic) {
        return "(propertyKey=?)";
    }
    return "(propertyKey=? and propertyType=" + std::to_string(m_propertyType) + ")";
}

// ---- SQL text ----

std::optional<std::string> QNPropertySelect::queryWithBindingValuesBindingVariablesLimitedToFromDatabase(platform::Array& values,
                                                                                                        platform::Dictionary& variables,
                                                                                                        const ZbRidList* limit,
                                                                                                        const std::shared_ptr<QNDatabase>& database) const {
    // A key path of no property table has nothing to read.
    if (table().empty()) return std::nullopt;
    // Names cannot be bound as values, so both are checked before they go into the text.
    assertSqlIdentifier(selectColumn());
    assertSqlIdentifier(table());
    std::string sql;
    sql.reserve(100);
    sql += "select distinct " + selectColumn() + " from " + table() + " where ";
    // Stands before the key but adds nothing to values, so the key still takes the first
    // placeholder of this text.
    if (limit) sql += "(" + limitRangeText(selectColumn(), *limit) + ") and ";
    sql += propertyKeyRestriction();
    values.push_back(platform::Value(m_propertyKey));
    if (whereClause()) {
        if (std::optional<std::string> where = whereClause()->queryWithBindingValuesBindingVariablesFromDatabase(values, variables, database)) {
            sql += " and " + *where;
        }
    }
    sql += "\n";
    return sql;
}

std::string QNPropertySelect::descriptionWithIndent(int64_t level) const {
    std::string restriction = propertyKeyRestriction();
    // Shows the key where the statement has its placeholder.
    const size_t mark = restriction.find('?');
    if (mark != std::string::npos) restriction.replace(mark, 1, "'" + m_propertyKey + "'");
    return QNWherePredicate::indentForLevel(level) + "select distinct " + selectColumn() + " from " + table() + " where " + restriction + " and " +
           (whereClause() ? whereClause()->descriptionWithIndent(0) : std::string("(null)")) + "\n";
}

}  // namespace RM31_
