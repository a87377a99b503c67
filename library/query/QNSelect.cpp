#include "QNSelect.h"

#include <cctype>

#include "QNDatabase.h"
#include "QNVersionEntity.h"
#include "QNWhereClause.h"
#include "QNWherePredicate.h"
#include "SystemLog.h"
#include "ZbAssert.h"
#include "ZbEntity.h"
#include "ZbFieldTypes.h"
#include "ZbKCanceler.h"
#include "ZbRidList.h"

inline namespace RM31_ {

QNSelect::QNSelect() = default;

QNSelect::QNSelect(std::string column, std::string table, std::shared_ptr<QNWhereClause> whereClause)
    : m_selectColumn(std::move(column)), m_table(std::move(table)), m_whereClause(std::move(whereClause)) {}

QNSelect::~QNSelect() = default;

// ---- Shared helpers ----

namespace {

// The statement run for a node's text, whose rows go into a set (a row-id
// list or a set of values). Neither the set nor an in-test reads duplicates,
// so "distinct" there changes no answer; without it SQLite need not sort the
// rows, and may scan an inner table instead of walking the index of the
// selected column (a uuid) and reading every row it names. The engine's
// texts bind every value, so the words match only its own SQL.
std::string withoutDistinctIntoSet(std::string sql) {
    static constexpr std::string_view kLead = "select distinct ", kFrom = " in (select distinct ", kTo = " in (select ";
    if (sql.starts_with(kLead)) sql.erase(std::string_view("select ").size(), std::string_view("distinct ").size());
    for (size_t at = sql.find(kFrom); at != std::string::npos; at = sql.find(kFrom, at + kTo.size())) sql.replace(at, kFrom.size(), kTo);
    return sql;
}

}  // namespace

void QNSelect::assertSqlIdentifier(std::string_view name) {
    if constexpr (!kZbAssertionsEnabled) return;
    bool plain = !name.empty();
    for (char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) plain = false;
    }
    if (plain) return;
    const std::string what = "QNSelect: a name written into SQL is not one of the engine's own: '" + std::string(name) + "'";
    platform::systemLog(what);
    zbAssertionFailed(what);
}

std::shared_ptr<QNWhereClause> QNSelect::clauseForPredicate(const std::shared_ptr<QNWherePredicate>& predicate) {
    if (!predicate) return nullptr;
    auto clause = std::make_shared<QNWhereClause>(kQNWhereAnd);
    clause->addPredicate(predicate);
    return clause;
}

// Over a column that is not the row id, the unary plus keeps SQLite from
// walking that column's index over the whole range when the rest of the
// clause has a selective index (a long string-id list): the range is then
// only a filter.
std::string QNSelect::limitRangeText(const std::string& column, const ZbRidList& limit) {
    const bool rowId = column == "modelId" || column.ends_with(".modelId");
    return (rowId ? column : "+" + column) + " between " + std::to_string(limit.firstRid()) + " and " + std::to_string(limit.lastRid());
}

std::shared_ptr<ZbEntity> QNSelect::entityForTableInDatabase(const std::string& table, const std::shared_ptr<QNDatabase>& database) {
    if (!database) return nullptr;
    if (std::shared_ptr<ZbEntity> entity = table.empty() ? nullptr : database->entityForTable(table)) return entity;
    return database->versionEntity();
}

void QNSelect::runQueryIntoList(ZbRidList& answer, const std::shared_ptr<ZbEntity>& entity, const std::string& sql, const platform::Array& values,
                                const std::shared_ptr<ZbKCanceler>& canceler, const std::shared_ptr<QNDatabase>& database) {
    if (!entity || !database) return;
    entity->waitForOutstandingWrites();
    database->insertIntoRidListFromDatabaseMgrCancelerIdsForQueryWithArgs(answer, entity->databaseMgr(), canceler, ZbSqlRef(withoutDistinctIntoSet(sql)),
                                                                         platform::Value(values));
}

