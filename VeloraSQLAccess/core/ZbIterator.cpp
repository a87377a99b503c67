/*
 * Turns a list of row ids into values handed out one at a time. The factories settle the query and
 * the return columns and fill or take over the id list; next() then drains the current batch and
 * has loadNextBatch() fetch another when it runs out. The chunk index, the batch and the position
 * in the batch are the walk's whole state, and reset() clears them together. Ids are read before
 * their rows, so a batch may come out shorter than its ids.
 */
#include "ZbIterator.h"

#include <algorithm>
#include <cstdio>

#include "Exception.h"
#include "ZbEntity.h"
#include "ZbModel.h"
#include "ZbRidList.h"

inline namespace VEMB_PRISMARA_ {

using platform::Array;
using platform::Value;

ZbIterator::ZbIterator(std::shared_ptr<ZbQuery> query) : _query(std::move(query)) {}

std::shared_ptr<ZbIterator> ZbIterator::initWithQueryReturning(std::shared_ptr<ZbQuery> query, Columns returnColumns) {
    if (!query || !query->entity()) return nullptr;
    auto it = std::make_shared<ZbIterator>(std::move(query));
    it->_returnColumns = std::move(returnColumns);
    it->applyModelColumns();
    it->requery();
    return it;
}

std::shared_ptr<ZbIterator> ZbIterator::initWithEntityReturningWhereArgs(std::shared_ptr<ZbEntity> entity, Columns returnColumns, ZbQuery::Where where,
                                                                        Value args) {
    if (!entity) return nullptr;
    return initWithQueryReturning(ZbQuery::queryFromEntityWhereArgs(std::move(entity), std::move(where), std::move(args)), std::move(returnColumns));
}

// A null id list is accepted: chunkCount() and count() then answer 0 and the first next() is
// already the end.
std::shared_ptr<ZbIterator> ZbIterator::initWithEntityModelIds(std::shared_ptr<ZbEntity> entity, std::shared_ptr<ZbRidList> modelIds) {
    if (!entity) return nullptr;
    auto query = std::make_shared<ZbQuery>();
    query->setEntity(std::move(entity));
    auto it = std::make_shared<ZbIterator>(std::move(query));
    it->applyModelColumns();
    it->_resultIdList = std::move(modelIds);
    it->reset();
    return it;
}

// Runs from the factories only. Clearing the columns later through setReturnColumns does not bring
// this default back; loadNextBatch() then takes the model path.
void ZbIterator::applyModelColumns() {
    // An entity that makes no models yields its auto-loaded columns per row.
    if (!_returnColumns && !_query->entity()->canCreateModels()) _returnColumns = _query->entity()->autoLoadFields();
}

void ZbIterator::requery() {
    // Read whole, without the canceler: a cancel only pauses the walk.
    _resultIdList = _query->entity()->modelIdListWhereArgs(_query->where(), _query->args());
    reset();
}

// Leaves the id list alone. With no batch and no batch index, the following next() has to load
// from chunk 0.
void ZbIterator::reset() {
    _batch.reset();
    _batchIndex.reset();
    _ridArrayIndex = 0;
}

Value ZbIterator::next() {
    const auto& canceler = _query->canceler();
    // Tested before the position moves, so once the canceler is cleared the walk goes on with the
    // value that was due.
    if (canceler && canceler->canceled()) return Value();
    // Empty batches (rows gone since the ids were read) are passed over.
    while (!_batch || !_batchIndex || *_batchIndex >= _batch->size()) {
        // The chunk count is asked again on each round, so a shared list that has gained chunks is
        // followed to its new end.
        if (_ridArrayIndex >= chunkCount()) {
            _batch.reset();
            _batchIndex.reset();
            return Value();
        }
        loadNextBatch();
        _batchIndex = 0;
        if (canceler && canceler->canceled() && (!_batch || _batch->empty())) return Value();
    }
    return (*_batch)[(*_batchIndex)++];
}

// The size test comes after the add, so even a batchSize of 0 takes one chunk and the walk moves
// on. With a batchSize of 2500 and chunks of 1000 ids, three chunks go in and 3000 ids are loaded.
void ZbIterator::loadNextBatch() {
    auto ids = std::make_shared<ZbRidList>();
    // Whole chunks until the batch holds at least batchSize ids.
    while (std::optional<ZbRidArray> chunk = chunkAt(_ridArrayIndex)) {
        ids->_addArray(&*chunk);
        ++_ridArrayIndex;
        if (ids->count() >= batchSize()) break;
    }
    // Let go before the load, so that the iterator does not hold two batches at once.
    _batch.reset();
    const std::shared_ptr<ZbEntity>& entity = _query->entity();
    if (_returnColumns) {
        _batch = loadRowsForIds(ids);
        return;
    }
    std::optional<ZbModelSet> models = entity->modelsForIdListWithCanceler(ids.get(), _query->canceler());
    if (!models) return;
    std::vector<ZbModelPtr> sorted(models->begin(), models->end());
    // Ascending row ids, whatever order the set gives.
    std::sort(sorted.begin(), sorted.end(), [](const ZbModelPtr& a, const ZbModelPtr& b) { return a->modelId() < b->modelId(); });
    Array batch;
    batch.reserve(sorted.size());
    for (auto& m : sorted) batch.emplace_back(std::move(m));
    if (_prefetchRelationships && entity->modelClass()) {
        using Prefetch = void(const platform::ValueSet&, const Array&);
        // The hook is looked up by name, and a class without it is passed over. It runs before the
        // batch is stored, thus before next() can hand out any of these models.
        if (Prefetch* hook = entity->modelClass()->findClassHook<Prefetch>("prefetchRelationshipsForObjects")) hook(*_prefetchRelationships, batch);
    }
    _batch = std::move(batch);
}

// Needs _returnColumns set, as loadNextBatch() has checked. The whole id list is bound as the
// single argument of the where clause.
Array ZbIterator::loadRowsForIds(const std::shared_ptr<ZbRidList>& ids) {
    ZbEntity& entity = *_query->entity();
    const std::vector<std::string>& columns = *_returnColumns;
    auto batch = ZbQuery::queryFromEntityWithCancelerWhereArgs(_query->entity(), _query->canceler(), std::string("rowId in (#?)"), Value(Array{Value(ids)}));
    return _returnDictionary ? entity.selectObjectsAsDictionariesFromQuery(columns, batch) : entity.selectObjectsFromQuery(columns, batch);
}

uint64_t ZbIterator::chunkCount() const {
    if (!_resultIdList) return 0;
    // A locked list given by the caller may change under us.
    _resultIdList->lock();
    uint64_t n = _resultIdList->_arrayCount();
    _resultIdList->unlock();
    return n;
}

// Answers a copy, because the pointer into the list is only good under its lock. The list may
// shrink between chunkCount() and this call; the empty answer then ends the gathering loop.
std::optional<ZbRidArray> ZbIterator::chunkAt(uint64_t index) const {
    if (!_resultIdList) return std::nullopt;
    _resultIdList->lock();
    const ZbRidArray* chunk = _resultIdList->_arrayAtIndex(index);
    std::optional<ZbRidArray> copy = chunk ? std::optional<ZbRidArray>(*chunk) : std::nullopt;
    _resultIdList->unlock();
    return copy;
}

// Counts ids, not rows still present, and does not go down as the walk proceeds.
uint64_t ZbIterator::count() const { return _resultIdList ? _resultIdList->count() : 0; }

std::string ZbIterator::description() const {
    std::string columns = "(null)";
    if (_returnColumns) {
        columns = "(";
        for (size_t i = 0; i < _returnColumns->size(); ++i) columns += (i ? ", " : "") + (*_returnColumns)[i];
        columns += ")";
    }
    char address[16];
    // Only the low 32 bits are printed, at most 8 digits and the terminator, so 16 bytes suffice:
    // 0x7f00deadbeef gives deadbeef.
    std::snprintf(address, sizeof address, "%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(this) & 0xffffffffu));
    const ZbQuery::Where& where = _query->where();
    return "ZbIterator<" + std::string(address) + "> returning " + columns + ": query: " + (where ? *where : std::string("(null)"));
}

}  // namespace VEMB_PRISMARA_
