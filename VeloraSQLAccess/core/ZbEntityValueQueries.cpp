// The entity's value and dictionary families: column values, rows as arrays
// or dictionaries, rows and values keyed by a column, key lists and
// addresses. Same shape as ZbEntityQueries.cpp: one worker per family, the
// query forms through entity_run::fromQuery.

#include "ZbAddress.h"
#include "ZbDatabase.h"
#include "ZbEntity.h"
#include "ZbEntityRun.h"
#include "ZbKeyList.h"
#include "ZbModel.h"
#include "ZbRidList.h"
#include "ZbValueSelector.h"

inline namespace VEMB_PRISMARA_ {

using platform::Array;
using platform::Dictionary;
using platform::Value;
using platform::ValueDictionary;
using platform::ValueSet;
using entity_run::fromQuery;
using entity_run::runSelect;

namespace {

// An empty pointer with a name, for runs that offer no way to cancel: selectOneObjectWhereArgs
// hands it to runSelect.
const std::shared_ptr<ZbKCanceler> kNoCanceler;

// How one named column of a row is read: by its definition's kind, else by
// the value's storage type.
struct ColumnReader {
    std::string name;
    // Empty when the entity declares no field of that name, as with an expression. The test in
    // read is for presence, so a declared kind whose number is 0 still counts as a kind.
    std::optional<int32_t> kind;

    // The column index counts from zero in the select list, so a reader must be used at the
    // position its name had when the select was built.
    Value read(ZbKResultSet& rs, int64_t column) const {
        return kind ? ZbEntity::objectFromResultSetForTypeForColumnIndex(rs, *kind, column) : rs.objectForColumnIndex(column);
    }
};

// Keeps the order and the duplicates of the names, so index i means the same column in the readers
// and in the select. The definitions are looked up here once, before the first row, and not again
// per row.
std::vector<ColumnReader> readersFor(const ZbEntity& entity, const std::vector<std::string>& names) {
    std::vector<ColumnReader> readers;
    readers.reserve(names.size());
    for (const std::string& n : names) {
        ZbFieldDefPtr def = entity.fieldDefForField(n);
        readers.push_back({n, def ? std::optional<int32_t>(def->fieldType()) : std::nullopt});
    }
    return readers;
}

// Lets a caller read a column the entity doesn't declare. The fallback is the caller's choice:
// selectOneObjectWhereArgs takes a number, the distinct and ordered selects take text.
int32_t kindOr(const ZbEntity& entity, const std::string& name, int32_t fallback) {
    ZbFieldDefPtr def = entity.fieldDefForField(name);
    return def ? def->fieldType() : fallback;
}

// A key column must be declared and must not be a blob.
bool usableKey(const ZbFieldDefPtr& def) { return def && def->fieldType() != kDataBlob; }

}  // namespace

// ---- Two-column dictionaries ----

template <class Add>
std::optional<ValueDictionary> ZbEntity::twoColumnRun(const std::string& key, const std::string& value, const Where& where, const Value& args,
                                                      const std::shared_ptr<ZbKCanceler>& canceler, Add&& add) {
    whereUsed(where);
    ZbFieldDefPtr keyDef = fieldDefForField(key);
    ZbFieldDefPtr valueDef = fieldDefForField(value);
    // No value here means a column was refused before any SQL was made, while an empty dictionary
    // means that no row contributed. The value column may be a blob; the key may not.
    if (!usableKey(keyDef) || !valueDef) return std::nullopt;
    ValueDictionary answer;
    // The key is listed first, which fixes the column indexes 0 and 1 used in the loop below.
    ZbPreparedSqlPtr select = sqlForSelectOfWhere({key, value}, where);
    // What was gathered before an exception stands.
    runSelect(*this, select, args, canceler, false, [&](ZbKResultSet& rs) {
        while (rs.next()) {
            Value k = objectFromResultSetForTypeForColumnIndex(rs, keyDef->fieldType(), 0);
            Value v = objectFromResultSetForTypeForColumnIndex(rs, valueDef->fieldType(), 1);
            // Nulls are passed on as they are. The three callers treat them differently, so the
            // add function decides whether a row counts.
            add(answer, std::move(k), std::move(v));
        }
    });
    return answer;
}

// Gathers numbers under their key. Rows (5, 10), (5, 11), (6, 12) set 10 and 11 on the list under
// 5 and 12 on the list under 6. A value that isn't a number is skipped.
std::optional<ValueDictionary> ZbEntity::dictionaryOfListsRun(const std::string& key, const std::string& value, const Where& where, const Value& args,
                                                              const std::shared_ptr<ZbKCanceler>& canceler) {
    return twoColumnRun(key, value, where, args, canceler, [](ValueDictionary& answer, Value k, Value v) {
        // Tested before findOrInsert, so a key whose rows hold no number never gets an entry.
        if (k.isNull() || !v.isNumber()) return;
        // The slot is a reference into the answer. It starts as null, which marks the first row of
        // a key, so a list is allocated once per key and not for each row.
        Value& slot = answer.findOrInsert(k, Value());
        if (slot.isNull()) slot = Value(std::make_shared<ZbRidList>());
        slot.objectAs<ZbRidList>()->setRid(v.unsignedLongLongValue());
    });
}

std::optional<ValueDictionary> ZbEntity::dictionaryOfListsForKeyValueFromQuery(const std::string& key, const std::string& value, const ZbQueryPtr& query) {
    return fromQuery(query, [&](const Where& w, const Value& a, const auto& c) { return dictionaryOfListsRun(key, value, w, a, c); });
}

// With the default "x", rows (1, "a"), (1, NULL), (1, "a") give 1 the set {"a", "x"}. With a null
// default the second row is dropped and the set is {"a"}.
std::optional<ValueDictionary> ZbEntity::dictionaryOfSetsRun(const std::string& key, const std::string& value, const Value& defaultValue, const Where& where,
                                                             const Value& args, const std::shared_ptr<ZbKCanceler>& canceler) {
    return twoColumnRun(key, value, where, args, canceler, [&](ValueDictionary& answer, Value k, Value v) {
        // The default must go in before the null test on the next line, or rows with a null value
        // would be lost even when a default is given.
        if (v.isNull()) v = defaultValue;
        if (k.isNull() || v.isNull()) return;
        // The set is changed in place inside the answer; the empty set passed in serves just for a
        // key not seen before.
        answer.findOrInsert(k, Value(ValueSet{})).mutableSet().insert(v);
    });
}

std::optional<ValueDictionary> ZbEntity::dictionaryOfSetsForKeyValueDefaultValueFromQuery(const std::string& key, const std::string& value,
                                                                                          const Value& defaultValue, const ZbQueryPtr& query) {
    return fromQuery(query, [&](const Where& w, const Value& a, const auto& c) { return dictionaryOfSetsRun(key, value, defaultValue, w, a, c); });
}

// Holds one value per key, so rows that share a key don't add up as they do in
// dictionaryOfSetsRun. A null value turns into the default and is then set on its key like any
// other, even if an earlier row gave that key a real value.
std::optional<ValueDictionary> ZbEntity::dictionaryForKeyRun(const std::string& key, const std::string& value, const Value& defaultValue, const Where& where,
                                                             const Value& args, const std::shared_ptr<ZbKCanceler>& canceler) {
    return twoColumnRun(key, value, where, args, canceler, [&](ValueDictionary& answer, Value k, Value v) {
        if (v.isNull()) v = defaultValue;
        if (k.isNull() || v.isNull()) return;
        answer.set(k, std::move(v));
    });
}

std::optional<ValueDictionary> ZbEntity::dictionaryForKeyValueDefaultValueFromQuery(const std::string& key, const std::string& value,
                                                                                    const Value& defaultValue, const ZbQueryPtr& query) {
    return fromQuery(query, [&](const Where& w, const Value& a, const auto& c) { return dictionaryForKeyRun(key, value, defaultValue, w, a, c); });
}

// ---- Nested dictionaries ----

std::optional<ValueDictionary> ZbEntity::nestedDictionariesRun(const std::string& outerKey, const std::string& innerKey, const std::string& value,
                                                               const Where& where, const Value& args, const std::shared_ptr<ZbKCanceler>& canceler) {
    whereUsed(where);
    ZbFieldDefPtr outerDef = fieldDefForField(outerKey);
    ZbFieldDefPtr innerDef = fieldDefForField(innerKey);
    ZbFieldDefPtr valueDef = fieldDefForField(value);
    // Both keys must pass usableKey, since both end up as dictionary keys. The value needs no more
    // than a declaration, and its kind may be a blob.
    if (!usableKey(outerDef) || !usableKey(innerDef) || !valueDef) return std::nullopt;
    ValueDictionary answer;
    // The order outer key, inner key, value matches the column indexes 0, 1 and 2 read below.
    ZbPreparedSqlPtr select = sqlForSelectOfWhere({outerKey, innerKey, value}, where);
    runSelect(*this, select, args, canceler, false, [&](ZbKResultSet& rs) {
        while (rs.next()) {
            Value o = objectFromResultSetForTypeForColumnIndex(rs, outerDef->fieldType(), 0);
            Value i = objectFromResultSetForTypeForColumnIndex(rs, innerDef->fieldType(), 1);
            Value v = objectFromResultSetForTypeForColumnIndex(rs, valueDef->fieldType(), 2);
            // Skipping before findOrInsert keeps out outer keys with an empty inner dictionary: if
            // the rows of outer key 1 all have a null value, 1 is missing from the answer.
            if (o.isNull() || i.isNull() || v.isNull()) continue;
            // Rows (1, 2, "a") and (1, 3, "b") share one inner dictionary, giving 1 the entries 2
            // to "a" and 3 to "b". The inner dictionary is edited where it is stored.
            answer.findOrInsert(o, Value(ValueDictionary{})).mutableValueDictionary().set(i, std::move(v));
        }
    });
    return answer;
}

std::optional<ValueDictionary> ZbEntity::nestedDictionariesForOuterKeyInnerKeyValueFromQuery(const std::string& outerKey, const std::string& innerKey,
                                                                                             const std::string& value, const ZbQueryPtr& query) {
    return fromQuery(query, [&](const Where& w, const Value& a, const auto& c) { return nestedDictionariesRun(outerKey, innerKey, value, w, a, c); });
}

// ---- Key lists ----

ZbEntity::ZbKeyListPtr ZbEntity::keyListRun(const std::string& key, const std::string& data, const Where& where, const Value& args,
                                            const std::shared_ptr<ZbKCanceler>& canceler) {
    whereUsed(where);
    auto list = std::make_shared<ZbKeyList>();
    // Neither column is looked up among the field definitions, so unlike the dictionary families
    // this one refuses no column and reads both as plain integers.
    ZbPreparedSqlPtr select = sqlForSelectOfWhere({key, data}, where);
    // Column 0 is the key and column 1 the data, but setDataForKey takes the data first. Keep the
    // two reads crossed when changing either the select or the call.
    runSelect(*this, select, args, canceler, false, [&](ZbKResultSet& rs) {
        // 32-bit reads, sign-extended: -1 becomes the largest key.
        while (rs.next()) list->setDataForKey(static_cast<uint64_t>(rs.intForColumnIndex(1)), static_cast<uint64_t>(rs.intForColumnIndex(0)));
    });
    // A caller gets a null pointer, not an empty list, when nothing was added, and has to test for
    // it before use.
    return list->isEmpty() ? nullptr : list;
}

ZbEntity::ZbKeyListPtr ZbEntity::keyListForKeyDataFromQuery(const std::string& key, const std::string& data, const ZbQueryPtr& query) {
    return fromQuery(query, [&](const Where& w, const Value& a, const auto& c) { return keyListRun(key, data, w, a, c); });
}

// ---- Rows ----

Array ZbEntity::selectRowsRun(const std::vector<std::string>& names, bool asDictionaries, const Where& where, const Value& args,
                              const std::shared_ptr<ZbKCanceler>& canceler) {
    whereUsed(where);
    // Built from the same names as the select, so reader i belongs to column i.
    const std::vector<ColumnReader> readers = readersFor(*this, names);
    Array answer;
    ZbPreparedSqlPtr select = sqlForSelectOfWhere(names, where);
    // A row is appended whole, so an exception leaves a partial row out.
    runSelect(*this, select, args, canceler, false, [&](ZbKResultSet& rs) {
        while (rs.next()) {
            if (asDictionaries) {
                Dictionary row;
                for (size_t i = 0; i < readers.size(); ++i) {
                    Value v = readers[i].read(rs, static_cast<int64_t>(i));
                    // A null column leaves its name out of the dictionary. For names a and b, the
                    // row (1, NULL) becomes {a: 1}; a row of nulls still adds an empty dictionary,
                    // so the count of rows holds.
                    if (!v.isNull()) row.set(readers[i].name, std::move(v));
                }
                answer.emplace_back(std::move(row));
            } else {
                Array row;
                row.reserve(readers.size());
                // Nulls stay in the array form, because position is the sole link to the names:
                // (1, NULL) becomes [1, null] and index i still belongs to names[i].
                for (size_t i = 0; i < readers.size(); ++i) row.push_back(readers[i].read(rs, static_cast<int64_t>(i)));
                answer.emplace_back(std::move(row));
            }
        }
    });
    return answer;
}

Array ZbEntity::selectObjectsFromQuery(const std::vector<std::string>& names, const ZbQueryPtr& query) {
    return fromQuery(query, [&](const Where& w, const Value& a, const auto& c) { return selectRowsRun(names, false, w, a, c); });
}

Array ZbEntity::selectObjectsAsDictionariesFromQuery(const std::vector<std::string>& names, const ZbQueryPtr& query) {
    return fromQuery(query, [&](const Where& w, const Value& a, const auto& c) { return selectRowsRun(names, true, w, a, c); });
}

// Works like selectRowsRun, but files the rows under a key column. The key isn't checked with
// usableKey, so an undeclared one is read by its storage type and the answer is always a
// dictionary, possibly empty.
ValueDictionary ZbEntity::selectKeyedRowsRun(const std::vector<std::string>& names, const std::string& key, bool asDictionaries, const Where& where,
                                             const Value& args, const std::shared_ptr<ZbKCanceler>& canceler) {
    whereUsed(where);
    std::vector<std::string> columns;
    columns.reserve(names.size() + 1);
    // The key goes in front of the names, so it is column 0 and the row's own columns start at 1.
    // It shows up inside the row as well if the names list it too.
    columns.push_back(key);
    columns.insert(columns.end(), names.begin(), names.end());
    const std::vector<ColumnReader> readers = readersFor(*this, columns);
    ValueDictionary answer;
    ZbPreparedSqlPtr select = sqlForSelectOfWhere(columns, where);
    runSelect(*this, select, args, canceler, false, [&](ZbKResultSet& rs) {
        while (rs.next()) {
            Value k = readers[0].read(rs, 0);
            if (asDictionaries) {
                Dictionary row;
                for (size_t i = 1; i < readers.size(); ++i) {
                    Value v = readers[i].read(rs, static_cast<int64_t>(i));
                    if (!v.isNull()) row.set(readers[i].name, std::move(v));
                }
                // A row without a key has no place in the answer and is dropped; this is tested
                // after its columns were read.
                if (!k.isNull()) answer.set(k, Value(std::move(row)));
            } else {
                Array row;
                // Can't wrap below zero, since the key's reader is always there.
                row.reserve(readers.size() - 1);
                // Reader i fills position i - 1, so the array lines up with the caller's names and
                // doesn't hold the added key column.
                for (size_t i = 1; i < readers.size(); ++i) row.push_back(readers[i].read(rs, static_cast<int64_t>(i)));
                if (!k.isNull()) answer.set(k, Value(std::move(row)));
            }
        }
    });
    return answer;
}

ValueDictionary ZbEntity::selectDictionaryOfDictionariesForKeyFromQuery(const std::vector<std::string>& names, const std::string& key,
                                                                        const ZbQueryPtr& query) {
    return fromQuery(query, [&](const Where& w, const Value& a, const auto& c) { return selectKeyedRowsRun(names, key, true, w, a, c); });
}

ValueDictionary ZbEntity::selectDictionaryOfObjectsForKeyFromQuery(const std::vector<std::string>& names, const std::string& key, const ZbQueryPtr& query) {
    return fromQuery(query, [&](const Where& w, const Value& a, const auto& c) { return selectKeyedRowsRun(names, key, false, w, a, c); });
}

// ---- Single columns ----

Value ZbEntity::selectOneObjectWhereArgs(const std::string& column, const Where& where, const Value& args) {
    whereUsed(where);
    ZbPreparedSqlPtr select = sqlForSelectWhere(column, where);
    // An undeclared expression such as max(modelId) reads as an integer.
    const int32_t kind = kindOr(*this, column, kIntegerAsNumber);
    Value answer;
    bool caught = runSelect(*this, select, args, kNoCanceler, false, [&](ZbKResultSet& rs) {
        // Reads the first row and no further; which row that is depends on the where clause.
        if (rs.next()) answer = objectFromResultSetForTypeForColumnIndex(rs, kind, 0);
    });
    // Unlike the gathering families, this one throws away what it read when an exception was
    // caught. Null can therefore mean no row, a null column or a failed run.
    return caught ? Value() : answer;
}

Value ZbEntity::selectOneObjectFromQuery(const std::string& column, const ZbQueryPtr& query) {
    // The query's canceller is dropped here, as selectOneObjectWhereArgs has no parameter for it.
    return fromQuery(query, [&](const Where& w, const Value& a, const auto&) { return selectOneObjectWhereArgs(column, w, a); });
}

std::optional<ValueSet> ZbEntity::selectDistinctRun(const std::string& column, const Where& where, const Value& args,
                                                    const std::shared_ptr<ZbKCanceler>& canceler) {
    whereUsed(where);
    // Made (and cached) first, whichever path answers.
    ZbPreparedSqlPtr select = sqlForSelectDistinctWhere(column, where);
    const int32_t kind = kindOr(*this, column, kVarchar);
    // A complete cache can stand in for the table.
    if (allModelsLoaded()) {
        // Once a filter exists its answer is final, even when it is no value: the table isn't
        // asked as well. A clause that yields no filter falls through to the SQL below.
        if (ZbEntityMemoryFilterPtr filter = entityMemoryFilterForWhere(where)) return distinctFromLoadedModels(*filter, column, args);
    }
    // Lets writes still in the background queue reach the table before it is read. The path
    // through the loaded models returns earlier and doesn't wait.
    waitForOutstandingWrites();
    return setOfTypeWithCancelerForQueryWithArgs(kind, canceler, select, args);
}

std::optional<ValueSet> ZbEntity::distinctFromLoadedModels(const ZbEntityMemoryFilter& filter, const std::string& column, const Value& args) {
    std::optional<ZbModelSet> models = filter.filterModelsFromEntityWithArgs(weak_from_this().lock(), args);
    // No result from the filter is passed on as no value, just like a set that stays empty below.
    if (!models) return std::nullopt;
    // Models answer their id as a number under another name.
    static const std::shared_ptr<ZbValueSelector> modelIdSelector = ZbValueSelector::initWithSelectorName("modelIdAsNumber");
    std::shared_ptr<ZbValueSelector> selector = column == ZbModelId ? modelIdSelector : valueSelectorForField(column);
    ValueSet values;
    for (const ZbModelPtr& model : *models) {
        Value v = selector->valueFromTarget(model);
        if (!v.isNull()) values.insert(v);
    }
    // An empty set is never answered from here, so callers have one case to test when nothing was
    // found.
    if (values.empty()) return std::nullopt;
    return values;
}

std::optional<ValueSet> ZbEntity::selectDistinctFromQuery(const std::string& column, const ZbQueryPtr& query) {
    return fromQuery(query, [&](const Where& w, const Value& a, const auto& c) { return selectDistinctRun(column, w, a, c); });
}

std::optional<Array> ZbEntity::selectOrderedByWhereArgs(const std::string& column, const std::string& orderColumn, const Where& where, const Value& args) {
    whereUsed(where);
    // Without a clause the condition would be NULL, which no row meets.
    if (!where || !_databaseManager) return std::nullopt;
    std::optional<std::string> prefix = selectPrefixForColumn(column);
    if (!prefix) return std::nullopt;
    // The clause and the order go into the text as written: with "rank > ?" and "rank desc" it
    // ends in " where rank > ? order by rank desc". The arguments are bound later, when the query
    // runs.
    ZbPreparedSqlPtr select = ZbKPreparedSql::initWithDBSqlPrepare(_databaseManager, *prefix + " where " + *where + " order by " + orderColumn, false);
    const int32_t kind = kindOr(*this, column, kVarchar);
    // Has to come before the query runs, so that rows from queued writes are seen.
    waitForOutstandingWrites();
    return arrayOfTypeWithCancelerForQueryWithArgs(kind, nullptr, select, args);
}

// ---- Addresses ----

void ZbEntity::appendAddressesToArrayOrderedByWhereArgs(Array* array, const std::string& orderColumn, const Where& where, const Value& args) {
    whereUsed(where);
    // Returns with the array untouched. As in selectOrderedByWhereArgs, a missing clause means no
    // rows, not the whole table.
    if (!array || !where || !_databaseManager) return;
    std::optional<std::string> prefix = selectPrefixForColumn(ZbModelId);
    ZbPreparedSqlPtr select = ZbKPreparedSql::initWithDBSqlPrepare(_databaseManager, *prefix + " where " + *where + " order by " + orderColumn, false);
    waitForOutstandingWrites();
    appendAddressesToArrayWithCancelerForQueryWithArgs(array, nullptr, select, args);
}

// Expects the model id as the first column of the query. Addresses are added behind what the array
// already holds, and those added before an exception stay there.
void ZbEntity::appendAddressesToArrayWithCancelerForQueryWithArgs(Array* array, const std::shared_ptr<ZbKCanceler>& canceler, const ZbPreparedSqlPtr& query,
                                                                  const Value& args) {
    if (!array || !query) return;
    // Read once, as the addresses of one run share the same database.
    const std::string uuid = database()->uuid();
    // Declared outside the try block so that both the handler and the normal end can close it.
    ZbKResultSetPtr rs;
    try {
        rs = query->queryWithArgsCanceler(args, canceler);
        if (!rs) return;
        while (rs->next()) {
            Value id = objectFromResultSetForTypeForColumnIndex(*rs, kIntegerAsNumber, 0);
            if (!id.isNull()) array->emplace_back(std::make_shared<ZbAddress>(uuid, std::move(id)));
        }
    } catch (const platform::Exception&) {
        (void)_logErrors();
    } catch (...) {
        // Exceptions other than platform::Exception go on to the caller, so the result set is
        // closed here first.
        if (rs) rs->close();
        throw;
    }
    // Also reached after a platform::Exception, which is caught above and goes no further.
    if (rs) rs->close();
}

}  // namespace VEMB_PRISMARA_
