/*
 * Turns a static call on a model class into work done by that class's entity. A database call
 * gathers its loose arguments into one value, resolves the entity through entityIn or entityFor
 * and runs a lambda on it, with an empty answer where no entity was found. An in-memory call asks
 * the entity of the first model for a compiled filter, falls back to a query over the models' row
 * ids, and feeds what passes to the field and dictionary builders. Several uuid and id look-ups
 * take cached models first and build a statement from the same query forms for the rest.
 */
#pragma once
// The class side of the model classes: queries of a table through its model
// class, in-memory filtering of given models, conversions between models, ids
// and addresses, and the uuid look-ups. Every database-backed operation runs
// for the class it is called on: the entity is the one registered for exactly
// that class, so a subclass without an entity of its own answers nothing.
//
// A record class gets the whole surface with one base-class line:
//
//   class QNAlbum : public QNModel, public ZbModelQueries<QNAlbum> { ... };
//
// A subclass of a class that already has the mix-in names its parent as the
// second argument instead, so that its own operations hide the parent's (two
// unrelated mix-in bases would make every name ambiguous):
//
//   class QNSmartAlbum : public ZbModelQueries<QNSmartAlbum, QNAlbum> { ... };
//
// Database arguments: nullptr is the class's default database (else the
// process default); the no-database placeholder answers nothing at once.
// Each family has one worker, its array form (`...FromDatabaseWhereArgs`); the
// variadic forms (`...FromDatabaseWhere`, and `...Where` on the default
// database) gather one argument per "?" of the clause and call it. The query
// forms (`...FromQuery`) resolve the entity through the query, which keeps it.
// Answers that cannot be nil in C++ are empty where the answer is nil.
//
// The class side keeps no state; it inherits the entity's locking. A query
// handed to a query form is changed and must not be shared at that moment.

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Value.h"
#include "ZbAddress.h"
#include "ZbDatabase.h"
#include "ZbEntity.h"
#include "ZbIterator.h"
#include "ZbModel.h"
#include "ZbModelQueriesSupport.h"
#include "ZbModelSet.h"
#include "ZbQuery.h"
#include "ZbRidList.h"
#include "ZbValueSelector.h"

