#include <atomic>
#include <chrono>
#include <thread>

#include "RidTestSupport.h"

using namespace ridtest;
using platform::Value;

TEST(ZbLockedRidList, OwnsACopy) {
    auto source = makeList({1, 2});
    ZbLockedRidList l(source.get());
    l.setRid(3);
    EXPECT_TRUE(soundList(l, {1, 2, 3}));
    EXPECT_TRUE(soundList(*source, {1, 2}));
    EXPECT_TRUE(ZbLockedRidList(nullptr).isEmpty());

    auto snap = l.copy();
    EXPECT_EQ(dynamic_cast<ZbLockedRidList*>(snap.get()), nullptr);
    EXPECT_TRUE(snap->isEqual(l));
    EXPECT_TRUE(l.isEqual(*snap));
    l.clearRid(1);
    EXPECT_TRUE(soundList(*snap, {1, 2, 3}));
    EXPECT_EQ(Value(std::make_shared<ZbLockedRidList>()).kind(), Value::Kind::RidList);
}

TEST(ZbLockedRidList, DirtyFlagIsTheWrappersOrTheInnerOne) {
    auto source = makeList({1, 2});
    ZbLockedRidList l(source.get());
    EXPECT_FALSE(l.isDirty());
    l.setRid(7);
    l.setIsDirty(false);
    EXPECT_TRUE(l.isDirty());  // the inner list's flag stays set
    ZbLockedRidList fresh(source.get());
    fresh.setIsDirty(true);
    EXPECT_TRUE(fresh.isDirty());
    fresh.setIsDirty(false);
    EXPECT_FALSE(fresh.isDirty());
}

TEST(ZbLockedRidList, SameBytesAsPlain) {
    auto plain = makeList({5});
    ZbLockedRidList l(plain.get());
    platform::Data d = bytes({0x01, 0x01, 0x01, 0x00, 0x01, 0x21});
    appendRepeat(d, 0x01, 31);
    EXPECT_EQ(l.encodeAsData(), d);
}

// Every operation forwards to the inner list; a locked list combined with
// itself answers without taking its lock twice.
TEST(ZbLockedRidList, ForwardsAndCombinesWithItself) {
    auto l = std::make_shared<ZbLockedRidList>();
    l->setRidsUsingList("1,2,3000");
    EXPECT_EQ(l->count(), 3u);
    EXPECT_EQ(l->firstRid(), 1u);
    EXPECT_EQ(l->lastRid(), 3000u);
    EXPECT_TRUE(l->isSet(3000));
    EXPECT_EQ(l->asCommaSeparatedString(), "1,2,3000");
    EXPECT_EQ(l->asArrayOfNumbers().size(), 3u);
    EXPECT_EQ(l->asSetOfNumbers().size(), 3u);
    EXPECT_EQ(l->asIndexSet()->count(), 3u);
    EXPECT_EQ(l->asArrayOfLimitedArraysOfNumbers(0).size(), 3u);
    EXPECT_NE(l->description().find("1,2,3000"), std::string::npos);
    EXPECT_EQ(l->firstRidArray()->start(), 0u);

    l->orRids(l.get());
    l->andRids(l.get());
    l->orNumbers(Value(l));
    l->andNumbers(Value(l));
    EXPECT_TRUE(l->isEqual(*l));
    EXPECT_TRUE(l->isSubsetOf(l.get()));
    EXPECT_TRUE(l->overlapsWith(l.get()));
    EXPECT_TRUE(soundList(*l, {1, 2, 3000}));
    auto second = std::make_shared<ZbLockedRidList>(l.get());
    second->diffNumbers(Value(second));
    EXPECT_TRUE(second->isEmpty());
    l->diffRids(l.get());
    EXPECT_TRUE(l->isEmpty());

    l->setRid(10);
    ZbRidArray c(4096);
    c.setRid(4097);
    l->_addArray(&c);
    auto batch = l->extractBatch(1);
    EXPECT_TRUE(soundList(*batch, {10}));
    EXPECT_EQ(l->extractLastRidArray()->start(), 4096u);
    EXPECT_FALSE(l->extractFirstRidArray());
    l->setRid(1);
    l->orNumbers(Value(platform::Array{Value(2)}));
    l->andNumbers(Value(platform::Array{Value(2), Value(3)}));
    l->diffNumbers(Value(platform::Array{Value(3)}));
    EXPECT_TRUE(soundList(*l, {2}));
    l->empty();
    EXPECT_TRUE(l->isEmpty());
}

// Plain and locked lists in every combination of receiver and argument give
// the same answers.
TEST(ZbLockedRidList, MixedReceiversAndArguments) {
    Ids a{1, 2, 5000, 9000}, b{2, 5000, 5001, 20000};
    for (int mask = 0; mask < 4; ++mask) {
        auto make = [](const Ids& ids, bool locked) -> std::shared_ptr<ZbRidList> {
            auto p = makeList(ids);
            if (locked) return std::make_shared<ZbLockedRidList>(p.get());
            return p;
        };
        SCOPED_TRACE(mask);
        auto lb = make(b, mask & 2);
        auto u = make(a, mask & 1);
        u->orRids(lb.get());
        EXPECT_TRUE(soundList(*u, {1, 2, 5000, 5001, 9000, 20000}));
        auto i = make(a, mask & 1);
        i->andRids(lb.get());
        EXPECT_TRUE(soundList(*i, {2, 5000}));
        auto d = make(a, mask & 1);
        d->diffRids(lb.get());
        EXPECT_TRUE(soundList(*d, {1, 9000}));
        auto t = make({2, 5001}, mask & 1);
        EXPECT_TRUE(t->isSubsetOf(lb.get()));
        EXPECT_TRUE(t->overlapsWith(lb.get()));
        EXPECT_FALSE(t->isEqual(*lb));
        EXPECT_TRUE(make(b, mask & 1)->isEqual(*lb));
    }
}

