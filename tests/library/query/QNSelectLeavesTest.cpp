/*
 * Builds single criteria as select nodes, runs them against a generated sample library and
 * compares the version ids they return with ids read by hand-written SQL. Some tests also look at
 * the rendered statement and its bound values, or count the statements run, to tell index answers
 * from SQL answers. Fixtures and local lambdas turn a qualifier and a value into a node, and
 * render() and evaluate() then take that node along its two paths, to text or to ids. Expected ids
 * are mostly read first, because a lowered bound-value limit or a running statement counter would
 * affect what comes after it. Limits passed to a node must only narrow its answer, which is
 * checked by intersecting the expected ids with the same list.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "QNBindingVariable.h"
#include "QNBoolIndexSelect.h"
#include "QNContainerTables.h"
#include "QNInvertSelect.h"
#include "QNKeywordSelect.h"
#include "QNMultiItemQuery.h"
#include "QNPlace.h"
#include "QNPlaceNameSelect.h"
#include "QNPlaceUuidSelect.h"
#include "QNPropertySelect.h"
#include "QNPropertySelectGroup.h"
#include "QNRatingSelect.h"
#include "QNSelectGroup.h"
#include "QNSingleItemQuery.h"
#include "QNUniqueStringLikeSelect.h"
#include "QNVersionEntity.h"
#include "QNVersionProjectUuidSelect.h"
#include "QNVersionUuidSelect.h"
#include "QNWhereClause.h"
#include "QNWherePredicate.h"
#include "SelectTestSupport.h"
#include "ZbRidIndex.h"
#include "ZbRidList.h"

namespace {

using namespace select_test;
using platform::Array;
using platform::Value;
using platform::ValueSet;
using P = QNWherePredicate;

// Brings the two results of rendering together: the text is returned, while the bound values are
// filled into r.values through the reference. The variables dictionary starts empty and is dropped
// on return. The golden text test passes a null db, so the statement must then depend on the node
// alone.
Rendered render(const QNSelect& node, const std::shared_ptr<QNDatabase>& db, const ZbRidList* limit = nullptr) {
    Rendered r;
    platform::Dictionary variables;
    r.sql = node.queryWithBindingValuesBindingVariablesLimitedToFromDatabase(r.values, variables, limit, db);
    return r;
}

// Reads a bound list back as ids, whether it was bound as a set of numbers or as a row-id list. A
// value of another kind gives an empty result and no failure, so an expected empty list is worth
// pairing with a check on the number of values.
Ids numbers(const Value& v) {
    Ids out;
    if (v.isSet()) {
        for (const Value& e : v.set()) out.insert(e.unsignedLongLongValue());
    } else if (auto l = v.objectAs<ZbRidList>()) {
        out = idsOf(l.get());
    }
    return out;
}

// Tells no answer from an empty answer: a null node or a null list is recorded as a failure, while
// a list without ids is a valid result. The expectation does not stop the test, so the comparison
// in the caller still runs.
Ids evaluate(const QNSelectPtr& node, const std::shared_ptr<QNDatabase>& db, const ZbRidList* limit = nullptr) {
    std::shared_ptr<ZbRidList> r = node ? node->matchingVersionIdsLimitedToFromDatabase(limit, db) : nullptr;
    EXPECT_TRUE(r);
    return idsOf(r.get());
}

// The order of the arguments matters, and ids found only in b are ignored: minus({1, 2, 3}, {2,
// 9}) is {1, 3}. Inverted criteria are checked this way, with all versions as a.
Ids minus(const Ids& a, const Ids& b) {
    Ids out;
    for (uint64_t x : a) {
        if (!b.count(x)) out.insert(x);
    }
    return out;
}

// Keeps the ids common to both, which is what a limit must do to an answer: {1, 2, 3} limited to
// {2, 3, 9} is {2, 3}, and the 9 is not added.
Ids within(const Ids& a, const Ids& b) {
    Ids out;
    for (uint64_t x : a) {
        if (b.count(x)) out.insert(x);
    }
    return out;
}

// Writes two upper-case digits per byte, so that the result fits between the quotes of an SQL blob
// literal. The padding matters: byte 10 must become 0A, as a single A would shift the digits after
// it.
std::string hex(const platform::Data& d) {
    std::string s;
    // Two digits and the terminating zero that snprintf writes.
    char b[3];
    for (uint8_t c : d) {
        std::snprintf(b, sizeof b, "%02X", c);
        s += b;
    }
    return s;
}

// The default minor version is on the newer side of the 92 that the flag test checks for; that
// test passes 90 to get the older storage as well.
SampleLibraryOptions sized(uint64_t versions, int64_t minor = 93) {
    SampleLibraryOptions o;
    o.versions = versions;
    o.minorVersion = minor;
    return o;
}

// ---- Ratings ----

TEST(QNRatingSelect, AnswersEveryComparisonFromTheIndexLists) {
    SampleLib lib(sized(60));
    // The index answers are expected to leave originals out, hence the isOriginal=0 here. Criteria
    // answered by a plain statement are compared with SQL that lacks this condition.
    auto rated = [&](const std::string& where) { return lib.query("select modelId from QNVersion where isOriginal=0 and " + where); };
    const Ids all = lib.all();
    Ids odd;
    // The loop runs past the 60 versions asked for, and the lookup in all drops ids the library
    // does not have. The limit therefore holds existing versions only.
    for (uint64_t i = 1; i <= 70; i += 2) {
        if (all.count(i)) odd.insert(i);
    }
    auto limit = listOf(odd);
    // Pairs a criterion with the ids it must give. Ratings run from -1 to 5, so bounds at the ends
    // collapse: below -1 and above 5 nothing is left, up to 5 is everything, and unequal to -1 is
    // the same as 0 or more.
    struct Case {
        std::shared_ptr<QNWherePredicate> predicate;
        Ids expected;
    } cases[] = {
        {std::make_shared<P>("mainRating", ">=", Value(3)), rated("mainRating>=3")},
        {std::make_shared<P>("mainRating", "<=", Value(5)), all},
        {std::make_shared<P>("mainRating", "<=", Value(2)), rated("mainRating<=2")},
        {std::make_shared<P>("mainRating", "<", Value(-1)), {}},
        {std::make_shared<P>("mainRating", "<", Value(0)), rated("mainRating<0")},
        {std::make_shared<P>("mainRating", "<", Value(2)), rated("mainRating<2")},
        {std::make_shared<P>("mainRating", ">", Value(5)), {}},
        {std::make_shared<P>("mainRating", ">", Value(3)), rated("mainRating>3")},
        {std::make_shared<P>("mainRating", "=", Value(2)), rated("mainRating=2")},
        {std::make_shared<P>("mainRating", "=", Value(5)), rated("mainRating=5")},
        {std::make_shared<P>("mainRating", "=", Value(-1)), rated("mainRating=-1")},
        {std::make_shared<P>("mainRating", "<>", Value(5)), rated("mainRating<>5")},
        {std::make_shared<P>("mainRating", "<>", Value(3)), rated("mainRating<>3")},
        {std::make_shared<P>("mainRating", "<>", Value(-1)), rated("mainRating>=0")},
        {P::andRangeForKey("mainRating", ">=", Value(2), "<=", Value(4)), rated("mainRating between 2 and 4")},
        {P::andRangeForKey("mainRating", ">=", Value(2), "<=", Value(5)), rated("mainRating>=2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.predicate->description());
        auto node = QNRatingSelect::selectFromTableWherePredicate("modelId", "QNVersion", c.predicate);
        // Counting starts after the expected ids have been queried, so the zero below covers just
        // the two evaluations, with and without a limit. A node that fell back to SQL would give
        // the right ids and still fail here.
        StatementCounter counter(lib.db);
        EXPECT_EQ(evaluate(node, lib.db), c.expected);
        EXPECT_EQ(evaluate(node, lib.db, limit.get()), within(c.expected, odd));
        EXPECT_EQ(counter.count(), 0);
    }
    // The answers are copies: changing one leaves the index as it was.
    auto node = QNRatingSelect::selectFromTableWherePredicate("modelId", "QNVersion", std::make_shared<P>("mainRating", ">=", Value(3)));
    // The call to empty() is made for its effect on the returned list; the question whether a list
    // has no ids is isEmpty(). If the node handed out the index's own list, the evaluation that
    // follows would find nothing.
    node->matchingVersionIdsLimitedToFromDatabase(nullptr, lib.db)->empty();
    EXPECT_EQ(evaluate(node, lib.db), rated("mainRating>=3"));
    // No criterion: the limit, or all versions; an empty limit, nothing at once.
    auto none = QNRatingSelect::selectFromTableWhere("modelId", "QNVersion", nullptr);
    EXPECT_EQ(evaluate(none, lib.db), all);
    // An empty limit is not the same as a null one. Null means unrestricted, while a list without
    // ids allows no version at all.
    ZbRidList empty;
    EXPECT_TRUE(evaluate(node, lib.db, &empty).empty());
    // A null test is no rating comparison: answered by SQL.
    auto tested = QNRatingSelect::selectFromTableWherePredicate("modelId", "QNVersion", P::predicateWithKeyQualifierValue("mainRating", 1, Value()));
    // Qualifier 1 without a value becomes an is-not-null test. The expected SQL has no isOriginal
    // condition, because this answer comes from the table and not from the rating lists.
    EXPECT_EQ(evaluate(tested, lib.db), lib.query("select modelId from QNVersion where mainRating is not null"));
}

// Every comparison at every bound, through the compiler: answered from the
// index lists, and the same criterion as a plain statement, both as SQL says.
TEST(QNRatingSelect, EveryBoundOfEveryComparisonFromTheIndexAndFromSql) {
    SampleLib lib(sized(60));
    auto rated = [&](const std::string& where) { return lib.query("select modelId from QNVersion where isOriginal=0 and " + where); };
    // Makes sure that the sample has a version for each rating from -1 to 5. Without one for 3,
    // say, mixing up > and >= at that bound would go unnoticed, since both would give the same
    // ids.
    for (int r = -1; r <= 5; ++r) EXPECT_FALSE(rated("mainRating=" + std::to_string(r)).empty()) << "no version rated " << r;
    const Ids all = lib.all();
    Ids even;
    for (uint64_t id : all)
        if (id % 2 == 0) even.insert(id);
    auto limit = listOf(even);
    // The number a stored query uses for a comparison, next to the SQL operator it has to mean.
    struct Comparison {
        int64_t qualifier;
        const char* sql;
    };
    const Comparison comparisons[] = {{5, "="}, {6, "<>"}, {7, ">"}, {8, ">="}, {9, "<"}, {10, "<="}};
    // Takes the way a stored query takes: an enabled item with a property path is handed to
    // QNSelect, which picks the node class itself. The second value s counts for ranges only; the
    // simple comparisons pass an empty Value.
    auto compiled = [&](int64_t qualifier, int r, const Value& s) {
        auto item = QNSingleItemQuery::initWithQueryTypePropertyKeyQualifierFirstValueSecondValue(kQNQueryTypeRating, std::string("basicProperties.MainRating"),
                                                                                              qualifier, Value(r), s);
        item->setIsEnabled(true);
        return QNSelect::selectFromSingleItemQueryFromDatabase(*item, lib.db);
    };
    for (const Comparison& c : comparisons) {
        // The bounds go one step beyond the ratings at both ends. At 6 the comparison > must find
        // nothing and < must find all rated versions; at -2 it is the other way round.
        for (int r = -2; r <= 6; ++r) {
            SCOPED_TRACE(std::string("mainRating ") + c.sql + " " + std::to_string(r));
            const Ids expected = rated(std::string("mainRating") + c.sql + std::to_string(r));
            QNSelectPtr node = compiled(c.qualifier, r, Value());
            // The ids alone would not show which class was chosen, so the cast checks that the
            // compiler picked the index node. It is an assertion because the node is dereferenced
            // further down for its where clause.
            ASSERT_TRUE(std::dynamic_pointer_cast<QNRatingSelect>(node));
            StatementCounter counter(lib.db);
            EXPECT_EQ(evaluate(node, lib.db), expected);
            EXPECT_EQ(evaluate(node, lib.db, limit.get()), within(expected, even));
            EXPECT_EQ(counter.count(), 0);
            // The same where clause answered by SQL (originals included).
            auto plain = QNSelect::selectFromTableWhere("modelId", "QNVersion", node->whereClause());
            EXPECT_EQ(evaluate(plain, lib.db), lib.query(std::string("select modelId from QNVersion where mainRating") + c.sql + std::to_string(r)));
        }
    }
    for (int r = -1; r <= 5; ++r) {
        // Starting s at r includes ranges of a single rating, such as 3 to 3, and ending at 6
        // includes an upper bound above the highest rating. That makes 8 ranges for r = -1 down to
        // 2 for r = 5, 35 in all, with the bounds in ascending order.
        for (int s = r; s <= 6; ++s) {
            SCOPED_TRACE("rating from " + std::to_string(r) + " to " + std::to_string(s));
            const Ids expected = rated("mainRating between " + std::to_string(r) + " and " + std::to_string(s));
            QNSelectPtr node = compiled(kQNQualifierInRange, r, Value(s));
            ASSERT_TRUE(node);
            EXPECT_EQ(evaluate(node, lib.db), expected);
            // The where clause of the compiled node is reused in a plain select, so the clause
            // itself has to describe the range correctly and not just the list lookup. As above,
            // the plain statement includes originals.
            EXPECT_EQ(evaluate(QNSelect::selectFromTableWhere("modelId", "QNVersion", node->whereClause()), lib.db),
                      lib.query("select modelId from QNVersion where mainRating between " + std::to_string(r) + " and " + std::to_string(s)));
        }
    }
}

// ---- Flags ----

TEST(QNBoolIndexSelect, AnswersEveryComparisonOnTheFlagValue) {
    // The two versions lie on either side of 92, so both sources of the flag list go through the
    // same cases and have to agree with the same column.
    for (int64_t minor : {93, 90}) {
        SCOPED_TRACE(minor);
        SampleLib lib(sized(60, minor));
        const Ids all = lib.all();
        // Before the row-id index tables the admin-data list is read; the sample writes both.
        const Ids flagged = lib.query("select modelId from QNVersion where isFlagged=1");
        // With no flagged version, the expected ids of "is flagged" and of "nothing" would be
        // equal and the cases could not tell them apart.
        ASSERT_FALSE(flagged.empty());
        // This has to come before the cases. Otherwise the first of them would cause the one
        // statement that loads the lists, and its count of zero would fail.
        if (minor >= 92) {
            // The index reads its stored lists once, on first use; the answers below take no SQL.
            StatementCounter first(lib.db);
            EXPECT_FALSE(lib.db->versionEntity()->ridIndexForFieldName("isFlagged")->isEmpty());
            EXPECT_EQ(first.count(), 1);
        }
        // A flag has only the values 0 and 1, so a comparison comes down to one of four answers:
        // the flagged versions, the rest, all or none. Less than 1 means 0 and gives the rest,
        // while greater than 1 gives none. The flag is never null, so the null tests give all and
        // none. A field name without an index answers empty.
        struct Case {
            std::shared_ptr<QNWherePredicate> predicate;
            Ids expected;
        } cases[] = {
            {std::make_shared<P>("isFlagged", "=", Value(1)), flagged},
            {std::make_shared<P>("isFlagged", "<>", Value(0)), flagged},
            {std::make_shared<P>("isFlagged", "=", Value(0)), minus(all, flagged)},
            {std::make_shared<P>("isFlagged", "<>", Value(1)), minus(all, flagged)},
            {std::make_shared<P>("isFlagged", ">=", Value(1)), flagged},
            {std::make_shared<P>("isFlagged", "<", Value(1)), minus(all, flagged)},
            {std::make_shared<P>("isFlagged", ">", Value(1)), {}},
            {std::make_shared<P>("isFlagged", "<=", Value(1)), all},
            {P::predicateWithKeyQualifierValue("isFlagged", 1, Value()), all},
            {P::predicateWithKeyQualifierValue("isFlagged", 2, Value()), {}},
            {std::make_shared<P>("isFlaggedish", "=", Value(1)), {}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.predicate->description());
            auto node = QNBoolIndexSelect::selectFromTableWherePredicate("modelId", "QNVersion", c.predicate);
            StatementCounter counter(lib.db);
            EXPECT_EQ(evaluate(node, lib.db), c.expected);
            // The limit is cut to existing versions first, since a request for ids 1 to 10 may
            // name some that lib.all() does not hold.
            const Ids some = within(all, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
            EXPECT_EQ(evaluate(node, lib.db, listOf(some).get()), within(c.expected, some));
            // The admin-data list of older libraries is read from its table.
            if (minor >= 92) {
                EXPECT_EQ(counter.count(), 0);
            }
        }
    }
}

// Unlike the flag test, this one uses the newer sample throughout: hidden versions are taken from
// the stored admin-data list there too. It first checks that list and column agree in the sample,
// then replaces the list to see which of the two is read.
TEST(QNBoolIndexSelect, HiddenVersionsComeFromTheAdminDataList) {
    // The sample's own list holds the versions whose flag is set.
    {
        SampleLib sample(sized(60));
        const Ids hidden = sample.query("select modelId from QNVersion where isHidden=1");
        ASSERT_FALSE(hidden.empty());
        EXPECT_EQ(evaluate(QNBoolIndexSelect::selectFromTableWherePredicate("modelId", "QNVersion", std::make_shared<P>("isHidden", "=", Value(1))), sample.db),
                  hidden);
    }
    // The list, not the column, is what counts.
    ZbRidList hidden;
    for (uint64_t id : {2, 5, 11}) hidden.setRid(id);
    // Stores 2, 5 and 11 as the encoded list and leaves the isHidden column as the sample wrote
    // it. A node that read the column would return the sample's own hidden versions instead.
    SampleLib lib(sized(30), "Library.rmdb",
                  "update QNAdminData set blobPropertyValue=X'" + hex(hidden.encodeAsData()) + "' where propertyArea='database' and propertyName='hiddenVersionIds'");
    auto node = QNBoolIndexSelect::selectFromTableWherePredicate("modelId", "QNVersion", std::make_shared<P>("isHidden", "=", Value(1)));
    // An id in the stored list counts only if it belongs to lib.all(), so the expected ids are cut
    // to that set.
    EXPECT_EQ(evaluate(node, lib.db), within({2, 5, 11}, lib.all()));
    auto shown = QNBoolIndexSelect::selectFromTableWherePredicate("modelId", "QNVersion", std::make_shared<P>("isHidden", "=", Value(0)));
    EXPECT_EQ(evaluate(shown, lib.db), minus(lib.all(), {2, 5, 11}));
}

// ---- Keywords ----

class Keywords : public ::testing::Test {
protected:
    Keywords() : lib(sized(24)) {}
    // Returns versions linked directly to the given ids and adds no descendants. Tests therefore
    // write out the whole subtree, such as "1, 2" for Travel, and do not rely on the widening they
    // are checking.
    Ids linked(const std::string& keywordIds) const {
        return lib.query("select versionId from QNKeywordForVersion where keywordId in (" + keywordIds + ")");
    }
    // Makes a keyword group with one enabled item per keyword, in the order given. That order
    // shows in the result when a match type gives each keyword its own statement: the first bound
    // list then belongs to the first keyword.
    std::shared_ptr<QNKeywordSelect> forMatch(int32_t matchType, std::initializer_list<Value> keywords) const {
        auto group = QNMultiItemQuery::initWithQueryType(kQNQueryTypeKeywords);
        group->setMatchType(matchType);
        for (const Value& k : keywords) {
            auto item = QNSingleItemQuery::initWithQueryTypePropertyKeyQualifierFirstValueSecondValue(kQNQueryTypeKeywords, std::string("keyword"), 5, k, Value());
            item->setIsEnabled(true);
            group->addSubquery(item);
        }
        group->setIsEnabled(true);
        return QNKeywordSelect::selectFromFilter(*group);
    }
    SampleLib lib;
};

// Widening has to come before combining. A version linked to Paris and Family meets "Travel and
// Family", because Paris belongs to Travel's list; intersecting the bare links of keywords 1 and 3
// would miss it.
TEST_F(Keywords, AllOfIntersectsOneStatementPerKeywordWithItsDescendants) {
    // Travel (1) has the child Paris (2); Family is 3.
    auto node = forMatch(1, {Value("Travel"), Value("Family")});
    ASSERT_TRUE(node);
    Rendered r = render(*node, lib.db);
    // The marker #? stands for a whole list bound as one value. That is why Travel with its two
    // ids takes a single place among the bound values.
    const std::string each = "select distinct versionId from QNKeywordForVersion where keywordId in (#?)\n";
    EXPECT_EQ(r.sql, "select * from (\n" + each + "intersect\n" + each + ")\n");
    ASSERT_EQ(r.values.size(), 2u);
    EXPECT_EQ(numbers(r.values[0]), (Ids{1, 2}));
    EXPECT_EQ(numbers(r.values[1]), (Ids{3}));
    EXPECT_EQ(evaluate(node, lib.db), within(linked("1, 2"), linked("3")));

    // Match type 17 keeps one statement per keyword but joins them with union, so one matching
    // keyword is enough. The text differs from the intersection in that word alone.
    auto any = forMatch(17, {Value("Travel"), Value("Family")});
    EXPECT_EQ(render(*any, lib.db).sql, "select * from (\n" + each + "union\n" + each + ")\n");
    EXPECT_EQ(evaluate(any, lib.db), linked("1, 2, 3"));
}

TEST_F(Keywords, AnyOfExactlyAndByRowIds) {
    const std::string each = "select distinct versionId from QNKeywordForVersion where keywordId in (#?)\n";
    auto any = forMatch(0, {Value("Europe\tNothing"), Value("Europe")});
    Rendered r = render(*any, lib.db);
    // Match type 0 gathers the ids of all its keywords in one list, so two keyword strings still
    // give one statement and one bound value. Types 1 and 17 would give a statement for each.
    EXPECT_EQ(r.sql, each);
    ASSERT_EQ(r.values.size(), 1u);
    // Europe (5) with France (6), Lyon (7) and v1.2 (12).
    EXPECT_EQ(numbers(r.values[0]), (Ids{5, 6, 7, 12}));
    EXPECT_EQ(evaluate(any, lib.db), linked("5, 6, 7, 12"));

    // Exactly Travel: versions linked to it and to no keyword outside its subtree.
    auto exact = forMatch(33, {Value("Travel")});
    r = render(*exact, lib.db);
    // The second half uses the same list with "not in" and removes versions having at least one
    // link outside the subtree. A version linked to Travel and Paris stays, while one linked to
    // Travel and Family is taken out although its Travel link matches the first half.
    EXPECT_EQ(r.sql, "select * from (\n" + each + "except\nselect distinct versionId from QNKeywordForVersion where keywordId not in (#?)\n)\n");
    ASSERT_EQ(r.values.size(), 2u);
    EXPECT_EQ(numbers(r.values[1]), (Ids{1, 2}));
    EXPECT_EQ(evaluate(exact, lib.db), minus(linked("1, 2"), lib.query("select versionId from QNKeywordForVersion where keywordId not in (1, 2)")));

    // Row ids, lists and sets of them name keywords too.
    auto byIds = std::make_shared<QNKeywordSelect>();
    byIds->keywordStrings().insert(Value(3));
    // A row-id list can stand where a name would. Keyword 6 brings in its child 7, and 999 names
    // no keyword and disappears, so with the 3 above the bound list is 3, 6, 7.
    byIds->keywordStrings().insert(Value(listOf({6, 999})));
    byIds->setQueriesForMatchType(0);
    EXPECT_EQ(numbers(render(*byIds, lib.db).values.at(0)), (Ids{3, 6, 7}));
    EXPECT_EQ(evaluate(byIds, lib.db, listOf({1, 2, 3, 4, 5}).get()), within(linked("3, 6, 7"), {1, 2, 3, 4, 5}));
}

// A keyword that cannot be resolved acts as an empty set of versions. Intersecting with it leaves
// nothing, whereas uniting with it leaves the others as they are; dropping it from "all of" would
// wrongly turn the criterion into Travel alone.
TEST_F(Keywords, AKeywordNotFoundMatchesNothingInAllOfAndExactly) {
    struct Case {
        int32_t matchType;
        Ids expected;
    } cases[] = {
        {1, {}},                 // all of
        {33, {}},                // exactly
        {0, linked("1, 2")},     // any of: the others still count
        {17, linked("1, 2")},    // per keyword, united
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.matchType);
        EXPECT_EQ(evaluate(forMatch(c.matchType, {Value("Travel"), Value("NoSuchKeyword")}), lib.db), c.expected);
        // The same pair in reverse order, so that the result cannot depend on whether the
        // unresolved keyword comes first or last.
        EXPECT_EQ(evaluate(forMatch(c.matchType, {Value("NoSuchKeyword"), Value("Travel")}), lib.db), c.expected);
    }
    // Shows that the two union cases above expected actual versions and did not pass by comparing
    // empty sets.
    EXPECT_FALSE(linked("1, 2").empty());
}

TEST_F(Keywords, LikeSearchesWidenToDescendantsAndSurviveCycles) {
    // Qualifier 23 searches for the text anywhere in the name. "eur" finds Europe, and 6, 7 and 12
    // are there only as its descendants.
    QNSelectPtr eur = QNKeywordSelect::selectForQualifierFirstValue(23, Value("eur"));
    EXPECT_EQ(evaluate(eur, lib.db), linked("5, 6, 7, 12"));
    // Loop A and Loop B are each other's parent.
    QNSelectPtr loop = QNKeywordSelect::selectForQualifierFirstValue(27, Value("Loop"));
    // Walking down from either keyword leads back to it. The search has to stop at keywords it has
    // already seen, and gives 16 and 17 once.
    EXPECT_EQ(evaluate(loop, lib.db), linked("16, 17"));
    // Does not contain: every version but those.
    QNSelectPtr without = QNKeywordSelect::selectForQualifierFirstValue(24, Value("eur, Sea"));
    ASSERT_TRUE(std::dynamic_pointer_cast<QNInvertSelect>(without));
    // The comma separates two terms: "eur" brings 5, 6, 7 and 12, and "Sea" adds 4 and 15. The
    // inversion works on versions and not on links, so a version linked to both Europe and Family
    // is left out, and one without keywords is kept.
    EXPECT_EQ(evaluate(without, lib.db), minus(lib.all(), linked("4, 5, 6, 7, 12, 15")));
    // Any keyword, no keyword.
    EXPECT_EQ(evaluate(QNKeywordSelect::selectForQualifierFirstValue(30, Value()), lib.db), lib.query("select versionId from QNKeywordForVersion"));
    EXPECT_EQ(evaluate(QNKeywordSelect::selectForQualifierFirstValue(29, Value()), lib.db), minus(lib.all(), lib.query("select versionId from QNKeywordForVersion")));
    // Text of nothing but separators and blanks holds no term, and the factory then gives no node
    // at all. The same goes below for qualifier 5, which this factory does not take as a name
    // comparison.
    EXPECT_EQ(QNKeywordSelect::selectForQualifierFirstValue(23, Value(" , ")), nullptr);
    EXPECT_EQ(QNKeywordSelect::selectForQualifierFirstValue(5, Value("Sea")), nullptr);
}

TEST_F(Keywords, NothingResolvedAnswersEmptyWithoutSql) {
    auto unknown = forMatch(1, {Value("No such keyword"), Value("Nor this")});
    {
        // The inner block ends this counter before the next one is made, so the statements of the
        // two halves are counted apart.
        StatementCounter counter(lib.db);
        EXPECT_TRUE(evaluate(unknown, lib.db).empty());
        Rendered r = render(*unknown, lib.db);
        // Two unknown keywords do not give two statements joined by intersect, but one plain
        // statement with a single bound value.
        EXPECT_EQ(r.sql, "select distinct versionId from QNKeywordForVersion where keywordId in (#?)\n");
        EXPECT_EQ(r.values.size(), 1u);
        // Statements that look up keyword names are allowed here. The link table must not be read,
        // because without a resolved keyword no link can match.
        for (const std::string& s : counter.statements()) EXPECT_EQ(s.find("QNKeywordForVersion"), std::string::npos) << s;
    }
    // A name clause is one statement: the links of the keywords it selects
    // and of their descendants, none here.
    QNSelectPtr unliked = QNKeywordSelect::selectForQualifierFirstValue(25, Value("zzz"));
    StatementCounter counter(lib.db);
    EXPECT_TRUE(evaluate(unliked, lib.db).empty());
    EXPECT_EQ(counter.statements().size(), 1u);
    Rendered r = render(*unliked, lib.db);
    ASSERT_TRUE(r.sql);
    // The walk to the descendants is part of the statement as a recursive subselect, so no id list
    // is bound. The single bound value is the search pattern, and the text is compared only up to
    // the start of the recursion.
    EXPECT_EQ(r.sql->find("select distinct versionId from QNKeywordForVersion where keywordId in (with recursive "), 0u) << *r.sql;
    EXPECT_EQ(r.values.size(), 1u);
    // The evaluating library is the one passed: without one nothing resolves.
    EXPECT_TRUE(forMatch(0, {Value("Travel")})->matchingVersionIdsLimitedToFromDatabase(nullptr, nullptr)->isEmpty());
}

// Lowers the number of values a statement may bind to 2 and expects the same answers as before.
// This works only if a list takes one place however long it is: Europe's four ids would already be
// too many if they were bound one by one.
TEST_F(Keywords, KeywordListsAboveTheBoundValueLimitAreBoundWhole) {
    QNSelectPtr all = QNKeywordSelect::selectForQualifierFirstValue(23, Value("a"));
    // Must be read before the limit is lowered, as it is the reference for the evaluation under
    // the limit.
    const Ids before = evaluate(all, lib.db);
    EXPECT_FALSE(before.empty());
    setVariableLimit(lib.db->databaseManager(), 2);
    EXPECT_EQ(evaluate(all, lib.db), before);
    EXPECT_EQ(evaluate(forMatch(0, {Value("Europe")}), lib.db), linked("5, 6, 7, 12"));
}

// A chain 3,000 keywords deep below Lyon (7): version 8 is linked to its
// middle, version 10 to its end, a keyword without children.
TEST(KeywordTrees, NameAndStringCriteriaReachEveryLevelBelow) {
    // Row n gets the id 100000 + n and the parent 99999 + n, which is the row before it; row 1
    // hangs below keyword 7 instead. hasChildren is true for n below 3000. The link to 101500 thus
    // points to Deep 1500, and the one to 103000 points to Deep 3000, the last keyword.
    SampleLib lib(sized(24), "Library.rmdb",
                  "WITH RECURSIVE d(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM d WHERE n < 3000) "
                  "INSERT INTO QNKeyword (modelId, uuid, name, parentId, hasChildren) "
                  "SELECT 100000 + n, 'deep-' || n, 'Deep ' || n, CASE WHEN n = 1 THEN 7 ELSE 99999 + n END, n < 3000 FROM d; "
                  "INSERT INTO QNKeywordForVersion (modelId, versionId, keywordId) VALUES (900001, 8, 101500), (900002, 10, 103000);");
    ASSERT_TRUE(lib.db);
    auto linked = [&](const std::string& keywordIds) { return lib.query("select versionId from QNKeywordForVersion where keywordId in (" + keywordIds + ")"); };
    const Ids europe = linked("5, 6, 7, 12");
    ASSERT_FALSE(europe.empty());
    // Versions 8 and 10 must not belong to Europe through another keyword. If they did, finding
    // them would not prove that the search went down the chain.
    ASSERT_FALSE(europe.count(8) || europe.count(10));
    Ids deepEurope = europe;
    deepEurope.insert({8, 10});
    // The prefix "Deep 150" matches Deep 150 and Deep 1500 to 1509. Version 8 is linked to one of
    // these directly, but version 10 hangs at Deep 3000 and is reached only by going down from
    // them.
    struct Case {
        int64_t qualifier;
        const char* text;
        Ids expected;
    } cases[] = {
        {25, "Europe", deepEurope},     // is: every level below
        {27, "Deep 150", {8, 10}},      // begins with: Deep 150 and Deep 1500 ..., all below them
        {25, "Deep 3000", {10}},        // the end of the chain has no children
        {25, "Family", linked("3")},    // nor has a root keyword
        {27, "zzz", {}},                // a prefix matching nothing
        {23, "loop", linked("16, 17")}, // a cycle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.qualifier) + " " + c.text);
        StatementCounter counter(lib.db);
        EXPECT_EQ(evaluate(QNKeywordSelect::selectForQualifierFirstValue(c.qualifier, Value(c.text)), lib.db), c.expected);
        // One statement, whatever the depth. A walk that asked for the children level by level
        // would need thousands for the chain.
        EXPECT_EQ(counter.count(), 1);
    }
    // Keyword strings (a name, then its ancestors) resolve first, then widen in one statement.
    struct Named {
        const char* archive;
        // The size expected of the bound list. Europe has its 4 own keywords plus the 3,000 of the
        // chain; starting at Deep 2 leaves Deep 2 to Deep 3000, which is 2,999.
        size_t keywords;
        Ids expected;
    } named[] = {{"Europe", 4 + 3000, deepEurope}, {"Deep 2\tDeep 1\tLyon\tFrance\tEurope", 2999, {8, 10}}};
    for (const Named& n : named) {
        SCOPED_TRACE(n.archive);
        auto group = QNMultiItemQuery::initWithQueryType(kQNQueryTypeKeywords);
        group->setMatchType(0);
        auto item = QNSingleItemQuery::initWithQueryTypePropertyKeyQualifierFirstValueSecondValue(kQNQueryTypeKeywords, std::string("keyword"), 5,
                                                                                                  Value(n.archive), Value());
        item->setIsEnabled(true);
        group->addSubquery(item);
        group->setIsEnabled(true);
        auto strings = QNKeywordSelect::selectFromFilter(*group);
        ASSERT_TRUE(strings);
        Rendered r = render(*strings, lib.db);
        ASSERT_EQ(r.values.size(), 1u);
        EXPECT_EQ(r.values[0].set().size(), n.keywords);
        StatementCounter counter(lib.db);
        EXPECT_EQ(evaluate(strings, lib.db), n.expected);
        // An upper bound covering resolving the strings, widening them and reading the links. It
        // must not grow with the 3,000 levels or with the number of ancestors in the string.
        EXPECT_LE(counter.count(), 3);
    }
}

// ---- Properties ----

TEST(QNPropertySelect, GoldenTextsAndValuesByQualifier) {
    struct Case {
        const char* keyPath;
        int64_t q;
        // The operands in the order the user gave them. A range is put in order, so 800 and 100
        // become 100 to 800, and a range without a second value gives no node. Equality on the
        // aperture becomes an interval that narrows with the value: 0.005 to either side at 2,
        // 0.001 at 0.01 and none at 0.
        Value a, b;
        // True if the criterion has to be wrapped in an inversion. The text in sql is then that of
        // the select inside it, which describes the versions to leave out.
        bool inverted;
        // Without a value, the factory must return null for these operands.
        std::optional<std::string> sql;
        // The bound values joined with a bar, in binding order. An empty string means that they
        // are not compared.
        std::string values;
    } cases[] = {
        {"exifProperties.Model", 1, Value(), Value(), false, "select distinct versionId from QNExifStringProperty where (propertyKey=?) and (stringId is not null)\n", "Model"},
        {"exifProperties.ApertureValue", 2, Value(), Value(), true, "select distinct versionId from QNExifNumberProperty where (propertyKey=?) and (numberProperty is not null)\n", "ApertureValue"},
        {"exifProperties.ApertureValue", 5, Value(2.0), Value(), false,
         "select distinct versionId from QNExifNumberProperty where (propertyKey=?) and (numberProperty>=? and numberProperty<=?)\n", "ApertureValue|1.995|2.005"},
        {"exifProperties.ApertureValue", 6, Value(2.0), Value(), false,
         "select distinct versionId from QNExifNumberProperty where (propertyKey=?) and (numberProperty<? or numberProperty>?)\n", "ApertureValue|1.995|2.005"},
        {"exifProperties.ApertureValue", 12, Value(0.01), Value(), true,
         "select distinct versionId from QNExifNumberProperty where (propertyKey=?) and (numberProperty>=? and numberProperty<=?)\n", "ApertureValue|0.009|0.011"},
        {"exifProperties.ApertureValue", 5, Value(0), Value(), false,
         "select distinct versionId from QNExifNumberProperty where (propertyKey=?) and (numberProperty>=? and numberProperty<=?)\n", "ApertureValue|0|0"},
        {"exifProperties.ISOSpeedRating", 5, Value(200), Value(), false,
         "select distinct versionId from QNExifNumberProperty where (propertyKey=?) and numberProperty=?\n", "ISOSpeedRating|200"},
        // Aperture comparisons are turned round: a larger f-number is a smaller aperture.
        {"exifProperties.ApertureValue", 7, Value(4), Value(), false,
         "select distinct versionId from QNExifNumberProperty where (propertyKey=?) and numberProperty<?\n", "ApertureValue|4"},
        {"exifProperties.ISOSpeedRating", 10, Value(400), Value(), false,
         "select distinct versionId from QNExifNumberProperty where (propertyKey=?) and numberProperty<=?\n", "ISOSpeedRating|400"},
        {"exifProperties.ISOSpeedRating", 7, Value(""), Value(), false, std::nullopt, ""},
        {"exifProperties.ISOSpeedRating", 11, Value(800), Value(100), false,
         "select distinct versionId from QNExifNumberProperty where (propertyKey=?) and (numberProperty>=? and numberProperty<=?)\n", "ISOSpeedRating|100|800"},
        {"exifProperties.ISOSpeedRating", 11, Value(800), Value(), false, std::nullopt, ""},
        {"iptcProperties.Caption/Abstract", 31, Value("sea"), Value(), true,
         "select distinct versionId from QNIptcProperty where (propertyKey=?) and stringId in (select distinct modelId from QNUniqueString where stringProperty like ? escape '\\'\n)\n",
         "Caption/Abstract|sea"},
        {"iptcProperties.Caption/Abstract", 24, Value("50%"), Value(), false,
         "select distinct versionId from QNIptcProperty where (propertyKey=?) and stringId in (select distinct modelId from QNUniqueString where stringProperty not like ? escape '\\'\n)\n",
         "Caption/Abstract|%50\\%%"},
        {"iptcProperties.Caption/Abstract", 23, Value(""), Value(), false, std::nullopt, ""},
        {"exifProperties.Flash", 54, Value("Flash fired"), Value(), true, "select distinct versionId from QNExifNumberProperty where (propertyKey=?) and numberProperty in (#?)\n", ""},
        {"exifProperties.Flash", 51, Value(16), Value(), false, "select distinct versionId from QNExifNumberProperty where (propertyKey=?) and numberProperty<>?\n", "Flash|16"},
        {"exifProperties.Model", 50, Value("x"), Value(), false, "select distinct versionId from QNExifStringProperty where (propertyKey=?)\n", "Model"},
        {"customInfo.Client", 1, Value(), Value(), false,
         "select distinct versionId from QNOtherProperty where (propertyKey=? and propertyType=7) and (stringId is not null)\n", "Client"},
        {"statistics.Brightness", 8, Value(0.5), Value(), false, "select distinct versionId from QNStatistic where (propertyKey=?) and numberProperty>=?\n", "Brightness|0.5"},
        // A text is compared through the unique strings, never as a number,
        // and a number table is never asked for a string id.
        {"exifProperties.Model", 5, Value("Canon EOS 5D"), Value(), false,
         "select distinct versionId from QNExifStringProperty where (propertyKey=?) and stringId in (select distinct modelId from QNUniqueString where stringProperty like ? escape '\\'\n)\n",
         "Model|Canon EOS 5D"},
        {"iptcProperties.Caption/Abstract", 6, Value("sea"), Value(), false,
         "select distinct versionId from QNIptcProperty where (propertyKey=?) and stringId in (select distinct modelId from QNUniqueString where stringProperty not like ? escape '\\'\n)\n",
         "Caption/Abstract|sea"},
        {"iptcProperties.Caption/Abstract", 12, Value("sea"), Value(), true,
         "select distinct versionId from QNIptcProperty where (propertyKey=?) and stringId in (select distinct modelId from QNUniqueString where stringProperty like ? escape '\\'\n)\n",
         "Caption/Abstract|sea"},
        {"iptcProperties.Caption/Abstract", 8, Value(3), Value(), false, std::nullopt, ""},
        {"iptcProperties.Caption/Abstract", 11, Value(3), Value(5), false, std::nullopt, ""},
        {"statistics.Brightness", 23, Value("5"), Value(), false, std::nullopt, ""},
        {"exifProperties.ISOSpeedRating", 25, Value("200"), Value(), false, std::nullopt, ""},
        {"exifProperties.Model", 0, Value(), Value(), false, std::nullopt, ""},
        {"exifProperties.Model", 55, Value(), Value(), false, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keyPath) + " " + std::to_string(c.q));
        QNSelectPtr node = QNPropertySelect::selectFromPropertyKeyPathQualifierFirstValueSecondValue(c.keyPath, c.q, c.a, c.b);
        if (!c.sql) {
            // No node is the answer to a criterion that makes no sense for its property: an empty
            // operand, an order or range comparison on a text property, a text search on a number,
            // or a qualifier outside those handled, such as 0 and 55.
            EXPECT_EQ(node, nullptr);
            continue;
        }
        ASSERT_TRUE(node);
        auto invert = std::dynamic_pointer_cast<QNInvertSelect>(node);
        // "Has no value" cannot be asked of the property table directly, since a version without
        // the property has no row there to test. It is expressed as all versions minus those that
        // have a value, and the same form serves the other negated cases.
        EXPECT_EQ(invert != nullptr, c.inverted);
        QNSelectPtr leaf = invert ? invert->select() : node;
        Rendered r = render(*leaf, nullptr);
        EXPECT_EQ(r.sql, c.sql);
        if (c.values.empty()) continue;
        std::string got;
        for (const Value& v : r.values) {
            std::string t = v.description();
            // Doubles are printed with six significant digits, so that a computed bound such as 2
            // - 0.005 compares as 1.995 whatever its last binary digits are.
            if (v.kind() == Value::Kind::Double) {
                char b[32];
                std::snprintf(b, sizeof b, "%.6g", v.doubleValue());
                t = b;
            }
            got += (got.empty() ? "" : "|") + t;
        }
        EXPECT_EQ(got, c.values);
    }
    // The limit narrows the statement to its range, before the key.
    auto limited = QNPropertySelect::selectFromPropertyKeyPathWherePredicate("statistics.Brightness", nullptr);
    // The statement is given only the lowest and highest id of the limit, so 4 and 12 also let 5
    // to 11 through; the exact list has to be applied to the rows afterwards. The plus sign before
    // versionId keeps SQLite from using an index for that term.
    EXPECT_EQ(render(*limited, nullptr, listOf({4, 12}).get()).sql,
              "select distinct versionId from QNStatistic where (+versionId between 4 and 12) and (propertyKey=?)\n");
}

class Properties : public ::testing::Test {
protected:
    Properties() : lib(sized(30)) {}
    // Reads the property database directly, past the select nodes. The arguments are pasted into
    // the text, so a key with a quote in it cannot be passed here.
    Ids hand(const std::string& table, const std::string& key, const std::string& where) const {
        return lib.query("select versionId from " + table + " where propertyKey='" + key + "' and " + where, "Properties.rmdb");
    }
    SampleLib lib;
};

TEST_F(Properties, DecimalToleranceAndComparisonsAgainstHandWrittenSql) {
    // Every sample version has an aperture of 2.8.
    const Ids aperture = hand("QNExifNumberProperty", "ApertureValue", "1");
    ASSERT_FALSE(aperture.empty());
    auto ps = [](int64_t q, Value a, Value b = Value()) {
        return QNPropertySelect::selectFromPropertyKeyPathQualifierFirstValueSecondValue("exifProperties.ApertureValue", q, a, b);
    };
    EXPECT_EQ(evaluate(ps(5, Value(2.8)), lib.db), aperture);
    // With 0.005 to either side, 2.796 covers 2.791 to 2.801 and takes in the stored 2.8. The 2.79
    // on the next line ends at 2.795 and misses it.
    EXPECT_EQ(evaluate(ps(5, Value(2.796)), lib.db), aperture);
    EXPECT_TRUE(evaluate(ps(5, Value(2.79)), lib.db).empty());
    EXPECT_TRUE(evaluate(ps(6, Value(2.8)), lib.db).empty());
    EXPECT_EQ(evaluate(ps(6, Value(2.0)), lib.db), aperture);
    EXPECT_EQ(evaluate(ps(7, Value(4)), lib.db), aperture);  // f/2.8 is a larger aperture than f/4
    // "Less than f/4" is turned round and asks for numbers above 4, and 2.8 is not one of them.
    EXPECT_TRUE(evaluate(ps(9, Value(4)), lib.db).empty());
    // The bounds are given in descending order and still mean 2 to 3.
    EXPECT_EQ(evaluate(ps(11, Value(3), Value(2)), lib.db), aperture);
    // Versions without an aperture are found by exclusion, so the expected ids are all versions
    // minus those with the key.
    EXPECT_EQ(evaluate(ps(2, Value()), lib.db), minus(lib.all(), aperture));
    const Ids bright = hand("QNStatistic", "Brightness", "numberProperty>=0.5");
    EXPECT_EQ(evaluate(QNPropertySelect::selectFromPropertyKeyPathQualifierFirstValueSecondValue("statistics.Brightness", 8, Value(0.5), Value()), lib.db),
              bright);
    // The limit 1, 6, 7 reaches the statement as the range 1 to 7. Versions 2 to 5 may be bright
    // as well, and they have to be gone from the result.
    EXPECT_EQ(evaluate(QNPropertySelect::selectFromPropertyKeyPathQualifierFirstValueSecondValue("statistics.Brightness", 8, Value(0.5), Value()), lib.db,
                       listOf({1, 6, 7}).get()),
              within(bright, {1, 6, 7}));
}

TEST_F(Properties, TextSearchesGoThroughTheCharacterIndex) {
    // Takes a finished pattern in which percent signs and underscores meant literally are already
    // escaped with a backslash.
    auto captions = [&](const std::string& like) {
        return lib.query("select versionId from QNIptcProperty where propertyKey='Caption/Abstract' and stringId in (select modelId from QNUniqueString "
                         "where stringProperty like '" + like + "' escape '\\')",
                         "Properties.rmdb");
    };
    auto ps = [](int64_t q, const char* text) {
        return QNPropertySelect::selectFromPropertyKeyPathQualifierFirstValueSecondValue("iptcProperties.Caption/Abstract", q, Value(text), Value());
    };
    // The last field is the pattern that the text has to turn into. Wildcards typed by the user
    // are escaped: "file_" becomes %file\_%, since a bare underscore would match any character and
    // find "files" too. Lower-case words such as "canon" find capitalised names because SQLite's
    // like ignores ASCII case.
    struct Case {
        int64_t q;
        const char* text;
        std::string like;
    } cases[] = {{23, "sea", "%sea%"}, {27, "canon", "canon%"}, {28, "paris 7", "%paris 7"}, {23, "100%", "%100\\%%"}, {23, "file_", "%file\\_%"},
                 {25, "Canon EOS 5D 10", "Canon EOS 5D 10"}, {5, "Canon EOS 5D 10", "Canon EOS 5D 10"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Ids expected = captions(c.like);
        // Each search has to find something, or a broken pattern on both sides would pass as two
        // empty sets.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(evaluate(ps(c.q, c.text), lib.db), expected);
    }
    // Not contains inverts; "does not contain" keeps the strings without it.
    EXPECT_EQ(evaluate(ps(32, "sea"), lib.db), minus(lib.all(), captions("%sea%")));
    // The two negations differ for versions without a caption. Qualifier 32 starts from all
    // versions and includes them; qualifier 24 needs a caption string that lacks the word and
    // leaves them out.
    EXPECT_EQ(evaluate(ps(24, "sea"), lib.db),
              lib.query("select versionId from QNIptcProperty where propertyKey='Caption/Abstract' and stringId in (select modelId from QNUniqueString "
                        "where stringProperty not like '%sea%')",
                        "Properties.rmdb"));
    // A word none of whose bytes is indexed matches no string, and binds an empty candidate list.
    auto strings = QNUniqueStringLikeSelect::likeSelectForStringWherePredicate("qxz", P::predicateWithKeyQualifierValue("stringProperty", 23, Value("qxz")));
    Rendered r = render(*strings, lib.db);
    EXPECT_EQ(r.sql, "select distinct modelId from QNUniqueString where modelId in (#?) and stringProperty like ? escape '\\'\n");
    ASSERT_EQ(r.values.size(), 2u);
    // An empty candidate list restricts the statement to nothing. It must not be taken as a
    // missing list, which would leave the search unrestricted.
    EXPECT_TRUE(numbers(r.values[0]).empty());
    EXPECT_TRUE(evaluate(ps(23, "qxz"), lib.db).empty());
    // The candidates hold every string with all the bytes, the pattern decides.
    auto sea = QNUniqueStringLikeSelect::likeSelectForStringWherePredicate("sea", P::predicateWithKeyQualifierValue("stringProperty", 23, Value("sea")));
    r = render(*sea, lib.db);
    const Ids candidates = numbers(r.values.at(0));
    const Ids matching = lib.query("select modelId from QNUniqueString where stringProperty like '%sea%'", "Properties.rmdb");
    // The index knows which bytes a string holds, not their order: "ease" has all the bytes of
    // "sea" without containing the word. Candidates may therefore outnumber the matches, but a
    // match missing from them would be lost for good, as the pattern only filters what the list
    // lets in.
    EXPECT_EQ(within(matching, candidates), matching);
    EXPECT_EQ(idsOf(sea->matchingVersionIdsLimitedToFromDatabase(nullptr, lib.db).get()), matching);
    // A NOT LIKE is never narrowed by the index.
    EXPECT_FALSE(QNUniqueStringLikeSelect::likeSelectForStringWherePredicate("sea", P::predicateWithKeyQualifierValue("stringProperty", 24, Value("sea")))
                     ->likeString());
}

TEST_F(Properties, CandidateAndStringListsAboveTheBoundValueLimitAreBoundWhole) {
    auto ps = QNPropertySelect::selectFromPropertyKeyPathQualifierFirstValueSecondValue("iptcProperties.Caption/Abstract", 23, Value("e"), Value());
    const Ids before = evaluate(ps, lib.db);
    EXPECT_GT(before.size(), 3u);
    // One compound statement over two tables sharing the matching string ids.
    auto shared = [] {
        // Makes a fresh predicate for each child. Its single value is not a list but a variable
        // with a name shared by both children, so the two statements refer to the same string ids.
        auto in = [] {
            auto p = P::predicateWithKeyPredicateType("stringId", kQNPredicateInList);
            p->addValue(Value(std::make_shared<QNBindingVariable>(QNPropertySelectGroup::kMatchingStringIds, nullptr)));
            return p;
        };
        auto group = QNPropertySelectGroup::groupWithCombineSubQueries(
            kQNSelectUnion, {QNPropertySelect::selectFromPropertyKeyPathWherePredicate("iptcProperties.Caption/Abstract", in()),
                             QNPropertySelect::selectFromPropertyKeyPathWherePredicate("exifProperties.Model", in())});
        // Supplies the string ids for the variable the children refer to. The text search is
        // attached once to the group and not to each child, so its result can serve both tables.
        group->setStringSelectionSelect(
            QNUniqueStringLikeSelect::likeSelectForStringWherePredicate("e", P::predicateWithKeyQualifierValue("stringProperty", 23, Value("e"))));
        return group;
    }();
    const Ids expected = lib.query(
        "select versionId from QNIptcProperty where propertyKey='Caption/Abstract' and stringId in (select modelId from QNUniqueString where stringProperty like '%e%') "
        "union select versionId from QNExifStringProperty where propertyKey='Model' and stringId in (select modelId from QNUniqueString where stringProperty like '%e%')",
        "Properties.rmdb");
    {
        StatementCounter counter(lib.db);
        EXPECT_EQ(evaluate(shared, lib.db), expected);
        // One statement finds the strings and one reads both tables. A search per table would show
        // up as a higher count.
        EXPECT_EQ(counter.count(), 2);
    }
    EXPECT_EQ(evaluate(shared, lib.db, listOf({1, 4, 5}).get()), within(expected, {1, 4, 5}));
    // Room for the fixed values and one pointer per list, none for the lists' elements.
    setVariableLimit(lib.db->propertyDatabaseManager(), 4);
    // Both nodes are evaluated again under the lowered limit and compared with the ids read before
    // it, so a list bound element by element would show as a different result.
    EXPECT_EQ(evaluate(ps, lib.db), before);
    EXPECT_EQ(evaluate(shared, lib.db), expected);
    // No children with text: nothing runs.
    StatementCounter counter(lib.db);
    EXPECT_TRUE(evaluate(QNPropertySelectGroup::groupWithCombineSubQueries(kQNSelectUnion, {}), lib.db).empty());
    // A group without children answers with an empty list, not null, and does not touch the
    // database.
    EXPECT_EQ(counter.count(), 0);
}

TEST_F(Properties, AKeyHoldingAQuoteIsBoundAndMatchesOnlyItself) {
    // The rows are written to the database file directly, so the library is closed first and a new
    // one is opened on the same directory. lib.db must be replaced too, as the rendering and
    // evaluation below go through it.
    lib.db->closeDatabase();
    // Both rows have type 7, the one that the customInfo statement asks for. Version 4 has the key
    // O, the part before the quote, so a key cut off at the quote would return 4 and not 3.
    lib.exec("Properties.rmdb",
             "insert into QNOtherProperty (versionId, propertyKey, propertyType, stringId) values (3, 'O''Brien', 7, 1), (4, 'O', 7, 1)");
    installContainerTables();
    lib.db = QNDatabase::make(lib.dir + "/Test.rmlibrary");
    ASSERT_TRUE(lib.db->openDatabaseWithOptions(48));
    QNSelectPtr node = QNPropertySelect::selectFromPropertyKeyPathQualifierFirstValueSecondValue("customInfo.O'Brien", 1, Value(), Value());
    Rendered r = render(*node, lib.db);
    ASSERT_TRUE(r.sql);
    // No quote may appear in the text at all: the key is bound as a value, and its own quote needs
    // no escaping there.
    EXPECT_EQ(r.sql->find('\''), std::string::npos);
    EXPECT_EQ(evaluate(node, lib.db), (Ids{3}));
}

// ---- Places ----

class Places : public ::testing::Test {
protected:
    Places() : lib(sized(40)) {}
    // SQLite accepts an empty list after "in" and matches nothing, so namedLike can pass on an
    // empty string when no place has the name.
    Ids versionsAt(const std::string& placeIds) const { return lib.query("select versionId from QNPlaceForVersion where placeId in (" + placeIds + ")"); }
    // Works in two steps because the names are in the property database and the links to versions
    // in the main one. The place ids from the first query are written into the text of the second.
    Ids namedLike(const std::string& like) const {
        Ids places = lib.query("select placeId from QNPlaceName where description like '" + like + "'", "Properties.rmdb");
        std::string list;
        for (uint64_t p : places) list += (list.empty() ? "" : ",") + std::to_string(p);
        return versionsAt(list);
    }
    SampleLib lib;
};

TEST_F(Places, ByNameAndByUuid) {
    QNSelectPtr paris = QNPlaceNameSelect::selectForQualifierFirstValue(23, Value("paris"));
    Rendered r = render(*paris, lib.db);
    // The places are resolved from their names beforehand and reach the statement as one bound
    // list, here just place 1.
    EXPECT_EQ(r.sql, "select distinct versionId from QNPlaceForVersion where placeId in (#?)\n");
    EXPECT_EQ(numbers(r.values.at(0)), (Ids{1}));
    EXPECT_EQ(evaluate(paris, lib.db), namedLike("%paris%"));
    EXPECT_EQ(evaluate(QNPlaceNameSelect::selectForQualifierFirstValue(27, Value("tour")), lib.db), namedLike("tour%"));
    // "Is not" is taken from all versions, so versions without any place belong to the answer as
    // well.
    EXPECT_EQ(evaluate(QNPlaceNameSelect::selectForQualifierFirstValue(26, Value("Eiffel Tower")), lib.db), minus(lib.all(), namedLike("Eiffel Tower")));
    EXPECT_TRUE(evaluate(QNPlaceNameSelect::selectForQualifierFirstValue(25, Value("Atlantis")), lib.db).empty());
    EXPECT_EQ(evaluate(QNPlaceNameSelect::selectForQualifierFirstValue(30, Value()), lib.db), lib.query("select versionId from QNPlaceForVersion"));
    EXPECT_EQ(evaluate(QNPlaceNameSelect::selectForQualifierFirstValue(29, Value()), lib.db), minus(lib.all(), lib.query("select versionId from QNPlaceForVersion")));
    EXPECT_EQ(QNPlaceNameSelect::selectForQualifierFirstValue(5, Value("Paris")), nullptr);

    // The uuid is read from place 4 itself, so the test does not depend on how the sample makes
    // its uuids.
    auto tower = QNPlace::modelForIdFromDatabase(Value(4), lib.db);
    ASSERT_TRUE(tower);
    const Value uuid(std::dynamic_pointer_cast<QNPlace>(tower)->uuid().value_or(""));
    EXPECT_EQ(evaluate(QNPlaceUuidSelect::selectForQualifierFirstValue(25, uuid), lib.db), versionsAt("4"));
    // Several uuids can be given as an array. The unknown one stands for no place and changes
    // nothing, so only the versions at place 4 are taken away.
    EXPECT_EQ(evaluate(QNPlaceUuidSelect::selectForQualifierFirstValue(26, Value(Array{uuid, Value("nowhere")})), lib.db), minus(lib.all(), versionsAt("4")));
    EXPECT_TRUE(evaluate(QNPlaceUuidSelect::selectForQualifierFirstValue(25, Value("nowhere")), lib.db).empty());
    EXPECT_EQ(QNPlaceUuidSelect::selectForQualifierFirstValue(25, Value()), nullptr);
    // A uuid is compared as a whole: "contains" gives no node, just as a missing value does in the
    // line above.
    EXPECT_EQ(QNPlaceUuidSelect::selectForQualifierFirstValue(23, uuid), nullptr);
}

TEST_F(Places, PlaceListsAboveTheBoundValueLimitAreBoundWhole) {
    QNSelectPtr e = QNPlaceNameSelect::selectForQualifierFirstValue(23, Value("e"));
    const Ids expected = namedLike("%e%");
    // Both connections get the low limit, since the names are searched in one database and the
    // place list is bound in the other. The expected ids are read before that.
    setVariableLimit(lib.db->databaseManager(), 2);
    setVariableLimit(lib.db->propertyDatabaseManager(), 2);
    EXPECT_EQ(evaluate(e, lib.db), expected);
}

// ---- Plain criteria built from the tree's own nodes, checked against hand-written SQL ----

TEST(PlainCriteria, EvaluateAsTheirHandWrittenSql) {
    SampleLib lib(sized(40));
    auto V = [](std::shared_ptr<QNWherePredicate> p) { return QNSelect::selectFromTableWherePredicate("modelId", "QNVersion", std::move(p)); };
    // Turns a condition on the master file into one on versions: the inner select gives the uuids
    // of matching masters, and the outer one takes versions whose masterUuid is among them. Two
    // versions of one master are therefore both found.
    auto M = [&](std::shared_ptr<QNWhereExpression> w) {
        auto in = P::predicateWithKeyPredicateType("masterUuid", kQNPredicateInSelect);
        in->setSubSelect(QNSelect::selectFromTableWhere("uuid", "QNMaster", QNWhereClause::andClause({std::move(w)})));
        return V(in);
    };
    // Selects versionId from the face table, so keys shared by several rows of a version must
    // still give that version once; the comparison is made on sets of ids.
    auto faces = [](Value keys) {
        auto p = P::predicateWithKeyPredicateType("faceKey", kQNPredicateInList);
        p->addValue(keys);
        return QNSelect::selectFromTableWherePredicate("versionId", "QNVersionFaceContent", p);
    };
    // Adds the whole list as a single value of the predicate, whether it is an array or a row-id
    // list.
    auto list = [](const char* key, int32_t type, Value v) {
        auto p = P::predicateWithKeyPredicateType(key, type);
        p->addValue(v);
        return p;
    };
    // The 14 ids 1, 4, 7 up to 40, which are those leaving 1 when divided by 3. The SQL for this
    // case is written with that remainder, so a larger sample with a version 43 would need a
    // longer list here.
    Ids many;
    for (uint64_t i = 1; i <= 40; i += 3) many.insert(i);
    // An empty sql means that nothing is expected, not that the case is skipped: the node still
    // has to answer with an empty list when its statement fails.
    struct Case {
        const char* name;
        QNSelectPtr node;
        std::string sql;
    } cases[] = {
        {"file size 1000000 is", M(P::andRangeForKey("fileSize", ">=", Value(990000), "<=", Value(1100000))),
         "select modelId from QNVersion where masterUuid in (select uuid from QNMaster where fileSize between 990000 and 1100000)"},
        {"file size is not", M(P::orRangeForKey("fileSize", "<", Value(990000), ">", Value(3000000))),
         "select modelId from QNVersion where masterUuid in (select uuid from QNMaster where fileSize<990000 or fileSize>3000000)"},
        {"file status referenced", M(std::make_shared<P>("fileIsReference", "=", Value(true))),
         "select modelId from QNVersion where masterUuid in (select uuid from QNMaster where fileIsReference=1)"},
        {"master type", M(std::make_shared<P>("subtype", "=", Value("JPGST"))),
         "select modelId from QNVersion where masterUuid in (select uuid from QNMaster where subtype='JPGST')"},
        {"one face key", faces(Value(Array{Value(10)})), "select versionId from QNVersionFaceContent where faceKey in (10)"},
        {"face keys", faces(Value(Array{Value(20), Value(30)})), "select versionId from QNVersionFaceContent where faceKey in (20, 30)"},
        {"edit state", V(P::orRangeForKey("colorLabelIndex", "<", Value(2), ">", Value(4))),
         "select modelId from QNVersion where colorLabelIndex<2 or colorLabelIndex>4"},
        {"color labels", V(list("colorLabelIndex", kQNPredicateNotInList, Value(Array{Value(1), Value(3)}))),
         "select modelId from QNVersion where colorLabelIndex not in (1, 3)"},
        {"version ids", V(list("modelId", kQNPredicateInList, Value(listOf(many)))), "select modelId from QNVersion where modelId % 3 = 1"},
        {"file name", V(P::predicateWithKeyQualifierValue("fileName", 27, Value("IMG_1"))), "select modelId from QNVersion where fileName like 'IMG_1%'"},
        {"project", QNVersionProjectUuidSelect::selectFromTableWherePredicate("uuid", "QNFolder", std::make_shared<P>("modelId", ">", Value(0))),
         "select modelId from QNVersion where projectUuid in (select uuid from QNFolder where modelId>0)"},
        {"notes", QNVersionUuidSelect::selectFromTableWherePredicate("versionUuid", "QNImageAdjustment", std::make_shared<P>("name", "=", Value("x"))), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The adjustment table is not part of the sample: the statement fails and finds nothing.
        const Ids expected = c.sql.empty() ? Ids{} : lib.query(c.sql);
        if (!c.sql.empty()) {
            // Keeps the cases meaningful if the sample data changes, since a condition that no
            // version meets would pass with a wrong statement too.
            EXPECT_FALSE(expected.empty());
        }
        EXPECT_EQ(evaluate(c.node, lib.db), expected);
        auto limit = listOf({1, 2, 3, 4, 5, 6, 7});
        // The limit has to work for all these shapes, whether the ids come from the version table,
        // from a subselect or from the versionId column of another table.
        EXPECT_EQ(evaluate(c.node, lib.db, limit.get()), within(expected, {1, 2, 3, 4, 5, 6, 7}));
    }
    // Version id lists above the bound-value limit are bound whole.
    setVariableLimit(lib.db->databaseManager(), 2);
    // The 14 ids are far above the limit of 2. The expected side writes no bound values, so the
    // lowered limit does not affect it.
    EXPECT_EQ(evaluate(V(list("modelId", kQNPredicateInList, Value(listOf(many)))), lib.db), within(many, lib.query("select modelId from QNVersion")));
    // Three keys are one more than the limit allows if bound singly, so an array of plain numbers
    // must be bound as a whole just like a row-id list.
    EXPECT_EQ(evaluate(faces(Value(Array{Value(10), Value(20), Value(30)})), lib.db),
              lib.query("select versionId from QNVersionFaceContent where faceKey in (10, 20, 30)"));
}

}  // namespace
