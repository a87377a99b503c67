#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "ZbAssert.h"
#include "FilterTestSupport.h"
#include "ZbLockedRidList.h"
#include "ZbModel.h"

using namespace filter_test;

namespace {

// Six rows. Null values: albumSubclass of 3, folderUuid of 4, name of 4,
// thumbnailRendered of 5, parentId of 1 and 5.
const char* const kRows =
    "insert into Rows (modelId,uuid,name,isInTrash,isHidden,isFavorite,albumSubclass,folderUuid,parentId,thumbnailRendered) values "
    "(1,'u1','Alpha',0,0,1,2,'f1',NULL,1),"
    "(2,'u2','beta',0,1,0,3,'f1',1,100),"
    "(3,'u3','Gamma',1,0,1,NULL,'f2',1,50),"
    "(4,'u4',NULL,0,0,0,2,NULL,2,1),"
    "(5,'u5','100%',1,1,0,5,'f2',NULL,NULL),"
    "(6,'u6','a_b\\c',0,0,1,3,'f3',3,100);";

std::shared_ptr<ZbRidList> ridList(std::initializer_list<uint64_t> ids) {
    auto l = std::make_shared<ZbRidList>();
    for (uint64_t id : ids) l->setRid(id);
    return l;
}

std::string idsOfModels(const std::optional<ZbModelSet>& models) {
    if (!models) return "<nil>";
    ZbRidList ids;
    for (const auto& m : *models) ids.setRid(m->modelId());
    return ids.asCommaSeparatedString();
}

class FilterEvaluation : public ::testing::Test {
protected:
    FilterLibrary library{kRows};
    ZbModelFilterPtr filter(const std::string& clause) {
        ZbModelFilterPtr f = library.filter(clause);
        EXPECT_TRUE(f) << clause;
        return f;
    }
};

// Single tests answered from the row-id index (or, for modelId, from the
// argument), beside what SQL answers for the same clause. Where they differ
// the difference is the null rows, as intended.
TEST_F(FilterEvaluation, IndexAnswersAgainstSql) {
    Value none;
    struct Case {
        const char* clause;
        Value args;
        const char* index;
        const char* sql;
    } cases[] = {
        {"albumSubclass=2", Value(Array{}), "1,4", "1,4"},
        {"albumSubclass=?", Value(Array{Value(3)}), "2,6", "2,6"},
        {"albumSubclass=?", Value(Array{Value("3")}), "2,6", "2,6"},   // the key of 3 and "3" is one
        {"albumSubclass=?", Value(Array{none}), "3", ""},              // the null key's rows
        {"albumSubclass=?", Value(Array{}), "3", ""},                  // a missing argument is null
        {"albumSubclass<>2", Value(Array{}), "2,3,5,6", "2,5,6"},      // null is unequal to 2
        {"albumSubclass is null", Value(Array{}), "3", "3"},
        {"albumSubclass is not null", Value(Array{}), "1,2,4,5,6", "1,2,4,5,6"},
        {"albumSubclass in (2,5)", Value(Array{}), "1,4,5", "1,4,5"},
        {"albumSubclass not in (2,5)", Value(Array{}), "2,3,6", "2,6"},
        {"albumSubclass in (#?)", Value(Array{Value(Array{})}), "", ""},
        {"albumSubclass not in (#?)", Value(Array{Value(Array{})}), "1,2,3,4,5,6", "1,2,3,4,5,6"},
        {"albumSubclass in (#?)", Value(Array{Value(ridList({2, 3}))}), "1,2,4,6", "1,2,4,6"},
        {"albumSubclass not in (#?)", Value(Array{Value(ridList({2, 3}))}), "3,5", "5"},
        {"albumSubclass in (#?)", Value(Array{Value(ValueSet{Value(5), Value(9)})}), "5", "5"},
        {"folderUuid in (#?)", Value(Array{Value(Array{Value("f1"), Value("f3")})}), "1,2,6", "1,2,6"},
        {"thumbnailRendered<>100", Value(Array{}), "1,3,4,5", "1,3,4"},
        {"isInTrash=1", Value(Array{}), "3,5", "3,5"},
        {"isInTrash=?", Value(Array{Value(false)}), "1,2,4,6", "1,2,4,6"},
        {"modelId=?", Value(Array{Value(4)}), "4", "4"},
        {"modelId=?", Value(Array{none}), "", ""},                      // as SQL: no row, not every row
        {"modelId in (#?)", Value(Array{none}), "", ""},
        {"modelId in (#?)", Value(Array{Value(ridList({2, 5}))}), "2,5", "2,5"},
        {"modelId in (#?)", Value(Array{Value(Array{Value(2), Value(9)})}), "2,9", "2"},  // ids are taken as given
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.clause) + " " + c.args.description());
        ZbModelFilterPtr f = filter(c.clause);
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->canUseRidIndex());
        EXPECT_EQ(idsOf(f->idListForArgs(c.args)), c.index);
        {
            // The oracle runs the clause as SQL, where a missing argument is a
            // logged contract fault that binds null.
            ZbScopedAssertionHandler tolerated([](const std::string&) {});
            EXPECT_EQ(library.sqlIds(c.clause, c.args), c.sql);
        }
        // Under a limit: only ids of the limit.
        auto limit = ridList({2, 3, 4});
        std::string limited = idsOf(f->idListForArgsLimitedToIds(c.args, limit));
        auto all = f->idListForArgs(c.args);
        all->andRids(ridList({2, 3, 4}).get());
        EXPECT_EQ(limited, all->asCommaSeparatedString());
    }
}

