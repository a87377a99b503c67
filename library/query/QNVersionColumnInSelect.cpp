/*
 * Builds a nested select: the inner statement collects values from the configured table, and the
 * outer one picks the versions whose chosen column holds one of them. The where clause belongs to
 * the inner statement and the limit to the outer one.
 */
#include "QNVersionColumnInSelect.h"

#include "QNWhereClause.h"
#include "QNWherePredicate.h"
#include "ZbRidList.h"

inline namespace RM31_ {

std::optional<std::string> QNVersionColumnInSelect::queryWithBindingValuesBindingVariablesLimitedToFromDatabase(platform::Array& values,
                                                                                                              platform::Dictionary& variables,
                                                                                                              const ZbRidList* limit,
                                                                                                              const std::shared_ptr<QNDatabase>& database) const {
    // Column and table names are joined into the SQL text and not bound as values, so they are
    // checked before any text is built.
    assertSqlIdentifier(versionColumn());
    assertSqlIdentifier(selectColumn());
    assertSqlIdentifier(table());
    std::string sql = "select distinct v.modelId from QNVersion v where v." + versionColumn() + " in (";
    sql += "select distinct " + selectColumn() + " from " + table();
    if (whereClause()) {
        // If the clause yields no text, the inner select runs over the whole table.
        if (std::optional<std::string> where = whereClause()->queryWithBindingValuesBindingVariablesFromDatabase(values, variables, database)) {
            sql += " where " + *where;
        }
    }
    if (limit) {
        // The first parenthesis closes the inner select, so the range restricts version ids and
        // not inner rows.
        sql += ") and (" + limitRangeText("v.modelId", *limit) + ")\n";
    } else {
        sql += ")\n";
    }
    return sql;
}

std::string QNVersionColumnInSelect::descriptionWithIndent(int64_t level) const {
    return QNWherePredicate::indentForLevel(level) + "select distinct v.versonId from QNVersion v where v." + versionColumn() +
           " in (select distinct " + selectColumn() + " from " + table() + " where " +
           (whereClause() ? whereClause()->descriptionWithIndent(0) : std::string("(null)")) + ")\n";
}

}  // namespace RM31_
