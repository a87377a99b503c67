#pragma once
// The table QNPlaceForVersion of Library.rmdb; its rows never become records.

#include <memory>
#include <string>

#include "QNPlaceForVersion.h"
#include "ZbTableEntity.h"

inline namespace RM31_ {

class QNPlaceForVersionEntity : public ZbEntity {
public:
    QNPlaceForVersionEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
};

}  // namespace RM31_
