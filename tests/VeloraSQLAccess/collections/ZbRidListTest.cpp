/*
 * Checks row-id lists with small worked cases, from single chunks of 1024 ids, through lists that
 * keep such chunks in ascending order, to iterators that walk a list while it changes. A list is
 * typically built with makeList, changed, and then compared with the expected ids through
 * soundList. The stored count is checked apart from the ids: it may be unknown after a chunk-level
 * operation, and count() then works it out and stores it. Checks of an unknown count must
 * therefore come before any call of count().
 */
#include "RidTestSupport.h"

using namespace ridtest;
using platform::Array;
using platform::Data;
using platform::Value;

namespace {

// Keeps the grouping, including empty inner arrays, so that a trailing empty group is compared as
// well.
std::vector<std::vector<uint64_t>> groups(const Array& a) {
    std::vector<std::vector<uint64_t>> out;
    for (const Value& g : a) {
        out.emplace_back();
        for (const Value& v : g.array()) out.back().push_back(v.unsignedLongLongValue());
    }
    return out;
}

// Both ends are included, and from above to gives nothing. to must be below UINT64_MAX, since r <=
// to would otherwise hold for every r.
std::vector<uint64_t> range(uint64_t from, uint64_t to) {
    std::vector<uint64_t> v;
    for (uint64_t r = from; r <= to; ++r) v.push_back(r);
    return v;
}

Ids rangeIds(uint64_t from, uint64_t to) {
    Ids s;
    for (uint64_t r = from; r <= to; ++r) s.insert(r);
    return s;
}

}  // namespace

TEST(ZbRidArray, BitSearchAndRanges) {
    ZbRidArray c(2048);
    uint64_t r = 0;
    EXPECT_FALSE(c.firstRid(r));
    EXPECT_FALSE(c.lastRid(r));
    // The ids sit on word edges: 31 is the last bit of word 0, 32 and 63 the first and last of
    // word 1, 64 the first of word 2, and 1023 the last bit of the chunk.
    for (uint64_t id : {2048u + 31, 2048u + 32, 2048u + 63, 2048u + 64, 2048u + 1023}) EXPECT_TRUE(c.setRid(id));
    EXPECT_FALSE(c.setRid(2048 + 31));
    EXPECT_EQ(c.count(), 5u);
    ASSERT_TRUE(c.firstRid(r));
    EXPECT_EQ(r, 2048u + 31);
    ASSERT_TRUE(c.lastRid(r));
    EXPECT_EQ(r, 2048u + 1023);
    std::vector<uint64_t> walk;
    // The search is strictly above the given id, so passing each answer back moves the walk on,
    // and it ends after 3071.
    for (uint64_t at = 0; c.nextRidAfterRid(r, at); at = r) walk.push_back(r);  // below the start: firstRid
    EXPECT_EQ(walk, (std::vector<uint64_t>{2079, 2080, 2111, 2112, 3071}));
    EXPECT_FALSE(c.nextRidAfterRid(r, 3070 + 1));
    // The sign tells where the chunk lies relative to the id: 1 when it starts above the id, 0
    // when it covers it, -1 when it ends below it. This chunk covers 2048 to 3071.
    EXPECT_EQ(c.rangeCompare(2047), 1);
    EXPECT_EQ(c.rangeCompare(2048), 0);
    EXPECT_EQ(c.rangeCompare(3071), 0);
    EXPECT_EQ(c.rangeCompare(3072), -1);
    // The lowest id of a word is its lowest bit. Id 2048 + 31 is bit 31 of word 0, while 2048 + 32
    // and 2048 + 63 are bits 0 and 31 of word 1.
    EXPECT_EQ(c.word(0), 0x80000000u);
    EXPECT_EQ(c.word(1), 0x80000001u);
    // Word 1, bit 31: 2048 + 1 * 32 + 31 = 2111.
    EXPECT_EQ(c._ridFromAddressWithOffset(1, 31), 2048u + 63);
    EXPECT_TRUE(c.clearRid(2048 + 1023));
    EXPECT_FALSE(c.clearRid(2048 + 1023));
    EXPECT_EQ(c.count(), 4u);
    // An id outside the chunk is answered with NO instead of being mapped onto one of its bits.
    EXPECT_FALSE(c.isSet(5));

    // The top chunk of the 64-bit range holds its ids.
    ZbRidArray top(UINT64_MAX - 1023);
    // Here start + 1024 wraps to 0, so a range test against an end one past the last id would
    // reject every id. That is why end() is the last id itself.
    EXPECT_TRUE(top.inRange(UINT64_MAX));
    EXPECT_EQ(top.rangeCompare(UINT64_MAX), 0);
    EXPECT_EQ(top.rangeCompare(UINT64_MAX - 1024), 1);
    EXPECT_EQ(top.end(), UINT64_MAX);
    EXPECT_TRUE(top.setRid(UINT64_MAX));
    EXPECT_TRUE(top.isSet(UINT64_MAX));
    ASSERT_TRUE(top.lastRid(r));
    EXPECT_EQ(r, UINT64_MAX);
}

