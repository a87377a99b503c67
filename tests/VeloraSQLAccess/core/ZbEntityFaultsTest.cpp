// Locks, nested statements and bound arguments around the entity's SQL.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "EntityTestSupport.h"
#include "ZbAdminDataEntity.h"
#include "ZbBlockQueue.h"

using namespace entity_test;

namespace {

template <class L>
bool isFree(L& lock) {
    if (!lock.try_lock()) return false;
    lock.unlock();
    return true;
}

class ProbedRecordEntity : public TestRecordEntity {
public:
    using TestRecordEntity::TestRecordEntity;
    bool locksFree() {
        return isFree(_spinlock) && !_identityMap.isLocked() && isFree(_ridIndexesLock) && isFree(_reusableStringsLock) && isFree(_flushLock);
    }
};

class ProbedAdmin : public ZbAdminDataEntity {
public:
    using ZbAdminDataEntity::ZbAdminDataEntity;
    bool locksFree() { return isFree(_spinlock) && !_identityMap.isLocked(); }
};

// Runs a check each time SQLite compiles or starts a statement on a connection.
struct LockProbe {
    std::function<bool()> locksFree;
    int compiles = 0, runs = 0;
    std::vector<std::string> violations;

    void install(sqlite3* db) {
        sqlite3_set_authorizer(db, &LockProbe::onCompile, this);
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &LockProbe::onRun, this);
    }
    void remove(sqlite3* db) {
        sqlite3_set_authorizer(db, nullptr, nullptr);
        sqlite3_trace_v2(db, 0, nullptr, nullptr);
    }
    static int onCompile(void* p, int, const char*, const char*, const char*, const char*) {
        auto* self = static_cast<LockProbe*>(p);
        ++self->compiles;
        if (!self->locksFree()) self->violations.push_back("compile");
        return SQLITE_OK;
    }
    static int onRun(unsigned, void* p, void* stmt, void*) {
        auto* self = static_cast<LockProbe*>(p);
        ++self->runs;
        if (!self->locksFree()) self->violations.push_back(std::string("run: ") + sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
        return 0;
    }
};

const char* kRows =
    "insert into Records (modelId, uuid, name, notes) values (1, 'u1', 'a', 'first notes'), (2, 'u2', 'b', null), (3, 'u3', 'c', null)";

// The test table with its three rows, made through the library.
void makeRecords(const TempFile& f) {
    {
        TestDatabase setup(f.path, false);
        ASSERT_TRUE(setup.entity->createTableIfMissing());
    }
    f.exec(kRows);
}

std::string textInFile(const TempFile& f, const std::string& column, int64_t id) {
    auto m = openManager(f.path, true);
    auto s = m->stringForQuery("select " + column + " from Records where modelId=?", id);
    m->close();
    return s.value_or("<null>");
}

}  // namespace

