// The entity's memory-filter registries and the query families that answer a
// registered clause through its filter.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "FilterTestSupport.h"
#include "ZbModel.h"
#include "ZbRelationshipCache.h"

using namespace filter_test;

namespace {

// Seven rows without nulls in the columns the clauses below test.
const char* const kRows =
    "insert into Rows (modelId,uuid,name,isInTrash,isHidden,isFavorite,albumSubclass,folderUuid,projectUuid,isOriginal,"
    "thumbnailsCurrent,thumbnailRendered,folderType) values "
    "(1,'u1','Alpha',0,0,1,2,'f1','p1',1,0,1,10),"
    "(2,'u2','beta',0,1,0,3,'f1','p1',0,1,100,20),"
    "(3,'u3','Gamma',1,0,1,1,'f2','p2',0,0,50,30),"
    "(4,'u4','delta',0,0,0,2,'f2','p2',1,0,100,40),"
    "(5,'u5','Epsilon',1,1,0,3,'f3','p3',0,1,1,50),"
    "(6,'u6','zeta',0,0,1,3,'f3','p1',0,0,100,60),"
    "(7,'u7','eta',0,0,1,2,'f1','p3',0,1,50,70);";

// Answered from the indexes alone, from indexes and one other test, and
// from no index at all.
const char* const kInTrashAlbums = "isInTrash=1 and albumSubclass in (2,3)";
// The "#?" placeholder takes a whole array as its one argument. With f1 and f3 it gives rows
// 1,2,5,6,7; row 5 is in the trash and row 2 is hidden, which leaves 1,6,7.
const char* const kVisibleInFolders = "folderUuid in (#?) and isInTrash=0 and isHidden=0";
// Neither uuid nor name has a row-id index. SQLite's like ignores ASCII case, so "%TA" matches
// beta and zeta but not Alpha or Gamma. The doubled backslash is a single one in the SQL.
const char* const kNamedAmong = "uuid in (#?) and name like ? escape '\\'";
// isFavorite has no row-id index, so the indexes can only narrow the candidates. Favorites are
// 1,3,6,7, and row 3 is in the trash.
const char* const kFavorites = "isFavorite=1 and isInTrash=0";
// Both columns are indexed, so the or and the <> are answered from lists too. The left side gives
// 1,3 (4 and 6 are at 100), the right side gives 1,5, and together they make 1,3,5.
const char* const kThumbnailsToRender = "(thumbnailsCurrent=0 and thumbnailRendered<>100) or thumbnailRendered=1";
// For p1 the project gives 1,2,6, and isOriginal=0 removes row 1.
const char* const kProjectVersions = "projectUuid=? and isOriginal=0 and isInTrash=0";
// The unindexed test comes last, so an empty folder list can end the chain before that test is
// needed. For f1 the folder gives 1,2,7 and row 2 is not a favorite.
const char* const kFavoritesInFolder = "folderUuid=? and isInTrash=0 and isFavorite=1";

const std::vector<std::string> kFixedClauses = {kInTrashAlbums,       kVisibleInFolders, kNamedAmong,       kFavorites,
                                                kThumbnailsToRender, kProjectVersions,  kFavoritesInFolder};

// Collecting the ids in a ZbRidList makes the text independent of the order in which the set is
// walked.
std::string idsOfModels(const std::optional<ZbModelSet>& models) {
    if (!models) return "<nil>";
    ZbRidList ids;
    for (const auto& m : *models) ids.setRid(m->modelId());
    return ids.asCommaSeparatedString();
}

// Going through a set drops order and duplicates, so this helper cannot show a wrong order or a
// repeated model in the array.
std::string idsOfArray(const std::optional<ZbModelArray>& models) {
    if (!models) return "<nil>";
    return idsOfModels(ZbModelSet(models->begin(), models->end()));
}

std::string idsOfNumbers(const std::optional<ValueSet>& numbers) {
    if (!numbers) return "<nil>";
    return ZbRidList::listFromNumbers(Value(*numbers))->asCommaSeparatedString();
}

// Sorted, so that the set's own order does not reach the comparison.
std::string textOf(const std::optional<ValueSet>& strings) {
    if (!strings) return "<nil>";
    std::vector<std::string> items;
    for (const Value& v : *strings) items.push_back(v.string());
    std::sort(items.begin(), items.end());
    std::string out;
    for (const std::string& s : items) out += (out.empty() ? "" : ",") + s;
    return out;
}

// Every family's answer for one clause, with nil and empty answers alike
// (how the paths differ there is tested on its own below).
struct Answers {
    // The order matters: answersOf and the expected value in the first test fill these members by
    // position.
    std::string models, arrayOfModels, count, selectDistinct, modelIdList, modelIds, uuids;
    bool operator==(const Answers&) const = default;
};

// GoogleTest uses this operator to print both sides when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Answers& a) {
    return out << "models " << a.models << ", array " << a.arrayOfModels << ", count " << a.count << ", distinct " << a.selectDistinct
               << ", idList " << a.modelIdList << ", ids " << a.modelIds << ", uuids " << a.uuids;
}

