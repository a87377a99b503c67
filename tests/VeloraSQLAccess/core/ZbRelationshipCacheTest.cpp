#include "ZbRelationshipCache.h"

#include <gtest/gtest.h>

#include "ZbEntity.h"
#include "ZbLockedSet.h"
#include "ZbRidList.h"

namespace {

using platform::Array;
using platform::Value;
using platform::ValueSet;

enum class State { NotCached, KnownEmpty, Cached };

State stateOf(const ZbRelationshipCache& cache, const Value& key) {
    std::optional<Value> entry = cache.foreignKeyForKey(key);
    if (!entry) return State::NotCached;
    return entry->isNull() ? State::KnownEmpty : State::Cached;
}

std::string text(const ValueSet& set) {
    ZbRidList ids;
    for (const Value& v : set) ids.setRid(v.unsignedLongLongValue());
    return ids.asCommaSeparatedString();
}

std::string keysOf(const std::shared_ptr<const ZbLockedSet>& set) {
    if (!set) return "<nil>";
    ValueSet items;
    for (const Value& v : *set->allObjects()) items.insert(v);
    return text(items);
}

// One key of a one-to-many cache (a master's versions) through its states.
TEST(ZbRelationshipCache, OneKeyThroughItsThreeStates) {
    ZbRelationshipCache cache("masterId", "modelId");
    EXPECT_FALSE(cache.isOneToOneRelationship());
    Value master(7);

    EXPECT_EQ(stateOf(cache, master), State::NotCached);
    EXPECT_FALSE(cache.foreignKeysForKey(master));
    // Not cached: the cache does not hold the key's full set, so a new link is not recorded.
    cache.addForeignKeyForKey(Value(70), master);
    EXPECT_EQ(stateOf(cache, master), State::NotCached);

    cache.cacheForeignKeysForKey(Value(), master);
    EXPECT_EQ(stateOf(cache, master), State::KnownEmpty);
    std::shared_ptr<const ZbLockedSet> empty = cache.foreignKeysForKey(master);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->count(), 0u);
    EXPECT_TRUE(cache.hasCacheForKey(master));

    // A known-empty key takes a new link as a set of one.
    cache.addForeignKeyForKey(Value(70), master);
    EXPECT_EQ(stateOf(cache, master), State::Cached);
    EXPECT_EQ(keysOf(cache.foreignKeysForKey(master)), "70");
    cache.addForeignKeysForKey(Value(Array{Value(71), Value(72)}), master);
    EXPECT_EQ(keysOf(cache.foreignKeysForKey(master)), "70,71,72");

    cache.removeForeignKeysForKey(Value(Array{Value(70), Value(71)}), master);
    EXPECT_EQ(keysOf(cache.foreignKeysForKey(master)), "72");
    // The last link gone: known empty, with the one shared empty set.
    cache.removeForeignKeyForKey(Value(72), master);
    EXPECT_EQ(stateOf(cache, master), State::KnownEmpty);
    EXPECT_EQ(cache.foreignKeysForKey(master), empty);

    cache.cacheForeignKeysForKey(Value(ValueSet{Value(80)}), master);
    EXPECT_EQ(keysOf(cache.foreignKeysForKey(master)), "80");
    EXPECT_EQ(cache.count(), 1u);

    cache.clearForeignKeyCacheForKey(master);
    EXPECT_EQ(stateOf(cache, master), State::NotCached);
    EXPECT_EQ(cache.count(), 0u);
}

