// The entity's writes. Every write is a ZbSqlOperation (storage/), queued
// on the connection's background writer or run at once, so the operation's
// exception policy is the only one on the write path.

#include "ZbBlockQueue.h"
#include "ZbEntity.h"
#include "ZbEntityRun.h"
#include "ZbModel.h"
#include "ZbRidIndex.h"
#include "ZbSqlOperation.h"

inline namespace VEMB_PRISMARA_ {

using platform::Array;
using platform::Value;

namespace {

// The entity as its SQL operations see it. It keeps the entity alive until
// a queued write has run; a write run at once may see an entity that is not
// shared.
class EntityWriteTarget : public ZbSqlWriteTarget {
public:
    EntityWriteTarget(ZbEntity& entity, std::shared_ptr<ZbEntity> keep) : m_entity(entity), m_keep(std::move(keep)) {}
    std::shared_ptr<ZbKDatabaseManager> databaseMgr() const override { return m_entity.databaseMgr(); }
    void decrementOutstandingWrites() override { m_entity.decrementOutstandingWrites(); }

private:
    ZbEntity& m_entity;
    std::shared_ptr<ZbEntity> m_keep;
};

}  // namespace

// ---- Writes ----

void ZbEntity::queueWrite(const std::shared_ptr<ZbSqlOperation>& operation, const std::shared_ptr<ZbEntity>& self) {
    if (!operation) return;
    incrementOutstandingWrites();
    // No entity or model lock is held: the operation takes the connection lock.
    if (const auto& queue = _databaseManager->backgroundWriteQueue(); queue && self) {
        queue->addOperation(operation);
    } else {
        operation->run();
    }
}

void ZbEntity::executeUpdateWithArgs(const ZbSqlRef& sql, const Value& args) {
    if (!_databaseManager || _databaseManager->readOnly()) return;
    if (!sql.statement && sql.text.empty()) return;
    std::shared_ptr<ZbEntity> self = weak_from_this().lock();
    queueWrite(ZbSqlOperation::initWithEntityUpdateSqlArgs(std::make_shared<EntityWriteTarget>(*this, self), sql, args), self);
}

void ZbEntity::executeMultiUpdateWithListOfArgs(const ZbSqlRef& sql, const Array& listOfArgs) {
    if (!_databaseManager || _databaseManager->readOnly()) return;
    if (!sql.statement && sql.text.empty()) return;
    std::shared_ptr<ZbEntity> self = weak_from_this().lock();
    queueWrite(ZbMultiSqlOperation::initWithEntityUpdateSqlArgs(std::make_shared<EntityWriteTarget>(*this, self), sql, Value(listOfArgs)), self);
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

}  // namespace VEMB_PRISMARA_
