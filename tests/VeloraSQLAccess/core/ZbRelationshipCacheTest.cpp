/*
 * Checks a cache of relationships between two columns, first by itself and then behind an entity's
 * value lookups. A key is in one of three states: not cached, known to be empty, or cached with a
 * set of foreign keys or, for one-to-one caches, a single value. The difference between the first
 * two decides whether a lookup runs a query, so most checks turn on it. The first half fills
 * caches by hand; the second uses a library of five photos, where entries that contradict the
 * table and counters of the statements run show which side answered.
 */
#include "ZbRelationshipCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "DatabaseTestSupport.h"
#include "EntityTestSupport.h"
#include "ZbEntity.h"
#include "ZbLockedSet.h"
#include "ZbRidList.h"

namespace {

using platform::Array;
using platform::Value;
using platform::ValueSet;

// KnownEmpty is an answer in itself: the key was looked up and has no foreign keys. NotCached says
// nothing about the table.
enum class State { NotCached, KnownEmpty, Cached };

// Two levels of emptiness are told apart here: no optional means there is no entry for the key,
// while an entry that holds null means known empty.
State stateOf(const ZbRelationshipCache& cache, const Value& key) {
    std::optional<Value> entry = cache.foreignKeyForKey(key);
    if (!entry) return State::NotCached;
    return entry->isNull() ? State::KnownEmpty : State::Cached;
}

// Passing the ids through a ZbRidList gives one text for equal sets, whatever order the set is
// walked in. The values are read as integers, so caches of names use shown further down instead.
std::string text(const ValueSet& set) {
    ZbRidList ids;
    for (const Value& v : set) ids.setRid(v.unsignedLongLongValue());
    return ids.asCommaSeparatedString();
}

// A missing set reads as "<nil>" and not as empty text, which keeps a key that is not cached apart
// from one known to have no links.
std::string keysOf(const std::shared_ptr<const ZbLockedSet>& set) {
    if (!set) return "<nil>";
    ValueSet items;
    for (const Value& v : *set->allObjects()) items.insert(v);
    return text(items);
}

// One key of a one-to-many cache (a master's versions) through its states.
TEST(ZbRelationshipCache, OneKeyThroughItsThreeStates) {
    // The key column comes first and the foreign key column second; leaving out the third argument
    // makes the cache one-to-many.
    ZbRelationshipCache cache("masterId", "modelId");
    EXPECT_FALSE(cache.isOneToOneRelationship());
    Value master(7);

    EXPECT_EQ(stateOf(cache, master), State::NotCached);
    EXPECT_FALSE(cache.foreignKeysForKey(master));
    // Not cached: the cache does not hold the key's full set, so a new link is not recorded.
    cache.addForeignKeyForKey(Value(70), master);
    EXPECT_EQ(stateOf(cache, master), State::NotCached);

    // Caching null records that the key has no links. Reading it then gives a real set without
    // elements, where a key that is not cached gives no set.
    cache.cacheForeignKeysForKey(Value(), master);
    EXPECT_EQ(stateOf(cache, master), State::KnownEmpty);
    // Kept for the comparison after the last removal, which expects the very same object and not
    // just another empty set.
    std::shared_ptr<const ZbLockedSet> empty = cache.foreignKeysForKey(master);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->count(), 0u);
    EXPECT_TRUE(cache.hasCacheForKey(master));

    // A known-empty key takes a new link as a set of one.
    cache.addForeignKeyForKey(Value(70), master);
    EXPECT_EQ(stateOf(cache, master), State::Cached);
    EXPECT_EQ(keysOf(cache.foreignKeysForKey(master)), "70");
    // The plural form takes an array and adds to what is there, so 70 stays and the set grows to
    // three.
    cache.addForeignKeysForKey(Value(Array{Value(71), Value(72)}), master);
    EXPECT_EQ(keysOf(cache.foreignKeysForKey(master)), "70,71,72");

    cache.removeForeignKeysForKey(Value(Array{Value(70), Value(71)}), master);
    EXPECT_EQ(keysOf(cache.foreignKeysForKey(master)), "72");
    // The last link gone: known empty, with the one shared empty set.
    cache.removeForeignKeyForKey(Value(72), master);
    EXPECT_EQ(stateOf(cache, master), State::KnownEmpty);
    EXPECT_EQ(cache.foreignKeysForKey(master), empty);

