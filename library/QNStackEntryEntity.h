#pragma once
// The table QNStackContent of Library.rmdb: rows become QNStackEntry records.

#include <memory>
#include <string>

#include "QNStackEntry.h"
#include "ZbTableEntity.h"

inline namespace RM31_ {

class QNStackEntryEntity : public ZbTableEntity<QNStackEntry> {
public:
    QNStackEntryEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
};

}  // namespace RM31_
