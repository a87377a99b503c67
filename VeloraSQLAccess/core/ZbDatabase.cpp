/*
 * Ties connection managers, entities and file reservations into one database and steers them
 * through registration, saving and closing. Adding a manager marks the database open; entities are
 * then registered by table and, if they have one, by model class. Work across managers or entities
 * runs on a snapshot copied under m_lock, so calls into them are made without that lock. Closing
 * follows a fixed order: save, drain background work, stop the entities, finalize statements, drop
 * the entities, and only then close the connections. A process-wide registry holds the default
 * database, per-class databases and a uuid lookup, with a placeholder for when there is no real
 * database.
 */
#include "ZbDatabase.h"

#include <cstdlib>
#include <exception>

#include "Exception.h"
#include "Sleep.h"
#include "Strings.h"
#include "SystemLog.h"
#include "ZbAdminDataEntity.h"
#include "ZbDispatchQueue.h"
#include "ZbEntity.h"
#include "ZbFSReservation.h"
#include "ZbFieldTypes.h"
#include "ZbRidList.h"

inline namespace VEMB_PRISMARA_ {

using platform::Array;
using platform::Value;

namespace {

// Three independent pieces of process-wide state, each with its own lock. No function here holds
// two of these locks at once, so they have no lock order to respect.
struct ClassRegistry {
    platform::SpinLock defaultLock;
    std::shared_ptr<ZbDatabase> defaultDatabase;
    std::mutex byClassLock;
    std::unordered_map<const ZbModelClass*, std::shared_ptr<ZbDatabase>> byClass;
    std::mutex lookupLock;
    std::shared_ptr<ZbDatabaseUuidLookup> lookup;
};

// The registry is allocated and never deleted, so a database destroyed during static teardown can
// still reach its locks and maps.
ClassRegistry& registry() {
    static ClassRegistry* r = new ClassRegistry;  // lives for the process
    return *r;
}

// What a close for quitting leaves alive: reachable until the process ends.
std::vector<std::shared_ptr<ZbEntity>>& quitLeftovers() {
    static auto* v = new std::vector<std::shared_ptr<ZbEntity>>;
    return *v;
}
// Guards quitLeftovers(), which is shared by every database that closes for quitting. Like the
// vector it is never destroyed, so no static destructor can release the entities kept there.
std::mutex& quitLeftoversLock() {
    static auto* m = new std::mutex;
    return *m;
}

// Linear search over key-value pairs in stored order. A missing key gives nullptr, so the value
// type must be constructible from it; callers hold the lock that guards the container.
template <class V, class K>
typename V::value_type::second_type findIn(const V& v, const K& key) {
    for (const auto& [k, value] : v) {
        if (k == key) return value;
    }
    return nullptr;
}

// Copies the shared pointers, so the caller can walk the result after giving up the lock, and each
// item stays alive even if it is unregistered meanwhile.
template <class V>
std::vector<typename V::value_type::second_type> valuesOf(const V& v) {
    std::vector<typename V::value_type::second_type> out;
    out.reserve(v.size());
    for (const auto& [k, value] : v) out.push_back(value);
    return out;
}

// Keeps keys unique. An existing key has its value replaced in place and keeps its position; a new
// key goes to the end, so iteration follows the order of first registration.
template <class V, class K, class T>
void putIn(V& v, const K& key, T value) {
    for (auto& [k, existing] : v) {
        if (k == key) {
            existing = std::move(value);
            return;
        }
    }
    v.emplace_back(key, std::move(value));
}

}  // namespace

// ---- Creation ----

ZbDatabase::ZbDatabase(std::string databaseDirectoryPath)
    : m_databaseDirectoryPath(std::move(databaseDirectoryPath)), m_backgroundActionQueue(ZbDispatchQueue::init()) {
    // The queue is serial whatever is asked.
    m_backgroundActionQueue->setMaxConcurrentOperationCount(2);
}

// The placeholder form: it only gets the fixed fake uuid and creates no background queue, which is
// why users of m_backgroundActionQueue check it for null.
ZbDatabase::ZbDatabase(ClosedTag) : m_uuid(ZbDatabaseFakeUUID) {}

ZbDatabase::~ZbDatabase() {
    // A subclass has closed in its own destructor; this finds nothing left
    // unless the base class was used on its own.
    closeDatabaseForQuit(false);
    // Still needed when the close above returned early: a database without managers skips the
    // whole close sequence but may hold reservations.
    releaseAllReservations();
}

// ---- Accessors ----

std::string ZbDatabase::uuid() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_uuid;
}

