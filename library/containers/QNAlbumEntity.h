#pragma once
// The table QNAlbum of Library.rmdb: rows become QNAlbum records.

#include <memory>
#include <string>

#include "QNAlbum.h"
#include "ZbTableEntity.h"

inline namespace RM31_ {

class QNAlbumEntity : public ZbTableEntity<QNAlbum> {
public:
    QNAlbumEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
    void setupFilters() override;
};

}  // namespace RM31_
