// The entity's query families. Each family has one worker taking the clause,
// the arguments and (where the family honours one) a canceler; the variadic
// and array forms are in the header and the query forms below go through
// entity_run::fromQuery. A new family adds its worker here in the same shape.
//
// A clause the table class registered a memory filter for is answered by the
// filter, from the row-id indexes and the cached models: no wait for writes,
// no closing test, no canceler, no marking of loaded models.

#include "ZbEntity.h"
#include "ZbEntityRun.h"
#include "ZbIterator.h"
#include "ZbModel.h"

inline namespace VEMB_PRISMARA_ {

using platform::Value;
using entity_run::fromQuery;
using entity_run::runSelect;

namespace {
const std::shared_ptr<ZbKCanceler> kNoCanceler;

// Whether a models run over the whole table leaves every row cached: the
// memory filters rely on the cache once a filter was registered, and an
// entity that never flushes keeps what it loaded.
bool marksAllModelsLoaded(const ZbEntity& entity) { return entity.hasEntityMemoryFilters() || !entity.canFlushModels(); }

// The uuids of the models; a model without one adds nothing.
platform::ValueSet uuidsForModels(const ZbModelSet& models) {
    platform::ValueSet uuids;
    for (const ZbModelPtr& m : models) {
        if (!m) continue;
        if (std::optional<std::string> uuid = m->uuid()) uuids.insert(Value(*uuid));
    }
    return uuids;
}
}  // namespace

// ---- Models ----

std::optional<ZbModelSet> ZbEntity::modelsRun(const Where& where, const Value& args, const std::shared_ptr<ZbKCanceler>& canceler) {
    whereUsed(where);
    if (ZbEntityMemoryFilterPtr filter = entityMemoryFilterForWhere(where)) return filter->modelsForArgs(args);
    std::optional<ZbModelSet> models;
    ZbPreparedSqlPtr select = sqlForSelectWhere(where);
    bool caught = runSelect(*this, select, args, canceler, true, [&](ZbKResultSet& rs) {
        models = loadModelsFromResultSetLimit(rs, 0);
        if (!where && marksAllModelsLoaded(*this)) setAllModelsLoadedIfReadToEnd(rs);
    });
    if (caught) models.reset();
    return models;
}

std::optional<ZbModelSet> ZbEntity::modelsFromQuery(const ZbQueryPtr& query) {
    return fromQuery(query, [&](const Where& w, const Value& a, const auto& c) { return modelsRun(w, a, c); });
}

std::optional<ZbModelArray> ZbEntity::arrayOfModelsRun(const Where& where, const Value& args, const std::shared_ptr<ZbKCanceler>& canceler) {
    whereUsed(where);
    if (ZbEntityMemoryFilterPtr filter = entityMemoryFilterForWhere(where)) {
        std::optional<ZbModelSet> set = filter->modelsForArgs(args);
        // An empty array, not nil, when nothing passes.
        return set ? ZbModelArray(set->begin(), set->end()) : ZbModelArray();
    }
    std::optional<ZbModelArray> models;
    ZbPreparedSqlPtr select = sqlForSelectWhere(where);
    bool caught = runSelect(*this, select, args, canceler, true, [&](ZbKResultSet& rs) {
        models = loadArrayOfModelsFromResultSetLimit(rs, 0);
        if (!where && marksAllModelsLoaded(*this)) setAllModelsLoadedIfReadToEnd(rs);
    });
    if (caught) models.reset();
    return models;
}

std::optional<ZbModelArray> ZbEntity::arrayOfModelsFromQuery(const ZbQueryPtr& query) {
    return fromQuery(query, [&](const Where& w, const Value& a, const auto& c) { return arrayOfModelsRun(w, a, c); });
}

ZbModelPtr ZbEntity::anyModelWhereArgs(const Where& where, const Value& args) {
    whereUsed(where);
    std::optional<ZbModelSet> models;
    ZbPreparedSqlPtr select = sqlForSelectWhere(where);
    bool caught = runSelect(*this, select, args, kNoCanceler, true, [&](ZbKResultSet& rs) { models = loadModelsFromResultSetLimit(rs, 1); });
    if (caught || !models || models->empty()) return nullptr;
    return *models->begin();
}

ZbModelPtr ZbEntity::anyModelFromQuery(const ZbQueryPtr& query) {
    return fromQuery(query, [&](const Where& w, const Value& a, const auto&) { return anyModelWhereArgs(w, a); });
}

// ---- Existence and counts ----

bool ZbEntity::modelExistsWhereArgs(const Where& where, const Value& args) {
    whereUsed(where);
    bool exists = false;
    ZbPreparedSqlPtr select = sqlForSelectWhere(ZbRowId, where);
    bool caught = runSelect(*this, select, args, kNoCanceler, false, [&](ZbKResultSet& rs) { exists = rs.next(); });
    return exists && !caught;
}

bool ZbEntity::modelExistsFromQuery(const ZbQueryPtr& query) {
    return fromQuery(query, [&](const Where& w, const Value& a, const auto&) { return modelExistsWhereArgs(w, a); });
}

uint64_t ZbEntity::countOfModelsWhereArgs(const Where& where, const Value& args) {
    if (ridIndexTableReturnsIdsForColumn(ZbModelId)) {
        if (ZbEntityMemoryFilterPtr filter = entityMemoryFilterForWhere(where)) {
            std::shared_ptr<ZbRidList> ids = filter->idListForArgs(args);
            return ids ? ids->count() : 0;
        }
    }
    whereUsed(where);
    uint64_t count = 0;
    ZbPreparedSqlPtr select = sqlForSelectWhere("count(*)", where);
    bool caught = runSelect(*this, select, args, kNoCanceler, false, [&](ZbKResultSet& rs) {
        if (rs.next()) count = static_cast<uint64_t>(rs.longLongForColumnIndex(0));
    });
    return caught ? 0 : count;
}

uint64_t ZbEntity::countOfModelsFromQuery(const ZbQueryPtr& query) {
    return fromQuery(query, [&](const Where& w, const Value& a, const auto&) { return countOfModelsWhereArgs(w, a); });
}

// ---- Id lists ----

void ZbEntity::insertIntoRidListRun(ZbRidList* list, const std::shared_ptr<ZbKCanceler>& canceler, const std::string& column, const Where& where,
                                    const Value& args) {
    whereUsed(where);
    if (!list) return;
    ZbPreparedSqlPtr select = sqlForSelectDistinctWhere(column, where);
    // Ids set before an exception stay in the list.
    runSelect(*this, select, args, canceler, false, [&](ZbKResultSet& rs) {
        while (rs.next()) list->setRid(static_cast<uint64_t>(rs.longForColumnIndex(0)));
    });
}

void ZbEntity::insertIntoRidListIdsForColumnFromQuery(ZbRidList* list, const std::string& column, const ZbQueryPtr& query) {
    fromQuery(query, [&](const Where& w, const Value& a, const auto& c) { insertIntoRidListRun(list, c, column, w, a); });
}

std::shared_ptr<ZbRidList> ZbEntity::selectDistinctListRun(const std::string& column, const Where& where, const Value& args,
                                                           const std::shared_ptr<ZbKCanceler>& canceler) {
    if (ridIndexTableReturnsIdsForColumn(column)) {
        if (ZbEntityMemoryFilterPtr filter = entityMemoryFilterForWhere(where)) {
            whereUsed(where);
            // The filter's list as it gives it, nullptr included.
            return filter->idListForArgs(args);
        }
    }
    // Plain SQL: the filters' own SQL step comes through here.
    auto list = std::make_shared<ZbRidList>();
    insertIntoRidListRun(list.get(), canceler, column, where, args);
    return list;
}

std::shared_ptr<ZbRidList> ZbEntity::selectDistinctListFromQuery(const std::string& column, const ZbQueryPtr& query) {
    return fromQuery(query, [&](const Where& w, const Value& a, const auto& c) { return selectDistinctListRun(column, w, a, c); });
}

std::shared_ptr<ZbRidList> ZbEntity::modelIdListFromQuery(const ZbQueryPtr& query) { return selectDistinctListFromQuery(modelIdColumn(), query); }

// ---- Ids and uuids as values ----

std::optional<platform::ValueSet> ZbEntity::modelIdsRun(const Where& where, const Value& args, const std::shared_ptr<ZbKCanceler>& canceler) {
    whereUsed(where);
    if (ridIndexTableReturnsIdsForColumn(ZbModelId)) {
        if (ZbEntityMemoryFilterPtr filter = entityMemoryFilterForWhere(where)) {
            std::shared_ptr<ZbRidList> ids = filter->idListForArgs(args);
            if (!ids) return std::nullopt;
            return ids->asSetOfNumbers();
        }
    }
    ZbPreparedSqlPtr select = sqlForSelectDistinctWhere(ZbModelId, where);
    waitForOutstandingWrites();
    return setOfTypeWithCancelerForQueryWithArgs(kIntegerAsNumber, canceler, select, args);
}

std::optional<platform::ValueSet> ZbEntity::modelIdsFromQuery(const ZbQueryPtr& query) {
    return fromQuery(query, [&](const Where& w, const Value& a, const auto& c) { return modelIdsRun(w, a, c); });
}

std::optional<platform::ValueSet> ZbEntity::modelUuidsRun(const Where& where, const Value& args, const std::shared_ptr<ZbKCanceler>& canceler) {
    whereUsed(where);
    // Only a complete cache can stand in for the table here.
    if (allModelsLoaded()) {
        if (ZbEntityMemoryFilterPtr filter = entityMemoryFilterForWhere(where)) {
            std::optional<ZbModelSet> models = filter->filterModelsFromEntityWithArgs(weak_from_this().lock(), args);
            if (!models) return std::nullopt;
            return uuidsForModels(*models);
        }
    }
    ZbPreparedSqlPtr select = sqlForSelectDistinctWhere(ZbUuid, where);
    waitForOutstandingWrites();
    return setOfTypeWithCancelerForQueryWithArgs(kVarchar, canceler, select, args);
}

std::optional<platform::ValueSet> ZbEntity::modelUuidsFromQuery(const ZbQueryPtr& query) {
    return fromQuery(query, [&](const Where& w, const Value& a, const auto& c) { return modelUuidsRun(w, a, c); });
}

// ---- Info dictionaries and iterators ----

Value ZbEntity::infoDictionariesWhereArgs(const Where& where, const Value& args) {
    std::optional<std::string> columns = infoDictionaryColumns();
    if (!columns) return Value();
    whereUsed(where);
    Value answer;
    ZbPreparedSqlPtr select = sqlForSelectWhere(*columns, where);
    bool caught = runSelect(*this, select, args, kNoCanceler, false, [&](ZbKResultSet& rs) { answer = loadInfoDictionariesFromResultSet(rs); });
    return caught ? Value() : answer;
}

std::shared_ptr<ZbIterator> ZbEntity::iteratorFromQuery(const ZbQueryPtr& query) {
    if (!query) return nullptr;
    query->setEntity(shared_from_this());
    return ZbIterator::initWithQuery(query);
}

}  // namespace VEMB_PRISMARA_
