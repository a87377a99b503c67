/*
 * Exercises ZbStringIdCache, a two-way map between strings and ids. The first test takes one cache
 * through entering, look-up, removal and clearing, each step relying on what the earlier ones
 * left; the second races four threads over one string.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ZbRidList.h"
#include "ZbStringIdCache.h"

TEST(ZbStringIdCache, FirstIdWinsAndBothWaysChangeTogether) {
    ZbStringIdCache cache(4);
    EXPECT_EQ(cache.enter("red", 7), std::make_pair(uint64_t{7}, true));
    EXPECT_EQ(cache.enter("red", 9), std::make_pair(uint64_t{7}, false));
    EXPECT_EQ(cache.stringForId(9), std::nullopt);  // the losing id is not entered
    cache.enter("green", 8);
    cache.enter("blue", 11);
    EXPECT_EQ(cache.idForString("red"), 7u);
    EXPECT_EQ(cache.stringForId(8), "green");

    // Of these ids only 12 was never entered, so it alone is missing. The same list then removes
    // red and green; the unknown 12 does no harm and blue stays.
    ZbRidList ids;
    for (uint64_t id : {7, 8, 12}) ids.setRid(id);
    std::shared_ptr<ZbRidList> missing = cache.missingIds(ids);
    EXPECT_EQ(missing->count(), 1u);
    EXPECT_TRUE(missing->isSet(12));

    cache.removeIds(ids);
    EXPECT_EQ(cache.idForString("red"), std::nullopt);
    EXPECT_EQ(cache.idForString("green"), std::nullopt);
    EXPECT_EQ(cache.stringForId(11), "blue");
    cache.remove("blue", 11);
    EXPECT_EQ(cache.idForString("blue"), std::nullopt);
    EXPECT_EQ(cache.stringForId(11), std::nullopt);

    cache.enter("red", 3);
    cache.clear();
    EXPECT_EQ(cache.stringForId(3), std::nullopt);
    EXPECT_EQ(cache.enter("red", 5), std::make_pair(uint64_t{5}, true));
}

TEST(ZbStringIdCacheConcurrent, RacingEntersAgreeOnOneId) {
    ZbStringIdCache cache(16);
    std::vector<uint64_t> kept(4);
    std::vector<std::thread> threads;
    // Each thread offers its own id, 100 to 103, and writes only its own slot of kept, so the
    // cache is all they contend for.
    for (uint64_t t = 0; t < kept.size(); ++t) threads.emplace_back([&, t] { kept[t] = cache.enter("same", 100 + t).first; });
    for (auto& th : threads) th.join();
    for (uint64_t id : kept) EXPECT_EQ(id, kept[0]);
    EXPECT_EQ(cache.stringForId(kept[0]), "same");
}
