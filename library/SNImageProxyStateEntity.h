/*
 * Declares the table entity for thumbnail states: the constructor sets up the columns,
 * setupFilters registers the memory filters, and the overridden loader also attaches loaded states
 * to versions and closes the result set it is given.
 */
#pragma once
// The table SNImageProxyState of ImageProxies.rmdb: rows become SNImageProxyState records.

#include <memory>
#include <string>

#include "SNImageProxyState.h"
#include "ZbTableEntity.h"
#include "QNVersion.h"
#include "ZbKResultSet.h"
#include "ZbModelSet.h"

inline namespace RM31_ {

class SNImageProxyStateEntity : public ZbTableEntity<SNImageProxyState> {
public:
    SNImageProxyStateEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
    void setupFilters() override;
    std::optional<ZbModelSet> loadModelsFromResultSetLimit(ZbKResultSet& rs, uint64_t limit, uint64_t expectedRows = 0) override;
};

}  // namespace RM31_
