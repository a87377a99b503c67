// The dense containers behind the identity map and the model queries' answers,
// checked against the standard containers over long random sequences: removals
// shift probe runs back and move the last element, which is where they break.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <unordered_set>

#include "ZbIdentityMap.h"
#include "ZbLockedRidList.h"
#include "ZbModel.h"
#include "ZbModelSet.h"

namespace {

// Ids run from 1 to n, so pool[i] has id i + 1. The erasing walk below counts on this: ids 1 to 50
// split into 25 even and 25 odd ones.
std::vector<ZbModelPtr> makeModels(size_t n) {
    std::vector<ZbModelPtr> out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(std::make_shared<ZbModel>());
        out.back()->setModelId(i + 1);
    }
    return out;
}

TEST(ZbModelSet, RandomInsertsAndErasuresMatchUnorderedSet) {
    // The fixed seed makes each run draw the same sequence, so a failure comes back at the step
    // number it printed.
    std::mt19937 rng(7);
    std::vector<ZbModelPtr> pool = makeModels(300);
    ZbModelSet set;
    std::unordered_set<ZbModelPtr> oracle;
    for (int step = 0; step < 20000; ++step) {
        // With 300 models and 20000 steps a model is drawn about 67 times, so inserting one
        // already present and erasing one that is absent both happen often.
        const ZbModelPtr& m = pool[rng() % pool.size()];
        switch (rng() % 4) {
            case 0:
            case 1:
                EXPECT_EQ(set.insert(m).second, oracle.insert(m).second);
                break;
            case 2:
                EXPECT_EQ(set.erase(m), oracle.erase(m));
                break;
            default: {
                // Erasure through an iterator is a second way out of the set besides erasure by
                // value. The oracle is touched only after find succeeded, so both sides skip an
                // absent model together.
                auto it = set.find(m);
                if (it != set.end()) {
                    it = set.erase(it);
                    oracle.erase(m);
                }
                break;
            }
        }
        ASSERT_EQ(set.size(), oracle.size()) << "step " << step;
        // The full comparison costs 300 lookups, so it runs at steps 0, 97, 194 and so on, while
        // the sizes are compared at every step.
        if (step % 97 == 0) {
            for (const auto& p : pool) ASSERT_EQ(set.contains(p), oracle.count(p) == 1) << "step " << step;
            // An element the oracle lacks adds 0, so a stray or skipped element leaves the sum
            // short of the oracle's size.
            size_t walked = 0;
            for (const auto& p : set) walked += oracle.count(p);
            EXPECT_EQ(walked, oracle.size());
        }
    }
}

TEST(ZbModelSet, EqualityIgnoresOrderAndKeepsNull) {
    auto pool = makeModels(3);
    ZbModelSet a{pool[0], pool[1], pool[2]};
    // pool[0] is given twice and must be stored once, or b would hold four elements and differ
    // from a.
    ZbModelSet b{pool[2], pool[0], pool[1], pool[0]};
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(a, b);
    b.erase(pool[1]);
    EXPECT_FALSE(a == b);
    // A null pointer is an element like any other: it counts towards the size and can be looked
    // up.
    ZbModelSet withNull{nullptr, pool[0]};
    EXPECT_EQ(withNull.size(), 2u);
    EXPECT_TRUE(withNull.contains(nullptr));
}

// Erasing while walking visits every element once: the moved-in one is next.
TEST(ZbModelSet, EraseWhileWalkingVisitsEveryModel) {
    auto pool = makeModels(50);
    ZbModelSet set(pool.begin(), pool.end());
    size_t visited = 0;
    // The header has no increment because the erasing branch takes its next position from erase.
    // The end is asked for again on each turn, since erasing shrinks the set during the walk.
    for (auto it = set.begin(); it != set.end();) {
        ++visited;
        if ((*it)->modelId() % 2 == 0) {
            it = set.erase(it);
        } else {
            ++it;
        }
    }
    EXPECT_EQ(visited, 50u);
    EXPECT_EQ(set.size(), 25u);
    for (const auto& m : pool) EXPECT_EQ(set.contains(m), m->modelId() % 2 == 1);
}

