#pragma once
// One logical database made of several SQLite files.
//
// This is the part entities, models and the admin data stand on: the
// connections by name, the entities by model class and by table name, the
// admin-data entity, the uuid, the read-only, open and vault flags, the
// default database and the no-database placeholder. Opening, closing,
// schema versions and the other registries build on it.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ClassDescriptor.h"
#include "Value.h"
#include "ZbKDatabaseManager.h"

inline namespace VEMB_PRISMARA_ {

class ZbEntity;
class ZbAdminDataEntity;
using ZbModelClass = platform::ClassDescriptor;

class ZbDatabase : public platform::Object, public std::enable_shared_from_this<ZbDatabase> {
public:
    ZbDatabase();
    ~ZbDatabase() override;

    // ---- Connections by file name ----
    void addDatabaseManagerForName(std::shared_ptr<ZbKDatabaseManager> manager, const std::string& name);
    std::shared_ptr<ZbKDatabaseManager> databaseManagerForName(const std::string& name) const;

    // ---- Entities ----
    // Registers the entity by model class (when it has one) and by table
    // name, and freezes its column lists.
    void addEntityForModelClass(const std::shared_ptr<ZbEntity>& entity, const ZbModelClass* modelClass);
    // The entity registered for exactly this class; nullptr while it closes.
    std::shared_ptr<ZbEntity> entityForClass(const ZbModelClass& modelClass) const;
    std::shared_ptr<ZbEntity> entityForTableName(const std::string& tableName) const;
    std::vector<std::shared_ptr<ZbEntity>> entities() const;
    void setAdminDataEntity(std::shared_ptr<ZbAdminDataEntity> entity);
    std::shared_ptr<ZbAdminDataEntity> adminDataEntity() const;

    // ---- Flags and identity ----
    bool readOnly() const { return m_readOnly.load(); }
    void setReadOnly(bool v) { m_readOnly.store(v); }
    bool isOpen() const { return m_isOpen.load(); }
    void setIsOpen(bool v) { m_isOpen.store(v); }
    bool isVault() const { return m_isVault.load(); }
    void setIsVault(bool v) { m_isVault.store(v); }
    std::string databaseUuid() const;
    void setDatabaseUuid(std::string uuid);
    int64_t schemaMinorVersion() const { return m_schemaMinorVersion.load(); }
    void setSchemaMinorVersion(int64_t v) { m_schemaMinorVersion.store(v); }

    // ---- Class registries ----
    static std::shared_ptr<ZbDatabase> defaultDatabase();
    static void setDefaultDatabase(std::shared_ptr<ZbDatabase> database);
    // The database registered for exactly this class, else the process default.
    static std::shared_ptr<ZbDatabase> defaultDatabaseForModelClass(const ZbModelClass& modelClass);
    static void setDefaultDatabaseForModelClass(std::shared_ptr<ZbDatabase> database, const ZbModelClass& modelClass);
    // The open database with this uuid, through the registered look-up; nullptr when none.
    using DatabaseLookup = std::shared_ptr<ZbDatabase> (*)(const std::string& uuid);
    static std::shared_ptr<ZbDatabase> databaseForUuid(const std::string& uuid);
    static void setDatabaseLookup(DatabaseLookup lookup);
    // The closed placeholder that stands for no database (uuid "<no database>").
    static const std::shared_ptr<ZbDatabase>& noDatabase();

private:
    mutable std::mutex m_lock;
    std::unordered_map<std::string, std::shared_ptr<ZbKDatabaseManager>> m_databaseManagers;
    std::unordered_map<const ZbModelClass*, std::shared_ptr<ZbEntity>> m_entitiesByClass;
    std::unordered_map<std::string, std::shared_ptr<ZbEntity>> m_entitiesByTableName;
    std::vector<std::shared_ptr<ZbEntity>> m_entities;
    std::shared_ptr<ZbAdminDataEntity> m_adminDataEntity;
    std::string m_databaseUuid;
    std::atomic<bool> m_readOnly{false};
    std::atomic<bool> m_isOpen{false};
    std::atomic<bool> m_isVault{false};
    std::atomic<int64_t> m_schemaMinorVersion{0};
};

using ZbDatabasePtr = std::shared_ptr<ZbDatabase>;

}  // namespace VEMB_PRISMARA_