TEST(ZbRidArray, WordOperationsAndDescription) {
    ZbRidArray a(0), b(0);
    a.setRid(1);
    a.setRid(40);
    b.setRid(40);
    b.setRid(900);
    EXPECT_TRUE(a.overlapsWith(b));
    EXPECT_FALSE(a.isSubsetOf(b));
    ZbRidArray u = a;
    u.orRids(b);
    // The field has to be read before count(), which replaces the unknown mark with the real
    // number, here 3 for {1, 40, 900}.
    EXPECT_EQ(u.m_ridCount, ZbRidCountUnknown);
    EXPECT_EQ(u.count(), 3u);
    EXPECT_EQ(u.m_ridCount, 3u);  // remembered
    ZbRidArray i = a;
    i.andRids(b);
    EXPECT_EQ(i.count(), 1u);
    EXPECT_TRUE(i.isSubsetOf(b));
    ZbRidArray d = a;
    d.diffRids(b);
    EXPECT_TRUE(d.isSet(1));
    EXPECT_FALSE(d.isSet(40));
    EXPECT_TRUE(i.isEqual([] { ZbRidArray x(0); x.setRid(40); return x; }()));  // counts not compared
    ZbRidArray full(0);
    full._setAllRids();
    // All 32 words of 32 bits are set: 32 * 32 = 1024.
    EXPECT_EQ(full.count(), 1024u);
    full.empty();
    EXPECT_TRUE(full.isEmpty());

    // An empty chunk prints its heading alone, without rows of zero words.
    EXPECT_EQ(ZbRidArray(3072).description(), "ZbRidArray at 3072: ");
    ZbRidArray five(0);
    five.setRid(5);
    std::string expect = "ZbRidArray at 0: ";
    // Eight words go on a row, each row after a line break. Id 5 is bit 5 of word 0, hence
    // 00000020.
    for (int w = 0; w < 32; ++w) {
        if (w % 8 == 0) expect += "\n";
        expect += w == 0 ? "00000020 " : "00000000 ";
    }
    expect += "\n";
    EXPECT_EQ(five.description(), expect);
}

TEST(ZbRidList, ChunksAreMadeAndRemovedAroundIds) {
    ZbRidList l;
    EXPECT_TRUE(l.setRid(1500));
    ASSERT_EQ(l._arrayCount(), 1u);
    // A chunk starts at the multiple of 1024 at or below the id: 1500 goes to 1024.
    EXPECT_EQ(l._arrayAtIndex(0)->start(), 1024u);
    EXPECT_EQ(l._arrayAtIndex(1), nullptr);
    EXPECT_TRUE(l.clearRid(1500));
    // Clearing the last id of a chunk removes the chunk too, so no empty chunk stays in the list.
    EXPECT_EQ(l._arrayCount(), 0u);
    EXPECT_TRUE(l.isEmpty());

    l.setRid(10);
    l.setRid(10000);
    // The chunks for 10 and 10000 start at 0 and 9216. The one for 5000 starts at 4096 and must go
    // between them to keep the ascending order.
    l.setRid(5000);  // between the two chunks
    ASSERT_EQ(l._arrayCount(), 3u);
    EXPECT_EQ(l._arrayAtIndex(1)->start(), 4096u);
    EXPECT_FALSE(l.isSet(3000));
    EXPECT_FALSE(l.clearRid(3000));
    // 3000 belongs to a chunk at 2048, which is absent. It gets the same index as 5000 below, so
    // an offset alone does not prove that the chunk there covers the id.
    EXPECT_EQ(l._findOffset(3000), 1u);   // where its chunk would go
    EXPECT_EQ(l._findOffset(99999), 3u);  // above every chunk
    EXPECT_EQ(l._findOffset(5000), 1u);
    EXPECT_EQ(l.firstRid(), 10u);
    EXPECT_EQ(l.lastRid(), 10000u);
    // 0 is also a valid id, so this answer does not tell an empty list from one that starts with
    // 0.
    EXPECT_EQ(ZbRidList().firstRid(), 0u);
    EXPECT_EQ(ZbRidList().lastRid(), 0u);
}

