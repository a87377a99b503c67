/*
 * Keeps the tables that lead from a name, class or uuid to a live object, in two layers. Each
 * database guards its connections, entities, admin entity and uuid with m_lock; one process-wide
 * registry with its own mutex holds the default database, the per-class ones and the uuid look-up
 * function. Look-ups of managers and entities return shared_ptr copies made under the lock, so the
 * object outlives a later change of the table.
 */
#include "ZbDatabase.h"

#include "ZbAdminDataEntity.h"
#include "ZbEntity.h"
#include "ZbFieldTypes.h"

inline namespace VEMB_PRISMARA_ {

namespace {

// Class keys are descriptor addresses, so a match is by identity and a superclass is not tried.
struct ClassRegistry {
    std::mutex lock;
    std::shared_ptr<ZbDatabase> defaultDatabase;
    std::unordered_map<const ZbModelClass*, std::shared_ptr<ZbDatabase>> byClass;
    ZbDatabase::DatabaseLookup lookup = nullptr;
};

// A function-local static is built on first use, so other static initializers may already call
// this.
ClassRegistry& registry() {
    static ClassRegistry r;
    return r;
}

}  // namespace

ZbDatabase::ZbDatabase() = default;
ZbDatabase::~ZbDatabase() = default;

void ZbDatabase::addDatabaseManagerForName(std::shared_ptr<ZbKDatabaseManager> manager, const std::string& name) {
    if (!manager) return;
    std::lock_guard<std::mutex> g(m_lock);
    m_databaseManagers[name] = std::move(manager);
}

std::shared_ptr<ZbKDatabaseManager> ZbDatabase::databaseManagerForName(const std::string& name) const {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_databaseManagers.find(name);
    return it == m_databaseManagers.end() ? nullptr : it->second;
}

void ZbDatabase::addEntityForModelClass(const std::shared_ptr<ZbEntity>& entity, const ZbModelClass* modelClass) {
    if (!entity) return;
    // Done before the entity enters the maps, so no look-up here finds a newly added entity with
    // unfrozen columns, and done outside m_lock, so entity code does not run under it here.
    entity->freezeColumnLists();
    std::lock_guard<std::mutex> g(m_lock);
    if (modelClass) m_entitiesByClass[modelClass] = entity;
    // A second entity with the same table name takes over this entry, while m_entities keeps both
    // in order of registration.
    m_entitiesByTableName[entity->tableName()] = entity;
    m_entities.push_back(entity);
}

std::shared_ptr<ZbEntity> ZbDatabase::entityForClass(const ZbModelClass& modelClass) const {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_entitiesByClass.find(&modelClass);
    // The closing test runs with m_lock held, so it must not call back into a locking method of
    // this database. The look-up by table name has no such test and still returns a closing
    // entity.
    if (it == m_entitiesByClass.end() || it->second->entityIsClosing()) return nullptr;
    return it->second;
}

std::shared_ptr<ZbEntity> ZbDatabase::entityForTableName(const std::string& tableName) const {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_entitiesByTableName.find(tableName);
    return it == m_entitiesByTableName.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<ZbEntity>> ZbDatabase::entities() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_entities;
}

void ZbDatabase::setAdminDataEntity(std::shared_ptr<ZbAdminDataEntity> entity) {
    std::lock_guard<std::mutex> g(m_lock);
    m_adminDataEntity = std::move(entity);
}

std::shared_ptr<ZbAdminDataEntity> ZbDatabase::adminDataEntity() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_adminDataEntity;
}

std::string ZbDatabase::databaseUuid() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_databaseUuid;
}

void ZbDatabase::setDatabaseUuid(std::string uuid) {
    std::lock_guard<std::mutex> g(m_lock);
    m_databaseUuid = std::move(uuid);
}

std::shared_ptr<ZbDatabase> ZbDatabase::defaultDatabase() {
    std::lock_guard<std::mutex> g(registry().lock);
    return registry().defaultDatabase;
}

void ZbDatabase::setDefaultDatabase(std::shared_ptr<ZbDatabase> database) {
    std::lock_guard<std::mutex> g(registry().lock);
    registry().defaultDatabase = std::move(database);
}

std::shared_ptr<ZbDatabase> ZbDatabase::defaultDatabaseForModelClass(const ZbModelClass& modelClass) {
    std::lock_guard<std::mutex> g(registry().lock);
    auto it = registry().byClass.find(&modelClass);
    return it != registry().byClass.end() ? it->second : registry().defaultDatabase;
}

void ZbDatabase::setDefaultDatabaseForModelClass(std::shared_ptr<ZbDatabase> database, const ZbModelClass& modelClass) {
    std::lock_guard<std::mutex> g(registry().lock);
    // Null erases the entry instead of storing it, so the class falls back to the process default
    // and an entry found in byClass is never null.
    if (database) {
        registry().byClass[&modelClass] = std::move(database);
    } else {
        registry().byClass.erase(&modelClass);
    }
}

std::shared_ptr<ZbDatabase> ZbDatabase::databaseForUuid(const std::string& uuid) {
    DatabaseLookup lookup;
    {
        // The pointer is copied out and called after the lock is released, so the look-up function
        // may itself use the registry; std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> g(registry().lock);
        lookup = registry().lookup;
    }
    return lookup ? lookup(uuid) : nullptr;
}

void ZbDatabase::setDatabaseLookup(DatabaseLookup lookup) {
    std::lock_guard<std::mutex> g(registry().lock);
    registry().lookup = lookup;
}

const std::shared_ptr<ZbDatabase>& ZbDatabase::noDatabase() {
    // Built once; the fields are set without m_lock because no other thread can reach the object
    // yet. Each call returns the same pointer, so callers can compare against it.
    static const std::shared_ptr<ZbDatabase> kNoDatabase = [] {
        auto db = std::make_shared<ZbDatabase>();
        db->m_databaseUuid = ZbDatabaseFakeUUID;
        db->m_readOnly = true;
        return db;
    }();
    return kNoDatabase;
}

}  // namespace VEMB_PRISMARA_
