/*
 * Checks how an entity caches its models, working on small databases in temporary folders. The
 * first two tests use a read-only library of five photos: one follows models through look-ups,
 * loaders, uncaching and closing, the other runs flush passes over the cache. The third opens a
 * writable database and covers the id counter, removal from row-id indexes, and reopening. The
 * steps within a test build on each other, so cache counts depend on what was loaded before.
 */
#include <gtest/gtest.h>

#include "DatabaseTestSupport.h"
#include "ZbAddress.h"
#include "ZbLockedRidList.h"
#include "ZbRidList.h"

using namespace database_test;

namespace {

// Five photos, opened read-only.
struct Library {
    // The first open is writable and leaves the Photos table behind for the insert; only after it
    // is closed does the read-only open that the tests use take place.
    Library() {
        {
            EventLog l;
            auto w = std::make_shared<TwoFileDatabase>(dir.path, &l);
            w->openDatabaseWithOptions(0);
            w->closeDatabase();
        }
        dir.exec("Main.db",
                 "insert into Photos (modelId,uuid,name,isHidden,rating) values "
                 "(1,'u1','a',0,1),(2,'u2','b',0,1),(3,'u3','c',1,2),(4,'u4','d',0,2),(5,'u5','e',0,3)");
        db = std::make_shared<TwoFileDatabase>(dir.path, &log);
        db->openDatabaseWithOptions(kReadOnlyOption);
    }
    ~Library() { db->closeDatabase(); }
    ZbKResultSetPtr rows(const std::string& sql) { return db->databaseManagerForName("Main.db")->query(sql); }
    // Members are destroyed in reverse order, so the database goes before the log it points to and
    // before its folder.
    TempDir dir;
    EventLog log;
    std::shared_ptr<TwoFileDatabase> db;
};

}  // namespace

TEST(ZbModelCache, LookupsLoadersAndFetchesShareOneObjectPerRow) {
    Library lib;
    auto& e = *lib.db->photos;
    // Input that names nothing gives nullptr or no value at all, which differs from an empty set.
    EXPECT_EQ(e.modelForId(Value()), nullptr);
    EXPECT_EQ(e.modelsForIdList(nullptr), std::nullopt);
    ZbRidList none;
    EXPECT_EQ(e.modelsForIdList(&none), std::nullopt);
    EXPECT_EQ(e.modelsForUuids(Value(Array{})), std::nullopt);

    ZbModelPtr one = e.modelForId(Value(1));
    ZbModelPtr two = e.modelForUuid(std::string("u2"));
    ASSERT_TRUE(one && two);
    // The mark is cleared by hand so that the look-up below has to set it again.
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
    // Id 99 has no row and simply adds nothing; the other two come back as the very objects found
    // earlier.
    auto fetched = e.modelsForIdList(&ids);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(*fetched, (ZbModelSet{one, two}));
    // By uuid always one query; the cached rows come back as their objects.
    auto byUuid = e.modelsForUuids(Value(Array{Value("u1"), Value("u2")}));
    ASSERT_TRUE(byUuid);
    EXPECT_EQ(*byUuid, (ZbModelSet{one, two}));
    // Misses are reported through the second argument, as with ids, but as an array of uuids.
    Array notFound;
    auto uuidHits = e.cachedModelsForUuidsUuidsNotFound(Value(Array{Value("u1"), Value("nope")}), &notFound);
    ASSERT_TRUE(uuidHits);
    EXPECT_EQ(uuidHits->size(), 1u);
    EXPECT_EQ(notFound, (Array{Value("nope")}));

    // A repeated id: one model in the set, two in the array.
    std::string repeated = "select " + e.autoLoadFieldList() + " from Photos where modelId=3 union all select " + e.autoLoadFieldList() +
                           " from Photos where modelId=3";
    // "union all" keeps both copies of row 3, so the loaders really see the same id twice.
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
    // Rows 1 and 2 came from the look-ups, 3 from the repeated query and 4 from the limited one,
    // which stopped before row 5.
    EXPECT_EQ(e.cachedModelCount(), 4u);
    auto fromIds = e.loadModelsFromIdResultSetLimit(*lib.rows("select modelId from Photos"), 0);
    EXPECT_EQ(fromIds.size(), 5u);

    // No photo has id 42: an address is made from the id and the database uuid without needing a
    // row.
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
    // An uncached model is also cut off from its database.
    EXPECT_EQ(one->database(), ZbDatabase::noDatabase());
    EXPECT_FALSE(e.allCachedModelIdList()->isSet(1));

    // While closing nothing enters and uuid look-ups answer nothing.
    e.setEntityIsClosing(true);
    e.cacheModel(one);
    EXPECT_EQ(e.cachedModelForId(1), nullptr);
    EXPECT_EQ(one->databaseEntity(), nullptr);
    EXPECT_EQ(e.cachedModelForUuid(std::string("u2")), nullptr);
    // The row for u1 is still in the file, so the null result shows that no query fills in for the
    // cache while closing.
    EXPECT_EQ(e.modelForUuid(std::string("u1")), nullptr);
    // Look-ups by id still find what was cached before closing began.
    EXPECT_EQ(e.cachedModelForId(2), two);
    EXPECT_TRUE(e.loadModelsFromIdResultSetLimit(*lib.rows("select modelId from Photos"), 0).empty());
    // Put back before the Library destructor closes the database.
    e.setEntityIsClosing(false);
}

