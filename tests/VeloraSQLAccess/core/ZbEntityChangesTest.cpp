/*
 * Runs an entity's bulk writes (copies between tables, column updates and deletes) against SQLite
 * files in a temporary directory. A test builds its library, makes the write, waits for
 * outstanding writes and then compares the places that record a row: the table itself, the row-id
 * indexes, the list of model ids and the cached models. Some writes keep all of these in step and
 * others change the table alone, and the expectations pin down which does what. The wait has to
 * come before the reads, because a write may still be queued when its call returns.
 */
#include <gtest/gtest.h>

#include "DatabaseTestSupport.h"
#include "ZbLockedDictionary.h"
#include "ZbModel.h"
#include "ZbQuery.h"
#include "ZbRidList.h"

using namespace database_test;

namespace {

// Photos 1..5 (rating 1,1,2,2,3; photo 3 hidden; photo 5 without a name) in a
// writable database whose row-id indexes are built from the rows, and a
// table "Copies" of the same fields with row-id indexes of its own.
struct Writable {
    explicit Writable(const std::string& copiesRows = "") {
        {
            // Opening and closing once through the library leaves Main.db with its tables, so the
            // plain insert below finds Photos. The scratch log is declared before the database
            // that is given its address, and so outlives it.
            EventLog l;
            auto w = std::make_shared<TwoFileDatabase>(dir.path, &l);
            w->openDatabaseWithOptions(0);
            w->closeDatabase();
        }
        dir.exec("Main.db",
                 "insert into Photos (modelId,uuid,name,isHidden,rating) values "
                 "(1,'u1','a',0,1),(2,'u2','b',0,1),(3,'u3','c',1,2),(4,'u4','d',0,2),(5,'u5',null,0,3)");
        db = std::make_shared<TwoFileDatabase>(dir.path, &log);
        db->openDatabaseWithOptions(0);
        // The rows went in by plain SQL, past the entity, so the indexes know nothing of them
        // until they are rebuilt from the table.
        db->photos->repairRidIndexes();
        auto main = db->databaseManagerForName("Main.db");
        // The side entity comes first because the constructor of the Copies entity takes it.
        copiesSide = std::make_shared<ZbRidIndexEntity>("Copies_RidIndexes", main, db);
        copies = std::make_shared<PhotoEntityBase>("Copies", main, db, copiesSide);
        db->addEntityForTable(copiesSide, "Copies_RidIndexes");
        db->addEntityForTable(copies, "Copies");
        copies->createTableIfMissing();
        // Starting rows need the table created above, and must be there before the repair and the
        // recompute below, which take the indexes and the id list from the table.
        if (!copiesRows.empty()) dir.exec("Main.db", "insert into Copies (modelId,uuid,name,isHidden,rating) values " + copiesRows);
        copies->didOpenDatabase();
        copies->repairRidIndexes();
        copies->recomputeAllModelIds();
    }
    ~Writable() { db->closeDatabase(); }
    // Members are destroyed in reverse order, so the entities and the database go before the log
    // whose address the database was given, and the directory goes last.
    TempDir dir;
    EventLog log;
    std::shared_ptr<TwoFileDatabase> db;
    std::shared_ptr<ZbRidIndexEntity> copiesSide;
    std::shared_ptr<PhotoEntityBase> copies;
};

// A missing list reads "(nil)", so it cannot pass for an empty one, which reads as an empty
// string.
std::string listText(const std::shared_ptr<ZbRidList>& l) { return l ? l->asCommaSeparatedString() : "(nil)"; }

// The index holds every row of the table under the key of its value, and
// nothing else.
void expectIndexMatchesTable(ZbEntity& e, const std::string& column) {
    SCOPED_TRACE(e.tableName() + "." + column);
    std::shared_ptr<ZbRidIndex> index = e.ridIndexForIndexName(column);
    // A failed ASSERT leaves this helper only; the calling test carries on.
    ASSERT_TRUE(index && index->indexesByValue());
    // Two checks work together: the sizes of all lists add up to the number of rows, and each row
    // is found under its own value. A stale entry beside three good ones would make the sum 4
    // against 3 rows. Rows with a null value count too, so photo 5 must be listed under null.
    uint64_t held = 0;
    for (const Value& l : index->indexesByValue()->allValues()) held += l.objectAs<ZbRidList>()->count();
    Array rows = e.selectObjectsWhere({"modelId", column}, std::nullopt);
    EXPECT_EQ(held, rows.size());
    for (const Value& r : rows) {
        const Array& cells = r.array();
        std::shared_ptr<ZbRidList> list = index->indexForValue(cells[1]);
        EXPECT_TRUE(list && list->isSet(cells[0].unsignedLongLongValue())) << cells[0].description() << " under " << cells[1].description();
    }
}

int64_t rowCount(PhotoLibrary& lib, const std::string& table) { return lib.main().longLongForQuery("select count(*) from " + table); }
int64_t rowCount(Writable& w, const std::string& table) { return w.db->databaseManagerForName("Main.db")->longLongForQuery("select count(*) from " + table); }

}  // namespace