std::string emptyForNil(const std::string& s) { return s == "<nil>" ? "" : s; }

// The two list families go without emptyForNil, so they must return a list even when nothing
// matches; a null one would show as "<nil>" and fail the comparison.
Answers answersOf(ZbEntity& e, const std::string& where, const Value& args) {
    return {emptyForNil(idsOfModels(e.modelsWhereArgs(where, args))),
            emptyForNil(idsOfArray(e.arrayOfModelsWhereArgs(where, args))),
            std::to_string(e.countOfModelsWhereArgs(where, args)),
            idsOf(e.selectDistinctListWhereArgs(ZbModelId, where, args)),
            idsOf(e.modelIdListWhereArgs(where, args)),
            emptyForNil(idsOfNumbers(e.modelIdsWhereArgs(where, args))),
            emptyForNil(textOf(e.modelUuidsWhereArgs(where, args)))};
}

// The statements the id families run for the clause.
int idFamilyStatements(const FilterLibrary& library, const std::string& where, const Value& args) {
    // Only the count is wanted, so the four results are dropped. The uuid and model families are
    // left out because they follow other rules about when SQL runs.
    StatementCounter counter(library.connection());
    library.entity->countOfModelsWhereArgs(where, args);
    library.entity->selectDistinctListWhereArgs(ZbModelId, where, args);
    library.entity->modelIdListWhereArgs(where, args);
    library.entity->modelIdsWhereArgs(where, args);
    return counter.count();
}

struct Case {
    const char* clause;
    // The outer array has one entry per placeholder; an inner array is the value of a "#?".
    Value args;
    // Ascending and comma-separated, the form that ZbRidList prints.
    const char* ids;
    bool indexesOnly;  // the id families run no SQL even before models are loaded
};

// The last two cases share a clause but differ in indexesOnly: folder f1 leaves candidates whose
// isFavorite must be read, while "nowhere" leaves none. The empty inner array covers a "#?" with
// no values, which matches no row.
std::vector<Case> cases() {
    return {
        {kInTrashAlbums, Value(Array{}), "5", true},
        {kVisibleInFolders, Value(Array{Value(Array{Value("f1"), Value("f3")})}), "1,6,7", true},
        {kVisibleInFolders, Value(Array{Value(Array{})}), "", true},
        {kNamedAmong, Value(Array{Value(Array{Value("u1"), Value("u2"), Value("u3"), Value("u6")}), Value("%TA")}), "2,6", false},
        {kFavorites, Value(Array{}), "1,6,7", false},
        {kThumbnailsToRender, Value(Array{}), "1,3,5", true},
        {kProjectVersions, Value(Array{Value("p1")}), "2,6", true},
        {kProjectVersions, Value(Array{Value("p9")}), "", true},
        {kFavoritesInFolder, Value(Array{Value("f1")}), "1,7", false},
        {kFavoritesInFolder, Value(Array{Value("nowhere")}), "", true},
    };
}

// The uuids of rows "1,2" are "u1,u2".
std::string uuidsFor(const std::string& ids) {
    // Each comma becomes ",u", so "1,6,7" gives "u1,u6,u7". An empty list must return early, or it
    // would come out as a lone "u".
    if (ids.empty()) return "";
    std::string out = "u";
    for (char c : ids) out += c == ',' ? std::string(",u") : std::string(1, c);
    return out;
}

// One more than the number of commas: "1,6,7" has two and gives "3". Empty text needs its own
// case, since it would otherwise count as one.
std::string countOf(const std::string& ids) { return ids.empty() ? "0" : std::to_string(std::count(ids.begin(), ids.end(), ',') + 1); }

