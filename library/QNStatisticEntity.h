#pragma once
// The table QNStatistic of Properties.rmdb; its rows never become records.

#include <memory>
#include <string>

#include "ClassDescriptor.h"
#include "QNSearchPropertyEntity.h"

inline namespace RM31_ {

class QNStatisticEntity : public QNSearchPropertyEntity {
public:
    PLATFORM_DECLARE_CLASS()
    QNStatisticEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
    // Version row id to the key's numberProperty, from one query.
    std::optional<platform::ValueDictionary> statisticsForKeyForVersionIds(const std::string& key, const platform::Value& versionIds);
    // Any one of the key's values for the version, as an unsigned integer; 0 when none.
    uint64_t statisticForKeyVersionId(const std::string& key, uint64_t versionId);
};

}  // namespace RM31_
