/*
 * Tests keywords on a sample library: the tab-separated archive strings that name a keyword with
 * its ancestors, searching, sorting, expanding id sets over the tree, and the links between
 * keywords and versions. The helpers fetch keywords by id and turn value sets into plain numbers
 * for comparison. Lookups go either through the database passed in or through the default
 * database, which a test has to set and clear itself. Some tests use damaged trees, with cycles or
 * extreme depth, to show that the walks end.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <thread>

#include "BrindleFix.h"
#include "DateTime.h"
#include "OpenSample.h"
#include "QNContainerTables.h"
#include "QNKeyword.h"
#include "QNKeywordForVersion.h"
#include "QNKeywordIndex.h"
#include "ZbKDatabaseManager.h"
#include "ZbRelationshipCache.h"
#include "ZbRidList.h"

namespace {

using sample::id;

// Ids of the sample's keywords beyond the first four (Travel, Paris, Family, Sea).
enum : long long { kEurope = 5, kFrance, kLyon, kSnapdeck, kFavorite, kImported, kCafe, kVersioned, kTag2, kTag10, kSea2, kLoopA, kLoopB };

// Gives null when the lookup gives null or another type of model. Repeated lookups in one library
// are compared by pointer below, so they have to answer the same object.
QNKeywordPtr keyword(const std::shared_ptr<QNDatabase>& db, long long modelId) {
    return std::dynamic_pointer_cast<QNKeyword>(QNKeyword::modelForIdFromDatabase(id(modelId), db));
}

// An absent set and an empty one look the same here; checks for "no value" test the optional
// directly.
std::set<long long> numbers(const std::optional<platform::ValueSet>& set) {
    std::set<long long> out;
    if (set) {
        for (const platform::Value& v : *set) out.insert(v.longLongValue());
    }
    return out;
}

}  // namespace

TEST(QNKeyword, ArchiveStringsFindTheirKeywords) {
    sample::OpenSample s;
    auto lyon = keyword(s.db, kLyon);
    ASSERT_TRUE(lyon);
    // The archive string runs from the keyword up to its root, and the inverted one from the root
    // down. The level counts ancestors, so Lyon under France under Europe is at level 2.
    EXPECT_EQ(lyon->archiveString(), "Lyon\tFrance\tEurope");
    EXPECT_EQ(lyon->invertedArchiveString(), "Europe\tFrance\tLyon");
    EXPECT_EQ(lyon->hierarchyLevel(), 2);
    // The root Europe is left out of what is displayed for Lyon. Europe itself has nothing above
    // it, so its path is its own name and its ancestor string has no value.
    EXPECT_EQ(lyon->displayablePathString(), "France > Lyon");
    EXPECT_EQ(lyon->displayableAncestorString(), std::string("France"));
    EXPECT_EQ(keyword(s.db, kEurope)->displayableAncestorString(), std::nullopt);
    EXPECT_EQ(keyword(s.db, kEurope)->displayablePathString(), "Europe");
    EXPECT_TRUE(lyon->hasAncestor(keyword(s.db, kEurope)));
    EXPECT_FALSE(lyon->hasAncestor(lyon));

    EXPECT_EQ(QNKeyword::findKeywordWithStringFromDatabase(std::string("Lyon\tFrance\tEurope"), s.db), lyon);
    // An unknown parent part finds nothing, though a root of the name exists.
    EXPECT_EQ(QNKeyword::findKeywordWithStringFromDatabase(std::string("Sea\tNowhere"), s.db), nullptr);
    // A string without a tab names a root keyword, and Lyon has a parent, so nothing is found.
    // findKeywordFromDatabase below searches by name alone and finds Lyon at its level.
    EXPECT_EQ(QNKeyword::findKeywordWithStringFromDatabase(std::string("Lyon"), s.db), nullptr);
    EXPECT_EQ(QNKeyword::findKeywordWithStringFromDatabase(std::string(""), s.db), nullptr);
    // A precomposed name finds the keyword stored decomposed.
    EXPECT_EQ(QNKeyword::findKeywordWithStringFromDatabase(std::string("Caf\xC3\xA9"), s.db), keyword(s.db, kCafe));
    EXPECT_EQ(QNKeyword::findKeywordFromDatabase(std::string("Lyon"), s.db), lyon);
    // Two roots of one name: one of them.
    auto sea = QNKeyword::findKeywordWithParentFromDatabase(std::string("Sea"), nullptr, s.db);
    ASSERT_TRUE(sea);
    EXPECT_TRUE(sea->modelId() == 4 || sea->modelId() == kSea2);
    EXPECT_EQ(s.db->keywordIndex()->keywordsIndexedByName(std::string("Sea"))->size(), 2u);

    // The key path stands U+001D for "." and comes back.
    auto versioned = keyword(s.db, kVersioned);
    // The literal is split after \x1D because a hex escape takes all hex digits that follow, and
    // "2" would become part of it. The name itself is "v1.2".
    EXPECT_EQ(versioned->keyPath(), "v1\x1D" "2\tEurope");
    EXPECT_EQ(QNKeyword::convertFromKeypath(versioned->keyPath()), versioned->archiveString());

    EXPECT_EQ(QNKeyword::nameFromString(std::string("a\tb\tc")), std::string("a"));
    EXPECT_EQ(QNKeyword::parentArchiveStringFromString(std::string("a\tb\tc")), std::string("b\tc"));
    EXPECT_EQ(QNKeyword::parentNameFromString(std::string("a\tb\tc")), std::string("b"));
    EXPECT_EQ(QNKeyword::parentArchiveStringFromString(std::string("a")), std::nullopt);
    // Below puts the new name in front, as the deepest part; above puts it at the end, as the new
    // root.
    EXPECT_EQ(QNKeyword::appendStringBelowArchiveString("x", "a\tb"), "x\ta\tb");
    EXPECT_EQ(QNKeyword::appendStringAboveArchiveString("x", "a\tb"), "a\tb\tx");

    std::optional<platform::Dictionary> all = QNKeyword::keywordsDictionaryForDatabase(s.db);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->get("keywords_version").longLongValue(), 6);
}

TEST(QNKeyword, SplittingAndCleaning) {
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    // Commas and semicolons both separate. Pieces are trimmed and empty ones dropped, so " ; "
    // gives no pieces, but the two spaces inside "two  words" stay.
    const Case cases[] = {{"a, b; c,, d", {"a", "b", "c", "d"}}, {" ; ", {}}, {"one", {"one"}}, {" two  words ,x", {"two  words", "x"}}};
    for (const Case& c : cases) EXPECT_EQ(QNKeyword::splitUpMultipleKeywords(c.text), c.pieces) << c.text;
    EXPECT_EQ(QNKeyword::cleanKeywordString("x,y"), "x y");
    // The length is given because the text contains a NUL, at which the constructor would
    // otherwise stop after "a". The NUL turns into a space, while the semicolon and newline at the
    // end leave nothing behind.
    EXPECT_EQ(QNKeyword::cleanKeywordString(std::string("a\0b;\n", 5)), "a b");
}

TEST(QNKeyword, OrderingPutsTheFavoriteFirstAndImportedLast) {
    // Fixes the time, zone and locale, so that the expected order does not depend on the settings
    // of the machine running the test.
    platform::ScopedEnvironment pinned(platform::Date{0}, "UTC", "en_US");
    sample::OpenSample s;
    std::vector<QNKeywordPtr> list = {keyword(s.db, kTag10), keyword(s.db, kImported), keyword(s.db, kTag2), keyword(s.db, kFavorite),
                                      keyword(s.db, kEurope)};
    std::sort(list.begin(), list.end(), [](const QNKeywordPtr& a, const QNKeywordPtr& b) { return a->caseInsensitiveCompare(*b) < 0; });
    std::vector<std::string> sorted;
    for (const auto& k : list) sorted.push_back(*k->name());
    EXPECT_EQ(sorted, (std::vector<std::string>{"_Favorite_", "Europe", "tag2", "Tag10", "Imported Keywords"}));
    // Runs of digits compare as numbers, so 2 comes before 10, where a plain text comparison would
    // put "10" first. Case makes no difference.
    EXPECT_LT(caseInsensitiveNumericCompare("tag2", "Tag10"), 0);
    EXPECT_EQ(caseInsensitiveNumericCompare("Tag", "tag"), 0);
    EXPECT_LT(keyword(s.db, kTag2)->compare(*keyword(s.db, kTag10)), 0);
    EXPECT_GT(keyword(s.db, kImported)->compare(*keyword(s.db, kEurope)), 0);
    // Equal names and no ancestors: equal.
    EXPECT_EQ(keyword(s.db, 4)->caseInsensitiveCompare(*keyword(s.db, kSea2)), 0);
}

// The favorite is remembered per library: a library opened again answers its own.
TEST(QNKeyword, FavoriteBelongsToItsLibrary) {
    sample::OpenSample s;
    auto favorite = QNKeyword::favoriteKeywordFromDatabase(s.db);
    ASSERT_TRUE(favorite);
    EXPECT_EQ(favorite->modelId(), static_cast<uint64_t>(kFavorite));
    EXPECT_TRUE(favorite->isFavorite());
    EXPECT_FALSE(keyword(s.db, kSnapdeck)->isFavorite());

    installContainerTables();
    auto again = QNDatabase::make(s.dir + "/Test.rmlibrary");
    ASSERT_TRUE(again->openDatabaseWithOptions(48));
    // Both libraries come from the same folder and share a uuid, so the uuid alone cannot tell
    // them apart. Each one must still answer with its own keyword object, as the pointer
    // comparison below checks.
    ASSERT_EQ(again->uuid(), s.db->uuid());
    auto other = keyword(again, kFavorite);
    EXPECT_NE(other, favorite);
    EXPECT_TRUE(other->isFavorite());
    again->closeDatabase();
}

TEST(QNKeyword, ExpansionOverLevelsEndsOnACycle) {
    sample::OpenSample s;
    // The expansions change the set in place and keep the starting ids. From Europe the first
    // level adds France and kVersioned, the second adds Lyon, and the third finds nothing new.
    platform::ValueSet down{id(kEurope)};
    QNKeyword::expandSetToIncludeAllChildrenIdsFromDatabase(down, s.db);
    EXPECT_EQ(numbers(down), (std::set<long long>{kEurope, kFrance, kLyon, kVersioned}));
    platform::ValueSet up{id(kLyon)};
    QNKeyword::expandSetToIncludeAllParentIdsFromDatabase(up, s.db);
    EXPECT_EQ(numbers(up), (std::set<long long>{kEurope, kFrance, kLyon}));
    // Root keywords have no parent, so the set stays as it was and no null value gets into it.
    platform::ValueSet roots{id(kEurope), id(kSnapdeck)};
    QNKeyword::expandSetToIncludeAllParentIdsFromDatabase(roots, s.db);
    EXPECT_EQ(numbers(roots), (std::set<long long>{kEurope, kSnapdeck}));

    auto europe = keyword(s.db, kEurope);
    std::optional<ZbModelSet> children = europe->allChildren();
    ASSERT_TRUE(children);
    // France, Lyon and kVersioned: unlike the expanded set above, this result does not contain
    // Europe itself. Lyon is not a direct child, which leaves two for the next check.
    EXPECT_EQ(children->size(), 3u);
    EXPECT_EQ(europe->directChildren()->size(), 2u);
    EXPECT_FALSE(keyword(s.db, kLyon)->directChildren());

    // Each other's parent.
    platform::ValueSet loop{id(kLoopA)};
    QNKeyword::expandSetToIncludeAllChildrenIdsFromDatabase(loop, s.db);
    EXPECT_EQ(numbers(loop), (std::set<long long>{kLoopA, kLoopB}));
    platform::ValueSet loopUp{id(kLoopA)};
    QNKeyword::expandSetToIncludeAllParentIdsFromDatabase(loopUp, s.db);
    EXPECT_EQ(numbers(loopUp), (std::set<long long>{kLoopA, kLoopB}));
    auto loopA = keyword(s.db, kLoopA);
    // Loop A counts loop B and stops on coming back to itself, so the level is 1 and the archive
    // string names each of the two once.
    EXPECT_EQ(loopA->hierarchyLevel(), 1);
    EXPECT_EQ(loopA->archiveString(), "Loop A\tLoop B");
    EXPECT_TRUE(loopA->infoDictionary().isDictionary());
    // Loop A is among its own descendants here, since it is the child of loop B; that makes two.
    EXPECT_EQ(loopA->allChildren()->size(), 2u);
}

// Damaged data: keywords nested 20,000 deep below Travel. Every walk of the
// tree ends; the nested dictionaries stop at their depth limit with one line.
TEST(QNKeyword, KeywordsNestedTwentyThousandDeep) {
    // Row n gets id 100000 + n and parent 99999 + n, the id of the row before it: 100002 lies
    // under 100001. Row 1 hangs under keyword 1 instead, and the last row, 120000, is the only one
    // marked as having no children.
    sample::OpenSample s({}, "WITH RECURSIVE d(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM d WHERE n < 20000) "
                             "INSERT INTO QNKeyword (modelId, uuid, name, parentId, hasChildren) "
                             "SELECT 100000 + n, 'deep-' || n, 'Deep ' || n, CASE WHEN n = 1 THEN 1 ELSE 99999 + n END, n < 20000 FROM d;");
    ASSERT_TRUE(s.db);
    platform::ValueSet below{id(1)};
    QNKeyword::expandSetToIncludeAllChildrenIdsFromDatabase(below, s.db);
    EXPECT_EQ(below.size(), 20002u);  // Travel, Paris and the chain
    auto deepest = keyword(s.db, 120000);
    ASSERT_TRUE(deepest);
    // 19,999 keywords of the chain lie above the deepest one, and Travel makes 20,000.
    EXPECT_EQ(deepest->hierarchyLevel(), 20000);
    EXPECT_TRUE(deepest->hasAncestor(keyword(s.db, 1)));

    // Only lines logged after this point are counted, so earlier messages cannot change the
    // result.
    const size_t before = s.quiet.lines.size();
    std::optional<platform::Dictionary> all = QNKeyword::keywordsDictionaryForDatabase(s.db);
    ASSERT_TRUE(all);
    size_t cut = 0;
    for (size_t i = before; i < s.quiet.lines.size(); ++i) cut += s.quiet.lines[i].find("levels deep are left out") != std::string::npos;
    EXPECT_EQ(cut, 1u);
}

TEST(QNKeyword, KeywordsOfVersionsThroughTheCache) {
    sample::OpenSample s;
    EXPECT_EQ(numbers(QNKeywordForVersion::keywordIdsForVersionIdFromDatabase(id(1), s.db)), (std::set<long long>{1, kLyon}));
    // The second answer comes from the cache, as a copy.
    ASSERT_TRUE(s.db->keywordIdsForVersionId()->foreignKeysForKey(id(1)));
    EXPECT_EQ(numbers(QNKeywordForVersion::keywordIdsForVersionIdFromDatabase(id(1), s.db)), (std::set<long long>{1, kLyon}));
    EXPECT_EQ(QNKeywordForVersion::countOfKeywordsForVersionIdFromDatabase(id(1), s.db), 2u);
    // A null version id gives no set, and so does an empty list of versions further down; neither
    // is an error.
    EXPECT_FALSE(QNKeywordForVersion::keywordIdsForVersionIdFromDatabase(platform::Value(), s.db));
    EXPECT_EQ(QNKeywordForVersion::versionIdsForKeywordIdFromDatabase(id(kLyon), s.db)->count(), 2u);
    EXPECT_EQ(keyword(s.db, kLyon)->countOfVersions(), 2u);
    EXPECT_EQ(keyword(s.db, kLyon)->versions()->size(), 2u);
    EXPECT_FALSE(QNKeywordForVersion::keywordIdsForVersionIdsFromDatabase(platform::Value(platform::ValueSet{}), s.db));

    // Version lists past the bound-value limit are read whole.
    sqlite3_limit(s.db->databaseManager()->db(), SQLITE_LIMIT_VARIABLE_NUMBER, 2);
    // With the limit of 2 set above, the 24 ids do not fit into one statement's bound values, so
    // the lookup has to split them and merge the answers. The limit stays on this connection for
    // the rest of the test.
    platform::ValueSet versions;
    for (long long v = 1; v <= 24; ++v) versions.insert(id(v));
    std::set<long long> expected;
    sqlite3_stmt* st = nullptr;
    // The expected ids come from a statement without bound values, which the lowered limit does
    // not affect. It reads the links of all versions, so the two agree only while ids 1 to 24
    // cover every version that has keywords.
    sqlite3_prepare_v2(s.db->databaseManager()->db(), "select distinct keywordId from QNKeywordForVersion", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) expected.insert(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    EXPECT_EQ(numbers(QNKeywordForVersion::keywordIdsForVersionIdsFromDatabase(platform::Value(versions), s.db)), expected);
    std::optional<platform::ValueDictionary> byVersion = QNKeywordForVersion::keywordsForVersionIdsFromDatabase(platform::Value(versions), s.db);
    ASSERT_TRUE(byVersion);
    EXPECT_EQ(byVersion->get(id(1)).set().size(), 2u);
}

TEST(QNKeyword, LookupsWithoutADefaultLibraryFindNothing) {
    sample::OpenSample s;
    EXPECT_EQ(QNKeyword::findKeyword(std::string("Lyon")), nullptr);
    // Without a default library there is no other "Sea" to be found, so the name counts as unique;
    // with the sample as default it no longer does.
    EXPECT_TRUE(QNKeyword::isUniqueKeyword(std::string("Sea")));
    ZbDatabase::setDefaultDatabase(s.db);
    EXPECT_FALSE(QNKeyword::isUniqueKeyword(std::string("Sea")));
    // Matches tag2 and Tag10, so case is ignored. The underscore and percent sign below are taken
    // literally: as a LIKE wildcard, "%" would match every name instead of none.
    EXPECT_EQ(QNKeyword::keywordsMatchingStringPartial(std::string("Ta"), true)->size(), 2u);
    EXPECT_EQ(QNKeyword::keywordsMatchingStringPartial(std::string("_F"), true)->size(), 1u);
    EXPECT_FALSE(QNKeyword::keywordsMatchingStringPartial(std::string("%"), true));
    EXPECT_EQ(QNKeyword::findKeyword(std::string("Lyon"))->modelId(), static_cast<uint64_t>(kLyon));
    ZbDatabase::setDefaultDatabase(nullptr);
}

// The name index is built once, whole, however many lookups arrive at once.
TEST(QNKeyword, ConcurrentLookupsBuildTheIndexOnce) {
    sample::OpenSample s;
    auto france = keyword(s.db, kFrance);
    // Sized before the threads start, so each thread writes to an element of its own and the
    // vector does not move meanwhile.
    std::vector<QNKeywordPtr> found(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < found.size(); ++t) {
        // The index is captured by value, because the loop changes `t` while the threads run.
        threads.emplace_back([&, t] { found[t] = QNKeyword::findKeywordWithParentFromDatabase(std::string("Lyon"), france, s.db); });
    }
    // The results may be read only after every thread has been joined.
    for (auto& t : threads) t.join();
    for (const auto& k : found) EXPECT_EQ(k, keyword(s.db, kLyon));
    EXPECT_TRUE(s.db->keywordIndex()->hasIndexLoaded());
}