TEST_F(FilterEvaluation, EqualAndNotEqualNarrowTheLimitInPlace) {
    auto f = filter("isInTrash=0");
    auto limit = ridList({1, 3, 5, 6});
    EXPECT_EQ(f->idListForArgsLimitedToIds(Value(Array{}), limit), limit);
    EXPECT_EQ(idsOf(limit), "1,6");
    // An in test answers a list of its own and leaves the limit alone.
    auto in = filter("albumSubclass in (2,3)");
    limit = ridList({1, 2, 3});
    auto answer = in->idListForArgsLimitedToIds(Value(Array{}), limit);
    EXPECT_NE(answer, limit);
    EXPECT_EQ(idsOf(answer), "1,2");
    EXPECT_EQ(idsOf(limit), "1,2,3");
    // The index's own lists are never handed out.
    auto list = library.entity->fieldDefForField("isInTrash")->ridIndex()->indexForValue(Value(0));
    EXPECT_NE(f->idListForArgs(Value(Array{})), list);
    EXPECT_EQ(idsOf(list), "1,2,4,6");
}

// The test in memory, beside whether SQL selects the row.
TEST_F(FilterEvaluation, MemoryTestsAgainstSql) {
    library.loadAll();
    Value none;
    struct Case {
        const char* clause;
        Value args;
        uint64_t row;
        bool memory;
        bool sql;
    } cases[] = {
        {"albumSubclass=2", Value(Array{}), 1, true, true},
        {"albumSubclass='2'", Value(Array{}), 1, false, true},        // a text never equals a number
        {"albumSubclass=?", Value(Array{none}), 3, false, false},     // a null value equals nothing
        {"albumSubclass<>2", Value(Array{}), 3, true, false},         // and is unequal to everything
        {"albumSubclass<>2", Value(Array{}), 1, false, false},
        {"isHidden=?", Value(Array{Value(true)}), 2, true, true},     // YES equals 1
        {"isHidden=1", Value(Array{}), 1, false, false},
        {"name like 'al%'", Value(Array{}), 1, true, true},
        {"name like ?", Value(Array{Value("%HA")}), 1, true, true},
        {"name like ? escape '\\'", Value(Array{Value("100\\%")}), 5, true, true},
        {"name like ? escape '\\'", Value(Array{Value("100\\%")}), 1, false, false},
        {"name like 'a\\_b%' escape '\\'", Value(Array{}), 6, true, true},
        {"name like 'a\\_b%'", Value(Array{}), 6, false, false},    // without escape, "\" is a character
        {"name like 'a_b\\c'", Value(Array{}), 6, true, true},
        {"name like ?", Value(Array{Value(7)}), 1, false, false},     // a pattern that is not a text
        {"albumSubclass like '2'", Value(Array{}), 1, false, true},   // a value that is not a text
        {"albumSubclass not like '2'", Value(Array{}), 1, true, false},
        {"name not like 'a%'", Value(Array{}), 4, true, false},
        {"name in ('Alpha','x')", Value(Array{}), 1, true, true},
        {"name not in ('Alpha')", Value(Array{}), 4, true, false},
        {"albumSubclass in (#?)", Value(Array{Value(ridList({2}))}), 1, true, true},
        {"albumSubclass in (#?)", Value(Array{Value(Array{Value(2)})}), 1, true, true},
        {"albumSubclass in (#?)", Value(Array{Value(ValueSet{Value(2)})}), 1, true, true},
        {"albumSubclass in (#?)", Value(Array{Value(Array{})}), 1, false, false},
        {"albumSubclass not in (#?)", Value(Array{Value(Array{})}), 1, true, true},
        {"name is null", Value(Array{}), 4, true, true},
        {"name is not null", Value(Array{}), 4, false, false},
        {"modelId in (#?)", Value(Array{Value(ridList({4}))}), 4, true, true},
        {"modelId=?", Value(Array{Value(4)}), 4, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.clause) + " " + c.args.description() + " row " + std::to_string(c.row));
        ZbModelFilterPtr f = filter(c.clause);
        ASSERT_TRUE(f);
        auto row = library.row(c.row);
        ASSERT_TRUE(row);
        EXPECT_EQ(f->modelPassesFilterWithArguments(row, c.args), c.memory);
        std::string selected = "," + library.sqlIds(c.clause, c.args) + ",";
        EXPECT_EQ(selected.find("," + std::to_string(c.row) + ",") != std::string::npos, c.sql);
    }
    // A collection argument that is no collection holds nothing.
    EXPECT_FALSE(filter("albumSubclass in (#?)")->modelPassesFilterWithArguments(library.row(1), Value(Array{Value(2)})));
    EXPECT_TRUE(filter("albumSubclass not in (#?)")->modelPassesFilterWithArguments(library.row(1), Value(Array{Value(2)})));
    // No model, or no field to read, fails.
    EXPECT_FALSE(filter("name is null")->modelPassesFilterWithArguments(nullptr, Value(Array{})));
    auto noField = ZbModelPredicate::initWithFieldDefPredicateType(nullptr, kZbPredicateIsNull);
    EXPECT_FALSE(noField->modelPassesFilterWithArguments(library.row(4), Value(Array{})));
}

