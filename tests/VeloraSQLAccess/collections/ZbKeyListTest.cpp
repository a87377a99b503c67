/*
 * Tests a sorted map from 64-bit keys to 64-bit data that is kept in pages of at most 256 keys,
 * from a single page up to the whole list, its iterator and its encoded form. Small lists pin the
 * exact points where pages are added, split and merged, while a random run compares the list with
 * a std::map. Encoding is checked in both directions, including blobs that must be refused.
 * Helpers turn lists into plain vectors and maps, so the expectations can be written as literals.
 */
#include <map>
#include <random>

#include "RidTestSupport.h"
#include "SystemLog.h"
#include "ZbKeyList.h"
#include "ZbKeyListIter.h"

using namespace ridtest;
using platform::Data;
using platform::Value;

namespace {

std::vector<uint32_t> pageSizes(const ZbKeyList& l) {
    std::vector<uint32_t> v;
    for (uint64_t i = 0; i < l._pageCount(); ++i) v.push_back(l._pageAtIndex(i)->count());
    return v;
}

// A map would hide a key that the iterator returned twice, so tests that care compare count() as
// well.
std::map<uint64_t, uint64_t> contents(const std::shared_ptr<ZbKeyList>& l) {
    std::map<uint64_t, uint64_t> m;
    ZbKeyListIter it(l);
    uint64_t k, d;
    while (it.nextKeyData(k, &d)) m[k] = d;
    return m;
}

std::shared_ptr<ZbKeyList> makeKeys(const std::map<uint64_t, uint64_t>& m) {
    auto l = std::make_shared<ZbKeyList>();
    // The data comes first and the key second. Both are uint64_t, so swapped arguments compile
    // without a warning.
    for (auto [k, d] : m) l->setDataForKey(d, k);
    return l;
}

}  // namespace

TEST(ZbKeyPage, Slots) {
    ZbKeyPage p;
    EXPECT_TRUE(p.isEmpty());
    EXPECT_EQ(p.firstKey(), 0u);
    // Inserted out of order to show that the page sorts its slots; the data is the key plus one.
    for (uint64_t k : {30, 10, 20}) EXPECT_TRUE(p.setDataForKey(k + 1, k));
    EXPECT_EQ(p.count(), 3u);
    EXPECT_EQ(p.firstKey(), 10u);
    EXPECT_EQ(p.lastKey(), 30u);
    // The answer is the first slot whose key is not below the one asked for: 15 falls before 20,
    // in slot 1. Beyond the last key it equals the count.
    EXPECT_EQ(p.offsetForKey(15), 1u);
    EXPECT_EQ(p.offsetForKey(99), 3u);
    // The sign tells where the page lies relative to the key: 1 when it starts above it, -1 when
    // it ends below it, 0 when the key is inside its range, present or not.
    EXPECT_EQ(p.rangeCompare(5), 1);
    EXPECT_EQ(p.rangeCompare(15), 0);
    EXPECT_EQ(p.rangeCompare(31), -1);
    EXPECT_EQ(p.dataForKey(20), 21u);
    // An absent key reads as 0, the same as stored data of 0.
    EXPECT_EQ(p.dataForKey(21), 0u);
    uint64_t k = 0, d = 0, hint = 0;
    // The hint receives the slot of the key that was found and is passed on to the next call. A
    // null data pointer is accepted when just the key is wanted.
    ASSERT_TRUE(p.nextKeyDataAfterKeyOffsetHint(k, &d, 10, &hint));
    EXPECT_EQ(k, 20u);
    EXPECT_EQ(d, 21u);
    EXPECT_EQ(hint, 1u);
    ASSERT_TRUE(p.nextKeyDataAfterKeyOffsetHint(k, nullptr, 20, &hint));
    EXPECT_EQ(k, 30u);
    EXPECT_FALSE(p.nextKeyDataAfterKeyOffsetHint(k, nullptr, 30, &hint));
    EXPECT_TRUE(p.removeKey(20));
    EXPECT_FALSE(p.removeKey(20));

    // The offset names the last slot that stays. The page holds 10 and 30 here, so splitting at 0
    // keeps 10 and moves 30.
    auto right = p.splitPageAtOffset(0);
    EXPECT_EQ(p.count(), 1u);
    EXPECT_EQ(right->firstKey(), 30u);
    // Combining moves the keys, so the right page is left empty.
    EXPECT_TRUE(p.combinePage(right.get()));
    EXPECT_EQ(right->count(), 0u);
    EXPECT_EQ(p.count(), 2u);
    EXPECT_FALSE(p.combinePage(nullptr));
    for (uint64_t x = 100; !p.isFull(); ++x) p.setDataForKey(x, x);
    // A full page refuses a new key, but it can still replace the data of one it has.
    EXPECT_FALSE(p.setDataForKey(1, 5));
    EXPECT_TRUE(p.setDataForKey(1, 100));  // present: replaced
    ZbKeyPage other;
    other.setDataForKey(1, 1);
    // 256 keys and one more do not fit together. The refusal leaves the other page untouched, as
    // its key 1 read below shows.
    EXPECT_FALSE(p.combinePage(&other));
    ZbRidList keys;
    other.appendKeysToRidList(keys);
    EXPECT_TRUE(keys.isSet(1));
    EXPECT_NE(other.description().find("with 1 keys:\nKey: 1 -> Data: 1\n----\n"), std::string::npos);
}

