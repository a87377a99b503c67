/*
 * Builds the SQL that finds unique strings by a LIKE text, using the character index to shrink the
 * set of rows the pattern is tested on. The factory stores the text, and the query method looks up
 * its index records, intersects their id lists and binds the result ahead of the where clause's
 * values. Without usable index records it falls back to the plain select of the base class.
 */
#include "QNUniqueStringLikeSelect.h"

#include "QNCharIndex.h"
#include "QNDatabase.h"
#include "QNWhereClause.h"
#include "QNWherePredicate.h"
#include "ZbRidList.h"

inline namespace RM31_ {

QNUniqueStringLikeSelect::QNUniqueStringLikeSelect() {
    setSelectColumn("modelId");
    setTable("QNUniqueString");
}

QNUniqueStringLikeSelect::~QNUniqueStringLikeSelect() = default;

std::shared_ptr<QNUniqueStringLikeSelect> QNUniqueStringLikeSelect::likeSelectForStringWherePredicate(const std::string& text,
                                                                                                      const std::shared_ptr<QNWherePredicate>& predicate) {
    auto node = QNSelect::selectFromTableWherePredicate<QNUniqueStringLikeSelect>("modelId", "QNUniqueString", predicate);
    if (predicate && predicate->predicateType() == kQNPredicateLike) node->setLikeString(text);
    return node;
}

std::optional<std::string> QNUniqueStringLikeSelect::queryWithBindingValuesBindingVariablesLimitedToFromDatabase(platform::Array& values,
                                                                                                                platform::Dictionary& variables,
                                                                                                                const ZbRidList*,
                                                                                                                const std::shared_ptr<QNDatabase>& database) const {
    std::optional<std::vector<QNCharIndexPtr>> records;
    if (m_likeString && database) records = QNCharIndex::charIndexesForStringForDatabase(*m_likeString, database);
    // No like string, no database or no index records means nothing to narrow by, so the base
    // class builds the statement; the limit is withheld there too.
    if (!records || records->empty()) return QNSelect::queryWithBindingValuesBindingVariablesLimitedToFromDatabase(values, variables, nullptr, database);

    // Only the strings holding every byte of the text are tested against the pattern.
    std::shared_ptr<ZbRidList> candidates = records->front()->stringIds();
    if (!candidates) candidates = std::make_shared<ZbRidList>();
    // Each pass keeps only ids also present in the next list: {1,2,5} and {2,5,9} leave {2,5}. An
    // empty result ends the loop early, as further intersection cannot add ids.
    for (size_t i = 1; i < records->size() && !candidates->isEmpty(); ++i) {
        std::shared_ptr<ZbRidList> ids = (*records)[i]->stringIds();
        candidates->andRids(ids.get());
    }
    assertSqlIdentifier(selectColumn());
    assertSqlIdentifier(table());
    std::string sql = "select distinct " + selectColumn() + " from " + table() + " where modelId in (#?)";
    // Pushed before the where clause adds its values, because this placeholder comes first in the
    // text.
    values.push_back(platform::Value(candidates));
    if (whereClause()) {
        // The pattern is still needed, as the index ignores order: for "ab", the string "bxa" is a
        // candidate too.
        if (std::optional<std::string> where = whereClause()->queryWithBindingValuesBindingVariablesFromDatabase(values, variables, database)) {
            sql += " and " + *where;
        }
    }
    sql += "\n";
    return sql;
}

std::string QNUniqueStringLikeSelect::descriptionWithIndent(int64_t level) const {
    std::string s = QNSelect::descriptionWithIndent(level);
    if (m_likeString) s += QNWherePredicate::indentForLevel(level + 1) + "limited via likeString of: '" + *m_likeString + "'\n";
    return s;
}

}  // namespace RM31_