TEST_F(FilterEvaluation, ConjunctionsInMemory) {
    library.loadAll();
    auto row1 = library.row(1);
    EXPECT_TRUE(filter("isFavorite=1 and isInTrash=0")->modelPassesFilterWithArguments(row1, Value(Array{})));
    EXPECT_FALSE(filter("isFavorite=1 and isInTrash=1")->modelPassesFilterWithArguments(row1, Value(Array{})));
    EXPECT_TRUE(filter("isFavorite=0 or isInTrash=0")->modelPassesFilterWithArguments(row1, Value(Array{})));
    EXPECT_FALSE(filter("isFavorite=0 or isInTrash=1")->modelPassesFilterWithArguments(row1, Value(Array{})));
    EXPECT_TRUE(filter("(isFavorite=0 or isInTrash=0) and name='Alpha'")->modelPassesFilterWithArguments(row1, Value(Array{})));
    auto empty = ZbModelFilter::initWithEntityConjunction(library.entity, kZbFilterOr);
    EXPECT_TRUE(empty->modelPassesFilterWithArguments(row1, Value(Array{})));
    empty->setConjunction(kZbFilterAnd);
    EXPECT_TRUE(empty->modelPassesFilterWithArguments(row1, Value(Array{})));
}

// An "and" chain whose index terms come to nothing answers at once: no SQL
// for the other terms, though no model is cached.
TEST_F(FilterEvaluation, AndChainStopsAtAnEmptyIndexTermWithoutSql) {
    auto f = filter("isInTrash=1 and albumSubclass=3 and name like ? escape '\\'");
    ASSERT_EQ(f->ridIndexPredicates().size(), 2u);
    ASSERT_FALSE(library.entity->allModelsLoaded());
    Value args(Array{Value("%")});
    {
        StatementCounter runs(library.connection());
        EXPECT_EQ(idsOf(f->idListForArgs(args)), "");
        EXPECT_EQ(runs.count(), 0);
    }
    // When the index terms leave rows whose models are not cached, the other
    // terms go to one statement.
    auto g = filter("isInTrash=1 and albumSubclass=5 and name like ? escape '\\'");
    StatementCounter runs(library.connection());
    EXPECT_EQ(idsOf(g->idListForArgs(args)), "5");
    EXPECT_EQ(runs.count(), 1);
    EXPECT_NE(runs.texts().at(0).find("where name like ? escape '\\'"), std::string::npos) << runs.texts().at(0);
}