TEST(ZbEntityCopies, IntoAnEmptyTarget) {
    Writable w;
    // Ratings of 2 or more belong to photos 3, 4 and 5.
    w.db->photos->copyRecordsToEntityWhere(w.copies, std::string("rating>=?"), 2);
    w.copies->waitForOutstandingWrites();
    EXPECT_EQ(listText(w.copies->modelIdListWhere(std::nullopt)), "3,4,5");
    EXPECT_EQ(w.copies->selectOneObjectWhere("name", std::string("modelId=3")), Value("c"));
    expectIndexMatchesTable(*w.copies, "name");
    expectIndexMatchesTable(*w.copies, "isHidden");
    EXPECT_EQ(listText(w.copies->allModelIds()), "3,4,5");
}

TEST(ZbEntityCopies, IntoATargetThatHoldsRows) {
    // Row 10 shares the name "c" with photo 3, so the copy has to extend a list that already
    // exists, from 10 to 3,10, rather than replace it.
    Writable w("(10,'x10','c',1,2),(11,'x11','z',0,1)");
    ASSERT_EQ(listText(w.copies->ridIndexListForIndexNameValue("name", Value("c"))), "10");
    w.db->photos->copyRecordsToEntityWhere(w.copies, std::string("rating>=?"), 2);
    w.copies->waitForOutstandingWrites();
    EXPECT_EQ(listText(w.copies->modelIdListWhere(std::nullopt)), "3,4,5,10,11");
    // The target's own rows keep their entries beside the copied ones.
    EXPECT_EQ(listText(w.copies->ridIndexListForIndexNameValue("name", Value("c"))), "3,10");
    expectIndexMatchesTable(*w.copies, "name");
    expectIndexMatchesTable(*w.copies, "isHidden");
    EXPECT_EQ(listText(w.copies->allModelIds()), "3,4,5,10,11");
    // The source is unchanged.
    expectIndexMatchesTable(*w.db->photos, "name");
}

TEST(ZbEntityCopies, ACancelerAlreadySetCopiesNothing) {
    Writable w;
    auto stop = std::make_shared<ZbKCanceler>();
    stop->setCanceled(true);
    w.db->photos->copyRecordsToEntityWithCancelerWhere(w.copies, stop, std::string("rating>=?"), 2);
    w.copies->waitForOutstandingWrites();
    // Rows, index and id list are checked separately, since a copy that stopped late could leave
    // entries in one without the others.
    EXPECT_EQ(rowCount(w, "Copies"), 0);
    EXPECT_TRUE(w.copies->ridIndexForIndexName("name")->isEmpty());
    EXPECT_TRUE(w.copies->allModelIds()->isEmpty());
}

