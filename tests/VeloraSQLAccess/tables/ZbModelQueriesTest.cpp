// The class side of model classes: which entity each form resolves, the
// in-memory families, conversions and deletion of given models.

#include <gtest/gtest.h>

#include <functional>

#include "ClassSideFixture.h"
#include "ZbQuery.h"

using namespace class_side_test;

namespace {

// A run of every kind of answer a database-backed family gives, as text, so
// that one table row shows that all of them resolve the same entity.
std::string answers(const std::function<std::optional<ZbModelSet>()>& models, const std::function<uint64_t()>& count,
                    const std::function<std::shared_ptr<ZbRidList>()>& ids, const std::function<ZbModelPtr()>& byUuid) {
    // The calls run one after another and the text is put together afterwards, so each kind of
    // answer has a fixed place in it. A missing set or list reads "nil", which keeps it apart from
    // an empty one.
    std::optional<ZbModelSet> m = models();
    std::shared_ptr<ZbRidList> l = ids();
    ZbModelPtr u = byUuid();
    return (m ? AlbumLibrary::ids(*m) : "nil") + " count=" + std::to_string(count()) + " ids=" + (l ? l->asCommaSeparatedString() : "nil") +
           " u1=" + (u ? std::to_string(u->modelId()) : "nil");
}

template <class M>
std::string answersOf(const std::shared_ptr<ZbDatabase>& db) {
    // All the calls use the same clause or uuid, so the outcome depends only on the class and the
    // database. With ratings 1, 2, 0, 1, 2 the clause picks ids 1 and 4.
    return answers([&] { return M::modelsFromDatabaseWhere(db, "rating=?", 1); }, [&] { return M::countOfModelsFromDatabaseWhere(db, "rating=?", 1); },
                   [&] { return M::modelIdListFromDatabaseWhere(db, "rating=?", 1); }, [&] { return M::modelForUuidFromDatabase(std::string("u1"), db); });
}

TEST(ModelQueriesTest, ResolvesTheEntityRegisteredForExactlyTheReceivingClass) {
    AlbumLibrary lib;
    AlbumLibrary closing(true, 5, "LibraryClosing");
    // The entity stays registered for its class and has matching rows; the closing flag alone
    // makes the families answer as if there were none.
    closing.albums->setEntityIsClosing(true);
    struct Case {
        const char* name;
        std::function<std::string()> run;
        const char* expected;
    };
    const Case cases[] = {
        {"the class in its database", [&] { return answersOf<Album>(lib.db); }, "1,4 count=2 ids=1,4 u1=1"},
        {"the no-database placeholder", [&] { return answersOf<Album>(ZbDatabase::noDatabase()); }, "nil count=0 ids=nil u1=nil"},
        {"a subclass without its own entity", [&] { return answersOf<SmartAlbum>(lib.db); }, "nil count=0 ids=nil u1=nil"},
        {"a closing entity", [&] { return answersOf<Album>(closing.db); }, "nil count=0 ids=nil u1=nil"},
    };
    for (const Case& c : cases) {
        StatementLog log(lib.connection());
        EXPECT_EQ(c.run(), c.expected) << c.name;
        // rfind with position 0 tests whether the text starts with "nil". Those cases must answer
        // without a statement on this connection.
        if (std::string(c.expected).rfind("nil", 0) == 0) {
            EXPECT_EQ(log.count(), 0u) << c.name;
        }
    }
}

// Runs first in its process: nothing has registered a default for Album yet.
TEST(ModelQueriesTest, NilDatabaseIsTheClassDefaultThenTheProcessDefault) {
    // The two libraries differ in size so that the answer tells which one was asked: rating 1
    // gives ids 1 and 4 among five albums but only id 1 among two.
    AlbumLibrary classDefault(true, 5, "LibraryClassDefault");
    AlbumLibrary processDefault(true, 2, "LibraryProcessDefault");
    // Defaults are shared by the whole process, so the test first clears the one it is about to
    // examine.
    ZbDatabase::setDefaultDatabase(nullptr);
    EXPECT_FALSE(Album::modelsWhere("rating=?", 1)) << "no default at all";

    // A database made the process default before its album entity was
    // registered gives Album no default of its own.
    auto db = std::make_shared<ZbDatabase>();
    // The order is the point: the database becomes the default while it has no album entity, and
    // the entity is registered afterwards.
    ZbDatabase::setDefaultDatabase(db);
    db->addDatabaseManagerForName(processDefault.manager, "albums.db");
    auto entity = std::make_shared<AlbumEntity>(processDefault.manager, db, nullptr);
    db->addEntityForClass(entity, &Album::staticClass());
    std::optional<ZbModelSet> fromProcess = Album::modelsWhere("rating=?", 1);
    ASSERT_TRUE(fromProcess);
    EXPECT_EQ(AlbumLibrary::ids(*fromProcess), "1");
    // The model's entity must be the one registered here, not the library's own entity on the same
    // manager.
    EXPECT_EQ((*fromProcess->begin())->databaseEntity(), entity);

    // From here on the class default wins over the process default, which is still set. The answer
    // changes from "1" to "1,4" with the same clause.
    ZbDatabase::setDefaultDatabaseForModelClassOverwriteExisting(classDefault.db, &Album::staticClass(), true);
    std::optional<ZbModelSet> fromClass = Album::modelsWhere("rating=?", 1);
    ASSERT_TRUE(fromClass);
    EXPECT_EQ(AlbumLibrary::ids(*fromClass), "1,4");
    // Another family follows the same choice: rating 2 belongs to ids 2 and 5, and id 5 exists
    // only in the larger library.
    EXPECT_EQ(Album::modelIdListWhere("rating=?", 2)->asCommaSeparatedString(), "2,5");
    // The subclass has no default of its own and so takes the process default,
    // which has no entity for it.
    EXPECT_FALSE(SmartAlbum::modelsWhere("rating=?", 1));
    // The default is cleared because it would otherwise stay in force for tests that run later in
    // this process.
    ZbDatabase::setDefaultDatabase(nullptr);
}

TEST(ModelQueriesTest, VariadicAndQueryFormsReachTheSameFamily) {
    AlbumLibrary lib;
    // One list placeholder and one single value: two arguments.
    auto models = Album::modelsFromDatabaseWhere(lib.db, "uuid in (#?) and rating=?", ValueSet{Value("u1"), Value("u2"), Value("u4")}, 1);
    ASSERT_TRUE(models);
    // Of the three listed uuids u2 has rating 2, so both arguments must be bound for the result to
    // be ids 1 and 4.
    EXPECT_EQ(AlbumLibrary::ids(*models), "1,4");

    auto query = ZbQuery::queryFromDatabaseWhere(lib.db, "rating=?", 2);
    auto fromQuery = Album::modelsFromQuery(query);
    ASSERT_TRUE(fromQuery);
    EXPECT_EQ(AlbumLibrary::ids(*fromQuery), "2,5");
    EXPECT_EQ(query->entity(), lib.albums) << "the query keeps the entity it chose";
    // The same query object serves a second family after it has chosen its entity.
    EXPECT_EQ(Album::modelUuidsFromQuery(query).value_or(ValueSet{}), (ValueSet{Value("u2"), Value("u5")}));

    // A new query is needed, since the one above already holds the album entity and could not show
    // what the subclass resolves.
    auto subQuery = ZbQuery::queryFromDatabaseWhere(lib.db, "rating=?", 2);
    EXPECT_FALSE(SmartAlbum::modelsFromQuery(subQuery));
    // The failed lookup leaves the query without an entity; it does not fall back to that of the
    // base class.
    EXPECT_FALSE(subQuery->entity());
    EXPECT_FALSE(Album::modelsFromQuery(ZbQuery::queryFromDatabaseWhere(ZbDatabase::noDatabase(), "rating=?", 2)));

    // Families whose arguments come before the clause.
    EXPECT_EQ(Album::selectOneObjectFromDatabaseWhere("name", lib.db, "modelId=?", 4), Value("c"));
    // The first name supplies the keys and the second the values. Ratings above 1 belong to u2 and
    // u5, which gives two entries.
    auto byRating = Album::dictionaryForKeyValueFromDatabaseWhere("uuid", "rating", lib.db, "rating>?", 1);
    ASSERT_TRUE(byRating);
    EXPECT_EQ(byRating->size(), 2u);
    EXPECT_EQ(byRating->get(Value("u5")), Value(2));
    // The list collects the values of the rating column, not model ids. Ids 1 to 3 have ratings 1,
    // 2 and 0, and the list gives them back in ascending order.
    ZbRidList ratings;
    Album::insertIntoRidListFromDatabaseIdsForColumnWhere(&ratings, lib.db, "rating", "modelId<?", 4);
    EXPECT_EQ(ratings.asCommaSeparatedString(), "0,1,2");
    auto it = Album::iteratorFromDatabaseWhere(lib.db, "rating=?", 0);
    ASSERT_TRUE(it);
    // Only album 3 has rating 0, so the iterator announces one model.
    EXPECT_EQ(it->count(), 1u);
    EXPECT_FALSE(Album::iteratorFromDatabaseWhere(ZbDatabase::noDatabase(), "rating=?", 0));
}

// ---- In memory ----

TEST(ModelQueriesTest, InMemoryFamiliesFilterWithTheEntitysFilterOrLetAllPass) {
    AlbumLibrary lib;
    const ZbModelArray all = lib.loadAll();
    ASSERT_EQ(all.size(), 5u);
    // The log starts after the models are loaded, so that the loading statements are not counted.
    StatementLog log(lib.connection());
    struct Case {
        std::optional<std::string> where;
        Value arg;
        const char* expected;
    };
    const Case cases[] = {
        {std::string("name = ?"), Value("b"), "2,3"},  // registered
        {std::string("uuid = ?"), Value("u4"), "4"},   // in the grammar, compiled on first use
        {std::string("rating > ?"), Value(100), "1,2,3,4,5"},  // outside the grammar: every model passes
        {std::nullopt, Value(), "1,2,3,4,5"},
    };
    for (const Case& c : cases) {
        const std::string name = c.where.value_or("nil");
        std::optional<ZbModelSet> set = Album::setOfModelsWhere(all, c.where, c.arg);
        ASSERT_TRUE(set) << name;
        EXPECT_EQ(AlbumLibrary::ids(*set), c.expected) << name;
        std::optional<ZbModelArray> array = Album::arrayOfModelsWhere(all, c.where, c.arg);
        ASSERT_TRUE(array) << name;
        EXPECT_EQ(AlbumLibrary::ids(*array), c.expected) << name;
        // Which model comes back from a set is left open, so the test asks only that it is one of
        // those that pass.
        ZbModelPtr any = Album::anyOfModelsWhere(ZbModelSet(all.begin(), all.end()), c.where, c.arg);
        ASSERT_TRUE(any) << name;
        EXPECT_TRUE(set->contains(any)) << name;
        EXPECT_TRUE(Album::modelExistsInModelsWhere(all, c.where, c.arg)) << name;
        auto query = ZbQuery::queryWhere(c.where, c.arg);
        // The query form has to agree with the form that takes the clause directly, including the
        // case without a clause.
        EXPECT_EQ(AlbumLibrary::ids(Album::setOfModelsFromQuery(all, query).value_or(ZbModelSet{})), c.expected) << name;
    }
    EXPECT_EQ(log.count(), 0u) << "nothing in memory runs SQL";

    // An array in its own order passes unfiltered; the first model is any.
    const ZbModelArray reversed(all.rbegin(), all.rend());
    // Album 3 has rating 0 and would fail "rating > 0" in SQL. It is kept because the clause is
    // outside the grammar, and the array comes back equal to the input, order included.
    EXPECT_EQ(*Album::arrayOfModelsWhere(reversed, "rating > ?", 0), reversed);
    // Without a clause the first model of the array is the answer, which is album 5 here.
    EXPECT_EQ(Album::anyOfModelsWhereArgs(reversed, std::nullopt, Value()), reversed.front());

    // Nothing passes, and no models.
    EXPECT_FALSE(Album::setOfModelsWhere(all, "name = ?", "zz"));
    // When nothing passes, the families give no value instead of an empty collection, and callers
    // have to test for that.
    EXPECT_FALSE(Album::modelExistsInModelsWhere(all, "name = ?", "zz"));
    EXPECT_FALSE(Album::setOfModelsWhere(ZbModelArray{}, "rating > ?", 0));
    EXPECT_FALSE(Album::arrayOfModelsWhere(ZbModelSet{}, std::nullopt));
    EXPECT_FALSE(Album::anyOfModelsWhere(ZbModelArray{}, std::nullopt));
    EXPECT_FALSE(Album::modelExistsInModelsWhere(ZbModelArray{}, std::nullopt));

    // The clause leaves albums 2 and 3, whose ratings are 2 and 0.
    EXPECT_EQ(Album::selectDistinctFromModelsWhere("rating", all, "name = ?", "b").value_or(ValueSet{}), (ValueSet{Value(2), Value(0)}));
    // This clause cannot be compiled, so all five models pass and their ids are all distinct.
    EXPECT_EQ(Album::selectDistinctFromModelsWhere("modelId", all, "rating > ?", 0).value_or(ValueSet{}).size(), 5u);
    EXPECT_FALSE(Album::selectDistinctFromModelsWhere("name", all, "name = ?", "zz"));
}

// A plain database compiles no clause in memory: the families answer the
// clause through SQL over the given models' rows, never every model.
TEST(ModelQueriesTest, InMemoryFamiliesOfAPlainDatabaseAnswerThroughSql) {
    // The last argument makes the plain kind of database, with no maker of memory filters, as the
    // assertion below confirms.
    AlbumLibrary lib(true, 6, "PlainLibrary", "a", false);
    const ZbModelArray all = lib.loadAll();
    ASSERT_EQ(all.size(), 6u);
    ASSERT_FALSE(lib.albums->memoryFilterMaker());
    // A part of the collection, for the case that ties the answer to the models handed in and not
    // to the whole table.
    const ZbModelArray firstFour(all.begin(), all.begin() + 4);
    struct Case {
        const ZbModelArray* models;
        std::optional<std::string> where;
        Value arg;
        const char* expected;  // "" for none
    };
    const Case cases[] = {
        {&all, std::string("name = ?"), Value("b"), "2,3"},
        {&all, std::string("uuid = ?"), Value("u4"), "4"},
        {&all, std::string("name = ?"), Value("zz"), ""},
        {&all, std::string("rating > ?"), Value(0), "1,2,4,5"},
        {&all, std::string("name is null"), Value(), "5"},
        {&firstFour, std::string("rating = ?"), Value(1), "1,4"},  // only the given models
        {&all, std::nullopt, Value(), "1,2,3,4,5,6"},
    };
    for (const Case& c : cases) {
        const std::string name = c.where.value_or("nil");
        // An empty expected text stands for no match, and then every family has to report that in
        // its own way: no set, no array, a null model, false.
        const bool some = *c.expected != '\0';
        std::optional<ZbModelSet> set = Album::setOfModelsWhere(*c.models, c.where, c.arg);
        // A missing set turns into empty text, so one comparison covers both outcomes. For "rating
        // > 0" albums 3 and 6 drop out, unlike with the other kind of database, where such a
        // clause lets every model pass.
        EXPECT_EQ(set ? AlbumLibrary::ids(*set) : "", c.expected) << name;
        std::optional<ZbModelArray> array = Album::arrayOfModelsWhere(*c.models, c.where, c.arg);
        EXPECT_EQ(array ? AlbumLibrary::ids(*array) : "", c.expected) << name;
        ZbModelPtr any = Album::anyOfModelsWhere(*c.models, c.where, c.arg);
        EXPECT_EQ(any != nullptr, some) << name;
        // Membership can be checked only where both answers exist; the case without a match has
        // neither.
        if (any && set) {
            EXPECT_TRUE(set->contains(any)) << name;
        }
        EXPECT_EQ(Album::modelExistsInModelsWhere(*c.models, c.where, c.arg), some) << name;
        EXPECT_EQ(AlbumLibrary::ids(Album::setOfModelsFromQuery(*c.models, ZbQuery::queryWhere(c.where, c.arg)).value_or(ZbModelSet{})), c.expected)
            << name;
    }
    // The array keeps the collection's order.
    const ZbModelArray reversed(all.rbegin(), all.rend());
    std::optional<ZbModelArray> passing = Album::arrayOfModelsWhere(reversed, "name = ?", "b");
    ASSERT_TRUE(passing);
    ASSERT_EQ(passing->size(), 2u);
    // The rows come from SQL but the order from the input: reversed, album 3 stands before album 2
    // and is also the first to pass.
    EXPECT_EQ((*passing)[0]->modelId(), 3u);
    EXPECT_EQ(Album::anyOfModelsWhere(reversed, "name = ?", "b")->modelId(), 3u);
}

TEST(ModelQueriesTest, InMemoryDictionaries) {
    AlbumLibrary lib;
    const ZbModelArray all = lib.loadAll();
    // Names 1 a, 2 b, 3 b, 4 c, 5 nil; ratings 1, 2, 0, 1, 2.
    auto withDefault = Album::dictionaryOfSetsForKeyValueDefaultValueFromModelsWhere("rating", "name", Value("none"), all, std::nullopt);
    ASSERT_TRUE(withDefault);
    // Albums 1 and 4 share rating 1, so their names a and c are gathered under one key.
    EXPECT_EQ(withDefault->get(Value(1)), Value(ValueSet{Value("a"), Value("c")}));
    // Album 5 has no name, so the given default stands in for it beside the b of album 2.
    EXPECT_EQ(withDefault->get(Value(2)), Value(ValueSet{Value("b"), Value("none")}));
    auto withoutDefault = Album::dictionaryOfSetsForKeyValueDefaultValueFromModelsWhere("rating", "name", Value(), all, "uuid = ?", "u5");
    ASSERT_TRUE(withoutDefault);
    // The clause leaves only album 5. Without a default its missing name adds nothing to the set,
    // but its rating still makes a key.
    ASSERT_EQ(withoutDefault->size(), 1u);
    EXPECT_EQ(withoutDefault->get(Value(2)), Value(ValueSet{})) << "the key gets a set all the same";

    auto names = Album::dictionaryForKeyValueFromModelsWhere("modelId", "name", all, std::nullopt);
    ASSERT_TRUE(names);
    EXPECT_EQ(names->size(), 4u) << "the model without a name is skipped";
    // Keys are model ids here and values are single names, not sets.
    EXPECT_EQ(names->get(Value(4)), Value("c"));

    auto byRating = Album::dictionaryOfModelsForKeyFromModelsWhere("rating", all, "name = ?", "b");
    ASSERT_TRUE(byRating);
    EXPECT_EQ(byRating->size(), 2u);
    // Albums 2 and 3 are named b and have different ratings, so each is alone in its set; all[2]
    // is album 3, with rating 0.
    EXPECT_EQ(byRating->get(Value(0)), Value(ValueSet{Value(all[2])}));
    EXPECT_FALSE(Album::dictionaryOfModelsForKeyFromModelsWhere("rating", ZbModelArray{}, std::nullopt));
}

// ---- Conversions, addresses, deletion ----

TEST(ModelQueriesTest, ConversionsBetweenModelsIdsAndDatabases) {
    AlbumLibrary lib;
    const ZbModelArray all = lib.loadAll();
    EXPECT_EQ(Album::modelIdListForModels(all)->asCommaSeparatedString(), "1,2,3,4,5");
    // No models give no list, not an empty list, and the same holds for the database of no models.
    EXPECT_FALSE(Album::modelIdListForModels(ZbModelSet{}));
    EXPECT_EQ(Album::databaseForModels(all), lib.db);
    EXPECT_FALSE(Album::databaseForModels(ZbModelArray{}));
    EXPECT_EQ(Album::anyModel(all), all.front());

    auto list = std::make_shared<ZbRidList>();
    list->setRid(2);
    // No album has id 9. It is passed over, and the known id 2 is still loaded.
    list->setRid(9);
    EXPECT_EQ(AlbumLibrary::ids(Album::modelsForIdsFromDatabase(Value(list), lib.db).value_or(ZbModelSet{})), "2");
    // Ids may come as a set of values as well as in a row id list.
    EXPECT_EQ(AlbumLibrary::ids(Album::modelsForIdsFromDatabase(Value(ValueSet{Value(3), Value(4)}), lib.db).value_or(ZbModelSet{})), "3,4");
    EXPECT_FALSE(Album::modelsForIdsFromDatabase(Value(ValueSet{}), lib.db));
    // The comparison is between pointers: the entity hands back the object already loaded, not a
    // second model for the same row.
    EXPECT_EQ(Album::modelForIdFromDatabase(Value(5), lib.db), all[4]);
    // Row 5 exists, but the subclass has no entity of its own in this database, so it cannot be
    // reached through that class.
    EXPECT_FALSE(SmartAlbum::modelForIdFromDatabase(Value(5), lib.db));

    // Models dropped from their entity answer the placeholder.
    for (const auto& m : all) m->uncache();
    // This has to come last, since the checks above need models that still belong to their entity.
    EXPECT_EQ(Album::databaseForModels(all), ZbDatabase::noDatabase());
}

TEST(ModelQueriesTest, AddressesLoadFromTheDatabaseTheyName) {
    AlbumLibrary a(true, 5, "LibraryA");
    // Both libraries have an album with id 1; the different name in this one shows which database
    // a model was read from.
    AlbumLibrary b(true, 5, "LibraryB", "other");
    Array addresses{Value(std::make_shared<ZbAddress>(std::string("LibraryA"), Value(2))),
                    Value(std::make_shared<ZbAddress>(std::string("LibraryB"), Value(1))),
                    Value(std::make_shared<ZbAddress>(std::string("Unknown"), Value(3)))};
    std::optional<ZbModelSet> models = Album::modelsForAddresses(addresses);
    ASSERT_TRUE(models);
    // The address with the unknown database is left out without spoiling the other two.
    ASSERT_EQ(models->size(), 2u) << "one model from each database that is known";
    for (const ZbModelPtr& m : *models) {
        // The order of a set is not fixed, so each model is judged by the database it reports.
        const bool fromA = m->database() == a.db;
        EXPECT_EQ(m->modelId(), fromA ? 2u : 1u);
        EXPECT_EQ(std::static_pointer_cast<Album>(m)->name(), fromA ? "b" : "other");
    }
    EXPECT_FALSE(Album::modelsForAddresses(Array{}));

    ZbModelPtr one = Album::modelForAddress(std::make_shared<ZbAddress>(std::string("LibraryB"), Value(1)));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->database(), b.db);
    // For a single address an unknown database means a null model.
    EXPECT_FALSE(Album::modelForAddress(std::make_shared<ZbAddress>(std::string("Unknown"), Value(1))));

