#pragma once
// The table QNVersion of Library.rmdb: rows become QNVersion records.

#include <memory>
#include <string>

#include "QNVersion.h"
#include "ZbTableEntity.h"
#include "ZbLockedDictionary.h"

inline namespace RM31_ {

class QNVersionEntity : public ZbTableEntity<QNVersion> {
public:
    QNVersionEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
    void setupFilters() override;
    ZbModelPtr loadModelFromResultSet(ZbKResultSet& rs) override;
    // A master's uuid to the uuid of one of its versions neither in the trash
    // nor an original, as the loader last saw one.
    std::optional<std::string> anyVersionUuidForMasterUuid(const std::optional<std::string>& masterUuid) const;
    void setAnyVersionUuidForMasterUuid(const std::optional<std::string>& versionUuid, const std::optional<std::string>& masterUuid);
    void removeAnyVersionUuidsForMasterUuids(const platform::Array& masterUuids);

private:
    std::shared_ptr<ZbLockedDictionary> _cachedVersionUuidForMasterUuid;
};

}  // namespace RM31_
