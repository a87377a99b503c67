// The entity's writes, queued on the connection's background writer or run
// at once.

#include "ZbBlockQueue.h"
#include "ZbEntity.h"
#include "ZbEntityRun.h"
#include "ZbModel.h"

inline namespace VEMB_PRISMARA_ {

using platform::Array;
using platform::Value;

// ---- Writes ----

void ZbEntity::runWrite(const ZbSqlRef& sql, const Value* single, const Array* many) {
    ZbPreparedSqlPtr statement = sql.statement ? sql.statement : ZbKPreparedSql::initWithDBSqlPrepare(_databaseManager, sql.text, false);
    if (!statement) return;
    std::shared_ptr<ZbKDatabaseManager> manager = _databaseManager;
    Value one = single ? *single : Value();
    Array list = many ? *many : Array{};
    bool isMulti = many != nullptr;
    // The run itself: no entity or model lock is held; the connection lock
    // makes it atomic. The statement and its arguments live until it has run.
    auto run = [manager, statement, one, list, isMulti](ZbEntity& entity) {
        manager->lockDatabase();
        try {
            if (isMulti) {
                for (const Value& args : list) statement->updateWithArgs(args);
            } else {
                statement->updateWithArgs(one);
            }
        } catch (const std::exception&) {
            manager->logErrors();
        }
        manager->unlockDatabase();
        entity.decrementOutstandingWrites();
    };
    incrementOutstandingWrites();
    std::shared_ptr<ZbEntity> self = weak_from_this().lock();
    if (const auto& queue = manager->backgroundWriteQueue(); queue && self) {
        queue->addBlock([self, run] { run(*self); });
    } else {
        run(*this);
    }
}

void ZbEntity::executeUpdateWithArgs(const ZbSqlRef& sql, const Value& args) {
    if (!_databaseManager || _databaseManager->readOnly()) return;
    if (!sql.statement && sql.text.empty()) return;
    runWrite(sql, &args, nullptr);
}

void ZbEntity::executeMultiUpdateWithListOfArgs(const ZbSqlRef& sql, const Array& listOfArgs) {
    if (!_databaseManager || _databaseManager->readOnly()) return;
    if (!sql.statement && sql.text.empty()) return;
    runWrite(sql, nullptr, &listOfArgs);
}

void ZbEntity::updateWithDataForModelId(const ZbSqlRef& sql, const Array& args, const Value& modelId) {
    if (modelId.isNull()) return;
    Array a = args;
    a.push_back(modelId);
    executeUpdateWithArgs(sql, Value(std::move(a)));
}

void ZbEntity::waitForOutstandingWrites() {
    if (!_databaseManager || _databaseManager->readOnly()) return;
    // Waiting while this thread holds the connection lock would never end:
    // the queued writes need that lock.
    if (hasOutstandingWrites() && !_databaseManager->dbLock().heldByCurrentThread()) {
        if (const auto& queue = _databaseManager->backgroundWriteQueue()) queue->waitForOutstandingBlocks();
    }
    if (_ridIndexEntity) _ridIndexEntity->waitForOutstandingWrites();
}


// ---- Single fields by model id ----

void ZbEntity::writeValueToFieldForModelIdWithModDate(const Value& value, const std::string& field, const Value& modelId,
                                                      std::optional<platform::Date> modDate) {
    if (!_databaseManager || _databaseManager->readOnly() || entityIsClosing() || modelId.isNull()) return;
    if (modDate) {
        executeUpdateWithArgs(sqlForModifyOfField(field), Value(Array{value, Value(*modDate), modelId}));
    } else {
        executeUpdateWithArgs(sqlForUpdateOfField(field), Value(Array{value, modelId}));
    }
}

// ---- Deletion bookkeeping ----

void ZbEntity::deleteOfModelObjectWithIdDeleteInfoDictionary(const Value& modelId, bool deleteInfoDictionary) {
    ZbModelPtr m = cachedModelForIdNumber(modelId);
    if (!m && deleteInfoDictionary && hasInfoDictionary()) m = modelForId(modelId);
    if (m) {
        willDeleteModel(*m);
        m->setIsDeleted();
    }
    if (_ridIndexEntity && _ridIndexEntity->returnsIdsForColumn(ZbModelId)) {
        for (const auto& index : ridIndexes()) index->removeRidFromIndex(modelId.unsignedLongLongValue());
    }
}

void ZbEntity::deleteOfModelsWithIdsDeleteInfoDictionary(const Value& ids, bool deleteInfoDictionary) {
    if (!canCreateModels()) return;
    entity_run::forEachId(ids, [&](const Value& id) { deleteOfModelObjectWithIdDeleteInfoDictionary(id, deleteInfoDictionary); });
}

void ZbEntity::deleteModel(ZbModel& model) {
    if (!_databaseManager || _databaseManager->readOnly()) return;
    Value id = model.modelIdAsNumber();
    willDeleteModel(model);
    model.setIsDeleted();
    if (auto stmt = sqlForDeleteWhere(std::string("rowId=?"))) executeUpdateWithArgs(stmt, Value(Array{id}));
}

}  // namespace VEMB_PRISMARA_