// Changes the uuid in memory and then writes it to the admin data, if there is one. The write
// happens after m_lock is released, so the admin entity may call back into the database without
// deadlocking on this non-recursive mutex.
void ZbDatabase::setUuid(std::string uuid) {
    std::shared_ptr<ZbAdminDataEntity> admin;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_uuid = uuid;
        admin = m_adminDataEntity;
    }
    if (admin) admin->setDatabaseUuid(uuid);
}

// Sets the uuid in memory only; unlike setUuid, it writes nothing to the admin data.
void ZbDatabase::setStoredUuid(std::string uuid) {
    std::lock_guard<std::mutex> g(m_lock);
    m_uuid = std::move(uuid);
}

std::shared_ptr<ZbAdminDataEntity> ZbDatabase::adminDataEntity() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_adminDataEntity;
}

void ZbDatabase::setAdminDataEntity(std::shared_ptr<ZbAdminDataEntity> entity) {
    // Declared before the guard's scope so that the previous entity is released after m_lock is
    // unlocked. Its destructor could otherwise run under the lock and block if it called back
    // here.
    std::shared_ptr<ZbAdminDataEntity> old;
    {
        std::lock_guard<std::mutex> g(m_lock);
        old = std::move(m_adminDataEntity);
        m_adminDataEntity = std::move(entity);
    }
}

std::string ZbDatabase::description() const {
    return "<" + platform::dynamicClassName(*this) + ": " + platform::addressText(this) + "> at path: " + m_databaseDirectoryPath;
}

// ---- Registration ----

std::shared_ptr<ZbKDatabaseManager> ZbDatabase::databaseManagerForName(const std::string& name) const {
    std::lock_guard<std::mutex> g(m_lock);
    return findIn(m_databaseMgrsByName, name);
}

// A null manager or an empty name is ignored and does not mark the database open. A second manager
// under the same name replaces the first.
void ZbDatabase::addDatabaseManagerForName(std::shared_ptr<ZbKDatabaseManager> manager, const std::string& name) {
    if (!manager || name.empty()) return;
    {
        std::lock_guard<std::mutex> g(m_lock);
        putIn(m_databaseMgrsByName, name, std::move(manager));
    }
    setIsOpen(true);
}

// Unlike entityForClass, this also returns an entity that is already closing; callers that care
// must check entityIsClosing themselves.
std::shared_ptr<ZbEntity> ZbDatabase::entityForTable(const std::optional<std::string>& tableName) const {
    if (!tableName) return nullptr;
    std::lock_guard<std::mutex> g(m_lock);
    return findIn(m_entitiesByTable, *tableName);
}

// An entity that is closing is reported as null, so callers looking up by class stop using it
// before it is unregistered. The closing check is made on a copied pointer, outside the lock.
std::shared_ptr<ZbEntity> ZbDatabase::entityForClass(const ZbModelClass* modelClass) const {
    if (!modelClass) return nullptr;
    std::shared_ptr<ZbEntity> e;
    {
        std::lock_guard<std::mutex> g(m_lock);
        e = findIn(m_entitiesByClass, modelClass);
    }
    return e && !e->entityIsClosing() ? e : nullptr;
}

// Answers whether the entity is the one registered for the class, without locking while the
// registrations are unchanged. The memo does not record which class and entity it was taken for,
// so each such pair needs a memo of its own.
bool ZbDatabase::entityForClassIs(const ZbModelClass* modelClass, const ZbEntity* entity, std::atomic<uint64_t>& memo) const {
    if (!modelClass || !entity) return false;
    // memo: the version it was taken at, shifted left, and 1 when the entity matched.
    uint64_t m = memo.load(std::memory_order_acquire);
    // With version 5 and a match the memo is 11: 11 >> 1 is 5 and the low bit is 1. The next
    // registration by class makes the version 6, the comparison fails, and the answer is worked
    // out again under the lock.
    if ((m >> 1) != m_entitiesByClassVersion.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> g(m_lock);
        // Relaxed is enough here because the version is only changed while m_lock is held, so
        // version and map are read as a consistent pair.
        uint64_t version = m_entitiesByClassVersion.load(std::memory_order_relaxed);
        m = (version << 1) | (findIn(m_entitiesByClass, modelClass).get() == entity ? 1 : 0);
        memo.store(m, std::memory_order_release);
    }
    // The closing state is read on each call and never stored in the memo, since an entity can
    // start closing without the version changing.
    return (m & 1) != 0 && !entity->entityIsClosing();
}

