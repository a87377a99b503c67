// Randomized comparison of row-id lists against std::set<uint64_t>.

#include <algorithm>
#include <iterator>

#include "RidTestSupport.h"

using namespace ridtest;

namespace {

// The std::set answers are the reference for every comparison below. Inserting the whole of b is
// enough here, since a set ignores ids it already holds.
Ids setUnion(const Ids& a, const Ids& b) {
    Ids r = a;
    r.insert(b.begin(), b.end());
    return r;
}
Ids setIntersection(const Ids& a, const Ids& b) {
    Ids r;
    // The algorithm needs both ranges in ascending order, which walking a std::set gives. Its
    // output ascends too, so r.end() is the right insertion hint each time.
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(r, r.end()));
    return r;
}
Ids setDifference(const Ids& a, const Ids& b) {
    Ids r;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(r, r.end()));
    return r;
}

// A list of the given ids, plain or locked, built one way or another so that
// the count fields vary (exact, unknown).
std::shared_ptr<ZbRidList> build(const Ids& ids, bool locked, std::mt19937_64& rng) {
    std::shared_ptr<ZbRidList> l;
    switch (rng() % 3) {
        case 0: l = makeList(ids); break;
        case 1: {  // through a chunk-level union: unknown counts
            Ids half1, half2;
            // Each id lands in exactly one half, so the union restores ids. Where both halves have
            // ids in the same chunk, the words are merged and the count is left unknown; either
            // half may also be empty.
            for (uint64_t r : ids) (rng() % 2 ? half1 : half2).insert(r);
            l = makeList(half1);
            auto other = makeList(half2);
            l->orRids(other.get());
            break;
        }
        default: {  // through the blob
            auto tmp = makeList(ids);
            platform::Data d = tmp->encodeAsData();
            l = ZbRidList::initWithData(&d);
            break;
        }
    }
    if (locked) return std::make_shared<ZbLockedRidList>(l.get());
    return l;
}

}  // namespace

TEST(ZbRidListDifferential, SetAlgebraMatchesStdSet) {
    // The fixed seed gives the same rounds on each run, so a reported round can be reproduced.
    // Adding or removing a draw anywhere, also in build, shifts all later rounds.
    std::mt19937_64 rng(12345);
    for (int round = 0; round < 600; ++round) {
        Ids a = randomIds(rng, static_cast<int>(rng() % 5));
        // One round in four compares equal sets. Independent random sets would seldom be equal,
        // and the equality and hash checks would then hardly see a match.
        Ids b = rng() % 4 ? randomIds(rng, static_cast<int>(rng() % 5)) : a;
        if (rng() % 3 == 0) {
            // b overlapping a in part
            for (uint64_t r : a)
                if (rng() % 3 == 0) b.insert(r);
        }
        bool lockedA = rng() % 4 == 0, lockedB = rng() % 4 == 0;
        SCOPED_TRACE(testing::Message() << "round " << round << " |a|=" << a.size() << " |b|=" << b.size()
                                        << " lockedA=" << lockedA << " lockedB=" << lockedB);
        auto lb = build(b, lockedB, rng);

        // The operations change their receiver in place, so a is built again for each one, perhaps
        // by another route. lb is shared by all of them and is checked at the end.
        auto lu = build(a, lockedA, rng);
        lu->orRids(lb.get());
        ASSERT_TRUE(soundList(*lu, setUnion(a, b)));

        auto li = build(a, lockedA, rng);
        li->andRids(lb.get());
        ASSERT_TRUE(soundList(*li, setIntersection(a, b)));

        auto ld = build(a, lockedA, rng);
        ld->diffRids(lb.get());
        ASSERT_TRUE(soundList(*ld, setDifference(a, b)));

        auto la = build(a, lockedA, rng);
        EXPECT_EQ(la->overlapsWith(lb.get()), !setIntersection(a, b).empty());
        // std::includes takes the containing range first: with a = {1} and b = {1, 2} it is true,
        // and an empty a is a subset of anything.
        EXPECT_EQ(la->isSubsetOf(lb.get()), std::includes(b.begin(), b.end(), a.begin(), a.end()));
        EXPECT_EQ(la->isEqual(*lb), a == b);
        EXPECT_EQ(lb->isEqual(*la), a == b);
        // Hashes are compared only for equal sets, because different sets may share a hash.
        if (a == b) {
            EXPECT_EQ(la->hash(), lb->hash());
        }
        ASSERT_TRUE(soundList(*lb, b)) << "argument changed";
    }
}

