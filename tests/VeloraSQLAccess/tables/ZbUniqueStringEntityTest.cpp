/*
 * Checks string tables that give each distinct string one row and one id, with a two-way cache in
 * front and a character index beside them for substring search. Tests that need existing rows
 * first call storeThree, whose session ends before the test opens the same file with new entities.
 * Where an answer must come from the cache, or from a single read, a StatementRuns counter watches
 * the select statements of one scope. The later tests cover threads adding the same strings and a
 * subclass whose search form makes substring candidates available.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Strings.h"
#include "TableKindsSupport.h"
#include "ZbCharIndexEntity.h"
#include "ZbRidList.h"
#include "ZbUniqueStringEntity.h"

using namespace table_kinds_test;

namespace {

// Searches by the lower-cased form, so substring candidates come back.
class SearchableStrings : public ZbUniqueStringEntity {
public:
    using ZbUniqueStringEntity::ZbUniqueStringEntity;
    std::optional<std::string> searchStringForString(const std::string& s) override { return platform::lowercaseString(s); }
};

// A null list gives an empty set, so this can't tell no list from an empty one; tests that care
// about the difference check the pointer itself.
std::set<uint64_t> idsOf(const std::shared_ptr<ZbRidList>& list) {
    std::set<uint64_t> ids;
    if (list) list->forEachRid([&](uint64_t id) { ids.insert(id); });
    return ids;
}

uint64_t idOf(const Value& v) { return v.unsignedLongLongValue(); }

std::shared_ptr<ZbRidList> listOf(std::initializer_list<uint64_t> ids) {
    auto l = std::make_shared<ZbRidList>();
    for (uint64_t id : ids) l->setRid(id);
    return l;
}

struct UniqueStringsTest : ::testing::Test {
    TempFile file;
    // "alpha", "beta" and "gamma" stored by a first session.
    void storeThree() {
        // k lives only in this function, so later sessions reach the strings through the file and
        // not through this entity's cache.
        KindsDatabase k(file, false);
        auto strings = k.add<ZbUniqueStringEntity>("Strings");
        strings->addStringProperties({"alpha", "beta", "gamma"});
        // A later session expects to find alpha through the character index, so the index is saved
        // before k goes.
        strings->saveIndexes();
    }
};

TEST_F(UniqueStringsTest, AddingLooksUpFirstAndCachesBothWays) {
    KindsDatabase k(file, false);
    auto strings = k.add<ZbUniqueStringEntity>("Strings");
    EXPECT_EQ(strings->charIndexEntity()->tableName(), "Strings_CharIndex");
    // An empty or absent string has no id, and adding an empty one is answered with null.
    EXPECT_TRUE(strings->stringIdForString("").isNull());
    EXPECT_TRUE(strings->stringIdForString(std::nullopt).isNull());
    EXPECT_TRUE(strings->addStringProperty("").isNull());

    Value alpha = strings->addStringProperty("alpha");
    ASSERT_FALSE(alpha.isNull());
    EXPECT_EQ(idOf(strings->addStringProperty("alpha")), idOf(alpha));
    EXPECT_EQ(strings->stringForStringId(alpha), "alpha");
    EXPECT_EQ(k.count("select count(*) from Strings where stringProperty='alpha'"), 1);

    // A second entity on the file finds it through the table and caches the pair.
    auto other = k.add<ZbUniqueStringEntity>("Strings", std::optional<std::string>("OtherIndex"));
    EXPECT_EQ(other->charIndexEntity()->tableName(), "OtherIndex");
    EXPECT_EQ(idOf(other->stringIdForString("alpha")), idOf(alpha));
    EXPECT_EQ(other->cachedStringForId(alpha), "alpha");
    // The look-up in the other direction: third starts with nothing cached, and reading the row
    // for an id must also make the string findable in the cache.
    auto third = k.add<ZbUniqueStringEntity>("Strings");
    EXPECT_EQ(third->stringForStringId(alpha), "alpha");
    EXPECT_EQ(idOf(third->cachedStringIdForString("alpha")), idOf(alpha));

    // The cache keeps the first id of a string.
    EXPECT_EQ(idOf(strings->cacheStringById("five", Value(5))), 5u);
    EXPECT_EQ(idOf(strings->cacheStringById("five", Value(7))), 5u);
    // The pair of five and 7 is refused whole: the call answers 5, and 7 is left without a string.
    EXPECT_FALSE(strings->cachedStringForId(Value(7)));
    EXPECT_EQ(strings->cachedStringForId(Value(5)), "five");
}

TEST_F(UniqueStringsTest, AllStringsCachedRunsNoSql) {
    storeThree();
    KindsDatabase k(file, false);
    auto strings = k.add<ZbUniqueStringEntity>("Strings");
    strings->cacheAllStrings();
    ASSERT_TRUE(strings->allStringsCached());
    // First uses that read once whatever the caches hold: the id counters
    // and the character index's rows.
    strings->nextModelId();
    strings->charIndexEntity()->nextModelId();
    strings->charIndexEntity()->loadCharIndexes();
    Value beta;
    Value added;
    {
        // With every string cached a miss is an answer too: missing and 999 are known to be absent
        // without asking the table, and delta needs no look-up before its insert. The counter
        // watches selects only, so the insert itself doesn't count.
        StatementRuns selects(k.handle(), "select");
        beta = strings->stringIdForString("beta");
        EXPECT_TRUE(strings->stringIdForString("missing").isNull());
        EXPECT_FALSE(strings->stringForStringId(Value(999)));
        added = strings->addStringProperty("delta");
        EXPECT_EQ(selects.count(), 0);
    }
    EXPECT_FALSE(beta.isNull());
    EXPECT_FALSE(added.isNull());
    EXPECT_EQ(k.count("select count(*) from Strings where stringProperty='delta'"), 1);
    strings->uncacheAllStrings();
    EXPECT_FALSE(strings->allStringsCached());
    // Once uncached, the same look-up has to reach the table again and still give the same id.
    StatementRuns selects(k.handle(), "select");
    EXPECT_EQ(idOf(strings->stringIdForString("beta")), idOf(beta));
    EXPECT_GT(selects.count(), 0);
}

TEST_F(UniqueStringsTest, ReadOnlyDatabaseGivesIdsOnlyToStoredStrings) {
    storeThree();
    // Opened read-only here, so the rows have to come from the earlier writable session.
    KindsDatabase k(file, true);
    auto strings = k.add<ZbUniqueStringEntity>("Strings");
    EXPECT_FALSE(strings->addStringProperty("beta").isNull());
    EXPECT_TRUE(strings->addStringProperty("unknown").isNull());
    EXPECT_TRUE(strings->initialStringProperty("unknown").isNull());
    EXPECT_TRUE(strings->cachedStringIdForString("unknown").isNull());
    // Asked again with all strings cached, where the miss is settled without the table; it must
    // still not lead to a new id.
    strings->cacheAllStrings();
    EXPECT_TRUE(strings->addStringProperty("unknown").isNull());
    EXPECT_EQ(k.count("select count(*) from Strings"), 3);
}

TEST_F(UniqueStringsTest, BatchLoadsAndDeletesKeepCachesAndIndexInStep) {
    storeThree();
    KindsDatabase k(file, false);
    auto strings = k.add<ZbUniqueStringEntity>("Strings");
    {
        StatementRuns selects(k.handle(), "select");
        // One select serves the whole batch. A string without a row, nope, doesn't spoil the
        // others, and beta, which wasn't asked for, stays uncached.
        strings->cacheStringsForStrings({"alpha", "gamma", "nope"});
        EXPECT_EQ(selects.count(), 1);
    }
    Value alpha = strings->cachedStringIdForString("alpha");
    Value gamma = strings->cachedStringIdForString("gamma");
    ASSERT_FALSE(alpha.isNull());
    ASSERT_FALSE(gamma.isNull());
    EXPECT_TRUE(strings->cachedStringIdForString("beta").isNull());

    auto index = strings->charIndexEntity();
    // Of the three strings only alpha has these characters, so this search shows whether its index
    // entry exists, before the delete and after it.
    EXPECT_EQ(idsOf(index->possibleIdsForString("lph")), (std::set<uint64_t>{idOf(alpha)}));
    strings->deleteStringsForIds(listOf({idOf(alpha)}));
    EXPECT_TRUE(strings->cachedStringIdForString("alpha").isNull());
    EXPECT_FALSE(strings->cachedStringForId(alpha));
    EXPECT_TRUE(strings->stringIdForString("alpha").isNull());
    EXPECT_TRUE(idsOf(index->possibleIdsForString("lph")).empty());
    // An empty list deletes nothing: two of the three rows are left, alpha being the one already
    // gone.
    strings->deleteStringsForIds(listOf({}));
    EXPECT_EQ(k.count("select count(*) from Strings"), 2);

    // A lost index entry comes back from the table.
    index->removeIdsFromCharIndexes(listOf({idOf(gamma)}));
    EXPECT_TRUE(idsOf(index->possibleIdsForString("mm")).empty());
    // gamma is still cached from the batch load. Emptying the caches leaves the table as the
    // source for reindexing.
    strings->uncacheAllStrings();
    strings->reindexStringsForStringIds(listOf({idOf(gamma)}));
    EXPECT_EQ(idsOf(index->possibleIdsForString("mm")), (std::set<uint64_t>{idOf(gamma)}));
}

// Threads adding the same new strings agree on one id each, and each string
// gets one row.
TEST_F(UniqueStringsTest, ConcurrentAdditionsGiveOneIdAndOneRowPerString) {
    KindsDatabase k(file, false);
    auto strings = k.add<ZbUniqueStringEntity>("Strings");
    constexpr int kThreads = 8, kStrings = 20;
    std::vector<std::vector<uint64_t>> ids(kThreads, std::vector<uint64_t>(kStrings));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kStrings; ++i) {
                // The threads start at different strings, thread 1 at 7, thread 2 at 14 and thread
                // 3 at 21 % 20 = 1, so first additions and repeats mix. Each still covers all 20,
                // because i runs through 20 consecutive values.
                int n = (i + t * 7) % kStrings;
                // The vectors have their full size before the threads start and each thread writes
                // only its own row, so ids needs no lock.
                ids[t][n] = idOf(strings->addStringProperty("s" + std::to_string(n)));
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(ids[t], ids[0]) << t;
    EXPECT_EQ(k.count("select count(*) from Strings"), kStrings);
    // Twenty rows with twenty different ids: no string was stored twice and no id was given to two
    // strings.
    EXPECT_EQ(k.count("select count(distinct modelId) from Strings"), kStrings);
}

TEST_F(UniqueStringsTest, SubstringCandidatesComeThroughTheSearchForm) {
    KindsDatabase k(file, false);
    auto plain = k.add<ZbUniqueStringEntity>("Plain");
    plain->addStringProperty("Theatre");
    // Without a search form the answer is no list at all, not an empty one.
    EXPECT_FALSE(plain->possibleStringIdsForString("the"));

    auto strings = k.add<SearchableStrings>("Strings");
    strings->addStringProperties({"Theatre", "dog"});
    Value theatre = strings->stringIdForString("Theatre");
    Value lower = strings->stringIdForString("theatre");
    ASSERT_FALSE(lower.isNull());  // the search form is stored too
    // THE is lowered to the, which theatre contains, and the id of the original Theatre must come
    // back along with that of its search form. dog has none of these letters and stays out.
    std::set<uint64_t> found = idsOf(strings->possibleStringIdsForString("THE"));
    EXPECT_TRUE(found.count(idOf(theatre)) && found.count(idOf(lower)));
    EXPECT_FALSE(found.count(idOf(strings->stringIdForString("dog"))));
    EXPECT_FALSE(strings->possibleStringIdsForString(std::nullopt));
}

}  // namespace
