#pragma once
// The admin data of a database: key-value properties addressed by area and
// name, holding a scalar value or a blob. Every writer does nothing on a
// read-only connection; readers work on any.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "ZbEntity.h"

inline namespace VEMB_PRISMARA_ {

class ZbRidList;

extern const char* const kAdminPlistPropertyArea;      // "plist"
extern const char* const kAdminGeoLocatePropertyArea;  // "geoLocate"

class ZbAdminDataEntity : public ZbEntity {
public:
    // initWithTableName:forDatabaseManager:forDatabase: declares the table;
    // make also hands the entity to the database as its admin data.
    ZbAdminDataEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> manager, const std::shared_ptr<ZbDatabase>& database);
    static std::shared_ptr<ZbAdminDataEntity> make(std::string tableName, std::shared_ptr<ZbKDatabaseManager> manager,
                                                   const std::shared_ptr<ZbDatabase>& database);

    void deleteCombinedUpgradePhase();
    void setCombinedUpgradePhase(const platform::Value& phase);
    platform::Value combinedUpgradePhase();
    // The first YES in the life of the entity writes "closedClean" NO.
    void markAsDirty(bool dirty);
    void setLastLaunchClosedClean();
    virtual void setClosedCleanly(bool clean);
    // Read once, then answered from memory.
    bool closedCleanly();
    // The admin data stays usable while the database closes.
    void setEntityIsClosing(bool) override {}
    void setSyncDateForDatabaseUuid(std::optional<platform::Date> date, const std::string& uuid);
    std::optional<platform::Date> syncDateForDatabaseUuid(const std::string& uuid);
    // Other database's uuid to the stored text of its sync date.
    platform::Dictionary syncDates();
    void setDatabaseUuid(const std::string& uuid);
    std::optional<std::string> databaseUuid();
    void setCreateDate(platform::Date date);
    std::optional<platform::Date> createDate();
    void setMinorVersion(const platform::Value& version);
    platform::Value minorVersion();
    void setMajorVersion(const platform::Value& version);
    platform::Value majorVersion();
    // A list without a stored form deletes the stored list.
    void saveAllModelIdsForEntity(const ZbRidList* list, const std::string& tableName);
    std::shared_ptr<ZbRidList> allModelIdsForEntity(const std::string& tableName);
    void setNextIdForEntity(uint64_t nextId, const std::string& tableName);
    uint64_t nextIdForEntity(const std::string& tableName);

    // A null area means "database".
    double doublePropertyForAreaPropertyName(const std::optional<std::string>& area, const std::string& name);
    platform::Value numberPropertyForAreaPropertyName(const std::optional<std::string>& area, const std::string& name);
    std::optional<std::string> stringPropertyForAreaPropertyName(const std::optional<std::string>& area, const std::string& name);
    std::optional<platform::Data> blobPropertyForAreaPropertyName(const std::optional<std::string>& area, const std::string& name);
    std::optional<platform::Date> datePropertyForAreaPropertyName(const std::optional<std::string>& area, const std::string& name);
    bool boolPropertyForAreaPropertyName(const std::optional<std::string>& area, const std::string& name);
    bool propertyExistsForAreaPropertyName(const std::optional<std::string>& area, const std::optional<std::string>& name);
    void deletePropertyForAreaPropertyName(const std::optional<std::string>& area, const std::optional<std::string>& name);
    void updateBlobPropertyPropertyAreaPropertyName(const std::optional<platform::Data>& data, const std::optional<std::string>& area,
                                                    const std::optional<std::string>& name);
    void updatePropertyPropertyAreaPropertyName(const platform::Value& value, const std::optional<std::string>& area,
                                                const std::optional<std::string>& name);

    ZbPreparedSqlPtr deletePropertySql();
    ZbPreparedSqlPtr updateTableBlobPropertySql();
    ZbPreparedSqlPtr updateTablePropertySql();

private:
    ZbPreparedSqlPtr valueSelect(const char* column);
    ZbPreparedSqlPtr madeOnce(std::atomic<std::shared_ptr<ZbKPreparedSql>>& slot, const std::string& sql);
    bool writable() const;

    std::atomic<std::shared_ptr<ZbKPreparedSql>> m_updateTablePropertySql;
    std::atomic<std::shared_ptr<ZbKPreparedSql>> m_updateTableBlobPropertySql;
    std::atomic<std::shared_ptr<ZbKPreparedSql>> m_deletePropertySql;
    // 0 not read yet, 1 clean, 2 not clean.
    std::atomic<int> m_closedClean{0};
    std::atomic<bool> m_isDirty{false};
};

}  // namespace VEMB_PRISMARA_
