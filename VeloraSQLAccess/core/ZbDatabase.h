#pragma once
// One logical database: a directory of SQLite files with one connection per
// file, one entity per table, the admin-data entity, a uuid, schema versions,
// the read-only, open and vault flags, a serial background action queue and
// the file-system reservations taken while it is open.
//
// The base class opens nothing: a subclass's openDatabaseWithOptions builds
// the open database with the registration operations, in this order: flags,
// schema versions, connections (setSynchronicity 1), entities, the check that
// their tables can be read (registeredTablesAreReadable: NO fails the open),
// recomputed ids after an unclean close, the uuid, the reservation,
// didOpenDatabase.
//
// The owner closes a database explicitly. A destructor cannot reach a
// subclass's closeDatabase, so each subclass destructor calls its own close
// first; the base destructor then finds nothing left to close.
//
// The class side keeps the process default database, a default database per
// model class, the no-database placeholder and one uuid look-up.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ClassDescriptor.h"
#include "Operation.h"
#include "SpinLock.h"
#include "Value.h"
#include "ZbKCanceler.h"
#include "ZbEntityMemoryFilter.h"
#include "ZbDatabaseOptions.h"
#include "ZbKDatabaseManager.h"

inline namespace VEMB_PRISMARA_ {

class ZbAdminDataEntity;
class ZbDatabase;
class ZbDispatchQueue;
class ZbEntity;
class ZbFSReservation;
class ZbRidList;
using ZbModelClass = platform::ClassDescriptor;

// What the registered uuid look-up answers, from any thread.
class ZbDatabaseUuidLookup {
public:
    virtual ~ZbDatabaseUuidLookup() = default;
    virtual std::shared_ptr<ZbDatabase> databaseForUuid(const std::string& uuid) = 0;
};

class ZbDatabase : public platform::Object, public std::enable_shared_from_this<ZbDatabase> {
public:
    // initWithDatabasePath:
    explicit ZbDatabase(std::string databaseDirectoryPath = {});
    ~ZbDatabase() override;
    ZbDatabase(const ZbDatabase&) = delete;
    ZbDatabase& operator=(const ZbDatabase&) = delete;

    // ---- Accessors ----
    std::string uuid() const;
    // Also hands the uuid to the admin data (which writes nothing read-only).
    void setUuid(std::string uuid);
    const std::string& databaseDirectoryPath() const { return m_databaseDirectoryPath; }
    int64_t schemaMajorVersion() const { return m_schemaMajorVersion.load(); }
    void setSchemaMajorVersion(int64_t v) { m_schemaMajorVersion.store(v); }
    int64_t schemaMinorVersion() const { return m_schemaMinorVersion.load(); }
    void setSchemaMinorVersion(int64_t v) { m_schemaMinorVersion.store(v); }
    bool readOnly() const { return m_readOnly.load(); }
    // For the opening subclass (and fixtures), before any connection is registered.
    void setReadOnly(bool v) { m_readOnly.store(v); }
    bool isOpen() const { return m_isOpen.load(); }
    void setIsOpen(bool v) { m_isOpen.store(v); }
    bool isVault() const { return m_isVault.load(); }
    void setIsVault(bool v) { m_isVault.store(v); }
    std::shared_ptr<ZbAdminDataEntity> adminDataEntity() const;
    void setAdminDataEntity(std::shared_ptr<ZbAdminDataEntity> entity);
    std::shared_ptr<ZbDispatchQueue> backgroundActionQueue() const { return m_backgroundActionQueue; }
    std::string description() const override;

    // ---- Registration ----
    std::shared_ptr<ZbKDatabaseManager> databaseManagerForName(const std::string& name) const;
    // Nothing for a null manager or an empty name; the first one makes the database open.
    void addDatabaseManagerForName(std::shared_ptr<ZbKDatabaseManager> manager, const std::string& name);
    std::shared_ptr<ZbEntity> entityForTable(const std::optional<std::string>& tableName) const;
    // The entity registered for exactly this class; nullptr while it closes.
    std::shared_ptr<ZbEntity> entityForClass(const ZbModelClass* modelClass) const;
    // Whether entityForClass(modelClass) would answer `entity`, for a row
    // loader asking once per row: `memo` (one per asker, starting at 0) keeps
    // the last answer of the registrations and is asked again only when they
    // change, so the lock is not taken per row.
    bool entityForClassIs(const ZbModelClass* modelClass, const ZbEntity* entity, std::atomic<uint64_t>& memo) const;
    // Files the entity under the class (when given) and its table name,
    // builds its column lists, hands it the memory-filter maker when it has
    // none, and lets it register its fixed clauses (setupFilters).
    void addEntityForClass(const std::shared_ptr<ZbEntity>& entity, const ZbModelClass* modelClass);
    // What the entities registered from now on compile their memory filters
    // with (the opening subclass sets the filters library's maker).
    void setMemoryFilterMaker(ZbMemoryFilterMaker maker) { m_memoryFilterMaker.store(maker); }
    ZbMemoryFilterMaker memoryFilterMaker() const { return m_memoryFilterMaker.load(); }
    void addEntityForTable(const std::shared_ptr<ZbEntity>& entity, const std::string& tableName);
    void onCloseReleaseReservation(std::shared_ptr<ZbFSReservation> reservation);
    // Snapshots in registration order.
    std::vector<std::shared_ptr<ZbEntity>> entities() const;
    std::vector<std::shared_ptr<ZbEntity>> entitiesByClass() const;
    std::vector<std::shared_ptr<ZbKDatabaseManager>> databaseManagers() const;

    // ---- Life cycle ----
    // Answers NO here; a subclass opens.
    virtual bool openDatabaseWithOptions(int32_t options);
    virtual void didOpenDatabase();
    virtual void closeDatabase() { closeDatabaseForQuit(false); }
    // The fixed close sequence; nothing at all without a registered connection.
    void closeDatabaseForQuit(bool quit);

    // ---- Saving, transactions, connection settings ----
    virtual void saveDatabase();
    virtual void willSaveDatabase();
    virtual void commitAndBeginNewTransaction();
    virtual void commit();
    void beginTransaction();
    void setSynchronicity(int64_t level);
    void setBackgroundWritingEnabled(bool enabled);
    void setLockingModeToExclusive(bool exclusive);
    bool hasChanges() const;
    void waitForOutstandingWrites();

    // ---- Maintenance ----
    void analyze();
    void vacuum();
    bool createSchemaIfMissing();
    virtual void flushCachedModels();
    void repairIndexes();
    void saveNextModelIds();
    void recomputeNextModelIds();
    virtual void processShortDelayTasks() {}

    // ---- Background actions and reservations ----
    void addBackgroundBlock(std::function<void()> block);
    void addBackgroundOperation(platform::OperationPtr operation);
    void acquireFSReservationOnPath(const std::optional<std::string>& path);
    virtual void releaseAllReservations();
    void releaseFSReservation() { releaseAllReservations(); }
    size_t reservationCount() const;

    // ---- Row-id queries: column 0 of every row into the target list ----
    void insertIntoRidListFromDatabaseMgrCancelerIdsForQueryWithArgs(ZbRidList& target, const std::shared_ptr<ZbKDatabaseManager>& manager,
                                                                     const std::shared_ptr<ZbKCanceler>& canceler, const ZbSqlRef& query,
                                                                     const platform::Value& args);
    void insertIntoRidListFromDatabaseMgrIdsForQueryWithArgs(ZbRidList& target, const std::shared_ptr<ZbKDatabaseManager>& manager,
                                                             const ZbSqlRef& query, const platform::Value& args) {
        insertIntoRidListFromDatabaseMgrCancelerIdsForQueryWithArgs(target, manager, nullptr, query, args);
    }
    // Only values within the limit's first and last id are set, and the
    // target is then cut down to the limit (ids it held before included).
    void insertIntoRidListFromDatabaseMgrLimitedToCancelerIdsForQueryWithArgs(ZbRidList& target, const std::shared_ptr<ZbKDatabaseManager>& manager,
                                                                              const ZbRidList* limit, const std::shared_ptr<ZbKCanceler>& canceler,
                                                                              const ZbSqlRef& query, const platform::Value& args);
    template <class... A>
    void insertIntoRidListFromDatabaseMgrIdsForQuery(ZbRidList& target, const std::shared_ptr<ZbKDatabaseManager>& manager, const ZbSqlRef& query,
                                                     A&&... args) {
        insertIntoRidListFromDatabaseMgrCancelerIdsForQuery(target, manager, nullptr, query, std::forward<A>(args)...);
    }
    template <class... A>
    void insertIntoRidListFromDatabaseMgrCancelerIdsForQuery(ZbRidList& target, const std::shared_ptr<ZbKDatabaseManager>& manager,
                                                             const std::shared_ptr<ZbKCanceler>& canceler, const ZbSqlRef& query, A&&... args) {
        ZbSqlRef statement = statementForQuery(manager, query);
        if (!statement.statement) return;
        insertIntoRidListFromDatabaseMgrCancelerIdsForQueryWithArgs(
            target, manager, canceler, statement, platform::Value(statement.statement->gatherArgsFromVarArgs(ZbKDatabaseManager::packArgs(std::forward<A>(args)...))));
    }
    template <class... A>
    void insertIntoRidListFromDatabaseMgrLimitedToCancelerIdsForQuery(ZbRidList& target, const std::shared_ptr<ZbKDatabaseManager>& manager,
                                                                      const ZbRidList* limit, const std::shared_ptr<ZbKCanceler>& canceler,
                                                                      const ZbSqlRef& query, A&&... args) {
        ZbSqlRef statement = statementForQuery(manager, query);
        if (!statement.statement) return;
        insertIntoRidListFromDatabaseMgrLimitedToCancelerIdsForQueryWithArgs(
            target, manager, limit, canceler, statement,
            platform::Value(statement.statement->gatherArgsFromVarArgs(ZbKDatabaseManager::packArgs(std::forward<A>(args)...))));
    }

    // ---- Class registries ----
    static std::shared_ptr<ZbDatabase> defaultDatabase();
    // Also the default of every model class this database has an entity for;
    // nullptr clears only the process default.
    static void setDefaultDatabase(const std::shared_ptr<ZbDatabase>& database);
    static void setDefaultDatabaseForModelClassOverwriteExisting(const std::shared_ptr<ZbDatabase>& database, const ZbModelClass* modelClass,
                                                                 bool overwrite);
    // The entry for exactly this class, else the process default.
    static std::shared_ptr<ZbDatabase> defaultDatabaseForModelClass(const ZbModelClass* modelClass);
    static std::shared_ptr<ZbDatabase> defaultDatabaseForModelClass(const ZbModelClass& modelClass) { return defaultDatabaseForModelClass(&modelClass); }
    // The closed placeholder that stands for no database (uuid "<no database>").
    static const std::shared_ptr<ZbDatabase>& noDatabase();
    // Makes `placeholder` (a closed database of a subclass) the placeholder
    // when none has been made yet; answers whether it did.
    static bool adoptNoDatabase(std::shared_ptr<ZbDatabase> placeholder);
    // nullptr when no look-up is registered.
    static std::shared_ptr<ZbDatabase> databaseForUuid(const std::string& uuid);
    // The first registration stays; later ones change nothing.
    static void setDatabaseUuidLookup(std::shared_ptr<ZbDatabaseUuidLookup> lookup);
    // The entity operations on the default database.
    static std::shared_ptr<ZbEntity> defaultEntityForTable(const std::optional<std::string>& tableName);
    static std::shared_ptr<ZbEntity> defaultEntityForClass(const ZbModelClass* modelClass);
    static void defaultAddEntityForTable(const std::shared_ptr<ZbEntity>& entity, const std::string& tableName);
    static void defaultAddEntityForClass(const std::shared_ptr<ZbEntity>& entity, const ZbModelClass* modelClass);

protected:
    // initAsClosedDatabase
    struct ClosedTag {};
    explicit ZbDatabase(ClosedTag);
    // For the opening subclass: the uuid read back from the admin data, kept
    // as it is and not written again.
    void setStoredUuid(std::string uuid);
    // For the opening subclass, once its entities are registered: whether the
    // table of every registered entity that has an open connection can be
    // read. The first one that cannot is logged with the reason, which goes
    // to `why` too when given.
    bool registeredTablesAreReadable(std::string* why = nullptr) const;

    platform::SpinLock m_spinlock;  // free for subclasses

private:
    static ZbSqlRef statementForQuery(const std::shared_ptr<ZbKDatabaseManager>& manager, const ZbSqlRef& query);
    // Runs f on each manager, skipping one that raises.
    template <class F>
    void forEachManager(bool writableOnly, F&& f);

    mutable std::mutex m_lock;  // the maps, the admin entity, the uuid, the reservations
    std::string m_uuid;
    std::string m_databaseDirectoryPath;
    std::atomic<int64_t> m_schemaMajorVersion{0};
    std::atomic<int64_t> m_schemaMinorVersion{0};
    std::vector<std::pair<const ZbModelClass*, std::shared_ptr<ZbEntity>>> m_entitiesByClass;
    std::atomic<uint64_t> m_entitiesByClassVersion{1};  // bumped under m_lock at every change of the above
    std::vector<std::pair<std::string, std::shared_ptr<ZbEntity>>> m_entitiesByTable;
    std::shared_ptr<ZbAdminDataEntity> m_adminDataEntity;
    std::vector<std::pair<std::string, std::shared_ptr<ZbKDatabaseManager>>> m_databaseMgrsByName;
    std::atomic<bool> m_readOnly{false};
    std::atomic<bool> m_isOpen{false};
    std::atomic<bool> m_isVault{false};
    std::vector<std::shared_ptr<ZbFSReservation>> m_reservations;
    std::shared_ptr<ZbDispatchQueue> m_backgroundActionQueue;
    std::atomic<ZbMemoryFilterMaker> m_memoryFilterMaker{nullptr};
};

using ZbDatabasePtr = std::shared_ptr<ZbDatabase>;

}  // namespace VEMB_PRISMARA_