TEST(ZbRidList, TopOfTheRange) {
    auto l = makeList({UINT64_MAX, UINT64_MAX - 1, UINT64_MAX - 1023, UINT64_MAX - 1024, 0});
    ASSERT_TRUE(soundList(*l, {UINT64_MAX, UINT64_MAX - 1, UINT64_MAX - 1023, UINT64_MAX - 1024, 0}));
    // UINT64_MAX - 1023 is the first id of the top chunk, so UINT64_MAX - 1024 falls in the chunk
    // below it, and 0 has its own.
    EXPECT_EQ(l->_arrayCount(), 3u);
    EXPECT_FALSE(l->setRid(UINT64_MAX));  // no second top chunk
    EXPECT_EQ(l->_arrayCount(), 3u);
    EXPECT_TRUE(l->isSet(UINT64_MAX));
    // An iterator that answered the very last id stops there, also after a change.
    ZbRidIter it(l);
    uint64_t r = 0;
    std::vector<uint64_t> seen;
    while (it.nextRid(r)) {
        seen.push_back(r);
        // The id just answered is removed under the iterator, which must still go on to
        // UINT64_MAX.
        if (r == UINT64_MAX - 1) l->clearRid(UINT64_MAX - 1);
        if (r == UINT64_MAX) break;
    }
    EXPECT_EQ(seen, (std::vector<uint64_t>{0, UINT64_MAX - 1024, UINT64_MAX - 1023, UINT64_MAX - 1, UINT64_MAX}));
    // The chunk it stood in goes away: the cursor must not wrap round to 0.
    l->clearRid(UINT64_MAX);
    l->clearRid(UINT64_MAX - 1023);
    // UINT64_MAX - 1 went during the walk, so the two clears above empty the top chunk. 0 is still
    // in the list, and a cursor that wrapped would answer it here.
    EXPECT_FALSE(it.nextRid(r));
    EXPECT_TRUE(it.atEnd());
}

// Union, intersection and difference with nil, empty and self operands,
// including what happens to the dirty flag.
TEST(ZbRidList, OperandTable) {
    auto empty = std::make_shared<ZbRidList>();
    struct Case {
        const char* name;
        Ids receiver;
        int arg;  // 0 nil, 1 empty, 2 {5}, 3 self
        int op;   // 0 or, 1 and, 2 diff
        Ids expect;
        // The flag expected after the operation, starting from clean. In this table it is set
        // exactly when the ids change: a union with an empty list leaves it alone, while an
        // intersection with nil, which counts as empty, removes {1} and sets it.
        bool dirty;
    } cases[] = {
        {"or nil", {1}, 0, 0, {1}, false},
        {"or empty", {1}, 1, 0, {1}, false},
        {"or into empty", {}, 2, 0, {5}, true},
        {"or self", {1}, 3, 0, {1}, false},
        {"and nil", {1}, 0, 1, {}, true},
        {"and empty", {1}, 1, 1, {}, true},
        {"and on empty receiver", {}, 2, 1, {}, false},
        {"and nil on empty receiver", {}, 0, 1, {}, false},
        {"and self", {1}, 3, 1, {1}, false},
        {"diff nil", {1}, 0, 2, {1}, false},
        {"diff empty", {1}, 1, 2, {1}, false},
        {"diff on empty receiver", {}, 2, 2, {}, false},
        {"diff self", {1, 2000}, 3, 2, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool locked : {false, true}) {
            std::shared_ptr<ZbRidList> l = makeList(c.receiver);
            if (locked) l = std::make_shared<ZbLockedRidList>(l.get());
            // Building the list may have set the flag, so it is cleared for the operation to be
            // judged alone.
            l->setIsDirty(false);
            auto five = makeList({5});
            // The self case takes l after the locked list has replaced the plain one, so a locked
            // list is really given itself as the argument.
            const ZbRidList* arg = c.arg == 0 ? nullptr : c.arg == 1 ? empty.get() : c.arg == 2 ? five.get() : l.get();
            if (c.op == 0) l->orRids(arg);
            if (c.op == 1) l->andRids(arg);
            if (c.op == 2) l->diffRids(arg);
            EXPECT_TRUE(soundList(*l, c.expect));
            if (!locked) {
                EXPECT_EQ(l->isDirty(), c.dirty);
            }
        }
    }
    // A dirty empty list ends clean after an intersection (it goes through empty).
    ZbRidList e;
    e.setIsDirty(true);
    e.andRids(nullptr);
    EXPECT_FALSE(e.isDirty());
}