// The same rows twice: one table class registers the clauses, the other
// does not, so its families answer by SQL.
class RegisteredClauses : public ::testing::Test {
protected:
    FilterLibrary registered{kRows, true, "modelId", kFixedClauses};
    // The defaults give it the same indexes and index ids, so registration is the sole difference
    // in setup between the two.
    FilterLibrary plain{kRows};
};

TEST_F(RegisteredClauses, FamiliesAnswerAsTheSameClauseRunAsSql) {
    // The first pass runs with models uncached before each case, the second with the whole table
    // in memory.
    for (int loaded = 0; loaded < 2; ++loaded) {
        if (loaded) {
            registered.loadAll();
            plain.loadAll();
            // Without this mark the second pass would not be testing the fully loaded path.
            ASSERT_TRUE(registered.entity->allModelsLoaded());
        }
        for (const Case& c : cases()) {
            SCOPED_TRACE(std::string(c.clause) + " " + c.args.description() + (loaded ? " (all loaded)" : ""));
            // These two checks prove that the libraries really take different paths; otherwise
            // equal answers would show nothing.
            ASSERT_TRUE(registered.entity->entityMemoryFilterForWhere(c.clause));
            ASSERT_FALSE(plain.entity->entityMemoryFilterForWhere(c.clause));
            // With every model cached nothing runs SQL; with none cached the
            // clauses with a test outside the indexes do.
            if (!loaded) registered.entity->uncacheAllModels();
            // Counted before answersOf runs, because the model families there load the matching
            // rows and could hide a statement.
            int statements = idFamilyStatements(registered, c.clause, c.args);
            // Tested in both directions: a clause that needs SQL must run at least one statement,
            // and one that does not must run none.
            EXPECT_EQ(statements == 0, loaded || c.indexesOnly) << statements;

            Answers sql = answersOf(*plain.entity, c.clause, c.args);
            // SQL's answer is first held against the literal ids, so a mistake shared by both
            // paths would still fail.
            EXPECT_EQ(sql, (Answers{c.ids, c.ids, countOf(c.ids), c.ids, c.ids, c.ids, uuidsFor(c.ids)}));
            EXPECT_EQ(answersOf(*registered.entity, c.clause, c.args), sql);
        }
    }
}

TEST_F(RegisteredClauses, AndChainStoppingAtAnEmptyIndexTermRunsNoSql) {
    Value args(Array{Value("nowhere")});
    // With the table loaded, a count of zero would be no evidence that the chain stopped early.
    ASSERT_FALSE(registered.entity->allModelsLoaded());
    StatementCounter counter(registered.connection());
    // For no match the set form returns nil, while the array form below returns an empty array.
    EXPECT_FALSE(registered.entity->modelsWhereArgs(kFavoritesInFolder, args));
    auto array = registered.entity->arrayOfModelsWhereArgs(kFavoritesInFolder, args);
    ASSERT_TRUE(array);
    EXPECT_TRUE(array->empty());
    EXPECT_EQ(registered.entity->countOfModelsWhereArgs(kFavoritesInFolder, args), 0u);
    EXPECT_EQ(idsOf(registered.entity->modelIdListWhereArgs(kFavoritesInFolder, args)), "");
    EXPECT_EQ(idsOfNumbers(registered.entity->modelIdsWhereArgs(kFavoritesInFolder, args)), "");
    EXPECT_EQ(counter.count(), 0) << (counter.texts().empty() ? "" : counter.texts().front());
    // The other term alone would have needed SQL.
    EXPECT_EQ(idsOf(registered.entity->modelIdListWhereArgs(kFavoritesInFolder, Value(Array{Value("f1")}))), "1,7");
    // Also shows that the counter is listening, which gives the zero above its meaning.
    EXPECT_GT(counter.count(), 0);
}

