#pragma once
// The table QNFolder of Library.rmdb: rows become QNFolder records.

#include <memory>
#include <string>

#include "QNFolder.h"
#include "ZbTableEntity.h"

inline namespace RM31_ {

class QNFolderEntity : public ZbTableEntity<QNFolder> {
public:
    QNFolderEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
    void setupFilters() override;
    // Empties the loaded folders' caches of children and albums first: in a
    // damaged tree they hold each other in a cycle that nothing else breaks.
    void uncacheAllModels() override;
};

}  // namespace RM31_
