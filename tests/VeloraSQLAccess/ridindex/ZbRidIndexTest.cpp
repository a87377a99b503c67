/*
 * Drives the rid indexes, which map a key made from a value to a list of row ids, and checks the
 * lists in memory against the rows in Photos_RidIndexes. The first tests build indexes on a side
 * table with no connection and call them directly. The later ones open a TwoFileDatabase in a
 * temporary directory, change models and indexes, save, repair or reopen, and count rows over a
 * connection of their own. SQLite trace callbacks record which statements the database's
 * connection runs, so the tests can tell when stored lists are read and that read-only use writes
 * nothing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "DatabaseTestSupport.h"
#include "ZbBoolRidIndex.h"
#include "ZbKResultSet.h"
#include "ZbLockedDictionary.h"
#include "ZbLockedRidList.h"
#include "ZbMultiColumnRidIndex.h"
#include "ZbNullRidIndex.h"
#include "ZbRidList.h"

using namespace database_test;

namespace {

// Keeps two outcomes apart: "<nil>" means the index has no list under the key, while an empty
// string means the list is there but holds no ids.
std::string idsOf(const std::shared_ptr<ZbRidList>& l) { return l ? l->asCommaSeparatedString() : "<nil>"; }

// Opens a second connection for each count, so it sees what has been committed to the file and not
// what the database under test still holds in memory. A failed open, prepare or step gives -1,
// which cannot pass for a count of 0.
int64_t rowsOf(const TempDir& dir, const std::string& where) {
    sqlite3* db = nullptr;
    sqlite3_open((dir.path + "/Main.db").c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, ("select count(*) from Photos_RidIndexes where " + where).c_str(), -1, &st, nullptr);
    int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

// An index whose side table has no connection: memory only.
template <class I>
std::shared_ptr<I> loadedIndex(const std::string& name, bool duplicates = false) {
    auto side = std::make_shared<ZbRidIndexEntity>("S_RidIndexes", nullptr, nullptr);
    // Whether an id may stand under several keys is a setting of the side table, not of the index.
    // Without it, an update takes the id out of its old list.
    side->setAllowsDuplicateIds(duplicates);
    auto index = std::make_shared<I>(name, side);
    index->loadIndex();
    return index;
}

// An index that notes whether its spin lock was free each time it made a key.
template <class I>
class KeyProbe : public I {
public:
    using I::I;
    // The tests using this probe run on one thread, so a failed try_lock can only mean that the
    // caller is holding the lock. Trying instead of locking lets such a case be counted rather
    // than hang the test.
    std::string convertValueToIndexKey(const Value& value) const override {
        ++keys;
        if (!this->_spinlock.try_lock()) {
            ++keysUnderLock;
        } else {
            // Given back before the base class makes the key, so the probe itself never holds the
            // lock during that work.
            this->_spinlock.unlock();
        }
        return I::convertValueToIndexKey(value);
    }
    // Mutable because the override that counts is const.
    mutable int keys = 0;
    mutable int keysUnderLock = 0;
};

// A model the index reads nothing from but its id.
struct BareModel : ZbIndexedModel {
    uint64_t id = 0;
    uint64_t indexedModelId() const override { return id; }
    // With no object to read from, each field of this model counts as null, so its current key is
    // "<*null*>" in a single-column index.
    platform::ObjectPtr indexedObject() override { return nullptr; }
};

}  // namespace

// Keys are made before the index's lock is taken, on every path that takes it.
TEST(ZbRidIndexLocks, KeysAreMadeOutsideTheIndexLock) {
    auto side = std::make_shared<ZbRidIndexEntity>("S_RidIndexes", nullptr, nullptr);
    KeyProbe<ZbRidIndex> plain("f", side);
    plain.loadIndex();
    BareModel model;
    model.id = 7;
    plain.addToIndexForIdForValue(1, Value("a"));
    plain.updateIndexForIdForValue(1, Value("b"));
    plain.updateIndexForValueForFieldName(model, Value("c"), std::string("f"));
    // The key to clear is made from the model's current value, which is null here. Id 7 therefore
    // stays in the list for "c", and the addToIndex that follows puts it under the null key as
    // well.
    plain.removeFromIndex(model);
    plain.addToIndex(model);
    EXPECT_EQ(idsOf(plain.indexForValue(Value("b"))), "1");
    EXPECT_EQ(idsOf(plain.indexForValue(Value())), "7");
    EXPECT_EQ(idsOf(plain.indexForValue(Value("c"))), "7");
    // Shows that the calls really went through the probe. Without this lower bound, a count of 0
    // keys under the lock would also pass if no key had been made at all.
    EXPECT_GE(plain.keys, 6);
    EXPECT_EQ(plain.keysUnderLock, 0);

    KeyProbe<ZbMultiColumnRidIndex> multi(std::vector<std::string>{"name", "rating"}, side);
    multi.loadIndex();
    multi.updateIndexForIdForValues(4, platform::Dictionary{{"name", Value("a")}, {"rating", Value(3)}});
    // Only the name is handed over; the other column is read from the model. That gives null for
    // the rating, so the joined key is "x|<*null*>".
    multi.updateIndexForValueForFieldName(model, Value("x"), std::string("name"));
    EXPECT_EQ(idsOf(multi.indexForValue(Value("a|3"))), "4");
    EXPECT_EQ(idsOf(multi.indexForValue(Value("x|<*null*>"))), "7");
    EXPECT_GE(multi.keys, 4);
    EXPECT_EQ(multi.keysUnderLock, 0);
}

TEST(ZbRidIndexKeys, ValuesBecomeTheirKeys) {
    // Making a key needs neither a side table nor a loaded index, so these are built with a null
    // one and never loaded.
    ZbRidIndex plain("f", nullptr);
    ZbBoolRidIndex flag("f", nullptr);
    ZbNullRidIndex nulls("f", nullptr);
    struct Case {
        // A base pointer, so that the call below reaches the conversion of the index's own class.
        const ZbRidIndex* index;
        Value value;
        std::string key;
    } cases[] = {
        {&plain, Value(), "<*null*>"},      {&plain, Value(12), "12"},         {&plain, Value("12"), "12"},
        {&plain, Value(-3LL), "-3"},        {&plain, Value("text"), "text"},   {&flag, Value(true), "1"},
        {&flag, Value(1), "1"},             {&flag, Value("1"), "1"},          {&flag, Value(false), "0"},
        {&nulls, Value(), "<*null*>"},      {&nulls, Value(0), "<*not null*>"}, {&nulls, Value("x"), "<*not null*>"},
    };
    // The number 12 and the text "12" share one key, so a list stored under either is found by the
    // other. The null index has just two keys in these cases, and 0 falls under "<*not null*>"
    // because it is a value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.index->convertValueToIndexKey(c.value), c.key);
    }
    ZbMultiColumnRidIndex multi({"name", "rating"}, nullptr);
    EXPECT_EQ(multi.indexName(), "name|rating");
    auto mc = std::make_shared<ZbMultiColumnRidIndex>(std::vector<std::string>{"name", "rating"}, std::make_shared<ZbRidIndexEntity>("S", nullptr, nullptr));
    mc->loadIndex();
    // The rating is left out of the dictionary and is treated as null, so the key still has a part
    // for each column.
    mc->updateIndexForIdForValues(4, platform::Dictionary{{"name", Value("a")}});
    EXPECT_EQ(idsOf(mc->indexForValue(Value("a|<*null*>"))), "4");
}

TEST(ZbRidIndexUpkeep, DuplicatesNullDictionaryAndCopies) {
    // Before loading, nothing is kept.
    auto side = std::make_shared<ZbRidIndexEntity>("S_RidIndexes", nullptr, nullptr);
    ZbRidIndex unloaded("f", side);
    unloaded.addToIndexForIdForValue(1, Value("a"));
    EXPECT_EQ(unloaded.indexForValue(Value("a")), nullptr);
    EXPECT_TRUE(unloaded.isEmpty());

    for (bool duplicates : {false, true}) {
        SCOPED_TRACE(duplicates);
        auto index = loadedIndex<ZbRidIndex>("f", duplicates);
        EXPECT_EQ(index->indexForValue(Value("a")), nullptr);
        index->addToIndexForIdForValue(1, Value("a"));
        auto a = index->indexForValue(Value("a"));
        ASSERT_TRUE(a);
        EXPECT_TRUE(a->isDirty());
        index->updateIndexForIdForValue(1, Value("b"));
        // Without duplicates the update moves id 1 and leaves an empty list under "a"; with them,
        // id 1 stands under both "a" and "b".
        EXPECT_EQ(idsOf(index->indexForValue(Value("a"))), duplicates ? "1" : "");
        EXPECT_EQ(idsOf(index->indexForValue(Value("b"))), "1");
        index->removeRidFromIndex(1);
        EXPECT_EQ(idsOf(index->indexForValue(Value("b"))), "");
        EXPECT_FALSE(index->isEmpty());  // empty lists stay until a save
        // Also covers the duplicates case, where id 1 was still under "a": a highest id of 0 means
        // the removal reached that list too, not only the one for "b".
        EXPECT_EQ(index->highestId(), 0u);
    }

    // A stored list is the index's own, dirty; changes of every list.
    {
        auto index = loadedIndex<ZbRidIndex>("f");
        auto stored = std::make_shared<ZbRidList>();
        for (uint64_t r : {1, 2, 3}) stored->setRid(r);
        // Cleared first, so that the dirty flag checked below can only have been set by storing
        // the list.
        stored->setIsDirty(false);
        index->setIndexForValue(stored, Value(7));
        EXPECT_EQ(index->indexForValue(Value("7")), stored);
        EXPECT_TRUE(stored->isDirty());
        ZbRidList two, threeFour;
        two.setRid(2);
        threeFour.setRid(3);
        threeFour.setRid(4);
        // The changes are made in the stored list itself, so they show through this pointer: 1,2,3
        // without 2 leaves 1,3, and keeping only what is also in 3,4 leaves 3. Id 4 is not added.
        index->removeRidsFromIndex(&two);
        EXPECT_EQ(idsOf(stored), "1,3");
        index->andRids(&threeFour);
        EXPECT_EQ(idsOf(stored), "3");
    }

    auto mine = loadedIndex<ZbRidIndex>("f");
    auto other = loadedIndex<ZbRidIndex>("f");
    mine->addToIndexForIdForValue(1, Value("a"));
    other->addToIndexForIdForValue(2, Value("a"));
    other->addToIndexForIdForValue(3, Value("c"));
    // Source and target are the same index, so a copy that took the spin lock once for each side
    // would hang here.
    mine->copyFromIndex(*mine);
    EXPECT_EQ(idsOf(mine->indexForValue(Value("a"))), "1");
    mine->copyFromIndex(*other);
    // Copying merges instead of replacing: id 1 was already under "a" and id 2 joins it.
    EXPECT_EQ(idsOf(mine->indexForValue(Value("a"))), "1,2");
    EXPECT_NE(mine->indexForValue(Value("c")), other->indexForValue(Value("c")));  // a copy, not the list
    EXPECT_TRUE(mine->idInUse(3));
    EXPECT_EQ(mine->highestId(), 3u);
    // Gathers the ids of all lists under one key and drops the old keys: 1,2 from "a" and 3 from
    // "c" become 1,2,3 under "z".
    mine->combineAllIndexesToValue(Value("z"));
    EXPECT_EQ(idsOf(mine->indexForValue(Value("z"))), "1,2,3");
    EXPECT_EQ(mine->indexForValue(Value("a")), nullptr);

    auto flag = loadedIndex<ZbBoolRidIndex>("f");
    EXPECT_EQ(flag->count(), 0u);
    flag->setReturnIdForValue(5, true);  // no list yet: skipped
    EXPECT_EQ(flag->count(), 0u);
    ZbRidList ones;
    ones.setRid(5);
    flag->setIndexForBoolValue(&ones, true);
    flag->setIndexForBoolValue(&ones, false);
    // Id 5 is in both lists at this point. Setting it to false takes it out of the list for true,
    // and count is then 0 although the list for false still holds 5, so that list is not counted.
    flag->setReturnIdForValue(5, false);
    EXPECT_EQ(flag->count(), 0u);
    EXPECT_EQ(idsOf(flag->indexForBoolValue(false)), "5");
}

TEST(ZbRidIndexModels, WritesMoveIdsAndSavesDropEmptyLists) {
    TempDir dir;
    EventLog log;
    auto db = std::make_shared<TwoFileDatabase>(dir.path, &log);
    ASSERT_TRUE(db->openDatabaseWithOptions(0));
    auto p = ZbUuidModel::makeWithUuidForEntity<Photo>(std::nullopt, db->photos);
    p->cacheName(std::string("a"));
    p->persist();
    auto name = db->photos->ridIndexForIndexName("name");
    EXPECT_EQ(idsOf(name->indexForValue(Value("a"))), "1");
    // Sent while the model still answers the old value.
    name->updateIndexForValueForFieldName(*p, Value("b"), std::string("name"));
    // Only cached, with no persist after it, so the row in Photos keeps "a". The repair at the end
    // of this test relies on that.
    p->cacheName(std::string("b"));
    EXPECT_EQ(idsOf(name->indexForValue(Value("a"))), "");
    EXPECT_EQ(idsOf(name->indexForValue(Value("b"))), "1");
    auto multi = db->photos->ridIndexForIndexName("name|rating");
    EXPECT_EQ(idsOf(multi->indexForValue(Value("a|0"))), "1");
    // The new name is passed in and the rating comes from the model, which answers 0, so the id
    // moves from "a|0" to "b|0".
    multi->updateIndexForValueForFieldName(*p, Value("b"), std::string("name"));
    EXPECT_EQ(idsOf(multi->indexForValue(Value("b|0"))), "1");
    // The entity's lookups by index name.
    EXPECT_EQ(db->photos->ridIndexListForIndexNameValue("name", Value("b")), name->indexForValue(Value("b")));
    EXPECT_EQ(idsOf(db->photos->ridIndexListForIndexNameBoolValue("isHidden", false)), "1");
    EXPECT_EQ(db->photos->ridIndexListForIndexNameBoolValue("name", false), nullptr);  // not a boolean index
    EXPECT_EQ(db->photos->ridIndexListForIndexNameValue("nope", Value("b")), nullptr);
    // Removing a model clears it from the list of its current value only.
    name->addToIndexForIdForValue(1, Value("c"));
    name->removeFromIndex(*p);
    EXPECT_EQ(idsOf(name->indexForValue(Value("b"))), "");
    EXPECT_EQ(idsOf(name->indexForValue(Value("c"))), "1");
    // Moves id 1 out of "c" again, so the lists for "a" and "c" are both empty when the save comes
    // and "b" is the one with an id.
    name->updateIndexForIdForValue(1, Value("b"));
    db->willSaveDatabase();
    EXPECT_EQ(name->indexForValue(Value("a")), nullptr);  // dropped from memory and from the table
    EXPECT_EQ(rowsOf(dir, "indexName='name' and value='a'"), 0);
    EXPECT_EQ(rowsOf(dir, "indexName='name' and value='b'"), 1);
    db->closeDatabase();

    // Read-only: the key goes from memory, the row stays.
    EventLog log2;
    auto ro = std::make_shared<TwoFileDatabase>(dir.path, &log2);
    ASSERT_TRUE(ro->openDatabaseWithOptions(kReadOnlyOption));
    // Every statement the read-only connection runs from here on.
    std::vector<std::string> statements;
    // The callback writes to the vector through the context pointer for as long as the connection
    // is traced, so the vector has to live until closeDatabase below.
    sqlite3_trace_v2(
        ro->databaseManagerForName("Main.db")->db(), SQLITE_TRACE_STMT,
        [](unsigned, void* ctx, void*, void* sql) {
            static_cast<std::vector<std::string>*>(ctx)->push_back(static_cast<const char*>(sql));
            return 0;
        },
        &statements);
    auto roName = ro->photos->ridIndexForIndexName("name");
    // Empties the list for "b" in memory, which the save then drops. The row for "b" has to
    // survive, since this connection may not write.
    roName->removeRidFromIndex(1);
    ro->willSaveDatabase();
    EXPECT_EQ(roName->indexForValue(Value("b")), nullptr);
    EXPECT_EQ(rowsOf(dir, "indexName='name' and value='b'"), 1);
    // A repair on a read-only connection rebuilds in memory only, from the
    // row (which still holds "a": only the index was moved above).
    ro->repairIndexes();
    EXPECT_EQ(idsOf(roName->indexForValue(Value("a"))), "1");
    EXPECT_EQ(rowsOf(dir, "indexName='name' and value='a'"), 0);
    EXPECT_EQ(idsOf(std::static_pointer_cast<ZbBoolRidIndex>(ro->photos->ridIndexForIndexName("isHidden"))->indexForBoolValue(false)), "1");
    EXPECT_EQ(idsOf(ro->photos->ridIndexForIndexName("rating")->indexForValue(Value(0))), "1");
    // No write was even tried.
    for (const std::string& sql : statements) EXPECT_EQ(sql.rfind("select", 0), 0u) << sql;
    EXPECT_FALSE(statements.empty());
    ro->closeDatabase();
}

TEST(ZbRidIndexRepair, RebuildsFromTheTableDroppingRowsThatAreGone) {
    TempDir dir;
    EventLog log;
    auto db = std::make_shared<TwoFileDatabase>(dir.path, &log);
    ASSERT_TRUE(db->openDatabaseWithOptions(0));
    auto name = db->photos->ridIndexForIndexName("name");
    // A stale id (no such row) and a wrong key.
    name->addToIndexForIdForValue(77, Value("a"));
    // Written past the open database, so its indexes know nothing of these rows until the repair
    // reads the table.
    dir.exec("Main.db", "insert into Photos (modelId,uuid,name,isHidden,rating) values (1,'u1','a',1,NULL),(2,'u2','b',0,3)");
    name->addToIndexForIdForValue(2, Value("wrong"));
    db->repairIndexes();
    EXPECT_EQ(idsOf(name->indexForValue(Value("a"))), "1");
    EXPECT_EQ(idsOf(name->indexForValue(Value("b"))), "2");
    EXPECT_EQ(name->indexForValue(Value("wrong")), nullptr);  // emptied, then dropped by the forced save
    EXPECT_EQ(idsOf(db->photos->ridIndexForIndexName("rating")->indexForValue(Value())), "1");
    EXPECT_EQ(idsOf(db->photos->ridIndexForIndexName("name|rating")->indexForValue(Value("b|3"))), "2");
    // One row for "a" and one for "b": the ids 77 and 2 added by hand left no list of their own
    // behind in the file.
    EXPECT_EQ(rowsOf(dir, "indexName='name'"), 2);
    db->closeDatabase();
}

// ---- First use ----

namespace {

// The index names whose stored lists a connection reads, in order, from
// the moment this is made; the connection must outlive it.
class SideTableReads {
public:
    // A connection has one trace callback at a time, so this replaces any set before, and two of
    // these on one connection would not both record.
    explicit SideTableReads(sqlite3* db) : m_db(db) { sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &SideTableReads::onStatement, this); }
    ~SideTableReads() { sqlite3_trace_v2(m_db, 0, nullptr, nullptr); }
    std::vector<std::string> names() {
        // The callback runs on whichever thread is executing the statement, so the names are
        // guarded both here and there.
        std::lock_guard<std::mutex> g(m_lock);
        return m_names;
    }

private:
    static int onStatement(unsigned, void* self, void* statement, void*) {
        // The expanded text has the bound values filled in, which is needed to read the index name
        // out of a parameterised query. SQLite allocates it, so it goes back through sqlite3_free,
        // and it can be null when memory runs out.
        char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
        const std::string sql = expanded ? expanded : "";
        sqlite3_free(expanded);
        const size_t at = sql.find("indexName='");
        // Passes over writes and reads of other tables. Counts made by rowsOf would fit this
        // pattern too, but they run on their own connection and are not traced here.
        if (sql.rfind("select", 0) != 0 || sql.find("from Photos_RidIndexes") == std::string::npos || at == std::string::npos) return 0;
        // Skips the 11 characters of "indexName='". For "indexName='name'" the text from there to
        // the next quote is "name".
        const size_t from = at + 11;
        auto* me = static_cast<SideTableReads*>(self);
        std::lock_guard<std::mutex> g(me->m_lock);
        me->m_names.push_back(sql.substr(from, sql.find('\'', from) - from));
        return 0;
    }
    sqlite3* m_db;
    std::mutex m_lock;
    std::vector<std::string> m_names;
};

// Photos 1 "a" hidden, 2 "b", 3 "a", with their indexes stored.
void writePhotos(const TempDir& dir) {
    EventLog log;
    auto db = std::make_shared<TwoFileDatabase>(dir.path, &log);
    // A failed assertion here returns from this helper only, and the calling test goes on.
    ASSERT_TRUE(db->openDatabaseWithOptions(0));
    for (const auto& [name, hidden] : {std::pair{"a", true}, std::pair{"b", false}, std::pair{"a", false}}) {
        auto p = ZbUuidModel::makeWithUuidForEntity<Photo>(std::nullopt, db->photos);
        p->cacheName(std::string(name));
        p->cacheIsHidden(hidden);
        p->persist();
    }
    // There is no separate save: once the database is closed, the stored lists are in the side
    // table for the next opening to read.
    db->closeDatabase();
}

using Names = std::vector<std::string>;

}  // namespace

// An index reads its stored lists the first time anything asks it, once;
// an index nobody asks is never read.
TEST(ZbRidIndexFirstUse, ReadsOnlyTheIndexesAskedOnceEach) {
    TempDir dir;
    writePhotos(dir);
    // Photo 1 is hidden and photos 2 and 3 are not, so isHidden has two lists on disk. Its absence
    // from the first reads below thus means it was not asked, not that there was nothing to read.
    ASSERT_EQ(rowsOf(dir, "indexName='isHidden'"), 2);
    EventLog log;
    auto db = std::make_shared<TwoFileDatabase>(dir.path, &log);
    ASSERT_TRUE(db->openDatabaseWithOptions(kReadOnlyOption));
    {
        // Lives in an inner block because its destructor still uses the connection, which
        // closeDatabase ends.
        SideTableReads reads(db->databaseManagerForName("Main.db")->db());
        auto name = db->photos->ridIndexForIndexName("name");
        EXPECT_EQ(idsOf(name->indexForValue(Value("a"))), "1,3");
        EXPECT_EQ(idsOf(name->indexForValue(Value("b"))), "2");
        // Two different keys were asked but one read was made, so the first question loads the
        // whole index and not just the list for its key.
        EXPECT_EQ(reads.names(), Names{"name"});
        // A description reads too.
        const std::string hidden = db->photos->ridIndexForIndexName("isHidden")->description();
        EXPECT_NE(hidden.find("Index Key: 1 with contents: "), std::string::npos) << hidden;
        EXPECT_EQ(reads.names(), (Names{"name", "isHidden"}));
    }
    db->closeDatabase();

    // Writable: a change made before the first use keeps the stored lists,
    // and a save writes the changed index only.
    auto rw = std::make_shared<TwoFileDatabase>(dir.path, &log);
    ASSERT_TRUE(rw->openDatabaseWithOptions(0));
    {
        SideTableReads reads(rw->databaseManagerForName("Main.db")->db());
        auto name = rw->photos->ridIndexForIndexName("name");
        // The first use is a change. The stored 1,3 must be loaded before 7 is added, or the save
        // would replace them with 7 alone.
        name->addToIndexForIdForValue(7, Value("a"));
        // Photo 2 was the only id under "b", so the save drops that list and its row is gone in
        // the count below.
        name->removeRidFromIndex(2);
        EXPECT_EQ(reads.names(), Names{"name"});
        EXPECT_EQ(idsOf(name->indexForValue(Value("a"))), "1,3,7");
        rw->saveDatabase();
        EXPECT_EQ(reads.names(), Names{"name"});
    }
    rw->closeDatabase();
    EXPECT_EQ(rowsOf(dir, "indexName='name' and value='b'"), 0);
    // The isHidden index was never read in this session, and its two rows must come through the
    // save and the close unchanged.
    EXPECT_EQ(rowsOf(dir, "indexName='isHidden'"), 2);
    auto again = std::make_shared<TwoFileDatabase>(dir.path, &log);
    ASSERT_TRUE(again->openDatabaseWithOptions(kReadOnlyOption));
    EXPECT_EQ(idsOf(again->photos->ridIndexForIndexName("name")->indexForValue(Value("a"))), "1,3,7");
    EXPECT_EQ(idsOf(std::static_pointer_cast<ZbBoolRidIndex>(again->photos->ridIndexForIndexName("isHidden"))->indexForBoolValue(true)), "1");
    again->closeDatabase();
}

// Threads asking an unread index at once share one read, threads that hold
// the connection (stepping a result set) included.
TEST(ZbRidIndexFirstUse, ThreadsAskingAtOnceShareOneRead) {
    TempDir dir;
    writePhotos(dir);
    EventLog log;
    auto db = std::make_shared<TwoFileDatabase>(dir.path, &log);
    ASSERT_TRUE(db->openDatabaseWithOptions(kReadOnlyOption));
    std::shared_ptr<ZbKDatabaseManager> main = db->databaseManagerForName("Main.db");
    {
        SideTableReads reads(main->db());
        auto name = db->photos->ridIndexForIndexName("name");
        constexpr int kThreads = 8;
        // Each thread writes only its own slot, and the slots are read after the joins, so no lock
        // is needed.
        std::vector<std::shared_ptr<ZbRidList>> answers(kThreads);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // Holds the threads back until all of them have started, so that their first
                // questions to the index fall as close together as possible.
                ready.fetch_add(1);
                while (ready.load() < kThreads) std::this_thread::yield();
                // Odd threads ask while their result set is still open, even ones without it. If
                // the index's loader waited for the connection while its holder waited for the
                // load, the test would hang here.
                if (t % 2) {
                    ZbKResultSetPtr rs = main->query("select modelId from Photos");
                    // A failure leaves only this thread's function. Its answer then stays null and
                    // fails the comparison after the joins.
                    ASSERT_TRUE(rs && rs->next());
                    answers[t] = name->indexForValue(Value("a"));
                    rs->close();
                } else {
                    answers[t] = name->indexForValue(Value("a"));
                }
            });
        }
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(reads.names(), Names{"name"});
        ASSERT_TRUE(answers[0]);
        EXPECT_EQ(idsOf(answers[0]), "1,3");
        // Compares pointers, not contents: all threads must get the very same list, not equal ones
        // from separate loads.
        for (const auto& a : answers) EXPECT_EQ(a, answers[0]);
    }
    db->closeDatabase();
}
