/*
 * Builds SQLite databases in temporary folders and wraps the library's database and entity classes
 * so that their overridden hooks append a text event and then hand on to the base class.
 * TwoFileDatabase opens the files, registers its entities, creates the schema and settles the
 * uuid, in that order. TempDir changes the same files over a separate connection, and PhotoLibrary
 * combines the two: open writable to create the tables, close, insert rows, reopen read-only. The
 * database and its entities share one EventLog through plain pointers they do not own, so the log
 * must outlive them.
 */
#pragma once
// A database of two SQLite files (Main.db required, Extra.db optional) with a
// photo table indexed through its row-id index table; every step of opening
// and closing is written to a shared log.

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ZbAdminDataEntity.h"
#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbEntity.h"
#include "ZbFSReservation.h"
#include "ZbKCanceler.h"
#include "ZbKDatabaseManager.h"
#include "ZbRidIndex.h"
#include "ZbRidIndexEntity.h"
#include "ZbTableEntity.h"
#include "ZbUuidModel.h"

namespace database_test {

using platform::Array;
using platform::Value;

struct EventLog {
    std::mutex lock;
    std::vector<std::string> events;
    bool recording = true;
    void add(const std::string& e) {
        std::lock_guard<std::mutex> g(lock);
        // The flag is read under the lock, so a test that flips it while other threads are logging
        // has to hold the same lock.
        if (recording) events.push_back(e);
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> g(lock);
        // The result is built before the guard releases the lock, so no event can slip in between.
        // Moving out leaves the vector empty, and the next call returns just the events added
        // since.
        return std::move(events);
    }
};

class Photo : public ZbUuidModel {
public:
    PLATFORM_DECLARE_CLASS()
    void cacheName(std::optional<std::string> v) { lockedSet(m_name, std::move(v)); }
    void cacheIsHidden(bool v) { lockedSet(m_isHidden, v); }
    void cacheRating(int64_t v) { lockedSet(m_rating, v); }
    std::optional<std::string> name() const { return lockedGet(m_name); }
    bool isHidden() const { return lockedGet(m_isHidden); }
    int64_t rating() const { return lockedGet(m_rating); }

private:
    std::optional<std::string> m_name;
    bool m_isHidden = false;
    int64_t m_rating = 0;
};

inline const platform::ClassDescriptor& Photo::staticClass() {
    // The local static makes the builder run once, on the first call, even if several threads ask
    // together. Later calls return the same descriptor.
    static const platform::ClassDescriptor& d = platform::ClassBuilder<Photo>("Photo", &ZbUuidModel::staticClass())
                                                    .getter<&Photo::name>("name")
                                                    .getter<&Photo::isHidden>("isHidden")
                                                    .getter<&Photo::rating>("rating")
                                                    .build();
    return d;
}

// The hooks the close sequence reaches, logged as "<table>.<step>".
template <class Base>
class Logged : public Base {
public:
    // The log comes first and the remaining arguments go to Base unchanged. Base is built before
    // m_log is set, but virtual calls made in its constructor do not reach these overrides, so
    // none of them can use the unset pointer.
    template <class... A>
    explicit Logged(EventLog* log, A&&... a) : Base(std::forward<A>(a)...), m_log(log) {}
    void saveNextModelId() override {
        m_log->add(this->tableName() + ".saveNextModelId");
        Base::saveNextModelId();
    }
    void setCanPrepareSql(bool v) override {
        // to_string turns the bool into a digit, so switching off on the Photos table reads
        // "Photos.canPrepareSql=0".
        m_log->add(this->tableName() + ".canPrepareSql=" + std::to_string(v));
        Base::setCanPrepareSql(v);
    }
    void waitForOutstandingWrites() override {
        // Waits made while statements may still be prepared stay out of the log unless m_logWaits
        // is set. By default a ".wait" event therefore means that preparing was already switched
        // off.
        if (!this->canPrepareSql() || m_logWaits) m_log->add(this->tableName() + ".wait");
        Base::waitForOutstandingWrites();
    }
    void setEntityIsClosing(bool v) override {
        m_log->add(this->tableName() + ".closing=" + std::to_string(v));
        Base::setEntityIsClosing(v);
    }
    void uncacheAllModels() override {
        m_log->add(this->tableName() + ".uncacheAll");
        // Runs after the event is logged and before the base call, so a test can look at the state
        // just before the models are dropped. The check is needed because calling an empty
        // std::function throws.
        if (onUncacheAll) onUncacheAll();
        Base::uncacheAllModels();
    }
    void didOpenDatabase() override {
        m_log->add(this->tableName() + ".didOpen");
        if (onDidOpen) onDidOpen();
        Base::didOpenDatabase();
    }
    std::function<void()> onUncacheAll, onDidOpen;
    bool m_logWaits = false;

private:
    EventLog* m_log;
};

class PhotoEntityBase : public ZbTableEntity<Photo> {
public:
    PhotoEntityBase(std::string table, std::shared_ptr<ZbKDatabaseManager> m, const std::shared_ptr<ZbDatabase>& db, std::shared_ptr<ZbEntity> side)
        : ZbTableEntity(std::move(table), std::move(m), db) {
        setRidIndexEntity(std::move(side));
        // persistModel passes its values in the order of these fields: modelId, uuid, name,
        // isHidden, rating. Adding or moving a field here needs the same change there.
        addFieldWithType("modelId", kIntegerPrimaryKey);
        addFieldWithTypeOptions("uuid", kVarchar, kCreateIndex, zbBindText<&Photo::cacheUuid>());
        addFieldWithTypeOptions("name", kVarchar, kRidIndex, zbBindText<&Photo::cacheName>());
        addFieldWithTypeOptions("isHidden", kBool, kRidIndex, zbBindBool<&Photo::cacheIsHidden>());
        addFieldWithTypeOptions("rating", kInteger, kNullOnlyRidIndex, zbBindInt64<&Photo::cacheRating>());
        // A further index over two fields together, on top of the options given to name and rating
        // singly.
        addRidIndexForFields({"name", "rating"});
        setModelClass(&Photo::staticClass());
    }
    void persistModel(ZbModel& model) override {
        auto& p = static_cast<Photo&>(model);
        // An absent uuid or name goes in as an empty Value, which keeps it apart from an empty
        // string.
        executeUpdateWithArgs(persistModelSql(), Value(Array{model.modelIdAsNumber(), p.uuid() ? Value(*p.uuid()) : Value(),
                                                             p.name() ? Value(*p.name()) : Value(), Value(p.isHidden()),
                                                             Value(static_cast<long long>(p.rating()))}));
        // Set after the statement call has returned, so an exception from that call leaves the
        // model unmarked.
        model.setIsPersisted();
    }
};
using PhotoEntity = Logged<PhotoEntityBase>;

// Derives from ZbEntity directly, with no model class and no column binders. Its manager is null
// when Extra.db is absent or cannot be opened.
class ExtraEntityBase : public ZbEntity {
public:
    ExtraEntityBase(std::string table, std::shared_ptr<ZbKDatabaseManager> m, const std::shared_ptr<ZbDatabase>& db)
        : ZbEntity(std::move(table), std::move(m), db) {
        addFieldWithType("modelId", kIntegerPrimaryKey);
        addFieldWithType("note", kVarchar);
    }
};
using ExtraEntity = Logged<ExtraEntityBase>;

class LoggedAdmin : public ZbAdminDataEntity {
public:
    LoggedAdmin(EventLog* log, std::string table, std::shared_ptr<ZbKDatabaseManager> m, const std::shared_ptr<ZbDatabase>& db)
        : ZbAdminDataEntity(std::move(table), std::move(m), db), m_log(log) {}
    void setClosedCleanly(bool clean) override {
        // The prefix is fixed rather than taken from the table name, so a clean close reads
        // "admin.closedCleanly=1".
        m_log->add("admin.closedCleanly=" + std::to_string(clean));
        ZbAdminDataEntity::setClosedCleanly(clean);
    }

private:
    EventLog* m_log;
};

// Options are separate bits tested with &, so they can be combined: 0x210 asks for both.
constexpr int32_t kReadOnlyOption = 0x10;
constexpr int32_t kVaultOption = 0x200;

class TwoFileDatabase : public ZbDatabase {
public:
    TwoFileDatabase(std::string dir, EventLog* log) : ZbDatabase(std::move(dir)), m_log(log) {}
    // Closing here, while this class's members and overrides still exist, lets the hooks log and
    // run their callbacks. From the base destructor the virtual calls would no longer reach them.
    ~TwoFileDatabase() override { closeDatabase(); }