TEST(ZbModelCache, FlushPassesSpareRecentlyUsedModelsAndResume) {
    Library lib;
    auto& e = *lib.db->photos;
    e.setCanFlushModels(true);
    {
        ZbRidList ids;
        for (uint64_t r : {1, 2, 3}) ids.setRid(r);
        // The returned set is dropped at once, so the test itself holds none of the three models.
        e.modelsForIdList(&ids);  // cached, all marked recently used
    }
    e.cachedModelForId(2);
    e.flushModels();  // one circle: every mark cleared, nothing flushed
    EXPECT_EQ(e.cachedModelCount(), 3u);
    // The look-up sets the mark again for photo 2 alone, so the next pass removes 1 and 3 and
    // spares it.
    ZbModelPtr held = e.cachedModelForId(2);  // used again and held elsewhere
    e.flushModels();
    EXPECT_EQ(e.cachedModelCount(), 1u);
    EXPECT_EQ(e.cachedModelForId(2), held);
    e.setFlushModelCount(1);
    // Both the mark and the outside reference are taken away, so nothing keeps photo 2 through a
    // pass limited to one model.
    held->setWasRecentlyUsed(false);
    held.reset();
    e.flushModels();
    EXPECT_EQ(e.cachedModelCount(), 0u);
}

TEST(ZbModelCache, ModelIdsAndDeletionBookkeeping) {
    TempDir dir;
    EventLog log;
    auto db = std::make_shared<TwoFileDatabase>(dir.path, &log);
    ASSERT_TRUE(db->openDatabaseWithOptions(0));
    auto& e = *db->photos;
    EXPECT_EQ(e.nextModelId(), 1u);
    EXPECT_EQ(e.nextModelId(), 2u);
    // Reporting id 10 as used moves the counter past it: 11 is handed out next, and 12 is what
    // gets saved.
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
    // Uncached first, so the deletion has only the id to work from and no model object.
    e.uncacheModel(*p);
    // An uncached id still leaves every index whose lists hold row ids.
    e.deleteOfModelObjectWithId(p->modelIdAsNumber());
    EXPECT_EQ(name->indexForValue(Value("a"))->asCommaSeparatedString(), "");
    // Lists of another id column are left alone.
    name->addToIndexForIdForValue(p->modelId(), Value("a"));
    // With "versionId" the lists no longer hold the ids of photos, so deleting a photo must leave
    // the same number in them untouched.
    db->side->setReturnsIdColumn("versionId");
    e.deleteOfModelObjectWithId(p->modelIdAsNumber());
    EXPECT_EQ(name->indexForValue(Value("a"))->asCommaSeparatedString(), std::to_string(p->modelId()));
    db->side->setReturnsIdColumn("modelId");
    db->closeDatabase();

    // Reopened: the saved next id comes back.
    EventLog log2;
    auto again = std::make_shared<TwoFileDatabase>(dir.path, &log2);
    ASSERT_TRUE(again->openDatabaseWithOptions(0));
    // A lower bound, since saving the photo may have used up further ids.
    EXPECT_GE(again->photos->nextModelId(), 12u);
    // An id below the counter must not pull it back; after at least 12 was handed out, the next
    // one is at least 13.
    again->photos->usedModelId(5);
    EXPECT_GE(again->photos->nextModelId(), 13u);
    again->closeDatabase();
}
