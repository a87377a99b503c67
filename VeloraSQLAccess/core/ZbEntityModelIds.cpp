// The entity's model ids: the next id to hand out and the list of every id
// in use, both under the entity's spin lock, kept in the admin data.

#include "SystemLog.h"
#include "ZbAdminDataEntity.h"
#include "ZbDatabase.h"
#include "ZbEntity.h"
#include "ZbLockedRidList.h"
#include "ZbRidList.h"

inline namespace VEMB_PRISMARA_ {

// ---- Model ids ----

void ZbEntity::ensureNextModelIdKnown() {
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        if (_nextModelId != 0) return;
    }
    // Read with no lock held: reading runs SQL.
    uint64_t stored = 0;
    auto db = _database.lock();
    if (auto admin = db ? db->adminDataEntity() : nullptr; admin && admin.get() != this) stored = admin->nextIdForEntity(_tableName);
    bool recomputed = stored == 0;
    if (recomputed) {
        if (!_hasModelIdField || !_databaseManager) return;
        waitForOutstandingWrites();
        int64_t max = selectOneObjectWhere(ZbMaxModelId, std::nullopt).longLongValue();
        stored = max > 0 ? static_cast<uint64_t>(max) + 1 : 1;
    }
    // Another first use may have set the counter and handed out ids from it
    // meanwhile: setting it again would hand the same ids out twice.
    std::lock_guard<platform::SpinLock> g(_spinlock);
    if (_nextModelId == 0) {
        _nextModelId = stored;
        if (recomputed) _nextModelIdIsDirty = true;
    }
}

uint64_t ZbEntity::nextModelId() {
    ensureNextModelIdKnown();
    uint64_t id;
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        id = _nextModelId++;
        _nextModelIdIsDirty = true;
    }
    // The dirty mark is a write: made after the lock is released.
    if (auto db = _database.lock()) {
        if (auto admin = db->adminDataEntity(); admin && admin.get() != this) admin->markAsDirty(true);
    }
    return id;
}

void ZbEntity::recomputeNextModelId() {
    if (!_hasModelIdField || !_databaseManager) return;
    waitForOutstandingWrites();
    int64_t max = selectOneObjectWhere(ZbMaxModelId, std::nullopt).longLongValue();
    std::lock_guard<platform::SpinLock> g(_spinlock);
    _nextModelId = max > 0 ? static_cast<uint64_t>(max) + 1 : 1;
    _nextModelIdIsDirty = true;
}

void ZbEntity::usedModelId(uint64_t modelId) {
    // The counter is made known first without handing out an id; taking it as
    // unknown here would lower it below ids already given out.
    ensureNextModelIdKnown();
    std::shared_ptr<ZbRidList> ids;
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        if (_nextModelId <= modelId) {
            _nextModelId = modelId + 1;
            _nextModelIdIsDirty = true;
        }
        ids = _allModelIds;
    }
    if (ids) ids->setRid(modelId);
}

void ZbEntity::saveNextModelId() {
    auto db = _database.lock();
    auto admin = db ? db->adminDataEntity() : nullptr;
    if (!admin || admin.get() == this) return;
    uint64_t next;
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        if (!_nextModelIdIsDirty) return;
        next = _nextModelId;
        _nextModelIdIsDirty = false;
    }
    admin->setNextIdForEntity(next, _tableName);
}

bool ZbEntity::isModelIdInUse(uint64_t modelId) {
    if (!canCreateModels() || !writableConnection()) {
        platform::systemLog("Error: don't call isModelIdInUse when canCreateModels=NO or on read-only database.");
        return false;
    }
    std::shared_ptr<ZbRidList> ids;
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        ids = _allModelIds;
    }
    return ids && ids->isSet(modelId);
}

void ZbEntity::recomputeAllModelIds() {
    if (!canCreateModels() || !writableConnection()) return;
    waitForOutstandingWrites();
    std::shared_ptr<ZbRidList> read = modelIdListWhere(std::nullopt);
    auto ids = std::make_shared<ZbLockedRidList>(read.get());
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        _allModelIds = ids;
    }
    auto db = _database.lock();
    if (auto admin = db ? db->adminDataEntity() : nullptr; admin && admin.get() != this) admin->saveAllModelIdsForEntity(ids.get(), _tableName);
}

std::shared_ptr<ZbRidList> ZbEntity::allModelIds() {
    if (!canCreateModels() || !writableConnection()) return nullptr;
    std::lock_guard<platform::SpinLock> g(_spinlock);
    return _allModelIds;
}

}  // namespace VEMB_PRISMARA_