TEST_F(FilterEvaluation, AModelIdTestAgainstNullRestrictsTheChain) {
    // A null model id matches no row; the chain must not widen to the other terms' rows.
    auto f = filter("isInTrash=0 and modelId=?");
    EXPECT_EQ(idsOf(f->idListForArgs(Value(Array{Value()}))), "");
    EXPECT_EQ(library.sqlIds(f->sql(), Value(Array{Value()})), "");
    EXPECT_EQ(idsOf(f->idListForArgs(Value(Array{Value(2)}))), "2");
    EXPECT_EQ(idsOf(f->idListForArgs(Value(Array{Value(3)}))), "");
    auto g = filter("modelId in (#?) and isHidden=0");
    EXPECT_EQ(idsOf(g->idListForArgs(Value(Array{Value()}))), "");
    EXPECT_EQ(idsOf(g->idListForArgs(Value(Array{Value(ridList({1, 2, 3}))}))), "1,3");
}

TEST_F(FilterEvaluation, OrFilterCoveringTheLimitRunsNoSql) {
    auto f = filter("isHidden=0 or name=?");
    Value args(Array{Value("beta")});
    auto limit = ridList({1, 4, 6});
    StatementCounter runs(library.connection());
    EXPECT_EQ(idsOf(f->idListForArgsLimitedToIds(args, limit)), "1,4,6");
    EXPECT_EQ(runs.count(), 0);
    EXPECT_EQ(idsOf(limit), "1,4,6");
    // Not covered: the other terms by SQL, within the limit.
    EXPECT_EQ(idsOf(f->idListForArgsLimitedToIds(args, ridList({1, 2, 5}))), "1,2");
    EXPECT_EQ(runs.count(), 1);
    EXPECT_EQ(idsOf(f->idListForArgs(args)), "1,2,3,4,6");
    EXPECT_EQ(runs.count(), 2);
}