// Three names are passed for two placeholders. With "nosuch" dropped, modelId and name fill them
// in order; were it kept as a value, the name would no longer meet the second "?".
TEST(ZbEntityCopies, FieldCopiesReadTheDeclaredNamesInOrder) {
    Writable w;
    // An undeclared name is dropped from the select as from the values.
    w.db->photos->copyFieldsToEntityWithInsertSqlWhere({"modelId", "nosuch", "name"}, w.copies, std::string("insert into Copies (modelId,name) values (?,?)"),
                                                      std::string("modelId<=?"), 2);
    w.copies->waitForOutstandingWrites();
    // The uuid is null because the caller's insert statement names only modelId and name.
    EXPECT_EQ(w.copies->selectObjectsWhere({"modelId", "name", "uuid"}, std::nullopt),
              (Array{Value(Array{Value(1), Value("a"), Value()}), Value(Array{Value(2), Value("b"), Value()})}));
    // No index or id list is touched.
    EXPECT_TRUE(w.copies->ridIndexForIndexName("name")->isEmpty());
}

TEST(ZbEntityUpdates, UpdateColumnLeavesTheCallersArguments) {
    Writable w;
    auto& e = *w.db->photos;
    // Loaded before the updates, so that it holds the old name "a" for the last check.
    auto cached = std::static_pointer_cast<Photo>(e.modelForId(Value(1)));
    ASSERT_TRUE(cached);
    // The update takes a new value besides the clause's arguments, and the caller's array must
    // come back with its single 1, nothing added.
    const Value args(Array{Value(1)});
    e.updateColumnToValueWhereArgs("name", Value(), std::string("rating=?"), args);
    EXPECT_EQ(args, Value(Array{Value(1)}));
    e.updateColumnToValueWhere("isHidden", Value(1), std::string("modelId=?"), 4);
    // Rating 1 selects photos 1 and 2; photo 5 had no name to begin with, which is why it is in
    // the answer as well.
    e.waitForOutstandingWrites();
    EXPECT_EQ(e.selectObjectsWhere({"modelId"}, std::string("name is null")),
              (Array{Value(Array{Value(1)}), Value(Array{Value(2)}), Value(Array{Value(5)})}));
    EXPECT_EQ(e.selectOneObjectWhere("isHidden", std::string("modelId=4")), Value(1));
    // Cached models are not told.
    EXPECT_EQ(cached->name().value_or(""), "a");
}

TEST(ZbEntityDeletes, ReadOnlyConnectionsDeleteNothing) {
    PhotoLibrary lib;
    auto& e = *lib.db->photos;
    auto models = e.modelsWhere(std::nullopt);
    ASSERT_TRUE(models && models->size() == 5);
    // A cached model is needed here, so that a delete which skipped the table but still marked or
    // uncached the model would show up below.
    ZbModelPtr one = e.modelForId(Value(1));
    const std::string before = listText(e.ridIndexListForIndexNameValue("name", Value("a")));

    EXPECT_FALSE(e.deleteModelsWhere(std::string("rating=?"), 1));
    e.deleteModelsForIds(Value(Array{Value(1), Value(2)}));
    e.deleteModelsForIdList(ZbRidList::listFromNumbers(Value(Array{Value(3)})));
    e.deleteModels(ZbModelArray{one});
    e.deleteModel(*one);
    // On a writable connection this entity answers true even when no row matches, so the false
    // comes from the connection.
    EXPECT_FALSE(lib.db->side->deleteModelsWhere(std::string("indexName=?"), "name"));

    EXPECT_EQ(rowCount(lib, "Photos"), 5);
    EXPECT_FALSE(one->isDeleted());
    EXPECT_EQ(e.cachedModelForId(1), one);
    EXPECT_EQ(listText(e.ridIndexListForIndexNameValue("name", Value("a"))), before);
}

