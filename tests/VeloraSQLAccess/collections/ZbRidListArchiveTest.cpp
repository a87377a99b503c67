// The keyed-archive form of row-id lists, written by our archiver and by hand
// in the forms a stored archive may hold.

#include "KeyedArchiver.h"
#include "KeyedUnarchiver.h"
#include "PropertyList.h"
#include "RidTestSupport.h"
#include "ZbVarint.h"

using namespace ridtest;
using platform::Array;
using platform::Data;
using platform::Dictionary;
using platform::Value;
using platform::uidValue;

namespace {

// Runs the whole read path on a property list: class names are mapped first because the unarchiver
// needs them when it meets the root object. A decode that yields nothing becomes a null Value, so
// a caller testing isNull() cannot tell a failed decode from a root that decoded to null; tests
// that care build their own unarchiver and look at failed().
Value decodeRoot(const Value& plist) {
    platform::KeyedUnarchiver u(plist);
    ZbRidList::mapArchiveClassNames(u);
    std::optional<Value> v = u.decodeTopLevelObjectForKey("root");
    return v ? *v : Value();
}

// The same path for serialized archive bytes, as the archiver returns them. The two overloads must
// register the same names, or hand-built and archived lists would be read under different rules.
Value decodeRoot(const Data& bytes) {
    platform::KeyedUnarchiver u(bytes);
    ZbRidList::mapArchiveClassNames(u);
    std::optional<Value> v = u.decodeTopLevelObjectForKey("root");
    return v ? *v : Value();
}

// The class entry of a keyed archive: the class's own name, then its chain of ancestors up to
// NSObject. The chain holds just the one name and the root class, so a decoder that tries
// ancestors finds no other list class here.
Value classRecord(const char* name) { return Value(Dictionary{{"$classname", Value(name)}, {"$classes", Value(Array{Value(name), Value("NSObject")})}}); }

// An archive whose root is objects[1]; objects[0] is "$null".
Value archive(Array objects) {
    // Putting "$null" in front shifts every object by one: element k of the argument is reached as
    // uidValue(k + 1). The hand-written arrays below count from 1 for this reason.
    objects.insert(objects.begin(), Value("$null"));
    // The smallest envelope a keyed unarchiver accepts as its own. "$top" points "root" at object
    // 1, so the object under test has to be the first element passed in.
    return Value(Dictionary{{"$archiver", Value("NSKeyedArchiver")},
                            {"$version", Value(100000)},
                            {"$top", Value(Dictionary{{"root", uidValue(1)}})},
                            {"$objects", Value(std::move(objects))}});
}

// Raw chunk words as the keyed "data" holds them: varints, no plus 1.
Data rawWords(std::initializer_list<std::pair<unsigned, uint32_t>> set) {
    // A chunk has 32 words of 32 bits, 1024 ids in all, and each word is written even when it is
    // zero. So {{0, 0x5}} gives the byte 0x05 followed by 31 bytes 0x00, where the blob form would
    // give 0x06 and 31 bytes 0x01.
    uint32_t w[32] = {};
    for (auto [k, v] : set) w[k] = v;
    Data d;
    for (uint32_t x : w) appendVarint(d, x);
    return d;
}

}  // namespace

