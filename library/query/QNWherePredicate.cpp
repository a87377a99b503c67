/*
 * Turns one test of a where clause into SQL text plus the values for its placeholders. The
 * factories reduce a qualifier number or a comparator string to a predicate type, a comparator and
 * stored values, and the renderer switches on that type to write the text. Most types then pass
 * through a common tail that pushes one value per placeholder, so text and array must agree in
 * count and order. Binding variables are resolved in that tail, and their results are kept in the
 * dictionary shared by the whole rendering. A predicate that can't be rendered returns nothing
 * instead of partial SQL.
 */
#include "QNWherePredicate.h"

#include <array>
#include <string_view>

#include "QNBindingVariable.h"
#include "QNSelect.h"
#include "Strings.h"
#include "SystemLog.h"
#include "ZbAssert.h"
#include "ZbKPreparedSql.h"

inline namespace RM31_ {

namespace {

// The comparator is pasted into the SQL text and can't be bound, so only these exact spellings
// pass. "==" or a comparator with a space around it is refused.
constexpr std::array<std::string_view, 7> kComparisons = {"=", "<>", "!=", ">", ">=", "<", "<="};

bool isComparison(const std::optional<std::string>& c) {
    if (!c) return false;
    for (std::string_view k : kComparisons) {
        if (*c == k) return true;
    }
    return false;
}

// The match is exact and in lower case, the spelling convertQualifierToComparator produces; "IS
// NULL" would not be recognised.
bool isNullTest(const std::optional<std::string>& c) { return c && (*c == "is null" || *c == "is not null"); }

// A comparator that is neither a comparison nor missing came from outside the engine.
bool checkComparator(const std::optional<std::string>& c, const std::string& key) {
    if (isComparison(c)) return true;
    const std::string what = "QNWherePredicate: no usable comparator for key " + key + ": " + (c ? "'" + *c + "'" : std::string("(null)"));
    platform::systemLog(what);
    // A missing comparator or a null test in a range is only logged, while other text, such as
    // "~", also raises the assertion. The caller gets false in each case and must give up its SQL
    // text.
    if (c && !isNullTest(c)) zbAssertionFailed(what);
    return false;
}

std::string formatted(const std::string& format, const std::string& text) {
    // The LIKE formats of the qualifier table: "%%" is one "%", "%@" the text.
    std::string out;
    // The format "%%%@%%" is read as "%%", "%@", "%%", so the text "ab" gives "%ab%". Inserted
    // text is not scanned again, so a percent sign inside it is kept as it is. A "%" before
    // another character, or at the end, is copied.
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (format[i + 1] == '@') {
                out += text;
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

// Null becomes empty text, so a LIKE pattern can still be built for a criterion without a value; a
// number goes in as its description.
std::string textOf(const platform::Value& value) {
    if (value.isString()) return value.string();
    if (value.isNull()) return std::string();
    return value.description();
}

}  // namespace

// With the default type 0 the predicate has no SQL form: setPredicateType must be called before
// rendering, or the result is only a log line and no text.
QNWherePredicate::QNWherePredicate(std::string key, int32_t predicateType) : m_predicateType(predicateType), m_key(std::move(key)) {}

// The comparator is stored unchecked. Rendering checks it later, unlike
// predicateWithKeyComparatorValue, which refuses a bad one at once.
QNWherePredicate::QNWherePredicate(std::string key, std::string comparator, const platform::Value& value)
    : m_predicateType(kQNPredicateCompare), m_key(std::move(key)), m_comparator(std::move(comparator)) {
    addValue(value);
}

QNWherePredicate::~QNWherePredicate() = default;

// Null is never stored, so values() may hold fewer entries than the test has placeholders; the
// renderer makes up the difference with nulls.
void QNWherePredicate::addValue(const platform::Value& value) {
    if (!value.isNull()) m_values.push_back(value);
}

// ---- Factories ----

std::shared_ptr<QNWherePredicate> QNWherePredicate::predicateWithKeyComparatorValue(const std::string& key, const std::optional<std::string>& comparator,
                                                                                    const platform::Value& value) {
    // Null tests have to be caught before the comparison check, which knows neither string and
    // would drop the criterion.
    if (isNullTest(comparator)) {
        return std::make_shared<QNWherePredicate>(key, *comparator == "is null" ? kQNPredicateIsNull : kQNPredicateNotNull);
    }
    if (!isComparison(comparator)) {
        platform::systemLog("QNWherePredicate: criterion on " + key + " without a comparator is left out" +
                            (comparator ? " ('" + *comparator + "')" : std::string()));
        // A where clause leaves nullptr parts out, so the criterion vanishes from the query
        // instead of making it fail.
        return nullptr;
    }
    return std::make_shared<QNWherePredicate>(key, *comparator, value);
}

namespace {
std::shared_ptr<QNWherePredicate> range(int32_t type, const std::string& key, const std::string& comparator, const platform::Value& value,
                                        const std::string& altComparator, const platform::Value& altValue) {
    // Built through the setters because the constructor that takes a comparator fixes the type at
    // 1. Neither comparator is checked here; the renderer checks both.
    auto p = std::make_shared<QNWherePredicate>(key, type);
    p->setComparator(comparator);
    p->setAltComparator(altComparator);
    p->addValue(value);
    p->addValue(altValue);
    return p;
}
}  // namespace

std::shared_ptr<QNWherePredicate> QNWherePredicate::orRangeForKey(const std::string& key, const std::string& comparator, const platform::Value& value,
                                                                  const std::string& altComparator, const platform::Value& altValue) {
    return range(kQNPredicateOrRange, key, comparator, value, altComparator, altValue);
}

std::shared_ptr<QNWherePredicate> QNWherePredicate::andRangeForKey(const std::string& key, const std::string& comparator, const platform::Value& value,
                                                                   const std::string& altComparator, const platform::Value& altValue) {
    return range(kQNPredicateAndRange, key, comparator, value, altComparator, altValue);
}

std::shared_ptr<QNWherePredicate> QNWherePredicate::predicateWithKeyQualifierValue(const std::string& key, int64_t qualifier, const platform::Value& value) {
    // These four get their own types directly; 52 and 53 reach the same types through the
    // comparator table at the end.
    if (qualifier == 1 || qualifier == 30) return std::make_shared<QNWherePredicate>(key, kQNPredicateNotNull);
    if (qualifier == 2 || qualifier == 29) return std::make_shared<QNWherePredicate>(key, kQNPredicateIsNull);
    // The comparator table has no entry for 11 either, so this early return only spares the log
    // line.
    if (qualifier == 11) return nullptr;
    // Each qualifier from 23 to 28 has a search format, so the optional dereferenced below holds a
    // pattern. Widening this range needs a format for each new number. Qualifier 27 with the text
    // "ab", for example, gives a like test bound to "ab%".
    if (qualifier >= 23 && qualifier <= 28) {
        auto p = std::make_shared<QNWherePredicate>(key, qualifier == 24 || qualifier == 26 ? kQNPredicateNotLike : kQNPredicateLike);
        p->addValue(platform::Value(*searchPatternForQualifierText(qualifier, textOf(value))));
        return p;
    }
    return predicateWithKeyComparatorValue(key, convertQualifierToComparator(qualifier), value);
}

// ---- Qualifier tables ----

int64_t QNWherePredicate::positiveQualifier(int64_t qualifier) {
    // Maps a negative qualifier to the one it negates. The null tests run both ways: 2 ("is null")
    // becomes 1 ("is not null"), but 30 ("is not null") becomes 29 ("is null"). Other numbers come
    // back unchanged.
    switch (qualifier) {
        case 2: return 1;
        case 24:
        case 32: return 23;
        case 26:
        case 31: return 25;
        case 30: return 29;
        default: return qualifier;
    }
}

// True for each qualifier that positiveQualifier changes, and also for 35, which that table
// returns as it is.
bool QNWherePredicate::isNegativeQualifier(int64_t qualifier) {
    switch (qualifier) {
        case 2:
        case 24:
        case 26:
        case 30:
        case 31:
        case 32:
        case 35: return true;
        default: return false;
    }
}

std::optional<std::string> QNWherePredicate::searchFormatForQualifier(int64_t qualifier) {
    // A negative qualifier shares the format of its positive partner; the negation lies in the
    // predicate type, not in the pattern.
    switch (qualifier) {
        case 23:
        case 24:
        case 32: return std::string("%%%@%%");
        case 25:
        case 26:
        case 31: return std::string("%@");
        case 27: return std::string("%@%%");
        case 28: return std::string("%%%@");
        default: return std::nullopt;
    }
}

std::optional<std::string> QNWherePredicate::convertQualifierToComparator(int64_t qualifier) {
    // 25 and 26 have comparators here for callers of setComparatorFromQualifier, while
    // predicateWithKeyQualifierValue renders them as like and not like.
    switch (qualifier) {
        case 1:
        case 30:
        case 52: return std::string("is not null");
        case 2:
        case 29:
        case 53: return std::string("is null");
        case 5:
        case 12:
        case 14:
        case 25:
        case 50: return std::string("=");
        case 6:
        case 15:
        case 26:
        case 51: return std::string("<>");
        case 7:
        case 16: return std::string(">");
        case 8:
        case 18: return std::string(">=");
        case 9:
        case 17:
        case 19: return std::string("<");
        case 10: return std::string("<=");
        default: return std::nullopt;
    }
}

std::optional<std::string> QNWherePredicate::searchPatternForQualifierText(int64_t qualifier, const std::string& text) {
    std::optional<std::string> format = searchFormatForQualifier(qualifier);
    if (!format) return std::nullopt;
    // The text is escaped before it is put into the format. The other way round, the wildcards the
    // format adds would be escaped too and match only literal percent signs.
    return formatted(*format, ZbKPreparedSql::escapeLikeSpecialChars(text));
}

std::string QNWherePredicate::indentForLevel(int64_t level) {
    // The test comes before the cast, since a negative level turned into size_t would ask for an
    // enormous string. Level 2 gives eight spaces.
    if (level < 1) return std::string();
    return std::string(static_cast<size_t>(level) * 4, ' ');
}

// ---- Rendering ----

std::optional<std::string> QNWherePredicate::queryWithBindingValuesBindingVariablesFromDatabase(platform::Array& values, platform::Dictionary& variables,
                                                                                               const std::shared_ptr<QNDatabase>& database) const {
    // The key goes into the SQL text itself, so it is checked before any text is built from it.
    QNSelect::assertSqlIdentifier(m_key);
    std::string sql;
    bool bindsValues = true;
    // Number of values the tail pushes; a case whose text holds another number of placeholders
    // must change it or return by itself.
    size_t placeholders = 1;
    switch (m_predicateType) {
        case kQNPredicateCompare:
            if (isNullTest(m_comparator)) {
                // A null test takes no placeholder, so it binds nothing.
                sql = "(" + m_key + " " + *m_comparator + ")";
                bindsValues = false;
                break;
            }
            if (!checkComparator(m_comparator, m_key)) return std::nullopt;
            // Key "a" with comparator ">=" gives "a>=?".
            sql = m_key + *m_comparator + "?";
            break;
        case kQNPredicateLike:
        case kQNPredicateNotLike: {
            const bool positive = m_predicateType == kQNPredicateLike;
            const std::string test = m_key + (positive ? " like ? escape '\\'" : " not like ? escape '\\'");
            // Stored text comes decomposed or precomposed: a pattern meets either form.
            const platform::Value* text = m_values.empty() || !m_values.front().isString() ? nullptr : &m_values.front();
            // Only a string has two Unicode forms to compare. A binding variable or a missing
            // value takes the single test below and is handled by the tail.
            if (text) {
                std::string decomposed = platform::nfd(text->string()), composed = platform::nfc(text->string());
                // "é" is one code point composed and two decomposed, so it needs both tests; plain
                // ASCII is the same in both forms and needs one.
                if (decomposed != composed) {
                    values.push_back(platform::Value(std::move(decomposed)));
                    values.push_back(platform::Value(std::move(composed)));
                    // Returns here because two values are already pushed and the tail would push
                    // another. The negative form joins with "and", since a row must miss both
                    // patterns; the parentheses keep the "or" from mixing with neighbouring tests.
                    return "(" + test + (positive ? " or " : " and ") + test + ")";
                }
            }
            sql = test;
            break;
        }
        // A list without a value of its own is bound by the node that owns it.
        case kQNPredicateInList: sql = m_key + " in (#?)"; placeholders = m_values.size(); break;
        case kQNPredicateNotInList: sql = m_key + " not in (#?)"; placeholders = m_values.size(); break;
        case kQNPredicateInSelect:
        case kQNPredicateNotInSelect: {
            std::optional<std::string> inner =
                m_subSelect ? m_subSelect->queryWithBindingValuesBindingVariablesFromDatabase(values, variables, database) : std::nullopt;
            // Without inner text there is nothing to put between the parentheses, so the whole
            // predicate is given up.
            if (!inner) {
                platform::systemLog("QNWherePredicate: the sub-select of " + m_key + " has no SQL text");
                return std::nullopt;
            }
            sql = m_key + (m_predicateType == kQNPredicateInSelect ? " in (" : " not in (") + *inner + ")";
            // The sub-select was handed the same array and dictionary for its own bindings, so
            // this node adds none.
            placeholders = 0;
            break;
        }
        case kQNPredicateAndRange:
        case kQNPredicateOrRange:
            // Both comparators are needed, and a null test is refused here because each half
            // writes a placeholder.
            if (!checkComparator(m_comparator, m_key) || !checkComparator(m_altComparator, m_key)) return std::nullopt;
            // Key "d" with ">=" and "<" gives "(d>=? and d<?)" for the and-range.
            sql = "(" + m_key + *m_comparator + "?" + (m_predicateType == kQNPredicateAndRange ? " and " : " or ") + m_key + *m_altComparator + "?)";
            placeholders = 2;
            break;
        // The two null-test types return at once, so a value stored in the predicate is neither
        // bound nor reported.
        case kQNPredicateNotNull: sql = "(" + m_key + " is not null)"; return sql;
        case kQNPredicateIsNull: sql = "(" + m_key + " is null)"; return sql;
        default:
            platform::systemLog("QNWherePredicate: predicate type " + std::to_string(m_predicateType) + " has no SQL text");
            return std::nullopt;
    }
    if (!bindsValues) return sql;
    // Exactly one value per placeholder: a missing value (a criterion stored
    // without one) binds null, which no comparison matches.
    if (m_values.size() != placeholders) {
        // A mismatch is only logged and rendering goes on; values beyond the placeholder count are
        // ignored.
        platform::systemLogf("QNWherePredicate: %s takes %zu values and has %zu", m_key.c_str(), placeholders, m_values.size());
    }
    for (size_t i = 0; i < placeholders; ++i) {
        const platform::Value v = i < m_values.size() ? m_values[i] : platform::Value();
        // A value that wraps a binding variable is replaced by the variable's result; other values
        // are pushed as they are.
        std::shared_ptr<QNBindingVariable> variable = v.objectAs<QNBindingVariable>();
        if (!variable) {
            values.push_back(v);
            continue;
        }
        // A variable met earlier in this rendering is reused, so its query isn't run again and
        // predicates naming it bind the same result.
        if (const platform::Value* known = variables.find(variable->variableName())) {
            values.push_back(*known);
            continue;
        }
        // Neither known nor computable: null is bound, and nothing is entered in the dictionary.
        if (!variable->variableQuery()) {
            values.push_back(platform::Value());
            continue;
        }
        // The whole result set becomes a single value for a single placeholder.
        std::optional<platform::ValueSet> found = variable->variableQuery()->matchingObjectsFromDatabase(database);
        // No value binds the null marker, and its list then matches no row.
        platform::Value computed = found ? platform::Value(std::move(*found)) : platform::Value();
        // Must come before the move below, which leaves the local value unusable.
        variables.set(variable->variableName(), computed);
        values.push_back(std::move(computed));
    }
    return sql;
}

// Readable text, not the SQL that is run: comparators aren't checked, variables aren't resolved,
// and a like test appears once even where rendering writes two.
std::string QNWherePredicate::descriptionWithIndent(int64_t level) const {
    std::string s = indentForLevel(level);
    const std::string c = m_comparator.value_or("(null)");
    const std::string c2 = m_altComparator.value_or("(null)");
    switch (m_predicateType) {
        case kQNPredicateCompare: s += m_key + " " + c + " ?"; break;
        case kQNPredicateLike: s += m_key + " like ? escape '\\'"; break;
        case kQNPredicateNotLike: s += m_key + " not like ? escape '\\'"; break;
        case kQNPredicateInList: s += m_key + " in (#?)"; break;
        case kQNPredicateNotInList: s += m_key + " not in (#?)"; break;
        case kQNPredicateInSelect: s += m_key + " in (" + (m_subSelect ? m_subSelect->descriptionWithIndent(0) : std::string("(null)")) + ")"; break;
        case kQNPredicateNotInSelect:
            s += m_key + " not in (" + (m_subSelect ? m_subSelect->descriptionWithIndent(0) : std::string("(null)")) + ")";
            break;
        case kQNPredicateAndRange: s += "(" + m_key + " " + c + " ? and " + m_key + " " + c2 + " ?)"; break;
        case kQNPredicateOrRange: s += "(" + m_key + " " + c + " ? or " + m_key + " " + c2 + " ?)"; break;
        case kQNPredicateNotNull: s += m_key + " is not null"; break;
        case kQNPredicateIsNull: s += m_key + " is null"; break;
        // Also reached by type 0. The values show up twice, in this message and in the bindings
        // after it.
        default: {
            std::string list = "(";
            for (size_t i = 0; i < m_values.size(); ++i) list += (i ? ", " : "") + m_values[i].description();
            list += ")";
            s += "QNWherePredicate: Invalid/Unknown predicate type (" + std::to_string(m_predicateType) + ") with key of " + m_key + " values: " + list;
            break;
        }
    }
    if (!m_values.empty()) {
        s += " with Bindings: ( ";
        for (size_t i = 0; i < m_values.size(); ++i) {
            s += m_values[i].description() + ", ";
            // Breaks the line after every tenth value, indented one level deeper. The separator
            // follows the last value too, so 1 and 2 print as "( 1, 2, )".
            if ((i + 1) % 10 == 0) s += "\n" + indentForLevel(level + 1);
        }
        s += ")";
    }
    return s;
}

}  // namespace RM31_
