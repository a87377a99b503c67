/*
 * Checks the query tree twice over: first the SQL text and bound values that predicates, clauses,
 * select nodes and groups give, then the version ids the nodes answer when evaluated. The text
 * tests go through the two render helpers, which work without a database unless one is passed. The
 * group tests evaluate probe nodes that answer fixed ids and write their names into a shared
 * vector, so the order of evaluation can be compared. The fixture tests run real statements
 * against a sample library and count them. Tests that replace the system log capture put the
 * previous one back before they end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QNBindingVariable.h"
#include "QNInvertSelect.h"
#include "QNRatingSelect.h"
#include "QNSelect.h"
#include "QNSelectGroup.h"
#include "QNVersionProjectUuidSelect.h"
#include "QNVersionUuidSelect.h"
#include "QNWhereClause.h"
#include "QNWherePredicate.h"
#include "SelectTestSupport.h"
#include "ZbAssert.h"
#include "ZbKCanceler.h"
#include "ZbRidList.h"

namespace {

using namespace select_test;
using platform::Array;
using platform::Value;
using P = QNWherePredicate;

// With a null database no statement can run, so this overload suits parts whose text follows from
// their own keys and values. The variables dictionary is new for each call, so nothing put there
// by one render reaches the next.
Rendered render(const QNWhereExpression& part) {
    Rendered r;
    platform::Dictionary variables;
    r.sql = part.queryWithBindingValuesBindingVariablesFromDatabase(r.values, variables, nullptr);
    return r;
}

// A null limit means no row-id restriction, while a given list adds a range test to the text. The
// list is borrowed through a plain pointer, so the caller keeps it alive for the call.
Rendered render(const QNSelect& node, const ZbRidList* limit = nullptr, const std::shared_ptr<QNDatabase>& db = nullptr) {
    Rendered r;
    platform::Dictionary variables;
    r.sql = node.queryWithBindingValuesBindingVariablesLimitedToFromDatabase(r.values, variables, limit, db);
    return r;
}

// Flattens bound values into one comparable string. The bar goes in once there is text before it,
// so 1 and 3 give 1|3, and an empty array gives an empty string.
std::string texts(const Array& values) {
    std::string s;
    for (const Value& v : values) s += (s.empty() ? "" : "|") + v.description();
    return s;
}

QNSelectPtr versions(std::shared_ptr<QNWherePredicate> p) { return QNSelect::selectFromTableWherePredicate("modelId", "QNVersion", std::move(p)); }

// ---- Predicates: SQL text and bound values ----

TEST(QNWherePredicate, RendersEachTypeWithItsValuesInPlaceholderOrder) {
    // The sub-select has a value of its own, 10. Its placeholder becomes part of the outer text,
    // so the value has to turn up among the outer predicate's values too.
    auto sub = QNSelect::selectFromTableWherePredicate("uuid", "QNMaster", std::make_shared<P>("fileSize", ">=", Value(10)));
    auto inSub = P::predicateWithKeyPredicateType("masterUuid", kQNPredicateInSelect);
    inSub->setSubSelect(sub);
    auto list = P::predicateWithKeyPredicateType("colorLabelIndex", kQNPredicateInList);
    // The array is added as a single value to match the single #? placeholder.
    list->addValue(Value(Array{Value(1), Value(2)}));
    // An sql of nullopt means the predicate renders no text at all, which differs from an empty
    // string. In the contains case 50%_off must bind as %50\%\_off%: the outer percent signs are
    // wildcards, while those in the search text are escaped to match literally, hence the escape
    // clause. The null tests are given the value 3 in several rows yet must bind nothing, since
    // their text has no placeholder.
    struct Case {
        const char* name;
        std::shared_ptr<QNWherePredicate> predicate;
        std::optional<std::string> sql;
        std::string values;
    } cases[] = {
        {"one comparison", std::make_shared<P>("mainRating", ">=", Value(3)), "mainRating>=?", "3"},
        {"contains escapes", P::predicateWithKeyQualifierValue("name", 23, Value("50%_off")), "name like ? escape '\\'", "%50\\%\\_off%"},
        {"does not contain", P::predicateWithKeyQualifierValue("name", 24, Value("Ann")), "name not like ? escape '\\'", "%Ann%"},
        {"is", P::predicateWithKeyQualifierValue("name", 25, Value("Ann")), "name like ? escape '\\'", "Ann"},
        {"is not", P::predicateWithKeyQualifierValue("name", 26, Value("Ann")), "name not like ? escape '\\'", "Ann"},
        {"starts with", P::predicateWithKeyQualifierValue("name", 27, Value("Ann")), "name like ? escape '\\'", "Ann%"},
        {"ends with", P::predicateWithKeyQualifierValue("name", 28, Value("Ann")), "name like ? escape '\\'", "%Ann"},
        {"has value", P::predicateWithKeyQualifierValue("colorLabelIndex", 1, Value(3)), "(colorLabelIndex is not null)", ""},
        {"has no value", P::predicateWithKeyQualifierValue("colorLabelIndex", 2, Value(3)), "(colorLabelIndex is null)", ""},
        {"qualifier 29", P::predicateWithKeyQualifierValue("colorLabelIndex", 29, Value()), "(colorLabelIndex is null)", ""},
        {"qualifier 30", P::predicateWithKeyQualifierValue("colorLabelIndex", 30, Value()), "(colorLabelIndex is not null)", ""},
        // A null-test comparator never glues onto its key.
        {"null-test comparator", P::predicateWithKeyComparatorValue("colorLabelIndex", std::string("is not null"), Value(3)),
         "(colorLabelIndex is not null)", ""},
        {"qualifier 53", P::predicateWithKeyQualifierValue("hasEnabledAdjustments", 53, Value(1)), "(hasEnabledAdjustments is null)", ""},
        {"in a list", list, "colorLabelIndex in (#?)", "(\n    1,\n    2\n)"},
        {"in a sub-select", inSub, "masterUuid in (select distinct uuid from QNMaster where fileSize>=?\n)", "10"},
        {"and range", P::andRangeForKey("editState", ">=", Value(1), "<=", Value(3)), "(editState>=? and editState<=?)", "1|3"},
        {"or range", P::orRangeForKey("editState", "<", Value(1), ">", Value(3)), "(editState<? or editState>?)", "1|3"},
        {"not null", P::predicateWithKeyPredicateType("stringId", kQNPredicateNotNull), "(stringId is not null)", ""},
        {"type 0", std::make_shared<P>("stringId"), std::nullopt, ""},
        {"type 12", P::predicateWithKeyPredicateType("stringId", 12), std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.predicate);
        Rendered r = render(*c.predicate);
        EXPECT_EQ(r.sql, c.sql);
        // The array's description is spread over several lines and is not compared; the size
        // checks after the loop cover this case instead.
        if (c.name != std::string("in a list")) {
            EXPECT_EQ(texts(r.values), c.values);
        }
    }
    // The list is bound whole, as one value.
    Rendered r = render(*list);
    ASSERT_EQ(r.values.size(), 1u);
    EXPECT_EQ(r.values[0].array().size(), 2u);
}

TEST(QNWherePredicate, QualifiersWithoutComparatorBuildNoPredicate) {
    std::vector<std::string> lines;
    // The capture writes into the local vector by reference, so it has to be replaced before that
    // vector goes out of scope.
    platform::LogCapture previous = platform::setSystemLogCapture([&](const std::string& l) { lines.push_back(l); });
    // Qualifier 11 is refused silently, unlike the ones in the loop below, so the log must still
    // be empty here.
    EXPECT_EQ(P::predicateWithKeyQualifierValue("name", 11, Value(1)), nullptr);
    EXPECT_TRUE(lines.empty());
    for (int64_t q : {0, 3, 31, 32, 35, 99}) {
        SCOPED_TRACE(q);
        EXPECT_EQ(P::predicateWithKeyQualifierValue("colorLabelIndex", q, Value(1)), nullptr);
    }
    EXPECT_EQ(P::predicateWithKeyComparatorValue("colorLabelIndex", std::nullopt, Value(1)), nullptr);
    platform::setSystemLogCapture(previous);
    // One line for each of the six qualifiers in the loop and one for the missing comparator: 6 +
    // 1 = 7.
    EXPECT_EQ(lines.size(), 7u);
    // A predicate given no comparator later renders nothing rather than a broken test.
    auto p = std::make_shared<P>("colorLabelIndex", ">", Value(1));
    // Qualifier 31 has no comparator, so this takes away the ">" given at construction. The
    // predicate still holds the value 1, but must not bind it: without a placeholder of its own it
    // would shift the values that follow it.
    p->setComparatorFromQualifier(31);
    previous = platform::setSystemLogCapture([](const std::string&) {});
    EXPECT_EQ(render(*p).sql, std::nullopt);
    EXPECT_TRUE(render(*p).values.empty());
    platform::setSystemLogCapture(previous);
}

TEST(QNWherePredicate, QualifierTables) {
    // The negative flag and the positive counterpart cannot be worked out from the comparator.
    // Qualifier 24 is negative and maps to 23, but 15 has "<>" and is not negative, 30 is negative
    // with "is not null" while 29 is its positive, and 35 is negative yet maps to itself.
    struct Row {
        int64_t q;
        // The format is a printf-style pattern in which %% stands for a literal percent sign and
        // %@ for the value, so "%%%@%%" turns Ann into %Ann% and "%@%%" gives Ann%. Where a
        // qualifier has both a comparator and a format, the format decides the SQL: 25 has "="
        // here but renders as a like test above.
        std::optional<std::string> comparator, format;
        bool negative;
        int64_t positive;
    } rows[] = {
        {1, "is not null", {}, false, 1},   {2, "is null", {}, true, 1},      {5, "=", {}, false, 5},        {6, "<>", {}, false, 6},
        {7, ">", {}, false, 7},             {8, ">=", {}, false, 8},          {9, "<", {}, false, 9},        {10, "<=", {}, false, 10},
        {11, {}, {}, false, 11},            {12, "=", {}, false, 12},         {14, "=", {}, false, 14},      {15, "<>", {}, false, 15},
        {16, ">", {}, false, 16},           {17, "<", {}, false, 17},         {18, ">=", {}, false, 18},     {19, "<", {}, false, 19},
        {23, {}, "%%%@%%", false, 23},      {24, {}, "%%%@%%", true, 23},     {25, "=", "%@", false, 25},    {26, "<>", "%@", true, 25},
        {27, {}, "%@%%", false, 27},        {28, {}, "%%%@", false, 28},      {29, "is null", {}, false, 29}, {30, "is not null", {}, true, 29},
        {31, {}, "%@", true, 25},           {32, {}, "%%%@%%", true, 23},     {35, {}, {}, true, 35},        {50, "=", {}, false, 50},
        {51, "<>", {}, false, 51},          {52, "is not null", {}, false, 52}, {53, "is null", {}, false, 53}, {54, {}, {}, false, 54},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.q);
        EXPECT_EQ(P::convertQualifierToComparator(r.q), r.comparator);
        EXPECT_EQ(P::searchFormatForQualifier(r.q), r.format);
        EXPECT_EQ(P::isNegativeQualifier(r.q), r.negative);
        EXPECT_EQ(P::positiveQualifier(r.q), r.positive);
    }
    EXPECT_EQ(QNWhereClause::conjunctionForMatchType(0), kQNWhereOr);
    EXPECT_EQ(QNWhereClause::conjunctionForMatchType(16), kQNWhereOr);
    // The value 48 gives "and" although 0 and 16 give "or", so being even is not enough to make a
    // match type an "or".
    for (int32_t m : {1, 17, 33, 48, 49}) EXPECT_EQ(QNWhereClause::conjunctionForMatchType(m), kQNWhereAnd);
    EXPECT_EQ(QNSelect::combineAsString(0), "intersect");
    EXPECT_EQ(QNSelect::combineAsString(1), "union");
    EXPECT_EQ(QNSelect::combineAsString(2), "except");
    // A combine value outside 0 to 2 has no word, yet a group evaluated with such a value still
    // answers as a union, as the evaluation test below expects.
    EXPECT_EQ(QNSelect::combineAsString(3), std::nullopt);
    EXPECT_EQ(P::indentForLevel(0), "");
    // Four spaces a level, so level 2 gives eight.
    EXPECT_EQ(P::indentForLevel(2), "        ");
}

TEST(QNWherePredicate, NamesFromOutsideTheEngineFailTheDebugCheck) {
    std::vector<std::string> failures;
    // Collects failed checks instead of letting them end the run. It is declared after the vector
    // it writes to, so it is destroyed first and cannot write to a dead vector.
    ZbScopedAssertionHandler handler([&](const std::string& what) { failures.push_back(what); });
    platform::LogCapture previous = platform::setSystemLogCapture([](const std::string&) {});
    // Keys are written into the SQL text as they stand, as in mainRating>=?, and only values are
    // bound, so the check applies to the key.
    render(*std::make_shared<P>("name' or 1=1 --", "=", Value(1)));
    auto odd = std::make_shared<P>("name", ">", Value(1));
    odd->setComparator(std::string("= 1 or 1 ="));
    // A comparator that is not a known one leaves the predicate without text, and this holds
    // whether or not assertions are compiled in. The failure count below depends on them: one for
    // the key and one for the comparator.
    EXPECT_EQ(render(*odd).sql, std::nullopt);
    platform::setSystemLogCapture(previous);
    if (kZbAssertionsEnabled) {
        EXPECT_EQ(failures.size(), 2u);
    }
    failures.clear();
    // A dotted key passes the check, and the quote in x'y does not matter because that text is
    // bound as a value.
    render(*std::make_shared<P>("exifProperties.Model", "=", Value("x'y")));
    EXPECT_TRUE(failures.empty());
}

TEST(QNWherePredicate, DescriptionsBreakLongBindingListsEveryTenValues) {
    auto p = P::predicateWithKeyPredicateType("modelId", kQNPredicateInList);
    // The values 0 to 24 break after the tenth and the twentieth, which gives two newlines and
    // none after the last five. The tenth value is 9, so the first break sits between 9 and 10.
    for (int i = 0; i < 25; ++i) p->addValue(Value(i));
    const std::string d = p->descriptionWithIndent(0);
    EXPECT_EQ(std::count(d.begin(), d.end(), '\n'), 2);
    // Searching backwards from position 0 can only match at the start, so this is a starts-with
    // test that leaves the rest of the text open.
    EXPECT_EQ(d.rfind("modelId in (#?) with Bindings: ( 0, 1, ", 0), 0u);
    EXPECT_NE(d.find("9, \n    10, "), std::string::npos);
    // An unknown type still has to describe itself, with its number and key, so that a badly built
    // predicate can be recognised in a log.
    auto bad = P::predicateWithKeyPredicateType("k", 42);
    EXPECT_EQ(bad->description().rfind("QNWherePredicate: Invalid/Unknown predicate type (42) with key of k", 0), 0u);
    QNBindingVariable v("matchingMasterUuids", QNSelect::selectFromTableWhere("uuid", "QNMaster", nullptr));
    EXPECT_EQ(v.description(), "$matchingMasterUuids with query: 'select distinct uuid from QNMaster\n'");
}

// ---- Clauses and nodes ----

TEST(QNWhereClause, NestedClausesComeOutFullyParenthesised) {
    auto a = std::make_shared<P>("a", "=", Value(1));
    auto b = std::make_shared<P>("b", "=", Value(2));
    auto c = std::make_shared<P>("c", "=", Value(3));
    // A clause of one part adds no parentheses, whereas several parts are wrapped together so that
    // a nested "or" keeps its grouping inside an "and".
    EXPECT_EQ(render(*QNWhereClause::andClause({a})).sql, "a=?");
    Rendered r = render(*QNWhereClause::andClause({a, QNWhereClause::orClause({b, c})}));
    EXPECT_EQ(r.sql, "(a=? and (b=? or c=?))");
    EXPECT_EQ(texts(r.values), "1|2|3");
    EXPECT_EQ(render(QNWhereClause(kQNWhereOr)).sql, std::nullopt);
    EXPECT_EQ(QNWhereClause().description(), "Where clause with no subordinate where clauses/predicates: (it's empty)");
    // A part without text is left out of its clause.
    platform::LogCapture previous = platform::setSystemLogCapture([](const std::string&) {});
    // The parentheses stay although one part is left, because the clause was built with two;
    // compare the one-part clause above, which renders bare.
    EXPECT_EQ(render(*QNWhereClause::andClause({a, std::make_shared<P>("x")})).sql, "(a=?)");
    platform::setSystemLogCapture(previous);
}

TEST(QNSelect, SqlTextOfNodesWithAndWithoutLimits) {
    // The text reduces a limit to the range from its lowest to its highest id, so a list of 7 and
    // 9 also admits 8. Evaluation has to trim the extra rows afterwards.
    ZbRidList sevenNine;
    sevenNine.setRid(7);
    sevenNine.setRid(9);
    ZbRidList wide;
    wide.setRid(3);
    // This is 4294967301, more than 32 bits can hold, so the expected range shows that the upper
    // bound is not cut short.
    wide.setRid(4294967296ull + 5);
    auto rated = versions(std::make_shared<P>("mainRating", ">=", Value(3)));
    auto plain = QNSelect::selectFromTableWhere("versionId", "QNKeywordForVersion", nullptr);
    auto where = QNWhereClause::andClause({std::make_shared<P>("name", "=", Value("x"))});
    // This node wraps its own select in an outer one that turns version uuids into model ids. A
    // limit therefore tests v.modelId in the outer statement, after the inner where clause has
    // closed.
    auto byUuid = QNVersionUuidSelect::selectFromTableWhere("versionUuid", "QNImageAdjustment", where);
    auto byProject = QNVersionProjectUuidSelect::selectFromTableWhere("uuid", "QNFolder", nullptr);
    auto labels = P::predicateWithKeyPredicateType("colorLabelIndex", kQNPredicateInList);
    labels->addValue(Value(Array{Value(1), Value(2)}));
    auto labelled = versions(labels);
    // The limit may be null, for the text without a range. A plus sign before the ranged column
    // leaves its value unchanged; it is expected for the bound list and for versionId with no
    // where clause, but not for modelId with a plain comparison.
    struct Case {
        QNSelectPtr node;
        const ZbRidList* limit;
        std::string sql;
    } cases[] = {
        {rated, nullptr, "select distinct modelId from QNVersion where mainRating>=?\n"},
        {rated, &sevenNine, "select distinct modelId from QNVersion where (modelId between 7 and 9) and mainRating>=?\n"},
        {rated, &wide, "select distinct modelId from QNVersion where (modelId between 3 and 4294967301) and mainRating>=?\n"},
        // A bound list: the row-id range only filters.
        {labelled, &sevenNine, "select distinct modelId from QNVersion where (+modelId between 7 and 9) and colorLabelIndex in (#?)\n"},
        {plain, nullptr, "select distinct versionId from QNKeywordForVersion\n"},
        {plain, &sevenNine, "select distinct versionId from QNKeywordForVersion where (+versionId between 7 and 9)\n"},
        {byUuid, nullptr, "select distinct v.modelId from QNVersion v where v.uuid in (select distinct versionUuid from QNImageAdjustment where name=?)\n"},
        {byUuid, &sevenNine,
         "select distinct v.modelId from QNVersion v where v.uuid in (select distinct versionUuid from QNImageAdjustment where name=?) and "
         "(v.modelId between 7 and 9)\n"},
        {byProject, nullptr, "select distinct v.modelId from QNVersion v where v.projectUuid in (select distinct uuid from QNFolder)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(render(*c.node, c.limit).sql, c.sql);
    }
    // The factory has the same name in the base class and in the subclass, so the cast through a
    // base pointer confirms that the object made is really the subclass.
    EXPECT_TRUE(std::dynamic_pointer_cast<QNVersionUuidSelect>(QNSelectPtr(byUuid)));
    // The description is for reading, not for running: it puts spaces around the operator and
    // lists the bindings, where the rendered statement has mainRating>=?.
    EXPECT_EQ(rated->description(), "select distinct modelId from QNVersion where mainRating >= ? with Bindings: ( 3, )\n");
}

TEST(QNSelectGroup, SqlTextJoinsChildrenByTheCombineWord) {
    auto a = versions(std::make_shared<P>("a", "=", Value(1)));
    auto b = versions(std::make_shared<P>("b", "=", Value(2)));
    // A single child is returned unwrapped, so its text equals the child's own.
    EXPECT_EQ(render(*QNSelectGroup::unionSelects({a})).sql, render(*a).sql);
    Rendered two = render(*QNSelectGroup::unionSelects({a, b}));
    EXPECT_EQ(two.sql, "select * from (\nselect distinct modelId from QNVersion where a=?\nunion\nselect distinct modelId from QNVersion where b=?\n)\n");
    EXPECT_EQ(texts(two.values), "1|2");
    // An invert child has no text and is skipped; the wrapping follows the number of children.
    EXPECT_EQ(render(*QNSelectGroup::groupWithCombineSubQueries(kQNSelectExcept, {QNInvertSelect::invertSelect(a), b})).sql,
              "select * from (\nselect distinct modelId from QNVersion where b=?\n)\n");
    // Children that all render nothing leave no text, never "select * from (\n)\n".
    EXPECT_EQ(render(*QNSelectGroup::intersectSelects({QNInvertSelect::invertSelect(a), QNInvertSelect::invertSelect(b)})).sql, std::nullopt);
    EXPECT_EQ(render(QNSelectGroup()).sql, std::nullopt);
    // An invert node has no SQL form; it answers only through evaluation, by taking its child's
    // ids away from the limit or from all versions.
    EXPECT_EQ(render(*QNInvertSelect::invertSelect(a)).sql, std::nullopt);
}

// ---- Evaluation ----

// A node that answers a fixed list, remembering the limits it was given.
class Probe : public QNSelect {
public:
    // The order vector is borrowed and must outlive the probe. An answer of nullopt makes
    // evaluation return a null list, which is a different case from an empty set of ids.
    Probe(std::string name, std::vector<std::string>* order, std::optional<Ids> answer) : m_name(std::move(name)), m_order(order), m_answer(std::move(answer)) {}
    std::shared_ptr<ZbRidList> matchingVersionIdsLimitedToFromDatabase(const ZbRidList* limit, const std::shared_ptr<QNDatabase>&) const override {
        m_order->push_back(m_name);
        // A null limit is stored as nullopt so that "no limit" can be told apart from an empty
        // one. Recording comes before the null answer below, so a probe that answers nothing still
        // shows that it was asked.
        limits.push_back(limit ? std::optional<Ids>(idsOf(limit)) : std::nullopt);
        if (!m_answer) return nullptr;
        auto out = listOf(*m_answer);
        // Answers within the limit, as a real node does, so the group receives ids that have
        // already been narrowed.
        if (limit) out->andRids(limit);
        return out;
    }
    // Mutable because evaluation is a const method and still has to record what it was given.
    mutable std::vector<std::optional<Ids>> limits;

private:
    std::string m_name;
    std::vector<std::string>* m_order;
    std::optional<Ids> m_answer;
};

// Derives from the rating node so that a group can recognise it and move it forward, while the
// override answers fixed ids without a database.
class RatingProbe : public QNRatingSelect {
public:
    RatingProbe() = default;
    RatingProbe(std::vector<std::string>* order, Ids answer) : m_order(order), m_answer(std::move(answer)) {}
    std::shared_ptr<ZbRidList> matchingVersionIdsLimitedToFromDatabase(const ZbRidList* limit, const std::shared_ptr<QNDatabase>&) const override {
        m_order->push_back("rating");
        auto out = listOf(m_answer);
        if (limit) out->andRids(limit);
        return out;
    }

private:
    // Evaluation uses this pointer without a check, so an instance from the default constructor
    // can be held but not evaluated.
    std::vector<std::string>* m_order = nullptr;
    Ids m_answer;
};

TEST(QNSelectGroup, EvaluatesRatingsFirstAndCombinesInOrder) {
    std::vector<std::string> order;
    auto plain = std::make_shared<Probe>("plain", &order, Ids{1, 2, 3, 4});
    auto rating = std::make_shared<RatingProbe>(&order, Ids{2, 3, 5});
    // Three children go in and two remain, because the null one is dropped. This factory also
    // moves the rating ahead of the plain node, which the order check below relies on.
    auto group = QNSelectGroup::intersectWithSubQueries({plain, nullptr, rating});
    ASSERT_EQ(group->subQueries().size(), 2u);
    // The rating answers 2, 3, 5 first and the plain node holds 1 to 4, so 2 and 3 are left.
    EXPECT_EQ(idsOf(group->matchingVersionIdsLimitedToFromDatabase(nullptr, nullptr).get()), (Ids{2, 3}));
    EXPECT_EQ(order, (std::vector<std::string>{"rating", "plain"}));
    // The intersect child is limited to the running answer.
    EXPECT_EQ(plain->limits.back(), (Ids{2, 3, 5}));

    // The children answer {1,2,3}, {2,5} and {2,3,9}. Intersect leaves 2. Union gives 1, 2, 3, 5
    // and 9, and the limit removes 9. Except goes from {1,2,3} to {1,3} and then to {1}. The
    // unknown combine value 7 must match the union. The 6 in the limit is answered by no child, so
    // it must not appear in a result.
    const Ids limit{1, 2, 3, 5, 6};
    struct Case {
        int32_t combine;
        Ids expected;
    } cases[] = {{kQNSelectIntersect, {2}}, {kQNSelectUnion, {1, 2, 3, 5}}, {kQNSelectExcept, {1}}, {7, {1, 2, 3, 5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.combine);
        std::vector<std::string> seen;
        auto first = std::make_shared<Probe>("first", &seen, Ids{1, 2, 3});
        auto second = std::make_shared<Probe>("second", &seen, Ids{2, 5});
        auto third = std::make_shared<Probe>("third", &seen, Ids{2, 3, 9});
        auto g = QNSelectGroup::groupWithCombineSubQueries(c.combine, {first, second, third});
        auto l = listOf(limit);
        EXPECT_EQ(idsOf(g->matchingVersionIdsLimitedToFromDatabase(l.get(), nullptr).get()), c.expected);
        EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "third"}));
        // Except and union children are limited to the group's own limit.
        if (c.combine != kQNSelectIntersect) {
            EXPECT_EQ(third->limits.back(), limit);
        }
    }
    // initWithCombine:subQueries: keeps the given order.
    auto kept = QNSelectGroup::groupWithCombineSubQueries(kQNSelectIntersect, {plain, rating});
    EXPECT_EQ(kept->subQueries().front(), plain);
}

// A null answer must count as no ids. Passed on as a limit it would mean the opposite, no
// restriction, and an intersection would widen instead of becoming empty.
TEST(QNSelectGroup, AChildThatAnswersNothingIsAnEmptyList) {
    std::vector<std::string> order;
    auto none = std::make_shared<Probe>("none", &order, std::nullopt);
    auto some = std::make_shared<Probe>("some", &order, Ids{4, 5});
    EXPECT_EQ(idsOf(QNSelectGroup::unionSelects({none, some})->matchingVersionIdsLimitedToFromDatabase(nullptr, nullptr).get()), (Ids{4, 5}));
    EXPECT_TRUE(idsOf(QNSelectGroup::intersectSelects({some, none})->matchingVersionIdsLimitedToFromDatabase(nullptr, nullptr).get()).empty());
    EXPECT_TRUE(idsOf(QNSelectGroup::unionSelects({none})->matchingVersionIdsLimitedToFromDatabase(nullptr, nullptr).get()).empty());
}

TEST(QNSelectGroup, CancelerReachesChildrenPresentAndInvertedOnes) {
    std::vector<std::string> order;
    auto inner = std::make_shared<Probe>("inner", &order, Ids{});
    auto inverted = QNInvertSelect::invertSelect(inner);
    auto group = QNSelectGroup::unionSelects({inverted});
    auto canceler = std::make_shared<ZbKCanceler>();
    // The canceler travels down at the moment it is set, from the group to the invert node and on
    // to that node's child. A child added afterwards does not receive it, so the tree has to be
    // complete before this call.
    group->setCanceler(canceler);
    EXPECT_EQ(inverted->canceler(), canceler);
    EXPECT_EQ(inner->canceler(), canceler);
    auto later = std::make_shared<Probe>("later", &order, Ids{});
    group->addSubQuery(later);
    EXPECT_EQ(later->canceler(), nullptr);
}

// Each test gets a new fixture object and so its own library of 40 versions, which keeps one
// test's log and statements out of another's.
class SampleSelects : public ::testing::Test {
protected:
    SampleSelects() {
        SampleLibraryOptions o;
        o.versions = 40;
        lib = std::make_unique<SampleLib>(o);
    }
    std::unique_ptr<SampleLib> lib;
};

TEST_F(SampleSelects, PlainNodeHonoursItsLimitExactlyAndRunsNothingForAnEmptyOne) {
    // Versions 7 to 9 all have project rows; the statement finds 8 too.
    auto node = QNSelect::selectFromTableWherePredicate("modelId", "QNVersion", P::predicateWithKeyPredicateType("projectUuid", kQNPredicateNotNull));
    auto limit = listOf({7, 9});
    {
        StatementCounter counter(lib->db);
        EXPECT_EQ(idsOf(node->matchingVersionIdsLimitedToFromDatabase(limit.get(), lib->db).get()), (Ids{7, 9}));
        // One statement covers the range 7 to 9, and the 8 it finds is removed without a second
        // query.
        EXPECT_EQ(counter.count(), 1);
    }
    EXPECT_EQ(idsOf(node->matchingVersionIdsLimitedToFromDatabase(nullptr, lib->db).get()), lib->query("select modelId from QNVersion"));
    // This counter spans both checks below. The empty limit must add nothing, and the group must
    // add one statement for its first child and none for the other two, which makes 1. An empty
    // limit means no rows, unlike a null one.
    StatementCounter counter(lib->db);
    ZbRidList empty;
    EXPECT_TRUE(node->matchingVersionIdsLimitedToFromDatabase(&empty, lib->db)->isEmpty());
    // An intersect group whose first child answers empty runs no statement for the others.
    auto group = QNSelectGroup::intersectSelects({versions(std::make_shared<P>("modelId", "<", Value(0))), node, node});
    EXPECT_TRUE(group->matchingVersionIdsLimitedToFromDatabase(nullptr, lib->db)->isEmpty());
    EXPECT_EQ(counter.count(), 1);
}

TEST_F(SampleSelects, EmptyGroupsAndInvertsAnswerTheLimitOrAllVersions) {
    const Ids all = lib->all();
    // Cleared after the version list has been read, so that the warning count covers only the two
    // evaluations that follow.
    lib->log.clear();
    QNSelectGroup empty;
    EXPECT_EQ(idsOf(empty.matchingVersionIdsLimitedToFromDatabase(nullptr, lib->db).get()), all);
    auto limit = listOf({2, 3, 1000});
    // The limit comes back as it is, including 1000, although the library was set up with 40
    // versions: an empty group does not check the ids it is given.
    EXPECT_EQ(idsOf(empty.matchingVersionIdsLimitedToFromDatabase(limit.get(), lib->db).get()), (Ids{2, 3, 1000}));
    EXPECT_EQ(std::count(lib->log.begin(), lib->log.end(),
                         "Warning: QNSelectGroup with no subQueries, using all versions as the result (hope that's what you wanted!)"),
              2);

    auto low = versions(std::make_shared<P>("modelId", "<=", Value(5)));
    auto inverted = QNInvertSelect::invertSelect(low);
    Ids expected;
    for (uint64_t id : all) {
        if (id > 5) expected.insert(id);
    }
    EXPECT_EQ(idsOf(inverted->matchingVersionIdsLimitedToFromDatabase(nullptr, lib->db).get()), expected);
    // The child matches ids up to 5, so 4 and 5 are taken out of the limit and 6 remains. The
    // temporary list lives until the end of the full expression, which covers the call that
    // borrows it.
    EXPECT_EQ(idsOf(inverted->matchingVersionIdsLimitedToFromDatabase(listOf({4, 5, 6}).get(), lib->db).get()), (Ids{6}));
    // A cancelled canceler set on the invert node stops its child's statement.
    auto canceler = std::make_shared<ZbKCanceler>();
    canceler->setCanceled(true);
    inverted->setCanceler(canceler);
    // With its statement stopped the child contributes no ids, so nothing is subtracted and the
    // whole limit comes back. A cancelled invert node thus answers too much rather than nothing.
    EXPECT_EQ(idsOf(inverted->matchingVersionIdsLimitedToFromDatabase(listOf({4, 5, 6}).get(), lib->db).get()), (Ids{4, 5, 6}));
}

TEST_F(SampleSelects, ValuesOfNodesAreTypedByTheColumn) {
    auto some = [](const char* column) {
        return QNSelect::selectFromTableWherePredicate(column, "QNVersion", std::make_shared<P>("modelId", "<=", Value(2)));
    };
    // The result is optional, so each one is asserted before it is dereferenced. Model ids must
    // compare equal to integer values, uuids must be strings and image dates must be dates.
    std::optional<platform::ValueSet> ids = some("modelId")->matchingObjectsFromDatabase(lib->db);
    ASSERT_TRUE(ids);
    EXPECT_TRUE(ids->contains(Value(1)) && ids->contains(Value(2)));
    std::optional<platform::ValueSet> uuids = some("uuid")->matchingObjectsFromDatabase(lib->db);
    ASSERT_TRUE(uuids);
    EXPECT_EQ(uuids->size(), 2u);
    EXPECT_TRUE(uuids->items().front().isString());
    std::optional<platform::ValueSet> dates = some("imageDate")->matchingObjectsFromDatabase(lib->db);
    ASSERT_TRUE(dates);
    EXPECT_TRUE(dates->items().front().isDate());
    // Finding no rows gives nullopt rather than an empty set.
    EXPECT_EQ(QNSelect::selectFromTableWherePredicate("modelId", "QNVersion", std::make_shared<P>("modelId", "<", Value(0)))->matchingObjectsFromDatabase(lib->db),
              std::nullopt);
}

TEST_F(SampleSelects, ABindingVariableRunsOnceAndANothingFoundBindsNoRow) {
    auto masters = QNSelect::selectFromTableWherePredicate("uuid", "QNMaster", std::make_shared<P>("modelId", "<=", Value(3)));
    auto variable = std::make_shared<QNBindingVariable>("matchingMasterUuids", masters);
    // The predicate holds the variable itself, not its ids, so the variable's query runs only when
    // the enclosing select is rendered with a database.
    auto in = [&](const std::shared_ptr<QNBindingVariable>& v) {
        auto p = P::predicateWithKeyPredicateType("masterUuid", kQNPredicateInList);
        p->addValue(Value(v));
        return p;
    };
    // The same variable object is used in both halves of the "or", so the second use can take the
    // result of the first.
    auto twice = QNSelect::selectFromTableWhere("modelId", "QNVersion", QNWhereClause::orClause({in(variable), in(variable)}));
    platform::Array values;
    platform::Dictionary variables;
    {
        StatementCounter counter(lib->db);
        ASSERT_TRUE(twice->queryWithBindingValuesBindingVariablesFromDatabase(values, variables, lib->db));
        // Rendering runs the variable's query once for two placeholders. Both values are then the
        // same set of three uuids, from masters 1 to 3.
        EXPECT_EQ(counter.count(), 1);
    }
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], values[1]);
    EXPECT_EQ(values[0].set().size(), 3u);
    EXPECT_EQ(idsOf(twice->matchingVersionIdsLimitedToFromDatabase(nullptr, lib->db).get()),
              lib->query("select modelId from QNVersion where masterUuid in (select uuid from QNMaster where modelId<=3)"));

    // Two ways for a variable to end up without values: a query that finds no rows, and no query
    // at all. Both must leave the select with no versions; dropping the condition would answer
    // with every version instead.
    auto nothing = std::make_shared<QNBindingVariable>("none", QNSelect::selectFromTableWherePredicate("uuid", "QNMaster", std::make_shared<P>("modelId", "<", Value(0))));
    auto unbound = std::make_shared<QNBindingVariable>("unbound", nullptr);
    EXPECT_TRUE(versions(in(nothing))->matchingVersionIdsLimitedToFromDatabase(nullptr, lib->db)->isEmpty());
    EXPECT_TRUE(versions(in(unbound))->matchingVersionIdsLimitedToFromDatabase(nullptr, lib->db)->isEmpty());
}

}  // namespace