// Every statement the entity, its models and its admin data compile or run
// finds the entity's, the admin data's and the models' locks free.
TEST(ZbEntityLocks, NoEntityOrModelLockIsHeldWhileSqlRuns) {
    TempFile f;
    auto m = openManager(f.path, false);
    auto db = std::make_shared<ZbDatabase>();
    db->addDatabaseManagerForName(m, "test.db");
    auto admin = std::make_shared<ProbedAdmin>("QNAdminData", m, db);
    db->setAdminDataEntity(admin);
    db->addEntityForClass(admin, nullptr);
    auto e = std::make_shared<ProbedRecordEntity>("Records", m, db);
    db->addEntityForClass(e, &TestRecord::staticClass());
    ASSERT_TRUE(admin->createTableIfMissing() && e->createTableIfMissing());
    f.exec(kRows);

    std::vector<std::weak_ptr<TestRecord>> models;
    LockProbe probe;
    probe.locksFree = [&] {
        bool ok = e->locksFree() && admin->locksFree();
        for (const auto& w : models) {
            if (auto model = w.lock()) ok = ok && model->spinlockIsFree();
        }
        return ok;
    };
    probe.install(m->db());

    auto r1 = std::static_pointer_cast<TestRecord>(e->modelForId(Value(1)));
    ASSERT_NE(r1, nullptr);
    models.push_back(r1);
    EXPECT_EQ(r1->notes().value_or(""), "first notes");
    r1->setName(std::string("renamed"));
    auto rest = e->modelsForIds(Value(Array{Value(1), Value(2), Value(3)}));
    ASSERT_TRUE(rest && rest->size() == 3);
    for (const auto& r : *rest) models.push_back(std::static_pointer_cast<TestRecord>(r));

    auto created = ZbUuidModel::makeWithUuidInDatabase<TestRecord>(std::nullopt, db);  // next id: admin read, recompute, dirty mark
    ASSERT_NE(created, nullptr);
    models.push_back(created);
    created->cacheName(std::string("new"));
    created->persist();
    EXPECT_EQ(textInFile(f, "name", static_cast<int64_t>(created->modelId())), "new");
    created->deleteModel();

    e->usedModelId(50);
    e->saveNextModelId();
    e->recomputeAllModelIds();
    e->willSaveDatabase();
    e->refreshPreparedSql();
    EXPECT_EQ(e->stringValueForFieldForModelId("name", Value(1)).value_or(""), "renamed");
    admin->setSyncDateForDatabaseUuid(std::nullopt, "Other");
    admin->setClosedCleanly(true);
    EXPECT_EQ(admin->syncDates().size(), 1u);
    e->setCanFlushModels(true);
    e->flushModels(true);

    probe.remove(m->db());
    EXPECT_GT(probe.compiles, 10);
    EXPECT_GT(probe.runs, 15);
    std::string all;
    for (const auto& v : probe.violations) all += v + "\n";
    EXPECT_TRUE(probe.violations.empty()) << all;
    m->close();
}

// The reader takes the very statement whose run is still open on this thread:
// the nested run gets a statement of its own and the outer rows stay intact.
TEST(ZbEntityStatements, NestedRunOfACachedStatementDoesNotReuseIt) {
    TempFile f;
    makeRecords(f);
    TestDatabase t(f.path, true);
    auto& e = *t.entity;

    auto s = e.sqlForSelectWhere(std::string("name"), std::string("rowId=?"));
    ASSERT_NE(s, nullptr);
    auto rs = s->queryWithArgs(Value(Array{Value(1)}));
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(e.sqlForSelectWhere(std::string("name"), std::string("rowId=?")), s);
    EXPECT_EQ(e.stringValueForFieldForModelId("name", Value(2)).value_or(""), "b");
    EXPECT_EQ(rs->stringForColumnIndex(0).value_or(""), "a");
    EXPECT_FALSE(rs->next());
    rs->close();

    // A model fetch from inside the rows of the same fetch statement.
    auto rows = e.sqlForSelectWhere(std::optional<std::string>("rowId=?"));
    auto outer = rows->queryWithArgs(Value(Array{Value(3)}));
    ASSERT_TRUE(outer && outer->next());
    auto inner = std::static_pointer_cast<TestRecord>(e.modelForId(Value(2)));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->name().value_or(""), "b");
    EXPECT_EQ(outer->longLongForColumnIndex(0), 3);
    EXPECT_EQ(outer->stringForColumnIndex(2).value_or(""), "c");
    EXPECT_FALSE(outer->next());
    outer->close();
    EXPECT_EQ(e.stringValueForFieldForModelId("name", Value(1)).value_or(""), "a");
}

