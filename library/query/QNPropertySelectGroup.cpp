/*
 * Runs the group's compound statement and returns the version ids it finds in a fresh list. The
 * string selection goes first and leaves its ids in the binding variables, where the children's
 * statements can pick them up; then the combined statement is built, run and cut down to the
 * limit. A missing database, connection or statement gives an empty list, not a null.
 */
#include "QNPropertySelectGroup.h"

#include "QNDatabase.h"
#include "QNWherePredicate.h"
#include "ZbRidList.h"

inline namespace RM31_ {

QNPropertySelectGroup::QNPropertySelectGroup() = default;

QNPropertySelectGroup::~QNPropertySelectGroup() = default;

std::shared_ptr<ZbRidList> QNPropertySelectGroup::matchingVersionIdsLimitedToFromDatabase(const ZbRidList* limit,
                                                                                          const std::shared_ptr<QNDatabase>& database) const {
    auto answer = std::make_shared<ZbRidList>();
    // A null limit means no restriction, an empty one that nothing can match.
    if (limit && limit->isEmpty()) return answer;
    std::shared_ptr<ZbKDatabaseManager> connection = database ? database->propertyDatabaseManager() : nullptr;
    if (!connection) return answer;
    platform::Dictionary variables;
    if (m_stringSelectionSelect) {
        platform::Array values;
        platform::Dictionary own;
        auto strings = std::make_shared<ZbRidList>();
        if (std::optional<std::string> sql = m_stringSelectionSelect->queryWithBindingValuesBindingVariablesFromDatabase(values, own, database)) {
            database->insertIntoRidListFromDatabaseMgrCancelerIdsForQueryWithArgs(*strings, connection, canceler(), ZbSqlRef(*sql), platform::Value(values));
        }
        // Set even if the selection gave no statement, so the children then find an empty list and
        // not a missing variable.
        variables.set(kMatchingStringIds, platform::Value(strings));
    }
    platform::Array values;
    std::optional<std::string> sql = queryWithBindingValuesBindingVariablesLimitedToFromDatabase(values, variables, limit, database);
    // No child with a statement: nothing to run.
    if (!sql) return answer;
    database->insertIntoRidListFromDatabaseMgrCancelerIdsForQueryWithArgs(*answer, connection, canceler(), ZbSqlRef(*sql), platform::Value(values));
    // A child may ignore the limit in its text, as the place selects do, so ids outside it are
    // taken out here.
    if (limit) answer->andRids(limit);
    return answer;
}

std::string QNPropertySelectGroup::descriptionWithIndent(int64_t level) const {
    return QNSelectGroup::descriptionWithIndent(level) + QNWherePredicate::indentForLevel(level) + "String Selection Select:" +
           (m_stringSelectionSelect ? m_stringSelectionSelect->descriptionWithIndent(0) : std::string("(null)"));
}

}  // namespace RM31_