std::optional<std::string> QNSelect::combineAsString(int32_t combine) {
    switch (combine) {
        case kQNSelectIntersect: return std::string("intersect");
        case kQNSelectUnion: return std::string("union");
        case kQNSelectExcept: return std::string("except");
        default: return std::nullopt;
    }
}

// ---- SQL text ----

std::optional<std::string> QNSelect::queryWithBindingValuesBindingVariablesLimitedToFromDatabase(platform::Array& values, platform::Dictionary& variables,
                                                                                                const ZbRidList* limit,
                                                                                                const std::shared_ptr<QNDatabase>& database) const {
    assertSqlIdentifier(m_selectColumn);
    assertSqlIdentifier(m_table);
    std::string sql;
    sql.reserve(100);
    std::optional<std::string> where;
    if (m_whereClause) where = m_whereClause->queryWithBindingValuesBindingVariablesFromDatabase(values, variables, database);
    if (limit) {
        // A bound list is looked up through its column's index; a row-id
        // range would have SQLite walk the table instead, so it only filters.
        std::string range = limitRangeText(m_selectColumn, *limit);
        if (where && where->find("#?") != std::string::npos && !range.starts_with('+')) range.insert(0, "+");
        sql += "select distinct " + m_selectColumn + " from " + m_table + " where (" + range + ")";
        if (where) sql += " and " + *where;
    } else {
        sql += "select distinct " + m_selectColumn + " from " + m_table;
        if (where) sql += " where " + *where;
    }
    sql += "\n";
    return sql;
}

// ---- Evaluation ----

std::shared_ptr<ZbRidList> QNSelect::matchingVersionIdsLimitedToFromDatabase(const ZbRidList* limit, const std::shared_ptr<QNDatabase>& database) const {
    auto answer = std::make_shared<ZbRidList>();
    if (limit && limit->isEmpty()) return answer;
    platform::Array values;
    platform::Dictionary variables;
    std::optional<std::string> sql = queryWithBindingValuesBindingVariablesLimitedToFromDatabase(values, variables, limit, database);
    if (!sql) return answer;
    runQueryIntoList(*answer, entityForTableInDatabase(m_table, database), *sql, values, m_canceler, database);
    if (limit) answer->andRids(limit);
    return answer;
}

std::optional<platform::ValueSet> QNSelect::matchingObjectsFromDatabase(const std::shared_ptr<QNDatabase>& database) const {
    platform::Array values;
    platform::Dictionary variables;
    std::optional<std::string> sql = queryWithBindingValuesBindingVariablesFromDatabase(values, variables, database);
    std::shared_ptr<ZbEntity> entity = entityForTableInDatabase(m_table, database);
    if (!sql || !entity || !entity->databaseMgr()) return std::nullopt;
    sql = withoutDistinctIntoSet(std::move(*sql));
    entity->waitForOutstandingWrites();
    const std::shared_ptr<ZbKDatabaseManager>& connection = entity->databaseMgr();
    std::optional<platform::ValueSet> found;
    switch (entity->typeForField(m_selectColumn)) {
        case kIntegerPrimaryKey:
        case kIntegerAsNumber:
        case kInteger:
        case kBool:
        case kDecimal:
        case kDecimalAsNumber: found = connection->setOfNumbersForQueryWithArgs(ZbSqlRef(*sql), platform::Value(values)); break;
        case kVarchar:
        case kVarcharPrimaryKey: found = connection->setOfStringsForQueryWithArgs(ZbSqlRef(*sql), platform::Value(values)); break;
        case kTimestamp:
        case kTimestampAsTimeInterval: found = connection->setOfDatesForQueryWithArgs(ZbSqlRef(*sql), platform::Value(values)); break;
        default: return std::nullopt;
    }
    if (found && found->empty()) return std::nullopt;
    return found;
}

// ---- Descriptions ----

std::string QNSelect::descriptionWithIndent(int64_t level) const {
    std::string s = QNWherePredicate::indentForLevel(level);
    s += "select distinct " + m_selectColumn + " from " + m_table;
    if (m_whereClause) s += " where " + m_whereClause->descriptionWithIndent(0);
    s += "\n";
    return s;
}

}  // namespace RM31_