// Writes queued behind a blocked queue run after the caller's text and blobs
// are gone; the queued write keeps its own arguments alive.
TEST(ZbEntityConcurrentWrites, BoundTextAndBlobsLiveUntilTheWriteRuns) {
    TempFile f;
    makeRecords(f);
    TestDatabase t(f.path, false);
    auto queue = ZbBlockQueue::init();
    t.manager->setBackgroundWritingEnabledOnQueue(true, queue);
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    queue->addBlock([opened] { opened.wait(); });
    {
        std::string text = std::string(4000, 'q') + "end";
        Data blob(3000, 0xAB);
        t.entity->executeUpdateWithArgs(std::string("update Records set notes=?, preview=? where rowId=?"),
                                        Value(Array{Value(text), Value(blob), Value(1)}));
        t.entity->writeValueToFieldForModelIdWithModDate(Value(std::string(2000, 'w')), "name", Value(2), std::nullopt);
        t.entity->updateWithDataForModelId(t.entity->sqlForUpdateOfField("notes"), Array{Value(std::string(1500, 'n'))}, Value(3));
    }
    std::vector<std::string> scribble(64, std::string(4003, 'z'));  // reuses the freed memory
    EXPECT_TRUE(t.entity->hasOutstandingWrites());
    gate.set_value();
    t.entity->waitForOutstandingWrites();
    EXPECT_FALSE(t.entity->hasOutstandingWrites());
    EXPECT_EQ(textInFile(f, "notes", 1), std::string(4000, 'q') + "end");
    EXPECT_EQ(*t.entity->dataValueForFieldForModelId("preview", Value(1)), Data(3000, 0xAB));
    EXPECT_EQ(textInFile(f, "name", 2), std::string(2000, 'w'));
    EXPECT_EQ(textInFile(f, "notes", 3), std::string(1500, 'n'));
    t.manager->setBackgroundWritingEnabled(false);
}

// A model entered again after its uuid changed behind the map's back: its old
// uuid key must go with it, or the key outlives the model it points at.
TEST(ZbEntityIdentityMap, ReenteredModelLeavesNoKeyUnderItsOldUuid) {
    TempFile f;
    makeRecords(f);
    TestDatabase t(f.path, true);
    auto& e = *t.entity;
    {
        auto r = std::static_pointer_cast<TestRecord>(e.modelForId(Value(1)));
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(e.cachedModelForUuid(std::string("u1")), r);
        r->cacheUuid(std::string("moved"));
        e.cacheModel(r);
        EXPECT_EQ(e.cachedModelForUuid(std::string("moved")), r);
        EXPECT_EQ(e.cachedModelForUuid(std::string("u1")), nullptr);
        r->uncache();
    }
    // The model is gone: neither uuid may still find it.
    EXPECT_EQ(e.cachedModelForUuid(std::string("u1")), nullptr);
    EXPECT_EQ(e.cachedModelForUuid(std::string("moved")), nullptr);
    EXPECT_EQ(e.cachedModelCount(), 0u);
}

// The flush spares a model that someone else holds, and the test and the
// removal are one step: a reader that holds the model it was handed always
// finds that model still cached.
TEST(ZbEntityIdentityMap, FlushSparesModelsHeldElsewhere) {
    TempFile f;
    makeRecords(f);
    TestDatabase t(f.path, true);
    auto& e = *t.entity;
    ASSERT_TRUE(e.modelsWhere(std::nullopt).has_value());
    ZbModelPtr held = e.cachedModelForId(2);
    ASSERT_NE(held, nullptr);
    for (const auto& m : e.allCachedModels()) {
        m->setIsPersisted();
        m->setWasRecentlyUsed(false);
    }
    e.setCanFlushModels(true);
    e.flushModels(true);
    EXPECT_EQ(e.cachedModelCount(), 1u);
    EXPECT_EQ(e.hasCachedModelForModelId(Value(2)), held);
    EXPECT_EQ(held->databaseEntity().get(), &e);
    held->setWasRecentlyUsed(false);
    held.reset();
    e.flushModels(true);
    EXPECT_EQ(e.cachedModelCount(), 0u);
}

TEST(ZbEntityIdentityMap, FlushAgainstConcurrentReadersNeverDropsAHeldModel) {
    TempFile f;
    makeRecords(f);
    TestDatabase t(f.path, true);
    auto& e = *t.entity;
    e.setCanFlushModels(true);
    std::atomic<bool> stop{false};
    std::atomic<int> dropped{0};
    std::thread reader([&] {
        for (int i = 0; i < 20000 && !stop.load(); ++i) {
            ZbModelPtr m = e.modelForId(Value(1));
            if (!m) continue;
            m->setIsPersisted();
            m->setWasRecentlyUsed(false);
            // Held here: the flusher must leave it cached.
            for (int k = 0; k < 8; ++k) {
                if (e.hasCachedModelForModelId(Value(1)) != m) {
                    dropped.fetch_add(1);
                    break;
                }
            }
        }
        stop.store(true);
    });
    while (!stop.load()) e.flushModels(true);
    reader.join();
    EXPECT_EQ(dropped.load(), 0);
}