// A union with a locked argument holds the argument's lock for the whole
// operation: a writer on another thread never sees a half-read argument and
// the result is always one of the argument's states.
TEST(ZbLockedRidListConcurrent, UnionHoldsTheArgumentsLock) {
    auto shared = std::make_shared<ZbLockedRidList>();
    std::atomic<bool> stop{false};
    // The writer keeps the list at either {0..1999} or {5000..6999}, switching whole.
    std::thread writer([&] {
        auto low = std::make_shared<ZbRidList>(), high = std::make_shared<ZbRidList>();
        for (uint64_t r = 0; r < 2000; ++r) low->setRid(r);
        for (uint64_t r = 5000; r < 7000; ++r) high->setRid(r);
        bool flip = false;
        shared->orRids(low.get());
        while (!stop.load()) {
            // Empty, then fill: a reader may see the empty list between the two.
            auto next = (flip ? low : high)->copy();
            shared->andRids(nullptr);
            shared->orRids(next.get());
            flip = !flip;
        }
    });
    for (int k = 0; k < 2000; ++k) {
        ZbRidList mine;
        mine.orRids(shared.get());
        uint64_t n = mine.count();
        EXPECT_TRUE(n == 0 || n == 2000) << n;
        if (n) {
            EXPECT_TRUE(mine.firstRid() == 0 || mine.firstRid() == 5000);
        }
    }
    stop = true;
    writer.join();
}

// Savers read a shared list's dirty flag without its lock while other
// threads change the list (a data race unless the flag is atomic: run under
// ThreadSanitizer).
TEST(ZbLockedRidListConcurrent, DirtyFlagIsReadWhileOthersChange) {
    ZbLockedRidList shared;
    std::atomic<bool> started{false}, done{false};
    std::thread writer([&] {
        for (uint64_t r = 0; r < 20000; ++r) {
            shared.setRid(r);
            shared.clearRid(r / 2);
            started.store(true);
        }
        done.store(true);
    });
    while (!started.load()) std::this_thread::yield();
    // Dirty since the first change, at every read.
    uint64_t reads = 0, dirty = 0;
    while (!done.load()) {
        ++reads;
        dirty += shared.isDirty();
    }
    writer.join();
    EXPECT_EQ(dirty, reads);
    shared.setIsDirty(false);
    EXPECT_TRUE(shared.isDirty()) << "the inner list's flag stays set";
}

TEST(ZbLockedRidListConcurrent, IteratorKeepsAscendingWhileOthersChange) {
    auto shared = std::make_shared<ZbLockedRidList>();
    for (uint64_t r = 0; r < 20000; r += 3) shared->setRid(r);
    std::atomic<bool> stop{false};
    std::atomic<unsigned> changes{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t) {
        writers.emplace_back([&, t] {
            std::mt19937_64 rng(static_cast<uint64_t>(t));
            if (t == 0) shared->setRid(1);  // stays: the list never equals the multiples of 3 again
            for (unsigned k = 0; !stop.load(); ++k) {
                if (k % 16 == 0) std::this_thread::yield();
                uint64_t r = rng() % 20000;
                if (r % 3 == 0 || r == 1) continue;  // multiples of 3 and 1 stay
                bool changed = rng() % 2 ? shared->setRid(r) : shared->clearRid(r);
                if (changed) changes.fetch_add(1);
            }
        });
    }
    // Writers that got no processor yet would leave nothing to check: wait
    // for the first changes of both kinds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while ((!shared->isSet(1) || changes.load() < 2) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(shared->isSet(1));
    ASSERT_GE(changes.load(), 2u);
    for (int pass = 0; pass < 3; ++pass) {
        ZbRidIter it(shared);
        uint64_t r, prev = 0, stayed = 0;
        bool first = true;
        while (it.nextRid(r)) {
            if (!first) {
                ASSERT_LT(prev, r);
            }
            first = false;
            prev = r;
            if (r % 3 == 0) ++stayed;
        }
        EXPECT_EQ(stayed, 6667u);
    }
    // Readers of the other kinds meanwhile.
    for (int k = 0; k < 50; ++k) {
        auto snap = shared->copy();
        EXPECT_TRUE(soundList(*snap, idsOf(*snap)));
        platform::Data d = shared->encodeAsData();
        EXPECT_TRUE(ZbRidList::initWithData(&d));
        ZbRidList threes;
        for (uint64_t r = 0; r < 20000; r += 3) threes.setRid(r);
        EXPECT_TRUE(threes.isSubsetOf(shared.get()));
        EXPECT_FALSE(shared->isEqual(ZbRidList()));
        // A plain receiver reads the changing argument under its lock.
        EXPECT_FALSE(threes.isEqual(*shared));
        EXPECT_TRUE(shared->overlapsWith(&threes));
    }
    stop = true;
    for (auto& w : writers) w.join();
}
