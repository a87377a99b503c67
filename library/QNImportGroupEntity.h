#pragma once
// The table QNImportGroup of Library.rmdb: rows become QNImportGroup records.

#include <memory>
#include <string>

#include "QNImportGroup.h"
#include "ZbTableEntity.h"

inline namespace RM31_ {

class QNImportGroupEntity : public ZbTableEntity<QNImportGroup> {
public:
    QNImportGroupEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
};

}  // namespace RM31_