// Registers by table in every case and by class only when a class is given. Registering the same
// class or table again replaces the earlier entity.
void ZbDatabase::addEntityForClass(const std::shared_ptr<ZbEntity>& entity, const ZbModelClass* modelClass) {
    if (!entity) return;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (modelClass) {
            putIn(m_entitiesByClass, modelClass, entity);
            // Must change together with the map, under the same lock; otherwise memos held by
            // entityForClassIs would go on giving the old answer.
            m_entitiesByClassVersion.fetch_add(1, std::memory_order_release);
        }
        putIn(m_entitiesByTable, entity->tableName(), entity);
    }
    // Both column lists are built before the first query needs them.
    entity->freezeColumnLists();
    // An entity that brought its own filter maker keeps it; the database's maker is only the
    // fallback. It has to be in place before setupFilters runs.
    if (!entity->memoryFilterMaker()) entity->setMemoryFilterMaker(memoryFilterMaker());
    entity->setupFilters();
}

void ZbDatabase::addEntityForTable(const std::shared_ptr<ZbEntity>& entity, const std::string&) { addEntityForClass(entity, nullptr); }

void ZbDatabase::onCloseReleaseReservation(std::shared_ptr<ZbFSReservation> reservation) {
    if (!reservation) return;
    std::lock_guard<std::mutex> g(m_lock);
    m_reservations.push_back(std::move(reservation));
}

std::vector<std::shared_ptr<ZbEntity>> ZbDatabase::entities() const {
    std::lock_guard<std::mutex> g(m_lock);
    return valuesOf(m_entitiesByTable);
}

std::vector<std::shared_ptr<ZbEntity>> ZbDatabase::entitiesByClass() const {
    std::lock_guard<std::mutex> g(m_lock);
    return valuesOf(m_entitiesByClass);
}

std::vector<std::shared_ptr<ZbKDatabaseManager>> ZbDatabase::databaseManagers() const {
    std::lock_guard<std::mutex> g(m_lock);
    return valuesOf(m_databaseMgrsByName);
}

size_t ZbDatabase::reservationCount() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_reservations.size();
}

// ---- Life cycle ----

bool ZbDatabase::openDatabaseWithOptions(int32_t) { return false; }

// Stops at the first table that cannot be read, logs it, and puts the reason in why if the caller
// passed one. Entities whose manager is missing or has no open connection are skipped and do not
// count as failures.
bool ZbDatabase::registeredTablesAreReadable(std::string* why) const {
    for (const auto& e : entities()) {
        const std::shared_ptr<ZbKDatabaseManager>& manager = e->databaseMgr();
        if (!manager || !manager->db()) continue;  // an optional file that is not there
        if (auto failure = manager->tableReadFailure(e->tableName())) {
            platform::systemLogf("WARNING: cannot open the database at %s: table %s of %s cannot be read: %s", m_databaseDirectoryPath.c_str(),
                                 e->tableName().c_str(), platform::lastPathComponent(manager->databasePath()).c_str(), failure->c_str());
            if (why) *why = "table " + e->tableName() + " of " + manager->databasePath() + " cannot be read: " + *failure;
            return false;
        }
    }
    return true;
}

void ZbDatabase::didOpenDatabase() {
    for (const auto& e : entities()) e->didOpenDatabase();
}

