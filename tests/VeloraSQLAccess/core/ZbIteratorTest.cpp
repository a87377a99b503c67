/*
 * Checks how an iterator walks a table's rows as models or column values, and how a query settles
 * on its entity. Each test builds a database in a temporary directory, with ids and ratings
 * computed from the row number, so the expected results follow from arithmetic. An iterator reads
 * its matching ids first and loads models in batches as the walk reaches them. The tests therefore
 * watch two things apart: the id list, which only a requery reads anew, and the position, which a
 * reset takes back to the start.
 */
#include <gtest/gtest.h>

#include "DatabaseTestSupport.h"
#include "ZbIterator.h"
#include "ZbQuery.h"
#include "ZbRidList.h"

using namespace database_test;

namespace {

// Photos 1..rows (photo 2 without name), opened read-only.
struct Library {
    // A first, writable open and close sets up the database files, because the later open is
    // read-only. The rows go in between the two, so the database under test starts with nothing
    // cached.
    explicit Library(int rows) {
        {
            EventLog l;
            auto w = std::make_shared<TwoFileDatabase>(dir.path, &l);
            w->openDatabaseWithOptions(0);
            w->closeDatabase();
        }
        addRows(1, rows);
        db = std::make_shared<TwoFileDatabase>(dir.path, &log);
        db->openDatabaseWithOptions(kReadOnlyOption);
    }
    ~Library() { db->closeDatabase(); }
    // Written through a connection of its own.
    void addRows(int from, int to) {
        // The row for from is inserted whatever to is, then x counts up while it is below to. The
        // call (7, 7) adds just photo 7. Ratings are x%3, so photos 1 to 5 get 1, 2, 0, 1, 2.
        dir.exec("Main.db", "with recursive n(x) as (select " + std::to_string(from) + " union all select x+1 from n where x<" + std::to_string(to) +
                                ") insert into Photos (modelId,uuid,name,isHidden,rating) select x,'u'||x,case when x=2 then null else 'n'||x end,0,x%3 from n");
    }
    // Members are destroyed in reverse order: db goes first, while the log it was given a pointer
    // to and the directory still exist.
    TempDir dir;
    EventLog log;
    std::shared_ptr<TwoFileDatabase> db;
};

// A value that holds no model gives 0, which matches no row here because the ids start at 1.
uint64_t idOf(const Value& v) {
    auto m = v.objectAs<ZbModel>();
    return m ? m->modelId() : 0;
}

// Walks to the end; answers the ids in walk order.
std::vector<uint64_t> walk(ZbIterator& it) {
    std::vector<uint64_t> ids;
    // Null ends the loop, so a walk paused by a canceler would look finished here too.
    for (Value v = it.next(); !v.isNull(); v = it.next()) ids.push_back(idOf(v));
    return ids;
}

}  // namespace

TEST(ZbIterator, BatchesHoldWholeChunksUntilTheBatchSize) {
    struct Case {
        int rows;
        uint64_t batchSize;
        // Whole chunks are added until the batch size is reached. For 5000 rows and size 2500,
        // 1023 + 1024 = 2047 is too few, so a third chunk makes it 3071. Sizes 1 and 0 still load
        // one full chunk.
        uint64_t firstBatch;  // models loaded by the first next
    } cases[] = {
        {3000, 2500, 3000},  // chunks of 1023, 1024 and 953 ids
        {5000, 2500, 3071},
        {5000, 1, 1023},
        {5000, 0, 1023},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows, batch size " + std::to_string(c.batchSize));
        Library lib(c.rows);
        auto& e = *lib.db->photos;
        auto it = e.iteratorWhere(std::nullopt);
        ASSERT_TRUE(it);
        EXPECT_EQ(it->batchSize(), ZbIterator::kDefaultBatchSize);
        it->setBatchSize(c.batchSize);
        EXPECT_EQ(it->count(), static_cast<uint64_t>(c.rows));
        // Counting needs the ids alone, so no model may have been loaded yet.
        EXPECT_EQ(e.cachedModelCount(), 0u);
        EXPECT_EQ(idOf(it->next()), 1u);
        EXPECT_EQ(e.cachedModelCount(), c.firstBatch);
        std::vector<uint64_t> rest = walk(*it);
        // This must stop the test on a mismatch, since front and back on an empty vector are
        // undefined.
        ASSERT_EQ(rest.size(), static_cast<size_t>(c.rows - 1));
        EXPECT_TRUE(std::is_sorted(rest.begin(), rest.end()));
        EXPECT_EQ(rest.front(), 2u);
        EXPECT_EQ(rest.back(), static_cast<uint64_t>(c.rows));
        EXPECT_TRUE(it->next().isNull());
    }
}