TEST(ZbRidList, TestsAgainstOtherLists) {
    auto a = makeList({5000});
    auto b = makeList({1, 2});
    auto empty = std::make_shared<ZbRidList>();
    // 5000 lies in the chunk at 4096 and b has only the chunk at 0, so there is no chunk to
    // compare with.
    EXPECT_FALSE(a->isSubsetOf(b.get()));
    EXPECT_FALSE(a->isSubsetOf(nullptr));
    EXPECT_TRUE(a->isSubsetOf(a.get()));
    EXPECT_TRUE(empty->isSubsetOf(b.get()));
    EXPECT_TRUE(empty->isSubsetOf(empty.get()));
    EXPECT_FALSE(b->isSubsetOf(empty.get()));
    EXPECT_FALSE(a->overlapsWith(nullptr));
    EXPECT_FALSE(a->overlapsWith(empty.get()));
    // Overlap needs a common id, so an empty list does not overlap even itself, although it is a
    // subset of itself.
    EXPECT_FALSE(empty->overlapsWith(empty.get()));
    EXPECT_TRUE(a->overlapsWith(a.get()));
    EXPECT_FALSE(empty->overlapsWith(empty.get()));
    EXPECT_TRUE(empty->isEqual(ZbRidList()));
    EXPECT_FALSE(empty->isEqual(*b));
    EXPECT_FALSE(b->isEqual(*empty));
    EXPECT_FALSE(a->isEqual(platform::IndexSet()));

    // Equality ignores count fields.
    auto known = makeList({1, 2, 3, 2000});
    auto unknown = makeList({1, 2000});
    auto rest = makeList({2, 3});
    // Both lists have a chunk at 0, so {1} and {2, 3} are merged by words and the count becomes
    // unknown. The ids are now the same as in known.
    unknown->orRids(rest.get());
    ASSERT_EQ(storedCount(*unknown), ZbRidCountUnknown);
    EXPECT_TRUE(known->isEqual(*unknown));
    // Equal lists must hash alike, so the hash cannot depend on whether the count is known.
    EXPECT_EQ(known->hash(), unknown->hash());
    EXPECT_EQ(Value(known), Value(unknown));
    EXPECT_EQ(Value(known).kind(), Value::Kind::RidList);
}