    bool openDatabaseWithOptions(int32_t options) override {
        // A second open succeeds without looking at the options, so changing between writable and
        // read-only takes a close first.
        if (isOpen()) return true;
        // Must come before the first openFile, which reads readOnly() to decide whether a missing
        // file may be created and how to open it.
        setReadOnly(options & kReadOnlyOption);
        setIsVault(options & kVaultOption);
        setSchemaMajorVersion(3);
        setSchemaMinorVersion(1);
        auto main = openFile("Main.db");
        if (!main) return false;
        addDatabaseManagerForName(main, "Main.db");
        addDatabaseManagerForName(openFile("Extra.db"), "Extra.db");
        setSynchronicity(1);
        // Works only when the database is already owned by a shared_ptr, so create it with
        // make_shared and not on the stack.
        auto self = shared_from_this();
        admin = std::make_shared<LoggedAdmin>(m_log, "AdminData", main, self);
        setAdminDataEntity(admin);
        addEntityForTable(admin, "AdminData");
        // Made before the photo entity, whose constructor takes it as its index table.
        side = std::make_shared<ZbRidIndexEntity>("Photos_RidIndexes", main, self);
        addEntityForTable(side, "Photos_RidIndexes");
        photos = std::make_shared<PhotoEntity>(m_log, "Photos", main, self, side);
        addEntityForClass(photos, &Photo::staticClass());
        extras = std::make_shared<ExtraEntity>(m_log, "Extras", databaseManagerForName("Extra.db"), self);
        addEntityForTable(extras, "Extras");
        // Placed after the last entity is registered and before the check that the tables can be
        // read. PhotoLibrary relies on this step in its writable open to get the Photos table it
        // then fills.
        createSchemaIfMissing();
        if (!registeredTablesAreReadable()) return false;
        // The saved next ids are relied on after a clean close; otherwise a writable open works
        // them out again. A read-only open skips this.
        if (!readOnly() && !admin->closedCleanly()) recomputeNextModelIds();
        if (auto stored = admin->databaseUuid()) {
            setStoredUuid(*stored);
        } else {
            // Without a callback, new databases all get this one fixed uuid. A test that needs two
            // distinct libraries has to set newUuid before opening.
            setUuid(newUuid ? newUuid() : std::string("NewUuidOfThisDatabase1"));
        }
        if (!readOnly()) acquireFSReservationOnPath(databaseDirectoryPath());
        // Comes last, so whatever reacts to the opening finds the entities, the uuid and, when
        // writable, the reservation in place.
        didOpenDatabase();
        return true;
    }
    void closeDatabase() override {
        // The check keeps the close in the destructor from logging a second "db.close" after an
        // explicit one. The base close is called either way.
        if (isOpen()) m_log->add("db.close");
        ZbDatabase::closeDatabase();
    }
    void saveDatabase() override {
        m_log->add("db.save");
        ZbDatabase::saveDatabase();
    }
    void commit() override {
        m_log->add("db.commit");
        // The callback runs before the base commit, so it sees the moment when the pending work is
        // not yet committed.
        if (onCommit) onCommit();
        ZbDatabase::commit();
    }
    void releaseAllReservations() override {
        m_log->add("db.releaseReservations");
        if (onRelease) onRelease();
        ZbDatabase::releaseAllReservations();
    }