// Archives lists and reads them back, both plain and locked, comparing ids as well as the exact
// encoding. The generator has a fixed seed, so a failing round can be repeated.
TEST(ZbRidListArchive, RoundTrips) {
    std::mt19937_64 rng(8);
    for (int round = 0; round < 20; ++round) {
        Ids ids = randomIds(rng, round);
        auto plain = makeList(ids);
        // A union can leave a list without a known count. Doing this in odd rounds makes sure the
        // archive carries that state too, not just exact counts.
        if (round % 2) plain->orRids(makeList(randomIds(rng, round + 2)).get());  // unknown counts too
        Ids now = idsOf(*plain);
        std::optional<Data> bytes = platform::KeyedArchiver::archivedDataWithRootObject(Value(plain));
        ASSERT_TRUE(bytes);
        Value back = decodeRoot(*bytes);
        ASSERT_EQ(back.kind(), Value::Kind::RidList);
        auto l = back.objectAs<ZbRidList>();
        // Compared before soundList runs, because counting fills in an unknown count and the
        // encoding would then differ from the one that was stored.
        EXPECT_EQ(l->encodeAsData(), plain->encodeAsData());  // count field kept as it was
        EXPECT_TRUE(soundList(*l, now));

        // The wrapper goes through the archiver under its own class. Casting the result to
        // ZbLockedRidList is the real check: a plain list with the same ids would give null here
        // and fail.
        auto locked = std::make_shared<ZbLockedRidList>(plain.get());
        bytes = platform::KeyedArchiver::archivedDataWithRootObject(Value(locked));
        ASSERT_TRUE(bytes);
        auto lb = decodeRoot(*bytes).objectAs<ZbLockedRidList>();
        ASSERT_TRUE(lb);
        EXPECT_TRUE(soundList(*lb, now));
    }
    // The archive records the list under "ZbRidList" with its blob under "data".
    auto five = makeList({5});
    std::optional<Data> fiveBytes = platform::KeyedArchiver::archivedDataWithRootObject(Value(five));
    ASSERT_TRUE(fiveBytes);
    Value plist = platform::propertyListFromData(*fiveBytes);
    // The position of an object in "$objects" is the archiver's choice, so the loop looks through
    // all of them instead of indexing. Strings such as "$null" pass through the same loop, hence
    // the isData() test before data() is called.
    const Array& objects = plist.dictionary().get("$objects").array();
    bool named = false, blob = false;
    for (const Value& o : objects) {
        named |= o.dictionary().get("$classname") == Value("ZbRidList");
        blob |= o.isData() && o.data() == five->encodeAsData();
    }
    EXPECT_TRUE(named);
    EXPECT_TRUE(blob);

    // A locked list archive still reads where only the plain list is known.
    auto locked = std::make_shared<ZbLockedRidList>(five.get());
    Data lbytes = *platform::KeyedArchiver::archivedDataWithRootObject(Value(locked));
    platform::KeyedUnarchiver u(lbytes);
    // Registers a factory for the plain name alone and does not call mapArchiveClassNames, which
    // would make the locked name known as well. Decoding must therefore get from the locked object
    // to this factory.
    u.setClassForClassName([](platform::KeyedUnarchiver& c) { return Value(ZbRidList::initWithCoder(c)); }, "ZbRidList");
    std::optional<Value> v = u.decodeTopLevelObjectForKey("root");
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->objectAs<ZbRidList>()->isEqual(*five));
}

// "data" stored inline, as a data object, or as a mutable-data object.
TEST(ZbRidListArchive, BlobInEveryStoredForm) {
    Data blob = makeList({3, 1025})->encodeAsData();
    // The four archives hold the same blob and differ only in where it sits. Here the bytes are
    // the value of "data" itself, and object 2 is the class record.
    Value inlineForm = archive({Value(Dictionary{{"data", Value(blob)}, {"$class", uidValue(2)}}), classRecord("ZbRidList")});
    // "data" is a reference to object 2, which is the raw bytes; the class record moves to 3.
    Value objectForm = archive({Value(Dictionary{{"data", uidValue(2)}, {"$class", uidValue(3)}}), Value(blob), classRecord("ZbRidList")});
    // "data" refers to an object of class NSMutableData that keeps its bytes under "NS.data", so
    // the reader has one more level to unwrap.
    Value mutableForm = archive({Value(Dictionary{{"data", uidValue(2)}, {"$class", uidValue(4)}}),
                                 Value(Dictionary{{"NS.data", Value(blob)}, {"$class", uidValue(3)}}),
                                 classRecord("NSMutableData"), classRecord("ZbRidList")});
    // The blob is inline again, but the class name carries a prefix. The mapping has to lead this
    // name to the same list class.
    Value prefixed = archive({Value(Dictionary{{"data", Value(blob)}, {"$class", uidValue(2)}}), classRecord("VEMB_PRISMARA_ZbRidList")});
    for (const Value& a : {inlineForm, objectForm, mutableForm, prefixed}) {
        auto l = decodeRoot(a).objectAs<ZbRidList>();
        ASSERT_TRUE(l);
        EXPECT_TRUE(soundList(*l, {3, 1025}));
    }
}

