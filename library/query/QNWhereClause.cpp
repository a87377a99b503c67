/*
 * Joins a list of where expressions into one SQL condition with a single conjunction, "or" or
 * "and". Parts may themselves produce no text, in which case they are logged and skipped. Values
 * are gathered by the parts in list order, which is also the order of their texts.
 */
#include "QNWhereClause.h"

#include "QNWherePredicate.h"
#include "SystemLog.h"

inline namespace RM31_ {

QNWhereClause::QNWhereClause(int32_t conjunction) : m_conjunction(conjunction) {}

QNWhereClause::QNWhereClause(int32_t conjunction, const std::vector<QNWhereExpressionPtr>& subWheres) : m_conjunction(conjunction) {
    addPredicates(subWheres);
}

QNWhereClause::~QNWhereClause() = default;

// Match types 0 and 16 join with "or"; any other number joins with "and".
int32_t QNWhereClause::conjunctionForMatchType(int32_t matchType) { return matchType == 0 || matchType == 16 ? kQNWhereOr : kQNWhereAnd; }

void QNWhereClause::addPredicates(const std::vector<QNWhereExpressionPtr>& parts) {
    for (const QNWhereExpressionPtr& p : parts) addPredicate(p);
}

void QNWhereClause::addPredicate(const QNWhereExpressionPtr& part) {
    // Null parts are dropped here, which lets the loops below dereference each part unchecked.
    if (part) m_subWheres.push_back(part);
}

std::optional<std::string> QNWhereClause::queryWithBindingValuesBindingVariablesFromDatabase(platform::Array& values, platform::Dictionary& variables,
                                                                                            const std::shared_ptr<QNDatabase>& database) const {
    if (m_subWheres.empty()) return std::nullopt;
    const char* joint = m_conjunction == kQNWhereOr ? " or " : " and ";
    std::vector<std::string> texts;
    texts.reserve(m_subWheres.size());
    for (const QNWhereExpressionPtr& part : m_subWheres) {
        if (std::optional<std::string> t = part->queryWithBindingValuesBindingVariablesFromDatabase(values, variables, database)) {
            texts.push_back(std::move(*t));
        } else {
            platform::systemLog("QNWhereClause: a part without SQL text is left out: " + part->descriptionWithIndent(0));
        }
    }
    // Nothing is returned instead of an empty string, so a caller can leave out its "where" or
    // "and" keyword.
    if (texts.empty()) return std::nullopt;
    // Counts the parts held, not the texts produced: parts a, b and c under "or", with b giving no
    // text, become "(a or c)", and two parts with one text still give "(a)". The parentheses keep
    // the joint intact inside a larger condition.
    const bool wrapped = m_subWheres.size() >= 2;
    std::string sql = wrapped ? "(" : "";
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) sql += joint;
        sql += texts[i];
    }
    if (wrapped) sql += ")";
    return sql;
}

std::string QNWhereClause::descriptionWithIndent(int64_t level) const {
    // The indent is written once at the front; the parts follow on the same line at level 0.
    std::string s = QNWherePredicate::indentForLevel(level);
    if (m_subWheres.empty()) return s + "Where clause with no subordinate where clauses/predicates: (it's empty)";
    const char* joint = m_conjunction == kQNWhereOr ? " or " : " and ";
    for (size_t i = 0; i < m_subWheres.size(); ++i) {
        if (i > 0) s += joint;
        s += m_subWheres[i]->descriptionWithIndent(0);
    }
    return s;
}

}  // namespace RM31_
