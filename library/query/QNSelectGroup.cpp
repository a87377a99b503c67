/*
 * Evaluates a node over its children in two separate ways: as row id lists merged in memory, or as
 * one SQL text. Both walk the children in stored order and hand the caller's limit down, but an
 * in-memory intersect narrows that limit step by step to the rows still in play. A group without
 * children means no restriction in memory, yet has no SQL form, so callers must handle both
 * outcomes.
 */
#include "QNSelectGroup.h"

#include "QNDatabase.h"
#include "QNRatingIndex.h"
#include "QNRatingSelect.h"
#include "QNWherePredicate.h"
#include "SystemLog.h"
#include "ZbRidList.h"

inline namespace RM31_ {

QNSelectGroup::QNSelectGroup() = default;

QNSelectGroup::QNSelectGroup(int32_t combine, std::vector<QNSelectPtr> subQueries) : m_combine(combine), m_subQueries(std::move(subQueries)) {}

QNSelectGroup::~QNSelectGroup() = default;

// Each rating select goes to the very front, so adding A, R1, B, R2 with ratings R1 and R2 stores
// R2, R1, A, B. Order decides the result of an except group, whose first child is the one
// subtracted from; the constructor keeps the order it is given.
void QNSelectGroup::addSubQuery(const QNSelectPtr& select) {
    if (!select) return;
    if (dynamic_cast<const QNRatingSelect*>(select.get())) {
        m_subQueries.insert(m_subQueries.begin(), select);
    } else {
        m_subQueries.push_back(select);
    }
}

void QNSelectGroup::setCanceler(std::shared_ptr<ZbKCanceler> canceler) {
    // The pointer is copied here, not moved, because the loop below still hands it to the
    // children.
    QNSelect::setCanceler(canceler);
    for (const QNSelectPtr& child : m_subQueries) child->setCanceler(canceler);
}

namespace {

std::shared_ptr<ZbRidList> copyOrEmpty(const ZbRidList* list) { return list ? list->copy() : std::make_shared<ZbRidList>(); }

// A child's answer; a child that answers nothing counts as an empty list.
std::shared_ptr<ZbRidList> answerOf(const QNSelect& child, const ZbRidList* limit, const std::shared_ptr<QNDatabase>& database) {
    std::shared_ptr<ZbRidList> r = child.matchingVersionIdsLimitedToFromDatabase(limit, database);
    return r ? r : std::make_shared<ZbRidList>();
}

}  // namespace

std::shared_ptr<ZbRidList> QNSelectGroup::matchingVersionIdsLimitedToFromDatabase(const ZbRidList* limit,
                                                                                  const std::shared_ptr<QNDatabase>& database) const {
    if (m_subQueries.empty()) {
        platform::systemLog("Warning: QNSelectGroup with no subQueries, using all versions as the result (hope that's what you wanted!)");
        if (limit) return limit->copy();
        std::shared_ptr<QNRatingIndex> index = database ? database->ratingIndex() : nullptr;
        std::shared_ptr<ZbRidList> all = index ? index->allVersionIds() : nullptr;
        // Without a database or rating index the answer is an empty list, never nullptr.
        return copyOrEmpty(all.get());
    }
    // This list is changed in place by the loop, which relies on children answering with a list of
    // their own. With a single child the combine code has no effect.
    std::shared_ptr<ZbRidList> answer = answerOf(*m_subQueries.front(), limit, database);
    for (size_t i = 1; i < m_subQueries.size(); ++i) {
        const QNSelect& child = *m_subQueries[i];
        if (m_combine == kQNSelectIntersect) {
            // Limited to the running answer: an empty one runs no statement.
            std::shared_ptr<ZbRidList> r = answerOf(child, answer.get(), database);
            answer->andRids(r.get());
        } else if (m_combine == kQNSelectExcept) {
            // Every removed child sees the caller's limit: {1,2,3,4} except {2} except {3,9}
            // leaves {1,4}.
            std::shared_ptr<ZbRidList> r = answerOf(child, limit, database);
            answer->diffRids(r.get());
        } else {
            // Any code other than intersect and except lands here, matching the "union" fallback
            // of the SQL text.
            std::shared_ptr<ZbRidList> r = answerOf(child, limit, database);
            answer->orRids(r.get());
        }
    }
    return answer;
}

std::optional<std::string> QNSelectGroup::queryWithBindingValuesBindingVariablesLimitedToFromDatabase(platform::Array& values,
                                                                                                     platform::Dictionary& variables,
                                                                                                     const ZbRidList* limit,
                                                                                                     const std::shared_ptr<QNDatabase>& database) const {
    if (m_subQueries.empty()) return std::nullopt;
    const bool wrapped = m_subQueries.size() >= 2;
    const std::string word = combineAsString(m_combine).value_or("union");
    std::string sql;
    sql.reserve(200);
    if (wrapped) sql += "select * from (\n";
    bool any = false;
    for (const QNSelectPtr& child : m_subQueries) {
        std::optional<std::string> text = child->queryWithBindingValuesBindingVariablesLimitedToFromDatabase(values, variables, limit, database);
        if (!text) continue;
        // The word is written only after some text exists, so a skipped child leaves no stray
        // word. It follows the previous text directly, so a child's text must end in white space.
        if (any) sql += word + "\n";
        sql += *text;
        any = true;
    }
    // Children that all render nothing leave no statement to run.
    if (!any) return std::nullopt;
    if (wrapped) sql += ")\n";
    return sql;
}

std::string QNSelectGroup::descriptionWithIndent(int64_t level) const {
    const std::string indent = QNWherePredicate::indentForLevel(level);
    // An unknown code shows as "(null)" here, although evaluation and SQL treat it as a union.
    const std::string word = combineAsString(m_combine).value_or("(null)");
    std::string s = indent + "select * from (\n";
    for (size_t i = 0; i < m_subQueries.size(); ++i) {
        if (i > 0) s += indent + word + "\n";
        s += m_subQueries[i]->descriptionWithIndent(level + 1);
    }
    s += indent + ")\n";
    return s;
}

}  // namespace RM31_