    // Caching a set replaces the known-empty entry. The count is of keys and not of links, so it
    // is 1.
    cache.cacheForeignKeysForKey(Value(ValueSet{Value(80)}), master);
    EXPECT_EQ(keysOf(cache.foreignKeysForKey(master)), "80");
    EXPECT_EQ(cache.count(), 1u);

    // Clearing forgets the key, whereas removing its last link above left it known empty. A lookup
    // has to query again only after clearing.
    cache.clearForeignKeyCacheForKey(master);
    EXPECT_EQ(stateOf(cache, master), State::NotCached);
    EXPECT_EQ(cache.count(), 0u);
}

TEST(ZbRelationshipCache, BulkReadsReportExactlyTheKeysNotCached) {
    ZbRelationshipCache cache("versionId", "keywordId");
    // Keys 1 and 2 share the foreign key 11, which must appear once in the combined answer. One is
    // given as a set and the other as an array, and both forms are accepted.
    cache.cacheForeignKeysForKey(Value(ValueSet{Value(10), Value(11)}), Value(1));
    cache.cacheForeignKeysForKey(Value(Array{Value(11), Value(12)}), Value(2));
    cache.cacheForeignKeysForKey(Value(ValueSet{}), Value(3));  // known empty
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_EQ(text(cache.allCachedKeys()), "1,2,3");

    auto keys = std::make_shared<ZbRidList>();
    for (uint64_t k : {1, 2, 3, 4, 5}) keys->setRid(k);
    // The same five keys are passed as an id list and as an array, and the answers must not depend
    // on the form.
    for (const Value& given : {Value(keys), Value(Array{Value(1), Value(2), Value(3), Value(4), Value(5)})}) {
        SCOPED_TRACE(given.description());
        ValueSet notCached;
        // Keys 1 and 2 supply 10, 11 and 12. Key 3 is known empty and adds nothing, and since that
        // is an answer it is not reported; keys 4 and 5 have no entry and are.
        EXPECT_EQ(text(cache.foreignKeysForPrimaryKeysNotCached(given, &notCached)), "10,11,12");
        EXPECT_EQ(text(notCached), "4,5");
        // Without a set to report into, the keys not cached are simply not reported.
        EXPECT_EQ(text(cache.foreignKeysForPrimaryKeysNotCached(given, nullptr)), "10,11,12");

        // Emptied so that the next check sees what the dictionary call reports and not what the
        // earlier call left.
        notCached.clear();
        platform::ValueDictionary entries = cache.dictionaryOfForeignKeysForPrimaryKeysNotCached(given, &notCached);
        EXPECT_EQ(entries.size(), 2u);  // the known-empty key is neither answered nor reported
        EXPECT_TRUE(entries.contains(Value(1)) && entries.contains(Value(2)));
        EXPECT_EQ(text(notCached), "4,5");
        EXPECT_EQ(cache.notCachedKeyListForPrimaryKeys(given)->asCommaSeparatedString(), "4,5");
    }

    auto clear = std::make_shared<ZbRidList>();
    clear->setRid(1);
    clear->setRid(3);
    // Key 3 is only known empty, yet clearing drops it just like key 1 with its links.
    cache.clearForeignKeyCacheForKeyList(clear.get());
    EXPECT_EQ(text(cache.allCachedKeys()), "2");
    cache.clear();
    EXPECT_EQ(cache.count(), 0u);
}