TEST(ZbRidList, CountRules) {
    // Single-bit changes keep an exact count.
    auto l = makeList({1, 2, 3});
    EXPECT_EQ(storedCount(*l), 3u);
    l->clearRid(2);
    EXPECT_EQ(storedCount(*l), 2u);

    // Copied chunks add their counts; a chunk-level union makes the count unknown.
    auto a = makeList({1});
    auto far = makeList({5000, 5001});
    a->orRids(far.get());
    // The chunk at 4096 is new to a and is taken over whole, so the counts simply add up: 1 + 2 =
    // 3.
    EXPECT_EQ(storedCount(*a), 3u);
    auto near = makeList({2});
    a->orRids(near.get());
    // 2 falls in the chunk that already holds 1. Merged words may share bits, so adding the counts
    // would not be reliable.
    EXPECT_EQ(storedCount(*a), ZbRidCountUnknown);
    EXPECT_EQ(a->count(), 4u);  // recounted ...
    EXPECT_EQ(storedCount(*a), 4u);  // ... and remembered
    a->setRid(4);
    EXPECT_EQ(storedCount(*a), 5u);

    // Intersections and differences at chunk level: unknown; whole chunks dropped: exact.
    auto i = makeList({1, 2, 5000});
    auto i2 = makeList({5000, 9000});
    i->andRids(i2.get());
    // The chunk at 0 is dropped and only 5000 remains, but the chunk at 4096 was intersected by
    // words, which is enough to make the count unknown.
    EXPECT_EQ(storedCount(*i), ZbRidCountUnknown);
    auto drop = makeList({1, 5000});
    auto onlyHigh = makeList({5000, 7000});
    drop->diffRids(makeList({9999}).get());
    EXPECT_EQ(storedCount(*drop), 2u);  // no chunk met: unchanged
    drop->diffRids(onlyHigh.get());
    // Only id 1 is left. The count is still unknown, because both lists have a chunk at 4096 and
    // its words were subtracted.
    EXPECT_EQ(storedCount(*drop), ZbRidCountUnknown);

    // Whole chunks taken out keep it exact.
    auto e = makeList({1, 2, 5000});
    auto first = e->extractFirstRidArray();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->count(), 2u);
    // The chunk taken out held 1 and 2, and its own count can be subtracted: 3 - 2 = 1.
    EXPECT_EQ(storedCount(*e), 1u);
    EXPECT_TRUE(e->isDirty());

    // A batch that splits a chunk leaves the rest with an unknown count.
    auto b = makeList({1, 2, 3, 4});
    auto batch = b->extractBatch(3);
    EXPECT_EQ(storedCount(*batch), 3u);
    EXPECT_EQ(storedCount(*b), ZbRidCountUnknown);
    EXPECT_TRUE(soundList(*batch, {1, 2, 3}));
    EXPECT_TRUE(soundList(*b, {4}));

    // A clear on a chunk whose count is unknown keeps it unknown.
    auto u = makeList({1, 2});
    u->orRids(makeList({3}).get());
    u->clearRid(3);
    // The list is encoded without calling count() first, as that would store a real number in
    // place of the unknown mark these bytes are checked for.
    Data d = u->encodeAsData();
    ASSERT_GE(d.size(), 13u);
    EXPECT_EQ(Data(d.begin() + 8, d.begin() + 13), bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));
}

TEST(ZbRidList, Batches) {
    auto l = makeList({1, 2, 3, 4});
    // A batch of zero ids is an empty list, not a null pointer, and takes nothing from the source.
    auto none = l->extractBatch(0);
    EXPECT_TRUE(none->isEmpty());
    EXPECT_TRUE(soundList(*l, {1, 2, 3, 4}));
    auto all = l->extractBatch(100);
    EXPECT_TRUE(soundList(*all, {1, 2, 3, 4}));
    EXPECT_TRUE(l->isEmpty());

    // Whole chunks move first, then the lowest ids of the next.
    Ids big = rangeIds(0, 3000);
    auto m = makeList(big);
    // The chunks at 0 and 1024 give 2048 ids. The remaining 452 are the lowest of the chunk at
    // 2048, namely 2048 to 2499, so that chunk is split and part ends up with three.
    auto part = m->extractBatch(2500);
    EXPECT_TRUE(soundList(*part, rangeIds(0, 2499)));
    EXPECT_TRUE(soundList(*m, rangeIds(2500, 3000)));
    EXPECT_EQ(part->_arrayCount(), 3u);
}

TEST(ZbRidList, LimitedArrays) {
    using G = std::vector<std::vector<uint64_t>>;
    // The expected groups fit a rule that closes a group after a chunk once another full chunk
    // could pass the limit: for 3000, two full chunks hold 2048 ids and 2048 + 1024 is too many. A
    // new group is opened at once, which leaves an empty one at the end if no ids follow. Limit 0
    // thus gives one chunk to a group.
    EXPECT_EQ(groups(makeList({1, 2000, 5000})->asArrayOfLimitedArraysOfNumbers(0)), (G{{1}, {2000}, {5000}, {}}));
    EXPECT_EQ(groups(makeList(rangeIds(0, 2047))->asArrayOfLimitedArraysOfNumbers(3000)), (G{range(0, 2047), {}}));
    EXPECT_EQ(groups(makeList(rangeIds(0, 3071))->asArrayOfLimitedArraysOfNumbers(3000)),
              (G{range(0, 2047), range(2048, 3071)}));
    EXPECT_EQ(groups(ZbRidList().asArrayOfLimitedArraysOfNumbers(5)), (G{{}}));
}

