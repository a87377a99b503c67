/*
 * Covers the life of a database object: opening writable or read-only, looking up entities,
 * indexes and models, and closing in a fixed order. The two-file database writes each step into an
 * event log, and hooks look at its state from inside the closing. Further tests cover file
 * reservations, the process-wide defaults, id queries, fetching long id lists, background blocks
 * and the read-only guard on writes. The defaults and the installed hooks are shared by the whole
 * process, so tests that change them put them back or clear them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "DatabaseTestSupport.h"
#include "Sleep.h"
#include "SystemLog.h"
#include "ZbBoolRidIndex.h"
#include "ZbDispatchQueue.h"
#include "ZbLockedRidList.h"
#include "ZbRidList.h"

using namespace database_test;

namespace {

// Answers null when the open fails, so callers check the pointer before use. The log is passed on
// by address and has to outlive the database.
std::shared_ptr<TwoFileDatabase> openDatabase(const TempDir& dir, EventLog& log, int32_t options) {
    auto db = std::make_shared<TwoFileDatabase>(dir.path, &log);
    if (!db->openDatabaseWithOptions(options)) return nullptr;
    return db;
}

// The values are set on the model first and persist comes last, so one save carries all of them.
// No uuid is passed in; the model still has one afterwards.
std::shared_ptr<Photo> newPhoto(TwoFileDatabase& db, const std::string& name, bool hidden, int64_t rating) {
    auto p = ZbUuidModel::makeWithUuidForEntity<Photo>(std::nullopt, db.photos);
    p->cacheName(name);
    p->cacheIsHidden(hidden);
    p->cacheRating(rating);
    p->persist();
    return p;
}

// Encodes ids the way the side table stores them, so tests can write rows by hand that the index
// reader accepts.
platform::Data blobOf(std::initializer_list<uint64_t> ids) {
    ZbRidList l;
    for (uint64_t id : ids) l.setRid(id);
    return l.encodeAsData();
}

// A null list gives an empty vector here, just as an empty list does. Tests that care about the
// difference compare the pointer with null.
std::vector<uint64_t> idsOf(const std::shared_ptr<ZbRidList>& l) {
    std::vector<uint64_t> out;
    if (l) l->forEachRid([&](uint64_t r) { out.push_back(r); });
    return out;
}

// A library written by a writable open: three photos, their indexes, the
// admin data; closed cleanly.
struct WrittenLibrary {
    // On a new library the photos get the ids 1, 2 and 3 in this order. So name "a" and rating 5
    // belong to 1 and 3, and only 1 is hidden, which the index checks below rely on.
    WrittenLibrary() {
        EventLog log;
        auto db = openDatabase(dir, log, 0);
        uuid = db->uuid();
        newPhoto(*db, "a", true, 5);
        newPhoto(*db, "b", false, 0);
        newPhoto(*db, "a", false, 5);
        db->saveDatabase();
        db->closeDatabase();
    }
    TempDir dir;
    std::string uuid;
};

}  // namespace

TEST(ZbDatabaseOpen, WritableOpenRegistersInOrderAndWritesItsAdminData) {
    TempDir dir;
    EventLog log;
    auto db = std::make_shared<TwoFileDatabase>(dir.path, &log);
    // Must be set before the open, because that is when a new library gets its uuid.
    db->newUuid = [] { return std::string("AbCdEfGhIjKlMnOpQrStUv"); };
    EXPECT_FALSE(db->isOpen());
    ASSERT_TRUE(db->openDatabaseWithOptions(0));
    ASSERT_TRUE(db->photos);
    // The writable open keeps one reservation until closing; a read-only open keeps none.
    EXPECT_EQ(db->reservationCount(), 1u);
    EXPECT_TRUE(db->isOpen());
    EXPECT_FALSE(db->readOnly());
    EXPECT_EQ(db->schemaMajorVersion(), 3);
    EXPECT_NE(db->databaseManagerForName("Main.db"), nullptr);
    EXPECT_EQ(db->databaseManagerForName("Extra.db"), nullptr);  // optional and missing
    EXPECT_EQ(db->entityForClass(&Photo::staticClass()), db->photos);
    EXPECT_EQ(db->entityForTable(std::string("Extras")), db->extras);
    EXPECT_EQ(db->entityForTable(std::nullopt), nullptr);
    EXPECT_EQ(db->uuid(), "AbCdEfGhIjKlMnOpQrStUv");
    EXPECT_EQ(db->admin->databaseUuid().value_or(""), "AbCdEfGhIjKlMnOpQrStUv");
    auto events = log.take();
    EXPECT_NE(std::find(events.begin(), events.end(), "Photos.didOpen"), events.end());
    // A second open answers YES at once.
    EXPECT_TRUE(db->openDatabaseWithOptions(kReadOnlyOption));
    // The read-only option of the second call is ignored: the database stays as it was first
    // opened.
    EXPECT_FALSE(db->readOnly());

    // Ids start at 1; the writable entity keeps every id in use.
    auto a = newPhoto(*db, "a", true, 5);
    auto b = newPhoto(*db, "b", false, 0);
    EXPECT_EQ(a->modelId(), 1u);
    EXPECT_EQ(b->modelId(), 2u);
    EXPECT_TRUE(db->photos->isModelIdInUse(2));
    EXPECT_FALSE(db->photos->isModelIdInUse(3));
    // New models enter the map when their table class says so.
    db->photos->cacheModel(a);
    EXPECT_EQ(db->photos->modelForUuid(a->uuid()), a);
    db->closeDatabase();
    EXPECT_FALSE(db->isOpen());
    EXPECT_EQ(db->reservationCount(), 0u);
    // A model that outlives the closing points to the shared placeholder and not to null, so its
    // database can still be asked for a uuid or its state.
    EXPECT_EQ(a->database(), ZbDatabase::noDatabase());
}

// Adds good and bad index rows to a finished library, opens it read-only, reads through indexes
// and the identity map, then watches the closing from three hooks. The numbers in the hook
// comments are the steps of the closing sequence.
TEST(ZbDatabaseOpen, ReadOnlyOpenReadsUuidIndexesAndModelsAndClosesInOrder) {
    WrittenLibrary lib;
    // Side-table rows written outside: a null blob, a blob of another version
    // and a cut-off blob are skipped; a good row for a new key is taken.
    lib.dir.exec("Main.db", "insert into Photos_RidIndexes (indexName,value,ridIndex) values ('name','ghost',NULL)");
    lib.dir.exec("Main.db", "insert into Photos_RidIndexes (indexName,value,ridIndex) values ('name','v2',?)", {platform::Data{2, 0}});
    platform::Data cut = blobOf({1, 2, 3});
    cut.resize(cut.size() - 1);
    lib.dir.exec("Main.db", "insert into Photos_RidIndexes (indexName,value,ridIndex) values ('name','cut',?)", {cut});
    lib.dir.exec("Main.db", "insert into Photos_RidIndexes (indexName,value,ridIndex) values ('name','z',?)", {blobOf({9})});

    EventLog log;
    auto db = openDatabase(lib.dir, log, kReadOnlyOption | 0x20);
    ASSERT_TRUE(db);
    EXPECT_TRUE(db->readOnly());
    EXPECT_EQ(db->uuid(), lib.uuid);
    EXPECT_EQ(db->reservationCount(), 0u);
    // The lists are read when the index is first asked.
    EXPECT_EQ(db->side->skippedRowCount(), 0u);

    auto name = db->photos->ridIndexForIndexName("name");
    ASSERT_TRUE(name);
    EXPECT_EQ(idsOf(name->indexForValue(Value("a"))), (std::vector<uint64_t>{1, 3}));
    // The three skipped rows are 'ghost', 'v2' and 'cut'. The row for 'z' was read, though no
    // photo bears that name.
    EXPECT_EQ(db->side->skippedRowCount(), 3u);
    EXPECT_EQ(idsOf(name->indexForValue(Value("z"))), (std::vector<uint64_t>{9}));
    // A skipped row leaves no entry at all, so the answer is null and not an empty list.
    EXPECT_EQ(name->indexForValue(Value("ghost")), nullptr);
    EXPECT_EQ(name->indexForValue(Value("cut")), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<ZbLockedRidList>(name->indexForValue(Value("a"))), nullptr);
    auto hidden = std::dynamic_pointer_cast<ZbBoolRidIndex>(db->photos->ridIndexForIndexName("isHidden"));
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->count(), 1u);
    // An index over two properties joins their values with a bar: name "a" and rating 5 give the
    // key "a|5".
    EXPECT_EQ(idsOf(db->photos->ridIndexForIndexName("name|rating")->indexForValue(Value("a|5"))), (std::vector<uint64_t>{1, 3}));

    // Models by id and uuid: SQL once, then the identity map.
    ZbModelPtr first = db->photos->modelForId(Value(1));
    ASSERT_TRUE(first);
    auto photo = std::static_pointer_cast<Photo>(first);
    EXPECT_EQ(photo->name().value_or(""), "a");
    // Both look-ups must give the same object and not just equal ones. The count of one below
    // confirms that no second copy was made.
    EXPECT_EQ(db->photos->modelForUuid(photo->uuid()), first);
    EXPECT_EQ(db->photos->modelForId(Value(1)), first);
    EXPECT_EQ(first->database(), db);
    EXPECT_EQ(db->photos->cachedModelCount(), 1u);
    // Read-only: no id bookkeeping, and asking says so.
    EXPECT_EQ(db->photos->allModelIds(), nullptr);
    std::vector<std::string> lines;
    platform::setSystemLogCapture([&](const std::string& l) { lines.push_back(l); });
    EXPECT_FALSE(db->photos->isModelIdInUse(1));
    platform::setSystemLogCapture(nullptr);
    // Exactly one line, so the refused question is reported once and nothing else is logged with
    // it.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Error: don't call isModelIdInUse when canCreateModels=NO or on read-only database.");
    // Read-only: writes reach no connection.
    EXPECT_FALSE(db->hasChanges());
    EXPECT_TRUE(db->createSchemaIfMissing());

    auto main = db->databaseManagerForName("Main.db");
    // Kept by the test so that the hook can see the closing finalize it: the statement goes from a
    // valid pointer to null while the object itself lives on.
    ZbPreparedSqlPtr cachedSelect = db->photos->sqlForSelectWhere(std::string("rowId=?"));
    ASSERT_NE(cachedSelect->statement(), nullptr);
    // Empties the log, so that the comparison at the end covers only what the closing adds.
    log.take();
    db->photos->onUncacheAll = [&] {
        // Step 8: statements finalized (6); entities, admin data and
        // connections still there (9, 10, 12).
        EXPECT_EQ(cachedSelect->statement(), nullptr);
        EXPECT_FALSE(db->entities().empty());
        EXPECT_NE(db->adminDataEntity(), nullptr);
        EXPECT_NE(main->db(), nullptr);
    };
    // The 20 ms pause makes a closing that does not wait show up: its entity events would come
    // before "background" in the list.
    db->addBackgroundBlock([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        log.add("background");
    });
    db->onCommit = [&] {
        // Step 11: connections still there, entities and admin data gone.
        EXPECT_NE(db->databaseManagerForName("Main.db"), nullptr);
        EXPECT_TRUE(db->entities().empty());
        EXPECT_EQ(db->adminDataEntity(), nullptr);
        EXPECT_TRUE(db->isOpen());
    };
    // The test's own pointer keeps the manager object alive after the database has dropped it, so
    // its closed state can still be read.
    db->onRelease = [&] {
        // Step 15: connections closed and removed, not open.
        EXPECT_EQ(main->db(), nullptr);
        EXPECT_EQ(main->busyRetryTimeout(), 10);
        EXPECT_TRUE(db->databaseManagers().empty());
        EXPECT_FALSE(db->isOpen());
        // The process default is cleared after (16).
        EXPECT_EQ(ZbDatabase::defaultDatabase(), db);
    };
    // Making it the default also enters it for the classes it has entities for, which is why the
    // class entry is checked separately after closing.
    ZbDatabase::setDefaultDatabase(db);
    db->closeDatabase();
    // Entities are visited twice. The first round saves the counter, forbids new statements, waits
    // and marks each one as closing; only after the admin data is marked clean does the second
    // round wait again and drop the cached models.
    std::vector<std::string> want = {
        "db.close",        "db.save",           "background",
        "Photos.saveNextModelId", "Photos.canPrepareSql=0", "Photos.wait", "Photos.closing=1",
        "Extras.saveNextModelId", "Extras.canPrepareSql=0", "Extras.wait", "Extras.closing=1",
        "admin.closedCleanly=1",
        "Photos.wait",     "Photos.uncacheAll", "Extras.wait", "Extras.uncacheAll",
        "db.commit",       "db.releaseReservations",
    };
    EXPECT_EQ(log.take(), want);
    EXPECT_EQ(first->database(), ZbDatabase::noDatabase());
    EXPECT_EQ(first->databaseEntity(), nullptr);
    EXPECT_EQ(ZbDatabase::defaultDatabase(), nullptr);
    // The per-class default stays.
    EXPECT_EQ(ZbDatabase::defaultDatabaseForModelClass(&Photo::staticClass()), db);
    EXPECT_TRUE(db->entities().empty());
    // A second close does nothing at all.
    db->closeDatabase();
    EXPECT_TRUE(log.take().empty());
    // The class entry outlives the closing, so it is overwritten here to keep this database out of
    // later tests.
    ZbDatabase::setDefaultDatabaseForModelClassOverwriteExisting(ZbDatabase::noDatabase(), &Photo::staticClass(), true);
}

// The directory is empty, so the main file is missing. The failed open must leave no manager or
// entity behind, and closing afterwards adds no event because nothing was open.
TEST(ZbDatabaseOpen, MissingRequiredFileAnswersNoAndRegistersNothing) {
    TempDir dir;
    EventLog log;
    auto db = std::make_shared<TwoFileDatabase>(dir.path, &log);
    EXPECT_FALSE(db->openDatabaseWithOptions(kReadOnlyOption));
    EXPECT_FALSE(db->isOpen());
    EXPECT_TRUE(db->databaseManagers().empty());
    EXPECT_TRUE(db->entities().empty());
    db->closeDatabase();
    EXPECT_TRUE(log.take().empty());
}

TEST(ZbDatabaseClose, WaitsForAStatementRunningOnAnotherThread) {
    WrittenLibrary lib;
    EventLog log;
    auto db = openDatabase(lib.dir, log, kReadOnlyOption);
    ASSERT_TRUE(db);
    auto main = db->databaseManagerForName("Main.db");
    // The main thread waits for held, so the closing starts only when the reader has the lock. The
    // reader sets released before it unlocks, so whoever gets the lock next must find it true.
    std::atomic<bool> held{false}, released{false};
    std::thread reader([&] {
        main->lockDatabase();
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        released = true;
        main->unlockDatabase();
    });
    while (!held) std::this_thread::yield();
    bool releasedBeforeUncache = false;
    // Takes the value at the moment the models are dropped. Reading it after the closing would
    // prove nothing, since the reader may have finished by then anyway.
    db->photos->onUncacheAll = [&] { releasedBeforeUncache = released.load(); };
    db->closeDatabase();
    reader.join();
    EXPECT_TRUE(releasedBeforeUncache);
}

TEST(ZbDatabaseClose, DroppingTheSubclassClosesThroughItsOwnClose) {
    WrittenLibrary lib;
    EventLog log;
    auto db = openDatabase(lib.dir, log, kReadOnlyOption);
    ASSERT_TRUE(db);
    ZbModelPtr m = db->photos->modelForId(Value(1));
    ASSERT_TRUE(m);
    // A weak pointer, so that the test does not keep the entity alive and can see that it went
    // with its database.
    std::weak_ptr<ZbEntity> photos = db->photos;
    log.take();
    db.reset();
    auto events = log.take();
    ASSERT_FALSE(events.empty());
    // Virtual calls made from a base class destructor no longer reach the subclass, so this event
    // has to come from a closing that starts while the object is still whole.
    EXPECT_EQ(events.front(), "db.close");
    EXPECT_NE(std::find(events.begin(), events.end(), "Photos.uncacheAll"), events.end());
    // The model let go of its entity, which is gone with its database.
    EXPECT_EQ(m->databaseEntity(), nullptr);
    EXPECT_EQ(m->database(), ZbDatabase::noDatabase());
    EXPECT_TRUE(photos.expired());
}

// The counterpart to the ordinary closing, where a model is moved to the placeholder: with the
// quit flag it keeps its entity, and only the entity is marked as closing.
TEST(ZbDatabaseClose, ForQuitLeavesModelsWithTheirEntity) {
    WrittenLibrary lib;
    EventLog log;
    auto db = openDatabase(lib.dir, log, kReadOnlyOption);
    ASSERT_TRUE(db);
    ZbModelPtr m = db->photos->modelForId(Value(2));
    ASSERT_TRUE(m);
    auto photos = db->photos;
    db->closeDatabaseForQuit(true);
    EXPECT_EQ(m->databaseEntity(), photos);
    EXPECT_EQ(db->entityForClass(&Photo::staticClass()), nullptr);
    EXPECT_TRUE(photos->entityIsClosing());
    EXPECT_FALSE(db->isOpen());
}

// Counts tries and sleeps through replaced platform functions. With three failures the tries go
// fail, sleep, fail, sleep, fail, sleep, success: four tries and three sleeps. With endless
// failure the eleventh try is the last and no sleep follows it.
TEST(ZbDatabaseReservation, RetriesTenTimesWithOneSecondSleepsAndKeepsIt) {
    struct Case {
        bool functionsPresent;
        int failures;  // acquisitions that fail before one succeeds (-1: never)
        int wantSleeps;
        int wantTries;
    } cases[] = {
        {false, 0, 0, 0},
        {true, 0, 0, 1},
        {true, 3, 3, 4},
        {true, -1, 10, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failures);
        int tries = 0, relinquished = 0;
        std::vector<uint64_t> sleeps;
        platform::ScopedSleepHook hook([&](uint64_t us) { sleeps.push_back(us); });
        ZbFSReservation::PlatformFunctions f;
        if (c.functionsPresent) {
            // Only its address matters: create has to return a handle that is not null.
            static int token;
            f.create = [](const std::string&) -> void* { return &token; };
            f.acquire = [&](void*) {
                ++tries;
                // Zero means the reservation was acquired, anything else that it failed.
                return c.failures < 0 || tries <= c.failures ? 1 : 0;
            };
            f.relinquish = [&](void*) { ++relinquished; };
        }
        auto previous = ZbFSReservation::setPlatformFunctions(f);
        ZbDatabase db("/tmp");
        db.acquireFSReservationOnPath(std::string("/tmp/x"));
        db.acquireFSReservationOnPath(std::nullopt);  // no path: nothing kept
        // The reservation is counted even if it was never acquired or the functions are absent, so
        // opening goes on without it.
        EXPECT_EQ(db.reservationCount(), 1u);
        EXPECT_EQ(static_cast<int>(sleeps.size()), c.wantSleeps);
        for (uint64_t us : sleeps) EXPECT_EQ(us, 1000000u);
        EXPECT_EQ(tries, c.wantTries);
        db.releaseAllReservations();
        EXPECT_EQ(db.reservationCount(), 0u);
        // Only a reservation that was really acquired is given back, so the case of endless
        // failure expects none.
        EXPECT_EQ(relinquished, c.functionsPresent && c.failures >= 0 ? 1 : 0);
        // The installed functions refer to variables of this loop pass, so the former ones must
        // return before those go out of scope.
        ZbFSReservation::setPlatformFunctions(previous);
    }
}

// The steps build on each other, since the defaults are process-wide: each expectation holds only
// after the calls before it.
TEST(ZbDatabaseRegistries, DefaultsPerClassLookupAndPlaceholder) {
    auto a = std::make_shared<ZbDatabase>("a");
    auto b = std::make_shared<ZbDatabase>("b");
    auto entity = std::make_shared<ZbEntity>("T", nullptr, a);
    entity->setModelClass(&Photo::staticClass());
    a->addEntityForClass(entity, &Photo::staticClass());
    const ZbModelClass* other = &ZbUuidModel::staticClass();

    // Clears what an earlier test may have left, so a class without an entry gets null.
    ZbDatabase::setDefaultDatabase(nullptr);
    EXPECT_EQ(ZbDatabase::defaultDatabaseForModelClass(other), nullptr);
    ZbDatabase::setDefaultDatabaseForModelClassOverwriteExisting(b, &Photo::staticClass(), true);
    ZbDatabase::setDefaultDatabaseForModelClassOverwriteExisting(a, &Photo::staticClass(), false);
    EXPECT_EQ(ZbDatabase::defaultDatabaseForModelClass(&Photo::staticClass()), b);  // no overwrite: kept
    ZbDatabase::setDefaultDatabase(a);
    // The new default takes over every class it has an entity for.
    EXPECT_EQ(ZbDatabase::defaultDatabaseForModelClass(&Photo::staticClass()), a);
    EXPECT_EQ(ZbDatabase::defaultDatabaseForModelClass(other), a);
    EXPECT_EQ(ZbDatabase::defaultEntityForTable(std::string("T")), entity);
    EXPECT_EQ(ZbDatabase::defaultEntityForClass(&Photo::staticClass()), entity);
    // The superclass has no entry of its own: it gets the process default.
    ZbDatabase::setDefaultDatabase(b);
    EXPECT_EQ(ZbDatabase::defaultDatabaseForModelClass(other), b);
    // The database b has no entity for this class, so becoming the default does not push a out of
    // the entry.
    EXPECT_EQ(ZbDatabase::defaultDatabaseForModelClass(&Photo::staticClass()), a);
    ZbDatabase::setDefaultDatabase(nullptr);
    // Clearing the process default leaves entries for single classes as they are.
    EXPECT_EQ(ZbDatabase::defaultDatabaseForModelClass(&Photo::staticClass()), a);
    ZbDatabase::setDefaultDatabaseForModelClassOverwriteExisting(ZbDatabase::noDatabase(), &Photo::staticClass(), true);

    // Closing entities are hidden by class, not by table.
    entity->setEntityIsClosing(true);
    EXPECT_EQ(a->entityForClass(&Photo::staticClass()), nullptr);
    EXPECT_EQ(a->entityForTable(std::string("T")), entity);
    auto second = std::make_shared<ZbEntity>("T", nullptr, a);
    a->addEntityForTable(second, "T");
    // Registering a second entity under the same table name replaces the first.
    EXPECT_EQ(a->entityForTable(std::string("T")), second);

    // The placeholder.
    const auto& none = ZbDatabase::noDatabase();
    EXPECT_EQ(&none, &ZbDatabase::noDatabase());
    EXPECT_EQ(none->uuid(), "<no database>");
    EXPECT_FALSE(none->isOpen());
    EXPECT_FALSE(none->readOnly());

    // The uuid look-up: the first registration stays.
    struct Lookup : ZbDatabaseUuidLookup {
        // Can be changed after registration, which the test needs because the registered object
        // itself stays. An empty function answers null.
        std::function<std::shared_ptr<ZbDatabase>(const std::string&)> f;
        std::shared_ptr<ZbDatabase> databaseForUuid(const std::string& u) override { return f ? f(u) : nullptr; }
    };
    auto first = std::make_shared<Lookup>();
    ZbDatabase::setDatabaseUuidLookup(first);
    auto ignored = std::make_shared<Lookup>();
    ignored->f = [&](const std::string&) { return b; };
    ZbDatabase::setDatabaseUuidLookup(ignored);
    a->setUuid("uuid-of-a");
    first->f = [&](const std::string& u) { return u == a->uuid() ? a : nullptr; };
    EXPECT_EQ(ZbDatabase::databaseForUuid("uuid-of-a"), a);
    EXPECT_EQ(ZbDatabase::databaseForUuid("unknown"), nullptr);
    // The function refers to local variables by reference, and the look-up may stay registered
    // after the test, so it is emptied before they are gone.
    first->f = nullptr;

    // Registration ignores what is missing.
    auto c = std::make_shared<ZbDatabase>("c");
    c->addDatabaseManagerForName(nullptr, "x");
    EXPECT_FALSE(c->isOpen());
    c->closeDatabaseForQuit(false);
    EXPECT_FALSE(c->isOpen());
    // The plain base class has no files of its own to open, so it answers false.
    EXPECT_FALSE(c->openDatabaseWithOptions(0));
}

// The table holds 4, 5, 7, 8 and 12, and the limit allows 5, 7 and 9, so each can show what the
// other leaves out.
TEST(ZbDatabaseRidQueries, LimitedUnlimitedCancelledAndVariadic) {
    TempDir dir;
    dir.exec("t.db", "create table T (v integer)");
    dir.exec("t.db", "insert into T values (4),(5),(7),(8),(12)");
    auto m = ZbKDatabaseManager::initWithPath(dir.path + "/t.db");
    ASSERT_TRUE(m->openAsReadOnly(true));
    ZbDatabase db(dir.path);
    ZbRidList limit;
    for (uint64_t r : {5, 7, 9}) limit.setRid(r);

    ZbRidList target;
    target.setRid(6);
    target.setRid(9);
    db.insertIntoRidListFromDatabaseMgrLimitedToCancelerIdsForQueryWithArgs(target, m, &limit, nullptr, "select v from T", Value(Array{}));
    // The limit applies to the whole target and not just to new rows: 5 and 7 come from the query,
    // 9 was there before and is allowed, and the earlier 6 is dropped.
    EXPECT_EQ(target.asCommaSeparatedString(), "5,7,9");

    ZbRidList empty, untouched;
    untouched.setRid(1);
    db.insertIntoRidListFromDatabaseMgrLimitedToCancelerIdsForQueryWithArgs(untouched, m, &empty, nullptr, "select v from T", Value(Array{}));
    // An empty limit ends the call before the target is touched, so the 1 stays although it is not
    // in the limit. A null limit, as in the next query, means no limit at all.
    EXPECT_EQ(untouched.asCommaSeparatedString(), "1");

    ZbRidList all;
    db.insertIntoRidListFromDatabaseMgrLimitedToCancelerIdsForQueryWithArgs(all, m, nullptr, nullptr, "select v from T", Value(Array{}));
    EXPECT_EQ(all.asCommaSeparatedString(), "4,5,7,8,12");

    auto canceler = std::make_shared<ZbKCanceler>();
    // Cancelled before the query starts, so not even the first row may arrive.
    canceler->setCanceled(true);
    ZbRidList cancelled;
    db.insertIntoRidListFromDatabaseMgrCancelerIdsForQueryWithArgs(cancelled, m, canceler, "select v from T", Value(Array{}));
    EXPECT_TRUE(cancelled.isEmpty());

    ZbRidList some;
    // The two values are bound in order, giving v > 4 and v < 8. Both ends are excluded, so 5 and
    // 7 remain.
    db.insertIntoRidListFromDatabaseMgrIdsForQuery(some, m, "select v from T where v > ? and v < ?", 4, 8);
    EXPECT_EQ(some.asCommaSeparatedString(), "5,7");
    // Without a manager the call adds nothing and keeps what the list already holds.
    db.insertIntoRidListFromDatabaseMgrIdsForQuery(some, nullptr, "select v from T");
    EXPECT_EQ(some.asCommaSeparatedString(), "5,7");
    m->close();
}

// Asks for 3004 ids: the three written photos, the 3000 rows inserted here with ids 10 to 3009,
// and one that has no row. The missing id is left out of the result, so 3003 models are expected.
TEST(ZbDatabaseFetch, IdListsAboveTheBoundValueLimitGiveEveryRow) {
    WrittenLibrary lib;
    std::string values;
    for (int i = 10; i < 3010; ++i) values += (values.empty() ? "(" : ",(") + std::to_string(i) + ",'u" + std::to_string(i) + "','n',0,1)";
    lib.dir.exec("Main.db", "insert into Photos (modelId,uuid,name,isHidden,rating) values " + values);
    EventLog log;
    auto db = openDatabase(lib.dir, log, kReadOnlyOption);
    ASSERT_TRUE(db);
    // Lowers the limit on this connection to 100 bound values, so one placeholder for each id
    // cannot fit into a single statement.
    sqlite3_limit(db->databaseManagerForName("Main.db")->db(), SQLITE_LIMIT_VARIABLE_NUMBER, 100);
    ZbRidList want;
    for (uint64_t i = 1; i <= 3; ++i) want.setRid(i);
    for (uint64_t i = 10; i < 3010; ++i) want.setRid(i);
    want.setRid(999999);  // no such row
    // Loaded beforehand, so the fetch has to combine a model from the identity map with those from
    // SQL. The result must hold this same object.
    ZbModelPtr cached = db->photos->modelForId(Value(2));

    struct Case {
        uint64_t fetchLimit;  // runs of whole chunks when this many ids are missing
    } cases[] = {{4500000}, {1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fetchLimit);
        // The limit is static and affects every entity, so it is set again after the loop. The two
        // values lie on either side of the 3004 ids requested.
        ZbEntity::setIdListFetchLimit(c.fetchLimit);
        auto got = db->photos->modelsForIdList(&want);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->size(), 3003u);
        EXPECT_EQ(got->count(cached), 1u);
        auto byIds = db->photos->modelsForIds(Value(want.asSetOfNumbers()));
        ASSERT_TRUE(byIds);
        EXPECT_EQ(byIds->size(), 3003u);
    }
    ZbEntity::setIdListFetchLimit(4500000);
    db->closeDatabase();
}

// The blocks append to a plain vector without a lock, which works only because the queue runs them
// singly. The test waits for the queue before it reads the result.
TEST(ZbDatabaseBackground, BlocksRunOneAtATimeInOrder) {
    ZbDatabase db("x");
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    for (int i = 0; i < 5; ++i) {
        db.addBackgroundBlock([&, i] {
            // fetch_add returns the value before the increment, so anything but 0 means another
            // block was still inside.
            if (running.fetch_add(1) != 0) overlapped = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            order.push_back(i);
            running.fetch_sub(1);
        });
    }
    db.backgroundActionQueue()->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(overlapped);
}

namespace {

// Gives a fixed answer and counts how often it is asked. The counter belongs to the test and must
// outlive the entity.
class SchemaEntity : public ZbEntity {
public:
    SchemaEntity(std::string table, const std::shared_ptr<ZbDatabase>& db, bool answer, int* asked)
        : ZbEntity(std::move(table), nullptr, db), m_answer(answer), m_asked(asked) {}
    bool createTableIfMissing() override {
        ++*m_asked;
        return m_answer;
    }

private:
    bool m_answer;
    int* m_asked;
};

}  // namespace

// Runs the same calls twice on one file, first with the flag set and then without. The second pass
// shows that the calls do work, so their lack of effect in the first comes from the flag.
TEST(ZbDatabaseWrites, AReadOnlyDatabaseReachesNoConnection) {
    TempDir dir;
    for (bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly);
        // A writable connection, so that only the database's flag can hold a write back.
        auto m = ZbKDatabaseManager::initWithPath(dir.path + "/w.db");
        ASSERT_TRUE(m->openAsReadOnly(false));
        auto db = std::make_shared<ZbDatabase>(dir.path);
        db->setReadOnly(readOnly);
        db->addDatabaseManagerForName(m, "w.db");
        int asked = 0;
        db->addEntityForTable(std::make_shared<SchemaEntity>("A", db, false, &asked), "A");
        db->addEntityForTable(std::make_shared<SchemaEntity>("B", db, true, &asked), "B");

        const int64_t sync = m->synchronicity();
        db->beginTransaction();
        EXPECT_EQ(m->inTransaction(), !readOnly);
        // Picks a value that differs from the current one, 0 if it is 2 and otherwise 2, so a
        // change that goes through can be seen.
        db->setSynchronicity(sync == 2 ? 0 : 2);
        EXPECT_EQ(m->synchronicity() == sync, readOnly);
        db->commit();
        EXPECT_FALSE(m->inTransaction());
        // Every entity is asked, also after one said NO.
        EXPECT_EQ(db->createSchemaIfMissing(), readOnly);
        // When writable, A says no and B yes: both are asked and the joint answer is false. When
        // read-only, nobody is asked and the answer is true.
        EXPECT_EQ(asked, readOnly ? 0 : 2);
        EXPECT_FALSE(db->hasChanges());
        db->closeDatabase();
        EXPECT_EQ(m->db(), nullptr);
    }
}
