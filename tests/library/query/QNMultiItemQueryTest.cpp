/*
 * Tests how a query group is read from a stored dictionary, written back, copied, described and
 * upgraded, and how edits to it or to its items are reported. Stored forms are built with the
 * helpers of QueryTestSupport.h and turned into a QNMultiItemQuery by readGroup. Items come back
 * as the base pointer QNQueryPtr, so single and multi lead to the getters of a criterion or a
 * group. The tests share no state, but the steps of the change test run on one object and depend
 * on their order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNMultiItemQuery.h"
#include "QNSingleItemQuery.h"
#include "QueryTestSupport.h"
#include "Strings.h"

using namespace query_test;

namespace {

// Keeps the stored order, so one comparison checks count, kinds and order together. Each pointer
// is dereferenced unchecked, so the list must hold no nulls.
std::vector<int64_t> typesOf(const std::vector<QNQueryPtr>& items) {
    std::vector<int64_t> types;
    for (const QNQueryPtr& item : items) types.push_back(item->type());
    return types;
}

}  // namespace

TEST(QNMultiItemQuery, ReadingTheStoredDictionary) {
    // One row: a dictionary and the state it must read as. The plain fields are compared for every
    // row; check looks deeper and may be left empty.
    struct Case {
        const char* name;
        Value dictionary;
        int32_t matchType;
        bool stackPicksOnly;
        std::optional<bool> legacyIgnore;
        std::function<void(const QNMultiItemQuery&)> check;
    };
    // Two keys can state the match type, and the first rows fix which one counts. With
    // queryMatchType 16 beside queryMatchAll true the result is 16, not 1. Without a match type,
    // match all gives 1 for true and 0 for false; with neither key it is 0.
    const std::vector<Case> cases = {
        {"match all without a match type", dict({{"queryMatchAll", Value(true)}, {"queryType", Value(2)}}), 1, false, std::nullopt, {}},
        {"match all false", dict({{"queryMatchAll", Value(false)}, {"queryType", Value(2)}}), 0, false, std::nullopt, {}},
        {"the match type wins over match all", dict({{"queryMatchType", Value(16)}, {"queryMatchAll", Value(true)}}), 16, false,
         std::nullopt, {}},
        {"legacy ignore-stack value alone", dict({{"queryIgnoreStackGroupings", Value(true)}}), 0, false, true, {}},
        {"stack picks wins over the legacy value",
         dict({{"queryStackPicksOnly", Value(true)}, {"queryIgnoreStackGroupings", Value(false)}}), 0, true, std::nullopt, {}},
        {"flags, type and missing keys",
         dict({{"queryIsEnabled", Value(true)}, {"queryType", Value(31)}, {"querySubqueries", array({criterion({})})}}), 0, false,
         std::nullopt,
         [](const QNMultiItemQuery& q) {
             EXPECT_TRUE(q.isEnabled());
             EXPECT_EQ(q.type(), 31);
             EXPECT_EQ(q.sequenceNumber(), 0u);
             // This criterion was stored without any of the keys checked here, so these are the
             // values for missing ones. The time value becomes the number 0, while the first value
             // is null and the property key unset. Such a criterion still counts as valid.
             auto c = single(q.subqueries().at(0));
             ASSERT_TRUE(c);
             EXPECT_FALSE(c->isEnabled());
             EXPECT_EQ(c->type(), 0);
             EXPECT_EQ(c->qualifier(), 0);
             EXPECT_EQ(c->timeValue(), Value(0));
             EXPECT_EQ(c->propertyKey(), std::nullopt);
             EXPECT_TRUE(c->firstValue().isNull());
             EXPECT_TRUE(c->isValid());
         }},
        {"items without a query class name are skipped",
         dict({{"querySubqueries",
                array({dict({{"queryType", Value(5)}}), dict({{"queryClassName", Value("NSObject")}}),
                       dict({{"queryClassName", Value("RM31_QNSingleItemQuery")}}), dict({{"queryClassName", Value(7)}}),
                       Value("not a dictionary"), criterion({{"queryType", Value(5)}}),
                       group({{"queryType", Value(2)}, {"querySubqueries", array({criterion({{"queryType", Value(22)}})})}})})}}),
         0, false, std::nullopt,
         [](const QNMultiItemQuery& q) {
             // Seven entries go in and two come out. The first has no class name, the second and
             // third have names that are not accepted, the fourth has a number for a name and the
             // fifth is no dictionary. Each is dropped by itself, and the order of the others is
             // kept.
             ASSERT_EQ(typesOf(q.subqueries()), (std::vector<int64_t>{5, 2}));
             EXPECT_EQ(typesOf(multi(q.subqueries()[1])->subqueries()), (std::vector<int64_t>{22}));
         }},
        {"subqueries of the wrong kind read as none",
         dict({{"querySubqueries", Value("junk")}, {"queryType", Value("3")}, {"queryIsEnabled", Value("YES")}}), 0, false,
         std::nullopt,
         [](const QNMultiItemQuery& q) {
             // A string where an array belongs gives an empty group, not a failed read. The type
             // beside it is still taken, with the text 3 read as the number 3.
             EXPECT_TRUE(q.subqueries().empty());
             EXPECT_EQ(q.type(), 3);
         }},
        {"old IPTC keys are renamed, only for IPTC criteria",
         dict({{"querySubqueries",
                array({criterion({{"queryType", Value(10)}, {"queryPropertyKey", Value("Caption")}}),
                       criterion({{"queryType", Value(9)}, {"queryPropertyKey", Value("Caption")}}),
                       criterion({{"queryType", Value(10)}, {"queryPropertyKey", Value(3)}})})}}),
         0, false, std::nullopt,
         [](const QNMultiItemQuery& q) {
             // The item's type decides: type 10 turns Caption into Caption/Abstract, type 9 leaves
             // it alone. The third item has type 10 but a number as its key, which reads as unset
             // and not as text.
             const auto items = q.subqueries();
             EXPECT_EQ(single(items.at(0))->propertyKey(), "Caption/Abstract");
             EXPECT_EQ(single(items.at(1))->propertyKey(), "Caption");
             EXPECT_EQ(single(items.at(2))->propertyKey(), std::nullopt);
         }},
        {"import-group names are cut and hold no key",
         dict({{"querySubqueries", array({criterion({{"queryType", Value(8)},
                                                     {"queryPropertyKey", Value("importGroup")},
                                                     {"queryFirstValue", Value("May 12, 2010 - 10:10 - Card")}}),
                                          criterion({{"queryType", Value(8)}, {"queryFirstValue", Value(12)}})})}}),
         0, false, std::nullopt,
         [](const QNMultiItemQuery& q) {
             // For type 8 the text is kept only up to the first separator, and the stored property
             // key is dropped. The second item holds the number 12, which has nothing to cut and
             // passes through unchanged.
             const auto items = q.subqueries();
             EXPECT_EQ(single(items.at(0))->firstValue(), Value("May 12, 2010"));
             EXPECT_EQ(single(items.at(0))->propertyKey(), std::nullopt);
             EXPECT_EQ(single(items.at(1))->firstValue(), Value(12));
         }},
        {"values are kept as stored, dates as the same instant",
         dict({{"querySubqueries",
                array({criterion({{"queryType", Value(9)},
                                  {"queryPropertyKey", Value("ISOSpeedRating")},
                                  {"queryQualifier", Value(11)},
                                  {"queryFirstValue", Value("100")},
                                  {"querySecondValue", Value(platform::Date{3e8})},
                                  {"queryTimeValue", Value(4)},
                                  {"queryTimeUnit", Value("Weeks")},
                                  {"valueStack", array({Value(1), Value("two")})},
                                  {"queryIsEnabled", Value(true)}}),
                       criterion({{"queryType", Value(6)}, {"queryTimeUnit", Value("days")}, {"valueStack", array({})}})})}}),
         0, false, std::nullopt,
         [](const QNMultiItemQuery& q) {
             auto c = single(q.subqueries().at(0));
             EXPECT_EQ(c->firstValue(), Value("100"));  // not coerced to a number on reading
             EXPECT_EQ(c->secondValue(), Value(platform::Date{3e8}));
             EXPECT_EQ(c->qualifier(), 11);
             EXPECT_EQ(c->timeValue(), Value(4));
             EXPECT_EQ(c->timeUnit(), "Weeks");
             EXPECT_EQ(c->valueStack(), (Array{Value(1), Value("two")}));
             EXPECT_TRUE(c->isEnabled());
             auto d = single(q.subqueries().at(1));
             EXPECT_EQ(d->timeUnit(), "days");
             // An empty stored array reads as no stack at all, so code that uses the stack must
             // test for unset, not for an empty array.
             EXPECT_EQ(d->valueStack(), std::nullopt);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<QNMultiItemQuery> q = readGroup(c.dictionary);
        ASSERT_TRUE(q);
        EXPECT_EQ(q->matchType(), c.matchType);
        EXPECT_EQ(q->stackPicksOnly(), c.stackPicksOnly);
        EXPECT_EQ(q->preConversionIgnoreStackGroupings(), c.legacyIgnore);
        EXPECT_EQ(q->sequenceNumber(), 0u);
        // Calling an empty std::function throws, so rows given {} are skipped.
        if (c.check) c.check(*q);
    }
}

// A null pointer and an empty dictionary must give the same group: enabled itself, with five
// disabled items. It is switched on, yet has no predicate and no select until an item is enabled.
TEST(QNMultiItemQuery, NoOrEmptyDictionaryIsTheDefaultAlbumQuery) {
    const Dictionary empty;
    // The cast gives both list elements one type; a bare nullptr beside &empty would not deduce.
    for (const Dictionary* d : {static_cast<const Dictionary*>(nullptr), &empty}) {
        std::shared_ptr<QNMultiItemQuery> q = QNMultiItemQuery::initWithInfoDictionary(d);
        EXPECT_TRUE(q->isEnabled());
        EXPECT_EQ(q->type(), 1);
        EXPECT_EQ(q->matchType(), 0);
        const auto items = q->subqueries();
        // The checks below address items by position, so the order is part of the expectation, and
        // ASSERT stops before a shorter list is indexed.
        ASSERT_EQ(typesOf(items), (std::vector<int64_t>{5, 22, 20, 14, 4}));
        for (const QNQueryPtr& item : items) EXPECT_FALSE(item->isEnabled());
        EXPECT_TRUE(single(items[0])->isDefaultRatingQuery());
        EXPECT_EQ(single(items[1])->propertyKey(), "isFlagged");
        EXPECT_EQ(single(items[1])->firstValue(), Value(1));
        EXPECT_EQ(single(items[2])->propertyKey(), "basicProperties.ColorLabel");
        EXPECT_EQ(single(items[3])->propertyKey(), "properties.any");
        EXPECT_EQ(single(items[3])->qualifier(), 23);
        EXPECT_TRUE(multi(items[4])->subqueries().empty());
        EXPECT_FALSE(items[4]->isEnabled());
        EXPECT_FALSE(q->hasEnabledPredicates());
        EXPECT_EQ(q->selectForQuery(), nullptr);
        EXPECT_EQ(q->sequenceNumber(), 0u);
    }
    // The same from the type alone; the rating variant matches all.
    EXPECT_EQ(QNMultiItemQuery::initWithQueryType(1)->infoDictionary(), QNMultiItemQuery::initWithInfoDictionary(nullptr)->infoDictionary());
    // Passing true changes two things: the match type is 1 instead of 0, and the rating item, type
    // 5, is already enabled, which gives the group a predicate.
    auto rated = QNMultiItemQuery::initWithDefaultForAlbumWithRating(true);
    EXPECT_EQ(rated->matchType(), 1);
    EXPECT_TRUE(rated->subqueryWithType(5)->isEnabled());
    EXPECT_TRUE(rated->hasEnabledPredicates());
    EXPECT_FALSE(QNMultiItemQuery::initWithDefaultForAlbumWithRating(false)->hasEnabledPredicates());
    auto other = QNMultiItemQuery::initWithQueryType(3);
    EXPECT_FALSE(other->isEnabled());
    EXPECT_TRUE(other->subqueries().empty());
}

// Takes one group through a chain of edits and checks after each that three things agree: the
// reports an observer hears, the rise of the sequence number, and whether the select has gone
// stale.
TEST(QNMultiItemQuery, ChangesAreReportedAndCounted) {
    auto q = readGroup(dict({{"queryIsEnabled", Value(true)},
                             {"queryType", Value(1)},
                             {"querySubqueries", array({criterion({{"queryType", Value(11)}, {"queryIsEnabled", Value(true)}}),
                                                        criterion({{"queryType", Value(11)}}),
                                                        group({{"queryType", Value(2)}, {"queryIsEnabled", Value(true)},
                                                               {"querySubqueries", array({criterion({{"queryType", Value(22)},
                                                                                                     {"queryIsEnabled", Value(true)}})})}})})}}));
    auto recorder = std::make_shared<Recorder>();
    q->addChangeObserver(recorder);
    q->addChangeObserver(recorder);                              // once only
    q->addChangeObserver(std::make_shared<platform::Object>());  // cannot observe
    ASSERT_EQ(q->allChangeObservers()->size(), 1u);
    // These pointers are the group's own items, not copies, so edits made through them must reach
    // the group's observer.
    const auto items = q->subqueries();
    auto enabled = single(items[0]);
    auto disabled = single(items[1]);
    auto nested = multi(items[2]);

    // One edit and what must be reported for it. The key path is compared only when a report is
    // expected; there, unset means that the change came from a criterion and not from a group's
    // own setting.
    struct Step {
        const char* name;
        std::function<void()> change;
        size_t reports;  // new reports the album hears
        std::optional<std::string> keyPath;
    };
    // The rows build on one another: the same qualifier is silent only because 24 was set just
    // before, and the last row needs the item that the row above it removed. Moving a row changes
    // what later rows must expect.
    const std::vector<Step> steps = {
        {"a new value of an enabled criterion", [&] { enabled->setFirstValue(Value("caf\xc3\xa9")); }, 1, std::nullopt},
        {"an equal value (stored decomposed)", [&] { enabled->setFirstValue(Value("cafe\xcc\x81")); }, 0, {}},
        {"qualifier", [&] { enabled->setQualifier(24); }, 1, std::nullopt},
        {"same qualifier", [&] { enabled->setQualifier(24); }, 0, {}},
        {"any setter of a disabled criterion", [&] {
             // Six edits to a disabled criterion give no report. The next step enables it and
             // gives one, which covers all of them together.
             disabled->setFirstValue(Value("x"));
             disabled->setQualifier(23);
             disabled->setTimeUnit("days");
             disabled->setTimeValue(Value(3));
             disabled->setType(14);
             disabled->setPropertyKey("k");
         }, 0, {}},
        {"enabling it", [&] { disabled->setIsEnabled(true); }, 1, std::nullopt},
        {"disabling without notice", [&] { disabled->disableWithNoNotification(); }, 0, {}},
        {"a nested criterion, through its group", [&] { single(nested->subqueries()[0])->setFirstValue(Value(0)); }, 1, std::nullopt},
        {"a nested group's match type", [&] { nested->setMatchType(1); }, 1, std::string("matchType")},
        {"match type", [&] { q->setMatchType(17); }, 1, std::string("matchType")},
        {"same match type", [&] { q->setMatchType(17); }, 0, {}},
        {"type, even unchanged", [&] { q->setType(1); }, 1, std::string("type")},
        {"stack picks", [&] { q->setStackPicksOnly(true); }, 1, std::string("stackPicksOnly")},
        {"enabled flag", [&] { q->setIsEnabled(false); }, 1, std::string("isEnabled")},
        {"adding a disabled item", [&] { q->addSubquery(QNMultiItemQuery::defaultFlaggedQuery()); }, 0, {}},
        {"removing a disabled item", [&] { q->removeSubquery(disabled); }, 1, std::string("subqueries")},
        {"a removed item reports nothing", [&] { disabled->setIsEnabled(true); }, 0, {}},
    };
    uint64_t expectedSequence = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const size_t before = recorder->reports.size();
        // Brings the select up to date before each edit; otherwise a stale mark from an earlier
        // row would hide what this one did.
        q->selectForQuery();
        step.change();
        ASSERT_EQ(recorder->reports.size() - before, step.reports);
        expectedSequence += step.reports;
        EXPECT_EQ(q->sequenceNumber(), expectedSequence);
        EXPECT_EQ(q->selectIsStale(), step.reports != 0);
        if (step.reports) {
            // Even a change inside the nested group arrives with the outer group as its object, so
            // an observer need not know the items.
            EXPECT_EQ(recorder->reports.back().object, q.get());
            EXPECT_EQ(recorder->reports.back().keyPath, step.keyPath);
        }
    }
    EXPECT_EQ(enabled->firstValue(), Value("cafe\xcc\x81"));

    // Observers are not retained.
    recorder.reset();
    // With its only observer gone the getter gives unset, not an empty list. Counting goes on
    // without a listener: the table adds up to 10 reports, and the next change makes it 11.
    EXPECT_EQ(q->allChangeObservers(), std::nullopt);
    q->setMatchType(0);
    EXPECT_EQ(q->sequenceNumber(), expectedSequence + 1);
}

TEST(QNMultiItemQuery, WriterLeavesOutWhatIsNotSet) {
    auto q = readGroup(dict({{"queryType", Value(2)},
                             {"querySubqueries", array({criterion({{"queryType", Value(16)}, {"queryFirstValue", Value(3)}}),
                                                        criterion({{"queryType", Value(0)}})})}}));
    Dictionary disabled = *q->infoDictionary();
    // Absent while the group is disabled; once it is enabled further down, the key is written with
    // the value 2.
    EXPECT_FALSE(disabled.contains("queryPredicateComponents"));
    EXPECT_EQ(disabled.get("queryClassName"), Value("QNMultiItemQuery"));
    EXPECT_EQ(disabled.get("queryStackPicksOnly"), Value(false));
    EXPECT_EQ(disabled.get("queryMatchType"), Value(0));
    ASSERT_EQ(disabled.get("querySubqueries").array().size(), 1u);  // the type-0 item has no dictionary
    const Dictionary& item = disabled.get("querySubqueries").array()[0].dictionary();
    // Compared whole, so an extra key would fail too. The time value 0 and the false enabled flag
    // are written although neither was stored, while the qualifier, property key, second value,
    // time unit and stack leave no key.
    EXPECT_EQ(item, Dictionary({{"queryIsEnabled", Value(false)},
                                {"queryType", Value(16)},
                                {"queryFirstValue", Value(3)},
                                {"queryTimeValue", Value(0)},
                                {"queryClassName", Value("QNSingleItemQuery")}}));

    q->setIsEnabled(true);
    EXPECT_EQ(q->infoDictionary()->get("queryPredicateComponents"), Value(2));
    EXPECT_EQ(QNMultiItemQuery::initWithQueryType(0)->infoDictionary(), std::nullopt);

    // Everything a criterion holds, written and read back the same.
    auto full = QNSingleItemQuery::initWithQueryTypePropertyKeyQualifierFirstValueSecondValue(6, "exifProperties.ImageDate", 18,
                                                                                              Value(), Value());
    full->setTimeValue(Value(2));
    full->setTimeUnit(QNSingleItemQuery::allTimeUnits()[2]);
    // Goes to the value stack only: the first value stays null and is therefore left out of the
    // dictionary.
    full->pushValue(Value("kept"));
    full->setIsEnabled(true);
    const Dictionary written = *full->infoDictionary();
    EXPECT_EQ(written.get("queryQualifier"), Value(18));
    EXPECT_EQ(written.get("queryTimeUnit"), Value("months"));
    EXPECT_EQ(written.get("valueStack"), array({Value("kept")}));
    EXPECT_FALSE(written.contains("queryFirstValue"));
    // Reading the dictionary and writing it again must give an equal one, so no key may be lost or
    // altered either way.
    EXPECT_EQ(QNSingleItemQuery::initWithInfoDictionary(&written)->infoDictionary(), written);
}

TEST(QNMultiItemQuery, CopiesHoldEveryItemAndObserveThemselves) {
    auto q = readGroup(dict({{"queryIsEnabled", Value(true)},
                             {"queryType", Value(1)},
                             {"queryMatchType", Value(1)},
                             {"queryIgnoreStackGroupings", Value(true)},
                             {"querySubqueries",
                              array({criterion({{"queryType", Value(16)}, {"queryFirstValue", Value(4)}, {"queryIsEnabled", Value(true)}}),
                                     criterion({{"queryType", Value(20)}, {"queryFirstValue", array({Value(1), Value(2)})},
                                                {"valueStack", array({Value(9)})}}),
                                     group({{"queryType", Value(4)}, {"queryMatchType", Value(48)}})})}}));
    q->setSequenceNumber(42);
    auto copy = std::dynamic_pointer_cast<QNMultiItemQuery>(q->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->infoDictionary(), q->infoDictionary());
    EXPECT_EQ(copy->sequenceNumber(), 42u);
    // The old-style value stays behind although the original holds it. The dictionaries above are
    // equal all the same, so it is not among the things written.
    EXPECT_EQ(copy->preConversionIgnoreStackGroupings(), std::nullopt);
    const auto originals = q->subqueries();
    const auto copies = copy->subqueries();
    ASSERT_EQ(copies.size(), 3u);  // the keyless criteria are kept
    for (size_t i = 0; i < copies.size(); ++i) EXPECT_NE(copies[i].get(), originals[i].get());
    EXPECT_EQ(single(copies[1])->valueStack(), (Array{Value(9)}));

    // Item 0 is the enabled one; a disabled item would report nothing. The copied item must report
    // to the copied group, whose count goes from 42 to 43 while the original stays at 42.
    single(copies[0])->setFirstValue(Value(5));
    EXPECT_EQ(copy->sequenceNumber(), 43u);
    EXPECT_EQ(q->sequenceNumber(), 42u);
}

TEST(QNMultiItemQuery, ConjunctionsPredicatesAndAlbumCriteria) {
    struct Case {
        int32_t code;
        const char* text;
        bool allowsSubqueries;
    };
    // Seven codes have a name that leads back to them. The last row, 5, has none: it reads as
    // AnyCriteria, the name of 0, and is therefore left out of the way back.
    const Case cases[] = {{0, "AnyCriteria", true},         {1, "AllCriteria", true},      {16, "ExceptAnyCriteria", true},
                          {17, "ExceptAllCriteria", true},  {33, "ExactOnlyCriteria", true}, {48, "ExistsCriteria", false},
                          {49, "NotExistsCriteria", false}, {5, "AnyCriteria", true}};
    auto q = QNMultiItemQuery::initWithQueryType(4);
    for (const Case& c : cases) {
        q->setMatchType(c.code);
        EXPECT_EQ(q->conjunction(), c.text) << c.code;
        EXPECT_EQ(q->allowsSubqueries(), c.allowsSubqueries) << c.code;
        if (c.code != 5) {
            // Moves the code away first, so a setConjunction that did nothing would be caught with
            // 99.
            q->setMatchType(99);
            q->setConjunction(c.text);
            EXPECT_EQ(q->matchType(), c.code);
        }
    }
    // An unknown name falls back to code 0. The last row left the code at 5, so the 0 comes from
    // this call.
    q->setConjunction("SomeCriteria");
    EXPECT_EQ(q->matchType(), 0);

    // A keyword group that asks for any keyword at all has a predicate without items.
    q->setIsEnabled(true);
    EXPECT_FALSE(q->hasEnabledPredicates());
    q->setMatchType(49);
    EXPECT_TRUE(q->hasEnabledPredicates());

    auto album = readGroup(dict({{"queryIsEnabled", Value(true)},
                                 {"querySubqueries", array({criterion({{"queryType", Value(13)},
                                                                       {"queryPropertyKey", Value("basicProperties.AlbumName")},
                                                                       {"queryIsEnabled", Value(true)}})})}}));
    EXPECT_TRUE(album->hasEnabledAlbumCriteria());
    // Changing the type from 13 to 9 is enough to flip the answer.
    single(album->subqueries()[0])->setType(9);
    EXPECT_FALSE(album->hasEnabledAlbumCriteria());
}

TEST(QNMultiItemQuery, UpgradingAFilter) {
    auto q = readGroup(dict({{"querySubqueries", array({group({{"queryType", Value(3)}}),
                                                        group({{"queryType", Value(2)}, {"queryIsEnabled", Value(true)}}),
                                                        criterion({{"queryType", Value(15)}}), criterion({{"queryType", Value(5)}})})}}));
    q->upgradeFilter();
    // From 3, 2, 15, 5 the type-3 group is gone, and 22 and 20 now stand between the type-2 group
    // and 15.
    EXPECT_EQ(typesOf(q->subqueries()), (std::vector<int64_t>{2, 22, 20, 15, 5}));
    q->upgradeFilter();  // nothing left to upgrade but the text item's place
    // The second run adds no further 22 or 20 but moves 15 from index 3 to index 1, so one run and
    // two runs leave different orders.
    EXPECT_EQ(typesOf(q->subqueries()), (std::vector<int64_t>{2, 15, 22, 20, 5}));
}

TEST(QNMultiItemQuery, Descriptions) {
    auto q = QNMultiItemQuery::initWithQueryType(1);
    // The plain description lists only enabled items, and the five default ones are disabled, so
    // it reports none; passing false below lists them all.
    const std::string enabledOnly = q->description();
    EXPECT_NE(enabledOnly.find("  isEnabled: Yes  matchType: 0  stackPicksOnly: No  QueryItemType: 1\n"), std::string::npos);
    EXPECT_NE(enabledOnly.find("No Subqueries.\n----\n"), std::string::npos);
    const std::string all = q->descriptionForEnabledOnly(false);
    EXPECT_NE(all.find("Subqueries (5):\n"), std::string::npos);
    EXPECT_NE(all.find("  isEnabled: No  QueryItemType: 22  qualifier: 5  propertyKey: isFlagged\n"
                       "  firstValue: 1 secondValue: (null)\n"
                       "  timeValue: 1  timeUnit: (null)\n"),
              std::string::npos);
}