TEST(ZbRelationshipCache, OneToOneEntries) {
    // The third argument makes the cache one-to-one, so an entry is the value itself and not a
    // set.
    ZbRelationshipCache cache("uuid", "name", true);
    cache.cacheForeignKeyForKey(Value("Alpha"), Value("u1"));
    cache.cacheForeignKeyForKey(Value(), Value("u2"));
    EXPECT_EQ(cache.foreignKeyForKey(Value("u1")), Value("Alpha"));
    // Known empty answers the null object; not cached answers nothing.
    ASSERT_TRUE(cache.foreignKeyForKey(Value("u2")));
    EXPECT_TRUE(cache.foreignKeyForKey(Value("u2"))->isNull());
    EXPECT_FALSE(cache.foreignKeyForKey(Value("u3")));

    // A new link replaces the entry, also of a key that was not cached.
    cache.addForeignKeyForKey(Value("Beta"), Value("u1"));
    // A one-to-many cache ignores a link for a key it does not hold, because it could not know the
    // rest of the set. Here the one value is the whole answer, so u3 can be recorded.
    cache.addForeignKeyForKey(Value("Gamma"), Value("u3"));
    EXPECT_EQ(cache.foreignKeyForKey(Value("u1")), Value("Beta"));
    EXPECT_EQ(cache.foreignKeyForKey(Value("u3")), Value("Gamma"));
    ValueSet notCached;
    // u2 is known empty and so counts as answered; only u4 has no entry.
    cache.foreignKeysForPrimaryKeysNotCached(Value(Array{Value("u1"), Value("u2"), Value("u4")}), &notCached);
    EXPECT_EQ(notCached, (ValueSet{Value("u4")}));

    // Removing any link leaves the key known empty; removing several does so
    // only when they hold its entry.
    cache.removeForeignKeyForKey(Value("other"), Value("u1"));
    EXPECT_EQ(stateOf(cache, Value("u1")), State::KnownEmpty);
    // "other" is not the stored value, so Gamma stays; the call after it names Gamma and empties
    // the key.
    cache.removeForeignKeysForKey(Value(Array{Value("other")}), Value("u3"));
    EXPECT_EQ(stateOf(cache, Value("u3")), State::Cached);
    cache.removeForeignKeysForKey(Value(Array{Value("Gamma")}), Value("u3"));
    EXPECT_EQ(stateOf(cache, Value("u3")), State::KnownEmpty);
}

TEST(ZbRelationshipCache, DictionariesCacheManyKeysAtOnce) {
    ZbRelationshipCache many("masterId", "modelId");
    // For a one-to-many cache the dictionary's values are sets, and an empty set makes its key
    // known empty.
    many.cacheForeignKeyDictionary(Value(platform::ValueDictionary{{Value(1), Value(ValueSet{Value(10)})}, {Value(2), Value(ValueSet{})}}));
    EXPECT_EQ(stateOf(many, Value(1)), State::Cached);
    EXPECT_EQ(stateOf(many, Value(2)), State::KnownEmpty);

    ZbRelationshipCache one("modelId", "name", true);
    // For a one-to-one cache the values are single ones, and null plays the part of the empty set.
    one.cacheForeignKeyDictionary(Value(platform::ValueDictionary{{Value(1), Value("a")}, {Value(2), Value()}}));
    EXPECT_EQ(one.foreignKeyForKey(Value(1)), Value("a"));
    EXPECT_EQ(stateOf(one, Value(2)), State::KnownEmpty);
    EXPECT_NE(one.description().find("for modelId -> name: (Known empty: "), std::string::npos) << one.description();
}