// Reads lists stored as an array of chunk objects instead of one blob. It covers the ways a chunk
// can give its words and what becomes of the list's own count.
TEST(ZbRidListArchive, OlderFormWithChunks) {
    // count 3 as stored; one chunk with raw words in "data", one with an
    // "array" of numbers, one full chunk without words.
    Value chunkData = Value(Dictionary{{"startOffset", Value(0)}, {"count", Value(2)}, {"data", uidValue(6)}, {"$class", uidValue(5)}});
    // This chunk lists its words as numbers 0, 0, 0x80000000. The last is word 2 with bit 31 set,
    // so the id is 2048 + 2 * 32 + 31 = 2143. Three numbers are enough here; the words not listed
    // count as zero.
    Value chunkArray = Value(Dictionary{{"startOffset", Value(2048)}, {"count", Value(1)}, {"array", uidValue(7)}, {"$class", uidValue(5)}});
    // A count of 1024 means every bit is set, so neither "data" nor "array" is present and the
    // reader must fill the chunk from the count alone.
    Value chunkFull = Value(Dictionary{{"startOffset", Value(4096)}, {"count", Value(1024)}, {"$class", uidValue(5)}});
    // The trailing numbers are the object numbers that the uidValue calls use. Adding an entry in
    // the middle means renumbering what follows and each reference to it.
    Array objects = {
        Value(Dictionary{{"count", Value(3)}, {"array", uidValue(2)}, {"$class", uidValue(9)}}),  // 1
        Value(Dictionary{{"NS.objects", Value(Array{uidValue(3), uidValue(4), uidValue(8)})}, {"$class", uidValue(10)}}),  // 2
        chunkData,                                                                                  // 3
        chunkArray,                                                                                 // 4
        classRecord("ZbRidArray"),                                                                  // 5
        Value(rawWords({{0, 0x5}})),                                                                // 6: ids 0, 2
        Value(Dictionary{{"NS.objects", Value(Array{uidValue(11), uidValue(11), uidValue(12)})}, {"$class", uidValue(10)}}),  // 7
        chunkFull,                                                                                  // 8
        classRecord("ZbRidList"),                                                                   // 9
        classRecord("NSArray"),                                                                     // 10
        Value(0),                                                                                   // 11
        Value(0x80000000u),                                                                         // 12
    };
    auto l = decodeRoot(archive(objects)).objectAs<ZbRidList>();
    ASSERT_TRUE(l);
    Ids expect{0, 2, 2048 + 95};
    // The full chunk at 4096 covers 4096 to 5119. With 2 ids from the first chunk and 1 from the
    // second this makes 1027.
    for (uint64_t r = 4096; r < 5120; ++r) expect.insert(r);
    EXPECT_EQ(storedCount(*l), ZbRidCountUnknown);  // 3 disagrees with the 1027 ids
    EXPECT_TRUE(soundList(*l, expect));

    // With a count that matches, it is kept as stored.
    Array two = {
        Value(Dictionary{{"count", Value(2)}, {"array", uidValue(2)}, {"$class", uidValue(5)}}),
        Value(Dictionary{{"NS.objects", Value(Array{uidValue(3)})}, {"$class", uidValue(6)}}),
        Value(Dictionary{{"startOffset", Value(0)}, {"count", Value(-1)}, {"data", Value(rawWords({{0, 0x5}}))}, {"$class", uidValue(4)}}),
        classRecord("ZbRidArray"),
        classRecord("ZbRidList"),
        classRecord("NSMutableArray"),
    };
    // The chunk's own count is -1 here, but its word 0x5 has bits 0 and 2 set. Those two ids are
    // what the list's count of 2 has to agree with.
    auto t = decodeRoot(archive(two)).objectAs<ZbRidList>();
    ASSERT_TRUE(t);
    EXPECT_EQ(storedCount(*t), 2u);
    EXPECT_TRUE(soundList(*t, {0, 2}));
}

// An unexpected version is treated differently from damaged bytes: the list alone becomes null,
// while the unarchiver does not fail and the objects around it survive. Turning this into a
// failure would lose the whole dictionary.
TEST(ZbRidListArchive, ABlobOfAnotherVersionIsAMissingList) {
    // A dictionary holding a list whose blob is of version 2, and a number.
    for (const char* cls : {"ZbRidList", "ZbLockedRidList"}) {
        // The leading varints are 2, 128 and 0. The last two blobs end right after the version, so
        // the version has to be judged before the rest of the header is read, or they would count
        // as cut blobs.
        for (Data blob : {bytes({0x02, 0x00, 0x00}), bytes({0x80, 0x01}), bytes({0x00})}) {
            Array objects = {
                Value(Dictionary{{"NS.keys", Value(Array{uidValue(2), uidValue(3)})},
                                 {"NS.objects", Value(Array{uidValue(4), uidValue(6)})},
                                 {"$class", uidValue(7)}}),                                  // 1
                Value("list"),                                                               // 2
                Value("n"),                                                                  // 3
                Value(Dictionary{{"data", Value(blob)}, {"$class", uidValue(5)}}),           // 4
                classRecord(cls),                                                            // 5
                Value(7),                                                                    // 6
                classRecord("NSDictionary"),                                                 // 7
            };
            // Built here instead of through decodeRoot because failed() must be checked: a null
            // list with failed() set would be the other outcome.
            platform::KeyedUnarchiver u(archive(objects));
            ZbRidList::mapArchiveClassNames(u);
            std::optional<Value> root = u.decodeTopLevelObjectForKey("root");
            ASSERT_TRUE(root) << cls;
            EXPECT_FALSE(u.failed()) << cls;
            EXPECT_TRUE(root->dictionary().get("list").isNull()) << cls;
            // The neighbouring number shows that decoding went on past the missing list.
            EXPECT_EQ(root->dictionary().get("n"), Value(7)) << cls;
        }
    }
}

