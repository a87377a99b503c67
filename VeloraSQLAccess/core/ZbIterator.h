#pragma once
// Walks the rows that match a query in batches: the matching row ids are read
// at once, then the rows are loaded a batch of whole id chunks at a time, as
// models through the identity map or, with return columns, as arrays or
// dictionaries of column values. Used by one thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Value.h"
#include "ZbKCanceler.h"
#include "ZbQuery.h"
#include "ZbRidArray.h"

inline namespace VEMB_PRISMARA_ {

class ZbEntity;
class ZbRidList;

class ZbIterator : public platform::Object {
public:
    using Columns = std::optional<std::vector<std::string>>;
    static constexpr uint64_t kDefaultBatchSize = 2500;

    // Each answers nullptr for a nil query, a query without entity or a nil entity.
    static std::shared_ptr<ZbIterator> initWithQueryReturning(std::shared_ptr<ZbQuery> query, Columns returnColumns);
    static std::shared_ptr<ZbIterator> initWithQuery(std::shared_ptr<ZbQuery> query) { return initWithQueryReturning(std::move(query), std::nullopt); }
    static std::shared_ptr<ZbIterator> initWithEntityReturningWhereArgs(std::shared_ptr<ZbEntity> entity, Columns returnColumns, ZbQuery::Where where,
                                                                        platform::Value args);
    static std::shared_ptr<ZbIterator> initWithEntityWhereArgs(std::shared_ptr<ZbEntity> entity, ZbQuery::Where where, platform::Value args) {
        return initWithEntityReturningWhereArgs(std::move(entity), std::nullopt, std::move(where), std::move(args));
    }
    template <class... A>
    static std::shared_ptr<ZbIterator> initWithEntityWhere(std::shared_ptr<ZbEntity> entity, const ZbQuery::Where& where, A&&... args) {
        return initWithEntityWhereArgs(std::move(entity), where, platform::Value(ZbQuery::gatherArgs(where, std::forward<A>(args)...)));
    }
    // Walks the given list as it stands when each chunk is reached (not a
    // copy); runs no id query.
    static std::shared_ptr<ZbIterator> initWithEntityModelIds(std::shared_ptr<ZbEntity> entity, std::shared_ptr<ZbRidList> modelIds);

    // The next model (an object value), row array or row dictionary; null at
    // the end and while the canceler is set.
    platform::Value next();
    // Reads the id list again and starts over.
    void requery();
    // Starts over on the same ids.
    void reset();
    void loadNextBatch();
    // The number of ids in the id list.
    uint64_t count() const;
    std::string description() const override;

    const std::shared_ptr<ZbQuery>& query() const { return _query; }
    const Columns& returnColumns() const { return _returnColumns; }
    void setReturnColumns(Columns columns) { _returnColumns = std::move(columns); }
    bool returnDictionary() const { return _returnDictionary; }
    void setReturnDictionary(bool v) { _returnDictionary = v; }
    const std::shared_ptr<ZbRidList>& modelIds() const { return _resultIdList; }
    uint64_t batchSize() const { return _batchSize; }
    void setBatchSize(uint64_t n) { _batchSize = n; }
    const std::optional<platform::ValueSet>& prefetchRelationships() const { return _prefetchRelationships; }
    void setPrefetchRelationships(std::optional<platform::ValueSet> set) { _prefetchRelationships = std::move(set); }

    // The query's; changes of where and arguments show at the next requery.
    const std::shared_ptr<ZbKCanceler>& canceler() const { return _query->canceler(); }
    void setCanceler(std::shared_ptr<ZbKCanceler> canceler) { _query->setCanceler(std::move(canceler)); }
    const ZbQuery::Where& where() const { return _query->where(); }
    void setWhere(ZbQuery::Where where) { _query->setWhere(std::move(where)); }
    const platform::Value& queryArgs() const { return _query->args(); }
    // queryArgs: (the setter).
    void queryArgs(platform::Value args) { _query->setArgs(std::move(args)); }

    explicit ZbIterator(std::shared_ptr<ZbQuery> query);

private:
    // The batch of rows of the return columns for the given ids.
    platform::Array loadRowsForIds(const std::shared_ptr<ZbRidList>& ids);
    void applyModelColumns();
    uint64_t chunkCount() const;
    std::optional<ZbRidArray> chunkAt(uint64_t index) const;

    std::shared_ptr<ZbQuery> _query;
    Columns _returnColumns;
    bool _returnDictionary = false;
    std::shared_ptr<ZbRidList> _resultIdList;
    uint64_t _ridArrayIndex = 0;
    uint64_t _batchSize = kDefaultBatchSize;
    std::optional<size_t> _batchIndex;  // none while no batch is loaded
    std::optional<platform::Array> _batch;
    std::optional<platform::ValueSet> _prefetchRelationships;
};

using ZbIteratorPtr = std::shared_ptr<ZbIterator>;

}  // namespace VEMB_PRISMARA_
