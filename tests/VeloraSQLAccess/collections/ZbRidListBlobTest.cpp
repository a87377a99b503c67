// The rid-list blob, from byte vectors written out by hand.

#include "RidTestSupport.h"
#include "ZbVarint.h"

using namespace ridtest;
using platform::Data;

namespace {

// The header that every blob here starts with: version 1, number of ids, number of chunks, each a
// varint. An empty list has nothing after it.
Data blobEmpty() { return bytes({0x01, 0x00, 0x00}); }

// A chunk record is start, count and 32 words, each word stored plus 1. Id 5 is bit 5 of word 0,
// so the word is 32 and its byte 33 = 0x21; a zero word is the byte 0x01.
Data blobFive() {  // {5}
    Data d = bytes({0x01, 0x01, 0x01, 0x00, 0x01, 0x21});
    appendRepeat(d, 0x01, 31);
    return d;
}

// 0x80 0x08 is 1024, once as the total and once as the chunk's count. A chunk whose count is 1024
// has no words after it.
Data blobFull() { return bytes({0x01, 0x80, 0x08, 0x01, 0x00, 0x80, 0x08}); }  // 0 .. 1023

// The unknown count is 0xFFFFFFFF, five bytes as a varint. Without the count 1024 the words must
// be written even though all bits are set, and 0xFFFFFFFF plus 1 wraps to 0 in 32 bits, hence 32
// bytes of 0x00.
Data blobFullUnknown() {  // 0 .. 1023 with unknown counts
    Data d = bytes({0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F});
    appendRepeat(d, 0x00, 32);
    return d;
}

// Id 3 gives word 8, stored as 0x09. Id 1025 is bit 1 of the chunk starting at 1024 (0x80 0x08),
// so its word is 2, stored as 0x03.
Data blobSparse() {  // {3, 1025}
    Data d = bytes({0x01, 0x02, 0x02, 0x00, 0x01, 0x09});
    appendRepeat(d, 0x01, 31);
    append(d, {0x80, 0x08, 0x01, 0x03});
    appendRepeat(d, 0x01, 31);
    return d;
}

// Bit 31 alone is 0x80000000, stored as 0x80000001 in five bytes. In the last chunk, starting at
// 4096, word 0 is full and wraps to the single byte 0x00, next to a count of 32 (0x20).
Data blobMulti() {  // {31} u {1024 .. 2047} u {0..31 of 4096}: three chunks, one full
    Data d = bytes({0x01, 0xA1, 0x08, 0x03});  // 1 + 1024 + 32 = 1057
    append(d, {0x00, 0x01, 0x81, 0x80, 0x80, 0x80, 0x08});
    appendRepeat(d, 0x01, 31);
    append(d, {0x80, 0x08, 0x80, 0x08});
    append(d, {0x80, 0x20, 0x20, 0x00});
    appendRepeat(d, 0x01, 31);
    return d;
}

// The start is 2^64 - 1024, a ten-byte varint. The only id is the last bit of the last word, so
// the 31 zero words come first this time.
Data blobTop() {  // {2^64 - 1}
    Data d = bytes({0x01, 0x01, 0x01, 0x80, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x01});
    appendRepeat(d, 0x01, 31);
    append(d, {0x81, 0x80, 0x80, 0x80, 0x08});
    return d;
}

Ids multiIds() {
    Ids s{31};
    for (uint64_t r = 1024; r < 2048; ++r) s.insert(r);
    for (uint64_t r = 4096; r < 4128; ++r) s.insert(r);
    return s;
}

Ids fullIds() {
    Ids s;
    for (uint64_t r = 0; r < 1024; ++r) s.insert(r);
    return s;
}

}  // namespace

