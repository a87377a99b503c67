#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "DatabaseTestSupport.h"
#include "ZbAddress.h"
#include "ZbLockedRidList.h"
#include "ZbRidList.h"

using namespace database_test;

namespace {

using Library = PhotoLibrary;

}  // namespace

TEST(ZbModelCache, LookupsLoadersAndFetchesShareOneObjectPerRow) {
    Library lib;
    auto& e = *lib.db->photos;
    EXPECT_EQ(e.modelForId(Value()), nullptr);
    EXPECT_EQ(e.modelsForIdList(nullptr), std::nullopt);
    ZbRidList none;
    EXPECT_EQ(e.modelsForIdList(&none), std::nullopt);
    EXPECT_EQ(e.modelsForUuids(Value(Array{})), std::nullopt);

    ZbModelPtr one = e.modelForId(Value(1));
    ZbModelPtr two = e.modelForUuid(std::string("u2"));
    ASSERT_TRUE(one && two);
    one->setWasRecentlyUsed(false);
    EXPECT_EQ(e.modelForId(Value(1)), one);
    EXPECT_TRUE(one->wasRecentlyUsed());

    // Two cached ids and one unknown: the two cached models.
    ZbRidList ids;
    for (uint64_t r : {1, 2, 99}) ids.setRid(r);
    std::shared_ptr<ZbRidList> missing;
    auto cached = e.cachedModelsForIdListNotFound(&ids, &missing);
    ASSERT_TRUE(cached && missing);
    EXPECT_EQ(cached->size(), 2u);
    EXPECT_EQ(missing->asCommaSeparatedString(), "99");
    auto fetched = e.modelsForIdList(&ids);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(*fetched, (ZbModelSet{one, two}));
    // By uuid always one query; the cached rows come back as their objects.
    auto byUuid = e.modelsForUuids(Value(Array{Value("u1"), Value("u2")}));
    ASSERT_TRUE(byUuid);
    EXPECT_EQ(*byUuid, (ZbModelSet{one, two}));
    Array notFound;
    auto uuidHits = e.cachedModelsForUuidsUuidsNotFound(Value(Array{Value("u1"), Value("nope")}), &notFound);
    ASSERT_TRUE(uuidHits);
    EXPECT_EQ(uuidHits->size(), 1u);
    EXPECT_EQ(notFound, (Array{Value("nope")}));

    // A repeated id: one model in the set, two in the array.
    std::string repeated = "select " + e.autoLoadFieldList() + " from Photos where modelId=3 union all select " + e.autoLoadFieldList() +
                           " from Photos where modelId=3";
    auto set = e.loadModelsFromResultSetLimit(*lib.rows(repeated), 0);
    auto array = e.loadArrayOfModelsFromResultSetLimit(*lib.rows(repeated), 0);
    ASSERT_TRUE(set && array);
    EXPECT_EQ(set->size(), 1u);
    ASSERT_EQ(array->size(), 2u);
    EXPECT_EQ((*array)[0], (*array)[1]);
    // A limit of 2 on five rows reads until the set holds two.
    auto limited = e.loadModelsFromResultSetLimit(*lib.rows("select " + e.autoLoadFieldList() + " from Photos where modelId>=3"), 2);
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->size(), 2u);
    EXPECT_EQ(e.cachedModelCount(), 4u);
    auto fromIds = e.loadModelsFromIdResultSetLimit(*lib.rows("select modelId from Photos"), 0);
    EXPECT_EQ(fromIds.size(), 5u);

    auto address = e.addressForModelId(Value(42));
    EXPECT_EQ(address->databaseUuid().value_or(""), lib.db->uuid());
    EXPECT_EQ(e.addressesForModelIds(Value(Array{Value(1), Value(42)})).size(), 2u);

    // A replaced object leaves the live one in the map.
    auto stale = ZbModel::makeWithModelIdForEntity<Photo>(Value(1), lib.db->photos);
    e.uncacheModel(*stale);
    EXPECT_EQ(e.cachedModelForId(1), one);
    e.uncacheModel(*one);
    EXPECT_EQ(e.cachedModelForId(1), nullptr);
    EXPECT_EQ(e.cachedModelForUuid(std::string("u1")), nullptr);
    EXPECT_EQ(one->database(), ZbDatabase::noDatabase());
    EXPECT_FALSE(e.allCachedModelIdList()->isSet(1));

    // While closing nothing enters and uuid look-ups answer nothing.
    e.setEntityIsClosing(true);
    e.cacheModel(one);
    EXPECT_EQ(e.cachedModelForId(1), nullptr);
    EXPECT_EQ(one->databaseEntity(), nullptr);
    EXPECT_EQ(e.cachedModelForUuid(std::string("u2")), nullptr);
    EXPECT_EQ(e.modelForUuid(std::string("u1")), nullptr);
    EXPECT_EQ(e.cachedModelForId(2), two);
    EXPECT_TRUE(e.loadModelsFromIdResultSetLimit(*lib.rows("select modelId from Photos"), 0).empty());
    e.setEntityIsClosing(false);
}