TEST(ZbRelationshipCache, BulkReadsReportExactlyTheKeysNotCached) {
    ZbRelationshipCache cache("versionId", "keywordId");
    cache.cacheForeignKeysForKey(Value(ValueSet{Value(10), Value(11)}), Value(1));
    cache.cacheForeignKeysForKey(Value(Array{Value(11), Value(12)}), Value(2));
    cache.cacheForeignKeysForKey(Value(ValueSet{}), Value(3));  // known empty
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_EQ(text(cache.allCachedKeys()), "1,2,3");

    auto keys = std::make_shared<ZbRidList>();
    for (uint64_t k : {1, 2, 3, 4, 5}) keys->setRid(k);
    for (const Value& given : {Value(keys), Value(Array{Value(1), Value(2), Value(3), Value(4), Value(5)})}) {
        SCOPED_TRACE(given.description());
        ValueSet notCached;
        EXPECT_EQ(text(cache.foreignKeysForPrimaryKeysNotCached(given, &notCached)), "10,11,12");
        EXPECT_EQ(text(notCached), "4,5");
        // Without a set to report into, the keys not cached are simply not reported.
        EXPECT_EQ(text(cache.foreignKeysForPrimaryKeysNotCached(given, nullptr)), "10,11,12");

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
    cache.clearForeignKeyCacheForKeyList(clear.get());
    EXPECT_EQ(text(cache.allCachedKeys()), "2");
    cache.clear();
    EXPECT_EQ(cache.count(), 0u);
}

TEST(ZbRelationshipCache, OneToOneEntries) {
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
    cache.addForeignKeyForKey(Value("Gamma"), Value("u3"));
    EXPECT_EQ(cache.foreignKeyForKey(Value("u1")), Value("Beta"));
    EXPECT_EQ(cache.foreignKeyForKey(Value("u3")), Value("Gamma"));
    ValueSet notCached;
    cache.foreignKeysForPrimaryKeysNotCached(Value(Array{Value("u1"), Value("u2"), Value("u4")}), &notCached);
    EXPECT_EQ(notCached, (ValueSet{Value("u4")}));

    // Removing any link leaves the key known empty; removing several does so
    // only when they hold its entry.
    cache.removeForeignKeyForKey(Value("other"), Value("u1"));
    EXPECT_EQ(stateOf(cache, Value("u1")), State::KnownEmpty);
    cache.removeForeignKeysForKey(Value(Array{Value("other")}), Value("u3"));
    EXPECT_EQ(stateOf(cache, Value("u3")), State::Cached);
    cache.removeForeignKeysForKey(Value(Array{Value("Gamma")}), Value("u3"));
    EXPECT_EQ(stateOf(cache, Value("u3")), State::KnownEmpty);
}

TEST(ZbRelationshipCache, DictionariesCacheManyKeysAtOnce) {
    ZbRelationshipCache many("masterId", "modelId");
    many.cacheForeignKeyDictionary(Value(platform::ValueDictionary{{Value(1), Value(ValueSet{Value(10)})}, {Value(2), Value(ValueSet{})}}));
    EXPECT_EQ(stateOf(many, Value(1)), State::Cached);
    EXPECT_EQ(stateOf(many, Value(2)), State::KnownEmpty);

    ZbRelationshipCache one("modelId", "name", true);
    one.cacheForeignKeyDictionary(Value(platform::ValueDictionary{{Value(1), Value("a")}, {Value(2), Value()}}));
    EXPECT_EQ(one.foreignKeyForKey(Value(1)), Value("a"));
    EXPECT_EQ(stateOf(one, Value(2)), State::KnownEmpty);
    EXPECT_NE(one.description().find("for modelId -> name: (Known empty: "), std::string::npos) << one.description();
}

TEST(ZbEntityRelationshipCaches, CreateLookUpAndDrop) {
    auto entity = std::make_shared<ZbEntity>("Versions", nullptr, nullptr);
    EXPECT_FALSE(entity->createRelationshipCacheForFieldNameForKeyFieldIsOneToOne(std::nullopt, "masterId", false));
    EXPECT_FALSE(entity->createRelationshipCacheForFieldNameForKeyFieldIsOneToOne("modelId", std::nullopt, false));
    EXPECT_FALSE(entity->relationshipCacheForFieldNameForKeyField("modelId", "masterId"));

    auto cache = entity->createRelationshipCacheForFieldNameForKeyFieldIsOneToOne("modelId", "masterId", false);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->keyColumn(), "masterId");
    EXPECT_EQ(cache->foreignKeyColumn(), "modelId");
    EXPECT_FALSE(cache->isOneToOneRelationship());
    // The stored cache answers, whatever flag a later request carries.
    EXPECT_EQ(entity->createRelationshipCacheForFieldNameForKeyFieldIsOneToOne("modelId", "masterId", true), cache);
    auto other = entity->createRelationshipCacheForFieldNameForKeyFieldIsOneToOne("uuid", "masterId", true);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->isOneToOneRelationship());
    EXPECT_EQ(entity->relationshipCacheForFieldNameForKeyField("modelId", "masterId"), cache);
    EXPECT_FALSE(entity->relationshipCacheForFieldNameForKeyField("masterId", "modelId"));

    entity->dropRelationshipCacheForFieldNameForKeyField("modelId", "masterId");
    entity->dropRelationshipCacheForFieldNameForKeyField("modelId", "noSuchKey");
    entity->dropRelationshipCacheForFieldNameForKeyField(std::nullopt, "masterId");
    EXPECT_FALSE(entity->relationshipCacheForFieldNameForKeyField("modelId", "masterId"));
    EXPECT_EQ(entity->relationshipCacheForFieldNameForKeyField("uuid", "masterId"), other);
    EXPECT_NE(entity->createRelationshipCacheForFieldNameForKeyFieldIsOneToOne("modelId", "masterId", false), cache);
}

}  // namespace