// A varint holds 7 bits a byte, lowest first, with the top bit set on every byte but the last. For
// example 300 = 44 + 2 * 128 becomes 0xAC 0x02.
TEST(ZbVarint, Forms) {
    struct Case {
        uint64_t v;
        Data b;
    } cases[] = {
        {0, bytes({0x00})},
        {127, bytes({0x7F})},
        {128, bytes({0x80, 0x01})},
        {300, bytes({0xAC, 0x02})},
        {1024, bytes({0x80, 0x08})},
        {4294967295u, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
        {UINT64_MAX, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
    };
    for (const Case& c : cases) {
        Data out;
        appendVarint(out, c.v);
        EXPECT_EQ(out, c.b) << c.v;
        const uint8_t* p = c.b.data();
        uint64_t v = 0;
        ASSERT_TRUE(readVarint(p, c.b.data() + c.b.size(), v));
        EXPECT_EQ(v, c.v);
        // The reader must also leave the pointer right behind the varint, because the next field
        // is read from there.
        EXPECT_EQ(p, c.b.data() + c.b.size());
    }
    // Longer than needed is fine; more than 64 bits or a cut varint is not.
    struct Bad {
        Data b;
        bool ok;
        uint64_t v;
    } reads[] = {
        {bytes({0x85, 0x80, 0x00}), true, 5},
        {bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}), false, 0},
        {bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}), false, 0},
        {bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}), true, 0},
        {bytes({0x80}), false, 0},
        {bytes({}), false, 0},
    };
    // In the table, nine bytes carry 63 bits, so a tenth may add only bit 63: 0x01 fits and 0x02
    // does not. Further bytes are accepted as long as they add nothing but zero bits, which is why
    // the two eleven-byte cases differ in their last byte alone.
    for (const Bad& c : reads) {
        const uint8_t* p = c.b.data();
        uint64_t v = 99;
        EXPECT_EQ(readVarint(p, c.b.data() + c.b.size(), v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.v);
        }
    }
}

// The word coders (raw stores, 8-byte loads) against the byte-by-byte ones,
// on every length boundary and on bytes that are not varints of 5 bytes.
TEST(ZbVarint, WordCodersAgreeWithTheGeneralOnes) {
    std::vector<uint32_t> values{0, 1, 0x7F, 0xFFFFFFFFu, 0x12345678u};
    // The length grows at 2^7, 2^14, 2^21 and 2^28; each boundary is tried with the value below
    // it, the value itself and the one above.
    for (unsigned k = 7; k < 32; k += 7) values.insert(values.end(), {(1u << k) - 1, 1u << k, (1u << k) + 1});
    std::mt19937_64 rng(5);
    for (int k = 0; k < 2000; ++k) values.push_back(static_cast<uint32_t>(rng() >> (rng() % 33)));
    for (uint32_t v : values) {
        Data want;
        appendVarint(want, v);
        // A 32-bit value needs at most 5 bytes. The rest of the buffer is room for coders that
        // load or store more than the varint itself.
        uint8_t buf[16];
        ASSERT_EQ(static_cast<size_t>(putVarint32(buf, v) - buf), want.size()) << v;
        ASSERT_TRUE(std::equal(want.begin(), want.end(), buf)) << v;
        uint64_t got = 0;
        ASSERT_EQ(getVarint35(buf, got), want.size()) << v;
        ASSERT_EQ(got, v);
    }
    for (int k = 0; k < 20000; ++k) {
        uint8_t buf[16];
        // Three bytes in four get the continuation bit forced on and the others have it by chance,
        // so about 7 in 8 continue. That makes varints of more than 5 bytes common.
        for (uint8_t& b : buf) b = static_cast<uint8_t>(rng() % 4 ? rng() | 0x80 : rng());
        const uint8_t* p = buf;
        uint64_t slow = 0, fast = 0;
        bool ok = readVarint(p, buf + sizeof buf, slow);
        // getVarint35 returns the length, or 0 when it does not handle the bytes; 5 bytes of 7
        // bits are its 35. A 0 is not an error by itself: the general reader may still accept a
        // longer form, so callers have to fall back to it.
        unsigned len = getVarint35(buf, fast);
        if (len) {
            ASSERT_TRUE(ok);
            ASSERT_EQ(fast, slow);
            ASSERT_EQ(buf + len, p);
        } else {
            ASSERT_TRUE(!ok || p - buf > 5);
        }
    }
    // Overlong words in a chunk record, near the end of the bytes and not.
    for (size_t pad : {0, 20}) {
        // The first word is 0x21 stretched to seven bytes, too long for the 5-byte reader, and
        // still means id 5. Then come 30 one-words, of which pad / 2 take two bytes, and a last
        // one in three bytes: 32 words either way, with 33 or 43 bytes after the first word.
        Data d = bytes({0x01, 0x01, 0x01, 0x00, 0x01, 0xA1, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00});
        appendRepeat(d, 0x01, 30 - pad / 2);
        for (size_t k = 0; k < pad / 2; ++k) append(d, {0x81, 0x00});
        append(d, {0x81, 0x80, 0x00});
        auto l = ZbRidList::initWithData(&d);
        ASSERT_TRUE(l);
        EXPECT_EQ(idsOf(*l), Ids{5});
    }
}

