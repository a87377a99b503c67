#pragma once
// The table QNStackState of Library.rmdb: rows become QNStackState records.

#include <memory>
#include <string>

#include "QNStackState.h"
#include "ZbTableEntity.h"

inline namespace RM31_ {

class QNStackStateEntity : public ZbTableEntity<QNStackState> {
public:
    QNStackStateEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
};

}  // namespace RM31_
