/*
 * Exercises the admin data entity against real SQLite files, both ones filled by hand with SQL and
 * ones written through the entity. Getters must turn the stored text back into numbers, dates and
 * lists, setters must leave a read-only file alone, and a writable file must give back what was
 * set. Row counts are taken through a second connection, so they show what reached the file and
 * not what the entity remembers. The last two tests register the entity beside a record entity and
 * follow how stored counters become new model ids, on one thread and on several.
 */
#include <gtest/gtest.h>

#include <barrier>
#include <set>
#include <thread>
#include <vector>

#include "EntityTestSupport.h"
#include "ZbAdminDataEntity.h"
#include "ZbRidList.h"

using namespace entity_test;

namespace {

// The database gets its read-only flag before the entity is built on it, and the entity is
// registered with a null model class, since it has no models. The destructor closes the
// connection, so a scope around this struct ends all use of the file.
struct AdminDatabase {
    AdminDatabase(const std::string& path, bool readOnly) {
        manager = openManager(path, readOnly);
        db = std::make_shared<ZbDatabase>();
        db->setReadOnly(readOnly);
        admin = ZbAdminDataEntity::make("QNAdminData", manager, db);
        db->addEntityForClass(admin, nullptr);
    }
    ~AdminDatabase() { manager->close(); }
    std::shared_ptr<ZbKDatabaseManager> manager;
    std::shared_ptr<ZbDatabase> db;
    std::shared_ptr<ZbAdminDataEntity> admin;
};

// The condition is pasted into the SQL as it stands, so "1" counts the whole table. The connection
// is opened and closed within the call, so it sees only what is committed.
int64_t rowCount(const TempFile& f, const std::string& where) {
    auto m = openManager(f.path, true);
    int64_t n = m->longLongForQuery("select count(*) from QNAdminData where " + where);
    m->close();
    return n;
}

// The table as a writer stores it: numbers and dates as text in the varchar column.
void writeFixture(const TempFile& f) {
    // Two ids far apart, 3 and 2000, so the reading test can check both the count and one member
    // of the decoded list.
    auto ids = std::make_shared<ZbRidList>();
    ids->setRid(3);
    ids->setRid(2000);
    std::string hex;
    for (uint8_t b : ids->encodeAsData()) {
        // Room for two hex digits and the terminating zero. The digits go into an SQL blob literal
        // of the form x'..'.
        char h[3];
        std::snprintf(h, sizeof h, "%02x", b);
        hex += h;
    }
    // The unique index allows one row for each pair of name and area. Nine rows go in, the total
    // that the read-only test counts again at its end.
    f.exec(
        "create table QNAdminData (modelId integer primary key, propertyArea varchar, propertyName varchar, propertyValue varchar, "
        "blobPropertyValue blob);"
        "create unique index QNAdminData_propertyName_propertyArea_index on QNAdminData(propertyName,propertyArea);"
        "insert into QNAdminData (propertyArea, propertyName, propertyValue, blobPropertyValue) values "
        "('database','versionMajor','110',null),"
        "('database','versionMinor','181',null),"
        "('database','createDate','315532800.5',null),"
        "('database','databaseUuid','AbCdEfGhIjKlMnOpQrStUv',null),"
        "('database','closedClean','1',null),"
        "('database','combinedUpgradePhase','4',null),"
        "('syncDate','OtherDatabaseUuid0000AA','1000.25',null),"
        "('RKVersion','nextModelId','5001',null),"
        "('RKVersion','allModelIds',null,x'" +
        hex + "')");
}

}  // namespace