// The numbered steps depend on their order. Without managers nothing happens, and since step 13
// clears them, a second call returns at once. With quit set, cached models are left in place and
// the entities are parked for the rest of the process instead of being released.
void ZbDatabase::closeDatabaseForQuit(bool quit) {
    std::vector<std::shared_ptr<ZbKDatabaseManager>> managers = databaseManagers();
    if (managers.empty()) return;

    saveDatabase();                                                             // 1
    // Background blocks may still use entities and connections, so they have to finish before step
    // 4 starts shutting the entities down.
    if (m_backgroundActionQueue) m_backgroundActionQueue->waitUntilAllOperationsAreFinished();  // 2
    std::shared_ptr<ZbAdminDataEntity> admin = adminDataEntity();              // 3
    std::vector<std::shared_ptr<ZbEntity>> all = entities();
    for (const auto& e : all) {                                                 // 4
        e->saveNextModelId();
        // Comes before the statements are finalized in step 6, so that entities do not prepare new
        // ones that would outlast it.
        e->setCanPrepareSql(false);
        e->waitForOutstandingWrites();
        e->setEntityIsClosing(true);
    }
    // The clean mark is written only after the entities have finished their outstanding writes,
    // and waited for here, while the connections are still open.
    if (admin) {                                                                // 5
        admin->setClosedCleanly(true);
        admin->waitForOutstandingWrites();
    }
    for (const auto& m : managers) m->finalizePreparedStatements();             // 6
    for (const auto& m : managers) {                                            // 7: a running statement finishes
        ZbKDatabaseLock wait(m->dbLock());
    }
    for (const auto& e : all) {                                                 // 8
        // Waits a second time, because a statement that was still running until step 7 may have
        // led to further writes after the wait in step 4.
        e->waitForOutstandingWrites();
        if (!quit) e->uncacheAllModels();
    }
    {                                                                           // 9
        std::vector<std::pair<const ZbModelClass*, std::shared_ptr<ZbEntity>>> byClass;
        std::vector<std::pair<std::string, std::shared_ptr<ZbEntity>>> byTable;
        {
            // The maps are emptied by swapping under the lock, so lookups find nothing from here
            // on, while the entities themselves are released later, outside the lock.
            std::lock_guard<std::mutex> g(m_lock);
            byClass.swap(m_entitiesByClass);
            m_entitiesByClassVersion.fetch_add(1, std::memory_order_release);
            byTable.swap(m_entitiesByTable);
        }
        if (quit) {
            // Entities and models stay as they are until the process ends.
            std::lock_guard<std::mutex> g(quitLeftoversLock());
            for (auto& [name, e] : byTable) quitLeftovers().push_back(std::move(e));
            for (auto& [cls, e] : byClass) quitLeftovers().push_back(std::move(e));
        }
    }
    // Drops the last references this function holds to the entities, so they go before their
    // connections are closed.
    all.clear();
    // The local admin pointer keeps the entity alive until this function returns, but
    // adminDataEntity() gives null from now on.
    setAdminDataEntity(nullptr);                                                // 10
    // No entities are registered any more, so willSaveDatabase has nothing to visit; this commits
    // what the connections still hold, such as the clean mark from step 5.
    commit();                                                                   // 11
    for (const auto& m : managers) {                                            // 12
        m->setBusyRetryTimeout(10);
        m->close();
    }
    {                                                                           // 13
        std::lock_guard<std::mutex> g(m_lock);
        m_databaseMgrsByName.clear();
    }
    setIsOpen(false);                                                           // 14
    // Reservations are given up only after the connections are closed, so they cover the files for
    // as long as this database uses them.
    releaseAllReservations();                                                   // 15
    // The registry owns a strong reference, so a closed database would otherwise stay alive and be
    // handed out as the default.
    if (defaultDatabase().get() == this) setDefaultDatabase(nullptr);           // 16
}

// ---- Saving, transactions, connection settings ----

template <class F>
void ZbDatabase::forEachManager(bool writableOnly, F&& f) {
    for (const auto& m : databaseManagers()) {
        try {
            if (writableOnly && m->readOnly()) continue;
            f(*m);
        } catch (const platform::Exception&) {
            // That connection is skipped; its failures are counted on it.
        }
    }
}

void ZbDatabase::saveDatabase() {
    if (readOnly()) return;
    commitAndBeginNewTransaction();
}

void ZbDatabase::willSaveDatabase() {
    for (const auto& e : entities()) e->willSaveDatabase();
}

// Entities get willSaveDatabase first, so that what they write there is part of the commit that
// follows.
void ZbDatabase::commitAndBeginNewTransaction() {
    if (readOnly()) return;
    willSaveDatabase();
    forEachManager(true, [](ZbKDatabaseManager& m) { m.backgroundCommitAndBeginNewTransaction(); });
}

void ZbDatabase::commit() {
    if (readOnly()) return;
    willSaveDatabase();
    forEachManager(true, [](ZbKDatabaseManager& m) { m.backgroundCommit(); });
}

void ZbDatabase::beginTransaction() {
    if (readOnly()) return;
    forEachManager(true, [](ZbKDatabaseManager& m) { m.beginTransaction(); });
}