TEST(ZbRidListBlob, HandWrittenVectors) {
    Ids five{5}, sparse{3, 1025}, top{UINT64_MAX};
    std::shared_ptr<ZbRidList> unknownFull = makeList({});
    {
        Ids lo, hi;
        for (uint64_t r = 0; r < 512; ++r) lo.insert(r);
        for (uint64_t r = 512; r < 1024; ++r) hi.insert(r);
        unknownFull = makeList(lo);
        // Joining the two halves sets all 1024 bits but leaves the counts unknown. Building the
        // list from all ids at once would give known counts and the short blob instead.
        unknownFull->orRids(makeList(hi).get());
    }
    struct Case {
        const char* name;
        std::shared_ptr<ZbRidList> list;
        Data blob;
        Ids ids;
        uint64_t count;
    } cases[] = {
        {"empty", std::make_shared<ZbRidList>(), blobEmpty(), {}, 0},
        {"single", makeList(five), blobFive(), five, 1},
        {"full chunk", makeList(fullIds()), blobFull(), fullIds(), 1024},
        {"full chunk, counts unknown", unknownFull, blobFullUnknown(), fullIds(), ZbRidCountUnknown},
        {"sparse", makeList(sparse), blobSparse(), sparse, 2},
        {"multi-chunk", makeList(multiIds()), blobMulti(), multiIds(), 1057},
        {"top of range", makeList(top), blobTop(), top, 1},
    };
    // Each vector is checked in both directions. The stored count and the re-encoding are looked
    // at before soundList, since counting would replace an unknown count.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.list->encodeAsData(), c.blob);
        auto locked = std::make_shared<ZbLockedRidList>(c.list.get());
        EXPECT_EQ(locked->encodeAsData(), c.blob);
        auto read = ZbRidList::initWithData(&c.blob);
        ASSERT_TRUE(read);
        EXPECT_FALSE(read->isDirty());
        EXPECT_EQ(storedCount(*read), c.count);  // kept as stored, unknown included
        EXPECT_EQ(read->encodeAsData(), c.blob);
        EXPECT_TRUE(soundList(*read, c.ids));
        // Equality goes by the ids: a list read with unknown counts equals one built with known
        // counts.
        EXPECT_TRUE(read->isEqual(*makeList(c.ids)));
    }
    // The sizes check the vectors themselves: 37 is 3 header bytes, start, count and 32 words; the
    // top blob's 50 is 3 + 10 + 1 + 31 + 5.
    EXPECT_EQ(blobFive().size(), 37u);
    EXPECT_EQ(blobSparse().size(), 72u);
    EXPECT_EQ(blobTop().size(), 50u);
}

TEST(ZbRidListBlob, NothingAndWrongVersions) {
    // A null pointer means there is no stored blob and gives an empty list. Data of zero length,
    // further down, is a blob that lacks its version and gives null.
    auto none = ZbRidList::initWithData(nullptr);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
    Data v2 = bytes({0x02, 0x00, 0x00});
    EXPECT_FALSE(ZbRidList::initWithData(&v2));
    Data v0 = bytes({0x00});
    EXPECT_FALSE(ZbRidList::initWithData(&v0));
    Data nothing;
    EXPECT_FALSE(ZbRidList::initWithData(&nothing));
}

// Every strict prefix of a valid blob is refused without reading past it.
TEST(ZbRidListBlob, TruncatedBlobsGiveNothing) {
    for (const Data& full : {blobFive(), blobFull(), blobFullUnknown(), blobSparse(), blobMulti(), blobTop()}) {
        for (size_t n = 0; n < full.size(); ++n) {
            // In the blobs of several chunks some cuts fall after a complete chunk. Those must
            // give null too, not a shorter list, because the header's chunk count promises more.
            Data cut(full.begin(), full.begin() + static_cast<long>(n));
            EXPECT_FALSE(ZbRidList::initWithData(&cut)) << n << " of " << full.size();
        }
    }
}