TEST(ZbEntityRelationshipCaches, CreateLookUpAndDrop) {
    // The entity has neither manager nor database, as creating, finding and dropping caches needs
    // no SQL.
    auto entity = std::make_shared<ZbEntity>("Versions", nullptr, nullptr);
    // Both the field and the key field are required. The lookup after these two calls shows that
    // they left nothing behind and that looking up does not create a cache.
    EXPECT_FALSE(entity->createRelationshipCacheForFieldNameForKeyFieldIsOneToOne(std::nullopt, "masterId", false));
    EXPECT_FALSE(entity->createRelationshipCacheForFieldNameForKeyFieldIsOneToOne("modelId", std::nullopt, false));
    EXPECT_FALSE(entity->relationshipCacheForFieldNameForKeyField("modelId", "masterId"));

    // The entity's methods name the field first and the key field second, the reverse of the
    // cache's constructor, so keyColumn is the second argument here.
    auto cache = entity->createRelationshipCacheForFieldNameForKeyFieldIsOneToOne("modelId", "masterId", false);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->keyColumn(), "masterId");
    EXPECT_EQ(cache->foreignKeyColumn(), "modelId");
    EXPECT_FALSE(cache->isOneToOneRelationship());
    // The stored cache answers, whatever flag a later request carries.
    EXPECT_EQ(entity->createRelationshipCacheForFieldNameForKeyFieldIsOneToOne("modelId", "masterId", true), cache);
    // The same key field with another field is a separate cache, with its own one-to-one setting.
    auto other = entity->createRelationshipCacheForFieldNameForKeyFieldIsOneToOne("uuid", "masterId", true);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->isOneToOneRelationship());
    EXPECT_EQ(entity->relationshipCacheForFieldNameForKeyField("modelId", "masterId"), cache);
    // The pair has a direction: with the two names swapped it is a different relationship, and
    // none is stored for it.
    EXPECT_FALSE(entity->relationshipCacheForFieldNameForKeyField("masterId", "modelId"));

    entity->dropRelationshipCacheForFieldNameForKeyField("modelId", "masterId");
    // Dropping a pair that has no cache, or leaving out a name, changes nothing, and the cache for
    // uuid survives.
    entity->dropRelationshipCacheForFieldNameForKeyField("modelId", "noSuchKey");
    entity->dropRelationshipCacheForFieldNameForKeyField(std::nullopt, "masterId");
    EXPECT_FALSE(entity->relationshipCacheForFieldNameForKeyField("modelId", "masterId"));
    EXPECT_EQ(entity->relationshipCacheForFieldNameForKeyField("uuid", "masterId"), other);
    // The test still holds the dropped cache, so its address cannot be reused and the inequality
    // proves that a new object was made.
    EXPECT_NE(entity->createRelationshipCacheForFieldNameForKeyFieldIsOneToOne("modelId", "masterId", false), cache);
}

// ---- Values read through an entity's caches ----

// The set's items (or the one value) as sorted text; "<nil>" for null.
std::string shown(const Value& v) {
    if (v.isNull()) return "<nil>";
    // Strings are shown as they are and other values as integers, so the number 1 and the string
    // "1" look the same.
    auto one = [](const Value& x) { return x.isString() ? x.string() : std::to_string(x.longLongValue()); };
    if (!v.isSet()) return one(v);
    std::vector<std::string> items;
    for (const Value& x : v.set()) items.push_back(one(x));
    // Sorted as text, because the walk through a set has no fixed order; the expected strings are
    // written in this order.
    std::sort(items.begin(), items.end());
    std::string out = "{";
    // The text starts as "{" with length 1, so the comma is left out before the first item alone:
    // a and b become {a,b}. A set of one keeps its braces, which tells {c} from the single value
    // c.
    for (const std::string& item : items) out += (out.size() > 1 ? "," : "") + item;
    return out + "}";
}

// Shows a one-to-one entry, keeping "<not cached>" apart from the "<nil>" of a known-empty key.
std::string shown(const std::optional<Value>& entry) { return entry ? shown(*entry) : "<not cached>"; }

// The entry of a one-to-many cache as a set value.
std::string shownSet(const ZbRelationshipCache& cache, const Value& key) {
    std::optional<Value> entry = cache.foreignKeyForKey(key);
    if (!entry) return "<not cached>";
    if (entry->isNull()) return "<known empty>";
    ValueSet items;
    // The entry of a one-to-many cache wraps a ZbLockedSet. Its objects are copied into a plain
    // set so that shown can sort and print them.
    for (const Value& v : *entry->objectAs<ZbLockedSet>()->allObjects()) items.insert(v);
    return shown(Value(items));
}

// Photos 1..5: names a, b, c, d and NULL; ratings 1, 1, 2, 2, 3; photo 3
// hidden; uuids u1..u5.
struct CachedPhotos : ::testing::Test {
    database_test::PhotoLibrary lib{5, "null"};
    ZbEntity& photos() { return *lib.db->photos; }
    // The statement counters are attached to this connection, the one on which the photos' queries
    // run.
    sqlite3* connection() { return lib.main().db(); }
};