void ZbDatabase::setSynchronicity(int64_t level) {
    if (readOnly()) return;
    willSaveDatabase();
    forEachManager(true, [level](ZbKDatabaseManager& m) { m.setSynchronicity(level); });
}

void ZbDatabase::setBackgroundWritingEnabled(bool enabled) {
    forEachManager(false, [enabled](ZbKDatabaseManager& m) { m.setBackgroundWritingEnabled(enabled); });
}

void ZbDatabase::setLockingModeToExclusive(bool exclusive) {
    forEachManager(false, [exclusive](ZbKDatabaseManager& m) { m.setLockingModeToExclusive(exclusive); });
}

// Asks the managers for uncommitted updates and stops at the first that has some; a read-only
// database has none by definition.
bool ZbDatabase::hasChanges() const {
    if (readOnly()) return false;
    for (const auto& m : databaseManagers()) {
        if (m->uncommittedUpdates() != 0) return true;
    }
    return false;
}

void ZbDatabase::waitForOutstandingWrites() {
    if (readOnly()) return;
    for (const auto& e : entities()) e->waitForOutstandingWrites();
}

// ---- Maintenance ----

void ZbDatabase::analyze() {
    if (readOnly()) return;
    forEachManager(true, [](ZbKDatabaseManager& m) { m.analyze(); });
}

// The entities refresh their prepared statements last, after both the vacuum and the analyze have
// run.
void ZbDatabase::vacuum() {
    if (readOnly()) return;
    forEachManager(true, [](ZbKDatabaseManager& m) { m.vacuum(); });
    analyze();
    for (const auto& e : entities()) e->refreshPreparedSql();
}

// Goes on after a failure, so every entity gets its attempt and false means at least one failed. A
// read-only database reports true without creating anything.
bool ZbDatabase::createSchemaIfMissing() {
    if (readOnly()) return true;
    bool ok = true;
    for (const auto& e : entities()) {
        if (!e->createTableIfMissing()) ok = false;
    }
    return ok;
}

void ZbDatabase::flushCachedModels() {
    for (const auto& e : entities()) e->flushModels();
}

void ZbDatabase::repairIndexes() {
    for (const auto& e : entities()) e->repairRidIndexes();
}

void ZbDatabase::saveNextModelIds() {
    for (const auto& e : entities()) e->saveNextModelId();
}

void ZbDatabase::recomputeNextModelIds() {
    for (const auto& e : entities()) {
        e->recomputeAllModelIds();
        e->recomputeNextModelId();
    }
}

// ---- Background actions and reservations ----

void ZbDatabase::addBackgroundBlock(std::function<void()> block) {
    if (m_backgroundActionQueue && block) m_backgroundActionQueue->addBlock(std::move(block));
}

void ZbDatabase::addBackgroundOperation(platform::OperationPtr operation) {
    if (!operation) return;
    // The lambda holds its own copy of the pointer, so the operation lives until its main() has
    // run on the queue.
    addBackgroundBlock([operation] { operation->main(); });
}

// Blocks the calling thread while retrying: one attempt, then up to ten more with a one-second
// sleep before each, so a failure takes about ten seconds or longer.
void ZbDatabase::acquireFSReservationOnPath(const std::optional<std::string>& path) {
    std::shared_ptr<ZbFSReservation> reservation = ZbFSReservation::initWithPath(path);
    if (!reservation) return;
    bool acquired = reservation->acquireReservation();
    for (int retry = 0; !acquired && retry < 10; ++retry) {
        platform::sleepMicroseconds(1000000);
        acquired = reservation->acquireReservation();
    }
    // Kept either way, so that it is released at close.
    onCloseReleaseReservation(std::move(reservation));
}

// Takes the list out under the lock and releases the reservations outside it. A second call finds
// an empty list, so each reservation is released here once.
void ZbDatabase::releaseAllReservations() {
    std::vector<std::shared_ptr<ZbFSReservation>> kept;
    {
        std::lock_guard<std::mutex> g(m_lock);
        kept.swap(m_reservations);
    }
    for (const auto& r : kept) r->releaseReservation();
}

// ---- Row-id queries ----

