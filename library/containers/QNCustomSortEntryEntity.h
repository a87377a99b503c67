#pragma once
// The table QNCustomSortOrder of Library.rmdb: rows become QNCustomSortEntry records.

#include <memory>
#include <string>

#include "QNCustomSortEntry.h"
#include "ZbTableEntity.h"

inline namespace RM31_ {

class QNCustomSortEntryEntity : public ZbTableEntity<QNCustomSortEntry> {
public:
    QNCustomSortEntryEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
};

}  // namespace RM31_
