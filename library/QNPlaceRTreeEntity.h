#pragma once
// The bounding boxes of the places (an SQLite R-tree beside the place table):
// place row id and box; rows never become records, and bounding-box clauses
// over its columns answer place ids through modelIdListWhere.
// The persistence library's R-tree table class takes its place once it stands.

#include <memory>
#include <string>

#include "ZbEntity.h"

inline namespace RM31_ {

class QNPlaceRTreeEntity : public ZbEntity {
public:
    QNPlaceRTreeEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
    // "create virtual table ... using rtree(...)": latitudes first.
    std::string createTableSql() const;
    bool createTableIfMissing() override;
};

}  // namespace RM31_