TEST(ZbModelCache, FlushPassesSpareRecentlyUsedModelsAndResume) {
    Library lib;
    auto& e = *lib.db->photos;
    e.setCanFlushModels(true);
    {
        ZbRidList ids;
        for (uint64_t r : {1, 2, 3}) ids.setRid(r);
        e.modelsForIdList(&ids);  // cached, all marked recently used
    }
    e.cachedModelForId(2);
    e.flushModels();  // one circle: every mark cleared, nothing flushed
    EXPECT_EQ(e.cachedModelCount(), 3u);
    ZbModelPtr held = e.cachedModelForId(2);  // used again and held elsewhere
    ASSERT_TRUE(held);
    e.flushModels();
    EXPECT_EQ(e.cachedModelCount(), 1u);
    ASSERT_EQ(e.cachedModelForId(2), held);
    e.setFlushModelCount(1);
    held->setWasRecentlyUsed(false);
    held.reset();
    e.flushModels();
    EXPECT_EQ(e.cachedModelCount(), 0u);
}

// A pass visits exactly the flush count of cached ids, then the next pass
// goes on from there.
TEST(ZbModelCache, FlushPassVisitsTheFlushCountOfModels) {
    Library lib;
    auto& e = *lib.db->photos;
    e.setCanFlushModels(true);
    e.setFlushModelCount(2);
    {
        ZbRidList ids;
        for (uint64_t r : {1, 2, 3, 4, 5}) ids.setRid(r);
        auto models = e.modelsForIdList(&ids);
        ASSERT_TRUE(models);
        ASSERT_EQ(models->size(), 5u);
        for (const ZbModelPtr& m : *models) m->setWasRecentlyUsed(false);
    }
    ASSERT_EQ(e.cachedModelCount(), 5u);
    e.flushModels();
    EXPECT_EQ(e.cachedModelCount(), 3u);
    e.flushModels();
    EXPECT_EQ(e.cachedModelCount(), 1u);
}

TEST(ZbModelCache, ModelIdsAndDeletionBookkeeping) {
    TempDir dir;
    EventLog log;
    auto db = std::make_shared<TwoFileDatabase>(dir.path, &log);
    ASSERT_TRUE(db->openDatabaseWithOptions(0));
    auto& e = *db->photos;
    EXPECT_EQ(e.nextModelId(), 1u);
    EXPECT_EQ(e.nextModelId(), 2u);
    e.usedModelId(10);
    EXPECT_EQ(e.nextModelId(), 11u);
    EXPECT_TRUE(e.isModelIdInUse(10));
    e.saveNextModelId();
    EXPECT_EQ(db->admin->nextIdForEntity("Photos"), 12u);

    auto p = ZbUuidModel::makeWithUuidForEntity<Photo>(std::nullopt, db->photos);
    p->cacheName(std::string("a"));
    p->persist();
    auto name = e.ridIndexForIndexName("name");
    EXPECT_EQ(name->indexForValue(Value("a"))->asCommaSeparatedString(), std::to_string(p->modelId()));
    e.uncacheModel(*p);
    // An uncached id still leaves every index whose lists hold row ids.
    e.deleteOfModelObjectWithId(p->modelIdAsNumber());
    EXPECT_EQ(name->indexForValue(Value("a"))->asCommaSeparatedString(), "");
    // Lists of another id column are left alone.
    name->addToIndexForIdForValue(p->modelId(), Value("a"));
    db->side->setReturnsIdColumn("versionId");
    e.deleteOfModelObjectWithId(p->modelIdAsNumber());
    EXPECT_EQ(name->indexForValue(Value("a"))->asCommaSeparatedString(), std::to_string(p->modelId()));
    db->side->setReturnsIdColumn("modelId");
    db->closeDatabase();

    // Reopened: the saved next id comes back.
    EventLog log2;
    auto again = std::make_shared<TwoFileDatabase>(dir.path, &log2);
    ASSERT_TRUE(again->openDatabaseWithOptions(0));
    // A used id reported first must not hide the stored counter.
    again->photos->usedModelId(5);
    EXPECT_GE(again->photos->nextModelId(), 12u);
    again->photos->usedModelId(5);
    EXPECT_GE(again->photos->nextModelId(), 13u);
    again->closeDatabase();
}


