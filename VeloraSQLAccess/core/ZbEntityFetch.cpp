// The entity's identity map, loading and fetching of models, flushing, and
// the typed reads of single fields and columns.

#include <algorithm>
#include <atomic>

#include "ZbAddress.h"
#include "ZbDatabase.h"
#include "ZbEntity.h"
#include "ZbEntityRun.h"
#include "ZbLockedRidList.h"
#include "ZbModel.h"
#include "ZbRidIndex.h"
#include "ZbRidIter.h"
#include "ZbRidList.h"

// Keeps one live object per row and reads rows and single values from the database. Lookups of one
// model try the identity map first; what it lacks is selected by fetchModelsWhere, which waits for
// the entity's queued writes before it runs. Rows that come back pass through loadRows, which
// prefers a cached object to the row's contents and enters newly built models in the map. Cached
// lookups that count as use set a mark on the model, and the flushing pass clears that mark once
// before it flushes the model. The field and column readers at the end bypass the map and return
// plain values.
inline namespace VEMB_PRISMARA_ {

using platform::Array;
using platform::Value;
using entity_run::collectionCount;
using entity_run::forEachId;
using entity_run::runSelect;

// ---- Identity map ----

namespace {

// A function-local static is set up at its first use, so the limit can be read or set even while
// other statics are still being initialized.
std::atomic<uint64_t>& idListFetchLimitValue() {
    static std::atomic<uint64_t> limit{4500000};
    return limit;
}

}  // namespace

// One limit serves every entity of the process. modelsForIdListWithCanceler reads it once per
// call, so a change takes effect at the next call and not in the middle of a run.
uint64_t ZbEntity::idListFetchLimit() { return idListFetchLimitValue().load(); }
void ZbEntity::setIdListFetchLimit(uint64_t limit) { idListFetchLimitValue().store(limit); }

// Enters the model under its id and, when the entity has a uuid field, under its uuid; without
// that field an empty key goes along. The mark is set before the entry, so a flushing pass that
// meets the new model at once spares it for one round.
void ZbEntity::cacheModel(const ZbModelPtr& model) {
    if (!model || entityIsClosing()) return;
    model->setWasRecentlyUsed(true);
    ZbUuidKey uuid;
    if (_hasUuidField) model->copyUuidTo(uuid);
    // Released with no lock held, in this order: a replaced model, the
    // model's earlier entity, this entity (kept while either of them goes).
    std::shared_ptr<ZbEntity> self;
    // Locals are destroyed in reverse order of declaration, so the position of these three lines
    // is what fixes the order of release.
    std::shared_ptr<ZbEntity> previous;
    ZbModelPtr replaced = _identityMap.enter(model, std::move(uuid), this, previous);
    if (replaced || previous) self = weak_from_this().lock();
}

// The map's reference may be the last one, in which case the model is gone when this returns. A
// caller that still needs the model must hold its own pointer.
void ZbEntity::uncacheModel(ZbModel& model) {
    // `self` keeps the entity alive while the model lets go of it; `keep` may
    // hold the model's last reference: both go with no lock held.
    std::shared_ptr<ZbEntity> self = weak_from_this().lock();
    // Read before the removal, because the model may no longer name its entity afterwards.
    std::shared_ptr<ZbEntity> previous = model.databaseEntity();
    ZbModelPtr keep = _identityMap.remove(model);
}

// As uncacheModel, but the map decides and removes in one call. The answer is computed before
// `keep`, `previous` and `self` are released, in that order, so it doesn't depend on what their
// release sets off.
bool ZbEntity::uncacheModelIfHeldOnlyBy(ZbModel& model, long otherHolders) {
    std::shared_ptr<ZbEntity> self = weak_from_this().lock();
    std::shared_ptr<ZbEntity> previous = model.databaseEntity();
    ZbModelPtr keep;
    return _identityMap.removeIfHeldOnlyBy(model, otherHolders, keep);
}

void ZbEntity::uncacheModels(const ZbModelArray& models) {
    for (const auto& m : models) {
        if (m) uncacheModel(*m);
    }
}

void ZbEntity::uncacheAllModels() {
    std::shared_ptr<ZbEntity> self = weak_from_this().lock();
    // The models are released with no lock held.
    ZbModelArray old = _identityMap.removeAll();
    // Emptied here and not at the end of the scope, so that the models are gone before the flag
    // below changes. The flag must fall because an empty map can't stand for the whole table.
    old.clear();
    setAllModelsLoaded(false);
}

// The quiet lookup: it leaves the recently-used mark alone. Flushing and addressForModelId rely on
// this, since neither should count as use of the model.
ZbModelPtr ZbEntity::hasCachedModelForModelId(const Value& modelId) const {
    if (modelId.isNull()) return nullptr;
    return _identityMap.modelForId(modelId.unsignedLongLongValue());
}

ZbModelPtr ZbEntity::cachedModelForIdNumber(const Value& modelId) {
    ZbModelPtr m = hasCachedModelForModelId(modelId);
    if (m) m->setWasRecentlyUsed(true);
    return m;
}

ZbModelPtr ZbEntity::cachedModelForId(uint64_t modelId) {
    ZbModelPtr m = _identityMap.modelForId(modelId);
    if (m) m->setWasRecentlyUsed(true);
    return m;
}

// Answers nullptr while the entity is closing, so callers must not take a miss as proof that no
// such row exists.
ZbModelPtr ZbEntity::cachedModelForUuid(const std::optional<std::string>& uuid) {
    if (!uuid || entityIsClosing()) return nullptr;
    ZbModelPtr m = _identityMap.modelForUuid(*uuid);
    if (m) m->setWasRecentlyUsed(true);
    return m;
}

// Splits the list into cached models and missing ids. With ids 3, 5 and 9 and only 5 cached, the
// answer holds the model of 5 and `*notFound` holds 3 and 9. The answer is nullopt when nothing is
// cached, and `*notFound` stays as it was when nothing is missing, so a caller who passed a null
// list must test it.
std::optional<ZbModelSet> ZbEntity::cachedModelsForIdListNotFound(const ZbRidList* list, std::shared_ptr<ZbRidList>* notFound) {
    if (!list || list->isEmpty()) return std::nullopt;
    std::optional<ZbModelSet> found;
    // Ids first, so that no lookup runs under the list's lock.
    std::vector<uint64_t> ids;
    ids.reserve(list->count());
    list->forEachRid([&](uint64_t rid) { ids.push_back(rid); });
    for (uint64_t rid : ids) {
        if (ZbModelPtr m = cachedModelForId(rid)) {
            // Made at the first hit, so a list with nothing cached costs no set.
            if (!found) found.emplace().reserve(ids.size());
            found->insert(std::move(m));
        } else if (notFound) {
            if (!*notFound) *notFound = std::make_shared<ZbRidList>();
            (*notFound)->setRid(rid);
        }
    }
    return found;
}

// The same split for other collections of ids; a ZbRidList is handed to the list version, which
// copies the ids out before looking them up.
std::optional<ZbModelSet> ZbEntity::cachedModelsForIdsNotFound(const Value& ids, std::shared_ptr<ZbRidList>* notFound) {
    if (auto list = ids.objectAs<ZbRidList>()) return cachedModelsForIdListNotFound(list.get(), notFound);
    const uint64_t count = collectionCount(ids);
    if (count == 0) return std::nullopt;
    std::optional<ZbModelSet> found;
    forEachId(ids, [&](const Value& id) {
        if (ZbModelPtr m = cachedModelForIdNumber(id)) {
            if (!found) found.emplace().reserve(count);
            found->insert(std::move(m));
        } else if (notFound) {
            if (!*notFound) *notFound = std::make_shared<ZbRidList>();
            (*notFound)->setRid(id.unsignedLongLongValue());
        }
    });
    return found;
}

// Unlike the id versions, this answers an empty set when nothing is cached; nullopt is left for
// empty input or a closing entity. An element that is no string counts as not found and is handed
// back unchanged.
std::optional<ZbModelSet> ZbEntity::cachedModelsForUuidsUuidsNotFound(const Value& uuids, Array* uuidsNotFound) {
    if (collectionCount(uuids) == 0 || entityIsClosing()) return std::nullopt;
    ZbModelSet found;
    forEachId(uuids, [&](const Value& u) {
        ZbModelPtr m = u.isString() ? cachedModelForUuid(u.string()) : nullptr;
        if (m) {
            found.insert(std::move(m));
        } else if (uuidsNotFound) {
            uuidsNotFound->push_back(u);
        }
    });
    return found;
}

// Call this after the model has taken its new uuid: the new key is read from the model, the old
// one comes from the caller. Without an old uuid the map is left as it is.
void ZbEntity::resetUuidForModelFromUuid(ZbModel& model, const std::optional<std::string>& oldUuid) {
    if (!oldUuid) return;
    _identityMap.changeUuid(model, *oldUuid, model.uuid());
}

ZbModelArray ZbEntity::allCachedModels() const { return _identityMap.models(); }
uint64_t ZbEntity::cachedModelCount() const { return _identityMap.count(); }
ZbModelSet ZbEntity::cachedModels() const { return _identityMap.modelSet(); }

// ---- Loading and fetching ----

namespace {

// Each row's model: the cached one, else one built by the table's hook and
// entered. Answers nullopt when no row gave a model; stops once the answer
// holds `limit` models (0: no limit).
template <class C, class Add>
std::optional<C> loadRows(ZbEntity& entity, ZbKResultSet& rs, uint64_t limit, uint64_t expectedRows, Add add) {
    std::optional<C> models;
    while (rs.next()) {
        // Column 0 must be the row id, so a select that feeds this loop has to list it first.
        uint64_t id = static_cast<uint64_t>(rs.longLongForColumnIndex(0));
        // A cached object wins over the row, whose other columns are then not read. This keeps one
        // object per id and leaves its state in memory untouched.
        ZbModelPtr m = entity.cachedModelForId(id);
        if (!m) {
            m = entity.loadModelFromResultSet(rs);
            if (m) entity.cacheModel(m);
        }
        // A row for which the hook gives no model is skipped and doesn't count towards the limit.
        if (!m) continue;
        // With limit 10 and 500 expected rows, room is made for 10 models; with limit 0, for 500.
        // An expected count of 0 reserves nothing, and the container grows as needed.
        if (!models) models.emplace().reserve(limit ? std::min(limit, expectedRows) : expectedRows);
        add(*models, std::move(m));
        if (limit && models->size() >= limit) break;
    }
    return models;
}

}  // namespace

std::optional<ZbModelSet> ZbEntity::loadModelsFromResultSetLimit(ZbKResultSet& rs, uint64_t limit, uint64_t expectedRows) {
    return loadRows<ZbModelSet>(*this, rs, limit, expectedRows, [](ZbModelSet& set, ZbModelPtr m) { set.insert(std::move(m)); });
}

// Keeps the order of the rows, which the set version doesn't promise. No row count is passed, so
// nothing is reserved.
std::optional<ZbModelArray> ZbEntity::loadArrayOfModelsFromResultSetLimit(ZbKResultSet& rs, uint64_t limit) {
    return loadRows<ZbModelArray>(*this, rs, limit, 0, [](ZbModelArray& array, ZbModelPtr m) { array.push_back(std::move(m)); });
}

void ZbEntity::setAllModelsLoadedIfReadToEnd(const ZbKResultSet& rs) {
    // A run cut short by a limit, a canceler or an error leaves rows out.
    if (rs.readToEnd()) setAllModelsLoaded(true);
}

// For a result set that carries ids alone. Cached models are collected during the read, and the
// other ids are gathered and loaded together afterwards, which replaces one query per id by a
// query for the whole list.
ZbModelSet ZbEntity::loadModelsFromIdResultSetLimit(ZbKResultSet& rs, uint64_t limit) {
    ZbModelSet models;
    if (entityIsClosing()) return models;
    auto missing = std::make_shared<ZbRidList>();
    bool reachedLimit = false;
    while (rs.next()) {
        uint64_t id = static_cast<uint64_t>(rs.longLongForColumnIndex(0));
        if (ZbModelPtr m = cachedModelForId(id)) {
            models.insert(std::move(m));
            if (limit && models.size() >= limit) {
                reachedLimit = true;
                break;
            }
        } else {
            missing->setRid(id);
        }
    }
    // When cached models alone fill the limit, the ids missed on the way are dropped without a
    // fetch.
    if (!reachedLimit && !missing->isEmpty()) {
        if (auto loaded = modelsForIds(Value(missing))) models.insert(loaded->begin(), loaded->end());
    }
    return models;
}

// The shared path for selects that give models. The answer is nullopt when there is no statement,
// when no row gave a model and after an exception, so callers can't tell these apart. A limit of 0
// means no limit, and `expectedRows` only sizes the answer.
std::optional<ZbModelSet> ZbEntity::fetchModelsWhere(const std::string& where, const Value& args, const std::shared_ptr<ZbKCanceler>& canceler,
                                                     uint64_t limit, uint64_t expectedRows) {
    ZbPreparedSqlPtr select = sqlForSelectWhere(std::optional<std::string>(where));
    if (!select) return std::nullopt;
    // Without this wait the select could miss rows that are still in the entity's write queue. It
    // comes after the test above, so a call without a statement doesn't wait.
    waitForOutstandingWrites();
    std::optional<ZbModelSet> models;
    // The rows count as none after an exception; the error-log switch is only asked.
    bool caught = runSelect(*this, select, args, canceler, false,
                            [&](ZbKResultSet& rs) { models = loadModelsFromResultSetLimit(rs, limit, expectedRows); });
    // A half-read set is discarded, but models built before the exception have already been
    // entered in the identity map and stay there.
    if (caught) models.reset();
    return models;
}

ZbModelPtr ZbEntity::modelForId(const Value& modelId) {
    if (modelId.isNull()) return nullptr;
    if (ZbModelPtr m = cachedModelForIdNumber(modelId)) return m;
    auto models = fetchModelsWhere("rowId=?", Value(Array{modelId}), nullptr, 0);
    return models && !models->empty() ? *models->begin() : nullptr;
}

ZbModelPtr ZbEntity::modelForUuid(const std::optional<std::string>& uuid) {
    if (!uuid) return nullptr;
    if (ZbModelPtr m = cachedModelForUuid(uuid)) return m;
    // While the entity is closing, the lookup above finds nothing even for a cached model; this
    // test keeps that miss from turning into a query.
    if (entityIsClosing()) return nullptr;
    auto models = fetchModelsWhere("uuid=?", Value(Array{Value(*uuid)}), nullptr, 0);
    return models && !models->empty() ? *models->begin() : nullptr;
}

// Answers cached models together with those fetched for the missing ids. The number of missing
// ids, not the length of the list, decides between one query and several runs.
std::optional<ZbModelSet> ZbEntity::modelsForIdListWithCanceler(const ZbRidList* list, const std::shared_ptr<ZbKCanceler>& canceler) {
    if (!list || list->isEmpty()) return std::nullopt;
    std::shared_ptr<ZbRidList> missing;
    std::optional<ZbModelSet> cached = cachedModelsForIdListNotFound(list, &missing);
    if (!missing || missing->isEmpty()) return cached;
    const uint64_t limit = idListFetchLimit();
    const uint64_t missingCount = missing->count();
    // Makes room for all missing models ahead of the fetch, so the map needn't grow step by step
    // while rows are entered.
    _identityMap.reserve(cachedModelCount() + missingCount, _hasUuidField);
    // Strictly less: with a limit of 4500000, 4499999 missing ids go in one query, while exactly
    // 4500000 take the path in runs.
    if (missingCount < limit) {
        auto loaded = fetchModelsWhere("rowId in (#?)", Value(Array{Value(missing)}), canceler, 0, missingCount);
        if (!cached) return loaded;
        if (loaded) cached->insert(loaded->begin(), loaded->end());
        return cached;
    }
    // Runs of at most `limit` ids each; rows already cached come back as
    // their cached objects.
    ZbModelSet answer = cached ? std::move(*cached) : ZbModelSet(missingCount);
    // The runs are cut from the whole list, not from `missing`. With a limit of 4500000, a list of
    // ten million ids needs at least three runs. The set takes a model that is both cached and
    // fetched only once. This path answers an empty set, not nullopt, when nothing is found.
    for (const Value& run : list->asArrayOfLimitedArraysOfNumbers(limit)) {
        if (run.array().empty()) continue;
        auto loaded = fetchModelsWhere("rowId in (#?)", Value(Array{run}), canceler, 0, run.array().size());
        if (loaded) answer.insert(loaded->begin(), loaded->end());
    }
    return answer;
}

// For collections other than a ZbRidList. `missing` is made up front, so it is tested for
// emptiness alone, and its ids go in one query whatever their number.
std::optional<ZbModelSet> ZbEntity::modelsForIdsWithCanceler(const Value& ids, const std::shared_ptr<ZbKCanceler>& canceler) {
    if (auto list = ids.objectAs<ZbRidList>()) return modelsForIdListWithCanceler(list.get(), canceler);
    if (collectionCount(ids) == 0) return std::nullopt;
    std::shared_ptr<ZbRidList> missing = std::make_shared<ZbRidList>();
    std::optional<ZbModelSet> cached = cachedModelsForIdsNotFound(ids, &missing);
    if (missing->isEmpty()) return cached;
    const uint64_t missingCount = missing->count();
    _identityMap.reserve(cachedModelCount() + missingCount, _hasUuidField);
    auto loaded = fetchModelsWhere("rowId in (#?)", Value(Array{Value(missing)}), canceler, 0, missingCount);
    if (!cached) return loaded;
    if (loaded) cached->insert(loaded->begin(), loaded->end());
    return cached;
}

// Asks the database for all the uuids without trying the map by uuid first. Models already cached
// still come back as the same objects, because loadRows looks up each row's id.
std::optional<ZbModelSet> ZbEntity::modelsForUuidsWithCanceler(const Value& uuids, const std::shared_ptr<ZbKCanceler>& canceler) {
    if (collectionCount(uuids) == 0 || entityIsClosing()) return std::nullopt;
    auto loaded = fetchModelsWhere("uuid in (#?)", Value(Array{uuids}), canceler, 0, collectionCount(uuids));
    if (loaded && loaded->empty()) return std::nullopt;
    return loaded;
}

// For a model that isn't cached, the address is put together from the database's uuid and the
// given id. No query runs, so an address doesn't prove that the row exists.
std::shared_ptr<ZbAddress> ZbEntity::addressForModelId(const Value& modelId) {
    if (ZbModelPtr m = hasCachedModelForModelId(modelId)) return m->address();
    return std::make_shared<ZbAddress>(database()->uuid(), modelId);
}

platform::ValueSet ZbEntity::addressesForModelIds(const Value& ids) {
    platform::ValueSet out;
    forEachId(ids, [&](const Value& id) {
        if (auto a = addressForModelId(id)) out.insert(Value(a));
    });
    return out;
}

// ---- Flushing ----

void ZbEntity::setCanFlushModels(bool v) {
    _canFlushModels.store(v);
    if (!v) return;
    std::lock_guard<std::mutex> g(_flushLock);
    // Enabling starts the cursor afresh on the map's id list. Disabling leaves the old cursor in
    // place, which does no harm because flushModels asks the flag first.
    _flushModelIdIterator = std::make_shared<ZbRidIter>(_identityMap.idList());
}

// Each call moves the shared cursor on by a limited number of ids and the next call continues from
// there. With 1000 ids and a limit of 300, the fourth call visits the last 100 and then the first
// 200 again. A recently used model only loses its mark; it is flushed when the cursor meets it
// again and nobody has used it in between.
void ZbEntity::flushModels(bool aggressive) {
    if (!canFlushModels() || !canCreateModels() || _identityMap.idList()->isEmpty()) return;
    // Two passes of one entity never interleave: the cursor is shared.
    std::lock_guard<std::mutex> g(_flushLock);
    if (!_flushModelIdIterator) return;
    ZbRidIter& cursor = *_flushModelIdIterator;
    const uint64_t most = flushModelCount();
    uint64_t count = 0;
    std::optional<uint64_t> first;
    for (;;) {
        uint64_t id = 0;
        if (!cursor.nextRid(id)) {
            // At the end: round again from the beginning.
            cursor.gotoBegin();
            // Failing again straight after the return to the beginning means that the list has
            // become empty.
            if (!cursor.nextRid(id)) break;
        }
        ++count;
        if (!first) {
            // Meeting the first id again means a full round. With ids 1, 2, 3 and a limit of 10,
            // the pass visits 1, 2, 3 and stops when it comes back to 1. Without this test a short
            // list would be visited several times in one call.
            first = id;
        } else if (*first == id) {
            break;
        }
        // The quiet lookup is essential: one that sets the mark would make each model look
        // recently used, and none would be flushed. A null answer means that the model has left
        // the map since the cursor took its id.
        if (ZbModelPtr m = hasCachedModelForModelId(Value(static_cast<unsigned long long>(id)))) {
            if (m->wasRecentlyUsed()) {
                m->setWasRecentlyUsed(false);
            } else if (aggressive) {
                m->flushModelAggressively();
            } else {
                m->flushModel();
            }
        }
        // Also ends the pass if the first id is removed meanwhile and so never comes round again.
        // Tested after the visit, so even a limit of 0 visits one id.
        if (count >= most) break;
    }
}

// Flushes aggressively and ignores the recently-used marks. Its own cursor leaves the position of
// the shared one untouched, so no flush lock is needed here.
void ZbEntity::flushAllModels() {
    if (!canFlushModels() || !canCreateModels() || _identityMap.idList()->isEmpty()) return;
    ZbRidIter cursor(_identityMap.idList());
    uint64_t id = 0;
    while (cursor.nextRid(id)) {
        if (ZbModelPtr m = hasCachedModelForModelId(Value(static_cast<unsigned long long>(id)))) m->flushModelAggressively();
    }
}

// The models may belong to different entities, so each one's own entity is asked. Null pointers
// and models without an entity are skipped.
void ZbEntity::flushModelsOf(const ZbModelArray& models) {
    for (const auto& m : models) {
        auto e = m ? m->databaseEntity() : nullptr;
        if (e && e->canFlushModels()) m->flushModel();
    }
}

void ZbEntity::flushModelsAggressively(const ZbModelArray& models) {
    for (const auto& m : models) {
        auto e = m ? m->databaseEntity() : nullptr;
        if (e && e->canFlushModels()) m->flushModelAggressively();
    }
}

// ---- Single fields by model id ----

namespace {

// The readers' one shape: the field's select by row id, the entity's queued
// writes first, then the connection's one-value query; none() without a
// statement (made in place: GCC 12 misreads copies of an empty optional).
template <class None, class Read>
auto readFieldForModelId(ZbEntity& entity, const std::string& field, None&& none, Read&& read) -> decltype(none()) {
    // The result type is that of `none()`, so whatever `read` returns is converted to it. The one
    // placeholder is the row id, which the caller's `read` supplies.
    ZbPreparedSqlPtr s = entity.sqlForSelectWhere(field, std::string("rowId=?"));
    if (!s) return none();
    entity.waitForOutstandingWrites();
    return read(*entity.databaseMgr(), s);
}

template <class T>
T nothing() {
    return T();
}

}  // namespace

// Without a statement the answer is -1, which a stored -1 can't be told from.
int64_t ZbEntity::intValueForFieldForModelId(const std::string& field, const Value& modelId) {
    // The whole 64-bit value: a 32-bit read would cut large values.
    return readFieldForModelId(
        *this, field, [] { return int64_t{-1}; }, [&](ZbKDatabaseManager& m, const ZbPreparedSqlPtr& s) { return m.longLongForQuery(s, modelId); });
}

// Without a statement the answer is false, the value nothing<bool> gives.
bool ZbEntity::boolValueForFieldForModelId(const std::string& field, const Value& modelId) {
    return readFieldForModelId(*this, field, nothing<bool>, [&](ZbKDatabaseManager& m, const ZbPreparedSqlPtr& s) { return m.boolForQuery(s, modelId); });
}

std::optional<platform::Data> ZbEntity::dataValueForFieldForModelId(const std::string& field, const Value& modelId) {
    return readFieldForModelId(*this, field, nothing<std::optional<platform::Data>>,
                               [&](ZbKDatabaseManager& m, const ZbPreparedSqlPtr& s) { return m.dataForQuery(s, modelId); });
}

std::optional<platform::Date> ZbEntity::dateValueForFieldForModelId(const std::string& field, const Value& modelId) {
    return readFieldForModelId(*this, field, nothing<std::optional<platform::Date>>,
                               [&](ZbKDatabaseManager& m, const ZbPreparedSqlPtr& s) { return m.dateForQuery(s, modelId); });
}

Value ZbEntity::numberValueForFieldForModelId(const std::string& field, const Value& modelId) {
    return readFieldForModelId(*this, field, nothing<Value>, [&](ZbKDatabaseManager& m, const ZbPreparedSqlPtr& s) { return m.numberForQuery(s, modelId); });
}

std::optional<std::string> ZbEntity::stringValueForFieldForModelId(const std::string& field, const Value& modelId) {
    return readFieldForModelId(*this, field, nothing<std::optional<std::string>>,
                               [&](ZbKDatabaseManager& m, const ZbPreparedSqlPtr& s) { return m.stringForQuery(s, modelId); });
}

// ---- Typed column readers ----

Value ZbEntity::objectFromResultSetForTypeForColumnIndex(ZbKResultSet& rs, int32_t type, int64_t column) {
    // The field's type picks the reader, not the type of the stored value. A bool comes back as an
    // integer number, both timestamp kinds as dates, and a type not listed as text. An absent
    // date, blob or text becomes a null Value.
    switch (type) {
        case kIntegerPrimaryKey:
        case kIntegerAsNumber:
        case kInteger:
        case kBool:
            return rs.intNumberForColumnIndex(column);
        case kDecimal:
        case kDecimalAsNumber:
            return rs.doubleNumberForColumnIndex(column);
        case kTimestamp:
        case kTimestampAsTimeInterval: {
            auto d = rs.dateForColumnIndex(column);
            return d ? Value(*d) : Value();
        }
        case kDataBlob: {
            auto d = rs.dataForColumnIndex(column);
            return d ? Value(std::move(*d)) : Value();
        }
        default: {
            auto s = rs.stringForColumnIndex(column);
            return s ? Value(std::move(*s)) : Value();
        }
    }
}

// Adds column 0 of each row to what the array already holds. Nulls are left out, so a position in
// the array doesn't tell the row number.
void ZbEntity::appendToArrayOfTypeWithCancelerForQueryWithArgs(Array* array, int32_t type, const std::shared_ptr<ZbKCanceler>& canceler,
                                                              const ZbPreparedSqlPtr& query, const Value& args) {
    if (!array || !query) return;
    ZbKResultSetPtr rs = query->queryWithArgsCanceler(args, canceler);
    if (!rs) return;
    try {
        while (rs->next()) {
            Value v = objectFromResultSetForTypeForColumnIndex(*rs, type, 0);
            if (!v.isNull()) array->push_back(std::move(v));
        }
    } catch (const platform::Exception&) {
        // Values appended before the exception stay in the array; the caller gets a shorter list
        // and no sign of the failure. The close below is reached in this case too.
        if (query->connection()) query->connection()->logErrors();
    }
    rs->close();
}

void ZbEntity::appendToArrayOfTypeForQueryWithArgs(Array* array, int32_t type, const ZbPreparedSqlPtr& query, const Value& args) {
    appendToArrayOfTypeWithCancelerForQueryWithArgs(array, type, nullptr, query, args);
}

// An answer of nullopt covers a missing query, no rows, nothing but nulls and a failure before the
// first value.
std::optional<Array> ZbEntity::arrayOfTypeWithCancelerForQueryWithArgs(int32_t type, const std::shared_ptr<ZbKCanceler>& canceler,
                                                                       const ZbPreparedSqlPtr& query, const Value& args) {
    Array out;
    appendToArrayOfTypeWithCancelerForQueryWithArgs(&out, type, canceler, query, args);
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<Array> ZbEntity::arrayOfTypeForQueryWithArgs(int32_t type, const ZbPreparedSqlPtr& query, const Value& args) {
    return arrayOfTypeWithCancelerForQueryWithArgs(type, nullptr, query, args);
}

// Goes through the array version, so nulls are gone already and only repeats are merged: rows 7,
// null, 7 give the array 7, 7 and the set 7.
std::optional<platform::ValueSet> ZbEntity::setOfTypeWithCancelerForQueryWithArgs(int32_t type, const std::shared_ptr<ZbKCanceler>& canceler,
                                                                                  const ZbPreparedSqlPtr& query, const Value& args) {
    auto values = arrayOfTypeWithCancelerForQueryWithArgs(type, canceler, query, args);
    if (!values) return std::nullopt;
    platform::ValueSet out;
    for (const Value& v : *values) out.insert(v);
    return out;
}

std::optional<platform::ValueSet> ZbEntity::setOfTypeForQueryWithArgs(int32_t type, const ZbPreparedSqlPtr& query, const Value& args) {
    return setOfTypeWithCancelerForQueryWithArgs(type, nullptr, query, args);
}

// Nulls are kept here, unlike in the list readers, so that element i belongs to `defs[i]`. The
// select must therefore list its columns in the order of `defs`.
Array ZbEntity::newLoadDataFromResultSetForFieldsWithDefs(ZbKResultSet& rs, const std::vector<ZbFieldDefPtr>& defs) {
    Array out;
    out.reserve(defs.size());
    for (size_t i = 0; i < defs.size(); ++i) out.push_back(objectFromResultSetForTypeForColumnIndex(rs, defs[i]->fieldType(), static_cast<int64_t>(i)));
    return out;
}

}  // namespace VEMB_PRISMARA_
