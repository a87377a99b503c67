/*
 * Runs models and their entity against real SQLite files: loading rows, lazy columns, single-field
 * reads, writes, deletion, open models and identity. Most tests fill a TempFile with two rows
 * through makeFixture, which closes its own database first, and then open the file again as a
 * read-only or writable TestDatabase. What a write did is judged by nameInFile, which opens a
 * manager of its own, so a value that is merely cached in a model cannot pass for a stored one.
 * Where index counters are checked as well, TestDatabase gets true as its third argument.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "EntityTestSupport.h"
#include "ZbBlockQueue.h"
#include "ZbRecentChange.h"
#include "ZbTriValueFlags.h"

using namespace entity_test;

namespace {

// The first row fills all the listed columns, with a count that does not fit in 32 bits; the
// second is null wherever the tests need a missing value. Both names are 'first', so an untouched
// row is recognised by that name.
const char* kRows =
    "insert into Records (modelId, uuid, name, count, rating, isHidden, width, aspect, imageDate, importInterval, thumb, notes, preview) values "
    "(1, 'u1', 'first', 5000000000, 3, 1, 2.5, 1.5, 100.25, 200.5, x'0102', 'some notes', x'ff'),"
    "(2, 'u2', 'first', 0, null, 0, null, null, null, null, null, null, null)";

// Every row of the test table, loaded through the entity's row loader.
std::vector<std::shared_ptr<TestRecord>> loadAll(TestRecordEntity& e) {
    // A row for which the loader gives no model stays in the list as a null pointer. The size
    // therefore tells how many rows were read, even when none of them became a model.
    std::vector<std::shared_ptr<TestRecord>> out;
    // No where clause is given, so the statement selects the whole table.
    auto s = e.sqlForSelectWhere(std::optional<std::string>(std::nullopt));
    if (!s) return out;
    auto rs = s->queryWithArgs(Value(Array{}));
    while (rs && rs->next()) out.push_back(std::static_pointer_cast<TestRecord>(e.loadModelFromResultSet(*rs)));
    if (rs) rs->close();
    return out;
}

// Reads the name as the file holds it, through a manager opened and closed for this one query. A
// query without an answer reads as "<null>", which is how the tests recognise a deleted row.
std::string nameInFile(const TempFile& f, int64_t id) {
    auto m = openManager(f.path, true);
    auto s = m->stringForQuery("select name from Records where modelId=?", id);
    m->close();
    return s.value_or("<null>");
}

// A file with the test table and its two rows.
void makeFixture(const TempFile& f) {
    {
        // The inner scope ends this database before the rows are inserted from outside.
        // ASSERT_TRUE returns from the enclosing function, which is why the helper returns void;
        // it ends the helper and not the calling test.
        TestDatabase t(f.path, false);
        ASSERT_TRUE(t.entity->createTableIfMissing());
    }
    f.exec(kRows);
}

}  // namespace

TEST(ZbModelLoading, RowsReachModelsThroughTheBindings) {
    TempFile f;
    makeFixture(f);
    // Opened read-only, since loading needs no write access.
    TestDatabase t(f.path, true);
    auto rows = loadAll(*t.entity);
    ASSERT_EQ(rows.size(), 2u);
    const TestRecord& r = *rows[0];
    EXPECT_EQ(r.modelId(), 1u);
    EXPECT_TRUE(r.isPersisted());
    EXPECT_EQ(r.uuid().value_or(""), "u1");
    EXPECT_EQ(r.name().value_or(""), "first");
    // 5000000000 is above 4294967295, so a conversion through 32 bits anywhere on the way would
    // change it.
    EXPECT_EQ(r.count(), 5000000000);
    EXPECT_EQ(r.rating(), Value(3));
    EXPECT_TRUE(r.isHidden());
    EXPECT_EQ(r.width(), 2.5);
    EXPECT_EQ(r.aspect(), Value(1.5));
    EXPECT_EQ(r.imageDate()->seconds, 100.25);
    EXPECT_EQ(r.importInterval(), 200.5);
    EXPECT_EQ(*r.thumb(), (Data{1, 2}));
    EXPECT_FALSE(r.notesRead());  // lazily loaded columns are not part of the row
    const TestRecord& empty = *rows[1];
    // The second row's NULLs must arrive as missing values and not as 0, an epoch date or empty
    // data.
    EXPECT_TRUE(empty.rating().isNull());
    EXPECT_FALSE(empty.imageDate().has_value());
    EXPECT_FALSE(empty.thumb().has_value());
    // Position 0 means the description starts with the class name. The other two searches look for
    // the id and uuid text, and for the absence of the not-persisted mark.
    EXPECT_EQ(r.description().find("<TestRecord: "), 0u);
    EXPECT_NE(r.description().find("modelId = 1, uuid = 'u1'"), std::string::npos);
    EXPECT_EQ(r.description().find("(NOT PERSISTED)"), std::string::npos);
}

TEST(ZbModelLoading, LoadedModelsAreThoseOfTheDatabasesEntityForTheClass) {
    TempFile f;
    makeFixture(f);
    TestDatabase t(f.path, true);
    // Registered for the class: attached, persisted, notifying, lock free.
    auto rows = loadAll(*t.entity);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->databaseEntity(), t.entity);
    // The whole flag word is compared, so any further flag set by loading would fail here.
    EXPECT_EQ(rows[0]->flags(), uint32_t{kZbModelPersisted | kZbModelNotifyOfChanges});
    EXPECT_TRUE(rows[0]->spinlockIsFree());
    // cacheName changes the value held by the model; the database is read-only and stays as it
    // was.
    rows[0]->cacheName(std::string("changed"));
    EXPECT_EQ(rows[0]->name().value_or(""), "changed");

    // The notify flag is settled when a model is loaded, so the rows are loaded again after the
    // switch. The vault setting is taken back at once, so the later steps run under the normal
    // one.
    t.db->setIsVault(true);
    EXPECT_EQ(loadAll(*t.entity)[0]->flags(), uint32_t{kZbModelPersisted});
    t.db->setIsVault(false);

    // Another entity registered for the class afterwards: the loader's models are its.
    auto second = std::make_shared<TestRecordEntity>("Records", t.manager, t.db);
    // The rows are still selected by t.entity, but the models belong to whichever entity is
    // registered for the class at that moment.
    t.db->addEntityForClass(second, &TestRecord::staticClass());
    rows = loadAll(*t.entity);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->databaseEntity(), second);
    // The class's entity closing: no row gives a model.
    auto noModels = [](const std::vector<std::shared_ptr<TestRecord>>& v) { return std::count(v.begin(), v.end(), nullptr) == 2; };
    // Only the registered entity's closing state matters here: t.entity, which runs the query, is
    // still open, and yet both rows give null.
    second->setEntityIsClosing(true);
    EXPECT_TRUE(noModels(loadAll(*t.entity)));
    second->setEntityIsClosing(false);
    // Registering the first entity again makes it the owner of new models, and its own closing
    // then has the same effect.
    t.db->addEntityForClass(t.entity, &TestRecord::staticClass());
    EXPECT_EQ(loadAll(*t.entity)[0]->databaseEntity(), t.entity);
    t.entity->setEntityIsClosing(true);
    EXPECT_TRUE(noModels(loadAll(*t.entity)));
}

TEST(ZbModelLoading, LazyColumnsAreReadOnce) {
    TempFile f;
    makeFixture(f);
    TestDatabase t(f.path, true);
    auto rows = loadAll(*t.entity);
    ASSERT_EQ(rows.size(), 2u);
    // The first read of notes fetches the column and the model remembers the answer, which the
    // update further down relies on.
    EXPECT_EQ(rows[0]->notes().value_or(""), "some notes");
    EXPECT_EQ(*rows[0]->preview(), Data{0xff});
    EXPECT_FALSE(rows[1]->notes().has_value());
    // Changed behind the models' backs: the remembered answers stand, the empty one too.
    f.exec("update Records set notes='changed'");
    EXPECT_EQ(rows[0]->notes().value_or(""), "some notes");
    EXPECT_FALSE(rows[1]->notes().has_value());
    // A model that is not persisted reads nothing.
    auto fresh = ZbModel::makeWithModelIdForEntity<TestRecord>(Value(9), t.entity);
    // The model was made from an id and not loaded from a row, so its lazy and single-field reads
    // answer nothing instead of querying.
    EXPECT_FALSE(fresh->notes().has_value());
    EXPECT_TRUE(fresh->numberValueForField("count").isNull());
}

TEST(ZbEntityFields, SingleFieldReadsByModelId) {
    TempFile f;
    makeFixture(f);
    TestDatabase t(f.path, true);
    auto& e = *t.entity;
    EXPECT_EQ(e.intValueForFieldForModelId("count", Value(1)), 5000000000);  // the whole 64 bits
    // A missing row answers -1, while a NULL in an existing row answers 0 on the next line. A
    // caller can tell the two apart only as long as -1 is not a stored value.
    EXPECT_EQ(e.intValueForFieldForModelId("count", Value(99)), -1);
    EXPECT_EQ(e.intValueForFieldForModelId("rating", Value(2)), 0);
    EXPECT_TRUE(e.boolValueForFieldForModelId("isHidden", Value(1)));
    EXPECT_EQ(e.stringValueForFieldForModelId("name", Value(1)).value_or(""), "first");
    // For strings a missing row gives no value at all, so no marker is needed.
    EXPECT_FALSE(e.stringValueForFieldForModelId("name", Value(99)));
    EXPECT_EQ(e.numberValueForFieldForModelId("rating", Value(1)), Value(3));
    EXPECT_EQ(e.dateValueForFieldForModelId("imageDate", Value(1))->seconds, 100.25);
    EXPECT_EQ(*e.dataValueForFieldForModelId("thumb", Value(1)), (Data{1, 2}));
}

TEST(ZbModelWrites, WritableDatabaseWritesAndIndexes) {
    TempFile f;
    makeFixture(f);
    TestDatabase t(f.path, false, true);
    auto rows = loadAll(*t.entity);
    ASSERT_EQ(rows.size(), 2u);
    // One setter call must reach three places: the row in the file, the index on name, and the
    // model's mark of recent use.
    rows[0]->setName(std::string("renamed"));
    EXPECT_EQ(nameInFile(f, 1), "renamed");
    EXPECT_EQ(t.index("name")->updates, 1);
    EXPECT_TRUE(rows[0]->wasRecentlyUsed());

    // A new model: next id after the table's largest, a uuid at persist, the row inserted.
    auto created = ZbUuidModel::makeWithUuidInDatabase<TestRecord>(std::nullopt, t.db);
    ASSERT_NE(created, nullptr);
    // The fixture's largest id is 2, so the new model gets 3. The row does not exist until
    // persist.
    EXPECT_EQ(created->modelId(), 3u);
    EXPECT_NE(created->description().find("(NOT PERSISTED)"), std::string::npos);
    // Before persist the name is only held by the model; the insert then carries it into the row,
    // as the read from the file shows.
    created->cacheName(std::string("new"));
    created->persist();
    EXPECT_TRUE(created->isPersisted());
    // No uuid was given at creation, so the 22 characters come from the one generated for the new
    // row.
    EXPECT_EQ(created->uuid().value_or("").size(), 22u);
    EXPECT_EQ(nameInFile(f, 3), "new");
    EXPECT_EQ(t.index("name")->adds, 1);

    // Deleting removes the row, takes the model out of the indexes and detaches it from its
    // entity. Field reads on the detached model then answer nothing.
    created->deleteModel();
    EXPECT_TRUE(created->isDeleted());
    EXPECT_EQ(nameInFile(f, 3), "<null>");
    EXPECT_EQ(t.index("isHidden")->removes, 1);
    EXPECT_EQ(created->databaseEntity(), nullptr);  // dropped from the identity map
    EXPECT_NE(created->description().find("(DATABASE CLOSED)"), std::string::npos);
    EXPECT_FALSE(created->stringValueForField("name"));
}

TEST(ZbModelWrites, ReadOnlyDatabaseLeavesRowsAndIndexes) {
    TempFile f;
    makeFixture(f);
    TestDatabase t(f.path, true, true);
    auto rows = loadAll(*t.entity);
    ASSERT_EQ(rows.size(), 2u);
    rows[0]->setName(std::string("renamed"));
    // A setter and a direct field write are both tried, since each could reach the database by its
    // own path.
    rows[0]->writeValueToField(Value(7), "count");
    EXPECT_EQ(nameInFile(f, 1), "first");
    EXPECT_TRUE(rows[0]->wasRecentlyUsed());

    auto created = ZbUuidModel::makeWithUuidInDatabase<TestRecord>(std::string("keep"), t.db);
    ASSERT_NE(created, nullptr);
    // Creating a model works on a read-only database, but persisting must not mark it persisted,
    // as no row was inserted. It keeps the uuid it was given.
    created->persist();
    EXPECT_FALSE(created->isPersisted());
    EXPECT_EQ(created->uuid().value_or(""), "keep");

    // A deletion that cannot be carried out leaves the model as it was: not deleted and still
    // attached to its entity.
    rows[1]->deleteModel();
    EXPECT_FALSE(rows[1]->isDeleted());
    EXPECT_EQ(rows[1]->databaseEntity(), t.entity);
    EXPECT_EQ(nameInFile(f, 2), "first");
    // No write happened, so no index claims one did.
    EXPECT_EQ(t.indexTouches(), 0);

    // The statement is dropped before it is queued, so nothing is outstanding and the wait that
    // follows has nothing to wait for.
    t.entity->executeUpdateWithArgs(std::string("delete from Records"), Value(Array{}));
    EXPECT_FALSE(t.entity->hasOutstandingWrites());
    t.entity->waitForOutstandingWrites();
    EXPECT_EQ(nameInFile(f, 2), "first");
}

TEST(ZbModelWrites, QueuedWritesAreSeenByLaterReads) {
    TempFile f;
    makeFixture(f);
    TestDatabase t(f.path, false);
    // From here on the entity's writes go through the queue instead of running within the call.
    t.manager->setBackgroundWritingEnabledOnQueue(true, ZbBlockQueue::init());
    for (int i = 0; i < 50; ++i) {
        t.entity->writeValueToFieldForModelIdWithModDate(Value("n" + std::to_string(i)), "name", Value(2), std::nullopt);
    }
    // Fifty writes to one field are queued in order, so the read must answer the last one, n49.
    // Nothing may be outstanding afterwards, which shows that the read came after the queued
    // writes and did not overtake them.
    EXPECT_EQ(t.entity->stringValueForFieldForModelId("name", Value(2)).value_or(""), "n49");
    EXPECT_FALSE(t.entity->hasOutstandingWrites());
    // A null value stores NULL, and the read then gives no string instead of an empty one.
    t.entity->writeValueToFieldForModelIdWithModDate(Value(), "name", Value(2), std::nullopt);
    EXPECT_FALSE(t.entity->stringValueForFieldForModelId("name", Value(2)).has_value());
    // Background writing is switched off before the database and its file go out of scope.
    t.manager->setBackgroundWritingEnabled(false);
}

TEST(ZbModelWrites, OpenModelCollectsMasks) {
    TempFile f;
    makeFixture(f);
    TestDatabase t(f.path, false, true);
    auto rows = loadAll(*t.entity);
    ASSERT_TRUE(t.entity->supportsOpenClose());
    auto& r = *rows[0];
    // Closing a model that is not open is allowed and reports no changes.
    EXPECT_EQ(r.setToClosed(), 0u);
    r.open();
    ASSERT_TRUE(r.isOpen());
    // While the model is open the file keeps the old name, but the index is updated at once, so
    // searches can already know a name the row does not hold yet.
    r.setName(std::string("held back"));
    EXPECT_EQ(nameInFile(f, 1), "first");
    EXPECT_EQ(t.index("name")->updates, 1);
    r.writeValueToField(Value(8), "count");  // no change mask: written at once
    EXPECT_EQ(t.entity->intValueForFieldForModelId("count", Value(1)), 8);
    // The mask is read before setToClosed, because closing returns the collected bits and resets
    // them to 0.
    EXPECT_EQ(r.openChangesMask(), kNameChange);
    EXPECT_EQ(r.setToClosed(), kNameChange);
    EXPECT_FALSE(r.isOpen());
    EXPECT_EQ(r.openChangesMask(), 0u);
}

TEST(ZbModelIdentity, CreationEqualityAndFlags) {
    TempFile f;
    makeFixture(f);
    TestDatabase t(f.path, true);
    auto a = ZbModel::makeWithModelIdInDatabase<TestRecord>(Value(1), t.db);
    auto b = ZbModel::makeWithModelIdInDatabase<TestRecord>(Value(1), t.db);
    ASSERT_TRUE(a && b);
    // a and b are separate objects with the same class, id and entity; that makes them equal, and
    // equal models must have equal hashes.
    EXPECT_TRUE(a->isEqual(*b));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_EQ(ZbModel::makeWithModelIdInDatabase<TestRecord>(Value(1), ZbDatabase::noDatabase()), nullptr);
    // Exactly the registered class: its base class has no entity here.
    EXPECT_EQ(ZbModel::makeWithModelIdInDatabase<ZbUuidModel>(Value(1), t.db), nullptr);
    // Creation for a given entity does not look up the class, so it accepts ZbUuidModel. The id
    // and entity match a's, which leaves the class as the reason for being unequal.
    auto other = ZbModel::makeWithModelIdForEntity<ZbUuidModel>(Value(1), t.entity);
    EXPECT_FALSE(a->isEqual(*other));
    // Only b is marked, and a deleted model no longer equals a live one with the same id.
    b->setIsPersisted();
    b->setIsDeleted();
    EXPECT_FALSE(a->isEqual(*b));
    EXPECT_NE(b->description().find("(DATABASE CLOSED)"), std::string::npos);

    // A null id takes the next one; setModelId changes nothing afterwards.
    auto n = ZbModel::makeWithModelIdForEntity<TestRecord>(Value(), t.entity);
    // The table's largest id is 2, so a null id becomes 3. The attempt to set 40 must leave that
    // id in place.
    EXPECT_EQ(n->modelId(), 3u);
    n->setModelId(40);
    EXPECT_EQ(n->modelId(), 3u);

    // a was made before the database became a vault and keeps notifying; v is made afterwards and
    // does not.
    EXPECT_TRUE(a->notifyOfChanges());
    t.db->setIsVault(true);
    auto v = ZbModel::makeWithModelIdInDatabase<TestRecord>(Value(2), t.db);
    EXPECT_FALSE(v->notifyOfChanges());
    // The setter answers whether notifying is on. In a vault it refuses the request, so it returns
    // false and the flag stays off.
    EXPECT_FALSE(v->setNotifyOfChanges(true));
    EXPECT_FALSE(v->notifyOfChanges());

    // Setting and clearing go through the same method, and the bit must follow the argument both
    // ways.
    a->setModelFlagToForFlag(true, 0x1000);
    EXPECT_TRUE(a->modelFlagForFlag(0x1000));
    a->setModelFlagToForFlag(false, 0x1000);
    EXPECT_FALSE(a->modelFlagForFlag(0x1000));
    a->setSkipChangeEntries(true);
    EXPECT_TRUE(a->skipChangeEntries());
    EXPECT_FALSE(a->isOpen());

    auto plain = ZbModel::makeWithModelIdForEntity<ZbModel>(Value(5), t.entity);
    // A plain ZbModel has no uuid, so its description goes straight from the id to the state
    // marks.
    EXPECT_NE(plain->description().find("modelId = 5, (NOT PERSISTED)"), std::string::npos);
    // An uncached model has lost its entity and answers the shared no-database object instead of a
    // null one.
    plain->uncache();
    EXPECT_NE(plain->description().find("(UNCACHED - or DATABASE CLOSED)"), std::string::npos);
    EXPECT_EQ(plain->database(), ZbDatabase::noDatabase());
}

TEST(ZbModelValues, TriValueFlagsAndRecentChange) {
    ZbTriValueFlags f;
    // An unknown flag reads as false, just like one known to be false. knowValueForFlag is what
    // separates them, so callers have to ask it before they trust a false.
    EXPECT_FALSE(f.knowValueForFlag(0x4));
    EXPECT_FALSE(f.valueForFlag(0x4));
    f.setValueForFlag(false, 0x4);
    EXPECT_TRUE(f.knowValueForFlag(0x4));
    EXPECT_FALSE(f.valueForFlag(0x4));
    f.setValueForFlag(true, 0x8);
    // The copy must take both the values and the knowledge of them: 0x8 is true and 0x4 is known
    // to be false.
    ZbTriValueFlags c = f.copy();
    EXPECT_TRUE(c.valueForFlag(0x8) && c.knowValueForFlag(0x4));
    f.setToUnknownForFlag(0x4);
    EXPECT_FALSE(f.knowValueForFlag(0x4));
    EXPECT_FALSE(f.knowValueForFlag(uint64_t{1} << 40));  // above bit 31: never known

    ZbRecentChange r(Value(3), std::nullopt);
    // Without a date the constructor supplies one itself, so the interval is positive.
    EXPECT_GT(r.changeDateAsInterval(), 0);
    r.setChangeDate(platform::Date{5});
    // Setting no date keeps the previous one, so 5 seconds must remain.
    r.setChangeDate(std::nullopt);
    EXPECT_EQ(r.changeDate().seconds, 5);
}

// Every write family of the entity: nothing tried on a read-only connection,
// the row changed on a writable one.
TEST(ZbEntityWrites, WriteFamiliesSkipReadOnlyAndWriteWritable) {
    using Write = std::function<void(TestRecordEntity&, const std::string&)>;
    // The first argument is the new name and the second the row id. The families reach this same
    // change by different entry points.
    const std::string set = "update Records set name=? where rowId=?";
    // Each write puts the given text into the name of row 1. The family's own name serves as that
    // text, so a value left by another family cannot pass as its result.
    struct Family {
        const char* name;
        Write write;
    } families[] = {
        {"executeUpdateWithArgs text", [&](TestRecordEntity& e, const std::string& v) { e.executeUpdateWithArgs(set, Value(Array{Value(v), Value(1)})); }},
        {"executeUpdateWithArgs statement",
         [&](TestRecordEntity& e, const std::string& v) { e.executeUpdateWithArgs(e.sqlForUpdateOfField("name"), Value(Array{Value(v), Value(1)})); }},
        {"executeMultiUpdateWithListOfArgs",
         [&](TestRecordEntity& e, const std::string& v) {
             // Two argument lists run in order on the same row, and the second must win; "first
             // pass" in the file would mean the later list was lost or ran too early.
             e.executeMultiUpdateWithListOfArgs(set, Array{Value(Array{Value("first pass"), Value(1)}), Value(Array{Value(v), Value(1)})});
         }},
        {"executeUpdate", [&](TestRecordEntity& e, const std::string& v) { e.executeUpdate(set, v, 1); }},
        {"update", [&](TestRecordEntity& e, const std::string& v) { e.update(set, v, 1); }},
        {"updateArgs", [&](TestRecordEntity& e, const std::string& v) { e.updateArgs(set, Value(Array{Value(v), Value(1)})); }},
        {"updateWithDataForModelId", [&](TestRecordEntity& e, const std::string& v) { e.updateWithDataForModelId(set, Array{Value(v)}, Value(1)); }},
        {"writeValueToFieldForModelIdWithModDate",
         [&](TestRecordEntity& e, const std::string& v) { e.writeValueToFieldForModelIdWithModDate(Value(v), "name", Value(1), std::nullopt); }},
        {"model writeValueToField",
         [&](TestRecordEntity& e, const std::string& v) {
             auto m = e.modelForId(Value(1));
             // A failed ASSERT leaves only this lambda; the checks after the call still run and
             // report the missing write.
             ASSERT_NE(m, nullptr);
             m->writeValueToField(Value(v), "name");
         }},
    };
    for (bool readOnly : {true, false}) {
        TempFile f;
        makeFixture(f);
        TestDatabase t(f.path, readOnly);
        for (const Family& fam : families) {
            SCOPED_TRACE(std::string(fam.name) + (readOnly ? " read-only" : " writable"));
            // The name is reset from outside the tested database, which works in the read-only
            // round too and gives each family the same start.
            f.exec("update Records set name='first' where modelId=1");
            // Created after the reset and destroyed with each turn of the loop, so the counter
            // covers one family's write alone.
            StatementRuns updates(t.manager->db(), "update");
            fam.write(*t.entity, fam.name);
            EXPECT_FALSE(t.entity->hasOutstandingWrites());
            // The check is for more than zero because a family may run several updates. On a
            // read-only database the count must be 0: the write is not attempted, which is more
            // than a failed attempt leaving the row alone.
            EXPECT_EQ(updates.count() > 0, !readOnly);
            EXPECT_EQ(nameInFile(f, 1), readOnly ? std::string("first") : std::string(fam.name));
        }
    }
    // No id, no write.
    TempFile f;
    makeFixture(f);
    TestDatabase t(f.path, false);
    // A write without an id must be skipped and not applied to some other row; row 1 keeping its
    // name shows it was not touched.
    t.entity->updateWithDataForModelId(set, Array{Value("x")}, Value());
    t.entity->writeValueToFieldForModelIdWithModDate(Value("x"), "name", Value(), std::nullopt);
    EXPECT_EQ(nameInFile(f, 1), "first");
    // No statement, no write: nothing is compiled, run or counted as failed.
    uint32_t errors = t.manager->sqlErrorCount();
    t.entity->executeUpdate(ZbSqlRef(std::string()), "x", 1);
    t.entity->executeUpdateWithArgs(ZbSqlRef(std::string()), Value(Array{Value("x"), Value(1)}));
    EXPECT_FALSE(t.entity->hasOutstandingWrites());
    // The error count is compared with its value before the two calls, so it need not start at
    // zero.
    EXPECT_EQ(t.manager->sqlErrorCount(), errors);
}
