#pragma once
// One table of one SQLite file: its column declarations, SQL indexes and
// row-id indexes, the SQL text of its statements with their caches, single
// field reads and writes, and the hooks a table class overrides.
//
// A table class declares its columns in its constructor, in table order,
// each auto-loaded column with a binding to the record's cache<Field>
// setter; the database then registers the entity and freezes its lists.
//
// The definitions go by concern: ZbEntity.cpp (declaration, look-ups, hooks),
// ZbEntitySchema.cpp (schema, open and save, index repair), ZbEntitySql.cpp
// (statement text and caches), ZbEntityFetch.cpp (identity map, loading,
// flushing, typed reads), ZbEntityModelIds.cpp, ZbEntityWrites.cpp,
// ZbEntityQueries.cpp (the model and id query families),
// ZbEntityValueQueries.cpp (the value and dictionary families),
// ZbEntityChanges.cpp (copies, column updates, deletes) and
// ZbEntityFilters.cpp (memory filters, relationship caches and the values
// read through them). ZbEntityRun.h has the helpers the query families share.
//
// Locks: the identity map's reader-writer lock, the statement caches' and
// index table's mutexes and the entity's spin lock (next model id, all-model-id
// list) are each held for one step and never together; the flush lock is held
// for a whole flush pass, over the identity map's. None is held while SQL runs.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "SpinLock.h"
#include "Value.h"
#include "ZbEntityMemoryFilter.h"
#include "ZbFieldDef.h"
#include "ZbFieldTypes.h"
#include "ZbIdentityMap.h"
#include "ZbKDatabaseManager.h"
#include "ZbKPreparedSql.h"
#include "ZbQuery.h"
#include "ZbStatementCache.h"

namespace platform {
class ClassDescriptor;
}