TEST(ZbAdminData, ReadsEveryPropertyFromAReadOnlyFile) {
    TempFile f;
    writeFixture(f);
    AdminDatabase a(f.path, true);
    auto& admin = *a.admin;
    EXPECT_EQ(a.db->adminDataEntity(), a.admin);
    EXPECT_EQ(admin.majorVersion(), Value(110));
    // A call without an area finds the row stored under 'database', so it must agree with the
    // dedicated getter.
    EXPECT_EQ(admin.numberPropertyForAreaPropertyName(std::nullopt, "versionMajor"), admin.majorVersion());
    EXPECT_EQ(admin.minorVersion(), Value(181));
    EXPECT_EQ(admin.createDate()->seconds, 315532800.5);
    EXPECT_EQ(admin.databaseUuid().value_or(""), "AbCdEfGhIjKlMnOpQrStUv");
    EXPECT_TRUE(admin.closedCleanly());
    EXPECT_EQ(admin.combinedUpgradePhase(), Value(4));
    EXPECT_EQ(admin.syncDateForDatabaseUuid("OtherDatabaseUuid0000AA")->seconds, 1000.25);
    auto dates = admin.syncDates();
    // The whole set of sync dates gives the stored text "1000.25", while the look-up of a single
    // uuid above turns it into the number 1000.25.
    EXPECT_EQ(dates.get("OtherDatabaseUuid0000AA"), Value("1000.25"));
    EXPECT_EQ(admin.nextIdForEntity("RKVersion"), 5001u);
    // An entity with no stored counter answers 0, which a caller has to tell apart from a real
    // next id such as 5001.
    EXPECT_EQ(admin.nextIdForEntity("RKMaster"), 0u);
    auto ids = admin.allModelIdsForEntity("RKVersion");
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids->count(), 2u);
    EXPECT_TRUE(ids->isSet(2000));
    // A missing list comes back as null and not as an empty list, so callers must test the pointer
    // first.
    EXPECT_EQ(admin.allModelIdsForEntity("RKMaster"), nullptr);
    EXPECT_EQ(admin.doublePropertyForAreaPropertyName(std::string("syncDate"), "OtherDatabaseUuid0000AA"), 1000.25);
    EXPECT_TRUE(admin.propertyExistsForAreaPropertyName(std::nullopt, std::string("versionMinor")));
    EXPECT_FALSE(admin.propertyExistsForAreaPropertyName(std::nullopt, std::string("missing")));
    // A blob read as a scalar, and a scalar read as a blob, read as nothing.
    EXPECT_FALSE(admin.stringPropertyForAreaPropertyName(std::string("RKVersion"), "allModelIds"));
    EXPECT_FALSE(admin.blobPropertyForAreaPropertyName(std::nullopt, "versionMajor"));
}

// Calls setters that would change, add or remove rows, then checks both the entity's answers and
// the file. None of them reports a failure; the calls simply have no effect.
TEST(ZbAdminData, WritersDoNothingOnAReadOnlyFile) {
    TempFile f;
    writeFixture(f);
    AdminDatabase a(f.path, true);
    auto& admin = *a.admin;
    admin.setMajorVersion(Value(111));
    admin.updatePropertyPropertyAreaPropertyName(Value("x"), std::string("mine"), std::string("p"));
    admin.markAsDirty(true);
    admin.setClosedCleanly(false);
    admin.saveAllModelIdsForEntity(nullptr, "RKVersion");
    admin.deleteCombinedUpgradePhase();
    admin.setSyncDateForDatabaseUuid(std::nullopt, "Another");
    EXPECT_EQ(admin.majorVersion(), Value(110));
    EXPECT_FALSE(admin.propertyExistsForAreaPropertyName(std::string("mine"), std::string("p")));
    // An insert for 'mine' or 'Another' would raise the count above nine, and a removed upgrade
    // phase would lower it.
    EXPECT_EQ(rowCount(f, "1"), 9);
    EXPECT_EQ(rowCount(f, "propertyName='closedClean' and propertyValue='1'"), 1);
}

TEST(ZbAdminData, WritableRoundTrip) {
    TempFile f;
    AdminDatabase a(f.path, false);
    auto& admin = *a.admin;
    // The file starts without the table, so this has to succeed before any setter has a place to
    // write.
    ASSERT_TRUE(admin.createTableIfMissing());
    admin.setMajorVersion(Value(110));
    admin.setMajorVersion(Value(112));
    EXPECT_EQ(admin.majorVersion(), Value(112));
    // The second set replaced 110 with 112 in the same row. A plain insert would have left two
    // rows or broken the unique index.
    EXPECT_EQ(rowCount(f, "propertyName='versionMajor'"), 1);
    admin.setCreateDate(platform::Date{12.5});
    EXPECT_EQ(admin.createDate()->seconds, 12.5);
    // Without a date the setter still stores one, and it must be later than zero.
    admin.setSyncDateForDatabaseUuid(std::nullopt, "Other");
    EXPECT_GT(admin.syncDateForDatabaseUuid("Other")->seconds, 0);
    EXPECT_EQ(admin.syncDates().size(), 1u);
    admin.setNextIdForEntity(77, "T");
    EXPECT_EQ(admin.nextIdForEntity("T"), 77u);

    auto ids = std::make_shared<ZbRidList>();
    ids->setRid(9);
    admin.saveAllModelIdsForEntity(ids.get(), "T");
    EXPECT_TRUE(admin.allModelIdsForEntity("T")->isSet(9));
    // Saving null takes the stored list away, so the next read answers null as if there had never
    // been one.
    admin.saveAllModelIdsForEntity(nullptr, "T");
    EXPECT_EQ(admin.allModelIdsForEntity("T"), nullptr);

    admin.setCombinedUpgradePhase(Value(3));
    admin.deleteCombinedUpgradePhase();
    EXPECT_TRUE(admin.combinedUpgradePhase().isNull());

    // The clean flag: read once, then answered from memory; dirty written once.
    EXPECT_FALSE(admin.closedCleanly());
    // The answer stays false because it tells how the file was found at the first read, not what
    // has been stored since.
    admin.setClosedCleanly(true);
    EXPECT_FALSE(admin.closedCleanly());
    admin.markAsDirty(true);
    EXPECT_EQ(rowCount(f, "propertyName='closedClean' and propertyValue='0'"), 1);
    // This puts the row back to '1'. The next two calls leave it there: dirty was already written
    // once, and marking as not dirty writes nothing that shows in the row.
    admin.setClosedCleanly(true);
    admin.markAsDirty(true);
    admin.markAsDirty(false);
    EXPECT_EQ(rowCount(f, "propertyName='closedClean' and propertyValue='1'"), 1);
    // Changes the remembered answer, which setClosedCleanly left at false.
    admin.setLastLaunchClosedClean();
    EXPECT_TRUE(admin.closedCleanly());
    // Closing the database leaves the admin data usable.
    admin.setEntityIsClosing(true);
    EXPECT_FALSE(admin.entityIsClosing());
}