// Where the filter's answer and SQL's differ on nothing and nil.
TEST_F(RegisteredClauses, NilAndEmptyAnswersFollowThePath) {
    // No row has project p9, so both paths find nothing and only the form of the answer differs.
    Value nothing(Array{Value("p9")});
    auto fromFilter = registered.entity->arrayOfModelsWhereArgs(kProjectVersions, nothing);
    ASSERT_TRUE(fromFilter);
    EXPECT_TRUE(fromFilter->empty());
    EXPECT_FALSE(plain.entity->arrayOfModelsWhereArgs(kProjectVersions, nothing));
    // modelIds: an empty set from the filter, nil by SQL.
    EXPECT_EQ(idsOfNumbers(registered.entity->modelIdsWhereArgs(kProjectVersions, nothing)), "");
    EXPECT_EQ(idsOfNumbers(plain.entity->modelIdsWhereArgs(kProjectVersions, nothing)), "<nil>");
    // A nil argument array runs no SQL, while the filter is handed it as it is.
    EXPECT_EQ(idsOfModels(registered.entity->modelsWhereArgs(kInTrashAlbums, Value())), "5");
    EXPECT_EQ(idsOfModels(plain.entity->modelsWhereArgs(kInTrashAlbums, Value())), "<nil>");
    // The clause has no placeholders, so the filter can work without arguments; the one match is
    // row 5.
    EXPECT_EQ(registered.entity->countOfModelsWhereArgs(kInTrashAlbums, Value()), 1u);
    EXPECT_EQ(plain.entity->countOfModelsWhereArgs(kInTrashAlbums, Value()), 0u);
}

TEST_F(RegisteredClauses, SelectDistinctListUsesTheFilterOnlyForTheIndexedIdColumn) {
    Value args(Array{Value("p1")});
    StatementCounter counter(registered.connection());
    EXPECT_EQ(idsOf(registered.entity->selectDistinctListWhereArgs(ZbModelId, kProjectVersions, args)), "2,6");
    // No model has been loaded yet, so the ids came from the indexes alone.
    EXPECT_EQ(counter.count(), 0);
    registered.entity->selectDistinctListWhereArgs(ZbUuid, kProjectVersions, args);
    // An ASSERT, because the next line reads the first text and would be out of range if nothing
    // had run.
    ASSERT_EQ(counter.count(), 1);
    EXPECT_NE(counter.texts()[0].find("select distinct uuid"), std::string::npos) << counter.texts()[0];
}

TEST_F(RegisteredClauses, ModelUuidsRunSqlUntilEveryModelIsLoaded) {
    Value args(Array{Value("p1")});
    {
        // The block ends this counter before loadAll, so the loading is not counted, and before
        // the second counter takes over the connection's trace callback.
        StatementCounter counter(registered.connection());
        EXPECT_EQ(textOf(registered.entity->modelUuidsWhereArgs(kProjectVersions, args)), "u2,u6");
        EXPECT_EQ(counter.count(), 1);
    }
    registered.loadAll();
    StatementCounter counter(registered.connection());
    EXPECT_EQ(textOf(registered.entity->modelUuidsWhereArgs(kProjectVersions, args)), "u2,u6");
    // Here nothing found is nil even on the in-memory path, unlike modelIdsWhereArgs, which gives
    // an empty set from the filter.
    EXPECT_EQ(textOf(registered.entity->modelUuidsWhereArgs(kProjectVersions, Value(Array{Value("p9")}))), "<nil>");
    EXPECT_EQ(counter.count(), 0);
}

// Distinct values as sorted text, numbers and strings alike.
std::string distinctText(const std::optional<ValueSet>& values) {
    if (!values) return "<nil>";
    std::vector<std::string> items;
    // Value holds either kind, so numbers are turned into text before sorting. The order is that
    // of text: 1, 100 and 50 come out as "1,100,50".
    for (const Value& v : *values) items.push_back(v.isString() ? v.string() : std::to_string(v.longLongValue()));
    std::sort(items.begin(), items.end());
    std::string out;
    for (const std::string& s : items) out += (out.empty() ? "" : ",") + s;
    return out;
}