inline namespace VEMB_PRISMARA_ {

class ZbAddress;
class ZbDatabase;
class ZbIterator;
class ZbKCanceler;
class ZbKResultSet;
class ZbLockedDictionary;
class ZbLockedRidList;
class ZbModel;
class ZbRelationshipCache;
class ZbRidIndex;
class ZbRidIter;
class ZbRidList;
class ZbSqlOperation;
enum class ZbRidIndexClass;

using ZbModelClass = platform::ClassDescriptor;

// Makes an index of a class for the given fields, stored through the index
// entity; nullptr when it cannot be made.
using ZbRidIndexFactory = std::shared_ptr<ZbRidIndex> (*)(ZbRidIndexClass cls, const std::vector<std::string>& fields,
                                                          const std::string& returnsIdColumn, const std::shared_ptr<ZbEntity>& indexEntity);

class ZbEntity : public platform::Object, public std::enable_shared_from_this<ZbEntity> {
public:
    // initWithTableName:forDatabaseManager:forDatabase:. The entity keeps the
    // database without owning it.
    ZbEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
    // initWithTableName:forDatabaseManager: the process default database (none: no database).
    ZbEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager);
    ~ZbEntity() override;
    ZbEntity(const ZbEntity&) = delete;
    ZbEntity& operator=(const ZbEntity&) = delete;

    // ---- Declaration (from a table class's constructor) ----
    void addFieldWithType(const std::string& name, int32_t type, ZbColumnBinding binding = {});
    void addFieldWithTypeOptions(const std::string& name, int32_t type, int32_t options, ZbColumnBinding binding = {});
    void addFieldWithTypeChangeMask(const std::string& name, int32_t type, uint64_t changeMask, ZbColumnBinding binding = {});
    void addFieldWithTypeOptionsChangeMask(const std::string& name, int32_t type, int32_t options, uint64_t changeMask,
                                           ZbColumnBinding binding = {});
    void addDerivedFieldWithType(const std::string& expression, int32_t type);
    void addMultiColumnIndexUnique(const std::vector<std::string>& columns, bool unique);
    void addRidIndexForFieldOptions(const std::string& fieldName, int32_t options);
    void addRidIndexForFields(const std::vector<std::string>& fieldNames);
    void addRidIndexForIndexName(const std::shared_ptr<ZbRidIndex>& index, const std::string& name);
    void addRidIndexForFieldName(const std::shared_ptr<ZbRidIndex>& index, const std::string& fieldName);
    // The table of the row-id indexes; set it before declaring indexed fields.
    void setRidIndexEntity(std::shared_ptr<ZbEntity> entity) { _ridIndexEntity = std::move(entity); }
    const std::shared_ptr<ZbEntity>& ridIndexEntity() const { return _ridIndexEntity; }
    // What makes the indexes of the fields declared after it (by default
    // ZbRidIndexEntity::makeStandardIndex); nullptr declares none.
    void setRidIndexFactory(ZbRidIndexFactory factory) { _ridIndexFactory = factory; }
    // The id column the row-id index table returns.
    virtual std::string returnsIdColumn() const { return ZbModelId; }
    bool returnsIdsForColumn(const std::string& column) const { return returnsIdColumn() == column; }
    void setModelClass(const ZbModelClass* modelClass);
    const ZbModelClass* modelClass() const { return _modelClass; }

    // The index class a field of this kind and options gets.
    static ZbRidIndexClass ridIndexClassForFieldOptions(int32_t type, int32_t options);

    // Builds the two column lists; the database calls it when it registers
    // the entity. In a table using column bindings every auto-loaded column
    // but modelId must have one (checked in debug builds).
    void freezeColumnLists();
    // Auto-loaded columns after modelId without a binding (a table class's mistake).
    std::vector<std::string> autoLoadColumnsWithoutBinding() const;
    // Table classes whose rows load through the column bindings answer true.
    virtual bool usesColumnBindings() const { return false; }

    // ---- Schema ----
    virtual bool createTableIfMissing();
    bool createIndexOnField(const std::string& fieldName);
    int64_t createIndexOnColumnNamesUnique(const std::vector<std::string>& columns, bool unique);
    std::string createTableSql() const;

    // ---- Field lookups ----
    ZbFieldDefPtr fieldDefForField(const std::string& name) const;
    std::vector<ZbFieldDefPtr> fieldDefsForFields(const std::vector<std::string>& names) const;
    int32_t typeForField(const std::string& name) const;
    platform::Array fieldTypesForFields(const std::vector<std::string>& names) const;
    bool hasIndexForField(const std::string& name) const;
    std::shared_ptr<ZbValueSelector> valueSelectorForField(const std::string& name) const;
    uint64_t changeMaskForField(const std::string& name) const;
    const std::vector<ZbFieldDefPtr>& fieldDefs() const { return _fieldDefs; }
    const std::vector<ZbFieldDefPtr>& derivedFieldDefs() const { return _derivedFieldDefs; }
    const std::vector<std::string>& fieldNames() const { return _fieldNames; }
    std::optional<std::string> primaryKeyField() const { return _primaryKeyField; }
    std::vector<std::string> autoLoadFields() const;
    // The auto-loaded definitions in declaration order (the default select list).
    std::vector<ZbFieldDefPtr> autoLoadFieldDefs() const;
    const std::string& allFieldsList();
    const std::string& autoLoadFieldList();
    const std::string& tableName() const { return _tableName; }
    const std::shared_ptr<ZbKDatabaseManager>& databaseMgr() const { return _databaseManager; }
    // The owning database; the no-database placeholder once it is gone.
    std::shared_ptr<ZbDatabase> database() const;
    const std::vector<std::vector<std::string>>& multiColumnIndexes() const { return _multiColumnIndexes; }
    const std::vector<std::vector<std::string>>& uniqueMultiColumnIndexes() const { return _uniqueMultiColumnIndexes; }

    // ---- Row-id index look-ups ----
    std::vector<std::shared_ptr<ZbRidIndex>> ridIndexes() const;
    std::shared_ptr<ZbRidIndex> ridIndexForIndexName(const std::string& name) const;
    std::shared_ptr<ZbRidIndex> ridIndexForFieldName(const std::string& fieldName) const;
    std::vector<std::shared_ptr<ZbRidIndex>> ridIndexesForFieldName(const std::string& fieldName) const;
    // The list of the named index for a value; nullptr when there is no such
    // index or no row has the value.
    std::shared_ptr<ZbRidList> ridIndexListForIndexNameValue(const std::string& name, const platform::Value& value) const;
    // The same for the named boolean index; nullptr for an index of another class.
    std::shared_ptr<ZbRidList> ridIndexListForIndexNameBoolValue(const std::string& name, bool value) const;

    // ---- Flags ----
    bool hasModelIdField() const { return _hasModelIdField; }
    bool hasUuidField() const { return _hasUuidField; }
    bool hasCreateDateField() const { return _hasCreateDateField; }
    bool hasModDateField() const { return _hasModDateField; }
    bool hasIsInTrashField() const { return _hasIsInTrashField; }
    bool supportsOpenClose() const { return _supportsOpenClose; }
    void setHasInfoDictionary(bool v) { _hasInfoDictionary = v; }
    bool hasInfoDictionary() const { return _hasInfoDictionary; }
    void setCanCreateModels(bool v) { _canCreateModels.store(v); }
    bool canCreateModels() const { return _canCreateModels.load(); }
    virtual void setCanPrepareSql(bool v) { _canPrepareSql.store(v); }
    bool canPrepareSql() const { return _canPrepareSql.load(); }
    virtual void setEntityIsClosing(bool v) { _entityIsClosing.store(v); }
    bool entityIsClosing() const { return _entityIsClosing.load(); }
    void setAllModelsLoaded(bool v) { _allModelsLoaded.store(v); }
    bool allModelsLoaded() const { return _allModelsLoaded.load(); }
    void setFlushModelCount(uint64_t v) { _flushModelCount.store(v); }
    uint64_t flushModelCount() const { return _flushModelCount.load(); }
    // YES also starts a new flush cursor at the beginning of the cached ids.
    void setCanFlushModels(bool v);
    bool canFlushModels() const { return _canFlushModels.load(); }

    // ---- Hooks ----
    virtual ZbModelPtr loadModelFromResultSet(ZbKResultSet& rs);
    virtual void persistModel(ZbModel& model);
    virtual void updateModel(ZbModel& model);
    virtual void willDeleteModel(ZbModel& model);
    virtual std::optional<std::string> infoDictionaryColumns() const { return std::nullopt; }
    virtual platform::Value loadInfoDictionariesFromResultSet(ZbKResultSet& rs);
    virtual void setupIntrospection() {}
    virtual void whereUsed(const std::optional<std::string>& where);
    virtual void reportCachedSql() {}
    virtual std::vector<std::string> persistFields() const { return autoLoadFields(); }

    // ---- Identity map ----
    // One owning entry per row id; the by-uuid map and the id list follow it
    // in the same locked step. While the entity closes nothing is entered.
    virtual void cacheModel(const ZbModelPtr& model);
    // Removes the entries that hold this very model and detaches it.
    virtual void uncacheModel(ZbModel& model);
    // The same, only while nobody but the identity map and `otherHolders`
    // references holds the model, tested in the same locked step. Answers
    // whether it was taken out.
    bool uncacheModelIfHeldOnlyBy(ZbModel& model, long otherHolders);
    void uncacheModels(const ZbModelArray& models);
    virtual void uncacheAllModels();
    // Lookups that mark the model recently used (hasCachedModelForModelId does not).
    ZbModelPtr cachedModelForId(uint64_t modelId);
    ZbModelPtr cachedModelForIdNumber(const platform::Value& modelId);
    ZbModelPtr hasCachedModelForModelId(const platform::Value& modelId) const;
    ZbModelPtr cachedModelForUuid(const std::optional<std::string>& uuid);
    // The cached part of a request; ids not cached go to *notFound, made at
    // the first miss when not given one. nullopt when nothing was cached.
    std::optional<ZbModelSet> cachedModelsForIdListNotFound(const ZbRidList* list, std::shared_ptr<ZbRidList>* notFound);
    // Boxed ids (an array or set) or a row-id list.
    std::optional<ZbModelSet> cachedModelsForIdsNotFound(const platform::Value& ids, std::shared_ptr<ZbRidList>* notFound);
    // An empty set when nothing was cached; nullopt for no uuids or while closing.
    std::optional<ZbModelSet> cachedModelsForUuidsUuidsNotFound(const platform::Value& uuids, platform::Array* uuidsNotFound);
    void resetUuidForModelFromUuid(ZbModel& model, const std::optional<std::string>& oldUuid);
    ZbModelArray allCachedModels() const;
    uint64_t cachedModelCount() const;
    // A snapshot: walk it with no lock held.
    ZbModelSet cachedModels() const;
    const std::shared_ptr<ZbLockedRidList>& allCachedModelIdList() const { return _identityMap.idList(); }

    // ---- Loading and fetching ----
    // Column 0 of every row is the model id. nullopt when no row gave a model.
    // Room for expectedRows models is made at the first.
    virtual std::optional<ZbModelSet> loadModelsFromResultSetLimit(ZbKResultSet& rs, uint64_t limit, uint64_t expectedRows = 0);
    std::optional<ZbModelArray> loadArrayOfModelsFromResultSetLimit(ZbKResultSet& rs, uint64_t limit);
    // For a models query without a where clause, after its rows were loaded:
    // marks all models loaded only when the rows were read to the end.
    void setAllModelsLoadedIfReadToEnd(const ZbKResultSet& rs);
    // Result sets of ids only; never nil.
    ZbModelSet loadModelsFromIdResultSetLimit(ZbKResultSet& rs, uint64_t limit);
    ZbModelPtr modelForId(const platform::Value& modelId);
    ZbModelPtr modelForUuid(const std::optional<std::string>& uuid);
    std::optional<ZbModelSet> modelsForIdList(const ZbRidList* list) { return modelsForIdListWithCanceler(list, nullptr); }
    std::optional<ZbModelSet> modelsForIdListWithCanceler(const ZbRidList* list, const std::shared_ptr<ZbKCanceler>& canceler);
    std::optional<ZbModelSet> modelsForIds(const platform::Value& ids) { return modelsForIdsWithCanceler(ids, nullptr); }
    std::optional<ZbModelSet> modelsForIdsWithCanceler(const platform::Value& ids, const std::shared_ptr<ZbKCanceler>& canceler);
    std::optional<ZbModelSet> modelsForUuids(const platform::Value& uuids) { return modelsForUuidsWithCanceler(uuids, nullptr); }
    std::optional<ZbModelSet> modelsForUuidsWithCanceler(const platform::Value& uuids, const std::shared_ptr<ZbKCanceler>& canceler);
    std::shared_ptr<ZbAddress> addressForModelId(const platform::Value& modelId);
    // A set of address objects.
    platform::ValueSet addressesForModelIds(const platform::Value& ids);
    // Id lists of at least this many missing ids are fetched in runs of at
    // most this many (whole chunks of 1024). Tests lower it.
    static uint64_t idListFetchLimit();
    static void setIdListFetchLimit(uint64_t limit);

    // ---- Flushing ----
    // One pass over at most flushModelCount cached ids, resuming where the
    // last pass stopped; recently used models are spared and unmarked.
    void flushModels(bool aggressive = false);
    void flushAllModels();
    static void flushModelsOf(const ZbModelArray& models);
    static void flushModelsAggressively(const ZbModelArray& models);

    // ---- Deletion bookkeeping (before the delete statement is queued) ----
    void deleteOfModelObjectWithIdDeleteInfoDictionary(const platform::Value& modelId, bool deleteInfoDictionary);
    void deleteOfModelObjectWithId(const platform::Value& modelId) { deleteOfModelObjectWithIdDeleteInfoDictionary(modelId, true); }
    // Boxed ids (an array or set) or a row-id list.
    void deleteOfModelsWithIdsDeleteInfoDictionary(const platform::Value& ids, bool deleteInfoDictionary);
    void deleteOfModelsWithIds(const platform::Value& ids) { deleteOfModelsWithIdsDeleteInfoDictionary(ids, true); }
    // Marks the model deleted and deletes its row (nothing on a read-only connection).
    virtual void deleteModel(ZbModel& model);

    // ---- Open and save ----
    // Loads the row-id indexes; when their side table cannot be read (missing,
    // damaged) they are made from the table's rows instead, logged once.
    virtual void didOpenDatabase();
    virtual void willSaveDatabase();
    // Rebuilds every row-id index from the table.
    void repairRidIndexes();
    // Whether the open made the row-id indexes from the rows (above).
    bool ridIndexesMadeFromRows() const { return _ridIndexesMadeFromRows.load(); }

    // ---- Query families ----
    // Each family comes in up to three forms: variadic (`...Where`, one
    // argument after the clause for each "?"), array (`...WhereArgs`) and
    // query (`...FromQuery`). A null args value (a nil array), or a nil
    // query, runs nothing and answers what the family answers when no row
    // matches; an empty array runs the statement with every "?" null.
    using Where = ZbQuery::Where;

    // Models of the rows; nullopt when no row gave a model or the entity is closing.
    template <class... A>
    std::optional<ZbModelSet> modelsWhere(const Where& where, A&&... args) {
        return modelsWhereArgs(where, gathered(where, std::forward<A>(args)...));
    }
    std::optional<ZbModelSet> modelsWhereArgs(const Where& where, const platform::Value& args) { return modelsRun(where, args, nullptr); }
    std::optional<ZbModelSet> modelsFromQuery(const ZbQueryPtr& query);

    // The same in row order.
    template <class... A>
    std::optional<ZbModelArray> arrayOfModelsWhere(const Where& where, A&&... args) {
        return arrayOfModelsWhereArgs(where, gathered(where, std::forward<A>(args)...));
    }
    std::optional<ZbModelArray> arrayOfModelsWhereArgs(const Where& where, const platform::Value& args) { return arrayOfModelsRun(where, args, nullptr); }
    std::optional<ZbModelArray> arrayOfModelsFromQuery(const ZbQueryPtr& query);

    // One matching model; stops reading at the first. Runs without a canceler.
    template <class... A>
    ZbModelPtr anyModelWhere(const Where& where, A&&... args) {
        return anyModelWhereArgs(where, gathered(where, std::forward<A>(args)...));
    }
    ZbModelPtr anyModelWhereArgs(const Where& where, const platform::Value& args);
    ZbModelPtr anyModelFromQuery(const ZbQueryPtr& query);

    // Whether a row matches: one step. Runs without a canceler, also while closing.
    template <class... A>
    bool modelExistsWhere(const Where& where, A&&... args) {
        return modelExistsWhereArgs(where, gathered(where, std::forward<A>(args)...));
    }
    bool modelExistsWhereArgs(const Where& where, const platform::Value& args);
    bool modelExistsFromQuery(const ZbQueryPtr& query);

    // "count(*)" of the matching rows. Runs without a canceler.
    template <class... A>
    uint64_t countOfModelsWhere(const Where& where, A&&... args) {
        return countOfModelsWhereArgs(where, gathered(where, std::forward<A>(args)...));
    }
    uint64_t countOfModelsWhereArgs(const Where& where, const platform::Value& args);
    uint64_t countOfModelsFromQuery(const ZbQueryPtr& query);

    // Sets each distinct value of the column (null as 0) in the caller's
    // list, which is neither cleared first nor made when nullptr.
    template <class... A>
    void insertIntoRidListIdsForColumnWhere(ZbRidList* list, const std::string& column, const Where& where, A&&... args) {
        insertIntoRidListIdsForColumnWhereArgs(list, column, where, gathered(where, std::forward<A>(args)...));
    }
    void insertIntoRidListIdsForColumnWhereArgs(ZbRidList* list, const std::string& column, const Where& where, const platform::Value& args) {
        insertIntoRidListRun(list, nullptr, column, where, args);
    }
    template <class... A>
    void insertIntoRidListWithCancelerIdsForColumnWhere(ZbRidList* list, const std::shared_ptr<ZbKCanceler>& canceler, const std::string& column,
                                                        const Where& where, A&&... args) {
        insertIntoRidListWithCancelerIdsForColumnWhereArgs(list, canceler, column, where, gathered(where, std::forward<A>(args)...));
    }
    void insertIntoRidListWithCancelerIdsForColumnWhereArgs(ZbRidList* list, const std::shared_ptr<ZbKCanceler>& canceler, const std::string& column,
                                                            const Where& where, const platform::Value& args) {
        insertIntoRidListRun(list, canceler, column, where, args);
    }
    void insertIntoRidListIdsForColumnFromQuery(ZbRidList* list, const std::string& column, const ZbQueryPtr& query);

    // A new list of the distinct values of the column.
    template <class... A>
    std::shared_ptr<ZbRidList> selectDistinctListWhere(const std::string& column, const Where& where, A&&... args) {
        return selectDistinctListWhereArgs(column, where, gathered(where, std::forward<A>(args)...));
    }
    std::shared_ptr<ZbRidList> selectDistinctListWhereArgs(const std::string& column, const Where& where, const platform::Value& args) {
        return selectDistinctListRun(column, where, args, nullptr);
    }
    std::shared_ptr<ZbRidList> selectDistinctListFromQuery(const std::string& column, const ZbQueryPtr& query);

    // The matching row ids ("modelId", or "rowId" in a table without one).
    template <class... A>
    std::shared_ptr<ZbRidList> modelIdListWhere(const Where& where, A&&... args) {
        return modelIdListWhereArgs(where, gathered(where, std::forward<A>(args)...));
    }
    std::shared_ptr<ZbRidList> modelIdListWhereArgs(const Where& where, const platform::Value& args) {
        return selectDistinctListRun(modelIdColumn(), where, args, nullptr);
    }
    std::shared_ptr<ZbRidList> modelIdListFromQuery(const ZbQueryPtr& query);

    // The matching model ids as numbers; nullopt when no row gave one.
    template <class... A>
    std::optional<platform::ValueSet> modelIdsWhere(const Where& where, A&&... args) {
        return modelIdsWhereArgs(where, gathered(where, std::forward<A>(args)...));
    }
    std::optional<platform::ValueSet> modelIdsWhereArgs(const Where& where, const platform::Value& args) { return modelIdsRun(where, args, nullptr); }
    std::optional<platform::ValueSet> modelIdsFromQuery(const ZbQueryPtr& query);

    // The uuids of the matching rows; nullopt when no row gave one.
    template <class... A>
    std::optional<platform::ValueSet> modelUuidsWhere(const Where& where, A&&... args) {
        return modelUuidsWhereArgs(where, gathered(where, std::forward<A>(args)...));
    }
    std::optional<platform::ValueSet> modelUuidsWhereArgs(const Where& where, const platform::Value& args) { return modelUuidsRun(where, args, nullptr); }
    std::optional<platform::ValueSet> modelUuidsFromQuery(const ZbQueryPtr& query);

    // What loadInfoDictionariesFromResultSet answers for the rows of the
    // infoDictionaryColumns; null when the entity has no such columns.
    template <class... A>
    platform::Value infoDictionariesWhere(const Where& where, A&&... args) {
        return infoDictionariesWhereArgs(where, gathered(where, std::forward<A>(args)...));
    }
    platform::Value infoDictionariesWhereArgs(const Where& where, const platform::Value& args);

    // An iterator over the matching rows; its id query runs at once.
    template <class... A>
    std::shared_ptr<ZbIterator> iteratorWhere(const Where& where, A&&... args) {
        return iteratorFromQuery(ZbQuery::queryFromEntityWhereArgs(shared_from_this(), where, gathered(where, std::forward<A>(args)...)));
    }
    // Sets the query's entity to this entity; nullptr for a nil query.
    std::shared_ptr<ZbIterator> iteratorFromQuery(const ZbQueryPtr& query);

    // ---- Value and dictionary queries (ZbEntityValueQueries.cpp) ----
    // Columns are read by the kind of their field definition; a name without
    // one is read by the storage type of each value. NULL reads as null.
    // Families keyed by a column key their answers by the value itself.
    using ZbKeyListPtr = std::shared_ptr<class ZbKeyList>;

    // Key to the row-id list of the integer values; nullopt (before any SQL)
    // when a name has no field definition or the key is a blob.
    template <class... A>
    std::optional<platform::ValueDictionary> dictionaryOfListsForKeyValueWhere(const std::string& key, const std::string& value, const Where& where,
                                                                               A&&... args) {
        return dictionaryOfListsForKeyValueWhereArgs(key, value, where, gathered(where, std::forward<A>(args)...));
    }
    std::optional<platform::ValueDictionary> dictionaryOfListsForKeyValueWhereArgs(const std::string& key, const std::string& value, const Where& where,
                                                                                   const platform::Value& args) {
        return dictionaryOfListsRun(key, value, where, args, nullptr);
    }
    std::optional<platform::ValueDictionary> dictionaryOfListsForKeyValueFromQuery(const std::string& key, const std::string& value, const ZbQueryPtr& query);

    // Key to the set of values, a NULL value standing for defaultValue (a
    // null default skips the row). nullopt as above.
    template <class... A>
    std::optional<platform::ValueDictionary> dictionaryOfSetsForKeyValueDefaultValueWhere(const std::string& key, const std::string& value,
                                                                                          const platform::Value& defaultValue, const Where& where,
                                                                                          A&&... args) {
        return dictionaryOfSetsForKeyValueDefaultValueWhereArgs(key, value, defaultValue, where, gathered(where, std::forward<A>(args)...));
    }
    std::optional<platform::ValueDictionary> dictionaryOfSetsForKeyValueDefaultValueWhereArgs(const std::string& key, const std::string& value,
                                                                                              const platform::Value& defaultValue, const Where& where,
                                                                                              const platform::Value& args) {
        return dictionaryOfSetsRun(key, value, defaultValue, where, args, nullptr);
    }
    std::optional<platform::ValueDictionary> dictionaryOfSetsForKeyValueDefaultValueFromQuery(const std::string& key, const std::string& value,
                                                                                              const platform::Value& defaultValue, const ZbQueryPtr& query);

    // Outer value to (inner value to value); rows with any NULL are skipped.
    template <class... A>
    std::optional<platform::ValueDictionary> nestedDictionariesForOuterKeyInnerKeyValueWhere(const std::string& outerKey, const std::string& innerKey,
                                                                                             const std::string& value, const Where& where, A&&... args) {
        return nestedDictionariesForOuterKeyInnerKeyValueWhereArgs(outerKey, innerKey, value, where, gathered(where, std::forward<A>(args)...));
    }
    std::optional<platform::ValueDictionary> nestedDictionariesForOuterKeyInnerKeyValueWhereArgs(const std::string& outerKey, const std::string& innerKey,
                                                                                                 const std::string& value, const Where& where,
                                                                                                 const platform::Value& args) {
        return nestedDictionariesRun(outerKey, innerKey, value, where, args, nullptr);
    }
    std::optional<platform::ValueDictionary> nestedDictionariesForOuterKeyInnerKeyValueFromQuery(const std::string& outerKey, const std::string& innerKey,
                                                                                                 const std::string& value, const ZbQueryPtr& query);

    // Key to value, the last row winning; a NULL value stands for defaultValue.
    template <class... A>
    std::optional<platform::ValueDictionary> dictionaryForKeyValueDefaultValueWhere(const std::string& key, const std::string& value,
                                                                                    const platform::Value& defaultValue, const Where& where, A&&... args) {
        return dictionaryForKeyValueDefaultValueWhereArgs(key, value, defaultValue, where, gathered(where, std::forward<A>(args)...));
    }
    std::optional<platform::ValueDictionary> dictionaryForKeyValueDefaultValueWhereArgs(const std::string& key, const std::string& value,
                                                                                        const platform::Value& defaultValue, const Where& where,
                                                                                        const platform::Value& args) {
        return dictionaryForKeyRun(key, value, defaultValue, where, args, nullptr);
    }
    std::optional<platform::ValueDictionary> dictionaryForKeyValueDefaultValueFromQuery(const std::string& key, const std::string& value,
                                                                                        const platform::Value& defaultValue, const ZbQueryPtr& query);

    // Both columns read as signed 32-bit integers, widened to the list's
    // 64-bit key and data; nullptr when no row matched.
    template <class... A>
    ZbKeyListPtr keyListForKeyDataWhere(const std::string& key, const std::string& data, const Where& where, A&&... args) {
        return keyListForKeyDataWhereArgs(key, data, where, gathered(where, std::forward<A>(args)...));
    }
    ZbKeyListPtr keyListForKeyDataWhereArgs(const std::string& key, const std::string& data, const Where& where, const platform::Value& args) {
        return keyListRun(key, data, where, args, nullptr);
    }
    ZbKeyListPtr keyListForKeyDataFromQuery(const std::string& key, const std::string& data, const ZbQueryPtr& query);

    // One array per row, null for NULL.
    template <class... A>
    platform::Array selectObjectsWhere(const std::vector<std::string>& names, const Where& where, A&&... args) {
        return selectObjectsWhereArgs(names, where, gathered(where, std::forward<A>(args)...));
    }
    platform::Array selectObjectsWhereArgs(const std::vector<std::string>& names, const Where& where, const platform::Value& args) {
        return selectRowsRun(names, false, where, args, nullptr);
    }
    platform::Array selectObjectsFromQuery(const std::vector<std::string>& names, const ZbQueryPtr& query);

    // One dictionary per row: name to value, NULL columns left out.
    template <class... A>
    platform::Array selectObjectsAsDictionariesWhere(const std::vector<std::string>& names, const Where& where, A&&... args) {
        return selectObjectsAsDictionariesWhereArgs(names, where, gathered(where, std::forward<A>(args)...));
    }
    platform::Array selectObjectsAsDictionariesWhereArgs(const std::vector<std::string>& names, const Where& where, const platform::Value& args) {
        return selectRowsRun(names, true, where, args, nullptr);
    }
    platform::Array selectObjectsAsDictionariesFromQuery(const std::vector<std::string>& names, const ZbQueryPtr& query);

    // The key column's value to a dictionary of the named columns (NULL left
    // out); rows with a NULL key are dropped, the last row wins.
    template <class... A>
    platform::ValueDictionary selectDictionaryOfDictionariesForKeyWithCancelerWhere(const std::vector<std::string>& names, const std::string& key,
                                                                                    const std::shared_ptr<ZbKCanceler>& canceler, const Where& where,
                                                                                    A&&... args) {
        return selectDictionaryOfDictionariesForKeyWithCancelerWhereArgs(names, key, canceler, where, gathered(where, std::forward<A>(args)...));
    }
    platform::ValueDictionary selectDictionaryOfDictionariesForKeyWithCancelerWhereArgs(const std::vector<std::string>& names, const std::string& key,
                                                                                        const std::shared_ptr<ZbKCanceler>& canceler, const Where& where,
                                                                                        const platform::Value& args) {
        return selectKeyedRowsRun(names, key, true, where, args, canceler);
    }
    platform::ValueDictionary selectDictionaryOfDictionariesForKeyFromQuery(const std::vector<std::string>& names, const std::string& key,
                                                                            const ZbQueryPtr& query);

    // The same with an array of the named columns (null for NULL).
    template <class... A>
    platform::ValueDictionary selectDictionaryOfObjectsForKeyWithCancelerWhere(const std::vector<std::string>& names, const std::string& key,
                                                                               const std::shared_ptr<ZbKCanceler>& canceler, const Where& where, A&&... args) {
        return selectDictionaryOfObjectsForKeyWithCancelerWhereArgs(names, key, canceler, where, gathered(where, std::forward<A>(args)...));
    }
    platform::ValueDictionary selectDictionaryOfObjectsForKeyWithCancelerWhereArgs(const std::vector<std::string>& names, const std::string& key,
                                                                                   const std::shared_ptr<ZbKCanceler>& canceler, const Where& where,
                                                                                   const platform::Value& args) {
        return selectKeyedRowsRun(names, key, false, where, args, canceler);
    }
    platform::ValueDictionary selectDictionaryOfObjectsForKeyFromQuery(const std::vector<std::string>& names, const std::string& key,
                                                                       const ZbQueryPtr& query);

    // The column's value in the first row (an undeclared name reads as an
    // integer); null when none. Runs without a canceler.
    template <class... A>
    platform::Value selectOneObjectWhere(const std::string& column, const Where& where, A&&... args) {
        return selectOneObjectWhereArgs(column, where, gathered(where, std::forward<A>(args)...));
    }
    platform::Value selectOneObjectWhereArgs(const std::string& column, const Where& where, const platform::Value& args);
    platform::Value selectOneObjectFromQuery(const std::string& column, const ZbQueryPtr& query);

    // The distinct non-null values (an undeclared name reads as text);
    // nullopt when there is none. Once every model is loaded, a clause with a
    // registered memory filter is answered from the models that pass it.
    template <class... A>
    std::optional<platform::ValueSet> selectDistinctWhere(const std::string& column, const Where& where, A&&... args) {
        return selectDistinctWhereArgs(column, where, gathered(where, std::forward<A>(args)...));
    }
    std::optional<platform::ValueSet> selectDistinctWhereArgs(const std::string& column, const Where& where, const platform::Value& args) {
        return selectDistinctRun(column, where, args, nullptr);
    }
    std::optional<platform::ValueSet> selectDistinctFromQuery(const std::string& column, const ZbQueryPtr& query);

    // The non-null values in the order of orderColumn, from a statement made
    // for this call; nullopt when there is none, and for a nil clause.
    std::optional<platform::Array> selectOrderedByWhereArgs(const std::string& column, const std::string& orderColumn, const Where& where,
                                                            const platform::Value& args);

    // One ZbAddress per row with a model id, appended in the order of
    // orderColumn; nothing for a nil array or a nil clause.
    void appendAddressesToArrayOrderedByWhereArgs(platform::Array* array, const std::string& orderColumn, const Where& where, const platform::Value& args);
    // The same for any statement whose first column holds model ids.
    void appendAddressesToArrayWithCancelerForQueryWithArgs(platform::Array* array, const std::shared_ptr<ZbKCanceler>& canceler,
                                                            const ZbPreparedSqlPtr& query, const platform::Value& args);
    void appendAddressesToArrayForQueryWithArgs(platform::Array* array, const ZbPreparedSqlPtr& query, const platform::Value& args) {
        appendAddressesToArrayWithCancelerForQueryWithArgs(array, nullptr, query, args);
    }

    // ---- Copies, updates and deletes (ZbEntityChanges.cpp) ----
    // Writes go through executeUpdateWithArgs: nothing is written on a
    // read-only connection.

    // Copies the matching rows into target, whose fields are declared as
    // these are, and brings its row-id indexes and model ids up to date
    // for the copied rows. A canceler already set copies nothing.
    template <class... A>
    void copyRecordsToEntityWhere(const std::shared_ptr<ZbEntity>& target, const Where& where, A&&... args) {
        copyRecordsToEntityWithCancelerWhereArgs(target, nullptr, where, gathered(where, std::forward<A>(args)...));
    }
    template <class... A>
    void copyRecordsToEntityWithCancelerWhere(const std::shared_ptr<ZbEntity>& target, const std::shared_ptr<ZbKCanceler>& canceler, const Where& where,
                                              A&&... args) {
        copyRecordsToEntityWithCancelerWhereArgs(target, canceler, where, gathered(where, std::forward<A>(args)...));
    }
    // A table class with a companion table extends these two.
    virtual void copyRecordsToEntityWithCancelerWhereArgs(const std::shared_ptr<ZbEntity>& target, const std::shared_ptr<ZbKCanceler>& canceler,
                                                          const Where& where, const platform::Value& args);
    virtual void copyRecordsToEntityWhereArgs(const std::shared_ptr<ZbEntity>& target, const Where& where, const platform::Value& args);
    void copyRecordsToEntityFromQuery(const std::shared_ptr<ZbEntity>& target, const ZbQueryPtr& query);
    // The select the copy reads: every declared field, in order.
    virtual ZbPreparedSqlPtr readForDupSqlWhere(const Where& where);

    // Inserts the named declared fields of each matching row through the
    // caller's statement, one placeholder per declared name.
    template <class... A>
    void copyFieldsToEntityWithInsertSqlWhere(const std::vector<std::string>& names, const std::shared_ptr<ZbEntity>& target, const ZbSqlRef& insertSql,
                                              const Where& where, A&&... args) {
        copyFieldsToEntityWithInsertSqlWhereArgs(names, target, insertSql, where, gathered(where, std::forward<A>(args)...));
    }
    void copyFieldsToEntityWithInsertSqlWhereArgs(const std::vector<std::string>& names, const std::shared_ptr<ZbEntity>& target, const ZbSqlRef& insertSql,
                                                  const Where& where, const platform::Value& args);
    void copyFieldsToEntityWithInsertSqlFromQuery(const std::vector<std::string>& names, const std::shared_ptr<ZbEntity>& target, const ZbSqlRef& insertSql,
                                                  const ZbQueryPtr& query);

    // Sets the column of the matching rows; a null value binds NULL. The
    // caller's arguments are left as they are. Cached models are not told.
    template <class... A>
    void updateColumnToValueWhere(const std::string& column, const platform::Value& value, const Where& where, A&&... args) {
        updateColumnToValueWhereArgs(column, value, where, gathered(where, std::forward<A>(args)...));
    }
    void updateColumnToValueWhereArgs(const std::string& column, const platform::Value& value, const Where& where, const platform::Value& args);

    // Deletes the matching rows. With models: false when none matches, else
    // the rows are deleted by id with the deletion bookkeeping. Without: the
    // delete is queued and the answer is true. False on a read-only connection.
    template <class... A>
    bool deleteModelsWhere(const Where& where, A&&... args) {
        return deleteModelsWhereArgs(where, gathered(where, std::forward<A>(args)...));
    }
    bool deleteModelsWhereArgs(const Where& where, const platform::Value& args);
    bool deleteModelsFromQuery(const ZbQueryPtr& query);
    // Not asynchronous: the same without an answer.
    template <class... A>
    void async_deleteModelsWhere(const Where& where, A&&... args) {
        async_deleteModelsWhereArgs(where, gathered(where, std::forward<A>(args)...));
    }
    void async_deleteModelsWhereArgs(const Where& where, const platform::Value& args) { (void)deleteModelsWhereArgs(where, args); }
    // Deletes the rows only: no model is marked, no index changes.
    void deleteModelsForIdList(const std::shared_ptr<ZbRidList>& list);
    // Boxed ids (an array or set) or a row-id list, with the bookkeeping.
    void deleteModelsForIds(const platform::Value& ids) { deleteModelsForIdsDeleteInfoDictionary(ids, true); }
    void deleteModelsForIdsDeleteInfoDictionary(const platform::Value& ids, bool deleteInfoDictionary);
    void deleteModels(const ZbModelArray& models);
    void deleteModels(const ZbModelSet& models);

protected:
    std::optional<platform::ValueDictionary> dictionaryOfListsRun(const std::string& key, const std::string& value, const Where& where,
                                                                  const platform::Value& args, const std::shared_ptr<ZbKCanceler>& canceler);
    std::optional<platform::ValueDictionary> dictionaryOfSetsRun(const std::string& key, const std::string& value, const platform::Value& defaultValue,
                                                                 const Where& where, const platform::Value& args, const std::shared_ptr<ZbKCanceler>& canceler);
    std::optional<platform::ValueDictionary> nestedDictionariesRun(const std::string& outerKey, const std::string& innerKey, const std::string& value,
                                                                   const Where& where, const platform::Value& args,
                                                                   const std::shared_ptr<ZbKCanceler>& canceler);
    std::optional<platform::ValueDictionary> dictionaryForKeyRun(const std::string& key, const std::string& value, const platform::Value& defaultValue,
                                                                 const Where& where, const platform::Value& args, const std::shared_ptr<ZbKCanceler>& canceler);
    ZbKeyListPtr keyListRun(const std::string& key, const std::string& data, const Where& where, const platform::Value& args,
                            const std::shared_ptr<ZbKCanceler>& canceler);
    platform::Array selectRowsRun(const std::vector<std::string>& names, bool asDictionaries, const Where& where, const platform::Value& args,
                                  const std::shared_ptr<ZbKCanceler>& canceler);
    platform::ValueDictionary selectKeyedRowsRun(const std::vector<std::string>& names, const std::string& key, bool asDictionaries, const Where& where,
                                                 const platform::Value& args, const std::shared_ptr<ZbKCanceler>& canceler);
    std::optional<platform::ValueSet> selectDistinctRun(const std::string& column, const Where& where, const platform::Value& args,
                                                        const std::shared_ptr<ZbKCanceler>& canceler);
    std::optional<platform::ValueSet> distinctFromLoadedModels(const ZbEntityMemoryFilter& filter, const std::string& column, const platform::Value& args);
    // Reads the two columns of the two-column dictionaries, each by its own
    // kind, and hands every row to `add`; nullopt before SQL for an
    // undeclared name or a blob key.
    template <class Add>
    std::optional<platform::ValueDictionary> twoColumnRun(const std::string& key, const std::string& value, const Where& where, const platform::Value& args,
                                                          const std::shared_ptr<ZbKCanceler>& canceler, Add&& add);

public:

    // ---- Model ids ----
    virtual uint64_t nextModelId();
    virtual void recomputeNextModelId();
    virtual void usedModelId(uint64_t modelId);
    virtual void saveNextModelId();
    bool isModelIdInUse(uint64_t modelId);
    void recomputeAllModelIds();
    // Every model id in use; nullptr on a read-only connection or for an
    // entity that creates no models.
    virtual std::shared_ptr<ZbRidList> allModelIds();

    // ---- Statement text and caches ----
    ZbPreparedSqlPtr sqlForSelectWhere(const std::string& selectList, const std::optional<std::string>& where);
    ZbPreparedSqlPtr sqlForSelectOfWhere(const std::vector<std::string>& columns, const std::optional<std::string>& where);
    // The select of the auto-loaded columns.
    ZbPreparedSqlPtr sqlForSelectWhere(const std::optional<std::string>& where);
    ZbPreparedSqlPtr sqlForSelectDistinctWhere(const std::string& column, const std::optional<std::string>& where);
    ZbPreparedSqlPtr sqlForUpdateOfFieldWhere(const std::string& field, const std::optional<std::string>& where);
    ZbPreparedSqlPtr sqlForUpdateOfField(const std::string& field);
    ZbPreparedSqlPtr sqlForModifyOfFieldWhere(const std::string& field, const std::optional<std::string>& where);
    ZbPreparedSqlPtr sqlForModifyOfField(const std::string& field);
    ZbPreparedSqlPtr sqlForUpdateOfWhere(const std::vector<std::string>& fields, const std::optional<std::string>& where);
    ZbPreparedSqlPtr sqlForUpdateOf(const std::vector<std::string>& fields);
    ZbPreparedSqlPtr sqlForDeleteWhere(const std::optional<std::string>& where);
    ZbPreparedSqlPtr persistModelSql();
    ZbPreparedSqlPtr copyRecordSql();
    std::optional<std::string> selectPrefixForColumn(const std::string& selectList) const;
    std::optional<std::string> selectPrefixForColumns(const std::vector<std::string>& columns) const;
    std::string selectDistinctPrefixForColumn(const std::string& column) const;
    ZbPreparedSqlPtr cachedQueryInDictionarySelectListWhereClause(const ZbStatementCache& cache, const std::string& key,
                                                                  const std::optional<std::string>& where) const;
    ZbPreparedSqlPtr setCachedQueryInDictionarySelectListWhereClause(const std::string& sql, ZbStatementCache& cache,
                                                                     const std::string& key, const std::optional<std::string>& where);
    void refreshPreparedSql();

    // ---- Writes ----
    void executeUpdateWithArgs(const ZbSqlRef& sql, const platform::Value& args);
    void executeMultiUpdateWithListOfArgs(const ZbSqlRef& sql, const platform::Array& listOfArgs);
    template <class... A>
    void executeUpdate(const ZbSqlRef& sql, A&&... args) {
        if (!sql.statement && sql.text.empty()) return;  // no statement: nothing to queue
        ZbSqlRef ref = sql.statement ? sql : ZbSqlRef(ZbKPreparedSql::initWithDBSqlPrepare(_databaseManager, sql.text, false));
        executeUpdateWithArgs(ref, platform::Value(ref.statement->gatherArgsFromVarArgs(ZbKDatabaseManager::packArgs(std::forward<A>(args)...))));
    }
    template <class... A>
    void update(const ZbSqlRef& sql, A&&... args) {
        updateArgs(sql, platform::Value(ZbKPreparedSql::gatherArgsForSqlVarArgs(sql, ZbKDatabaseManager::packArgs(std::forward<A>(args)...))));
    }
    void updateArgs(const ZbSqlRef& sql, const platform::Value& args) { executeUpdateWithArgs(sql, args); }
    void updateWithDataForModelId(const ZbSqlRef& sql, const platform::Array& args, const platform::Value& modelId);
    void incrementOutstandingWrites() { _numOutstandingWrites.fetch_add(1); }
    void decrementOutstandingWrites() { _numOutstandingWrites.fetch_sub(1); }
    bool hasOutstandingWrites() const { return _numOutstandingWrites.load() > 0; }
    virtual void waitForOutstandingWrites();

    // ---- Single fields by model id ----
    void writeValueToFieldForModelIdWithModDate(const platform::Value& value, const std::string& field, const platform::Value& modelId,
                                                std::optional<platform::Date> modDate);
    int64_t intValueForFieldForModelId(const std::string& field, const platform::Value& modelId);
    bool boolValueForFieldForModelId(const std::string& field, const platform::Value& modelId);
    std::optional<platform::Data> dataValueForFieldForModelId(const std::string& field, const platform::Value& modelId);
    std::optional<platform::Date> dateValueForFieldForModelId(const std::string& field, const platform::Value& modelId);
    platform::Value numberValueForFieldForModelId(const std::string& field, const platform::Value& modelId);
    std::optional<std::string> stringValueForFieldForModelId(const std::string& field, const platform::Value& modelId);

    // ---- Class operations ----
    static std::optional<std::string> stringForSqlType(int32_t type);
    static platform::Value objectFromResultSetForTypeForColumnIndex(ZbKResultSet& rs, int32_t type, int64_t column);
    static std::optional<platform::Array> arrayOfTypeForQueryWithArgs(int32_t type, const ZbPreparedSqlPtr& query, const platform::Value& args);
    static std::optional<platform::Array> arrayOfTypeWithCancelerForQueryWithArgs(int32_t type, const std::shared_ptr<ZbKCanceler>& canceler,
                                                                                  const ZbPreparedSqlPtr& query, const platform::Value& args);
    static void appendToArrayOfTypeForQueryWithArgs(platform::Array* array, int32_t type, const ZbPreparedSqlPtr& query, const platform::Value& args);
    static void appendToArrayOfTypeWithCancelerForQueryWithArgs(platform::Array* array, int32_t type, const std::shared_ptr<ZbKCanceler>& canceler,
                                                                const ZbPreparedSqlPtr& query, const platform::Value& args);
    static std::optional<platform::ValueSet> setOfTypeForQueryWithArgs(int32_t type, const ZbPreparedSqlPtr& query, const platform::Value& args);
    static std::optional<platform::ValueSet> setOfTypeWithCancelerForQueryWithArgs(int32_t type, const std::shared_ptr<ZbKCanceler>& canceler,
                                                                                   const ZbPreparedSqlPtr& query, const platform::Value& args);
    static platform::Array newLoadDataFromResultSetForFieldsWithDefs(ZbKResultSet& rs, const std::vector<ZbFieldDefPtr>& defs);
    static void addObjectOrNullToArray(const platform::Value& value, platform::Array& array);
    static std::string makeList(const std::vector<std::string>& names);
    static std::string makeUpdateList(const std::vector<std::string>& names);
    static std::string capitalizedString(const std::string& name);

    // ---- Other ----
    // The interned copy of a string, equal strings sharing one.
    const std::string* reusableString(const std::optional<std::string>& s);
    std::string description() const override;
    bool _logErrors() const;

    // Clauses of this many UTF-16 units or fewer go through the caches.
    static constexpr size_t kMaxCachedWhereLength = 499;

protected:
    template <class... A>
    static platform::Value gathered(const Where& where, A&&... args) {
        return platform::Value(ZbQuery::gatherArgs(where, std::forward<A>(args)...));
    }
    std::string modelIdColumn() const { return _hasModelIdField ? ZbModelId : ZbRowId; }
    // The workers of the families that honour a canceler.
    std::optional<ZbModelSet> modelsRun(const Where& where, const platform::Value& args, const std::shared_ptr<ZbKCanceler>& canceler);
    std::optional<ZbModelArray> arrayOfModelsRun(const Where& where, const platform::Value& args, const std::shared_ptr<ZbKCanceler>& canceler);
    void insertIntoRidListRun(ZbRidList* list, const std::shared_ptr<ZbKCanceler>& canceler, const std::string& column, const Where& where,
                              const platform::Value& args);
    std::shared_ptr<ZbRidList> selectDistinctListRun(const std::string& column, const Where& where, const platform::Value& args,
                                                     const std::shared_ptr<ZbKCanceler>& canceler);
    std::optional<platform::ValueSet> modelIdsRun(const Where& where, const platform::Value& args, const std::shared_ptr<ZbKCanceler>& canceler);
    std::optional<platform::ValueSet> modelUuidsRun(const Where& where, const platform::Value& args, const std::shared_ptr<ZbKCanceler>& canceler);

    // Statements from the cache whose where clause is short enough, else a
    // statement compiled for each run and not kept.
    ZbPreparedSqlPtr cachedOrOneOff(ZbStatementCache& cache, const std::string& key, const std::optional<std::string>& where,
                                    const std::string& sql, bool lengthRule);
    // Counts the write and hands it to the connection's background writer,
    // or runs it at once when there is none or the entity is not shared.
    void queueWrite(const std::shared_ptr<ZbSqlOperation>& operation, const std::shared_ptr<ZbEntity>& self);
    ZbPreparedSqlPtr makeInsertStatement(std::atomic<std::shared_ptr<ZbKPreparedSql>>& slot, const std::vector<std::string>& names);

    // Runs one fetch of auto-loaded columns; the platform's exceptions end it
    // with no models.
    std::optional<ZbModelSet> fetchModelsWhere(const std::string& where, const platform::Value& args, const std::shared_ptr<ZbKCanceler>& canceler,
                                               uint64_t limit, uint64_t expectedRows = 0);
    bool writableConnection() const { return _databaseManager && !_databaseManager->readOnly(); }
    // Reads the stored next id, else recomputes it; never hands one out.
    void ensureNextModelIdKnown();

    platform::SpinLock _spinlock;  // next model id and the all-model-id list
    std::weak_ptr<ZbDatabase> _database;
    bool _hadDatabase = false;
    std::shared_ptr<ZbKDatabaseManager> _databaseManager;
    std::string _tableName;
    std::vector<ZbFieldDefPtr> _fieldDefs;
    std::unordered_map<std::string, ZbFieldDefPtr> _fieldDefsByName;
    std::vector<ZbFieldDefPtr> _derivedFieldDefs;
    std::vector<std::string> _fieldNames;
    std::optional<std::string> _primaryKeyField;
    std::vector<std::vector<std::string>> _multiColumnIndexes;
    std::vector<std::vector<std::string>> _uniqueMultiColumnIndexes;
    std::shared_ptr<ZbEntity> _ridIndexEntity;
    ZbRidIndexFactory _ridIndexFactory;
    const ZbModelClass* _modelClass = nullptr;
    std::atomic<bool> _canPrepareSql{true};
    std::atomic<bool> _canCreateModels{true};
    std::atomic<bool> _allModelsLoaded{false};
    std::atomic<int32_t> _numOutstandingWrites{0};
    bool _hasModelIdField = false;
    bool _hasUuidField = false;
    bool _hasCreateDateField = false;
    bool _hasModDateField = false;
    bool _hasIsInTrashField = false;
    bool _supportsOpenClose = false;
    bool _hasInfoDictionary = false;
    bool _nextModelIdIsDirty = false;
    uint64_t _nextModelId = 0;
    std::atomic<bool> _entityIsClosing{false};
    std::atomic<bool> _canFlushModels{false};
    std::atomic<uint64_t> _flushModelCount{2500};
    std::shared_ptr<ZbRidList> _allModelIds;

    ZbIdentityMap _identityMap;
    std::mutex _flushLock;
    std::shared_ptr<ZbRidIter> _flushModelIdIterator;

    std::once_flag _allFieldsOnce;
    std::string _allFieldsList;
    std::once_flag _autoLoadOnce;
    std::string _autoLoadFieldList;
    std::atomic<std::shared_ptr<ZbKPreparedSql>> _persistModelSql;
    std::atomic<std::shared_ptr<ZbKPreparedSql>> _copyRecordSql;
    ZbStatementCache _commonQueries;
    ZbStatementCache _commonDistinctQueries;
    ZbStatementCache _commonUpdates;
    ZbStatementCache _commonModifies;
    ZbStatementCache _commonMultiUpdates;
    ZbStatementCache _commonDeletes;

    std::mutex _reusableStringsLock;
    std::unordered_set<std::string> _reusableStrings;
    std::atomic<bool> _ridIndexesMadeFromRows{false};
    mutable std::mutex _ridIndexesLock;
    std::vector<std::pair<std::string, std::shared_ptr<ZbRidIndex>>> _ridIndexes;
    std::unordered_map<std::string, std::vector<std::shared_ptr<ZbRidIndex>>> _ridIndexesByFieldName;

    // ---- Memory filters and relationship caches (ZbEntityFilters.cpp) ----
public:
    // What compiles clauses into memory filters (the filters library's
    // ZbModelFilter maker). The database hands its own to every entity it
    // registers that has none; without one no clause is registered or parsed.
    void setMemoryFilterMaker(ZbMemoryFilterMaker maker) { _memoryFilterMaker.store(maker); }
    ZbMemoryFilterMaker memoryFilterMaker() const { return _memoryFilterMaker.load(); }
    // A table class registers its fixed clauses here. The database calls it
    // once it has registered the entity: a filter needs the shared entity,
    // which a constructor cannot hand out.
    virtual void setupFilters() {}
    // Compiles the clause and keeps the filter under the exact text; nullptr
    // (and nothing kept) for no clause or one outside the filter grammar.
    ZbEntityMemoryFilterPtr registerEntityMemoryFilterForWhere(const std::optional<std::string>& where);
    // The filter registered under exactly this text.
    ZbEntityMemoryFilterPtr entityMemoryFilterForWhere(const std::optional<std::string>& where) const;
    // The one made earlier for the text, else the registered one, else a new
    // one kept when the clause compiles.
    ZbEntityMemoryFilterPtr inMemoryFilterForWhere(const std::optional<std::string>& where);
    // Whether a filter was ever registered.
    bool hasEntityMemoryFilters() const;
    // Whether the row-id index table's lists hold ids of the column (never
    // without such a table).
    bool ridIndexTableReturnsIdsForColumn(const std::string& column) const;

    // The cache of the pair, made when missing; nullptr unless both names are given.
    std::shared_ptr<ZbRelationshipCache> createRelationshipCacheForFieldNameForKeyFieldIsOneToOne(const std::optional<std::string>& fieldName,
                                                                                                 const std::optional<std::string>& keyField,
                                                                                                 bool isOneToOne);
    std::shared_ptr<ZbRelationshipCache> relationshipCacheForFieldNameForKeyField(const std::optional<std::string>& fieldName,
                                                                                  const std::optional<std::string>& keyField) const;
    void dropRelationshipCacheForFieldNameForKeyField(const std::optional<std::string>& fieldName, const std::optional<std::string>& keyField);

    // Fills the cache from the rows matching the clause (every row for a nil
    // one): key column to foreign-key column, one value per key for a
    // one-to-one cache, a set per key otherwise. Nothing for a nil cache.
    void loadRelationshipCacheWhereArgs(const std::shared_ptr<ZbRelationshipCache>& cache, const Where& where, const platform::Value& args);
    template <class... A>
    void loadRelationshipCacheWhere(const std::shared_ptr<ZbRelationshipCache>& cache, const Where& where, A&&... args) {
        loadRelationshipCacheWhereArgs(cache, where, gathered(where, std::forward<A>(args)...));
    }
    void loadRelationshipCache(const std::shared_ptr<ZbRelationshipCache>& cache) {
        loadRelationshipCacheWhereArgs(cache, std::nullopt, platform::Value(platform::Array{}));
    }

    // The field's value for the key: from the pair's cache when it holds the
    // key, else from one distinct-values query, whose answer the cache then
    // keeps. Without a cache one matching value answers itself and several
    // answer their set; null when none matches.
    platform::Value valueForFieldNameForKeyFieldWithKeyValue(const std::string& fieldName, const std::string& keyField, const platform::Value& keyValue);
    // The same keyed by uuid or model id, read from the cached model when
    // there is one; null for a table without that column.
    platform::Value valueForFieldNameForUuid(const std::string& fieldName, const std::optional<std::string>& uuid);
    platform::Value valueForFieldNameForModelId(const std::string& fieldName, const platform::Value& modelId);

private:
    // Whether the side table can be read; on a failure the side table is
    // marked unreadable, with one line in the log.
    bool ridIndexTableCanBeRead();
    // Adds every row of the table to the indexes and the ids met to seen.
    void addRowsToRidIndexes(const std::vector<std::shared_ptr<ZbRidIndex>>& indexes, ZbRidList& seen);

protected:
    std::atomic<ZbMemoryFilterMaker> _memoryFilterMaker{nullptr};
    // Each made at its first use: clause text to filter, and key column to
    // (field name to cache).
    std::atomic<std::shared_ptr<ZbLockedDictionary>> _entityMemoryFilters;
    std::atomic<std::shared_ptr<ZbLockedDictionary>> _inMemoryFilters;
    std::atomic<std::shared_ptr<ZbLockedDictionary>> _relationshipCaches;
};

using ZbEntityPtr = std::shared_ptr<ZbEntity>;

}  // namespace VEMB_PRISMARA_