// Page sizes depend on the order of insertion and removal, so these steps cannot be rearranged
// freely.
TEST(ZbKeyList, PageRules) {
    ZbKeyList l;
    for (uint64_t k = 0; k < 256; ++k) l.setDataForKey(k, k);
    EXPECT_EQ(pageSizes(l), (std::vector<uint32_t>{256}));
    // Appending past a full last page does not split it, so keys added in ascending order leave
    // full pages behind.
    l.setDataForKey(1, 256);  // above a full last page: a new page
    EXPECT_EQ(pageSizes(l), (std::vector<uint32_t>{256, 1}));
    l.setDataForKey(7, 100);  // present: data replaced only
    EXPECT_EQ(pageSizes(l), (std::vector<uint32_t>{256, 1}));
    EXPECT_EQ(l.dataForKey(100), 7u);
    EXPECT_EQ(l.count(), 257u);

    ZbKeyList even;
    for (uint64_t k = 0; k <= 510; k += 2) even.setDataForKey(k, k);
    // Slots 0 to 128 stay, which is 129 keys ending at 256, and the new 3 makes 130. The other 127
    // start at 258.
    even.setDataForKey(3, 3);  // full page split at slot 128
    EXPECT_EQ(pageSizes(even), (std::vector<uint32_t>{130, 127}));
    EXPECT_EQ(even._pageAtIndex(0)->lastKey(), 256u);
    EXPECT_EQ(even._pageAtIndex(1)->firstKey(), 258u);
    EXPECT_EQ(even.dataForKey(3), 3u);
    even.setDataForKey(9, 257);  // in the gap: the earlier page has room
    EXPECT_EQ(pageSizes(even), (std::vector<uint32_t>{131, 127}));

    // Removing down to 50 keys merges a page into its neighbour.
    ZbKeyList m;
    for (uint64_t k = 0; k <= 510; k += 2) m.setDataForKey(k, k);
    m.setDataForKey(3, 3);  // pages of 130 and 127
    // The first page's 130 keys and the remaining 50 make 180. Key 258 was among the removed ones,
    // so removing it again answers false.
    for (uint64_t k = 258; k < 412; k += 2) m.removeKey(k);  // 77 removed: second page at 50
    EXPECT_EQ(pageSizes(m), (std::vector<uint32_t>{180}));
    EXPECT_FALSE(m.removeKey(258));
    EXPECT_EQ(m.count(), 180u);
}

TEST(ZbKeyList, Lookups) {
    auto l = makeKeys({{1, 5}, {2, 0}, {300, 6}});
    // Key 2 is stored with data 0. numberForKey() can tell that from an absent key, whereas
    // dataForKey() answers 0 for both.
    EXPECT_EQ(l->numberForKey(2), Value(0));
    EXPECT_TRUE(l->numberForKey(3).isNull());
    EXPECT_EQ(l->dataForKey(150), 0u);
    EXPECT_EQ(l->firstKey(), 1u);
    EXPECT_EQ(l->lastKey(), 300u);
    EXPECT_EQ(ZbKeyList().firstKey(), 0u);
    EXPECT_TRUE(soundList(*l->listOfKeys(), {1, 2, 300}));

    ZbRidList singles;
    // Keys 1 and 2 are neighbours and form a range; 300 stands alone and goes to the separate
    // list. Without such a list it becomes a range of one.
    auto ranges = l->keyRangesWithSingletons(&singles);
    EXPECT_EQ(ranges, (std::vector<ZbKeyRange>{{1, 2}}));
    EXPECT_TRUE(soundList(singles, {300}));
    EXPECT_EQ(l->keyRangesWithSingletons(nullptr), (std::vector<ZbKeyRange>{{1, 2}, {300, 300}}));

    auto other = makeKeys({{2, 9}, {7, 7}});
    // Where both lists have a key, the merged one wins: key 2 changes from 0 to 9. A null list
    // changes nothing.
    l->mergeKeyList(other.get());
    l->mergeKeyList(nullptr);
    EXPECT_EQ(contents(l), (std::map<uint64_t, uint64_t>{{1, 5}, {2, 9}, {7, 7}, {300, 6}}));

    auto c = l->copy();
    EXPECT_TRUE(c->isDirty());
    EXPECT_TRUE(c->isEqual(*l));
    c->removeKey(7);
    EXPECT_FALSE(c->isEqual(*l));
    // empty() sets the dirty flag according to whether there was something to remove. The first
    // call turns it on, and the second, on a list that is already empty, turns it off again.
    l->setIsDirty(false);
    l->empty();
    EXPECT_TRUE(l->isDirty());
    EXPECT_TRUE(l->isEmpty());
    l->empty();
    EXPECT_FALSE(l->isDirty());
}

