// The uuid look-ups of the model classes: cache first, then as few
// statements binding as few values as the operation allows, and lists
// longer than the connection's bound-value limit.

#include <gtest/gtest.h>

#include <functional>

#include "ClassSideFixture.h"

using namespace class_side_test;

namespace {

// These overloads turn each kind of result into text, so one table of cases can hold calls with
// different return types. nil stands for no value or a null pointer, while values 0 and list 0
// stand for a collection that exists but is empty; the expected texts depend on that difference.
std::string describe(const std::optional<ZbModelSet>& v) { return v ? "set " + AlbumLibrary::ids(*v) : "nil"; }
std::string describe(const std::optional<ZbModelArray>& v) { return v ? "array " + AlbumLibrary::ids(*v) : "nil"; }
std::string describe(const ZbModelPtr& v) { return v ? "model" : "nil"; }
std::string describe(const Value& v) { return v.isNull() ? "nil" : v.description(); }
std::string describe(const ValueSet& v) { return "values " + std::to_string(v.size()); }
std::string describe(const std::shared_ptr<ZbRidList>& v) { return v ? "list " + std::to_string(v->count()) : "nil"; }

TEST(UuidLookupsTest, EmptyInputAndThePlaceholderAnswerWithoutAStatement) {
    AlbumLibrary lib;
    const auto& none = ZbDatabase::noDatabase();
    const Value empty{Array{}};
    const Value some{AlbumLibrary::uuids({1, 2})};
    const Value ids{Array{Value(1), Value(2)}};
    struct Case {
        const char* name;
        std::function<std::string()> run;
        const char* expected;
    };
    // Model look-ups answer nil when there is nothing to find, while the look-ups of ids and uuids
    // answer an empty set or list; modelUuidsFromDatabaseWhere is the exception and gives nil. The
    // two SmartAlbum cases pass real uuids and the real database and must still answer without a
    // statement.
    const Case cases[] = {
        {"modelForUuid nil", [&] { return describe(Album::modelForUuidFromDatabase(std::nullopt, lib.db)); }, "nil"},
        {"modelForUuid placeholder", [&] { return describe(Album::modelForUuidFromDatabase(std::string("u1"), none)); }, "nil"},
        {"modelsForUuids empty", [&] { return describe(Album::modelsForUuidsFromDatabase(empty, lib.db)); }, "nil"},
        {"modelsForUuids placeholder", [&] { return describe(Album::modelsForUuidsFromDatabase(some, none)); }, "nil"},
        {"orderedModelsForUuids empty", [&] { return describe(Album::orderedModelsForUuidsFromDatabase(empty, lib.db)); }, "nil"},
        {"orderedModelsForUuids placeholder", [&] { return describe(Album::orderedModelsForUuidsFromDatabase(some, none)); }, "nil"},
        {"modelIdForUuid nil", [&] { return describe(Album::modelIdForUuidFromDatabase(std::nullopt, lib.db)); }, "nil"},
        {"modelIdForUuid placeholder", [&] { return describe(Album::modelIdForUuidFromDatabase(std::string("u1"), none)); }, "nil"},
        {"modelIdsForUuids empty", [&] { return describe(Album::modelIdsForUuidsFromDatabase(empty, lib.db)); }, "values 0"},
        {"modelIdsForUuids placeholder", [&] { return describe(Album::modelIdsForUuidsFromDatabase(some, none)); }, "values 0"},
        {"modelIdListForUuids empty", [&] { return describe(Album::modelIdListForUuidsFromDatabase(empty, lib.db)); }, "list 0"},
        {"modelIdListForUuids placeholder", [&] { return describe(Album::modelIdListForUuidsFromDatabase(some, none)); }, "list 0"},
        {"uuidsForModelIds empty", [&] { return describe(Album::uuidsForModelIdsFromDatabase(empty, lib.db)); }, "values 0"},
        {"uuidsForModelIds placeholder", [&] { return describe(Album::uuidsForModelIdsFromDatabase(ids, none)); }, "values 0"},
        {"uuidsForModels empty", [&] { return describe(Album::uuidsForModels(ZbModelSet{})); }, "values 0"},
        {"modelUuidsFromDatabase placeholder", [&] { return Album::modelUuidsFromDatabaseWhere(none, "rating=?", 1) ? "set" : "nil"; }, "nil"},
        {"subclass modelsForUuids", [&] { return describe(SmartAlbum::modelsForUuidsFromDatabase(some, lib.db)); }, "nil"},
        {"subclass modelIdListForUuids", [&] { return describe(SmartAlbum::modelIdListForUuidsFromDatabase(some, lib.db)); }, "list 0"},
    };
    // The log opens after the library is filled, so the setup isn't counted. The cases are lambdas
    // that run only in the loop below, which puts every call under the log, and a total of zero
    // covers them all.
    StatementLog log(lib.connection());
    for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.name;
    EXPECT_EQ(log.count(), 0u);
}

TEST(UuidLookupsTest, ModelsForUuidsBindsOnlyTheUuidsNotCached) {
    AlbumLibrary lib;
    // The same three uuids are asked for with none, two and then all of them cached. Each block
    // opens its own log, so each count starts from zero.
    const Value three{AlbumLibrary::uuids({1, 2, 3})};
    {
        StatementLog log(lib.connection());
        EXPECT_EQ(describe(Album::modelsForUuidsFromDatabase(three, lib.db)), "set 1,2,3");
        EXPECT_EQ(log.count(), 1u);
        EXPECT_EQ(log.marksOfOnlyStatement(), 3u) << "none cached: one statement for all";
    }
    // The first call left all three models cached. They are dropped and u1 and u3 loaded one by
    // one, which leaves u2 as the only value to bind.
    lib.albums->uncacheAllModels();
    ASSERT_TRUE(Album::modelForUuidFromDatabase(std::string("u1"), lib.db));
    ASSERT_TRUE(Album::modelForUuidFromDatabase(std::string("u3"), lib.db));
    {
        StatementLog log(lib.connection());
        EXPECT_EQ(describe(Album::modelsForUuidsFromDatabase(three, lib.db)), "set 1,2,3");
        EXPECT_EQ(log.count(), 1u);
        EXPECT_EQ(log.marksOfOnlyStatement(), 1u) << "two cached: the third only";
    }
    {
        // The block before fetched u2 and so completed the cache; the set, the single model and
        // the single id can now all be answered from it.
        StatementLog log(lib.connection());
        EXPECT_EQ(describe(Album::modelsForUuidsFromDatabase(three, lib.db)), "set 1,2,3");
        EXPECT_EQ(describe(Album::modelForUuidFromDatabase(std::string("u2"), lib.db)), "model");
        EXPECT_EQ(describe(Album::modelIdForUuidFromDatabase(std::string("u2"), lib.db)), "2");
        EXPECT_EQ(log.count(), 0u) << "all cached";
    }
    // When no uuid matches a row the answer is nil, not an empty set.
    EXPECT_EQ(describe(Album::modelsForUuidsFromDatabase(Value(Array{Value("nope")}), lib.db)), "nil");
}

TEST(UuidLookupsTest, OrderedModelsFollowTheUuidsEvenWhenTheEntityKeepsNoModels) {
    // With keepsModels off the entity's cache can't be relied on to hand back the fetched models,
    // so the order and the repeated uuid have to come out right without it.
    for (const bool keeps : {true, false}) {
        AlbumLibrary lib;
        lib.albums->keepsModels = keeps;
        const std::string when = keeps ? "cached" : "not cached";
        // u3 is asked for twice and nope has no row. Repeats are kept and unknown uuids leave no
        // gap, so five uuids give four models, in the order 3123.
        auto ordered = Album::orderedModelsForUuidsFromDatabase(Value(Array{Value("u3"), Value("u1"), Value("nope"), Value("u2"), Value("u3")}), lib.db);
        ASSERT_TRUE(ordered) << when;
        std::string order;
        for (const auto& m : *ordered) order += std::to_string(m->modelId());
        EXPECT_EQ(order, "3123") << when;
        EXPECT_FALSE(Album::orderedModelsForUuidsFromDatabase(Value(Array{Value("nope")}), lib.db)) << when;
    }
}

TEST(UuidLookupsTest, IdsAndUuidsOfCachedAndMissingRows) {
    AlbumLibrary lib;
    const Value three{AlbumLibrary::uuids({1, 2, 3})};
    {
        StatementLog log(lib.connection());
        EXPECT_EQ(Album::modelIdListForUuidsFromDatabase(three, lib.db)->asCommaSeparatedString(), "1,2,3");
        EXPECT_EQ(log.marksOfOnlyStatement(), 3u);
    }
    // Two of the three are cached now. modelsForUuids would bind only the third, but the id list
    // uses the cache all or nothing, so the next block expects three marks again.
    ASSERT_TRUE(Album::modelForUuidFromDatabase(std::string("u1"), lib.db));
    ASSERT_TRUE(Album::modelForUuidFromDatabase(std::string("u2"), lib.db));
    {
        StatementLog log(lib.connection());
        EXPECT_EQ(Album::modelIdListForUuidsFromDatabase(three, lib.db)->asCommaSeparatedString(), "1,2,3");
        EXPECT_EQ(log.marksOfOnlyStatement(), 3u) << "one not cached: one statement that binds all of them";
    }
    ASSERT_TRUE(Album::modelForUuidFromDatabase(std::string("u3"), lib.db));
    {
        StatementLog log(lib.connection());
        EXPECT_EQ(Album::modelIdListForUuidsFromDatabase(three, lib.db)->asCommaSeparatedString(), "1,2,3");
        EXPECT_EQ(log.count(), 0u) << "all cached";
    }
    {
        // All three are still cached, so the one statement shows that this call passes the cache
        // by, unlike modelIdListForUuids just above with the same input.
        StatementLog log(lib.connection());
        EXPECT_EQ(Album::modelIdsForUuidsFromDatabase(three, lib.db), (ValueSet{Value(1), Value(2), Value(3)}));
        EXPECT_EQ(log.count(), 1u) << "always SQL";
    }

    lib.albums->uncacheAllModels();
    // Only model 4 is cached, so of the ids 2, 4 and 9 the statement binds 2 and 9. The cached u4
    // is merged with the u2 that was read, and 9, which matches no row, adds nothing.
    ASSERT_TRUE(Album::modelForIdFromDatabase(Value(4), lib.db));
    auto ids = std::make_shared<ZbRidList>();
    for (uint64_t id : {2, 4, 9}) ids->setRid(id);
    {
        StatementLog log(lib.connection());
        EXPECT_EQ(Album::uuidsForModelIdsFromDatabase(Value(ids), lib.db), (ValueSet{Value("u2"), Value("u4")}));
        ASSERT_EQ(log.count(), 1u);
        EXPECT_EQ(log.marksOfOnlyStatement(), 2u) << "the ids not cached only";
    }
    // The ids may also come as a set of values instead of a ZbRidList.
    EXPECT_EQ(Album::uuidsForModelIdsFromDatabase(Value(ValueSet{Value(4)}), lib.db), (ValueSet{Value("u4")}));
    // This call is given no database: the uuids come from the models passed in.
    EXPECT_EQ(Album::uuidsForModels(ZbModelArray{Album::modelForIdFromDatabase(Value(1), lib.db)}), (ValueSet{Value("u1")}));
}

// Above the connection's bound-value limit the lists go through the list
// table; every row must still come back.
TEST(UuidLookupsTest, ListsLongerThanTheBoundValueLimitGiveEveryRow) {
    AlbumLibrary lib(true, 60);
    // Lowering the limit on this connection to 16 makes 60 values too many to bind in one
    // statement, without needing a table of many thousands of rows.
    sqlite3_limit(lib.connection(), SQLITE_LIMIT_VARIABLE_NUMBER, 16);
    Array uuids;
    ValueSet ids;
    for (int i = 1; i <= 60; ++i) {
        uuids.push_back(Value("u" + std::to_string(i)));
        ids.insert(Value(i));
    }
    const Value all{uuids};
    EXPECT_EQ(Album::modelsForUuidsFromDatabase(all, lib.db)->size(), 60u);
    EXPECT_EQ(Album::modelIdsForUuidsFromDatabase(all, lib.db), ids);
    // The first call cached all 60 models, and modelIdListForUuids answers from the cache when it
    // holds every uuid. It is emptied so that the long list really reaches the database.
    lib.albums->uncacheAllModels();
    EXPECT_EQ(Album::modelIdListForUuidsFromDatabase(all, lib.db)->count(), 60u);
    EXPECT_EQ(Album::uuidsForModelIdsFromDatabase(Value(ids), lib.db).size(), 60u);
    EXPECT_EQ(Album::orderedModelsForUuidsFromDatabase(all, lib.db)->size(), 60u);
    // A where text written by the caller, with #? taking the whole array as one argument, has to
    // cope with the limit as well.
    EXPECT_EQ(Album::modelsFromDatabaseWhere(lib.db, "uuid in (#?)", all)->size(), 60u);

    // Some cached: the rest, still above the limit, in one statement.
    lib.albums->uncacheAllModels();
    // With u7 cached, 59 uuids are left to fetch. Splitting them into groups of 16 would take four
    // statements, so a count of one shows that the list isn't split. The log opens after this
    // look-up, which would otherwise add to the count.
    ASSERT_TRUE(Album::modelForUuidFromDatabase(std::string("u7"), lib.db));
    StatementLog log(lib.connection());
    EXPECT_EQ(Album::modelsForUuidsFromDatabase(all, lib.db)->size(), 60u);
    EXPECT_EQ(log.count(), 1u);
}

}  // namespace