// The namespace is inline, so record classes name the mix-in without qualifying it.
inline namespace VEMB_PRISMARA_ {

// T is still incomplete while its base classes are being instantiated, so the signatures here must
// not depend on it; T appears in member bodies, which are instantiated on use. With a parent class
// as Base the chain runs parent, mix-in, subclass, and the inherited constructors let the subclass
// reach its parent's constructors through the mix-in. A static function added here hides the
// parent's functions of that name, with their overloads.
template <class T, class Base = ZbModelQueriesRoot>
class ZbModelQueries : public Base {
public:
    using Base::Base;
    using Where = ZbQuery::Where;
    using DatabasePtr = std::shared_ptr<ZbDatabase>;

    // ===== Database-backed families =====

    // Sets one integer column of the matching rows in the caller's list.
    static void insertIntoRidListFromDatabaseIdsForColumnWhereArgs(ZbRidList* list, const DatabasePtr& db, const std::string& column, const Where& where,
                                                                   const platform::Value& args) {
        // The result goes into the caller's list through a plain pointer, so the caller keeps
        // ownership and the list has to outlive the call. When no entity is found the list is left
        // as it was, and the caller gets no other sign of it.
        if (auto e = entityIn(db)) e->insertIntoRidListIdsForColumnWhereArgs(list, column, where, args);
    }
    template <class... A>
    static void insertIntoRidListFromDatabaseIdsForColumnWhere(ZbRidList* list, const DatabasePtr& db, const std::string& column, const Where& where,
                                                               A&&... args) {
        // The clause goes to gathered along with the arguments, because its question marks decide
        // how many values are taken: "a=? and b=?" takes two. The same clause must then go to the
        // worker, or values and placeholders no longer match.
        insertIntoRidListFromDatabaseIdsForColumnWhereArgs(list, db, column, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <class... A>
    static void insertIntoRidListIdsForColumnWhere(ZbRidList* list, const std::string& column, const Where& where, A&&... args) {
        // The nullptr is passed on unresolved. The default database is chosen later, in entityIn,
        // where T is known, so the same clause can run in different databases for different
        // classes.
        insertIntoRidListFromDatabaseIdsForColumnWhereArgs(list, nullptr, column, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    static void insertIntoRidListIdsForColumnFromQuery(ZbRidList* list, const std::string& column, const ZbQueryPtr& query) {
        if (auto e = entityFor(query)) e->insertIntoRidListIdsForColumnFromQuery(list, column, query);
    }

    // The addresses of the matching rows (no array form).
    template <class... A>
    static platform::ValueSet addressesFromDatabaseWhere(const DatabasePtr& database, const Where& where, A&&... args) {
        // Resolved before the two look-ups so that both use the same database. A row id has a
        // meaning inside one database only: ids read from one and turned into addresses through
        // another would name unrelated rows.
        DatabasePtr db = database ? database : ZbDatabase::defaultDatabaseForModelClass(T::staticClass());
        std::shared_ptr<ZbRidList> ids = modelIdListFromDatabaseWhereArgs(db, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
        return addressesForModelIdsFromDatabase(platform::Value(ids), db);
    }
    static platform::ValueSet addressesFromQuery(const ZbQueryPtr& query) {
        // One entity serves both steps, so ids and addresses come from the same database and no
        // default has to be looked up first, as the clause form above must do.
        return zb_model_queries::onEntity<platform::ValueSet>(entityFor(query), [&](ZbEntity& e) {
            return e.addressesForModelIds(platform::Value(e.modelIdListFromQuery(query)));
        });
    }

    // The matching ids as a row-id list.
    static std::shared_ptr<ZbRidList> modelIdListFromDatabaseWhereArgs(const DatabasePtr& db, const Where& where, const platform::Value& args) {
        // The answer type is spelled out because onEntity has to produce an answer even when there
        // is no entity to run the lambda on. For this family that can be a null pointer, so test
        // it before use, as passingThroughSql and modelIdListForUuidsFromDatabase do.
        return zb_model_queries::onEntity<std::shared_ptr<ZbRidList>>(entityIn(db), [&](ZbEntity& e) { return e.modelIdListWhereArgs(where, args); });
    }
    template <class... A>
    static std::shared_ptr<ZbRidList> modelIdListFromDatabaseWhere(const DatabasePtr& db, const Where& where, A&&... args) {
        return modelIdListFromDatabaseWhereArgs(db, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <class... A>
    static std::shared_ptr<ZbRidList> modelIdListWhere(const Where& where, A&&... args) {
        return modelIdListFromDatabaseWhereArgs(nullptr, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    static std::shared_ptr<ZbRidList> modelIdListFromQuery(const ZbQueryPtr& query) {
        return zb_model_queries::onEntity<std::shared_ptr<ZbRidList>>(entityFor(query), [&](ZbEntity& e) { return e.modelIdListFromQuery(query); });
    }

    // The matching ids as numbers.
    static std::optional<platform::ValueSet> modelIdsFromDatabaseWhereArgs(const DatabasePtr& db, const Where& where, const platform::Value& args) {
        // The optional leaves room for both "no answer" and "an empty set". A caller that does not
        // care about the difference can fold the two with value_or, as
        // modelIdsForUuidsFromDatabase does.
        return zb_model_queries::onEntity<std::optional<platform::ValueSet>>(entityIn(db), [&](ZbEntity& e) { return e.modelIdsWhereArgs(where, args); });
    }
    template <class... A>
    static std::optional<platform::ValueSet> modelIdsFromDatabaseWhere(const DatabasePtr& db, const Where& where, A&&... args) {
        return modelIdsFromDatabaseWhereArgs(db, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <class... A>
    static std::optional<platform::ValueSet> modelIdsWhere(const Where& where, A&&... args) {
        return modelIdsFromDatabaseWhereArgs(nullptr, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    static std::optional<platform::ValueSet> modelIdsFromQuery(const ZbQueryPtr& query) {
        return zb_model_queries::onEntity<std::optional<platform::ValueSet>>(entityFor(query), [&](ZbEntity& e) { return e.modelIdsFromQuery(query); });
    }

    // The uuids of the matching rows.
    static std::optional<platform::ValueSet> modelUuidsFromDatabaseWhereArgs(const DatabasePtr& db, const Where& where, const platform::Value& args) {
        return zb_model_queries::onEntity<std::optional<platform::ValueSet>>(entityIn(db), [&](ZbEntity& e) { return e.modelUuidsWhereArgs(where, args); });
    }
    template <class... A>
    static std::optional<platform::ValueSet> modelUuidsFromDatabaseWhere(const DatabasePtr& db, const Where& where, A&&... args) {
        return modelUuidsFromDatabaseWhereArgs(db, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <class... A>
    static std::optional<platform::ValueSet> modelUuidsWhere(const Where& where, A&&... args) {
        return modelUuidsFromDatabaseWhereArgs(nullptr, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    // Only the query's clause and arguments reach the entity.
    static std::optional<platform::ValueSet> modelUuidsFromQuery(const ZbQueryPtr& query) {
        // The query is read inside the lambda, which needs an entity to run, so a call that
        // resolves none does not touch query->where(). Whatever else the query carries is not
        // handed to the entity here.
        return zb_model_queries::onEntity<std::optional<platform::ValueSet>>(entityFor(query),
                                                                            [&](ZbEntity& e) { return e.modelUuidsWhereArgs(query->where(), query->args()); });
    }

    // What selectObjects answers (no query form).
    static platform::Array dataForColumnsFromDatabaseWhereArgs(const std::vector<std::string>& columns, const DatabasePtr& db, const Where& where,
                                                               const platform::Value& args) {
        // Forwards to the selectObjects worker further down, so a change in that worker changes
        // this family as well. Both take the columns in the order given by the caller.
        return selectObjectsFromDatabaseWhereArgs(columns, db, where, args);
    }
    template <class... A>
    static platform::Array dataForColumnsFromDatabaseWhere(const std::vector<std::string>& columns, const DatabasePtr& db, const Where& where, A&&... args) {
        return dataForColumnsFromDatabaseWhereArgs(columns, db, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <class... A>
    static platform::Array dataForColumnsWhere(const std::vector<std::string>& columns, const Where& where, A&&... args) {
        return dataForColumnsFromDatabaseWhereArgs(columns, nullptr, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }

    // Outer key to (inner key to value).
    static std::optional<platform::ValueDictionary> nestedDictionariesForOuterKeyInnerKeyValueFromDatabaseWhereArgs(
        const std::string& outerKey, const std::string& innerKey, const std::string& value, const DatabasePtr& db, const Where& where,
        const platform::Value& args) {
        // The three column names are plain strings in the order outer, inner, value, so a swap
        // compiles and merely nests the answer differently. Rows (a, x, 1), (a, y, 2) and (b, x,
        // 3) belong in {a: {x: 1, y: 2}, b: {x: 3}}.
        return zb_model_queries::onEntity<std::optional<platform::ValueDictionary>>(
            entityIn(db), [&](ZbEntity& e) { return e.nestedDictionariesForOuterKeyInnerKeyValueWhereArgs(outerKey, innerKey, value, where, args); });
    }
    template <class... A>
    static std::optional<platform::ValueDictionary> nestedDictionariesForOuterKeyInnerKeyValueFromDatabaseWhere(const std::string& outerKey,
                                                                                                                const std::string& innerKey,
                                                                                                                const std::string& value,
                                                                                                                const DatabasePtr& db, const Where& where,
                                                                                                                A&&... args) {
        return nestedDictionariesForOuterKeyInnerKeyValueFromDatabaseWhereArgs(outerKey, innerKey, value, db, where,
                                                                               zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <class... A>
    static std::optional<platform::ValueDictionary> nestedDictionariesForOuterKeyInnerKeyValueWhere(const std::string& outerKey, const std::string& innerKey,
                                                                                                    const std::string& value, const Where& where, A&&... args) {
        return nestedDictionariesForOuterKeyInnerKeyValueFromDatabaseWhereArgs(outerKey, innerKey, value, nullptr, where,
                                                                               zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    static std::optional<platform::ValueDictionary> nestedDictionariesForOuterKeyInnerKeyValueFromQuery(const std::string& outerKey,
                                                                                                        const std::string& innerKey, const std::string& value,
                                                                                                        const ZbQueryPtr& query) {
        return zb_model_queries::onEntity<std::optional<platform::ValueDictionary>>(
            entityFor(query), [&](ZbEntity& e) { return e.nestedDictionariesForOuterKeyInnerKeyValueFromQuery(outerKey, innerKey, value, query); });
    }

    // Key to the set of values.
    static std::optional<platform::ValueDictionary> dictionaryOfSetsForKeyValueDefaultValueFromDatabaseWhereArgs(
        const std::string& key, const std::string& value, const platform::Value& defaultValue, const DatabasePtr& db, const Where& where,
        const platform::Value& args) {
        // defaultValue and args have the same type but different jobs: the first takes part in
        // building the sets, the second binds the clause's placeholders. Keep their order when you
        // add a parameter, since the compiler does not notice a swap.
        return zb_model_queries::onEntity<std::optional<platform::ValueDictionary>>(
            entityIn(db), [&](ZbEntity& e) { return e.dictionaryOfSetsForKeyValueDefaultValueWhereArgs(key, value, defaultValue, where, args); });
    }
    template <class... A>
    static std::optional<platform::ValueDictionary> dictionaryOfSetsForKeyValueDefaultValueFromDatabaseWhere(const std::string& key, const std::string& value,
                                                                                                             const platform::Value& defaultValue,
                                                                                                             const DatabasePtr& db, const Where& where,
                                                                                                             A&&... args) {
        return dictionaryOfSetsForKeyValueDefaultValueFromDatabaseWhereArgs(key, value, defaultValue, db, where,
                                                                            zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <class... A>
    static std::optional<platform::ValueDictionary> dictionaryOfSetsForKeyValueDefaultValueWhere(const std::string& key, const std::string& value,
                                                                                                 const platform::Value& defaultValue, const Where& where,
                                                                                                 A&&... args) {
        return dictionaryOfSetsForKeyValueDefaultValueFromDatabaseWhereArgs(key, value, defaultValue, nullptr, where,
                                                                            zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    static std::optional<platform::ValueDictionary> dictionaryOfSetsForKeyValueDefaultValueFromQuery(const std::string& key, const std::string& value,
                                                                                                     const platform::Value& defaultValue,
                                                                                                     const ZbQueryPtr& query) {
        return zb_model_queries::onEntity<std::optional<platform::ValueDictionary>>(
            entityFor(query), [&](ZbEntity& e) { return e.dictionaryOfSetsForKeyValueDefaultValueFromQuery(key, value, defaultValue, query); });
    }

    // Key to value, with no default value.
    static std::optional<platform::ValueDictionary> dictionaryForKeyValueFromDatabaseWhereArgs(const std::string& key, const std::string& value,
                                                                                               const DatabasePtr& db, const Where& where,
                                                                                               const platform::Value& args) {
        // Uses the entity operation that takes a default, with a null Value in the default's
        // place. The query form below does the same, so the two stay alike only if both are
        // changed together.
        return zb_model_queries::onEntity<std::optional<platform::ValueDictionary>>(
            entityIn(db), [&](ZbEntity& e) { return e.dictionaryForKeyValueDefaultValueWhereArgs(key, value, platform::Value(), where, args); });
    }
    template <class... A>
    static std::optional<platform::ValueDictionary> dictionaryForKeyValueFromDatabaseWhere(const std::string& key, const std::string& value,
                                                                                           const DatabasePtr& db, const Where& where, A&&... args) {
        return dictionaryForKeyValueFromDatabaseWhereArgs(key, value, db, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <class... A>
    static std::optional<platform::ValueDictionary> dictionaryForKeyValueWhere(const std::string& key, const std::string& value, const Where& where,
                                                                               A&&... args) {
        return dictionaryForKeyValueFromDatabaseWhereArgs(key, value, nullptr, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    static std::optional<platform::ValueDictionary> dictionaryForKeyValueFromQuery(const std::string& key, const std::string& value,
                                                                                   const ZbQueryPtr& query) {
        return zb_model_queries::onEntity<std::optional<platform::ValueDictionary>>(
            entityFor(query), [&](ZbEntity& e) { return e.dictionaryForKeyValueDefaultValueFromQuery(key, value, platform::Value(), query); });
    }

    // Writes one column of the matching rows (no query form).
    static void updateColumnToValueFromDatabaseWhereArgs(const std::string& column, const platform::Value& value, const DatabasePtr& db, const Where& where,
                                                         const platform::Value& args) {
        // The value to write is not one of the clause's arguments. Writing 5 where "kind=?" with 7
        // gathers the single argument 7 and passes 5 separately. When no entity is found nothing
        // is written, and the caller is not told.
        if (auto e = entityIn(db)) e->updateColumnToValueWhereArgs(column, value, where, args);
    }
    template <class... A>
    static void updateColumnToValueFromDatabaseWhere(const std::string& column, const platform::Value& value, const DatabasePtr& db, const Where& where,
                                                     A&&... args) {
        updateColumnToValueFromDatabaseWhereArgs(column, value, db, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <class... A>
    static void updateColumnToValueWhere(const std::string& column, const platform::Value& value, const Where& where, A&&... args) {
        updateColumnToValueFromDatabaseWhereArgs(column, value, nullptr, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }

    // Appends the addresses of the matching rows in the order of orderColumn.
    static void appendAddressesToArrayOrderedByFromDatabaseWhereArgs(platform::Array* array, const std::string& orderColumn, const DatabasePtr& db,
                                                                     const Where& where, const platform::Value& args) {
        // The array belongs to the caller and is filled through the pointer. This lets several
        // calls, for different classes or clauses, collect into one array; the order column then
        // orders the part that one call adds, not the whole array.
        if (auto e = entityIn(db)) e->appendAddressesToArrayOrderedByWhereArgs(array, orderColumn, where, args);
    }
    template <class... A>
    static void appendAddressesToArrayOrderedByFromDatabaseWhere(platform::Array* array, const std::string& orderColumn, const DatabasePtr& db,
                                                                 const Where& where, A&&... args) {
        appendAddressesToArrayOrderedByFromDatabaseWhereArgs(array, orderColumn, db, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <class... A>
    static void appendAddressesToArrayOrderedByWhere(platform::Array* array, const std::string& orderColumn, const Where& where, A&&... args) {
        appendAddressesToArrayOrderedByFromDatabaseWhereArgs(array, orderColumn, nullptr, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    static void appendAddressesToArrayOrderedByFromQuery(platform::Array* array, const std::string& orderColumn, const ZbQueryPtr& query) {
        // The entity receives the clause and the arguments, not the query itself. The order
        // therefore comes from orderColumn, and an order or other setting held by the query is not
        // passed along.
        if (auto e = entityFor(query)) e->appendAddressesToArrayOrderedByWhereArgs(array, orderColumn, query->where(), query->args());
    }

    // One column's values in the order of orderColumn.
    static std::optional<platform::Array> selectOrderedByFromDatabaseWhereArgs(const std::string& column, const std::string& orderColumn,
                                                                               const DatabasePtr& db, const Where& where, const platform::Value& args) {
        return zb_model_queries::onEntity<std::optional<platform::Array>>(
            entityIn(db), [&](ZbEntity& e) { return e.selectOrderedByWhereArgs(column, orderColumn, where, args); });
    }
    template <class... A>
    static std::optional<platform::Array> selectOrderedByFromDatabaseWhere(const std::string& column, const std::string& orderColumn, const DatabasePtr& db,
                                                                           const Where& where, A&&... args) {
        return selectOrderedByFromDatabaseWhereArgs(column, orderColumn, db, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <class... A>
    static std::optional<platform::Array> selectOrderedByWhere(const std::string& column, const std::string& orderColumn, const Where& where, A&&... args) {
        return selectOrderedByFromDatabaseWhereArgs(column, orderColumn, nullptr, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    static std::optional<platform::Array> selectOrderedByFromQuery(const std::string& column, const std::string& orderColumn, const ZbQueryPtr& query) {
        // As in the append form, the clause and arguments are unpacked from the query, so
        // orderColumn decides the order of the values.
        return zb_model_queries::onEntity<std::optional<platform::Array>>(
            entityFor(query), [&](ZbEntity& e) { return e.selectOrderedByWhereArgs(column, orderColumn, query->where(), query->args()); });
    }

    // Values of a column or column list of the matching rows.
    static platform::Array selectObjectsFromDatabaseWhereArgs(const std::vector<std::string>& names, const DatabasePtr& db, const Where& where,
                                                              const platform::Value& args) {
        // A single column is passed as a list of one name. The answer is a plain array without an
        // optional, so a caller cannot tell a class without an entity from a table without
        // matching rows.
        return zb_model_queries::onEntity<platform::Array>(entityIn(db), [&](ZbEntity& e) { return e.selectObjectsWhereArgs(names, where, args); });
    }
    template <class... A>
    static platform::Array selectObjectsFromDatabaseWhere(const std::vector<std::string>& names, const DatabasePtr& db, const Where& where, A&&... args) {
        return selectObjectsFromDatabaseWhereArgs(names, db, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <class... A>
    static platform::Array selectObjectsWhere(const std::vector<std::string>& names, const Where& where, A&&... args) {
        return selectObjectsFromDatabaseWhereArgs(names, nullptr, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    static platform::Array selectObjectsFromQuery(const std::vector<std::string>& names, const ZbQueryPtr& query) {
        return zb_model_queries::onEntity<platform::Array>(entityFor(query), [&](ZbEntity& e) { return e.selectObjectsFromQuery(names, query); });
    }

    // The column's value in the first matching row.
    static platform::Value selectOneObjectFromDatabaseWhereArgs(const std::string& column, const DatabasePtr& db, const Where& where,
                                                                const platform::Value& args) {
        // No order is handed over here, so which row counts as the first is up to the entity. Use
        // a clause that matches one row when the choice matters, or selectOrderedBy when the order
        // does.
        return zb_model_queries::onEntity<platform::Value>(entityIn(db), [&](ZbEntity& e) { return e.selectOneObjectWhereArgs(column, where, args); });
    }
    template <class... A>
    static platform::Value selectOneObjectFromDatabaseWhere(const std::string& column, const DatabasePtr& db, const Where& where, A&&... args) {
        return selectOneObjectFromDatabaseWhereArgs(column, db, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <class... A>
    static platform::Value selectOneObjectWhere(const std::string& column, const Where& where, A&&... args) {
        return selectOneObjectFromDatabaseWhereArgs(column, nullptr, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    static platform::Value selectOneObjectFromQuery(const std::string& column, const ZbQueryPtr& query) {
        return zb_model_queries::onEntity<platform::Value>(entityFor(query), [&](ZbEntity& e) { return e.selectOneObjectFromQuery(column, query); });
    }

    // The distinct integer values of a column as a row-id list.
    static std::shared_ptr<ZbRidList> selectDistinctListFromDatabaseWhereArgs(const std::string& column, const DatabasePtr& db, const Where& where,
                                                                              const platform::Value& args) {
        // The row-id list carries unsigned integers, so this form suits a column that holds ids of
        // other rows. For text or other values use the set form that follows.
        return zb_model_queries::onEntity<std::shared_ptr<ZbRidList>>(entityIn(db),
                                                                     [&](ZbEntity& e) { return e.selectDistinctListWhereArgs(column, where, args); });
    }
    template <class... A>
    static std::shared_ptr<ZbRidList> selectDistinctListFromDatabaseWhere(const std::string& column, const DatabasePtr& db, const Where& where, A&&... args) {
        return selectDistinctListFromDatabaseWhereArgs(column, db, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <class... A>
    static std::shared_ptr<ZbRidList> selectDistinctListWhere(const std::string& column, const Where& where, A&&... args) {
        return selectDistinctListFromDatabaseWhereArgs(column, nullptr, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    static std::shared_ptr<ZbRidList> selectDistinctListFromQuery(const std::string& column, const ZbQueryPtr& query) {
        return zb_model_queries::onEntity<std::shared_ptr<ZbRidList>>(entityFor(query),
                                                                     [&](ZbEntity& e) { return e.selectDistinctListFromQuery(column, query); });
    }

    // The distinct values of a column.
    static std::optional<platform::ValueSet> selectDistinctFromDatabaseWhereArgs(const std::string& column, const DatabasePtr& db, const Where& where,
                                                                                 const platform::Value& args) {
        return zb_model_queries::onEntity<std::optional<platform::ValueSet>>(entityIn(db),
                                                                            [&](ZbEntity& e) { return e.selectDistinctWhereArgs(column, where, args); });
    }
    template <class... A>
    static std::optional<platform::ValueSet> selectDistinctFromDatabaseWhere(const std::string& column, const DatabasePtr& db, const Where& where,
                                                                             A&&... args) {
        return selectDistinctFromDatabaseWhereArgs(column, db, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <class... A>
    static std::optional<platform::ValueSet> selectDistinctWhere(const std::string& column, const Where& where, A&&... args) {
        return selectDistinctFromDatabaseWhereArgs(column, nullptr, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    static std::optional<platform::ValueSet> selectDistinctFromQuery(const std::string& column, const ZbQueryPtr& query) {
        return zb_model_queries::onEntity<std::optional<platform::ValueSet>>(entityFor(query),
                                                                            [&](ZbEntity& e) { return e.selectDistinctFromQuery(column, query); });
    }

    // Whether a row matches.
    static bool modelExistsFromDatabaseWhereArgs(const DatabasePtr& db, const Where& where, const platform::Value& args) {
        // A class without an entity answers false, just as a table without a matching row does, so
        // false is no proof that a table was searched. The same goes for the zero of
        // countOfModels.
        return zb_model_queries::onEntity<bool>(entityIn(db), [&](ZbEntity& e) { return e.modelExistsWhereArgs(where, args); });
    }
    template <class... A>
    static bool modelExistsFromDatabaseWhere(const DatabasePtr& db, const Where& where, A&&... args) {
        return modelExistsFromDatabaseWhereArgs(db, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <class... A>
    static bool modelExistsWhere(const Where& where, A&&... args) {
        return modelExistsFromDatabaseWhereArgs(nullptr, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    static bool modelExistsFromQuery(const ZbQueryPtr& query) {
        return zb_model_queries::onEntity<bool>(entityFor(query), [&](ZbEntity& e) { return e.modelExistsFromQuery(query); });
    }

    // The number of matching rows.
    static uint64_t countOfModelsFromDatabaseWhereArgs(const DatabasePtr& db, const Where& where, const platform::Value& args) {
        return zb_model_queries::onEntity<uint64_t>(entityIn(db), [&](ZbEntity& e) { return e.countOfModelsWhereArgs(where, args); });
    }
    template <class... A>
    static uint64_t countOfModelsFromDatabaseWhere(const DatabasePtr& db, const Where& where, A&&... args) {
        return countOfModelsFromDatabaseWhereArgs(db, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <class... A>
    static uint64_t countOfModelsWhere(const Where& where, A&&... args) {
        return countOfModelsFromDatabaseWhereArgs(nullptr, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    static uint64_t countOfModelsFromQuery(const ZbQueryPtr& query) {
        return zb_model_queries::onEntity<uint64_t>(entityFor(query), [&](ZbEntity& e) { return e.countOfModelsFromQuery(query); });
    }

    // One matching model.
    static ZbModelPtr anyModelFromDatabaseWhereArgs(const DatabasePtr& db, const Where& where, const platform::Value& args) {
        // The call hands over no order, so do not rely on which of several matching models comes
        // back. The pointer is null when there is none.
        return zb_model_queries::onEntity<ZbModelPtr>(entityIn(db), [&](ZbEntity& e) { return e.anyModelWhereArgs(where, args); });
    }
    template <class... A>
    static ZbModelPtr anyModelFromDatabaseWhere(const DatabasePtr& db, const Where& where, A&&... args) {
        return anyModelFromDatabaseWhereArgs(db, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <class... A>
    static ZbModelPtr anyModelWhere(const Where& where, A&&... args) {
        return anyModelFromDatabaseWhereArgs(nullptr, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    static ZbModelPtr anyModelFromQuery(const ZbQueryPtr& query) {
        return zb_model_queries::onEntity<ZbModelPtr>(entityFor(query), [&](ZbEntity& e) { return e.anyModelFromQuery(query); });
    }

    // An iterator over the matching rows; made over a nil entity too (the
    // iterator then answers nothing), but not for the placeholder.
    static std::shared_ptr<ZbIterator> iteratorFromDatabaseWhereArgs(const DatabasePtr& db, const Where& where, const platform::Value& args) {
        // The test is made here because this worker passes the entity straight to the iterator and
        // does not go through onEntity. An iterator over no entity is still an object, so holding
        // one does not prove that the class has a table; the placeholder is the case answered with
        // nullptr.
        if (db == ZbDatabase::noDatabase()) return nullptr;
        return ZbIterator::initWithEntityWhereArgs(entityIn(db), where, args);
    }
    template <class... A>
    static std::shared_ptr<ZbIterator> iteratorFromDatabaseWhere(const DatabasePtr& db, const Where& where, A&&... args) {
        return iteratorFromDatabaseWhereArgs(db, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <class... A>
    static std::shared_ptr<ZbIterator> iteratorWhere(const Where& where, A&&... args) {
        return iteratorFromDatabaseWhereArgs(nullptr, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    static std::shared_ptr<ZbIterator> iteratorFromQuery(const ZbQueryPtr& query) {
        if (!query) return nullptr;
        // The iterator is given the query alone, so the entity has to be stored in the query
        // first; the other way round it would be built from whatever the query held before. The
        // call is made for a null entity as well, which then replaces the earlier one. This is why
        // the query must not be in use elsewhere at this moment.
        query->setEntity(entityFor(query));
        return ZbIterator::initWithQuery(query);
    }

    // The matching models in row order.
    static std::optional<ZbModelArray> arrayOfModelsFromDatabaseWhereArgs(const DatabasePtr& db, const Where& where, const platform::Value& args) {
        return zb_model_queries::onEntity<std::optional<ZbModelArray>>(entityIn(db), [&](ZbEntity& e) { return e.arrayOfModelsWhereArgs(where, args); });
    }
    template <class... A>
    static std::optional<ZbModelArray> arrayOfModelsFromDatabaseWhere(const DatabasePtr& db, const Where& where, A&&... args) {
        return arrayOfModelsFromDatabaseWhereArgs(db, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <class... A>
    static std::optional<ZbModelArray> arrayOfModelsWhere(const Where& where, A&&... args) {
        return arrayOfModelsFromDatabaseWhereArgs(nullptr, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    static std::optional<ZbModelArray> arrayOfModelsFromQuery(const ZbQueryPtr& query) {
        return zb_model_queries::onEntity<std::optional<ZbModelArray>>(entityFor(query), [&](ZbEntity& e) { return e.arrayOfModelsFromQuery(query); });
    }

    // The matching models, cached instances reused.
    static std::optional<ZbModelSet> modelsFromDatabaseWhereArgs(const DatabasePtr& db, const Where& where, const platform::Value& args) {
        // The answer is a set, so row order is lost. Callers that show or page through the models
        // in row order need arrayOfModels.
        return zb_model_queries::onEntity<std::optional<ZbModelSet>>(entityIn(db), [&](ZbEntity& e) { return e.modelsWhereArgs(where, args); });
    }
    template <class... A>
    static std::optional<ZbModelSet> modelsFromDatabaseWhere(const DatabasePtr& db, const Where& where, A&&... args) {
        return modelsFromDatabaseWhereArgs(db, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <class... A>
    static std::optional<ZbModelSet> modelsWhere(const Where& where, A&&... args) {
        return modelsFromDatabaseWhereArgs(nullptr, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    static std::optional<ZbModelSet> modelsFromQuery(const ZbQueryPtr& query) {
        return zb_model_queries::onEntity<std::optional<ZbModelSet>>(entityFor(query), [&](ZbEntity& e) { return e.modelsFromQuery(query); });
    }

    // Deletes the matching rows and their models.
    static void deleteModelsFromDatabaseWhereArgs(const DatabasePtr& db, const Where& where, const platform::Value& args) {
        // The cast drops what the entity answers. A caller that must know which rows go has to ask
        // before the call, for example with modelIds and the same clause. Without an entity
        // nothing is deleted and nothing is reported.
        if (auto e = entityIn(db)) (void)e->deleteModelsWhereArgs(where, args);
    }
    template <class... A>
    static void deleteModelsFromDatabaseWhere(const DatabasePtr& db, const Where& where, A&&... args) {
        deleteModelsFromDatabaseWhereArgs(db, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <class... A>
    static void deleteModelsWhere(const Where& where, A&&... args) {
        deleteModelsFromDatabaseWhereArgs(nullptr, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    static void deleteModelsFromQuery(const ZbQueryPtr& query) {
        if (auto e = entityFor(query)) (void)e->deleteModelsFromQuery(query);
    }

    // ===== In-memory families =====
    // The clause is compiled by the entity of the model picked first, and all
    // models are taken to belong to it. A clause outside the filter grammar
    // (or none) lets every model pass. An empty collection answers nil.
    // An entity without a memory-filter maker compiles no clause: there the
    // clause is answered through SQL over the models' rows, so that only the
    // models whose stored row passes are answered.

    template <ZbModelCollection C>
    static std::optional<ZbModelSet> setOfModelsWhereArgs(const C& models, const Where& where, const platform::Value& args) {
        ZbModelPtr first = anyModel(models);
        // The entity that judges the clause is taken from this model, so a null first element ends
        // the call in the same way as an empty collection.
        if (!first) return std::nullopt;
        // A compiled filter decides alone and its answer is returned as it is. It works on an
        // array, so another kind of collection is copied by asArray first.
        if (ZbEntityMemoryFilterPtr filter = filterFor(*first, where)) return filter->setOfModelsPassingFilterWithArgs(asArray(models), args);
        // An engaged answer means that the clause was tested in SQL, even when the array is empty.
        // A disengaged one means that no test was made: no clause, no entity, or a clause that the
        // filter maker did not compile. Mixing up the two would turn "none passed" into "all
        // passed".
        if (std::optional<ZbModelArray> passing = passingThroughSql(*first, models, where, args)) {
            // Nothing passing is answered as nullopt and not as an empty set, the same way as for
            // an empty collection, so callers have one case to check on this path.
            if (passing->empty()) return std::nullopt;
            return ZbModelSet(passing->begin(), passing->end());
        }
        return ZbModelSet(models.begin(), models.end());
    }
    template <ZbModelCollection C, class... A>
    static std::optional<ZbModelSet> setOfModelsWhere(const C& models, const Where& where, A&&... args) {
        return setOfModelsWhereArgs(models, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <ZbModelCollection C>
    static std::optional<ZbModelSet> setOfModelsFromQuery(const C& models, const ZbQueryPtr& query) {
        // Takes just the clause and the arguments from the query; its entity is neither resolved
        // nor changed. A null query counts as no clause and lets the models pass, in contrast to
        // iteratorFromQuery, which answers nullptr for it.
        return setOfModelsWhereArgs(models, queryWhere(query), queryArgs(query));
    }

    // The in-memory array form shares its name with the database family's
    // variadic form; the first argument tells them apart.
    template <ZbModelCollection C>
    static std::optional<ZbModelArray> arrayOfModelsWhereArgs(const C& models, const Where& where, const platform::Value& args) {
        ZbModelPtr first = anyModel(models);
        if (!first) return std::nullopt;
        if (ZbEntityMemoryFilterPtr filter = filterFor(*first, where)) return filter->arrayOfModelsPassingFilterWithArgs(asArray(models), args);
        // Same decision as in setOfModelsWhereArgs, but this path keeps the order and the repeats
        // of the collection. For [m3, m1, m3], where the row of m1 fails, the answer is [m3, m3],
        // while the set form holds m3 once.
        if (std::optional<ZbModelArray> passing = passingThroughSql(*first, models, where, args)) {
            if (passing->empty()) return std::nullopt;
            return passing;
        }
        return ZbModelArray(models.begin(), models.end());
    }
    // The concept on C separates the overloads. In arrayOfModelsWhere("size>?", 5) the first
    // argument is text and no model collection, so the database form is chosen. In
    // arrayOfModelsWhere(models, "size>?", 5) the collection does not convert to a clause, so this
    // one is.
    template <ZbModelCollection C, class... A>
    static std::optional<ZbModelArray> arrayOfModelsWhere(const C& models, const Where& where, A&&... args) {
        return arrayOfModelsWhereArgs(models, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <ZbModelCollection C>
    static std::optional<ZbModelArray> arrayOfModelsFromQuery(const C& models, const ZbQueryPtr& query) {
        return arrayOfModelsWhereArgs(models, queryWhere(query), queryArgs(query));
    }

    template <ZbModelCollection C>
    static ZbModelPtr anyOfModelsWhereArgs(const C& models, const Where& where, const platform::Value& args) {
        ZbModelPtr first = anyModel(models);
        if (!first) return nullptr;
        if (ZbEntityMemoryFilterPtr filter = filterFor(*first, where)) return filter->anyOfModelsPassingFilterWithArgs(asArray(models), args);
        // An empty array has to end here with nullptr; falling through to the next line would
        // answer the first model although its row failed. front() is the first passing model in
        // the order of the collection, since passingThroughSql keeps that order.
        if (std::optional<ZbModelArray> passing = passingThroughSql(*first, models, where, args)) return passing->empty() ? nullptr : passing->front();
        // Reached when no test was made, where each model counts as passing, so the one already
        // picked will do.
        return first;
    }
    template <ZbModelCollection C, class... A>
    static ZbModelPtr anyOfModelsWhere(const C& models, const Where& where, A&&... args) {
        return anyOfModelsWhereArgs(models, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <ZbModelCollection C>
    static ZbModelPtr anyOfModelsFromQuery(const C& models, const ZbQueryPtr& query) {
        return anyOfModelsWhereArgs(models, queryWhere(query), queryArgs(query));
    }

    template <ZbModelCollection C>
    static bool modelExistsInModelsWhereArgs(const C& models, const Where& where, const platform::Value& args) {
        // Existence is read off the model found, so the rules for a missing clause carry over: for
        // a collection that starts with a model, no clause means true. An empty collection means
        // false.
        return anyOfModelsWhereArgs(models, where, args) != nullptr;
    }
    template <ZbModelCollection C, class... A>
    static bool modelExistsInModelsWhere(const C& models, const Where& where, A&&... args) {
        return modelExistsInModelsWhereArgs(models, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <ZbModelCollection C>
    static bool modelExistsInModelsFromQuery(const C& models, const ZbQueryPtr& query) {
        return modelExistsInModelsWhereArgs(models, queryWhere(query), queryArgs(query));
    }

    // The distinct non-nil values of a declared field over the models that
    // pass, read through the getters of this class's entity.
    template <ZbModelCollection C>
    static std::optional<platform::ValueSet> selectDistinctFromModelsWhereArgs(const std::string& field, const C& models, const Where& where,
                                                                                const platform::Value& args) {
        // Two entities take part. The clause is judged by the entity of the first model, while the
        // field is read through the entity registered for T in the database of the passing models.
        // Called on a class without an entity there, the method answers nullopt even though models
        // passed.
        std::optional<ZbModelSet> passing = setOfModelsWhereArgs(models, where, args);
        if (!passing || passing->empty()) return std::nullopt;
        // Chosen from the passing models rather than from the class's default database, so that
        // models loaded from another database are read with the entity that belongs to them.
        DatabasePtr db = databaseForModels(*passing);
        std::shared_ptr<ZbEntity> entity = db ? db->entityForClass(&T::staticClass()) : nullptr;
        if (!entity) return std::nullopt;
        // The field has to be declared in the entity. Its definition supplies the name from which
        // the getter's selector is made, so an undeclared name ends as nullopt here. The
        // dictionary builders below skip this step and go from the name straight to the selector.
        ZbFieldDefPtr def = entity->fieldDefForField(field);
        if (!def) return std::nullopt;
        std::shared_ptr<ZbValueSelector> selector = entity->valueSelectorForField(zb_model_queries::selectorNameForField(def->fieldName()));
        if (!selector) return std::nullopt;
        // The selector takes an array, so the set is copied. Equal values of different models fall
        // together in the answer because it is a set: sizes 3, 5 and 3 give {3, 5}.
        return selector->valuesFromObjects(ZbModelArray(passing->begin(), passing->end()));
    }
    template <ZbModelCollection C, class... A>
    static std::optional<platform::ValueSet> selectDistinctFromModelsWhere(const std::string& field, const C& models, const Where& where, A&&... args) {
        return selectDistinctFromModelsWhereArgs(field, models, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <ZbModelCollection C>
    static std::optional<platform::ValueSet> selectDistinctFromModelsFromQuery(const std::string& field, const C& models, const ZbQueryPtr& query) {
        return selectDistinctFromModelsWhereArgs(field, models, queryWhere(query), queryArgs(query));
    }

    // Key value to the set of values ("self": the model itself). A model
    // with a nil key is skipped; one with a nil value adds the default value
    // when there is one, and otherwise only makes sure its key has a set.
    template <ZbModelCollection C>
    static std::optional<platform::ValueDictionary> dictionaryOfSetsForKeyValueDefaultValueFromModelsWhereArgs(const std::string& key,
                                                                                                               const std::string& value,
                                                                                                               const platform::Value& defaultValue,
                                                                                                               const C& models, const Where& where,
                                                                                                               const platform::Value& args) {
        // Models with (key, value) of (a, 1), (a, nil) and (b, nil) give {a: {1}, b: {}} without a
        // default value, and {a: {1, 0}, b: {0}} with a default of 0.
        return dictionaryFromModels(key, value, models, where, args, [&](platform::ValueDictionary& out, const platform::Value& k, platform::Value v) {
            // The name is bound to the set inside the dictionary; with a copy the inserts below
            // would be lost. The entry is made before the value is looked at, which is what gives
            // a key its empty set when its models have nil values and there is no default.
            platform::Value& set = out.findOrInsert(k, platform::Value(platform::ValueSet{}));
            if (!v.isNull()) {
                set.mutableSet().insert(v);
            } else if (!defaultValue.isNull()) {
                set.mutableSet().insert(defaultValue);
            }
        });
    }
    template <ZbModelCollection C, class... A>
    static std::optional<platform::ValueDictionary> dictionaryOfSetsForKeyValueDefaultValueFromModelsWhere(const std::string& key, const std::string& value,
                                                                                                           const platform::Value& defaultValue,
                                                                                                           const C& models, const Where& where, A&&... args) {
        return dictionaryOfSetsForKeyValueDefaultValueFromModelsWhereArgs(key, value, defaultValue, models, where,
                                                                          zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <ZbModelCollection C>
    static std::optional<platform::ValueDictionary> dictionaryOfSetsForKeyValueDefaultValueFromModelsFromQuery(const std::string& key,
                                                                                                               const std::string& value,
                                                                                                               const platform::Value& defaultValue,
                                                                                                               const C& models, const ZbQueryPtr& query) {
        return dictionaryOfSetsForKeyValueDefaultValueFromModelsWhereArgs(key, value, defaultValue, models, queryWhere(query), queryArgs(query));
    }

    // Key value to one value; models with a nil key or value are skipped and
    // the model enumerated last wins a shared key.
    template <ZbModelCollection C>
    static std::optional<platform::ValueDictionary> dictionaryForKeyValueFromModelsWhereArgs(const std::string& key, const std::string& value,
                                                                                             const C& models, const Where& where,
                                                                                             const platform::Value& args) {
        // The walk runs over the set of passing models and not over the caller's collection. For
        // two models with the key a and the values 1 and 2 the answer holds whichever the set
        // yields last, so passing a sorted array does not control the winner.
        return dictionaryFromModels(key, value, models, where, args, [](platform::ValueDictionary& out, const platform::Value& k, platform::Value v) {
            if (!v.isNull()) out.set(k, std::move(v));
        });
    }
    template <ZbModelCollection C, class... A>
    static std::optional<platform::ValueDictionary> dictionaryForKeyValueFromModelsWhere(const std::string& key, const std::string& value, const C& models,
                                                                                         const Where& where, A&&... args) {
        return dictionaryForKeyValueFromModelsWhereArgs(key, value, models, where, zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <ZbModelCollection C>
    static std::optional<platform::ValueDictionary> dictionaryForKeyValueFromModelsFromQuery(const std::string& key, const std::string& value,
                                                                                             const C& models, const ZbQueryPtr& query) {
        return dictionaryForKeyValueFromModelsWhereArgs(key, value, models, queryWhere(query), queryArgs(query));
    }

    // Key value to the set of models.
    template <ZbModelCollection C, class... A>
    static std::optional<platform::ValueDictionary> dictionaryOfModelsForKeyFromModelsWhere(const std::string& key, const C& models, const Where& where,
                                                                                            A&&... args) {
        // With ZbSelf as the value name the walk stores the model itself and reads no value
        // getter. That value is not nil, so the null default goes unused. Models m1 and m2 with
        // the key 4 and m3 with the key 9 give {4: {m1, m2}, 9: {m3}}.
        return dictionaryOfSetsForKeyValueDefaultValueFromModelsWhereArgs(key, ZbSelf, platform::Value(), models, where,
                                                                          zb_model_queries::gathered(where, std::forward<A>(args)...));
    }
    template <ZbModelCollection C>
    static std::optional<platform::ValueDictionary> dictionaryOfModelsForKeyFromModelsFromQuery(const std::string& key, const C& models,
                                                                                                const ZbQueryPtr& query) {
        return dictionaryOfSetsForKeyValueDefaultValueFromModelsFromQuery(key, ZbSelf, platform::Value(), models, query);
    }

    // ===== Models, ids and addresses =====

    // nullptr for no models.
    template <ZbModelCollection C>
    static std::shared_ptr<ZbRidList> modelIdListForModels(const C& models) {
        // An empty collection gives nullptr, but a collection of nothing except null pointers
        // gives a list without ids. Callers have to allow for both, as modelsForIdListFromDatabase
        // does in its first check.
        if (models.empty()) return nullptr;
        auto list = std::make_shared<ZbRidList>();
        for (const ZbModelPtr& m : models) {
            if (m) list->setRid(m->modelId());
        }
        return list;
    }
    template <ZbModelCollection C>
    static platform::ValueSet modelIdsForModels(const C& models) {
        platform::ValueSet ids;
        for (const ZbModelPtr& m : models) {
            // The ids are boxed for use in a ValueSet, and null entries are skipped. In contrast
            // to the list form above, an empty collection gives an empty set here, so there is no
            // null to test.
            if (m) ids.insert(m->modelIdAsNumber());
        }
        return ids;
    }
    template <ZbModelCollection C>
    static platform::ValueSet addressesForModels(const C& models) {
        platform::ValueSet addresses;
        for (const ZbModelPtr& m : models) {
            if (m) addresses.insert(platform::Value(m->address()));
        }
        return addresses;
    }
    // The first database of the models that is not the placeholder; else the
    // last one looked at (the placeholder when all were dropped); nullptr for
    // no models.
    template <ZbModelCollection C>
    static DatabasePtr databaseForModels(const C& models) {
        // Databases in the order placeholder, A, B answer A and leave B unseen. Placeholder twice
        // answers the placeholder, and a model without a database at the end answers nullptr. So
        // callers must check for both nullptr and the placeholder, as deleteModels does.
        DatabasePtr last;
        for (const ZbModelPtr& m : models) {
            if (!m) continue;
            last = m->database();
            if (last && last != ZbDatabase::noDatabase()) return last;
        }
        return last;
    }
    // The first model (any member of a set); nullptr when empty.
    template <ZbModelCollection C>
    static ZbModelPtr anyModel(const C& models) {
        // For a set this is whatever the set enumerates first. If a collection mixes models of
        // different entities, that choice decides whose filter judges the clause, so keep
        // collections to one entity.
        return models.empty() ? nullptr : *models.begin();
    }

    // Boxed ids or a row-id list to addresses in the class's entity.
    static platform::ValueSet addressesForModelIdsFromDatabase(const platform::Value& ids, const DatabasePtr& db) {
        return zb_model_queries::onEntity<platform::ValueSet>(entityIn(db), [&](ZbEntity& e) { return e.addressesForModelIds(ids); });
    }

    // The models of the addresses, each group of one database uuid loaded
    // from that database; addresses of databases that are not found add
    // nothing. nil when nothing was found.
    template <class Addresses>
    static std::optional<ZbModelSet> modelsForAddresses(const Addresses& addresses) {
        // The groups keep the order in which their uuids first appear, and a linear search finds
        // them, which is cheap for the few databases to be expected. The addresses (A, 1), (B, 7)
        // and (A, 3) become A with 1 and 3 and B with 7, so two loads are made instead of three.
        std::vector<std::pair<std::string, std::shared_ptr<ZbRidList>>> groups;
        for (const auto& element : addresses) {
            std::shared_ptr<ZbAddress> a = zb_model_queries::addressOf(element);
            // An address needs both a database uuid and a model id to name a row. One that lacks
            // either is passed over, and the remaining addresses are still answered.
            if (!a || !a->databaseUuid() || a->modelIdAsNumber().isNull()) continue;
            auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == *a->databaseUuid(); });
            // Inserting may move the vector's storage and leave the old iterator dangling, so it
            // is replaced by the one that insert returns before the id is added below.
            if (it == groups.end()) it = groups.insert(groups.end(), {*a->databaseUuid(), std::make_shared<ZbRidList>()});
            it->second->setRid(a->modelId());
        }
        std::optional<ZbModelSet> answer;
        for (const auto& [uuid, ids] : groups) {
            DatabasePtr db = ZbDatabase::databaseForUuid(uuid);
            // The null test does more than spare a call. For the methods below nullptr means the
            // class's default database, so passing it on would load the same row ids from there
            // and answer unrelated models.
            if (!db || db == ZbDatabase::noDatabase()) continue;
            std::optional<ZbModelSet> models = modelsForIdListFromDatabase(ids.get(), db);
            if (!models) continue;
            // The first group's set is moved in and later ones are merged into it. The answer
            // stays nullopt until a group has produced a set, which is how "nothing was found"
            // reaches the caller.
            if (!answer) {
                answer = std::move(models);
            } else {
                answer->insert(models->begin(), models->end());
            }
        }
        return answer;
    }
    static ZbModelPtr modelForAddress(const std::shared_ptr<ZbAddress>& address) {
        if (!address || !address->databaseUuid()) return nullptr;
        DatabasePtr db = ZbDatabase::databaseForUuid(*address->databaseUuid());
        // Same reason as in modelsForAddresses: a nullptr handed on would select the default
        // database, where the id may belong to a different row. An address without an id needs no
        // test here, since modelForIdFromDatabase answers nullptr for a null id.
        if (!db || db == ZbDatabase::noDatabase()) return nullptr;
        return modelForIdFromDatabase(address->modelIdAsNumber(), db);
    }

    static std::optional<ZbModelSet> modelsForIdListFromDatabase(const ZbRidList* list, const DatabasePtr& db) {
        // Tested before the entity is looked up, so that a null or empty list costs nothing. The
        // list is borrowed: this method neither keeps nor frees it, and modelsForAddresses passes
        // in lists that it owns itself.
        if (!list || list->isEmpty()) return std::nullopt;
        return zb_model_queries::onEntity<std::optional<ZbModelSet>>(entityIn(db), [&](ZbEntity& e) { return e.modelsForIdList(list); });
    }
    static std::optional<ZbModelSet> modelsForIdList(const ZbRidList* list) { return modelsForIdListFromDatabase(list, nullptr); }
    // Boxed ids (an array or set) or a row-id list.
    static std::optional<ZbModelSet> modelsForIdsFromDatabase(const platform::Value& ids, const DatabasePtr& db) {
        // A row-id list arrives boxed as an object and is recognised by its type, then takes the
        // path for lists. The local shared pointer keeps it alive during that call. Other values
        // are counted as collections of boxed ids.
        if (auto list = ids.objectAs<ZbRidList>()) return modelsForIdListFromDatabase(list.get(), db);
        if (zb_model_queries::elementCount(ids) == 0) return std::nullopt;
        return zb_model_queries::onEntity<std::optional<ZbModelSet>>(entityIn(db), [&](ZbEntity& e) { return e.modelsForIds(ids); });
    }
    static std::optional<ZbModelSet> modelsForIds(const platform::Value& ids) { return modelsForIdsFromDatabase(ids, nullptr); }
    static ZbModelPtr modelForIdFromDatabase(const platform::Value& modelId, const DatabasePtr& db) {
        // Callers rely on this test to pass ids on unchecked, among them modelForAddress, whose
        // address may have none.
        if (modelId.isNull()) return nullptr;
        return zb_model_queries::onEntity<ZbModelPtr>(entityIn(db), [&](ZbEntity& e) { return e.modelForId(modelId); });
    }
    static ZbModelPtr modelForId(const platform::Value& modelId) { return modelForIdFromDatabase(modelId, nullptr); }

    // Takes the models out of the row-id indexes and deletes their rows
    // through this class's entity. Nothing at all on a read-only database,
    // whose rows stay and so stay indexed.
    template <ZbModelCollection C>
    static void deleteModels(const C& models) {
        if (models.empty()) return;
        // One database is used for the whole collection: the first real one found among the
        // models. The models must therefore share it; delete those of two databases in two calls.
        DatabasePtr db = databaseForModels(models);
        // These tests have to come before the loop, because willBeDeleted already changes the
        // models. Leaving later would take models out of the indexes although their rows remain.
        if (!db || db == ZbDatabase::noDatabase() || db->readOnly()) return;
        for (const ZbModelPtr& m : models) {
            // Done for the whole collection before the rows are deleted. In the other order a
            // look-up by row id in between could still hand out a model whose row is gone.
            if (m) m->willBeDeleted();
        }
        if (auto e = db->entityForClass(&T::staticClass())) e->deleteModels(models);
    }

    // ===== Uuid look-ups =====
    // Uuid collections are array or set values of strings.

    // The cached model of the uuid, else the one loaded with "uuid=?".
    static ZbModelPtr modelForUuidFromDatabase(const std::optional<std::string>& uuid, const DatabasePtr& db) {
        // A missing uuid ends here, before an entity is looked up. modelIdForUuidFromDatabase
        // depends on this and passes its own optional on unchecked.
        if (!uuid) return nullptr;
        return zb_model_queries::onEntity<ZbModelPtr>(entityIn(db), [&](ZbEntity& e) { return e.modelForUuid(uuid); });
    }
    static ZbModelPtr modelForUuid(const std::optional<std::string>& uuid) { return modelForUuidFromDatabase(uuid, nullptr); }

    // The cached models, and one "uuid in (#?)" statement for the uuids not
    // cached (for all of them when none was). nil for no uuids.
    static std::optional<ZbModelSet> modelsForUuidsFromDatabase(const platform::Value& uuids, const DatabasePtr& db) {
        if (zb_model_queries::elementCount(uuids) == 0) return std::nullopt;
        // The entity is resolved once and kept for the whole call, so the cache and the statement
        // below belong to the same database.
        std::shared_ptr<ZbEntity> entity = entityIn(db);
        if (!entity) return std::nullopt;
        platform::Array missing;
        missing.reserve(zb_model_queries::elementCount(uuids));
        // Splits the uuids: the models at hand are answered, and the uuids without one are put
        // into missing. A nullopt answer is different from an empty set; it ends the method
        // without a statement.
        std::optional<ZbModelSet> cached = entity->cachedModelsForUuidsUuidsNotFound(uuids, &missing);
        if (!cached) return std::nullopt;
        if (missing.empty()) return cached;
        // When nothing was cached, the uuids to load are the ones that were passed in, so the
        // caller's value is used as it is and no merge is needed.
        if (cached->empty()) return entity->modelsForUuids(uuids);
        // Of the uuids u1, u2 and u3 with u2 cached, missing holds u1 and u3; one statement loads
        // those two and they join the cached model. missing is not read again, so it can be moved.
        // If the statement answers nullopt, the cached models are still returned.
        if (std::optional<ZbModelSet> loaded = entity->modelsForUuids(platform::Value(std::move(missing)))) cached->insert(loaded->begin(), loaded->end());
        return cached;
    }
    static std::optional<ZbModelSet> modelsForUuids(const platform::Value& uuids) { return modelsForUuidsFromDatabase(uuids, nullptr); }

    // The models in the order of the uuids (twice for a uuid given twice),
    // taken from what modelsForUuids answered; nil when none was found.
    static std::optional<ZbModelArray> orderedModelsForUuidsFromDatabase(const platform::Value& uuids, const DatabasePtr& db) {
        std::optional<ZbModelSet> models = modelsForUuidsFromDatabase(uuids, db);
        if (!models) return std::nullopt;
        // The models come back as a set, which says nothing of the order asked for, so they are
        // indexed by uuid and picked out again. The map shares ownership of the models, and the
        // look-up takes constant time on average for a uuid.
        std::unordered_map<std::string, ZbModelPtr> byUuid;
        byUuid.reserve(models->size());
        for (const ZbModelPtr& m : *models) {
            // emplace keeps the entry already there, so of two models with the same uuid the one
            // met first is used. Null models and models without a uuid are left out.
            if (std::optional<std::string> u = m ? m->uuid() : std::nullopt) byUuid.emplace(std::move(*u), m);
        }
        ZbModelArray ordered;
        // For the uuids [b, a, b, x] with models for a and b the answer is [b, a, b]. A uuid
        // without a model leaves no gap, so positions in the answer need not match positions in
        // the input. If the uuids are given as a set, the order is that of the set.
        zb_model_queries::forEachElement(uuids, [&](const platform::Value& u) {
            if (!u.isString()) return;
            auto it = byUuid.find(u.string());
            if (it != byUuid.end()) ordered.push_back(it->second);
        });
        if (ordered.empty()) return std::nullopt;
        return ordered;
    }
    static std::optional<ZbModelArray> orderedModelsForUuids(const platform::Value& uuids) { return orderedModelsForUuidsFromDatabase(uuids, nullptr); }

    // The boxed id of the uuid's model (which is loaded); null when none.
    static platform::Value modelIdForUuidFromDatabase(const std::optional<std::string>& uuid, const DatabasePtr& db) {
        // Goes through the model, so a uuid that is not cached costs a full load of its row. To
        // get ids without loading models use modelIdsForUuids.
        ZbModelPtr m = modelForUuidFromDatabase(uuid, db);
        return m ? m->modelIdAsNumber() : platform::Value();
    }
    static platform::Value modelIdForUuid(const std::optional<std::string>& uuid) { return modelIdForUuidFromDatabase(uuid, nullptr); }

    // Always one statement, whatever is cached.
    static platform::ValueSet modelIdsForUuidsFromDatabase(const platform::Value& uuids, const DatabasePtr& db) {
        if (zb_model_queries::elementCount(uuids) == 0) return {};
        // The clause has a single question mark, so the whole collection is gathered as one
        // argument, whether it holds one uuid or a hundred. A nullopt answer becomes an empty set,
        // and callers have no optional to unpack.
        return modelIdsFromDatabaseWhere(db, kUuidInList, uuids).value_or(platform::ValueSet{});
    }
    static platform::ValueSet modelIdsForUuids(const platform::Value& uuids) { return modelIdsForUuidsFromDatabase(uuids, nullptr); }

    // No statement when every uuid is cached; otherwise one for all of them.
    static std::shared_ptr<ZbRidList> modelIdListForUuidsFromDatabase(const platform::Value& uuids, const DatabasePtr& db) {
        // Makes a new list at each call, so a caller may add to its answer without changing that
        // of another. The exits below use it in place of nullptr, and the result can be used
        // without a null test.
        auto empty = [] { return std::make_shared<ZbRidList>(); };
        if (zb_model_queries::elementCount(uuids) == 0) return empty();
        std::shared_ptr<ZbEntity> entity = entityIn(db);
        if (!entity) return empty();
        platform::Array missing;
        std::optional<ZbModelSet> cached = entity->cachedModelsForUuidsUuidsNotFound(uuids, &missing);
        // With nothing missing, the ids are read from the cached models. If even one uuid is
        // missing, the cached models are dropped and the statement asks for the full collection:
        // with three uuids and two of them cached it still names three. The answer then comes from
        // one source and needs no merge.
        if (missing.empty()) {
            auto list = empty();
            if (!cached) return list;
            // No clause is given, so the cached models pass untested and their ids are read
            // through the field getter. This needs an entity for T in the models' database;
            // without one the list stays empty.
            if (std::optional<platform::ValueSet> ids = selectDistinctFromModelsWhereArgs(ZbModelId, *cached, std::nullopt, platform::Value())) {
                for (const platform::Value& id : *ids) list->setRid(id.unsignedLongLongValue());
            }
            return list;
        }
        // May be null, as with the other row-id list queries, which is why the return below
        // replaces it by an empty list.
        std::shared_ptr<ZbRidList> list = modelIdListFromDatabaseWhere(db, kUuidInList, uuids);
        return list ? list : empty();
    }
    static std::shared_ptr<ZbRidList> modelIdListForUuids(const platform::Value& uuids) { return modelIdListForUuidsFromDatabase(uuids, nullptr); }

    // Boxed ids or a row-id list: the uuids of the cached models, and one
    // "rowId in (#?)" statement for the ids not cached.
    static platform::ValueSet uuidsForModelIdsFromDatabase(const platform::Value& ids, const DatabasePtr& db) {
        if (zb_model_queries::elementCount(ids) == 0) return {};
        std::shared_ptr<ZbEntity> entity = entityIn(db);
        if (!entity) return {};
        // Created before the look-up because the look-up gets the address of this pointer, and the
        // list is read afterwards without a null test.
        auto missing = std::make_shared<ZbRidList>();
        std::optional<ZbModelSet> cached = entity->cachedModelsForIdsNotFound(ids, &missing);
        // Uuids of cached models are read from the objects and cost no statement. Cached models
        // without a uuid add nothing, and since their ids count as found, they are not asked for
        // again.
        platform::ValueSet uuids = cached ? uuidsForModels(*cached) : platform::ValueSet{};
        if (!missing->isEmpty()) {
            // For the ids 1, 2 and 3 with 2 cached, the list holds 1 and 3 and is bound as one
            // argument, so one statement covers both. Its uuids join those read from the cache,
            // and the set removes repeats.
            if (std::optional<platform::ValueSet> found = modelUuidsFromDatabaseWhere(db, kRowIdInList, missing)) {
                for (const platform::Value& u : *found) uuids.insert(u);
            }
        }
        return uuids;
    }
    static platform::ValueSet uuidsForModelIds(const platform::Value& ids) { return uuidsForModelIdsFromDatabase(ids, nullptr); }

    template <ZbModelCollection C>
    static platform::ValueSet uuidsForModels(const C& models) {
        platform::ValueSet uuids;
        for (const ZbModelPtr& m : models) {
            // A null model and a model without a uuid are treated alike and skipped, so the answer
            // can be smaller than the collection.
            if (std::optional<std::string> u = m ? m->uuid() : std::nullopt) uuids.insert(platform::Value(std::move(*u)));
        }
        return uuids;
    }

private:
    // Both clauses hold exactly one question mark, so exactly one argument, the complete
    // collection or list, goes with each. A second placeholder would shift the arguments in the
    // methods that use them.
    static constexpr const char* kUuidInList = "uuid in (#?)";
    static constexpr const char* kRowIdInList = "rowId in (#?)";

    // Names T and not the class in Base, so a subclass with its own mix-in resolves its own entity
    // even though its parent has helpers of the same names. Both helpers are private to their
    // layer.
    static std::shared_ptr<ZbEntity> entityIn(const DatabasePtr& db) { return zb_model_queries::entityForClassInDatabase(T::staticClass(), db); }
    static std::shared_ptr<ZbEntity> entityFor(const ZbQueryPtr& query) { return zb_model_queries::entityForClassFromQuery(T::staticClass(), query); }

    // A null query becomes a missing clause, which the in-memory forms read as "let the models
    // pass". queryArgs below pairs it with a null value, so the two always fit together.
    static Where queryWhere(const ZbQueryPtr& query) { return query ? query->where() : Where(std::nullopt); }
    static platform::Value queryArgs(const ZbQueryPtr& query) { return query ? query->args() : platform::Value(); }

    // Asks the model's own entity, not the one registered for T, since a collection may be handed
    // to a method of a parent class. A null answer has more than one cause (no entity, no clause,
    // a clause not compiled, no filter maker), so the callers go on to passingThroughSql to tell
    // them apart.
    static ZbEntityMemoryFilterPtr filterFor(const ZbModel& model, const Where& where) {
        std::shared_ptr<ZbEntity> entity = model.databaseEntity();
        return entity ? entity->inMemoryFilterForWhere(where) : nullptr;
    }
    // The models, in collection order, whose rows match the clause; nullopt
    // when the entity compiles clauses in memory or there is no clause.
    template <ZbModelCollection C>
    static std::optional<ZbModelArray> passingThroughSql(const ZbModel& first, const C& models, const Where& where, const platform::Value& args) {
        std::shared_ptr<ZbEntity> entity = first.databaseEntity();
        // A filter maker keeps SQL out of it: if the entity has one and still gave no filter, the
        // clause was outside the grammar, and by the rule above it lets the models pass. The test
        // of where also guards the dereference further down.
        if (!entity || !where || entity->memoryFilterMaker()) return std::nullopt;
        auto ids = std::make_shared<ZbRidList>();
        for (const ZbModelPtr& m : models) {
            if (m) ids->setRid(m->modelId());
        }
        // Copies the arguments, because one more is added and the caller's value must stay
        // unchanged. A value that is not an array counts as no arguments.
        platform::Array all = args.isArray() ? args.array() : platform::Array{};
        // The row-id list goes last because its question mark is the last one in the combined
        // clause. In front, it would be bound to the first placeholder of the caller's clause.
        all.push_back(platform::Value(ids));
        // The parentheses are needed because "and" binds tighter than "or". The clause "a=1 or
        // b=2" would otherwise read as a=1 or (b=2 and the row-id test), and rows outside the
        // collection would match. The row-id part limits the statement to rows of the given
        // models.
        std::shared_ptr<ZbRidList> matching =
            entity->modelIdListWhereArgs("(" + *where + ") and " + kRowIdInList, platform::Value(std::move(all)));
        ZbModelArray passing;
        for (const ZbModelPtr& m : models) {
            // The given models are walked again and tested against the matching ids, so the answer
            // holds the caller's own instances, in their order and with repeats. A null list of
            // matches means that none passes.
            if (m && matching && matching->isSet(m->modelId())) passing.push_back(m);
        }
        return passing;
    }
    template <ZbModelCollection C>
    static ZbModelArray asArray(const C& models) {
        // Decided at compile time. Both branches return a copy, so the filter can work on it
        // without touching the caller's collection; a set is laid out in its enumeration order.
        if constexpr (std::is_same_v<std::remove_cvref_t<C>, ZbModelArray>) {
            return models;
        } else {
            return ZbModelArray(models.begin(), models.end());
        }
    }

    // The common walk of the two dictionary families: the passing models'
    // key and value through the getters of the first one's entity.
    template <ZbModelCollection C, class Store>
    static std::optional<platform::ValueDictionary> dictionaryFromModels(const std::string& key, const std::string& value, const C& models,
                                                                         const Where& where, const platform::Value& args, Store&& store) {
        // The set form removes repeats first, so a model given twice is stored once. The test
        // below also makes it valid to dereference begin() when the entity is taken.
        std::optional<ZbModelSet> passing = setOfModelsWhereArgs(models, where, args);
        if (!passing || passing->empty()) return std::nullopt;
        platform::ValueDictionary out;
        std::shared_ptr<ZbEntity> entity = (*passing->begin())->databaseEntity();
        // From here on the answer is engaged even if it is empty: nullopt says that no model
        // passed, while an empty dictionary says that models passed but gave no usable keys.
        if (!entity) return out;
        // May be null for a name without a getter. Each key then reads as nil and each model is
        // skipped, which ends in an empty dictionary.
        std::shared_ptr<ZbValueSelector> keySelector = entity->valueSelectorForField(zb_model_queries::selectorNameForField(key));
        // The name for the model itself is not a field, so no getter is looked up for it and the
        // model is boxed directly in the loop.
        const bool self = value == ZbSelf;
        std::shared_ptr<ZbValueSelector> valueSelector = self ? nullptr : entity->valueSelectorForField(zb_model_queries::selectorNameForField(value));
        for (const ZbModelPtr& m : *passing) {
            platform::Value k = keySelector ? keySelector->valueFromTarget(m) : platform::Value();
            // Skipped before the value is read, so store can rely on a key that is not nil and no
            // getter is called in vain. The value may still be nil, and each store decides for
            // itself what that means.
            if (k.isNull()) continue;
            platform::Value v = self ? platform::Value(m) : (valueSelector ? valueSelector->valueFromTarget(m) : platform::Value());
            // The dictionary goes to store by reference, and the key stays in this loop's hands.
            // The value is moved because it is not needed again; store is called once per model
            // with a key, so it must not be moved itself.
            store(out, k, std::move(v));
        }
        return out;
    }
};

}  // namespace VEMB_PRISMARA_
