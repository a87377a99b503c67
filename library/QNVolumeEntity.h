#pragma once
// The table QNVolume of Library.rmdb: rows become QNVolume records.

#include <memory>
#include <string>

#include "QNVolume.h"
#include "ZbTableEntity.h"

inline namespace RM31_ {

class QNVolumeEntity : public ZbTableEntity<QNVolume> {
public:
    QNVolumeEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
    void setupFilters() override;
};

}  // namespace RM31_