TEST(ZbRidList, Conversions) {
    auto l = makeList({3, 1025});
    EXPECT_EQ(l->asCommaSeparatedString(), "3,1025");
    EXPECT_EQ(ZbRidList().asCommaSeparatedString(), "");
    EXPECT_EQ(l->asArrayOfNumbers(), (Array{Value(uint64_t{3}), Value(uint64_t{1025})}));
    // The numbers compare by value, so ids stored as unsigned match the plain int values here.
    EXPECT_EQ(l->asSetOfNumbers(), (platform::ValueSet{Value(3), Value(1025)}));
    auto is = l->asIndexSet();
    EXPECT_EQ(is->count(), 2u);
    EXPECT_TRUE(is->containsIndex(1025));

    std::string d = l->description();
    EXPECT_EQ(d.substr(0, 17), "ZbRidArray at 0: ");
    EXPECT_NE(d.find("ZbRidArray at 1024: "), std::string::npos);
    EXPECT_EQ(d.substr(d.size() - 6), "3,1025");

    // Text lists: integerValue of each piece, negatives skipped, empty pieces are 0.
    struct Case {
        const char* text;
        // An empty text is one empty piece and so gives {0}, not an empty list. Leading digits are
        // enough, so 42abc is 42, and a number too large for a signed 64-bit integer stops at
        // INT64_MAX.
        Ids expect;
    } cases[] = {
        {"3,1025", {3, 1025}}, {"", {0}},         {"7,,9", {0, 7, 9}}, {" 12, -4,+5", {5, 12}},
        {"x,42abc", {0, 42}},  {"99999999999999999999", {uint64_t{INT64_MAX}}},
    };
    for (const Case& c : cases) {
        ZbRidList t;
        t.setRidsUsingList(c.text);
        EXPECT_TRUE(soundList(t, c.expect)) << c.text;
    }

    // From numbers.
    EXPECT_TRUE(soundList(*ZbRidList::listFromNumbers(Value()), {}));
    // Unlike in text lists, a negative number is not skipped here: -1 becomes UINT64_MAX. The
    // repeated 7 is kept once.
    EXPECT_TRUE(soundList(*ZbRidList::listFromNumbers(Value(Array{Value(7), Value(-1), Value(7)})), {7, UINT64_MAX}));
    EXPECT_TRUE(soundList(*ZbRidList::listFromNumbers(Value(platform::ValueSet{Value(4), Value(2.0)})), {2, 4}));
    auto idx = std::make_shared<platform::IndexSet>();
    idx->addIndex(10);
    idx->addIndex(11);
    EXPECT_TRUE(soundList(*ZbRidList::listFromNumbers(Value(idx)), {10, 11}));
    auto locked = std::make_shared<ZbLockedRidList>(l.get());
    auto plain = ZbRidList::listFromNumbers(Value(locked));
    // A locked source still gives a plain list: the cast to the locked type yields null, while the
    // ids are the same.
    EXPECT_EQ(dynamic_cast<ZbLockedRidList*>(plain.get()), nullptr);
    EXPECT_TRUE(soundList(*plain, {3, 1025}));
    ZbRidList fromIdx;
    fromIdx.setRidsUsingIndexSet(*idx);
    EXPECT_TRUE(soundList(fromIdx, {10, 11}));

    // Number variants.
    auto n = makeList({1, 2, 3});
    n->orNumbers(Value(Array{Value(9)}));
    n->diffNumbers(Value(Array{Value(1)}));
    // The steps give {1, 2, 3, 9}, then {2, 3, 9}, then {2, 9}. 50 is not in the list, and an
    // intersection does not add it.
    n->andNumbers(Value(Array{Value(2), Value(9), Value(50)}));
    EXPECT_TRUE(soundList(*n, {2, 9}));
    // A null value acts as an empty list: union and difference change nothing, while the
    // intersection further down removes everything.
    n->orNumbers(Value());
    n->diffNumbers(Value());
    EXPECT_TRUE(soundList(*n, {2, 9}));
    n->andNumbers(Value(makeList({9})));
    EXPECT_TRUE(soundList(*n, {9}));
    n->andNumbers(Value());
    EXPECT_TRUE(n->isEmpty());
}