TEST_F(RegisteredClauses, SelectDistinctAnswersFromLoadedModelsOnceAllAreLoaded) {
    // Column and clause vary separately, so the selected column is often not one that the clause
    // tests. For p1 the rows are 2 and 6, whose folders are f1 and f3.
    struct Case {
        const char* column;
        const char* clause;
        Value args;
        const char* want;
    } cases[] = {
        {"folderUuid", kProjectVersions, Value(Array{Value("p1")}), "f1,f3"},
        {"name", kFavorites, Value(Array{}), "Alpha,eta,zeta"},
        {"albumSubclass", kInTrashAlbums, Value(Array{}), "3"},
        {"thumbnailRendered", kVisibleInFolders, Value(Array{Value(Array{Value("f1"), Value("f3")})}), "1,100,50"},
        // Models read their id as a number under another name.
        {ZbModelId, kFavoritesInFolder, Value(Array{Value("f1")}), "1,7"},
        {ZbUuid, kNamedAmong, Value(Array{Value(Array{Value("u1"), Value("u2"), Value("u6")}), Value("%TA")}), "u2,u6"},
        {"projectUuid", kProjectVersions, Value(Array{Value("p9")}), "<nil>"},
    };
    for (int loaded = 0; loaded < 2; ++loaded) {
        // Only the registered library is loaded; the plain one goes on answering by SQL as the
        // reference.
        if (loaded) registered.loadAll();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.column) + " where " + c.clause + (loaded ? " (all loaded)" : ""));
            EXPECT_EQ(distinctText(plain.entity->selectDistinctWhereArgs(c.column, c.clause, c.args)), c.want);
            // Made inside the loop, so each case starts from zero and the previous counter is gone
            // before this one registers.
            StatementCounter counter(registered.connection());
            EXPECT_EQ(distinctText(registered.entity->selectDistinctWhereArgs(c.column, c.clause, c.args)), c.want);
            // Exactly one statement before loading, even for clauses whose ids the indexes could
            // give alone.
            EXPECT_EQ(counter.count(), loaded ? 0 : 1);
        }
    }
    // A clause without a registered filter still runs its SQL.
    StatementCounter counter(registered.connection());
    // Every model is loaded by now, so it is the missing registration that makes this run SQL.
    // Rows 2 and 5 are hidden, in folders f1 and f3.
    EXPECT_EQ(distinctText(registered.entity->selectDistinctWhereArgs("folderUuid", "isHidden=1", Value(Array{}))), "f1,f3");
    EXPECT_EQ(counter.count(), 1);
}

TEST_F(RegisteredClauses, SelectDistinctFromMemoryReadsTheCachedModels) {
    // Must come before the planted value, as selectDistinct reads from models only once all of
    // them are loaded.
    registered.loadAll();
    // A value the row does not hold shows that the model answered.
    registered.row(2)->cacheColumn(9, Value("changed"));
    // Ties the bare index above to its column, so reordering kColumns fails here and not with a
    // puzzling answer below.
    ASSERT_EQ(std::string(kColumns[9].name), "folderUuid");
    Value args(Array{Value("p1")});
    // Row 2 still matches, since the clause tests projectUuid and not the changed folder. SQL
    // would have given "f1,f3".
    EXPECT_EQ(distinctText(registered.entity->selectDistinctWhereArgs("folderUuid", kProjectVersions, args)), "changed,f3");
    // The query form takes the same path.
    auto query = ZbQuery::queryFromEntityWhereArgs(registered.entity, std::string(kProjectVersions), args);
    // The planted value appears again, so the query object was not turned into SQL either.
    EXPECT_EQ(distinctText(registered.entity->selectDistinctFromQuery("folderUuid", query)), "changed,f3");
}

// The id families take the filter only when the row-id index table's lists
// hold model ids.
TEST(RegisteredClausesOtherIndexes, IdFamiliesRunSqlUnlessTheIndexesHoldModelIds) {
    // With "folderType" the lists hold 10 to 70 instead of the ids 1 to 7, so they cannot be
    // combined with model ids. The third setup has no lists at all.
    struct Setup {
        bool withIndexes;
        const char* indexIds;
        bool idFamiliesUseFilter;
    } setups[] = {{true, "modelId", true}, {true, "folderType", false}, {false, "modelId", false}};
    for (const Setup& s : setups) {
        SCOPED_TRACE(std::string(s.withIndexes ? "index table of " : "no index table ") + s.indexIds);
        FilterLibrary library(kRows, s.withIndexes, s.indexIds, kFixedClauses);
        // With the models loaded, kFavorites needs no SQL for its unindexed test, so a statement
        // can only come from the rule about index ids.
        library.loadAll();
        EXPECT_EQ(idFamilyStatements(library, kFavorites, Value(Array{})) == 0, s.idFamiliesUseFilter);
        // The answer must be right on either path: rows 1, 6 and 7.
        EXPECT_EQ(library.entity->countOfModelsWhereArgs(kFavorites, Value(Array{})), 3u);
    }
}

