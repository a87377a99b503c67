#pragma once
// The table QNKeywordForVersion of Library.rmdb; its rows never become records.

#include <memory>
#include <string>

#include "QNKeywordForVersion.h"
#include "ZbTableEntity.h"

inline namespace RM31_ {

class QNKeywordForVersionEntity : public ZbEntity {
public:
    QNKeywordForVersionEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
};

}  // namespace RM31_
