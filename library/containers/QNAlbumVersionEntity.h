#pragma once
// The table QNAlbumVersion of Library.rmdb; its rows never become records.

#include <memory>
#include <string>

#include "QNAlbumVersion.h"
#include "ZbTableEntity.h"

inline namespace RM31_ {

class QNAlbumVersionEntity : public ZbEntity {
public:
    QNAlbumVersionEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
};

}  // namespace RM31_
