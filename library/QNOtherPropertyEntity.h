#pragma once
// The table QNOtherProperty of Properties.rmdb; its rows never become records.

#include <memory>
#include <string>

#include "ClassDescriptor.h"
#include "QNSearchPropertyEntity.h"

inline namespace RM31_ {

class QNOtherPropertyEntity : public QNSearchPropertyEntity {
public:
    PLATFORM_DECLARE_CLASS()
    QNOtherPropertyEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
};

}  // namespace RM31_
