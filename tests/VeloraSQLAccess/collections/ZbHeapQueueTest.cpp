/*
 * Exercises three containers: a heap ordered by value or by sort descriptors, a queue stored in a
 * reusable ring, and a queue that holds an object at most once. All three ignore null when adding
 * and answer null when empty, so the tests use null as the end marker while draining.
 * Single-threaded tests pin exact orders and slot positions; the concurrent ones check that
 * nothing is lost or handed out twice in total. The last test captures the log of the built-in
 * diagnostics.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "SortDescriptor.h"
#include "SystemLog.h"
#include "ZbHeap.h"
#include "ZbQueue.h"
#include "ZbRidList.h"
#include "ZbUniqueQueue.h"

using platform::Array;
using platform::Dictionary;
using platform::SortDescriptor;
using platform::Value;

namespace {

// Empties the heap as it reads. Stopping at the first null is sound because a null is never
// stored; the objects must be text.
std::vector<std::string> drain(ZbHeap& heap) {
    std::vector<std::string> out;
    for (Value v = heap.removeTopObject(); !v.isNull(); v = heap.removeTopObject()) out.push_back(v.string());
    return out;
}

Value record(const char* name, int age) { return Value(Dictionary{{"name", Value(name)}, {"age", Value(age)}}); }

}  // namespace

TEST(ZbHeapTest, OwnOrderBothDirections) {
    ZbHeap heap;
    EXPECT_TRUE(heap.topObject().isNull());
    EXPECT_TRUE(heap.removeTopObject().isNull());
    heap.addObject(Value());  // ignored
    heap.addObjects(Value(Array{"gamma", "beta", "alpha"}));
    EXPECT_EQ(heap.count(), 3u);
    EXPECT_EQ(heap.topObject().string(), "alpha");
    EXPECT_EQ(drain(heap), (std::vector<std::string>{"alpha", "beta", "gamma"}));

    heap.addObjects(Value(Array{"gamma", "beta", "alpha"}));
    // The direction is changed after the objects were added, so the heap has to reorder what it
    // already holds.
    heap.setSortAscending(false);
    EXPECT_FALSE(heap.sortAscending());
    EXPECT_TRUE(heap.valueForOption(ZbHeap::kHeapDescending));
    EXPECT_EQ(drain(heap), (std::vector<std::string>{"gamma", "beta", "alpha"}));
}

// The values are random with repeats likely, so equal objects must survive as separate entries.
TEST(ZbHeapTest, ManyObjectsComeOutSortedAndCopiesAreIndependent) {
    std::mt19937 rng(7);
    ZbHeap heap(0, std::nullopt, ZbHeap::kHeapUseLocking);
    std::vector<int> expected;
    for (int i = 0; i < 500; ++i) {
        int v = static_cast<int>(rng() % 1000);
        expected.push_back(v);
        heap.addObject(Value(v));
    }
    std::sort(expected.begin(), expected.end());
    // The copy is made while the heap is full. Turning it around and then draining the original
    // first shows that neither the order nor the contents are shared.
    auto copy = heap.copy();
    EXPECT_TRUE(copy->useLocking());
    copy->setSortAscending(false);
    for (int v : expected) EXPECT_EQ(heap.removeTopObject().longLongValue(), v);
    EXPECT_EQ(heap.count(), 0u);
    for (auto it = expected.rbegin(); it != expected.rend(); ++it) EXPECT_EQ(copy->removeTopObject().longLongValue(), *it);
}

TEST(ZbHeapTest, SortDescriptors) {
    // First non-equal descriptor decides; descending negates it.
    ZbHeap heap(0, std::vector<SortDescriptor>{SortDescriptor("age", true), SortDescriptor("name", false)});
    heap.addObjects(Value(Array{record("ann", 30), record("bob", 20), record("cy", 30), record("al", 20)}));
    std::vector<std::string> names;
    for (Value v = heap.removeTopObject(); !v.isNull(); v = heap.removeTopObject())
        names.push_back(v.dictionary().get("name").string());
    EXPECT_EQ(names, (std::vector<std::string>{"bob", "al", "cy", "ann"}));

    // An empty descriptor array makes everything equal: no swap ever happens.
    ZbHeap flat(0, std::vector<SortDescriptor>{});
    flat.addObjects(Value(Array{"a", "b", "c"}));
    EXPECT_EQ(drain(flat), (std::vector<std::string>{"a", "c", "b"}));
}

TEST(ZbHeapTest, OptionsAndDescription) {
    ZbHeap heap;
    EXPECT_FALSE(heap.useLocking());
    heap.setUseLocking(true);
    // Locking alone is set at this point, so a mask of two options answers true as soon as one of
    // them is on.
    EXPECT_TRUE(heap.valueForOption(ZbHeap::kHeapUseLocking | ZbHeap::kHeapDescending));
    heap.setValueForOption(true, ZbHeap::kHeapDescending);
    EXPECT_FALSE(heap.sortAscending());
    heap.setUseLocking(false);
    EXPECT_FALSE(heap.useLocking());
    heap.addObject(Value("x"));
    heap.addObject(Value("y"));
    std::string d = heap.description();
    EXPECT_EQ(d.rfind("ZbHeap<", 0), 0u);
    // The heap is descending by now, so y is listed before x. The text between the prefix and ">:"
    // is not checked.
    EXPECT_NE(d.find(">: (\ny; x; )"), std::string::npos);
}

// A thread adds before it removes and removes on odd steps only, so the heap cannot be empty at a
// removal. The four threads take 250 objects each, which leaves 1000 of 2000 for the final drain.
TEST(ZbHeapConcurrent, LockedHeapFromManyThreads) {
    ZbHeap heap(0, std::nullopt, ZbHeap::kHeapUseLocking);
    constexpr int kThreads = 4, kEach = 500;
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                heap.addObject(Value(t * kEach + i));
                if (i % 2 && !heap.removeTopObject().isNull()) ++taken;
            }
        });
    for (auto& th : threads) th.join();
    int last = -1, rest = 0;
    // rest grows in the loop's step, after an object was checked, so the closing null is not
    // counted.
    for (Value v = heap.removeTopObject(); !v.isNull(); v = heap.removeTopObject(), ++rest) {
        EXPECT_GE(v.longLongValue(), last);
        last = static_cast<int>(v.longLongValue());
    }
    EXPECT_EQ(taken + rest, kThreads * kEach);
}

// Follows the slot indices by hand. front is the next slot to pop and back the next slot to fill,
// so before the wrap the count is back - front.
TEST(ZbQueueTest, GrowsUntilSixSlotsAreFreeThenWraps) {
    ZbQueue q;
    for (int i = 1; i <= 6; ++i) q.addObject(Value(i));
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(q.popObject().longLongValue(), i);
    q.addObject(Value(7));  // only three free slots: appended
    EXPECT_EQ(q.storageCount(), 7u);
    EXPECT_EQ(q.front(), 3u);
    EXPECT_EQ(q.back(), 7u);
    EXPECT_EQ(q.count(), 4u);
    for (int i = 4; i <= 7; ++i) EXPECT_EQ(q.popObject().longLongValue(), i);
    EXPECT_TRUE(q.popObject().isNull());
    // Popping the last object resets both indices and drops the storage, so the next part starts
    // from a fresh queue.
    EXPECT_EQ(q.front(), 0u);
    EXPECT_EQ(q.back(), 0u);
    EXPECT_EQ(q.storageCount(), 0u);

    for (int i = 1; i <= 8; ++i) q.addObject(Value(i));
    for (int i = 1; i <= 6; ++i) q.popObject();
    q.addObject(Value(9));  // six free slots: wraps into slot 0
    // Slots 6 and 7 still hold 7 and 8, and the 9 sits in slot 0. The count is therefore 8 - 6 + 1
    // = 3, although back is now smaller than front.
    EXPECT_EQ(q.back(), 1u);
    EXPECT_EQ(q.front(), 6u);
    EXPECT_EQ(q.storageCount(), 8u);
    EXPECT_EQ(q.count(), 3u);
    EXPECT_EQ(q.description().substr(q.description().find(">:")), ">: storing 3 items, front: 6 back: 1");
    q.addObject(Value());  // ignored
    q.removeAllObjects();
    EXPECT_EQ(q.count(), 0u);
    EXPECT_TRUE(q.popObject().isNull());
}

TEST(ZbQueueTest, KeepsOrderAgainstADeque) {
    // Random adds and pops drive every branch, the full wrapped ring included.
    std::mt19937 rng(3);
    ZbQueue q;
    std::deque<int> model;
    int next = 0;
    for (int step = 0; step < 20000; ++step) {
        // Adds are slightly more likely than pops, so the queue grows slowly overall while it
        // still runs empty early on at times.
        if (rng() % 100 < 55) {
            q.addObject(Value(next));
            model.push_back(next++);
        } else {
            Value v = q.popObject();
            if (model.empty()) {
                ASSERT_TRUE(v.isNull());
            } else {
                // The values count upwards and never repeat, so a skipped, doubled or swapped
                // object shows at once. ASSERT stops at the first step that differs.
                ASSERT_EQ(v.longLongValue(), model.front()) << "step " << step;
                model.pop_front();
            }
        }
        ASSERT_EQ(q.count(), model.size());
    }
}

TEST(ZbQueueConcurrent, ProducersAndConsumers) {
    ZbQueue q;
    constexpr int kProducers = 3, kEach = 2000;
    std::atomic<int> popped{0};
    std::atomic<bool> done{false};
    // One vector per consumer, so the consumers can record without a lock.
    std::vector<std::vector<int>> seen(2);
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) q.addObject(Value(p * kEach + i));
        });
    for (int c = 0; c < 2; ++c)
        threads.emplace_back([&, c] {
            // done has to be read before the count. Once it is true no producer is left, so a
            // count of zero is final; in the other order, objects added between the two reads
            // could be left behind.
            while (!done || q.count()) {
                Value v = q.popObject();
                // The other consumer may have taken the object since the count was read, so null
                // here does not mean the end.
                if (v.isNull()) continue;
                seen[c].push_back(static_cast<int>(v.longLongValue()));
                ++popped;
            }
        });
    // The producers were started first and hold the first indices. They must be joined before done
    // is set.
    for (int p = 0; p < kProducers; ++p) threads[p].join();
    done = true;
    for (size_t t = kProducers; t < threads.size(); ++t) threads[t].join();
    EXPECT_EQ(popped, kProducers * kEach);
    // Each producer's objects come out in the order it added them.
    for (const auto& s : seen) {
        std::vector<int> last(kProducers, -1);
        for (int v : s) {
            // Dividing by kEach gives the producer back: 4500 / 2000 is 2. The order is checked
            // within one consumer, because the two vectors say nothing about which pop came first.
            EXPECT_GT(v, last[v / kEach]);
            last[v / kEach] = v;
        }
    }
}

TEST(ZbUniqueQueueTest, OrderAndUniqueness) {
    ZbUniqueQueue q;
    EXPECT_TRUE(q.grabAllObjects().empty());
    EXPECT_TRUE(q.popFrontObject().isNull());
    q.addAtEnd(Value("a"));
    q.addAtEnd(Value("a"));
    q.addAtEnd(Value());
    EXPECT_EQ(q.count(), 1u);
    q.addAtEnd(Value("b"));
    EXPECT_EQ(q.description().substr(q.description().find(">:")), ">: (\na; b; )");
    q.addToFront(Value("b"));  // moves to the front; its old entry is skipped
    // Grabbing returns the objects in order and leaves the queue empty.
    EXPECT_EQ(q.grabAllObjects(), (Array{"b", "a"}));
    EXPECT_EQ(q.count(), 0u);

    q.addAtEnd(Value("end1"));
    q.addObjectsToFront(Value(Array{"f1", "f2"}));  // an array's last element comes out first
    q.addToFront(Value("f3"));
    q.addObjectsToEnd(Value(Array{"end2"}));
    // The front grows one object at a time: f1 goes before end1, f2 before f1, then f3 before f2.
    EXPECT_EQ(q.grabAllObjects(), (Array{"f3", "f2", "f1", "end1", "end2"}));
}

TEST(ZbUniqueQueueTest, RemovalAndRowIdLists) {
    ZbUniqueQueue q;
    auto rids = std::make_shared<ZbRidList>();
    for (uint64_t rid : {5000u, 3u, 1025u}) rids->setRid(rid);
    q.addObjectsToEnd(Value(rids));
    q.addObjectsToEnd(Value(platform::ValueSet{"x"}));
    q.addObjectsToEnd(Value("not a collection"));
    // The row ids count three and "x" one; the plain text is no collection and adds nothing. The
    // ids enter ascending, whatever order they were set in, which is why 3 is popped first below.
    EXPECT_EQ(q.count(), 4u);
    EXPECT_TRUE(q.containsObject(Value(1025)));  // numbers are equal across kinds
    EXPECT_FALSE(q.containsObject(Value()));

    q.removeObject(Value(1025u));
    EXPECT_EQ(q.count(), 3u);
    EXPECT_EQ(q.popFrontObject(), Value(3));
    EXPECT_EQ(q.popFrontObject(), Value(5000));  // 1025 skipped

    q.removeObjects(Value(Array{"x"}));
    EXPECT_EQ(q.count(), 0u);
    EXPECT_TRUE(q.popFrontObject().isNull());
    q.addObjectsToFront(Value(rids));
    q.removeObjects(Value(rids));
    EXPECT_EQ(q.count(), 0u);
    // Entries left over from removed objects must not surface again once the queue is refilled.
    q.addAtEnd(Value("y"));
    EXPECT_EQ(q.grabAllObjects(), (Array{"y"}));
}

TEST(ZbHeapQueueDiagnostics, LogTheirStages) {
    std::vector<std::string> lines;
    // The capture writes into a local vector by reference, so the previous one is put back before
    // the test ends.
    auto previous = platform::setSystemLogCapture([&](const std::string& l) { lines.push_back(l); });
    ZbHeap::testHeaps();
    ZbQueue::testQueues();
    platform::setSystemLogCapture(previous);
    auto countPrefix = [&](const std::string& p) {
        // rfind with position 0 can match at the start only, which makes it a prefix test.
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(p, 0) == 0; });
    };
    EXPECT_EQ(countPrefix("Pulled out object: "), 16);
    EXPECT_EQ(countPrefix("Sort Descending:"), 1);
    EXPECT_EQ(countPrefix("Pop object: "), 18);
    EXPECT_GE(countPrefix("Queue is now: "), 3);
}
