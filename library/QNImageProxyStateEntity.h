/*
 * Extends the common table class for QNImageProxyState with its own columns, a set of memory
 * filters and a load that also hands the new records to cached versions.
 */
#pragma once
// The table QNImageProxyState of ImageProxies.rmdb: rows become QNImageProxyState records.

#include <memory>
#include <string>

#include "QNImageProxyState.h"
#include "ZbTableEntity.h"
#include "QNVersion.h"
#include "ZbKResultSet.h"
#include "ZbModelSet.h"

inline namespace RM31_ {

class QNImageProxyStateEntity : public ZbTableEntity<QNImageProxyState> {
public:
    QNImageProxyStateEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
    void setupFilters() override;
    // Closes rs before returning, whatever the limit left unread.
    std::optional<ZbModelSet> loadModelsFromResultSetLimit(ZbKResultSet& rs, uint64_t limit, uint64_t expectedRows = 0) override;
};

}  // namespace RM31_
