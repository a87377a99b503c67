#pragma once
// The table QNExifNumberProperty of Properties.rmdb; its rows never become records.

#include <memory>
#include <string>

#include "ClassDescriptor.h"
#include "QNSearchPropertyEntity.h"

inline namespace RM31_ {

class QNExifNumberPropertyEntity : public QNSearchPropertyEntity {
public:
    PLATFORM_DECLARE_CLASS()
    QNExifNumberPropertyEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
};

}  // namespace RM31_
