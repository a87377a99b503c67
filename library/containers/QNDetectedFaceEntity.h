#pragma once
// The table QNDetectedFace of Faces.db: rows become QNDetectedFace records.

#include <memory>
#include <string>

#include "QNDetectedFace.h"
#include "ZbTableEntity.h"

inline namespace RM31_ {

class QNDetectedFaceEntity : public ZbTableEntity<QNDetectedFace> {
public:
    QNDetectedFaceEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
    void recomputeNextModelId() override;
};

}  // namespace RM31_