TEST(ZbModelCache, AllModelsLoadedOnlyWhenTheRowsWereReadToTheEnd) {
    Library lib;
    auto& e = *lib.db->photos;
    const std::string all = "select " + e.autoLoadFieldList() + " from Photos";
    // Row 3 fails to evaluate: the read stops there with an error.
    const std::string failsAtThree = all + " where case when modelId>=3 then abs(-9223372036854775808) else 1 end";
    auto cancelAfterTwo = std::make_shared<StepCanceler>([&] { return e.cachedModelCount() >= 2; });
    struct Case {
        const char* what;
        const std::string* sql;
        std::shared_ptr<ZbKCanceler> canceler;
        uint64_t limit;
        size_t wantModels;
        bool wantMarked;
    } cases[] = {
        {"whole table", &all, nullptr, 0, 5, true},
        {"cancelled after two rows", &all, cancelAfterTwo, 0, 2, false},
        {"cut by a limit", &all, nullptr, 2, 2, false},
        {"failed at the third row", &failsAtThree, nullptr, 0, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        e.uncacheAllModels();
        auto statement = ZbKPreparedSql::initWithDBSqlPrepare(e.databaseMgr(), *c.sql, false);
        ZbKResultSetPtr rs = statement->queryWithArgsCanceler(Value(Array{}), c.canceler);
        ASSERT_TRUE(rs);
        auto models = e.loadModelsFromResultSetLimit(*rs, c.limit);
        e.setAllModelsLoadedIfReadToEnd(*rs);
        rs->close();
        EXPECT_EQ(models ? models->size() : 0u, c.wantModels);
        EXPECT_EQ(e.allModelsLoaded(), c.wantMarked);
    }
    // Marked by a whole read, cleared by uncaching everything.
    e.uncacheAllModels();
    ZbKResultSetPtr rs = e.sqlForSelectWhere(std::nullopt)->queryWithArgsCanceler(Value(Array{}), nullptr);
    e.loadModelsFromResultSetLimit(*rs, 0);
    e.setAllModelsLoadedIfReadToEnd(*rs);
    rs->close();
    EXPECT_TRUE(e.allModelsLoaded());
    e.uncacheAllModels();
    EXPECT_FALSE(e.allModelsLoaded());
}

TEST(ZbModelCacheConcurrent, LoadsAndUncachesKeepOneLiveModelPerId) {
    constexpr int kRows = 120;
    constexpr int kThreads = 8;
    Library lib(kRows);
    auto& e = *lib.db->photos;
    auto uuidOf = [](int id) { return "u" + std::to_string(id); };

    // Every thread reaches every row by id, by uuid or in a list, in its own
    // order: each row has one object, whoever loaded it.
    std::vector<std::map<int, ZbModel*>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<int> ids;
            for (int id = 1; id <= kRows; ++id) ids.push_back(id);
            std::shuffle(ids.begin(), ids.end(), std::mt19937(t));
            for (int id : ids) {
                ZbModelPtr m;
                switch ((id + t) % 3) {
                    case 0: m = e.modelForId(Value(id)); break;
                    case 1: m = e.modelForUuid(uuidOf(id)); break;
                    default: {
                        ZbRidList one;
                        one.setRid(static_cast<uint64_t>(id));
                        one.setRid(static_cast<uint64_t>(id % kRows + 1));
                        if (auto got = e.modelsForIdList(&one)) {
                            for (const auto& g : *got) {
                                if (g->modelId() == static_cast<uint64_t>(id)) m = g;
                            }
                        }
                    }
                }
                seen[t][id] = m.get();
            }
        });
    }
    for (auto& th : threads) th.join();
    threads.clear();
    for (int id = 1; id <= kRows; ++id) {
        SCOPED_TRACE(id);
        ASSERT_NE(seen[0][id], nullptr);
        for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][id], seen[0][id]);
    }
    EXPECT_EQ(e.cachedModelCount(), static_cast<uint64_t>(kRows));

    // On a few rows at once: loaders, threads removing the rows' models and
    // threads entering them again.
    constexpr int kHot = 6;
    ZbModelArray objects;
    for (int id = 1; id <= kHot; ++id) objects.push_back(e.cachedModelForId(static_cast<uint64_t>(id)));
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(100 + t);
            for (int i = 0; i < 3000; ++i) {
                const ZbModelPtr& m = objects[rng() % kHot];
                switch (t % 3) {
                    case 0: e.modelForId(m->modelIdAsNumber()); break;
                    case 1: e.uncacheModel(*m); break;
                    default: e.cacheModel(m);
                }
            }
        });
    }
    for (auto& th : threads) th.join();

    // One thread removes a cached model while another enters it again: after
    // each round the model is either cached and linked, or neither.
    {
        const ZbModelPtr& m = objects[0];
        std::barrier<> start(3), done(3);
        std::atomic<bool> over{false};
        auto worker = [&](bool remove) {
            for (;;) {
                start.arrive_and_wait();
                if (over) return;
                if (remove) {
                    e.uncacheModel(*m);
                } else {
                    e.cacheModel(m);
                }
                done.arrive_and_wait();
            }
        };
        std::thread remover(worker, true), enterer(worker, false);
        int mismatches = 0;
        for (int round = 0; round < 2000; ++round) {
            e.cacheModel(m);
            start.arrive_and_wait();
            done.arrive_and_wait();
            bool cached = e.cachedModelForId(m->modelId()) == m;
            bool linked = m->databaseEntity().get() == &e;
            if (cached != linked) ++mismatches;
        }
        over = true;
        start.arrive_and_wait();
        remover.join();
        enterer.join();
        EXPECT_EQ(mismatches, 0);
    }

    // The map agrees with itself: every cached model is linked to the entity,
    // found by its uuid and listed among the cached ids.
    ZbModelArray cached = e.allCachedModels();
    EXPECT_EQ(e.allCachedModelIdList()->count(), cached.size());
    for (const auto& m : cached) {
        SCOPED_TRACE(m->modelId());
        EXPECT_EQ(m->databaseEntity().get(), &e);
        EXPECT_EQ(e.cachedModelForUuid(m->uuid()), m);
        EXPECT_TRUE(e.allCachedModelIdList()->isSet(m->modelId()));
        EXPECT_EQ(e.modelForId(m->modelIdAsNumber()), m);
    }
}

// Readers of a model's entity link on other threads while it is cleared and
// set again: each read is the entity or nothing, and a read entity is whole.
TEST(ZbModelCacheConcurrent, EntityLinkReadersSeeTheEntityOrNothing) {
    Library lib;
    auto& e = *lib.db->photos;
    ZbModelPtr m = e.modelForId(Value(1));
    ASSERT_TRUE(m);
    std::atomic<bool> over{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!over.load()) {
                std::shared_ptr<ZbEntity> linked = m->databaseEntity();
                if (linked && (linked.get() != &e || linked->tableName() != e.tableName())) ++wrong;
                std::shared_ptr<ZbDatabase> db = m->database();
                if (db != lib.db && db != ZbDatabase::noDatabase()) ++wrong;
            }
        });
    }
    for (int round = 0; round < 5000; ++round) {
        e.uncacheModel(*m);
        e.cacheModel(m);
    }
    over = true;
    for (auto& th : readers) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(m->databaseEntity().get(), &e);
}