TEST(ZbRidList, WholeChunks) {
    auto l = makeList({1, 5000});
    ZbRidArray c(2048);
    c.setRid(2050);
    l->_addArray(&c);
    EXPECT_TRUE(soundList(*l, {1, 2050, 5000}));
    EXPECT_EQ(storedCount(*l), 3u);
    ZbRidArray clash(2048);
    clash.setRid(2051);
    l->_addArray(&clash);  // a chunk already covers that start: nothing changes
    // The clashing chunk is not merged, so 2051 is not in the list. A caller with ids for a
    // covered chunk has to use orRids or setRid.
    EXPECT_TRUE(soundList(*l, {1, 2050, 5000}));
    l->_addArray(nullptr);
    // Off the grid or empty: the ids go in one by one.
    ZbRidArray odd(100);
    // Chunks in a list start at multiples of 1024, and this one covers 100 to 1123, across two of
    // them. Id 100 joins the chunk at 0, and 1123 needs a new one at 1024.
    odd.setRid(100);
    odd.setRid(1123);
    l->_addArray(&odd);
    EXPECT_TRUE(soundList(*l, {1, 100, 1123, 2050, 5000}));
    ZbRidArray none(8192);
    l->_addArray(&none);
    // The chunks start at 0, 1024, 2048 and 4096. The empty one at 8192 leaves no trace.
    EXPECT_EQ(l->_arrayCount(), 4u);

    // firstRidArray only looks, and the chunk stays in the list; the extract call below takes its
    // chunk out.
    EXPECT_EQ(l->firstRidArray()->start(), 0u);
    auto last = l->extractLastRidArray();
    EXPECT_EQ(last->start(), 4096u);
    EXPECT_FALSE(ZbRidList().extractFirstRidArray());
    EXPECT_FALSE(ZbRidList().firstRidArray());

    auto cp = l->copy();
    // A copy starts clean although l has been changed, and the later change to l must not reach
    // it.
    EXPECT_FALSE(cp->isDirty());
    EXPECT_TRUE(cp->isEqual(*l));
    l->setRid(7);
    EXPECT_FALSE(cp->isSet(7));

    ZbRidList e;
    e.setRid(1);
    e.setIsDirty(false);
    e.empty();
    // empty() sets the flag only if there were ids to remove, so the second call below leaves the
    // list clean.
    EXPECT_TRUE(e.isDirty());
    e.setIsDirty(false);
    e.empty();
    EXPECT_FALSE(e.isDirty());
}

TEST(ZbRidIter, Steps) {
    auto l = makeList({1, 2, 3});
    ZbRidIter it(l);
    EXPECT_EQ(it.count(), 3u);
    uint64_t r = 0;
    ASSERT_TRUE(it.nextRid(r));
    EXPECT_EQ(r, 1u);
    ASSERT_TRUE(it.nextRid(r));
    EXPECT_EQ(r, 2u);
    // The copy stands after 2, like the original, but reads the same list, so it will see the two
    // changes that follow.
    auto saved = it.copy();
    l->clearRid(3);
    l->setRid(2000);
    ASSERT_TRUE(it.nextRid(r));
    // 3 was cleared after the iterator had passed 2, so it must not be answered from a word read
    // earlier. The search goes on into the new chunk at 1024.
    EXPECT_EQ(r, 2000u);
    EXPECT_FALSE(it.nextRid(r));
    EXPECT_TRUE(it.atEnd());
    ASSERT_TRUE(saved->nextRid(r));  // the copy keeps its own place
    EXPECT_EQ(r, 2000u);
    it.gotoRid(0);
    ASSERT_TRUE(it.nextRid(r));
    EXPECT_EQ(r, 1u);
    it.gotoRid(3);
    // 3 is no longer a member, so the step from there finds the next one. The end is then reported
    // as a null value, which cannot be mistaken for id 0.
    EXPECT_EQ(it.nextRidAsNumber(), Value(2000));
    EXPECT_TRUE(it.nextRidAsNumber().isNull());
    it.reset();
    // After reset the iterator has no list, though l still has ids, and acts like the
    // default-constructed one below: nothing to answer and a count of 0.
    EXPECT_FALSE(it.nextRid(r));
    EXPECT_EQ(it.count(), 0u);
    ZbRidIter detached;
    EXPECT_FALSE(detached.nextRid(r));
    detached.gotoRid(5);
    EXPECT_FALSE(detached.nextRid(r));

    // A list that is empty at first and then filled: the cursor, at its end, stays there.
    auto e = std::make_shared<ZbRidList>();
    ZbRidIter ie(e);
    EXPECT_FALSE(ie.nextRid(r));
    e->setRid(4);
    // Reaching the end is remembered, so an id added later is not found until gotoBegin or gotoRid
    // moves the cursor.
    EXPECT_FALSE(ie.nextRid(r));
    ie.gotoBegin();
    ASSERT_TRUE(ie.nextRid(r));
    EXPECT_EQ(r, 4u);
}
