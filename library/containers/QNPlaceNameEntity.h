#pragma once
// The table QNPlaceName of Properties.rmdb: rows become QNPlaceName records.

#include <memory>
#include <string>

#include "QNPlaceName.h"
#include "ZbTableEntity.h"

inline namespace RM31_ {

class QNPlaceNameEntity : public ZbTableEntity<QNPlaceName> {
public:
    QNPlaceNameEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
};

}  // namespace RM31_