// The counter and the record table are written in two scopes of their own, so each connection is
// closed before the next opens. The third connection is shared by both entities, with the admin
// entity registered first.
TEST(ZbAdminData, NextModelIdComesFromTheAdminData) {
    TempFile f;
    {
        AdminDatabase a(f.path, false);
        ASSERT_TRUE(a.admin->createTableIfMissing());
        a.admin->setNextIdForEntity(41, "Records");
    }
    {
        TestDatabase t(f.path, false);
        ASSERT_TRUE(t.entity->createTableIfMissing());
    }
    auto m = openManager(f.path, false);
    auto db = std::make_shared<ZbDatabase>();
    auto admin = ZbAdminDataEntity::make("QNAdminData", m, db);
    db->addEntityForClass(admin, nullptr);
    auto e = std::make_shared<TestRecordEntity>("Records", m, db);
    db->addEntityForClass(e, &TestRecord::staticClass());
    // The stored number is the next id to hand out, not the last one used: 41 comes first, then
    // 42.
    EXPECT_EQ(e->nextModelId(), 41u);
    EXPECT_EQ(e->nextModelId(), 42u);
    // Nothing here marks the file dirty directly, so the '0' comes from taking ids.
    EXPECT_EQ(rowCount(f, "propertyName='closedClean' and propertyValue='0'"), 1);
    m->close();
}

TEST(ZbAdminData, FirstUsesOfAnUnknownCounterOnManyThreadsHandOutDistinctIds) {
    // No stored counter: every first use reads the table; a late reader must
    // not set the counter back under ids another thread already handed out.
    for (int round = 0; round < 10; ++round) {
        // A counter is unknown only until its first use, so each round needs a new file and a new
        // entity to meet that moment again.
        TempFile f;
        {
            TestDatabase t(f.path, false);
            ASSERT_TRUE(t.entity->createTableIfMissing());
        }
        auto m = openManager(f.path, false);
        auto db = std::make_shared<ZbDatabase>();
        auto admin = ZbAdminDataEntity::make("QNAdminData", m, db);
        ASSERT_TRUE(admin->createTableIfMissing());
        db->addEntityForClass(admin, nullptr);
        auto e = std::make_shared<TestRecordEntity>("Records", m, db);
        db->addEntityForClass(e, &TestRecord::staticClass());
        constexpr int kThreads = 8, kEach = 20;
        std::vector<std::vector<uint64_t>> ids(kThreads);
        // Holds the threads until all eight have arrived, so that their first calls fall close
        // together.
        std::barrier start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                // Each thread appends only to its own inner vector, and the outer one has its full
                // size before the threads start, so no lock is needed here.
                for (int i = 0; i < kEach; ++i) ids[t].push_back(e->nextModelId());
            });
        }
        for (auto& th : threads) th.join();
        std::set<uint64_t> all;
        for (const auto& v : ids) all.insert(v.begin(), v.end());
        // The set drops duplicates: 8 threads with 20 ids each must leave 160 entries, and a
        // single id handed out twice would leave 159.
        ASSERT_EQ(all.size(), size_t{kThreads * kEach}) << "round " << round;
        m->close();
    }
}
