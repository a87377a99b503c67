#pragma once
// The table that stores the row-id indexes of one entity: one row per index
// name and non-empty key, the list as a rid-list blob. Its rows never become
// models.
//
// Blobs read back are outside input: a row whose blob is missing or does not
// decode is skipped and counted, never trusted, and the first time a table
// has one it says so in the log.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "SpinLock.h"
#include "ZbEntity.h"
#include "ZbRidIndexStore.h"

inline namespace VEMB_PRISMARA_ {

class ZbLockedDictionary;
class ZbRidList;

class ZbRidIndexEntity : public ZbEntity, public ZbRidIndexStore {
public:
    ZbRidIndexEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> manager, const std::shared_ptr<ZbDatabase>& database);

    // The id column the lists hold ("modelId" unless set).
    std::string returnsIdColumn() const override;
    void setReturnsIdColumn(std::string column);
    const std::string& tableName() const override { return ZbEntity::tableName(); }
    bool allowsDuplicateIds() const override { return _allowsDuplicateIds.load(); }
    void setAllowsDuplicateIds(bool v) { _allowsDuplicateIds.store(v); }

    // Key to locked list for one index; nullptr for no name, while closing
    // or when no row gave a list.
    std::shared_ptr<ZbLockedDictionary> ridIndexesByValueForIndexName(const std::optional<std::string>& indexName) override;
    void updateRidIndexIndexNameValue(const ZbRidList* list, const std::optional<std::string>& indexName,
                                      const std::optional<std::string>& value) override;
    void deleteForIndexName(const std::optional<std::string>& indexName) override;
    void deleteForIndexNameValue(const std::optional<std::string>& indexName, const std::optional<std::string>& value) override;
    void runWithConnectionHeld(const std::function<void()>& read) override;
    ZbPreparedSqlPtr updateRidIndexSql();

    // The index classes' factory, every entity's default: indexes stored
    // through a ZbRidIndexEntity; nullptr for another kind of side table.
    static std::shared_ptr<ZbRidIndex> makeStandardIndex(ZbRidIndexClass cls, const std::vector<std::string>& fields,
                                                         const std::string& returnsIdColumn, const std::shared_ptr<ZbEntity>& indexEntity);

    // Rows skipped at load for a missing or bad blob.
    uint64_t skippedRowCount() const { return _skippedRows.load(); }

    // A table that cannot be read (missing, damaged) is neither read nor
    // written again: its indexes load empty and their owner makes them.
    void setTableUnreadable() { _tableUnreadable.store(true); }
    bool tableUnreadable() const { return _tableUnreadable.load(); }

private:
    mutable platform::SpinLock _columnLock;
    std::string _returnsIdColumn;
    std::atomic<bool> _allowsDuplicateIds{false};
    std::atomic<std::shared_ptr<ZbKPreparedSql>> _updateRidIndexSql;
    std::atomic<uint64_t> _skippedRows{0};
    std::atomic<bool> _reportedSkippedRows{false};
    std::atomic<bool> _tableUnreadable{false};
};

}  // namespace VEMB_PRISMARA_