TEST_F(CachedPhotos, ValueForKeyWithoutACacheAnswersOneValueASetOrNil) {
    // With a single distinct match the answer is the plain value, with several it is a set. Photos
    // 1, 2, 4 and 5 are not hidden and have the ratings 1, 1, 2 and 3, so the repeated 1 is given
    // once: {1,2,3}.
    struct Case {
        const char* field;
        const char* key;
        Value keyValue;
        const char* want;
    } cases[] = {
        {"rating", "isHidden", Value(1), "2"},
        {"rating", "name", Value("a"), "1"},
        {"name", "rating", Value(1), "{a,b}"},
        {"rating", "isHidden", Value(0), "{1,2,3}"},
        // The one matching row holds NULL.
        {"name", "rating", Value(3), "<nil>"},
        {"name", "rating", Value(9), "<nil>"},
        {"name", "rating", Value(), "<nil>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " for " + c.key + "=" + c.keyValue.description());
        // Nothing is remembered: each call queries.
        for (int round = 0; round < 2; ++round) {
            entity_test::StatementRuns runs(connection(), "select distinct");
            EXPECT_EQ(shown(photos().valueForFieldNameForKeyFieldWithKeyValue(c.field, c.key, c.keyValue)), c.want);
            // Exactly one query is expected in both rounds and for each case, including the null
            // key and the rating that no photo has.
            EXPECT_EQ(runs.count(), 1);
        }
    }
}

TEST_F(CachedPhotos, OneToOneCacheAnswersItsEntriesAndKeepsWhatItQueried) {
    auto cache = photos().createRelationshipCacheForFieldNameForKeyFieldIsOneToOne("name", "modelId", true);
    // Entries that disagree with the table show that the cache answered.
    cache->cacheForeignKeyForKey(Value(), Value(1));
    // Photo 1 is named a and photo 2 b in the table, so "<nil>" and "zz" can only come from the
    // cache.
    cache->cacheForeignKeyForKey(Value("zz"), Value(2));
    {
        entity_test::StatementRuns runs(connection(), "");
        EXPECT_EQ(shown(photos().valueForFieldNameForKeyFieldWithKeyValue("name", "modelId", Value(1))), "<nil>");
        EXPECT_EQ(shown(photos().valueForFieldNameForKeyFieldWithKeyValue("name", "modelId", Value(2))), "zz");
        EXPECT_EQ(runs.count(), 0);
    }
    // A key not cached is queried once, and then answered by the cache; a
    // key whose row holds NULL becomes known empty.
    for (auto [key, want] : {std::pair{4, "d"}, std::pair{5, "<nil>"}}) {
        SCOPED_TRACE(key);
        // One counter spans both lookups of the key: the first queries and stores, the second must
        // be answered by the stored entry, so the total is 1.
        entity_test::StatementRuns runs(connection(), "select distinct name");
        EXPECT_EQ(shown(photos().valueForFieldNameForKeyFieldWithKeyValue("name", "modelId", Value(key))), want);
        EXPECT_EQ(shown(cache->foreignKeyForKey(Value(key))), want);
        EXPECT_EQ(shown(photos().valueForFieldNameForKeyFieldWithKeyValue("name", "modelId", Value(key))), want);
        EXPECT_EQ(runs.count(), 1);
    }
    // Several matches: any one of them answers, and it is what the cache keeps.
    auto byRating = photos().createRelationshipCacheForFieldNameForKeyFieldIsOneToOne("name", "rating", true);
    // Photos 1 and 2 both have rating 1, and a one-to-one cache can keep just one of the names.
    // Which one is left open, but the answer and the stored entry have to agree.
    std::string one = shown(photos().valueForFieldNameForKeyFieldWithKeyValue("name", "rating", Value(1)));
    EXPECT_TRUE(one == "a" || one == "b") << one;
    EXPECT_EQ(shown(byRating->foreignKeyForKey(Value(1))), one);
}

TEST_F(CachedPhotos, OneToManyCacheAnswersSetsEvenOfOneValue) {
    auto byRating = photos().createRelationshipCacheForFieldNameForKeyFieldIsOneToOne("name", "rating", false);
    auto byHidden = photos().createRelationshipCacheForFieldNameForKeyFieldIsOneToOne("name", "isHidden", false);
    // The table has c and d for rating 2, so an answer of x proves that the entry was used.
    byRating->cacheForeignKeysForKey(Value(ValueSet{Value("x")}), Value(2));
    // want is what the lookup returns and stored is what the cache then holds. They differ for a
    // key without values: the caller gets nil while the cache notes it as known empty, which
    // spares the next query.
    struct Case {
        std::shared_ptr<ZbRelationshipCache> cache;
        Value key;
        const char* want;
        const char* stored;
        int queries;
    } cases[] = {
        {byRating, Value(2), "{x}", "{x}", 0},
        {byRating, Value(1), "{a,b}", "{a,b}", 1},
        {byHidden, Value(1), "{c}", "{c}", 1},
        {byRating, Value(3), "<nil>", "<known empty>", 1},
        {byRating, Value(9), "<nil>", "<known empty>", 1},
    };
    for (const Case& c : cases) {
        const std::string& keyField = c.cache->keyColumn();
        SCOPED_TRACE(keyField + "=" + c.key.description());
        entity_test::StatementRuns runs(connection(), "");
        EXPECT_EQ(shown(photos().valueForFieldNameForKeyFieldWithKeyValue("name", keyField, c.key)), c.want);
        EXPECT_EQ(shownSet(*c.cache, c.key), c.stored);
        // Asked a second time under the same counter: a key that had to be queried is now cached,
        // so the expected number of queries stays at 0 or 1 for the two calls together.
        EXPECT_EQ(shown(photos().valueForFieldNameForKeyFieldWithKeyValue("name", keyField, c.key)), c.want);
        EXPECT_EQ(runs.count(), c.queries);
    }
}

TEST_F(CachedPhotos, LoadingFillsACacheFromTheMatchingRows) {
    auto idsByRating = photos().createRelationshipCacheForFieldNameForKeyFieldIsOneToOne("modelId", "rating", false);
    {
        entity_test::StatementRuns runs(connection(), "");
        // The whole cache is filled by one statement and not by one per key. Ratings 1, 1, 2, 2, 3
        // for photos 1 to 5 group into {1,2}, {3,4} and {5}.
        photos().loadRelationshipCache(idsByRating);
        EXPECT_EQ(runs.count(), 1);
    }
    EXPECT_EQ(shownSet(*idsByRating, Value(1)), "{1,2}");
    EXPECT_EQ(shownSet(*idsByRating, Value(2)), "{3,4}");
    EXPECT_EQ(shownSet(*idsByRating, Value(3)), "{5}");
    {
        entity_test::StatementRuns runs(connection(), "");
        // Loaded entries serve later lookups without any SQL, just like those stored by a single
        // lookup.
        EXPECT_EQ(shown(photos().valueForFieldNameForKeyFieldWithKeyValue("modelId", "rating", Value(2))), "{3,4}");
        EXPECT_EQ(runs.count(), 0);
    }

    // One-to-one from the rows of a clause; a NULL value leaves its key
    // not cached rather than known empty.
    auto names = photos().createRelationshipCacheForFieldNameForKeyFieldIsOneToOne("name", "modelId", true);
    // The clause matches photos 3, 4 and 5. Photo 1 is outside it and photo 5 has no name, so two
    // entries remain.
    photos().loadRelationshipCacheWhere(names, "rating>=?", 2);
    EXPECT_EQ(shown(names->foreignKeyForKey(Value(1))), "<not cached>");
    EXPECT_EQ(shown(names->foreignKeyForKey(Value(3))), "c");
    EXPECT_EQ(shown(names->foreignKeyForKey(Value(4))), "d");
    EXPECT_EQ(shown(names->foreignKeyForKey(Value(5))), "<not cached>");
    EXPECT_EQ(names->count(), 2u);

    // Nothing runs for a nil cache, a nil argument array or a column that
    // names no field.
    auto undeclared = photos().createRelationshipCacheForFieldNameForKeyFieldIsOneToOne("length(name)", "modelId", true);
    entity_test::StatementRuns runs(connection(), "");
    photos().loadRelationshipCache(nullptr);
    // A null argument value is not the same as an empty argument list: the load is skipped and
    // does not run the clause unbound.
    photos().loadRelationshipCacheWhereArgs(names, "rating=?", Value());
    photos().loadRelationshipCache(undeclared);
    EXPECT_EQ(runs.count(), 0);
    // The skipped loads must also leave the earlier entries alone.
    EXPECT_EQ(names->count(), 2u);
    EXPECT_EQ(undeclared->count(), 0u);
}

TEST_F(CachedPhotos, ValueForUuidAndModelIdReadsACachedModelWithoutSql) {
    // Asking for the model puts it in the entity's identity map, where the lookups by id and by
    // uuid below can find it. Only photo 2 is loaded, so questions about the others need the
    // table.
    auto photo = std::static_pointer_cast<database_test::Photo>(photos().modelForId(Value(2)));
    ASSERT_TRUE(photo);
    // A name the row does not hold shows the model answered.
    photo->cacheName("cached");
    {
        entity_test::StatementRuns runs(connection(), "");
        EXPECT_EQ(shown(photos().valueForFieldNameForModelId("name", Value(2))), "cached");
        EXPECT_EQ(shown(photos().valueForFieldNameForUuid("name", "u2")), "cached");
        EXPECT_EQ(shown(photos().valueForFieldNameForUuid("rating", "u2")), "1");
        EXPECT_EQ(runs.count(), 0);
    }
    // Without the model one query runs.
    struct Case {
        // The question is wrapped in a function so that it is asked inside the loop, after the
        // counter has been created.
        std::function<Value()> ask;
        const char* want;
    } cases[] = {
        {[&] { return photos().valueForFieldNameForModelId("name", Value(4)); }, "d"},
        {[&] { return photos().valueForFieldNameForUuid("name", "u3"); }, "c"},
        {[&] { return photos().valueForFieldNameForUuid("rating", "u5"); }, "3"},
        {[&] { return photos().valueForFieldNameForModelId("name", Value(5)); }, "<nil>"},
        {[&] { return photos().valueForFieldNameForUuid("name", "nobody"); }, "<nil>"},
        {[&] { return photos().valueForFieldNameForUuid("name", std::nullopt); }, "<nil>"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        entity_test::StatementRuns runs(connection(), "select distinct");
        EXPECT_EQ(shown(cases[i].ask()), cases[i].want);
        // One query is expected in each case, even for an unknown uuid or none at all; those
        // answer nil because no row matches and not because the query was skipped.
        EXPECT_EQ(runs.count(), 1);
    }
}

TEST_F(CachedPhotos, TablesWithoutTheKeyColumnAnswerNil) {
    lib.dir.exec("Main.db", "create table Notes (note text)");
    // The row id is set to 4 so that a lookup by model id 4 would find this row if it fell back to
    // the row id.
    lib.dir.exec("Main.db", "insert into Notes (rowid, note) values (4,'x')");
    // Declares just the note column, which leaves the entity without a model id and without a uuid
    // to look rows up by.
    struct Notes : ZbEntity {
        Notes(std::shared_ptr<ZbKDatabaseManager> m, const std::shared_ptr<ZbDatabase>& db) : ZbEntity("Notes", std::move(m), db) {
            addFieldWithType("note", kVarchar);
        }
    };
    auto notes = std::make_shared<Notes>(lib.db->databaseManagerForName("Main.db"), lib.db);
    entity_test::StatementRuns runs(connection(), "");
    // Row 4 exists, and still the answer is nil, because the entity has no model id column to
    // match the 4 against.
    EXPECT_EQ(shown(notes->valueForFieldNameForModelId("note", Value(4))), "<nil>");
    EXPECT_EQ(shown(notes->valueForFieldNameForUuid("note", "u4")), "<nil>");
    // A table with model ids but no uuids.
    EXPECT_EQ(shown(lib.db->extras->valueForFieldNameForUuid("note", "u1")), "<nil>");
    // All three lookups were turned down before any statement ran.
    EXPECT_EQ(runs.count(), 0);
    // The row is there for a query keyed by its own column.
    EXPECT_EQ(shown(notes->valueForFieldNameForKeyFieldWithKeyValue("note", "rowid", Value(4))), "x");
}

}  // namespace