ZbSqlRef ZbDatabase::statementForQuery(const std::shared_ptr<ZbKDatabaseManager>& manager, const ZbSqlRef& query) {
    if (query.statement) return query;
    if (!manager) return ZbSqlRef(std::shared_ptr<ZbKPreparedSql>());
    return ZbSqlRef(ZbKPreparedSql::initWithDBSqlPrepare(manager, query.text, false));
}

namespace {

// Steps the rows into the target; the standard exception ends the query
// quietly with what was set, anything else passes on (the result set closes
// as it goes).
template <class Accept>
void collectRids(ZbRidList& target, const ZbSqlRef& statement, const std::shared_ptr<ZbKCanceler>& canceler, const Value& args, Accept accept) {
    if (!statement.statement) return;
    // Declared outside the try block so that the result set can still be closed after a caught
    // exception. Ids set before the exception stay in the target.
    ZbKResultSetPtr rs;
    try {
        rs = statement.statement->queryWithArgsCanceler(args, canceler);
        if (!rs) return;
        while (rs->next()) {
            uint64_t v = static_cast<uint64_t>(rs->longForColumnIndex(0));
            if (accept(v)) target.setRid(v);
        }
    } catch (const platform::Exception&) {
    }
    if (rs) rs->close();
}

}  // namespace

void ZbDatabase::insertIntoRidListFromDatabaseMgrCancelerIdsForQueryWithArgs(ZbRidList& target, const std::shared_ptr<ZbKDatabaseManager>& manager,
                                                                             const std::shared_ptr<ZbKCanceler>& canceler, const ZbSqlRef& query,
                                                                             const Value& args) {
    if (!manager) return;
    collectRids(target, statementForQuery(manager, query), canceler, args, [](uint64_t) { return true; });
}

// A null limit means no restriction, while an empty one means nothing can match, so no query is
// run.
void ZbDatabase::insertIntoRidListFromDatabaseMgrLimitedToCancelerIdsForQueryWithArgs(ZbRidList& target,
                                                                                      const std::shared_ptr<ZbKDatabaseManager>& manager,
                                                                                      const ZbRidList* limit, const std::shared_ptr<ZbKCanceler>& canceler,
                                                                                      const ZbSqlRef& query, const Value& args) {
    if (!limit) {
        insertIntoRidListFromDatabaseMgrCancelerIdsForQueryWithArgs(target, manager, canceler, query, args);
        return;
    }
    if (limit->isEmpty() || !manager) return;
    const uint64_t first = limit->firstRid();
    const uint64_t last = limit->lastRid();
    // Cheap range test first, exact intersection after. With a limit of 3, 7 and 9 and rows 2, 5,
    // 7 and 12, the range 3 to 9 drops 2 and 12, and andRids then removes 5, leaving 7. Ids that
    // were in the target before the call go through the same intersection.
    collectRids(target, statementForQuery(manager, query), canceler, args, [first, last](uint64_t v) { return v >= first && v <= last; });
    target.andRids(limit);
}

// ---- Class registries ----

std::shared_ptr<ZbDatabase> ZbDatabase::defaultDatabase() {
    ClassRegistry& r = registry();
    std::lock_guard<platform::SpinLock> g(r.defaultLock);
    return r.defaultDatabase;
}

// Also makes the database the default for the model class of each entity registered by class,
// replacing earlier choices. Entities registered later, or by table only, are not included.
void ZbDatabase::setDefaultDatabase(const std::shared_ptr<ZbDatabase>& database) {
    ClassRegistry& r = registry();
    std::shared_ptr<ZbDatabase> previous;
    {
        std::lock_guard<platform::SpinLock> g(r.defaultLock);
        // Moved out so that it can be released after unlocking: if this was the last reference,
        // the destructor closes the database, and that close calls defaultDatabase(), which takes
        // this same lock.
        previous = std::move(r.defaultDatabase);
        r.defaultDatabase = database;
    }
    previous.reset();  // released outside the lock
    if (!database) return;
    for (const auto& e : database->entitiesByClass()) setDefaultDatabaseForModelClassOverwriteExisting(database, e->modelClass(), true);
}

// With overwrite false an existing choice for the class stands; a null class or database changes
// nothing.
void ZbDatabase::setDefaultDatabaseForModelClassOverwriteExisting(const std::shared_ptr<ZbDatabase>& database, const ZbModelClass* modelClass,
                                                                  bool overwrite) {
    if (!modelClass || !database) return;
    ClassRegistry& r = registry();
    std::lock_guard<std::mutex> g(r.byClassLock);
    auto it = r.byClass.find(modelClass);
    if (it != r.byClass.end() && !overwrite) return;
    r.byClass[modelClass] = database;
}

