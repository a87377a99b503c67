#pragma once
// The base of the metadata property tables, whose rows never become records.

#include <memory>
#include <string>

#include "ClassDescriptor.h"
#include "ZbEntity.h"

inline namespace RM31_ {

class QNSearchPropertyEntity : public ZbEntity {
public:
    PLATFORM_DECLARE_CLASS()
    QNSearchPropertyEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
};

}  // namespace RM31_