TEST(ZbEntityDeletes, WritableConnectionsKeepTheModelCacheInStep) {
    Writable w;
    auto& e = *w.db->photos;
    auto models = e.modelsWhere(std::nullopt);
    ASSERT_TRUE(models && models->size() == 5);
    // These pointers keep the models alive after the entity lets go of them, so their state can
    // still be asked.
    ZbModelPtr m1 = e.cachedModelForId(1), m2 = e.cachedModelForId(2), m3 = e.cachedModelForId(3), m4 = e.cachedModelForId(4);

    // By clause: the matching models are marked deleted and leave the cache
    // and the indexes.
    EXPECT_TRUE(e.deleteModelsWhere(std::string("rating=?"), 1));
    // For a table with models the answer tells whether a row matched.
    EXPECT_FALSE(e.deleteModelsWhere(std::string("rating=?"), 99));
    e.waitForOutstandingWrites();
    EXPECT_TRUE(m1->isDeleted() && m2->isDeleted());
    EXPECT_EQ(e.cachedModelForId(1), nullptr);
    // A deleted model is also detached from its entity, so code that still holds one must expect a
    // null entity.
    EXPECT_EQ(m1->databaseEntity(), nullptr);
    EXPECT_FALSE(e.ridIndexListForIndexNameValue("name", Value("a"))->isSet(1));
    EXPECT_EQ(listText(e.modelIdListWhere(std::nullopt)), "3,4,5");

    // By row-id list: the row goes, the model and its index entry stay.
    e.deleteModelsForIdList(ZbRidList::listFromNumbers(Value(Array{Value(3)})));
    e.waitForOutstandingWrites();
    EXPECT_FALSE(m3->isDeleted());
    EXPECT_EQ(e.cachedModelForId(3), m3);
    EXPECT_TRUE(e.ridIndexListForIndexNameValue("name", Value("c"))->isSet(3));
    EXPECT_EQ(listText(e.modelIdListWhere(std::nullopt)), "4,5");

    // One model: the same bookkeeping as by ids.
    e.deleteModel(*m4);
    e.waitForOutstandingWrites();
    EXPECT_TRUE(m4->isDeleted());
    EXPECT_EQ(e.cachedModelForId(4), nullptr);
    EXPECT_FALSE(e.ridIndexListForIndexNameValue("name", Value("d"))->isSet(4));
    EXPECT_EQ(listText(e.modelIdListWhere(std::nullopt)), "5");

    // An id with no cached model still leaves the indexes.
    e.uncacheModel(*e.cachedModelForId(5));
    // Photo 5 has no name, so the isHidden index stands in for it. The entry must be there first,
    // or its absence after the delete would prove nothing.
    ASSERT_TRUE(e.ridIndexListForIndexNameBoolValue("isHidden", false)->isSet(5));
    // Empty input must delete nothing; treating it as "no restriction" would empty the table.
    e.deleteModels(ZbModelArray{});
    e.deleteModelsForIds(Value(Array{}));
    EXPECT_EQ(listText(e.modelIdListWhere(std::nullopt)), "5");
    // Ids may come as a set as well as an array.
    e.deleteModelsForIds(Value(platform::ValueSet{Value(5)}));
    e.waitForOutstandingWrites();
    EXPECT_FALSE(e.ridIndexListForIndexNameBoolValue("isHidden", false)->isSet(5));
    EXPECT_EQ(rowCount(w, "Photos"), 0);
}

TEST(ZbEntityDeletes, TablesWithoutModelsDeleteByClause) {
    Writable w;
    w.db->photos->willSaveDatabase();
    w.db->side->waitForOutstandingWrites();
    // The deletes below need index rows in the side table, so the test stops here if saving left
    // none for "name".
    ASSERT_GT(w.db->side->countOfModelsWhere(std::string("indexName=?"), "name"), 0u);
    // Without models the answer is YES whether or not a row matches.
    EXPECT_TRUE(w.db->side->deleteModelsWhere(std::string("indexName=?"), "no such index"));
    w.db->side->deleteForIndexName(std::string("name"));
    w.db->side->waitForOutstandingWrites();
    EXPECT_EQ(w.db->side->countOfModelsWhere(std::string("indexName=?"), "name"), 0u);
    // Rows of other indexes have to survive: a delete that ignored the index name would pass the
    // count above and fail this one.
    EXPECT_GT(w.db->side->countOfModelsWhere(std::nullopt), 0u);
}