// The class's own entry wins; a null or unregistered class falls back to the default database,
// which may itself be null.
std::shared_ptr<ZbDatabase> ZbDatabase::defaultDatabaseForModelClass(const ZbModelClass* modelClass) {
    if (modelClass) {
        ClassRegistry& r = registry();
        std::lock_guard<std::mutex> g(r.byClassLock);
        auto it = r.byClass.find(modelClass);
        if (it != r.byClass.end()) return it->second;
    }
    return defaultDatabase();
}

namespace {

// The placeholder: the first closed database adopted, else a plain one made
// at first use. Never released.
std::atomic<const std::shared_ptr<ZbDatabase>*>& noDatabaseSlot() {
    static std::atomic<const std::shared_ptr<ZbDatabase>*> slot{nullptr};
    return slot;
}
std::mutex& noDatabaseLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

// The first load avoids the lock once the placeholder exists, its acquire pairing with the release
// store. The slot is checked again under the lock so that two first callers cannot both create
// one. It is set once and never freed, so the returned reference stays valid.
const std::shared_ptr<ZbDatabase>& ZbDatabase::noDatabase() {
    if (const std::shared_ptr<ZbDatabase>* made = noDatabaseSlot().load(std::memory_order_acquire)) return *made;
    std::lock_guard<std::mutex> g(noDatabaseLock());
    if (!noDatabaseSlot().load(std::memory_order_relaxed)) {
        noDatabaseSlot().store(new std::shared_ptr<ZbDatabase>(new ZbDatabase(ClosedTag{})), std::memory_order_release);
    }
    return *noDatabaseSlot().load(std::memory_order_relaxed);
}

// Works only before the placeholder exists: after a first noDatabase() call or an earlier adoption
// it returns false and the argument is dropped.
bool ZbDatabase::adoptNoDatabase(std::shared_ptr<ZbDatabase> placeholder) {
    if (!placeholder) return false;
    std::lock_guard<std::mutex> g(noDatabaseLock());
    if (noDatabaseSlot().load(std::memory_order_relaxed)) return false;
    noDatabaseSlot().store(new std::shared_ptr<ZbDatabase>(std::move(placeholder)), std::memory_order_release);
    return true;
}

std::shared_ptr<ZbDatabase> ZbDatabase::databaseForUuid(const std::string& uuid) {
    std::shared_ptr<ZbDatabaseUuidLookup> lookup;
    {
        ClassRegistry& r = registry();
        std::lock_guard<std::mutex> g(r.lookupLock);
        // Copied so that the lookup runs without the lock; it may take its time or call back into
        // the registry.
        lookup = r.lookup;
    }
    return lookup ? lookup->databaseForUuid(uuid) : nullptr;
}

// The first non-null lookup stays for the life of the process and later ones are ignored. Passing
// null leaves the slot open for a later call.
void ZbDatabase::setDatabaseUuidLookup(std::shared_ptr<ZbDatabaseUuidLookup> lookup) {
    ClassRegistry& r = registry();
    std::lock_guard<std::mutex> g(r.lookupLock);
    if (!r.lookup) r.lookup = std::move(lookup);
}

std::shared_ptr<ZbEntity> ZbDatabase::defaultEntityForTable(const std::optional<std::string>& tableName) {
    auto db = defaultDatabase();
    return db ? db->entityForTable(tableName) : nullptr;
}

std::shared_ptr<ZbEntity> ZbDatabase::defaultEntityForClass(const ZbModelClass* modelClass) {
    auto db = defaultDatabase();
    return db ? db->entityForClass(modelClass) : nullptr;
}

// Without a default database the entity is not registered and the caller gets no sign of it; the
// two default lookups above answer null in that case.
void ZbDatabase::defaultAddEntityForTable(const std::shared_ptr<ZbEntity>& entity, const std::string& tableName) {
    if (auto db = defaultDatabase()) db->addEntityForTable(entity, tableName);
}

void ZbDatabase::defaultAddEntityForClass(const std::shared_ptr<ZbEntity>& entity, const ZbModelClass* modelClass) {
    if (auto db = defaultDatabase()) db->addEntityForClass(entity, modelClass);
}

}  // namespace VEMB_PRISMARA_