TEST(ZbIterator, ResetRequeryAndGivenIdLists) {
    Library lib(5);
    auto& e = *lib.db->photos;
    auto it = ZbIterator::initWithEntityWhere(lib.db->photos, std::string("rating=?"), 1);
    ASSERT_TRUE(it);
    EXPECT_EQ(walk(*it), (std::vector<uint64_t>{1, 4}));
    EXPECT_TRUE(it->next().isNull());
    it->reset();
    EXPECT_EQ(walk(*it), (std::vector<uint64_t>{1, 4}));
    // Photo 7 has rating 7%3 = 1 and so matches the clause. The reset below replays the ids
    // already read and misses it; the requery finds it.
    lib.addRows(7, 7);
    it->reset();
    EXPECT_EQ(walk(*it), (std::vector<uint64_t>{1, 4}));
    it->requery();
    EXPECT_EQ(walk(*it), (std::vector<uint64_t>{1, 4, 7}));
    // New clause and arguments show at the next requery.
    it->setWhere(std::string("rating=? or modelId=?"));
    it->queryArgs(Value(Array{Value(2), Value(3)}));
    // The iterator still stands at the end of its old list, so changing the clause alone yields
    // nothing. After the requery, rating 2 gives photos 2 and 5, and the second condition adds 3.
    EXPECT_EQ(walk(*it), std::vector<uint64_t>{});
    it->requery();
    EXPECT_EQ(walk(*it), (std::vector<uint64_t>{2, 3, 5}));

    // A nothing-matching query, and a nil argument array.
    auto none = e.iteratorWhere("modelId>?", 100);
    EXPECT_EQ(none->count(), 0u);
    EXPECT_TRUE(none->next().isNull());
    // A null argument value matches nothing even without a where clause, unlike the call without
    // arguments that walks the whole table.
    EXPECT_EQ(ZbIterator::initWithEntityWhereArgs(lib.db->photos, std::nullopt, Value())->count(), 0u);

    // A given list is walked as it stands when its chunks are reached.
    auto ids = std::make_shared<ZbRidList>();
    ids->setRid(3);
    auto given = ZbIterator::initWithEntityModelIds(lib.db->photos, ids);
    ASSERT_TRUE(given);
    // The iterator shares this list instead of copying it, so ids set after its creation are still
    // walked. An id without a row is skipped and does not end the walk.
    ids->setRid(5);
    ids->setRid(99);  // no such row
    EXPECT_EQ(walk(*given), (std::vector<uint64_t>{3, 5}));
    // Its query has no arguments: a requery reads no ids.
    given->requery();
    EXPECT_EQ(given->count(), 0u);
    EXPECT_TRUE(given->next().isNull());
    // A null id list gives an empty iterator, whereas a missing query or entity gives no iterator
    // at all.
    auto nil = ZbIterator::initWithEntityModelIds(lib.db->photos, nullptr);
    ASSERT_TRUE(nil);
    EXPECT_EQ(nil->count(), 0u);
    EXPECT_TRUE(nil->next().isNull());

    EXPECT_EQ(ZbIterator::initWithQuery(nullptr), nullptr);
    EXPECT_EQ(ZbIterator::initWithQuery(ZbQuery::queryWhere(std::nullopt)), nullptr);
    EXPECT_EQ(ZbIterator::initWithEntityModelIds(nullptr, ids), nullptr);
}

TEST(ZbIterator, ReturnColumnsAsArraysOrDictionaries) {
    Library lib(3);
    auto& e = *lib.db->photos;
    auto it = ZbIterator::initWithEntityReturningWhereArgs(lib.db->photos, std::vector<std::string>{"name", "rating", "isHidden"}, std::string("modelId<=?"),
                                                           Value(Array{Value(2)}));
    ASSERT_TRUE(it);
    EXPECT_EQ(it->next(), Value(Array{Value("n1"), Value(1), Value(false)}));
    // Photo 2 has no name, and in an array the null keeps its place so that the later columns stay
    // at their positions.
    EXPECT_EQ(it->next(), Value(Array{Value(), Value(2), Value(false)}));
    EXPECT_TRUE(it->next().isNull());
    EXPECT_EQ(e.cachedModelCount(), 0u);

    it->setReturnDictionary(true);
    it->reset();
    Value first = it->next();
    ASSERT_TRUE(first.isDictionary());
    EXPECT_EQ(first.dictionary().size(), 3u);
    Value second = it->next();
    ASSERT_TRUE(second.isDictionary());
    // Null columns are left out of a dictionary.
    EXPECT_EQ(second.dictionary().size(), 2u);
    // A missing key also reads as null, so it is the size check above that shows the column was
    // left out.
    EXPECT_TRUE(second.dictionary().get("name").isNull());
    EXPECT_EQ(second.dictionary().get("rating"), Value(2));

    // An entity that makes no models yields its auto-loaded columns.
    e.setCanCreateModels(false);
    auto rows = ZbIterator::initWithQuery(ZbQuery::queryFromEntityWhere(lib.db->photos, std::string("modelId=?"), 3));
    // The flag is restored before any row is read, yet the rows still come as columns: that choice
    // was made when the iterator was created.
    e.setCanCreateModels(true);
    ASSERT_TRUE(rows);
    ASSERT_TRUE(rows->returnColumns());
    EXPECT_EQ(*rows->returnColumns(), e.autoLoadFields());
    Value row = rows->next();
    ASSERT_TRUE(row.isArray());
    ASSERT_EQ(row.array().size(), e.autoLoadFields().size());
    EXPECT_EQ(row.array()[0], Value(3));
    EXPECT_EQ(row.array()[1], Value("u3"));
}