// A models run without a clause marks every model loaded when the entity
// cannot flush or has registered a filter; nothing else marks.
TEST(RegisteredClausesMarking, WholeTableRunsMarkEveryModelLoaded) {
    struct Case {
        bool registers;
        bool canFlush;
        // nullopt means a run over the whole table.
        std::optional<std::string> clause;
        bool arrayForm;
        // The second case is the one whole-table run that leaves no mark: models can be flushed
        // and no filter is registered. The last two show that a registered clause does not mark,
        // even when flushing is off.
        bool marked;
    } cases[] = {
        {false, false, std::nullopt, false, true},  {false, true, std::nullopt, false, false}, {true, true, std::nullopt, false, true},
        {true, true, std::nullopt, true, true},     {true, true, "isInTrash=0", false, false},  {true, false, kFavorites, false, false},
        {true, false, kFavorites, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.registers ? "registered, " : "") + (c.canFlush ? "flushes, " : "") + c.clause.value_or("<nil>") +
                     (c.arrayForm ? ", array" : ""));
        FilterLibrary library(kRows, true, "modelId", c.registers ? kFixedClauses : std::vector<std::string>{});
        // Set before the query, because the query is what decides whether to mark.
        library.entity->setCanFlushModels(c.canFlush);
        EXPECT_EQ(library.entity->hasEntityMemoryFilters(), c.registers);
        if (c.arrayForm) {
            library.entity->arrayOfModelsWhereArgs(c.clause, Value(Array{}));
        } else {
            library.entity->modelsWhereArgs(c.clause, Value(Array{}));
        }
        EXPECT_EQ(library.entity->allModelsLoaded(), c.marked);
    }
}

// ---- Registries ----

class MemoryFilterRegistries : public ::testing::Test {
protected:
    // Given no fixed clauses, so the registries start empty and each test fills them itself.
    FilterLibrary library{kRows};
    ZbEntity& entity() { return *library.entity; }
};

TEST_F(MemoryFilterRegistries, RegisteredClausesAreKeyedByTheirExactText) {
    EXPECT_FALSE(entity().hasEntityMemoryFilters());
    // Outside the grammar: nothing registered, and no registry made for it.
    EXPECT_FALSE(entity().registerEntityMemoryFilterForWhere("albumSubclass>2"));
    EXPECT_FALSE(entity().entityMemoryFilterForWhere("albumSubclass>2"));
    EXPECT_FALSE(entity().registerEntityMemoryFilterForWhere(std::nullopt));
    EXPECT_FALSE(entity().hasEntityMemoryFilters());

    ZbEntityMemoryFilterPtr f = entity().registerEntityMemoryFilterForWhere(kFavorites);
    ASSERT_TRUE(f);
    EXPECT_TRUE(entity().hasEntityMemoryFilters());
    EXPECT_EQ(entity().entityMemoryFilterForWhere(kFavorites), f);
    // The key is the text as written: a doubled blank, a trailing blank or an upper-case AND each
    // misses, though SQL would read them the same.
    EXPECT_FALSE(entity().entityMemoryFilterForWhere("isFavorite=1 and  isInTrash=0"));
    EXPECT_FALSE(entity().entityMemoryFilterForWhere("isFavorite=1 and isInTrash=0 "));
    EXPECT_FALSE(entity().entityMemoryFilterForWhere("isFavorite=1 AND isInTrash=0"));
    EXPECT_FALSE(entity().entityMemoryFilterForWhere(std::nullopt));
    // A later registration of the text replaces the filter.
    ZbEntityMemoryFilterPtr again = entity().registerEntityMemoryFilterForWhere(kFavorites);
    ASSERT_TRUE(again);
    // Registering compiles a new filter and does not hand back the first, which stays valid for as
    // long as the caller holds it.
    EXPECT_NE(again, f);
    EXPECT_EQ(entity().entityMemoryFilterForWhere(kFavorites), again);
    // The unregistered clause with the extra blank still runs as SQL.
    EXPECT_EQ(idsOfModels(entity().modelsWhereArgs("isFavorite=1 and  isInTrash=0", Value(Array{}))), "1,6,7");
}