    // These four are null until openDatabaseWithOptions has made them, so hooks on an entity
    // cannot be set before the open starts.
    std::shared_ptr<LoggedAdmin> admin;
    std::shared_ptr<ZbRidIndexEntity> side;
    std::shared_ptr<PhotoEntity> photos;
    std::shared_ptr<ExtraEntity> extras;
    std::function<void()> onCommit, onRelease;
    std::function<std::string()> newUuid;

private:
    std::shared_ptr<ZbKDatabaseManager> openFile(const std::string& name) {
        std::string path = databaseDirectoryPath() + "/" + name;
        // An optional file that is not there is not created.
        if (!std::filesystem::exists(path) && (readOnly() || name != "Main.db")) return nullptr;
        auto m = ZbKDatabaseManager::initWithPath(path);
        // A failed open gives null, just like a missing file. The caller treats that as fatal for
        // Main.db and carries on for Extra.db.
        return m->openAsReadOnly(readOnly()) ? m : nullptr;
    }
    EventLog* m_log;
};

class TempDir {
public:
    TempDir() {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/zbdatabaseXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    void exec(const std::string& file, const std::string& sql, const std::vector<platform::Data>& blobs = {}) const {
        sqlite3* db = nullptr;
        sqlite3_open((path + "/" + file).c_str(), &db);
        sqlite3_stmt* st = nullptr;
        // Prepares the first statement in the text and ignores what follows it, so pass one
        // statement per call.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
        // SQLite numbers parameters from 1, hence i + 1: the first blob fills the first "?".
        // SQLITE_TRANSIENT makes SQLite take its own copy.
        for (size_t i = 0; i < blobs.size(); ++i) sqlite3_bind_blob(st, static_cast<int>(i + 1), blobs[i].data(), static_cast<int>(blobs[i].size()), SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    std::string path;
};

// Answers what its function says at every step of a result set.
class StepCanceler : public ZbKCanceler {
public:
    explicit StepCanceler(std::function<bool()> f) : m_f(std::move(f)) {}
    // Asks the function anew on each call, so a captured counter can answer false twice and then
    // true to stop at the third step.
    bool canceled() const override { return m_f(); }

private:
    std::function<bool()> m_f;
};

// Photos 1..5 (rating 1,1,2,2,3; photo 3 hidden; photo 5 named by `fifthName`,
// an SQL literal) and more up to `rows` (uuid "u<id>"), opened read-only.
struct PhotoLibrary {
    explicit PhotoLibrary(int rows = 5, const std::string& fifthName = "'e'") {
        {
            // A throwaway log keeps the events of this preparation out of the member log. It is
            // declared before the database so that it outlives it.
            EventLog l;
            auto w = std::make_shared<TwoFileDatabase>(dir.path, &l);
            w->openDatabaseWithOptions(0);
            w->closeDatabase();
        }
        // fifthName is pasted in as it stands, so text needs its own quotes, while "null" gives a
        // photo without a name.
        dir.exec("Main.db",
                 "insert into Photos (modelId,uuid,name,isHidden,rating) values "
                 "(1,'u1','a',0,1),(2,'u2','b',0,1),(3,'u3','c',1,2),(4,'u4','d',0,2),(5,'u5'," + fifthName + ",0,3)");
        // The guard is needed because the recursion yields 6 before it tests the limit. With rows
        // = 8 it adds 6, 7 and 8; with 5 or fewer the library keeps its five photos.
        if (rows > 5) {
            dir.exec("Main.db", "with recursive n(x) as (select 6 union all select x+1 from n where x<" + std::to_string(rows) +
                                    ") insert into Photos (modelId,uuid,name,isHidden,rating) select x,'u'||x,'n',0,1 from n");
        }
        db = std::make_shared<TwoFileDatabase>(dir.path, &log);
        db->openDatabaseWithOptions(kReadOnlyOption);
    }
    ~PhotoLibrary() { db->closeDatabase(); }
    ZbKDatabaseManager& main() { return *db->databaseManagerForName("Main.db"); }
    ZbKResultSetPtr rows(const std::string& sql) { return main().query(sql); }
    // Members are destroyed in reverse order, so the database goes first, then the log it writes
    // to, and the folder last.
    TempDir dir;
    EventLog log;
    std::shared_ptr<TwoFileDatabase> db;
};

}  // namespace database_test