TEST(ZbIterator, CancelerPausesTheWalk) {
    Library lib(5);
    auto canceler = std::make_shared<ZbKCanceler>();
    auto it = ZbIterator::initWithQuery(ZbQuery::queryFromEntityWithCancelerWhere(lib.db->photos, canceler, std::nullopt));
    ASSERT_TRUE(it);
    // The ids are read whatever the canceler says.
    canceler->setCanceled(true);
    it->requery();
    EXPECT_EQ(it->count(), 5u);
    // Null here means paused, not finished. Once the canceler is cleared the walk starts at photo
    // 1, with no row lost.
    EXPECT_TRUE(it->next().isNull());
    canceler->setCanceled(false);
    EXPECT_EQ(idOf(it->next()), 1u);
    EXPECT_EQ(idOf(it->next()), 2u);
    it->setCanceler(nullptr);
    EXPECT_EQ(it->canceler(), nullptr);
    auto again = std::make_shared<ZbKCanceler>();
    // A canceler attached in the middle of a walk also keeps the position: the walk stopped after
    // photo 2 and goes on with 3.
    it->setCanceler(again);
    again->setCanceled(true);
    EXPECT_TRUE(it->next().isNull());
    again->setCanceled(false);
    EXPECT_EQ(idOf(it->next()), 3u);
    EXPECT_EQ(it->description().rfind("ZbIterator<", 0), 0u);
    EXPECT_NE(it->description().find("returning (null): query: (null)"), std::string::npos);
}

TEST(ZbQuery, FactoriesAndChoosingTheEntity) {
    Library lib(1);
    const platform::ClassDescriptor* photo = &Photo::staticClass();
    auto canceler = std::make_shared<ZbKCanceler>();
    auto e = ZbQuery::queryFromEntityWithCancelerLimitWhereArgs(lib.db->photos, canceler, 7, std::string("rating=?"), Value(Array{Value(1)}));
    EXPECT_EQ(e->entity(), lib.db->photos);
    EXPECT_EQ(e->db(), nullptr);
    EXPECT_EQ(e->canceler(), canceler);
    EXPECT_EQ(e->limit(), 7u);
    EXPECT_EQ(e->where(), std::optional<std::string>("rating=?"));
    // An entity's query answers its entity whatever the class.
    EXPECT_EQ(e->chooseEntityForModelClass(&platform::Object::staticClass()), lib.db->photos);

    auto d = ZbQuery::queryFromDatabaseLimitWhere(lib.db, 3, std::string("a=? and b=?"), 1);
    EXPECT_EQ(d->db(), lib.db);
    EXPECT_EQ(d->entity(), nullptr);
    // The clause has two placeholders but only one argument was passed, so the second is filled
    // with null.
    EXPECT_EQ(d->args(), Value(Array{Value(1), Value()}));
    EXPECT_EQ(d->chooseEntityForModelClass(photo), lib.db->photos);
    // Choosing also stores the entity in the query, which had none before.
    EXPECT_EQ(d->entity(), lib.db->photos);

    // No database yet: the class's default database, which the query keeps.
    ZbDatabase::setDefaultDatabase(lib.db);
    auto none = ZbQuery::queryWhere(std::nullopt);
    // This class has no entity in the database, but the look-up has already made the query keep
    // the default database.
    EXPECT_EQ(none->chooseEntityForModelClass(&platform::Object::staticClass()), nullptr);
    EXPECT_EQ(none->db(), lib.db);
    EXPECT_EQ(none->entity(), nullptr);
    EXPECT_EQ(none->chooseEntityForModelClass(photo), lib.db->photos);
    // The default is shared by the whole process, so it is cleared to keep later tests from
    // picking up this database.
    ZbDatabase::setDefaultDatabase(nullptr);

    auto placeholder = ZbQuery::queryFromDatabaseWhere(ZbDatabase::noDatabase(), std::nullopt);
    EXPECT_EQ(placeholder->chooseEntityForModelClass(photo), nullptr);
    EXPECT_EQ(placeholder->entity(), nullptr);
    EXPECT_TRUE(std::make_shared<ZbQuery>()->args().isNull());
}
