#pragma once
// The table QNMaster of Library.rmdb: rows become QNMaster records.

#include <memory>
#include <string>

#include "QNMaster.h"
#include "ZbTableEntity.h"

inline namespace RM31_ {

class QNMasterEntity : public ZbTableEntity<QNMaster> {
public:
    QNMasterEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
    void setupFilters() override;
};

}  // namespace RM31_