TEST_F(FilterEvaluation, CachedModelsAnswerWithoutSql) {
    library.loadAll();
    ASSERT_TRUE(library.entity->allModelsLoaded());
    auto cachedIds = library.entity->allCachedModelIdList()->copy();
    StatementCounter runs(library.connection());
    // No index terms: a copy of the cached ids, cleared of every model that fails.
    auto f = filter("isFavorite=1 and name like ?");
    EXPECT_EQ(idsOf(f->idListForArgs(Value(Array{Value("%a%")}))), "1,3,6");
    EXPECT_TRUE(library.entity->allCachedModelIdList()->isEqual(*cachedIds));
    // With a limit the limit itself is narrowed.
    auto limit = ridList({1, 2, 3});
    EXPECT_EQ(f->idListForArgsLimitedToIds(Value(Array{Value("%a%")}), limit), limit);
    EXPECT_EQ(idsOf(limit), "1,3");
    // Index terms first, then the cached models.
    EXPECT_EQ(idsOf(filter("isInTrash=0 and isFavorite=1")->idListForArgs(Value(Array{}))), "1,6");
    EXPECT_EQ(idsOf(filter("isInTrash=1 or isFavorite=1")->idListForArgs(Value(Array{}))), "1,3,5,6");
    EXPECT_EQ(idsOf(filter("isHidden=1 or isFavorite=1")->idListForArgsLimitedToIds(Value(Array{}), ridList({1, 2, 4}))), "1,2");
    EXPECT_EQ(runs.count(), 0);
}

TEST_F(FilterEvaluation, ModelsOfTheEntity) {
    auto f = filter("isInTrash=0 and isFavorite=1");
    // Loaded through the ids, cached or not.
    EXPECT_EQ(idsOfModels(f->modelsForArgs(Value(Array{}))), "1,6");
    EXPECT_EQ(idsOfModels(f->modelsForArgsLimitedToIds(Value(Array{}), ridList({6}))), "6");
    EXPECT_EQ(idsOfModels(filter("isInTrash=1 and isHidden=0 and isFavorite=0")->modelsForArgs(Value(Array{}))), "<nil>");
    library.loadAll();
    EXPECT_EQ(idsOfModels(f->filterModelsFromEntityWithArgs(library.entity, Value(Array{}))), "1,6");
    EXPECT_EQ(idsOfModels(filter("isInTrash=1 or isFavorite=1")->filterModelsFromEntityWithArgs(library.entity, Value(Array{}))), "1,3,5,6");
    EXPECT_EQ(idsOfModels(filter("isFavorite=1 and name like 'g%'")->filterModelsFromEntityWithArgs(library.entity, Value(Array{}))), "3");
    EXPECT_EQ(idsOfModels(filter("isInTrash=1 and isHidden=1")->filterModelsFromEntityWithArgs(library.entity, Value(Array{}))), "5");
    EXPECT_EQ(idsOfModels(filter("isInTrash=1 and isFavorite=1 and isHidden=1")->filterModelsFromEntityWithArgs(library.entity, Value(Array{}))),
              "<nil>");
}

// A finished filter is only read: threads evaluate one filter at once, each
// with limits of its own.
TEST_F(FilterEvaluation, ConcurrentEvaluationOfOneFilter) {
    library.loadAll();
    auto f = filter("(isInTrash=0 or isHidden=1) and isFavorite=0 and name like ?");
    Value args(Array{Value("%")});
    ZbModelArray models{library.row(1), library.row(2), library.row(3), library.row(4), library.row(5), library.row(6)};
    std::vector<std::string> answers(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < answers.size(); ++t) {
        threads.emplace_back([&, t] {
            std::string seen;
            for (int i = 0; i < 200; ++i) {
                seen = idsOf(f->idListForArgs(args)) + "|" + idsOf(f->idListForArgsLimitedToIds(args, ridList({1, 2, 5}))) + "|" +
                       idsOfModels(f->setOfModelsPassingFilterWithArgs(models, args)) + "|" +
                       idsOfModels(f->filterModelsFromEntityWithArgs(library.entity, args));
            }
            answers[t] = seen;
        });
    }
    for (auto& th : threads) th.join();
    for (const std::string& a : answers) EXPECT_EQ(a, "2,5|2,5|2,5|2,5");
}

