#pragma once
// A where clause: predicates and nested clauses joined by "and" or "or",
// parenthesised when it has two or more parts.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "QNWhereExpression.h"

inline namespace RM31_ {

enum QNWhereConjunction : int32_t {
    kQNWhereAnd = 0,
    kQNWhereOr = 1,
};

class QNWhereClause : public QNWhereExpression {
public:
    // initWithConjunction:
    explicit QNWhereClause(int32_t conjunction = kQNWhereAnd);
    // initWithConjunction:subWheres: (nullptr parts are left out)
    QNWhereClause(int32_t conjunction, const std::vector<QNWhereExpressionPtr>& subWheres);
    ~QNWhereClause() override;

    static std::shared_ptr<QNWhereClause> andClause(std::initializer_list<QNWhereExpressionPtr> parts) {
        return std::make_shared<QNWhereClause>(kQNWhereAnd, std::vector<QNWhereExpressionPtr>(parts));
    }
    static std::shared_ptr<QNWhereClause> orClause(std::initializer_list<QNWhereExpressionPtr> parts) {
        return std::make_shared<QNWhereClause>(kQNWhereOr, std::vector<QNWhereExpressionPtr>(parts));
    }
    // 1 ("or") for the match types 0 and 16, 0 ("and") for every other.
    static int32_t conjunctionForMatchType(int32_t matchType);

    void setConjunction(int32_t conjunction) { m_conjunction = conjunction; }
    int32_t conjunction() const { return m_conjunction; }
    // Nothing without parts. A part that renders nothing is left out (with a
    // line in the log): the engine builds none.
    std::optional<std::string> queryWithBindingValuesBindingVariablesFromDatabase(platform::Array& values, platform::Dictionary& variables,
                                                                                 const std::shared_ptr<QNDatabase>& database) const override;
    bool isEmpty() const { return m_subWheres.empty(); }
    const std::vector<QNWhereExpressionPtr>& predicates() const { return m_subWheres; }
    void addPredicates(const std::vector<QNWhereExpressionPtr>& parts);
    // nullptr is ignored.
    void addPredicate(const QNWhereExpressionPtr& part);

    std::string descriptionWithIndent(int64_t level) const override;

private:
    int32_t m_conjunction = kQNWhereAnd;
    std::vector<QNWhereExpressionPtr> m_subWheres;
};

using QNWhereClausePtr = std::shared_ptr<QNWhereClause>;

}  // namespace RM31_
