#pragma once
// The table QNKeyword of Library.rmdb: rows become QNKeyword records.

#include <memory>
#include <string>

#include "QNKeyword.h"
#include "ZbTableEntity.h"

inline namespace RM31_ {

class QNKeywordEntity : public ZbTableEntity<QNKeyword> {
public:
    QNKeywordEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
    void setupFilters() override;
};

}  // namespace RM31_