TEST(FilterEvaluationOtherIds, IndexesOfOtherIdsAreNotUsedForModels) {
    // The index lists hold parent ids, not model ids: the models are found by a scan.
    FilterLibrary library(kRows, true, "parentId");
    library.loadAll();
    auto f = library.filter("isInTrash=1");
    ASSERT_TRUE(f);
    ASSERT_EQ(f->ridIndexPredicates().size(), 1u);
    EXPECT_EQ(idsOf(f->idListForArgs(Value(Array{}))), "0,1");  // the parent ids of 3 and 5 (null reads as 0)
    EXPECT_EQ(idsOfModels(f->filterModelsFromEntityWithArgs(library.entity, Value(Array{}))), "3,5");
    ZbModelArray all{library.row(1), library.row(2), library.row(3), library.row(5)};
    EXPECT_EQ(idsOfModels(f->setOfModelsPassingFilterWithArgs(all, Value(Array{}))), "3,5");
}

TEST_F(FilterEvaluation, CollectionsOfModels) {
    library.loadAll();
    ZbModelArray models{library.row(6), library.row(5), library.row(4), library.row(3), library.row(2), library.row(1)};
    auto f = filter("isInTrash=0 and isFavorite=1");
    EXPECT_EQ(idsOfModels(f->setOfModelsPassingFilterWithArgs(models, Value(Array{}))), "1,6");
    auto array = f->arrayOfModelsPassingFilterWithArgs(models, Value(Array{}));
    ASSERT_TRUE(array);
    ASSERT_EQ(array->size(), 2u);
    EXPECT_EQ((*array)[0], library.row(6));  // in the collection's order
    EXPECT_EQ((*array)[1], library.row(1));
    EXPECT_EQ(f->anyOfModelsPassingFilterWithArgs(models, Value(Array{})), library.row(6));
    EXPECT_EQ(filter("isInTrash=1 or name='Alpha'")->anyOfModelsPassingFilterWithArgs(models, Value(Array{})), library.row(5));
    EXPECT_EQ(idsOfModels(filter("isInTrash=1 or name='Alpha'")->setOfModelsPassingFilterWithArgs(models, Value(Array{}))), "1,3,5");
    EXPECT_EQ(idsOfModels(filter("isInTrash=1 and isHidden=1 and isFavorite=1")->setOfModelsPassingFilterWithArgs(models, Value(Array{}))), "<nil>");
    EXPECT_EQ(f->setOfModelsPassingFilterWithArgs(ZbModelArray{}, Value(Array{})), std::nullopt);
    EXPECT_EQ(f->anyOfModelsPassingFilterWithArgs(ZbModelArray{}, Value(Array{})), nullptr);
    // Without a row-id index table the index terms are tested on the models.
    FilterLibrary plain(kRows, false);
    plain.loadAll();
    auto g = plain.filter("modelId in (#?) and isFavorite=1");
    ASSERT_EQ(g->ridIndexPredicates().size(), 1u);
    ZbModelArray rows{plain.row(1), plain.row(2), plain.row(3)};
    EXPECT_EQ(idsOfModels(g->setOfModelsPassingFilterWithArgs(rows, Value(Array{Value(Array{Value(3), Value(2)})}))), "3");
}

TEST(FilterEvaluationWithoutIndexes, EverythingIsAnsweredByMemoryOrSql) {
    FilterLibrary plain(kRows, false);
    auto f = plain.filter("isInTrash=0 and isHidden=0");
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->ridIndexPredicates().empty());
    {
        StatementCounter runs(plain.connection());
        EXPECT_EQ(idsOf(f->idListForArgs(Value(Array{}))), "1,4,6");
        EXPECT_EQ(runs.count(), 1);
    }
    plain.loadAll();
    StatementCounter runs(plain.connection());
    EXPECT_EQ(idsOf(f->idListForArgs(Value(Array{}))), "1,4,6");
    EXPECT_EQ(idsOf(plain.filter("isInTrash=1 or isHidden=1")->idListForArgs(Value(Array{}))), "2,3,5");
    EXPECT_EQ(runs.count(), 0);
}

}  // namespace
