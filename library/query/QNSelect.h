#pragma once
// A node of a compiled smart-album query: one SQL statement that yields
// version row ids (column, table and where clause), evaluated within a limit
// list, or rendered as text to serve inside another statement. Groups,
// inverts and the leaves of the engine derive from it.
//
// Column, table, predicate keys and comparators come from the engine's own
// constants and are written into SQL as they stand (a debug assertion checks
// that they are plain identifiers); every criterion value is bound.
//
// A tree is built once and not changed by evaluating or rendering it; the
// one change afterwards is setCanceler, made before evaluation. Every answer
// is a new list the caller may change.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Value.h"

inline namespace VEMB_PRISMARA_ {
class ZbEntity;
class ZbKCanceler;
class ZbRidList;
}  // namespace VEMB_PRISMARA_

inline namespace RM31_ {

class QNDatabase;
class QNMultiItemQuery;
class QNSingleItemQuery;
class QNWhereClause;
class QNWherePredicate;

// How a group combines its children.
enum QNSelectCombine : int32_t {
    kQNSelectIntersect = 0,
    kQNSelectUnion = 1,
    kQNSelectExcept = 2,
};

class QNSelect : public platform::Object, public std::enable_shared_from_this<QNSelect> {
public:
    QNSelect();
    // initAsSelect:fromTable:where: (an empty column or table stands for none).
    QNSelect(std::string column, std::string table, std::shared_ptr<QNWhereClause> whereClause);
    ~QNSelect() override;

    // ---- Fields ----
    void setTable(std::string table) { m_table = std::move(table); }
    const std::string& table() const { return m_table; }
    void setSelectColumn(std::string column) { m_selectColumn = std::move(column); }
    const std::string& selectColumn() const { return m_selectColumn; }
    void setWhereClause(std::shared_ptr<QNWhereClause> whereClause) { m_whereClause = std::move(whereClause); }
    const std::shared_ptr<QNWhereClause>& whereClause() const { return m_whereClause; }
    // Groups pass it on to their children, invert nodes to theirs.
    virtual void setCanceler(std::shared_ptr<ZbKCanceler> canceler) { m_canceler = std::move(canceler); }
    const std::shared_ptr<ZbKCanceler>& canceler() const { return m_canceler; }

    // ---- Evaluation ----
    // The distinct values of the statement, typed by the column's field kind;
    // nothing when it finds no row or the column's kind has no reader.
    std::optional<platform::ValueSet> matchingObjectsFromDatabase(const std::shared_ptr<QNDatabase>& database) const;
    // Version row ids within the limit (nullptr: no limit); never nullptr,
    // and an empty limit answers an empty list without SQL.
    virtual std::shared_ptr<ZbRidList> matchingVersionIdsLimitedToFromDatabase(const ZbRidList* limit, const std::shared_ptr<QNDatabase>& database) const;

    // ---- SQL text ----
    // The statement, with its values appended to `values` in placeholder
    // order; nothing when the node has no SQL form.
    virtual std::optional<std::string> queryWithBindingValuesBindingVariablesLimitedToFromDatabase(platform::Array& values,
                                                                                                  platform::Dictionary& variables,
                                                                                                  const ZbRidList* limit,
                                                                                                  const std::shared_ptr<QNDatabase>& database) const;
    std::optional<std::string> queryWithBindingValuesBindingVariablesFromDatabase(platform::Array& values, platform::Dictionary& variables,
                                                                                 const std::shared_ptr<QNDatabase>& database) const {
        return queryWithBindingValuesBindingVariablesLimitedToFromDatabase(values, variables, nullptr, database);
    }

    // ---- Descriptions ----
    virtual std::string descriptionWithIndent(int64_t level) const;
    std::string description() const override { return descriptionWithIndent(0); }

    // ---- Class side ----
    // A new node of class T (QNSelect or a subclass made by its default
    // constructor) with these fields.
    template <class T = QNSelect>
    static std::shared_ptr<T> selectFromTableWhere(std::string column, std::string table, std::shared_ptr<QNWhereClause> whereClause) {
        auto node = std::make_shared<T>();
        node->setSelectColumn(std::move(column));
        node->setTable(std::move(table));
        node->setWhereClause(std::move(whereClause));
        return node;
    }
    // The predicate in a one-part "and" clause (no clause for nullptr).
    template <class T = QNSelect>
    static std::shared_ptr<T> selectFromTableWherePredicate(std::string column, std::string table, const std::shared_ptr<QNWherePredicate>& predicate) {
        return selectFromTableWhere<T>(std::move(column), std::move(table), clauseForPredicate(predicate));
    }
    // "intersect", "union", "except"; nothing for another code.
    static std::optional<std::string> combineAsString(int32_t combine);

    // ---- Shared by the nodes of the engine ----
    // " where (C between F and L)" style range of a limit: "C between F and L".
    static std::string limitRangeText(const std::string& column, const ZbRidList& limit);
    // The entity that runs the node's statement: the table's, else the version table's.
    static std::shared_ptr<ZbEntity> entityForTableInDatabase(const std::string& table, const std::shared_ptr<QNDatabase>& database);
    // Runs a rendered statement on the entity's connection into `answer` with the canceler.
    static void runQueryIntoList(ZbRidList& answer, const std::shared_ptr<ZbEntity>& entity, const std::string& sql, const platform::Array& values,
                                 const std::shared_ptr<ZbKCanceler>& canceler, const std::shared_ptr<QNDatabase>& database);
    // Debug check that a name written into SQL is one of the engine's own:
    // letters, digits, "_" and "." only.
    static void assertSqlIdentifier(std::string_view name);
    // A one-part "and" clause for the predicate, nullptr for none.
    static std::shared_ptr<QNWhereClause> clauseForPredicate(const std::shared_ptr<QNWherePredicate>& predicate);

    // ---- The select compiler (its own source files) ----
    // A stored query compiled for evaluation on `database`: the criteria that
    // name rows (import groups, albums, folder ids) are resolved there.
    // Nothing means no restriction; a criterion that compiles to nothing is
    // left out of its group.
    static std::shared_ptr<QNSelect> selectFromFilterFromDatabase(const QNMultiItemQuery& filter, const std::shared_ptr<QNDatabase>& database);
    static std::shared_ptr<QNSelect> selectFromSingleItemQueryFromDatabase(QNSingleItemQuery& criterion, const std::shared_ptr<QNDatabase>& database);
    // A text criterion (types 11, 14, 15) over keywords, places, faces and
    // the string and number properties.
    static std::shared_ptr<QNSelect> anyTextSelectForTypeQualifierSearchValue(int32_t type, int64_t qualifier, const platform::Value& searchValue);
    // "numberProperty=?" for a search value that reads as a number, and for
    // its forms at 2, 3 and 8 fraction digits; nothing for any other value.
    static std::shared_ptr<QNWhereClause> anyTextNumberSearch(const platform::Value& searchValue);
    // Date criteria; sets the criterion's validity.
    static std::shared_ptr<QNSelect> dateSelectFromSingleItemQuery(QNSingleItemQuery& criterion);
    static void addRelativeSelectForKeyPathComparatorValueToRelativeSelectsUsingEqualitySelects(const std::string& keyPath, const std::string& comparator,
                                                                                                const platform::Value& value,
                                                                                                std::vector<std::shared_ptr<QNSelect>>& relativeSelects,
                                                                                                std::vector<std::shared_ptr<QNSelect>>& equalitySelects);

private:
    std::string m_selectColumn;
    std::string m_table;
    std::shared_ptr<QNWhereClause> m_whereClause;
    std::shared_ptr<ZbKCanceler> m_canceler;
};

using QNSelectPtr = std::shared_ptr<QNSelect>;

// The class-side factories of a subclass, so that Class::selectFromTableWhere
// makes a node of that class, as the receiving class decides.
#define QN_SELECT_FACTORIES(Class)                                                                                                      \
    static std::shared_ptr<Class> selectFromTableWhere(std::string column, std::string table, std::shared_ptr<QNWhereClause> whereClause) { \
        return QNSelect::selectFromTableWhere<Class>(std::move(column), std::move(table), std::move(whereClause));                     \
    }                                                                                                                                   \
    static std::shared_ptr<Class> selectFromTableWherePredicate(std::string column, std::string table,                                 \
                                                                const std::shared_ptr<QNWherePredicate>& predicate) {                  \
        return QNSelect::selectFromTableWherePredicate<Class>(std::move(column), std::move(table), predicate);                         \
    }

}  // namespace RM31_
