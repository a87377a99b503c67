/*
 * Tests adding columns and indexes to an existing table step by step. The upgrader works on the
 * entity's connection when it has one and otherwise opens the named file in its directory. The
 * entity describes the wanted schema, and its declaration decides which fields can be added and
 * which get an index. The fixture makes the old table with plain SQL and inspects the outcome
 * through separate read-only databases, so what is checked is what reached the file.
 */
#include <gtest/gtest.h>

#include "Strings.h"
#include "TableKindsSupport.h"
#include "ZbIncrementalUpgrader.h"

using namespace table_kinds_test;

namespace {

// The newer schema of a table that so far has modelId and name.
class ItemEntity : public ZbEntity {
public:
    ItemEntity(std::string table, std::shared_ptr<ZbKDatabaseManager> m, const std::shared_ptr<ZbDatabase>& db)
        : ZbEntity(std::move(table), std::move(m), db) {
        // Only rating and flag ask for an index, and note does not; the tests use this difference
        // to see whether the declaration is followed.
        addFieldWithType(ZbModelId, kIntegerPrimaryKey);
        addFieldWithType("name", kVarchar);
        addFieldWithTypeOptions("rating", kInteger, kCreateIndex);
        addFieldWithType("note", kVarchar);
        addFieldWithTypeOptions("flag", kBool, kCreateIndex);
    }
};

struct UpgraderTest : ::testing::Test {
    TempFile file;
    // Two rows exist before any upgrade, so a default value has something to fill and the counts
    // below are 2.
    void SetUp() override { file.exec("create table Items (modelId integer primary key, name varchar); insert into Items values (1,'a'),(2,'b');"); }
    // Column names of the table and whether the named index exists, read outside the library.
    std::vector<std::string> columns() {
        KindsDatabase k(file, true);
        std::vector<std::string> out;
        // Ordering by cid gives the columns in table order, in which added columns come last, in
        // the order they were added.
        if (auto names = k.manager->arrayOfStringsForQuery("select name from pragma_table_info('Items') order by cid")) {
            for (const Value& v : *names) out.push_back(v.string());
        }
        return out;
    }
    bool hasIndex(const std::string& name) {
        KindsDatabase k(file, true);
        return k.manager->longLongForQuery("select count(*) from sqlite_master where type='index' and name=?", name) > 0;
    }
    int64_t count(const std::string& sql) {
        KindsDatabase k(file, true);
        return k.manager->longLongForQuery(sql);
    }
    std::string fileName() const { return platform::lastPathComponent(file.path); }
};

TEST_F(UpgraderTest, AddsColumnsWithDefaultsAndIndexesOnItsOwnConnection) {
    // With neither manager nor database the entity has no connection to lend, so the upgrader must
    // open its own.
    auto items = std::make_shared<ItemEntity>("Items", nullptr, nullptr);
    {
        ZbIncrementalUpgrader upgrader(file.dir);
        upgrader.incrementalAddFieldToDatabaseForEntityDefaultValue("rating", fileName(), items, Value(7));
        upgrader.incrementalAddFieldToDatabaseForEntityDefaultValue("note", fileName(), items, Value());
        // The final false overrides the index that the field's declaration asks for, so flag gets
        // its column only.
        upgrader.incrementalAddFieldToDatabaseForEntityDefaultValueCreateIndex("flag", fileName(), items, Value(true), false);
        // A column that is there keeps its values, whatever default is offered.
        upgrader.incrementalAddFieldToDatabaseForEntityDefaultValue("name", fileName(), items, Value("zz"));
        // The entity declares no such field, so the request is dropped and neither the columns nor
        // the rows change.
        upgrader.incrementalAddFieldToDatabaseForEntityDefaultValue("x; drop table Items", fileName(), items, Value(1));
        auto connection = upgrader.dbMgrForDatabaseName(fileName());
        ASSERT_TRUE(connection);
        // Asking again for the same name gives the connection already open, not a second one.
        EXPECT_EQ(upgrader.dbMgrForDatabaseName(fileName()), connection);
        EXPECT_FALSE(upgrader.dbMgrForDatabaseName(std::nullopt));
        upgrader.close();
        // The test still holds the connection object, which lets it see that closing the upgrader
        // closed the handle itself.
        EXPECT_EQ(connection->db(), nullptr);
        // The index statement may run again; the index stays.
        upgrader.incrementalAddIndexForFieldToDatabaseForEntity("rating", fileName(), items);
        // Calls after close still work. This one creates nothing, because note is declared without
        // an index.
        upgrader.incrementalAddIndexForFieldToDatabaseForEntity("note", fileName(), items);
    }
    EXPECT_EQ(columns(), (std::vector<std::string>{"modelId", "name", "rating", "note", "flag"}));
    EXPECT_EQ(count("select count(*) from Items where rating=7"), 2);
    EXPECT_EQ(count("select count(*) from Items where note is null"), 2);
    EXPECT_EQ(count("select count(*) from Items where flag=1"), 2);
    EXPECT_EQ(count("select count(*) from Items where name in ('a','b')"), 2);
    EXPECT_TRUE(hasIndex("Items_rating_index"));
    EXPECT_FALSE(hasIndex("Items_flag_index"));
    EXPECT_FALSE(hasIndex("Items_note_index"));
}

TEST_F(UpgraderTest, UsesTheEntityConnectionWhenThereIsOne) {
    {
        KindsDatabase k(file, false);
        auto items = std::make_shared<ItemEntity>("Items", k.manager, k.db);
        // A directory without the file: a connection of its own could not open.
        ZbIncrementalUpgrader upgrader(file.dir + "/absent");
        upgrader.setUpgradingFromMajorVersionMinorVersion(3, 1);
        upgrader.incrementalAddFieldToDatabaseForEntityDefaultValue("rating", fileName(), items, Value(5));
        // The column exists by now, so the 9 is not applied and both rows keep the 5 given first.
        upgrader.incrementalAddFieldToDatabaseForEntityDefaultValue("rating", fileName(), items, Value(9));
        EXPECT_EQ(upgrader.upgradingFromMajorVersion(), 3);
        EXPECT_EQ(k.count("select count(*) from Items where rating=5"), 2);
    }
    // Read after the block has closed the writing database, so the index is seen in the file
    // itself.
    EXPECT_TRUE(hasIndex("Items_rating_index"));

    // On a read-only connection nothing is written.
    KindsDatabase k(file, true);
    auto items = std::make_shared<ItemEntity>("Items", k.manager, k.db);
    ZbIncrementalUpgrader upgrader(file.dir);
    upgrader.incrementalAddFieldToDatabaseForEntityDefaultValue("note", fileName(), items, Value("n"));
    upgrader.close();
    // rating comes from the writable half of the test; note is missing because the read-only
    // request had no effect.
    EXPECT_EQ(columns(), (std::vector<std::string>{"modelId", "name", "rating"}));
}

}  // namespace
