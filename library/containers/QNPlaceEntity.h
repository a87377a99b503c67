#pragma once
// The table QNPlace of Properties.rmdb: rows become QNPlace records.

#include <memory>
#include <string>

#include "QNPlace.h"
#include "ZbRTreeIndexEntity.h"
#include "ZbTableEntity.h"

inline namespace RM31_ {

class QNPlaceEntity : public ZbTableEntity<QNPlace> {
public:
    QNPlaceEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
    // The bounding boxes of the places ("QNPlace_RTree"), on the place
    // table's connection: box clauses over it answer place ids.
    const std::shared_ptr<ZbRTreeIndexEntity>& rTreeIndexEntity() const { return _rTreeIndexEntity; }
    void setRTreeIndexEntity(std::shared_ptr<ZbRTreeIndexEntity> entity) { _rTreeIndexEntity = std::move(entity); }
    void waitForOutstandingWrites() override;
    bool createTableIfMissing() override;
    void copyRecordsToEntityWhereArgs(const std::shared_ptr<ZbEntity>& target, const Where& where, const platform::Value& args) override;

private:
    std::shared_ptr<ZbRTreeIndexEntity> _rTreeIndexEntity;
};

}  // namespace RM31_