TEST(ZbRidListDifferential, MutationSequencesMatchStdSet) {
    std::mt19937_64 rng(777);
    for (int round = 0; round < 150; ++round) {
        Ids model = randomIds(rng, round);
        auto l = makeList(model);
        for (int step = 0; step < 60; ++step) {
            SCOPED_TRACE(testing::Message() << "round " << round << " step " << step);
            // Starting from a member keeps most changes near existing chunks, where chunks are
            // split, emptied and made again. An empty model has no member to pick, so any 64-bit
            // id serves.
            uint64_t base = model.empty() ? rng() : *std::next(model.begin(), static_cast<long>(rng() % model.size()));
            // The offset runs from -2047 to 2047, up to two chunks of 1024 ids either way.
            // Unsigned arithmetic wraps, so a base near 0 can give an id at the top of the range,
            // which is valid too.
            uint64_t rid = base + (rng() % 2 ? rng() % 2048 : 0) - (rng() % 2 ? rng() % 2048 : 0);
            switch (rng() % 10) {
                case 0:
                case 1:
                    // setRid answers whether the id was new, just as the second part of insert's
                    // result does.
                    EXPECT_EQ(l->setRid(rid), model.insert(rid).second);
                    break;
                case 2:
                case 3:
                    EXPECT_EQ(l->clearRid(rid), model.erase(rid) == 1);
                    break;
                case 4:
                    EXPECT_EQ(l->isSet(rid), model.count(rid) == 1);
                    break;
                case 5: {
                    uint64_t n = rng() % 3000;
                    auto batch = l->extractBatch(n);
                    Ids expect;
                    // A batch is the n lowest ids, or all of them if there are fewer. The ids
                    // leave the model here, so the check after the switch also covers what remains
                    // in the list.
                    while (!model.empty() && expect.size() < n) {
                        expect.insert(*model.begin());
                        model.erase(model.begin());
                    }
                    ASSERT_TRUE(soundList(*batch, expect));
                    break;
                }
                case 6: {
                    auto c = rng() % 2 ? l->extractFirstRidArray() : l->extractLastRidArray();
                    if (!c) {
                        EXPECT_TRUE(model.empty());
                        break;
                    }
                    // Each id of the chunk must still be in the model, so erase has to report one
                    // removal. A duplicate or foreign id would give 0.
                    c->forEachRid([&](uint64_t r) { EXPECT_EQ(model.erase(r), 1u); });
                    // Put it back whole.
                    ZbRidArray back = *c;
                    l->_addArray(&back);
                    c->forEachRid([&](uint64_t r) { model.insert(r); });
                    break;
                }
                case 7: {
                    platform::Data d = l->encodeAsData();
                    // The decoded list replaces the original, so anything lost in the blob shows
                    // up in later steps as well.
                    l = ZbRidList::initWithData(&d);
                    ASSERT_TRUE(l);
                    break;
                }
                case 8: {
                    Ids other = randomIds(rng, static_cast<int>(rng() % 5));
                    auto lo = makeList(other);
                    if (rng() % 2) {
                        l->orRids(lo.get());
                        model = setUnion(model, other);
                    } else {
                        l->diffRids(lo.get());
                        model = setDifference(model, other);
                    }
                    break;
                }
                default:
                    l = l->copy();
                    break;
            }
            ASSERT_TRUE(soundList(*l, model));
        }
    }
}

// An iterator stepping while the list changes between its steps answers, at
// every step, the lowest member above the id it answered last (the first
// member at the start), and NO only when there is none. Changes land anywhere,
// and often right around the cursor, in the word it is reading.
TEST(ZbRidListDifferential, IterationUnderChange) {
    std::mt19937_64 rng(99);
    for (int round = 0; round < 150; ++round) {
        Ids model = randomIds(rng, round);
        // Rounds 3, 7, 11 and so on iterate over a locked list.
        auto l = build(model, round % 4 == 3, rng);
        ZbRidIter it(l);
        // last cannot mark the start by itself, because 0 is a valid id and upper_bound(0) would
        // skip it.
        bool started = false;
        uint64_t last = 0, r;
        for (int step = 0; step < 5000; ++step) {
            int changes = static_cast<int>(rng() % 3);
            for (int k = 0; k < changes; ++k) {
                uint64_t base = model.empty() ? rng() % 100000 : *std::next(model.begin(), static_cast<long>(rng() % model.size()));
                if (started && rng() % 2) base = last;
                uint64_t rid = base + rng() % 3000 - 1500;
                // This narrower offset runs from -64 to 65, about two 32-bit words either side of
                // the base.
                if (rng() % 3 == 0) rid = base + rng() % 130 - 64;
                if (rng() % 2) {
                    l->setRid(rid);
                    model.insert(rid);
                } else {
                    l->clearRid(rid);
                    model.erase(rid);
                }
            }
            // The expected id is looked up after the changes and before the step. upper_bound also
            // works when last itself has just been cleared.
            auto want = started ? model.upper_bound(last) : model.begin();
            if (!it.nextRid(r)) {
                // The message reads *want only when the assertion fails, and then want is not the
                // end.
                ASSERT_TRUE(want == model.end()) << "stopped before " << *want;
                ASSERT_TRUE(it.atEnd());
                break;
            }
            ASSERT_TRUE(want != model.end()) << "answered " << r << " past the end";
            ASSERT_EQ(r, *want) << "after " << last;
            last = r;
            started = true;
        }
    }
}
