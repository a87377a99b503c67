#pragma once
// The table QNVersionFaceContent of Library.rmdb; its rows never become records.

#include <memory>
#include <string>

#include "QNVersionFaceContent.h"
#include "ZbTableEntity.h"

inline namespace RM31_ {

class QNVersionFaceContentEntity : public ZbEntity {
public:
    QNVersionFaceContentEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
    std::vector<std::string> persistFields() const override;
};

}  // namespace RM31_