// The bytes are compared exactly, so a change of the encoding shows here even when encoder and
// decoder still agree with each other. The largest 64-bit key is included because a key counter
// stepping past it would wrap to 0.
TEST(ZbKeyList, BlobVectors) {
    struct Case {
        std::map<uint64_t, uint64_t> map;
        Data blob;
    } cases[] = {
        {{}, bytes({0x01, 0x00, 0x00})},
        {{{7, 9}}, bytes({0x01, 0x01, 0x00, 0x07, 0x09})},
        {{{1, 5}, {2, 6}, {3, 7}, {10, 4}}, bytes({0x01, 0x04, 0x01, 0x01, 0x03, 0x05, 0x06, 0x07, 0x0A, 0x04})},
        {{{1, 1}, {2, 2}, {5, 300}, {6, 0}, {9, 1}},
         bytes({0x01, 0x05, 0x02, 0x01, 0x02, 0x01, 0x02, 0x05, 0x06, 0xAC, 0x02, 0x00, 0x09, 0x01})},
        {{{UINT64_MAX, UINT64_MAX}},
         bytes({0x01, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF,
                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
        {{{UINT64_MAX - 1, 1}, {UINT64_MAX, 2}},
         bytes({0x01, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF,
                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x01, 0x02})},
    };
    for (const Case& c : cases) {
        auto l = makeKeys(c.map);
        EXPECT_EQ(l->encodeAsData(), c.blob);
        auto back = ZbKeyList::initWithData(&c.blob);
        ASSERT_TRUE(back);
        EXPECT_EQ(contents(back), c.map);
        EXPECT_EQ(back->count(), c.map.size());
        // Tries each shorter prefix, from no bytes up to one byte missing, and expects a refusal.
        for (size_t n = 0; n < c.blob.size(); ++n) {
            Data cut(c.blob.begin(), c.blob.begin() + static_cast<long>(n));
            EXPECT_FALSE(ZbKeyList::initWithData(&cut)) << n;
        }
    }
    // A null pointer gives an empty list, while a blob of zero bytes was refused above.
    auto none = ZbKeyList::initWithData(nullptr);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
    Data v2 = bytes({0x02, 0x00, 0x00});
    EXPECT_FALSE(ZbKeyList::initWithData(&v2));
}

TEST(ZbKeyList, UntrustedBlobs) {
    // A reversed range, and ranges far larger than the bytes: nothing, at once.
    Data reversed = bytes({0x01, 0x02, 0x01, 0x05, 0x03, 0x00, 0x00, 0x00});
    EXPECT_FALSE(ZbKeyList::initWithData(&reversed));
    Data whole = bytes({0x01, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00});
    EXPECT_FALSE(ZbKeyList::initWithData(&whole));
    Data manyPairs = bytes({0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 0x01, 0x01});
    EXPECT_FALSE(ZbKeyList::initWithData(&manyPairs));
    // Keys stored twice count once.
    Data twice = bytes({0x01, 0x03, 0x01, 0x01, 0x02, 0x05, 0x06, 0x02, 0x09});
    // The count must come from the keys really held, not from the number of pairs read. The pair
    // read last wins, so key 2 ends with 9.
    auto t = ZbKeyList::initWithData(&twice);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->count(), 2u);
    EXPECT_EQ(t->dataForKey(2), 9u);
}

TEST(ZbKeyList, RandomAgainstStdMap) {
    std::mt19937_64 rng(3);
    for (int round = 0; round < 40; ++round) {
        std::map<uint64_t, uint64_t> model;
        auto l = std::make_shared<ZbKeyList>();
        // Odd rounds draw from 3000 keys, so replacing and removing present keys is common. Even
        // rounds spread over nearly the full range, where most steps add a key and most removals
        // miss.
        uint64_t span = round % 2 ? 3000 : UINT64_MAX;
        for (int step = 0; step < 3000; ++step) {
            uint64_t k = rng() % span;
            if (rng() % 3) {
                uint64_t d = rng() % 1000;
                l->setDataForKey(d, k);
                model[k] = d;
            } else {
                // erase() returns how many entries it removed, so the list must report success
                // exactly when the model had the key.
                EXPECT_EQ(l->removeKey(k), model.erase(k) == 1);
            }
        }
        ASSERT_EQ(contents(l), model);
        EXPECT_EQ(l->count(), model.size());
        for (uint64_t i = 0; i < l->_pageCount(); ++i) {
            // Two rules hold after any mix of steps: no page is left empty, and the pages' key
            // ranges ascend without overlapping.
            EXPECT_GT(l->_pageAtIndex(i)->count(), 0u);
            if (i) {
                EXPECT_LT(l->_pageAtIndex(i - 1)->lastKey(), l->_pageAtIndex(i)->firstKey());
            }
        }
        Data d = l->encodeAsData();
        auto back = ZbKeyList::initWithData(&d);
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->isEqual(*l));
    }
}

TEST(ZbKeyListIter, Steps) {
    auto l = makeKeys({{1, 5}, {300, 6}});
    ZbKeyListIter it(l);
    EXPECT_EQ(it.count(), 2u);
    uint64_t k, d;
    ASSERT_TRUE(it.nextKeyData(k, &d));
    EXPECT_EQ(k, 1u);
    EXPECT_EQ(d, 5u);
    ASSERT_TRUE(it.nextKeyData(k, &d));
    EXPECT_EQ(k, 300u);
    EXPECT_EQ(d, 6u);
    EXPECT_FALSE(it.nextKey(k));
    EXPECT_TRUE(it.atEnd());

    // Across pages, and with changes between steps.
    auto big = std::make_shared<ZbKeyList>();
    // The keys are the even numbers from 0 to 1998 and span several pages.
    for (uint64_t x = 0; x < 1000; ++x) big->setDataForKey(x, x * 2);
    ZbKeyListIter bi(big);
    uint64_t prev = 0, n = 0;
    bool first = true;
    while (bi.nextKey(k)) {
        // The first key is 0 and so is prev, so the strict comparison would fail without this
        // flag.
        if (!first) {
            ASSERT_LT(prev, k);
        }
        first = false;
        prev = k;
        ++n;
        if (k % 100 == 10) {
            // Removes up to 60 keys ahead of the iterator, since x * 2 is above k: at key 10 these
            // are 20 to 138. Keys removed this way never trigger a removal themselves, which
            // leaves 640 of the 1000 to visit.
            for (uint64_t x = k; x < k + 60; ++x) big->removeKey(x * 2);
        }
    }
    EXPECT_GT(n, 500u);
    // gotoKey() places the iterator so that the next step returns the first key not below the
    // given one: 0 for 0, and 1998 for 1997.
    bi.gotoKey(0);
    ASSERT_TRUE(bi.nextKey(k));
    EXPECT_EQ(k, 0u);
    bi.gotoKey(1997);
    ASSERT_TRUE(bi.nextKey(k));
    EXPECT_EQ(k, 1998u);
    // The copy takes over the position too, so both are at the end.
    auto cp = bi.copy();
    EXPECT_FALSE(bi.nextKey(k));
    EXPECT_FALSE(cp->nextKey(k));
    // This is no rewind: after reset() the iterator yields nothing, like one made without a list.
    bi.reset();
    EXPECT_FALSE(bi.nextKey(k));
    ZbKeyListIter none;
    EXPECT_FALSE(none.nextKey(k));
}

TEST(ZbKeyList, Diagnostics) {
    std::vector<std::string> lines;
    auto prev = platform::setSystemLogCapture([&](const std::string& s) { lines.push_back(s); });
    ZbKeyPage::testZbKeyPages();
    ZbKeyList::testZbKeyList();
    platform::setSystemLogCapture(prev);
    // Must stop the test when nothing was logged, because the next check reads the first line.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("Page is now: ZbKeyPage<", 0), 0u);
    bool split = false, failed = false, decoded = false, iter = false;
    for (const std::string& s : lines) {
        split |= s.rfind("Split: Page is now: ", 0) == 0;
        // The whole line is compared here, and the diagnostics are expected to log it.
        failed |= s == "Failed";
        decoded |= s.rfind("List2 (decoded) is: ZbKeyList<", 0) == 0;
        iter |= s == "Iter key: 0  data: 0";
    }
    EXPECT_TRUE(split);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(decoded);
    EXPECT_TRUE(iter);
}