TEST(ZbRidListBlob, UntrustedStructure) {
    // A chunk count far beyond what the bytes can hold: refused, nothing reserved.
    Data huge = bytes({0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x80, 0x08});
    // The chunk count decodes to 2^64 - 1 while a single three-byte record follows, so any
    // reservation has to be bounded by the bytes left.
    EXPECT_FALSE(ZbRidList::initWithData(&huge));

    // Appends a record with ids in word 0 only. Count and word go out as single bytes, so the
    // count must stay below 128 and word0 below 127.
    auto chunkRecord = [](Data& d, std::initializer_list<int> startVarint, int countByte, int word0) {
        append(d, startVarint);
        d.push_back(static_cast<uint8_t>(countByte));
        d.push_back(static_cast<uint8_t>(word0 + 1));
        appendRepeat(d, 0x01, 31);
    };
    struct Case {
        const char* name;
        Data blob;
        Ids ids;
    } cases[5];
    // Out of order: 2048 then 0.
    cases[0].name = "out of order";
    cases[0].blob = bytes({0x01, 0x02, 0x02});
    chunkRecord(cases[0].blob, {0x80, 0x10}, 1, 1);
    chunkRecord(cases[0].blob, {0x00}, 1, 1);
    cases[0].ids = {0, 2048};
    // Two chunks of one start.
    cases[1].name = "duplicate start";
    cases[1].blob = bytes({0x01, 0x02, 0x02});
    chunkRecord(cases[1].blob, {0x00}, 1, 1);
    // Word 1 is id 0 and word 2 is id 1. Both records belong to one chunk, and the list must hold
    // the union instead of the last one read.
    chunkRecord(cases[1].blob, {0x00}, 1, 2);
    cases[1].ids = {0, 1};
    // An empty chunk.
    cases[2].name = "empty chunk";
    cases[2].blob = bytes({0x01, 0x01, 0x02});
    chunkRecord(cases[2].blob, {0x00}, 0, 0);
    chunkRecord(cases[2].blob, {0x80, 0x08}, 1, 1);
    cases[2].ids = {1024};
    // A start off the grid, overlapping the next chunk.
    cases[3].name = "unaligned";
    cases[3].blob = bytes({0x01, 0x02, 0x02});
    // Bits count from the stored start, so bit 0 here is id 10. A chunk at 10 would reach up to
    // 1033, across two aligned chunks, so its ids have to be moved to the chunks they belong to.
    chunkRecord(cases[3].blob, {0x0A}, 1, 1);      // start 10: id 10
    chunkRecord(cases[3].blob, {0x00}, 1, 1 << 5);  // start 0: id 5
    cases[3].ids = {5, 10};
    // Counts that disagree with the bits.
    cases[4].name = "wrong counts";
    cases[4].blob = bytes({0x01, 0x07, 0x01});
    // The header says 7 and the chunk 9, but word 3 holds two ids; the bits decide.
    chunkRecord(cases[4].blob, {0x00}, 0x09, 3);
    cases[4].ids = {0, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = ZbRidList::initWithData(&c.blob);
        ASSERT_TRUE(l);
        EXPECT_TRUE(soundList(*l, c.ids));
        auto other = makeList({1, 10, 2048});
        // The union runs on a copy, so l is still as it was read when it is compared below. Ids 1,
        // 10 and 2048 fall into chunks that the cases fill, where misplaced or doubled chunks
        // would show up as wrong ids.
        auto u = l->copy();
        u->orRids(other.get());
        Ids expect = c.ids;
        expect.insert({1, 10, 2048});
        EXPECT_TRUE(soundList(*u, expect));
        EXPECT_TRUE(l->isEqual(*makeList(c.ids)));
    }
    // A count of 1024 at the top: the whole top chunk.
    Data topFull = bytes({0x01, 0x80, 0x08, 0x01, 0x80, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x80, 0x08});
    auto tf = ZbRidList::initWithData(&topFull);
    ASSERT_TRUE(tf);
    EXPECT_EQ(tf->count(), 1024u);
    EXPECT_TRUE(tf->isSet(UINT64_MAX));
    // The chunk starts at 2^64 - 1024, and its start plus 1024 wraps to 0. Range checks on the top
    // chunk therefore have to work with the last id, start + 1023.
    EXPECT_EQ(tf->firstRid(), UINT64_MAX - 1023);
}

TEST(ZbRidListBlob, RoundTripsOfEveryKindOfList) {
    std::mt19937_64 rng(5);
    for (int round = 0; round < 200; ++round) {
        Ids ids = randomIds(rng, round);
        auto l = makeList(ids);
        if (round % 3 == 1) l->orRids(makeList(randomIds(rng, round + 1)).get());
        // Intersecting with an equal list keeps the ids but sends the list through the
        // intersection code first. The other rounds leave it as built or join it with a second
        // list.
        if (round % 3 == 2) l->andRids(makeList(ids).get());
        Ids now = idsOf(*l);
        Data d = l->encodeAsData();
        auto back = ZbRidList::initWithData(&d);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->encodeAsData(), d);  // before count() fills in unknown counts
        EXPECT_TRUE(soundList(*back, now));
    }
}
