#pragma once
// The table QNExifStringProperty of Properties.rmdb; its rows never become records.

#include <memory>
#include <string>

#include "ClassDescriptor.h"
#include "QNSearchPropertyEntity.h"

inline namespace RM31_ {

class QNExifStringPropertyEntity : public QNSearchPropertyEntity {
public:
    PLATFORM_DECLARE_CLASS()
    QNExifStringPropertyEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
    // Writes nothing: the library is never written.
    void updatePropertyForVersionIdPropertyKeyPropertyTypeNumberProperty(const platform::Value&, const std::string&, int32_t, const platform::Value&) {}
};

}  // namespace RM31_