TEST_F(MemoryFilterRegistries, FiltersMadeOnDemandAreKeptApartFromRegisteredOnes) {
    ZbEntityMemoryFilterPtr registered = entity().registerEntityMemoryFilterForWhere(kFavorites);
    // The on-demand lookup finds a registered filter first and does not compile a second one for
    // the same text.
    EXPECT_EQ(entity().inMemoryFilterForWhere(kFavorites), registered);

    ZbEntityMemoryFilterPtr made = entity().inMemoryFilterForWhere("isHidden=1");
    ASSERT_TRUE(made);
    // The same pointer, so the filter was kept from the first call and not compiled again.
    EXPECT_EQ(entity().inMemoryFilterForWhere("isHidden=1"), made);
    // Made on demand, it does not answer the query families.
    EXPECT_FALSE(entity().entityMemoryFilterForWhere("isHidden=1"));
    ZbModelArray all;
    for (uint64_t id = 1; id <= 7; ++id) all.push_back(library.row(id));
    // The filter is applied straight to a list of models here, without any query; rows 2 and 5 are
    // hidden.
    EXPECT_EQ(idsOfModels(made->setOfModelsPassingFilterWithArgs(all, Value(Array{}))), "2,5");

    // A comparison outside the grammar gives null, and asking on demand does not register it
    // either.
    EXPECT_FALSE(entity().inMemoryFilterForWhere("isHidden>1"));
    EXPECT_FALSE(entity().inMemoryFilterForWhere(std::nullopt));
    EXPECT_FALSE(entity().entityMemoryFilterForWhere("isHidden>1"));
}

TEST(MemoryFilterRegistriesWithoutMaker, NothingIsCompiled) {
    // With no manager, database or index table class, there is no maker for the entity to fall
    // back on.
    auto entity = std::make_shared<FilterRowEntity>(nullptr, nullptr, nullptr);
    EXPECT_FALSE(entity->registerEntityMemoryFilterForWhere(kFavorites));
    EXPECT_FALSE(entity->inMemoryFilterForWhere(kFavorites));
    EXPECT_FALSE(entity->hasEntityMemoryFilters());
    // A maker of its own serves as well as the database's.
    entity->setMemoryFilterMaker(&ZbModelFilter::makeMemoryFilterForEntityWhere);
    EXPECT_TRUE(entity->registerEntityMemoryFilterForWhere(kFavorites));
    // The cast shows that the filter came from the maker just set.
    EXPECT_TRUE(std::dynamic_pointer_cast<ZbModelFilter>(entity->entityMemoryFilterForWhere(kFavorites)));
}

// The registries are first needed by querying threads: each is made once,
// and every thread gets usable filters and the one cache of a pair.
TEST(MemoryFilterRegistriesConcurrent, FirstUseFromManyThreads) {
    FilterLibrary library(kRows, true, "modelId", {kFavorites});
    // Loaded up front, so the threads answer kFavorites from memory.
    library.loadAll();
    // None of these texts is registered: "isFavorite=1" is a different key from kFavorites. The
    // threads therefore race to create them on demand.
    const std::vector<std::string> clauses = {"isHidden=1", "isInTrash=0 and isHidden=0", "albumSubclass in (2,3)", "isFavorite=1"};
    constexpr int kThreads = 8;
    // One slot per thread in both vectors, so the threads write to separate elements and need no
    // lock. The main thread reads them after the joins.
    std::vector<std::shared_ptr<ZbRelationshipCache>> caches(kThreads);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, since the loop variable goes on changing while
        // the thread runs.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                for (const std::string& clause : clauses) {
                    if (!library.entity->inMemoryFilterForWhere(clause)) ++failures[t];
                }
                if (idsOfModels(library.entity->modelsWhereArgs(kFavorites, Value(Array{}))) != "1,6,7") ++failures[t];
                // Each round overwrites the slot, so the comparison after the joins sees the cache
                // from each thread's last round.
                caches[t] = library.entity->createRelationshipCacheForFieldNameForKeyFieldIsOneToOne("modelId", "folderUuid", false);
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0) << "thread " << t;
        // Equal pointers mean that the threads share one cache object for the pair of fields, not
        // equal copies.
        EXPECT_EQ(caches[t], caches[0]);
    }
    // The plain lookup must find the same object, so the cache the threads were given is the one
    // the entity kept.
    EXPECT_EQ(library.entity->relationshipCacheForFieldNameForKeyField("modelId", "folderUuid"), caches[0]);
    for (const std::string& clause : clauses) {
        ZbEntityMemoryFilterPtr kept = library.entity->inMemoryFilterForWhere(clause);
        // Once the race is over, repeated lookups must settle on a single kept filter for each
        // clause.
        EXPECT_EQ(library.entity->inMemoryFilterForWhere(clause), kept) << clause;
    }
}

}  // namespace
