// The entity's families that change tables: record and field copies into
// another entity, the one-column update and the deletes with the model
// cache's bookkeeping. Every statement goes through executeUpdateWithArgs,
// which writes nothing on a read-only connection; the deletes test for one
// themselves, before any bookkeeping.

#include "ZbEntity.h"
#include "ZbEntityRun.h"
#include "ZbKCanceler.h"
#include "ZbModel.h"
#include "ZbRidIndex.h"
#include "ZbRidList.h"

inline namespace VEMB_PRISMARA_ {

using platform::Array;
using platform::Value;
using entity_run::runSelect;

namespace {

const std::string kRowIdInList = "rowId in (#?)";

}  // namespace

// ---- Record copies ----

void ZbEntity::copyRecordsToEntityWithCancelerWhereArgs(const std::shared_ptr<ZbEntity>& target, const std::shared_ptr<ZbKCanceler>& canceler,
                                                        const Where& where, const Value& args) {
    copyRecordsToEntityFromQuery(target, ZbQuery::queryFromEntityWithCancelerWhereArgs(shared_from_this(), canceler, where, args));
}

void ZbEntity::copyRecordsToEntityWhereArgs(const std::shared_ptr<ZbEntity>& target, const Where& where, const Value& args) {
    copyRecordsToEntityFromQuery(target, ZbQuery::queryFromEntityWhereArgs(shared_from_this(), where, args));
}

ZbPreparedSqlPtr ZbEntity::readForDupSqlWhere(const Where& where) { return sqlForSelectWhere(allFieldsList(), where); }

void ZbEntity::copyRecordsToEntityFromQuery(const std::shared_ptr<ZbEntity>& target, const ZbQueryPtr& query) {
    if (!target || !query) return;
    const std::shared_ptr<ZbKCanceler>& canceler = query->canceler();
    if (canceler && canceler->canceled()) return;
    const Where& where = query->where();
    whereUsed(where);
    ZbPreparedSqlPtr select = readForDupSqlWhere(where);

    // The ids of the copied rows, for the target's indexes and id list: the
    // field the side table's lists hold, else the first declared field.
    std::shared_ptr<ZbRidList> copied;
    size_t idColumn = 0;
    if (_hasModelIdField && _ridIndexEntity) {
        copied = std::make_shared<ZbRidList>();
        const std::string column = _ridIndexEntity->returnsIdColumn();
        if (column != ZbModelId) {
            for (size_t i = 0; i < _fieldDefs.size(); ++i) {
                if (_fieldDefs[i]->fieldName() == column) {
                    idColumn = i;
                    break;
                }
            }
        }
    }

    ZbPreparedSqlPtr insert = target->copyRecordSql();
    // Rows copied before an exception or a cancel keep their upkeep below.
    runSelect(*this, select, query->args(), canceler, false, [&](ZbKResultSet& rs) {
        while (rs.next()) {
            Array values = newLoadDataFromResultSetForFieldsWithDefs(rs, _fieldDefs);
            if (copied && idColumn < values.size() && !values[idColumn].isNull()) copied->setRid(values[idColumn].unsignedLongLongValue());
            target->executeUpdateWithArgs(insert, Value(std::move(values)));
        }
    });
    if (!copied) return;

    std::vector<std::pair<std::string, std::shared_ptr<ZbRidIndex>>> indexes;
    {
        std::lock_guard<std::mutex> g(_ridIndexesLock);
        indexes = _ridIndexes;
    }
    // Only the copied rows' entries of the source join the target's lists;
    // the entries the target already held stay as they were.
    for (const auto& [name, index] : indexes) {
        if (auto mine = target->ridIndexForIndexName(name)) mine->copyFromIndexForRids(*index, copied.get());
    }
    if (auto ids = target->allModelIds()) ids->orRids(copied.get());
}

// ---- Field copies ----

void ZbEntity::copyFieldsToEntityWithInsertSqlWhereArgs(const std::vector<std::string>& names, const std::shared_ptr<ZbEntity>& target,
                                                        const ZbSqlRef& insertSql, const Where& where, const Value& args) {
    whereUsed(where);
    if (!target) return;
    const std::vector<ZbFieldDefPtr> defs = fieldDefsForFields(names);
    // Only the declared names are selected, so that column i is the i-th
    // definition and the insert's placeholders line up with them.
    std::vector<std::string> known;
    known.reserve(defs.size());
    for (const auto& d : defs) known.push_back(d->fieldName());
    ZbPreparedSqlPtr select = sqlForSelectOfWhere(known, where);
    ZbSqlRef insert = insertSql;
    if (!insert.statement && !insert.text.empty() && target->databaseMgr() && !target->databaseMgr()->readOnly()) {
        insert = ZbSqlRef(ZbKPreparedSql::initWithDBSqlPrepare(target->databaseMgr(), insert.text, false));
    }
    runSelect(*this, select, args, nullptr, false, [&](ZbKResultSet& rs) {
        while (rs.next()) target->executeUpdateWithArgs(insert, Value(newLoadDataFromResultSetForFieldsWithDefs(rs, defs)));
    });
}

void ZbEntity::copyFieldsToEntityWithInsertSqlFromQuery(const std::vector<std::string>& names, const std::shared_ptr<ZbEntity>& target,
                                                        const ZbSqlRef& insertSql, const ZbQueryPtr& query) {
    if (!query) return copyFieldsToEntityWithInsertSqlWhereArgs(names, target, insertSql, std::nullopt, Value());
    copyFieldsToEntityWithInsertSqlWhereArgs(names, target, insertSql, query->where(), query->args());
}

// ---- Updates ----

void ZbEntity::updateColumnToValueWhereArgs(const std::string& column, const Value& value, const Where& where, const Value& args) {
    whereUsed(where);
    ZbPreparedSqlPtr update = sqlForUpdateOfFieldWhere(column, where);
    // The value goes in front of a copy; a nil array binds nothing.
    Value bound;
    if (!args.isNull()) {
        Array a;
        a.reserve(args.array().size() + 1);
        a.push_back(value);
        a.insert(a.end(), args.array().begin(), args.array().end());
        bound = Value(std::move(a));
    }
    waitForOutstandingWrites();
    executeUpdateWithArgs(update, bound);
}

// ---- Deletes ----

bool ZbEntity::deleteModelsWhereArgs(const Where& where, const Value& args) {
    whereUsed(where);
    if (!writableConnection()) return false;
    if (canCreateModels()) {
        ZbPreparedSqlPtr select = sqlForSelectDistinctWhere(ZbModelId, where);
        waitForOutstandingWrites();
        std::optional<platform::ValueSet> ids = setOfTypeForQueryWithArgs(kIntegerAsNumber, select, args);
        if (!ids || ids->empty()) return false;
        deleteModelsForIds(Value(std::move(*ids)));
        return true;
    }
    executeUpdateWithArgs(sqlForDeleteWhere(where), args);
    return true;
}

bool ZbEntity::deleteModelsFromQuery(const ZbQueryPtr& query) {
    if (!query) return deleteModelsWhereArgs(std::nullopt, Value());
    return deleteModelsWhereArgs(query->where(), query->args());
}

void ZbEntity::deleteModelsForIdList(const std::shared_ptr<ZbRidList>& list) {
    if (!writableConnection() || !list || list->isEmpty()) return;
    // A copy: the caller may change its list before the queued delete runs.
    executeUpdateWithArgs(sqlForDeleteWhere(kRowIdInList), Value(Array{Value(list->copy())}));
}

void ZbEntity::deleteModelsForIdsDeleteInfoDictionary(const Value& ids, bool deleteInfoDictionary) {
    if (!writableConnection() || entity_run::collectionCount(ids) == 0) return;
    deleteOfModelsWithIdsDeleteInfoDictionary(ids, deleteInfoDictionary);
    Value bound = ids;
    if (auto list = ids.objectAs<ZbRidList>()) bound = Value(list->copy());
    executeUpdateWithArgs(sqlForDeleteWhere(kRowIdInList), Value(Array{bound}));
}

void ZbEntity::deleteModels(const ZbModelArray& models) {
    if (!writableConnection() || models.empty()) return;
    platform::ValueSet ids;
    for (const auto& m : models) {
        if (m) ids.insert(m->modelIdAsNumber());
    }
    deleteModelsForIds(Value(std::move(ids)));
}

void ZbEntity::deleteModels(const ZbModelSet& models) { deleteModels(ZbModelArray(models.begin(), models.end())); }

void ZbEntity::deleteModel(ZbModel& model) {
    if (!writableConnection()) return;
    Value id = model.modelIdAsNumber();
    // The cached model (or one loaded for its info dictionary) is told and
    // marked deleted, and the id leaves the row-id indexes. A model that was
    // never cached (made and persisted here) is marked all the same.
    ZbModelPtr cached = hasCachedModelForModelId(id);
    deleteOfModelObjectWithId(id);
    if (cached.get() != &model && !model.isDeleted()) {
        willDeleteModel(model);
        model.setIsDeleted();
    }
    if (auto stmt = sqlForDeleteWhere(std::string("rowId=?"))) executeUpdateWithArgs(stmt, Value(Array{id}));
}

}  // namespace VEMB_PRISMARA_