// Here the bytes claim no other version, they simply cannot be read, and the whole decode fails.
// The three blobs are one missing its last word, one with no bytes, and one whose version varint
// never ends.
TEST(ZbRidListArchive, UnreadableArchivesGiveNothing) {
    Data cut = makeList({5})->encodeAsData();
    cut.pop_back();
    for (const Data& bad : {cut, Data{}, bytes({0x80})}) {
        for (const char* cls : {"ZbRidList", "ZbLockedRidList"}) {
            Value a = archive({Value(Dictionary{{"data", Value(bad)}, {"$class", uidValue(2)}}), classRecord(cls)});
            platform::KeyedUnarchiver u(a);
            ZbRidList::mapArchiveClassNames(u);
            EXPECT_FALSE(u.decodeTopLevelObjectForKey("root")) << cls;
            EXPECT_TRUE(u.failed());
        }
    }
    Data v2 = bytes({0x02, 0x00, 0x00});
    // A locked list decoded directly: nothing, never a locked list without an inner list.
    Value a = archive({Value(Dictionary{{"data", Value(v2)}, {"$class", uidValue(2)}}), classRecord("ZbLockedRidList")});
    platform::KeyedUnarchiver u(a);
    u.setClassForClassName(
        [](platform::KeyedUnarchiver& c) {
            // The check sits inside the factory because this is where the return value of
            // initWithCoder can be seen. The factory passes a missing list on as a null Value, so
            // no empty shared_ptr is wrapped.
            auto l = ZbLockedRidList::initWithCoder(c);
            EXPECT_FALSE(l);
            return l ? Value(l) : Value();
        },
        "ZbLockedRidList");
    u.decodeTopLevelObjectForKey("root");

    // Chunk words that end early, and an element that is not a chunk.
    Array shortWords = {
        Value(Dictionary{{"count", Value(1)}, {"array", uidValue(2)}, {"$class", uidValue(5)}}),
        Value(Dictionary{{"NS.objects", Value(Array{uidValue(3)})}, {"$class", uidValue(6)}}),
        Value(Dictionary{{"startOffset", Value(0)}, {"count", Value(1)}, {"data", Value(bytes({0x01, 0x00}))}, {"$class", uidValue(4)}}),
        classRecord("ZbRidArray"),
        classRecord("ZbRidList"),
        classRecord("NSArray"),
    };
    // The chunk's "data" holds two varints where 32 are needed. Unlike the short "array" of
    // numbers above, short word data makes the list unreadable.
    EXPECT_TRUE(decodeRoot(archive(shortWords)).isNull());
    Array notChunks = {
        Value(Dictionary{{"count", Value(1)}, {"array", uidValue(2)}, {"$class", uidValue(3)}}),
        Value(Dictionary{{"NS.objects", Value(Array{uidValue(5)})}, {"$class", uidValue(4)}}),
        classRecord("ZbRidList"),
        classRecord("NSArray"),
        Value("text"),
    };
    // Object 5 is a string in the place of a chunk; the list is given up instead of being read
    // without that element.
    EXPECT_TRUE(decodeRoot(archive(notChunks)).isNull());
    // An unknown chunk class is not decoded at all.
    Array unknown = shortWords;
    // Element 3 becomes object 4 once "$null" is in front, and object 4 is the class record the
    // chunk refers to.
    unknown[3] = classRecord("SomethingElse");
    EXPECT_TRUE(decodeRoot(archive(unknown)).isNull());
}

// Chunks are archived as objects of their own, once full and once with just their two outermost
// ids: 3072 is bit 0 of word 0 and 4095 is bit 31 of word 31, so a shifted or dropped word would
// show.
TEST(ZbRidArrayArchive, ChunkRoundTrip) {
    for (bool full : {false, true}) {
        ZbRidArray c(3072);
        if (full) {
            c._setAllRids();
        } else {
            c.setRid(3072);
            c.setRid(4095);
        }
        auto obj = std::make_shared<ZbRidArrayObject>(c);
        std::optional<Data> bytes = platform::KeyedArchiver::archivedDataWithRootObject(Value(obj));
        ASSERT_TRUE(bytes);
        auto back = decodeRoot(*bytes).objectAs<ZbRidArrayObject>();
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->chunk.isEqual(c));
        // The stored count is compared by itself, so that a chunk with the right ids but a changed
        // count does not pass.
        EXPECT_EQ(back->chunk.m_ridCount, c.m_ridCount);
    }
}