    ValueSet found = Album::addressesFromDatabaseWhere(a.db, "rating=?", 1);
    // The expected addresses are new objects, so this comparison holds only because addresses are
    // equal by database and id, not by identity.
    EXPECT_EQ(found, (ValueSet{Value(std::make_shared<ZbAddress>(std::string("LibraryA"), Value(1))),
                               Value(std::make_shared<ZbAddress>(std::string("LibraryA"), Value(4)))}));
    EXPECT_EQ(Album::addressesForModels(ZbModelArray{one}), (ValueSet{Value(one->address())}));
}

TEST(ModelQueriesTest, DeletingModelsLeavesAReadOnlyDatabaseAsItIs) {
    // Both kinds of database run the same steps, and the expected values branch on the flag alone.
    for (const bool readOnly : {true, false}) {
        AlbumLibrary lib(readOnly);
        const ZbModelArray all = lib.loadAll();
        // The index is fetched and read before the deletion, so the later check shows whether a
        // deletion updates an index already in use.
        std::shared_ptr<ZbRidIndex> index = lib.albums->ridIndexForFieldName("name");
        ASSERT_TRUE(index);
        ASSERT_EQ(index->indexForValue(Value("b"))->asCommaSeparatedString(), "2,3");
        Album::deleteModels(ZbModelArray{all[1]});
        // A value whose last id is gone may have no list at all, so the pointer is tested before
        // it is used.
        std::shared_ptr<ZbRidList> left = index->indexForValue(Value("b"));
        EXPECT_EQ(left ? left->asCommaSeparatedString() : "", readOnly ? "2,3" : "3") << "read-only " << readOnly;
        // On a read-only database the model must not be marked deleted either, or it would
        // disagree with the row that is still there.
        EXPECT_EQ(all[1]->isDeleted(), !readOnly);
        // Without a clause every row is counted: five when nothing was deleted, four once album 2
        // is gone.
        EXPECT_EQ(lib.albums->countOfModelsWhereArgs(std::nullopt, Value(Array{})), readOnly ? 5u : 4u);
    }
}

}  // namespace
