/*
 * Checks the read side of an entity: models as set or array, single models, existence, counts,
 * ids, uuids, column lists and iterators. Most of these families come in three forms, taking loose
 * arguments, an argument array or a ZbQuery, and the tests hold the forms to the same answers on a
 * small photo library. The rest covers the edges: nil against empty arguments, cancelers, the
 * all-models-loaded mark, a closing entity, errors in mid-read and id lists beyond SQLite's
 * bound-value limit. Several tests use the number of cached models to see how far a read got, so
 * they empty the cache first.
 */
#include <gtest/gtest.h>

#include <functional>

#include "DatabaseTestSupport.h"
#include "ZbAssert.h"
#include "ZbIterator.h"
#include "ZbQuery.h"
#include "ZbRidList.h"

using namespace database_test;

namespace {

// Photo 5 has no name.
struct Library : PhotoLibrary {
    explicit Library(int rows = 5) : PhotoLibrary(rows, "null") {}
};

// Sets are sorted here to give a stable order, while the array overload below keeps the order it
// was given so that row order can be tested. A missing result also becomes an empty vector, so
// tests that must tell the two apart compare with nullopt directly.
std::vector<uint64_t> idsOf(const std::optional<ZbModelSet>& models) {
    std::vector<uint64_t> ids;
    if (models)
        for (const auto& m : *models) ids.push_back(m->modelId());
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<uint64_t> idsOf(const std::optional<ZbModelArray>& models) {
    std::vector<uint64_t> ids;
    if (models)
        for (const auto& m : *models) ids.push_back(m->modelId());
    return ids;
}

std::vector<int64_t> numbersOf(const std::optional<platform::ValueSet>& set) {
    std::vector<int64_t> out;
    if (set)
        for (const Value& v : *set) out.push_back(v.longLongValue());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> stringsOf(const std::optional<platform::ValueSet>& set) {
    std::vector<std::string> out;
    if (set)
        for (const Value& v : *set) out.push_back(v.string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string listText(const std::shared_ptr<ZbRidList>& l) { return l ? l->asCommaSeparatedString() : "(nil)"; }

// Counts the statements that start running on a connection.
class Runs {
public:
    // A connection has one trace callback, so a second Runs on the same connection would replace
    // the first, and the end of either stops the counting. The object must also go before the
    // connection closes.
    explicit Runs(sqlite3* db) : m_db(db) { sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &Runs::onRun, this); }
    ~Runs() { sqlite3_trace_v2(m_db, 0, nullptr, nullptr); }
    int count() const { return m_count; }

private:
    static int onRun(unsigned, void* self, void*, void*) {
        ++static_cast<Runs*>(self)->m_count;
        return 0;
    }
    sqlite3* m_db;
    int m_count = 0;
};

}  // namespace

TEST(ZbEntityQueries, VariadicGathersOneArgumentPerQuestionMark) {
    // The gathered array is as long as the clause has question marks. Surplus arguments such as
    // the 7 are dropped and missing ones become null, so {1} for two marks gives {1, null}. "#?"
    // is a single mark that takes a whole collection, and a nil clause takes nothing.
    struct Case {
        ZbQuery::Where where;
        Array given;
        Array want;
    } cases[] = {
        {std::nullopt, {Value(1)}, {}},
        {std::string("isHidden=1"), {}, {}},
        {std::string("uuid in (#?)"), {Value(Array{Value("u1")}), Value(7)}, {Value(Array{Value("u1")})}},
        {std::string("rating=? and name=?"), {Value(1)}, {Value(1), Value()}},
        // Every "?" counts, also one inside a quoted literal.
        {std::string("name='?' and rating=?"), {Value("x"), Value(1)}, {Value("x"), Value(1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where ? *c.where : "(nil)");
        EXPECT_EQ(ZbQuery::gatherArgsArray(c.where, c.given), c.want);
    }
    EXPECT_EQ(ZbQuery::gatherArgs(std::string("a=? and b=?"), nullptr, "t"), (Array{Value(), Value("t")}));
}

TEST(ZbEntityQueries, TheThreeFormsAgree) {
    Library lib;
    auto& e = *lib.db->photos;
    // Photos 3 and 4 have rating 2 and photo 3 is hidden, so photo 4 is the one match and both
    // arguments have to be bound correctly to find it.
    const std::string w = "rating=? and isHidden=?";
    const Array args{Value(2), Value(false)};
    // Builds a new query for each call, so no family is handed one that another has already used.
    auto q = [&] { return ZbQuery::queryFromEntityWhereArgs(lib.db->photos, w, Value(args)); };

    const std::vector<uint64_t> four{4};
    EXPECT_EQ(idsOf(e.modelsWhere(w, 2, false)), four);
    EXPECT_EQ(idsOf(e.modelsWhereArgs(w, Value(args))), four);
    EXPECT_EQ(idsOf(e.modelsFromQuery(q())), four);
    EXPECT_EQ(idsOf(e.arrayOfModelsWhere(w, 2, false)), four);
    EXPECT_EQ(idsOf(e.arrayOfModelsWhereArgs(w, Value(args))), four);
    EXPECT_EQ(idsOf(e.arrayOfModelsFromQuery(q())), four);
    for (ZbModelPtr m : {e.anyModelWhere(w, 2, false), e.anyModelWhereArgs(w, Value(args)), e.anyModelFromQuery(q())}) {
        ASSERT_TRUE(m);
        EXPECT_EQ(m->modelId(), 4u);
    }
    EXPECT_TRUE(e.modelExistsWhere(w, 2, false));
    EXPECT_TRUE(e.modelExistsWhereArgs(w, Value(args)));
    EXPECT_TRUE(e.modelExistsFromQuery(q()));
    EXPECT_FALSE(e.modelExistsWhere(w, 3, true));
    EXPECT_EQ(e.countOfModelsWhere(w, 2, false), 1u);
    EXPECT_EQ(e.countOfModelsWhereArgs(w, Value(args)), 1u);
    EXPECT_EQ(e.countOfModelsFromQuery(q()), 1u);
    EXPECT_EQ(listText(e.modelIdListWhere(w, 2, false)), "4");
    EXPECT_EQ(listText(e.modelIdListWhereArgs(w, Value(args))), "4");
    EXPECT_EQ(listText(e.modelIdListFromQuery(q())), "4");
    EXPECT_EQ(numbersOf(e.modelIdsWhere(w, 2, false)), (std::vector<int64_t>{4}));
    EXPECT_EQ(numbersOf(e.modelIdsWhereArgs(w, Value(args))), (std::vector<int64_t>{4}));
    EXPECT_EQ(numbersOf(e.modelIdsFromQuery(q())), (std::vector<int64_t>{4}));
    EXPECT_EQ(stringsOf(e.modelUuidsWhere(w, 2, false)), (std::vector<std::string>{"u4"}));
    EXPECT_EQ(stringsOf(e.modelUuidsWhereArgs(w, Value(args))), (std::vector<std::string>{"u4"}));
    EXPECT_EQ(stringsOf(e.modelUuidsFromQuery(q())), (std::vector<std::string>{"u4"}));
    // The column's values themselves become members of the list, so the ratings 1,1,2,2,3 collapse
    // to 1,2,3.
    EXPECT_EQ(listText(e.selectDistinctListWhere("rating", std::nullopt)), "1,2,3");
    EXPECT_EQ(listText(e.selectDistinctListWhereArgs("rating", "isHidden=?", Value(Array{Value(false)}))), "1,2,3");
    EXPECT_EQ(listText(e.selectDistinctListFromQuery("rating", ZbQuery::queryFromEntityWhere(lib.db->photos, std::string("isHidden=?"), true))), "2");

    // A nil clause selects every row; rows come in row order as an array.
    EXPECT_EQ(idsOf(e.arrayOfModelsWhere(std::nullopt)), (std::vector<uint64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(e.countOfModelsWhere(std::nullopt), 5u);
    // "#?" takes the collection, a nil argument binds null.
    EXPECT_EQ(listText(e.modelIdListWhere("modelId in (#?) and rating=?", Array{Value(1), Value(3), Value(5)}, 1)), "1");
    EXPECT_TRUE(e.modelExistsWhere("? is null", nullptr));
    // "is" matches null where "=" would not, which finds photo 5.
    EXPECT_EQ(e.countOfModelsWhere("name is ?", nullptr), 1u);
    // No table class here has info columns.
    EXPECT_TRUE(e.infoDictionariesWhere(std::nullopt).isNull());
}

TEST(ZbEntityQueries, NilArgumentsRunNothingAndEmptyArgumentsBindNull) {
    Library lib;
    auto& e = *lib.db->photos;
    // Nil means that no arguments were supplied at all and stops the call before any SQL; an empty
    // array, tested further down, does run.
    const Value nil;
    // A clause with a mark, one without and no clause: the answer to nil must not depend on
    // whether the clause needs a value.
    for (ZbQuery::Where w : {ZbQuery::Where("rating=?"), ZbQuery::Where("isHidden=1"), ZbQuery::Where()}) {
        SCOPED_TRACE(w ? *w : "(nil)");
        Runs runs(lib.main().db());
        // The empty answer differs by family: nullopt for sets and arrays, a null model, false, 0,
        // and for row-id lists an empty list rather than a null pointer.
        EXPECT_EQ(e.modelsWhereArgs(w, nil), std::nullopt);
        EXPECT_EQ(e.arrayOfModelsWhereArgs(w, nil), std::nullopt);
        EXPECT_EQ(e.anyModelWhereArgs(w, nil), nullptr);
        EXPECT_FALSE(e.modelExistsWhereArgs(w, nil));
        EXPECT_EQ(e.countOfModelsWhereArgs(w, nil), 0u);
        EXPECT_EQ(listText(e.modelIdListWhereArgs(w, nil)), "");
        EXPECT_EQ(e.modelIdsWhereArgs(w, nil), std::nullopt);
        EXPECT_EQ(e.modelUuidsWhereArgs(w, nil), std::nullopt);
        // The list starts with an id of its own to show that a call which runs nothing does not
        // clear it either.
        ZbRidList kept;
        kept.setRid(77);
        e.insertIntoRidListIdsForColumnWhereArgs(&kept, "modelId", w, nil);
        EXPECT_EQ(kept.asCommaSeparatedString(), "77");
        // A query whose arguments were never set, and no query at all.
        auto bare = std::make_shared<ZbQuery>();
        bare->setWhere(w);
        EXPECT_EQ(e.modelsFromQuery(bare), std::nullopt);
        EXPECT_EQ(e.countOfModelsFromQuery(bare), 0u);
        EXPECT_EQ(e.countOfModelsFromQuery(nullptr), 0u);
        EXPECT_EQ(listText(e.modelIdListFromQuery(nullptr)), "");
        EXPECT_EQ(e.iteratorFromQuery(nullptr), nullptr);
        EXPECT_EQ(runs.count(), 0);
        EXPECT_FALSE(e.allModelsLoaded());
    }
    // An empty array runs with every "?" null; each such run is a caller's
    // fault, logged and, in a debug build, a failed assertion.
    int asserted = 0;
    // Takes the failed assertions for the rest of this scope and counts them, so that a debug
    // build can run on to the checks.
    ZbScopedAssertionHandler counting([&](const std::string&) { ++asserted; });
    Runs runs(lib.main().db());
    // Comparing with null by "=" is never true, hence 0. The next call gives 0 because no photo
    // lacks a rating, and the third finds the unnamed photo 5.
    EXPECT_EQ(e.countOfModelsWhereArgs("rating=?", Value(Array{})), 0u);
    EXPECT_EQ(e.countOfModelsWhereArgs("rating is ?", Value(Array{})), 0u);
    EXPECT_EQ(e.countOfModelsWhereArgs("name is ?", Value(Array{})), 1u);
    EXPECT_EQ(idsOf(e.modelsWhere("isHidden=1")), (std::vector<uint64_t>{3}));
    EXPECT_EQ(runs.count(), 4);
    // Four statements ran but three had an unfilled mark; "isHidden=1" needs no value and so is no
    // fault.
    EXPECT_EQ(asserted, kZbAssertionsEnabled ? 3 : 0);
}

TEST(ZbEntityQueries, CancelersAndLimits) {
    Library lib;
    auto& e = *lib.db->photos;
    auto cancelled = std::make_shared<ZbKCanceler>();
    cancelled->setCanceled(true);
    // The clause matches all five photos, so an empty answer below can only come from the
    // canceler.
    auto q = ZbQuery::queryFromEntityWithCancelerWhere(lib.db->photos, cancelled, std::string("modelId>?"), 0);
    // The families that honour the canceler read nothing ...
    EXPECT_EQ(e.modelsFromQuery(q), std::nullopt);
    EXPECT_EQ(e.arrayOfModelsFromQuery(q), std::nullopt);
    EXPECT_EQ(listText(e.modelIdListFromQuery(q)), "");
    EXPECT_EQ(e.modelIdsFromQuery(q), std::nullopt);
    EXPECT_EQ(e.modelUuidsFromQuery(q), std::nullopt);
    ZbRidList into;
    e.insertIntoRidListWithCancelerIdsForColumnWhere(&into, cancelled, "modelId", std::nullopt);
    EXPECT_TRUE(into.isEmpty());
    // ... those that run without one read everything.
    EXPECT_EQ(e.countOfModelsFromQuery(q), 5u);
    EXPECT_TRUE(e.modelExistsFromQuery(q));
    EXPECT_TRUE(e.anyModelFromQuery(q));

    // Cancelled part-way: what was read until then.
    e.uncacheAllModels();
    // The cache was emptied just above, so the count reaches 2 once two models are built and the
    // read ends with 2 of 5. Models left over from earlier calls would end it sooner.
    auto afterTwo = std::make_shared<StepCanceler>([&] { return e.cachedModelCount() >= 2; });
    // The empty array is needed even without a clause, since nil arguments would run nothing.
    auto part = ZbQuery::queryFromEntityWithCancelerWhereArgs(lib.db->photos, afterTwo, std::nullopt, Value(Array{}));
    EXPECT_EQ(idsOf(e.modelsFromQuery(part)).size(), 2u);
    EXPECT_FALSE(e.allModelsLoaded());

    // A limit is carried, never applied by a family.
    auto limited = ZbQuery::queryFromEntityLimitWhere(lib.db->photos, 1, std::nullopt);
    EXPECT_TRUE(limited->hasLimit());
    EXPECT_FALSE(ZbQuery::queryFromEntityWhere(lib.db->photos, std::nullopt)->hasLimit());
    EXPECT_EQ(idsOf(e.modelsFromQuery(limited)).size(), 5u);
    EXPECT_EQ(listText(e.modelIdListFromQuery(limited)), "1,2,3,4,5");

    // anyModel stops at the first model.
    e.uncacheAllModels();
    EXPECT_TRUE(e.anyModelWhere(std::nullopt));
    // With the cache emptied beforehand, its count is the number of models this read built.
    EXPECT_EQ(e.cachedModelCount(), 1u);
}

TEST(ZbEntityQueries, AllModelsLoadedOnlyByAWholeReadWithoutClause) {
    Library lib;
    auto& e = *lib.db->photos;
    auto afterTwo = std::make_shared<StepCanceler>([&] { return e.cachedModelCount() >= 2; });
    // The mark promises that the cache holds the whole table. A clause rules it out even when it
    // matches every row, as "modelId>0" does here, and so do a read cut short and an entity that
    // may flush models again.
    struct Case {
        const char* what;
        bool canFlush;
        ZbQuery::Where where;
        std::shared_ptr<ZbKCanceler> canceler;
        bool array;
        bool wantMarked;
    } cases[] = {
        {"whole table", false, std::nullopt, nullptr, false, true},
        {"whole table as array", false, std::nullopt, nullptr, true, true},
        {"with a clause", false, std::string("modelId>0"), nullptr, false, false},
        {"entity that flushes", true, std::nullopt, nullptr, false, false},
        {"cancelled", false, std::nullopt, afterTwo, false, false},
        {"cancelled array", false, std::nullopt, afterTwo, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from nothing: the shared canceler looks at the number of cached models,
        // and a mark left by the case before must not carry over.
        e.uncacheAllModels();
        e.setCanFlushModels(c.canFlush);
        auto q = ZbQuery::queryFromEntityWithCancelerWhereArgs(lib.db->photos, c.canceler, c.where, Value(Array{}));
        if (c.array)
            e.arrayOfModelsFromQuery(q);
        else
            e.modelsFromQuery(q);
        EXPECT_EQ(e.allModelsLoaded(), c.wantMarked);
    }
    e.setCanFlushModels(false);
}

TEST(ZbEntityQueries, ClosingEntityAnswersNoModelsButStillCountsAndTests) {
    Library lib;
    auto& e = *lib.db->photos;
    e.setEntityIsClosing(true);
    EXPECT_EQ(e.modelsWhere(std::nullopt), std::nullopt);
    EXPECT_EQ(e.arrayOfModelsWhere(std::nullopt), std::nullopt);
    EXPECT_EQ(e.anyModelWhere(std::nullopt), nullptr);
    EXPECT_FALSE(e.allModelsLoaded());
    // Existence, counts and id lists hand out no models, so closing does not silence them.
    EXPECT_TRUE(e.modelExistsWhere("modelId=?", 1));
    EXPECT_EQ(e.countOfModelsWhere(std::nullopt), 5u);
    EXPECT_EQ(listText(e.modelIdListWhere(std::nullopt)), "1,2,3,4,5");
    e.setEntityIsClosing(false);
}

TEST(ZbEntityQueries, RowIdListsOfColumns) {
    Library lib;
    auto& e = *lib.db->photos;
    // The caller's list keeps its ids; a null value sets id 0.
    ZbRidList list;
    list.setRid(900);
    // The column may be an expression. Ratings 1,1,2 of photos 1 to 3 become null, null and 2,
    // which set ids 0, 0 and 2 beside the 900 already there.
    e.insertIntoRidListIdsForColumnWhere(&list, "nullif(rating,1)", "modelId<=?", 3);
    EXPECT_EQ(list.asCommaSeparatedString(), "0,2,900");
    // A null list is accepted and the call simply has to return.
    e.insertIntoRidListIdsForColumnWhere(nullptr, "modelId", std::nullopt);
    ZbRidList viaQuery;
    e.insertIntoRidListIdsForColumnFromQuery(&viaQuery, "rating", ZbQuery::queryFromEntityWhere(lib.db->photos, std::string("isHidden=?"), 1));
    EXPECT_EQ(viaQuery.asCommaSeparatedString(), "2");
    // A clause that does not compile gives the empty answers.
    EXPECT_EQ(listText(e.selectDistinctListWhere("noSuchColumn", std::nullopt)), "");
    // A count of 0 therefore does not tell a broken clause from one without matches.
    EXPECT_EQ(e.countOfModelsWhere("noSuchColumn=1"), 0u);
    EXPECT_EQ(e.modelsWhere("noSuchColumn=1"), std::nullopt);

    // A table without a modelId column answers its row ids.
    lib.dir.exec("Main.db", "create table Notes (note text)");
    lib.dir.exec("Main.db", "insert into Notes (rowid, note) values (4,'x'),(9,'y'),(12,'x')");
    // Declares the note column alone, so the entity has no modelId field to read and the ids must
    // come from the rowid: 4 and 12 hold "x".
    struct Notes : ZbEntity {
        Notes(std::shared_ptr<ZbKDatabaseManager> m, const std::shared_ptr<ZbDatabase>& db) : ZbEntity("Notes", std::move(m), db) {
            addFieldWithType("note", kVarchar);
        }
    };
    auto notes = std::make_shared<Notes>(lib.db->databaseManagerForName("Main.db"), lib.db);
    EXPECT_EQ(listText(notes->modelIdListWhere("note=?", "x")), "4,12");
}

TEST(ZbEntityQueries, CaughtExceptionsAnswerWhatWasRead) {
    Library lib;
    auto& e = *lib.db->photos;
    // Errors now raise instead of being returned. The clause below compiles, because abs of the
    // smallest 64-bit integer overflows only when it is evaluated, and the case expression puts
    // that off until photo 3.
    lib.main().setThrowExceptionOnError(true);
    // Row 3 fails to evaluate: stepping there raises.
    const std::string fails = "case when modelId>=3 then abs(-9223372036854775808) else 1 end";
    // Sets and arrays of models drop what they had gathered and answer nullopt, while the id list
    // further down keeps the 1 and 2 read before the error.
    EXPECT_EQ(e.modelsWhere(fails), std::nullopt);
    EXPECT_EQ(e.arrayOfModelsWhere(fails), std::nullopt);
    // A count arrives as one row after the whole scan, so there is no partial number to return.
    EXPECT_EQ(e.countOfModelsWhere(fails), 0u);
    EXPECT_FALSE(e.modelExistsWhere("abs(-9223372036854775808)"));
    EXPECT_EQ(listText(e.modelIdListWhere(fails)), "1,2");
    // The rows built before the failure stay in the identity map.
    EXPECT_TRUE(e.cachedModelForId(1));
    lib.main().setThrowExceptionOnError(false);
    // The connection is free again for the next statement.
    EXPECT_EQ(e.countOfModelsWhere(std::nullopt), 5u);
}

TEST(ZbEntityQueries, IdListsAboveTheBoundValueLimit) {
    Library lib(3000);
    auto& e = *lib.db->photos;
    // Lowers the limit on this connection to 100 bound values, so the 1451 ids collected below
    // cannot each have a placeholder of their own.
    sqlite3_limit(lib.main().db(), SQLITE_LIMIT_VARIABLE_NUMBER, 100);
    auto ids = std::make_shared<ZbRidList>();
    for (uint64_t i = 2; i <= 2900; i += 2) ids->setRid(i);
    ids->setRid(99999);  // no such row
    // The even numbers from 2 to 2900 make 1450 ids, and 99999 adds nothing to the count.
    EXPECT_EQ(e.countOfModelsWhere("modelId in (#?)", ids), 1450u);
    // The value after the list must still reach its own mark: of the listed photos only photo 4
    // has rating 2.
    EXPECT_EQ(e.countOfModelsWhere("modelId in (#?) and rating=?", ids, 2), 1u);
    EXPECT_EQ(e.modelIdListWhere("modelId in (#?)", ids)->count(), 1450u);
    EXPECT_EQ(idsOf(e.modelsWhere("modelId in (#?)", ids)).size(), 1450u);
    EXPECT_EQ(numbersOf(e.modelIdsWhere("modelId in (#?)", ids)).size(), 1450u);
}

TEST(ZbEntityQueries, IteratorFromQuerySetsTheQuerysEntity) {
    Library lib;
    // The query is made for another entity on purpose. The call below overwrites that entity in
    // the caller's own object, so a query shared between entities would change under its other
    // users.
    auto q = ZbQuery::queryFromEntityWhere(lib.db->admin, std::string("rating>?"), 1);
    auto it = lib.db->photos->iteratorFromQuery(q);
    ASSERT_TRUE(it);
    EXPECT_EQ(q->entity(), lib.db->photos);
    // Ratings above 1 are 2, 2 and 3, so the rows counted come from Photos.
    EXPECT_EQ(it->count(), 3u);
    auto viaWhere = lib.db->photos->iteratorWhere("rating=?", 1);
    ASSERT_TRUE(viaWhere);
    EXPECT_EQ(viaWhere->count(), 2u);
    EXPECT_EQ(viaWhere->query()->entity(), lib.db->photos);
}