// The identity map against a plain model of it: one entry per id, the uuid key
// following the latest model that took the uuid, removals only of the very
// model entered.
TEST(ZbIdentityMap, RandomOperationsMatchAPlainModel) {
    std::mt19937 rng(11);
    ZbIdentityMap map;
    struct Expected {
        ZbModelPtr model;
        std::optional<std::string> uuid;
    };
    std::map<uint64_t, Expected> byId;
    std::map<std::string, uint64_t> byUuid;
    // Releases the uuid key of an id, but only while the key still points to that id. If id 5 was
    // entered with u1 and id 9 took u1 later, unkeying 5 must leave u1 with 9. The id must already
    // be in byId, because operator[] would otherwise add an empty entry and upset the count.
    auto unkey = [&](uint64_t id) {
        auto& e = byId[id];
        if (e.uuid) {
            auto u = byUuid.find(*e.uuid);
            if (u != byUuid.end() && u->second == id) byUuid.erase(u);
        }
        e.uuid.reset();
    };
    // One draw in eight gives no uuid. The others pick from 150 numbers in two forms, 300 texts
    // for 200 ids, so models often take a uuid that another one holds.
    auto uuidFor = [&]() -> std::optional<std::string> {
        if (rng() % 8 == 0) return std::nullopt;
        // Long and short texts, so both string forms move around.
        std::string u = "u" + std::to_string(rng() % 150);
        if (rng() % 2) u += std::string(20, 'x');
        return u;
    };
    std::vector<ZbModelPtr> live;
    for (int step = 0; step < 30000; ++step) {
        const uint64_t id = 1 + rng() % 200;
        switch (rng() % 6) {
            case 0:
            case 1: {
                // A new model under the id (replacing any) or the same one again.
                ZbModelPtr m = byId.count(id) && rng() % 3 == 0 ? byId[id].model : std::make_shared<ZbModel>();
                // A model reused from byId already has this id; a fresh one gets it here, before
                // it is entered.
                m->setModelId(id);
                auto u = uuidFor();
                std::shared_ptr<ZbEntity> unlinked;
                ZbModelPtr replaced = map.enter(m, ZbUuidKey(u), nullptr, unlinked);
                // The previous model and its uuid key are dealt with before byId[id] is
                // overwritten. The other way round, the old uuid would be lost and its key would
                // stay behind in byUuid.
                ZbModelPtr before = byId.count(id) ? byId[id].model : nullptr;
                if (byId.count(id)) unkey(id);
                // Entering the same model again replaces nothing, so the expected answer is null
                // then, as it is for an id not seen before.
                EXPECT_EQ(replaced, before == m ? nullptr : before);
                byId[id] = {m, u};
                if (u) byUuid[*u] = id;
                break;
            }
            case 2: {
                if (!byId.count(id)) break;
                EXPECT_EQ(map.remove(*byId[id].model), byId[id].model);
                unkey(id);
                byId.erase(id);
                break;
            }
            case 3: {
                // A stranger with a cached id takes nothing out.
                ZbModel stranger;
                stranger.setModelId(id);
                // The stranger shares the id but is another object, so the entry must survive; the
                // count check after the switch would notice a loss.
                EXPECT_EQ(map.remove(stranger), nullptr);
                break;
            }
            case 4: {
                if (!byId.count(id) || !byId[id].uuid) break;
                auto old = *byId[id].uuid;
                auto u = uuidFor();
                map.changeUuid(*byId[id].model, old, u);
                auto k = byUuid.find(old);
                // When another id has taken the old uuid meanwhile, the change is expected to do
                // nothing. If 9 holds u1 now, changing 5 from u1 to u2 leaves u1 with 9 and gives
                // u2 to nobody.
                if (k == byUuid.end() || k->second != id) break;
                unkey(id);
                byId[id].uuid = u;
                if (u) byUuid[*u] = id;
                break;
            }
            default:
                // Runs in about one step of 300, with a varying size, so that lookups are also
                // checked after the storage was resized between other operations.
                if (rng() % 50 == 0) map.reserve(map.count() + rng() % 400, true);
                break;
        }
        ASSERT_EQ(map.count(), byId.size()) << "step " << step;
        if (step % 101 == 0) {
            // The sweeps cover the whole range of ids and uuid texts, so keys that should be
            // absent are checked to answer null too.
            for (uint64_t i = 1; i <= 200; ++i) {
                ZbModelPtr want = byId.count(i) ? byId[i].model : nullptr;
                ASSERT_EQ(map.modelForId(i), want) << "id " << i << " step " << step;
            }
            for (int k = 0; k < 150; ++k) {
                for (std::string u : {"u" + std::to_string(k), "u" + std::to_string(k) + std::string(20, 'x')}) {
                    auto it = byUuid.find(u);
                    ZbModelPtr want = it == byUuid.end() ? nullptr : byId[it->second].model;
                    ASSERT_EQ(map.modelForUuid(u), want) << u << " step " << step;
                }
            }
            EXPECT_EQ(map.modelSet().size(), byId.size());
        }
    }
    // Emptying hands back the models and must clear the id entries, the uuid keys and the id list
    // together.
    ZbModelArray all = map.removeAll();
    EXPECT_EQ(all.size(), byId.size());
    EXPECT_EQ(map.count(), 0u);
    EXPECT_EQ(map.modelForUuid("u1"), nullptr);
    EXPECT_TRUE(map.idList()->isEmpty());
}

}  // namespace
