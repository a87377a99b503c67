#pragma once
// The table QNFaceName of Faces.db: rows become QNFaceName records.

#include <memory>
#include <string>

#include "QNFaceName.h"
#include "ZbTableEntity.h"

inline namespace RM31_ {

class QNFaceNameEntity : public ZbTableEntity<QNFaceName> {
public:
    QNFaceNameEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
};

}  // namespace RM31_
