/*
 * Checks keyed archives in both directions. Reading is tested first on stored fixtures and on
 * trees built by hand, where a flat list of objects refers to itself by index and damaged graphs
 * must be refused. Writing is tested by reading the result back and by looking at the raw property
 * list. Class decoders, set on one unarchiver or registered for the whole process, turn stored
 * records into values, and a decoder can fail the whole decode.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "KeyedArchiver.h"
#include "Files.h"
#include "KeyedUnarchiver.h"
#include "PropertyList.h"

using namespace platform;

namespace {

std::string fixture(const char* name) { return std::string(VE_TEST_DATA_DIR) + "/" + name; }

// Dereferences the result directly, so the fixture has to exist and stay within 1 MiB.
Data fixtureBytes(const char* name) { return *readFileBytes(fixture(name), 1 << 20); }

// An archivable class of the kind later layers add.
class TestPoint final : public Object, public KeyedArchiving {
public:
    TestPoint(int64_t x, double y, Data tag) : x(x), y(y), tag(std::move(tag)) {}
    int64_t x;
    double y;
    Data tag;
    // The names run from the class itself to its base, and the archiver stores them as the
    // $classes of the record.
    std::vector<std::string> classHierarchyForArchiver() const override { return {"TestPoint", "NSObject"}; }
    void encodeWithCoder(KeyedArchiver& coder) const override {
        coder.encodeInt64ForKey(x, "x");
        coder.encodeDoubleForKey(y, "y");
        coder.encodeBytesForKey(tag, "tag");
        coder.encodeBoolForKey(true, "flag");
        coder.encodeInt32ForKey(-1, "count");
    }
    // Reads the keys encodeWithCoder writes, so the two must change together. The constant flag
    // and count serve as a check: a record without them reads as false and 0, and the decoder then
    // reports a failure instead of building a point from defaults.
    static Value decode(KeyedUnarchiver& u) {
        if (!u.decodeBoolForKey("flag") || u.decodeInt32ForKey("count") != -1) {
            u.failWithReason("bad point");
            return {};
        }
        // Absent bytes give an empty tag and no failure.
        return Value(std::make_shared<TestPoint>(u.decodeInt64ForKey("x"), u.decodeDoubleForKey("y"),
                                                 u.decodeBytesForKey("tag").value_or(Data{})));
    }
};

// Builds the outer dictionary of an archive around a given object list. References are positions
// in that list, so callers put "$null" at index 0 and count their own objects from 1.
Value archiveTree(Array objects, Value root, const char* topKey = "root") {
    return Value(Dictionary{{"$archiver", Value("NSKeyedArchiver")},
                            {"$version", Value(100000)},
                            {"$top", Value(Dictionary{{topKey, root}})},
                            {"$objects", Value(std::move(objects))}});
}

// The record an object's $class points to; its base is NSObject in all cases built here.
Value classRecord(const char* name) {
    return Value(Dictionary{{"$classname", Value(name)}, {"$classes", Value(Array{Value(name), Value("NSObject")})}});
}

void expectBasicRoot(const Value& root) {
    // A failed ASSERT leaves this helper but not the calling test.
    ASSERT_TRUE(root.isDictionary()) << root.description();
    const Dictionary& d = root.dictionary();
    EXPECT_EQ(d.get("name"), Value("Album"));
    EXPECT_EQ(d.get("count"), Value(3));
    EXPECT_EQ(d.get("negative").longLongValue(), -7);
    // The largest unsigned 64-bit number does not fit a signed one, so the kind is checked as well
    // as the number.
    EXPECT_EQ(d.get("big").kind(), Value::Kind::UInt);
    EXPECT_EQ(d.get("big").unsignedLongLongValue(), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(d.get("ratio"), Value(0.5));
    EXPECT_EQ(d.get("flag").kind(), Value::Kind::Bool);
    EXPECT_EQ(d.get("items"), Value(Array{Value("a"), Value("b"), Value(5)}));
    EXPECT_EQ(d.get("when"), Value(Date{3.0e8}));
    EXPECT_EQ(d.get("blob"), Value(Data{1, 2}));
    EXPECT_EQ(d.get("blob2"), Value(Data{3}));
    EXPECT_EQ(d.get("tags"), Value(ValueSet{Value("x"), Value("y")}));
    // The key has to be present with a null value; get alone would not show whether it is missing.
    ASSERT_TRUE(d.contains("nothing"));
    EXPECT_TRUE(d.get("nothing").isNull());
    EXPECT_EQ(d.get("shared1"), Value(Array{Value("s")}));
    EXPECT_EQ(d.get("shared2"), Value(Array{Value("s")}));
}

}  // namespace

TEST(KeyedUnarchiver, DecodesArchivesOfAnIndependentWriter) {
    for (const char* name : {"archive_basic.bplist", "archive_basic.xml"}) {
        SCOPED_TRACE(name);
        KeyedUnarchiver u(fixtureBytes(name));
        // A shared object decodes once.
        int arrayDecodes = 0;
        // Takes the place of the built-in NSArray decoder on this unarchiver, so the calls can be
        // counted while the elements are still decoded as usual.
        u.setClassForClassName(
            [&](KeyedUnarchiver& c) {
                ++arrayDecodes;
                std::optional<Array> items = c.decodeObjectReferencesForKey("NS.objects");
                return items ? Value(*items) : Value();
            },
            "NSArray");
        std::optional<Value> root = u.decodeTopLevelObjectForKey("root");
        ASSERT_TRUE(root) << u.failureReason();
        expectBasicRoot(*root);
        EXPECT_EQ(arrayDecodes, 1);
        // Equal addresses show that both keys share one array and not two equal copies.
        EXPECT_EQ(root->dictionary().get("shared1").array().data(), root->dictionary().get("shared2").array().data());
        // A missing top-level key is nil, not a failure.
        std::optional<Value> other = u.decodeTopLevelObjectForKey("other");
        ASSERT_TRUE(other);
        EXPECT_TRUE(other->isNull());
    }
}

TEST(KeyedUnarchiver, ClassDecodersReadInlineValuesAndObjects) {
    KeyedUnarchiver u(fixtureBytes("archive_custom.bplist"));
    bool ran = false;
    // The checks run inside the decoder, since its keys can be read only while its object is being
    // decoded. The flag set first proves that it was called, as otherwise no check would have run.
    u.setClassForClassName(
        [&](KeyedUnarchiver& c) {
            ran = true;
            EXPECT_EQ(c.className(), "TestThing");
            EXPECT_EQ(c.classHierarchy(), (std::vector<std::string>{"TestThing", "NSObject"}));
            EXPECT_EQ(c.decodeInt64ForKey("i64"), -5000000000);
            EXPECT_EQ(c.decodeInt32ForKey("i32"), -3);
            EXPECT_EQ(c.decodeInt32ForKey("wide32"), -1);  // low 32 bits of 4294967295
            EXPECT_EQ(c.decodeInt64ForKey("wide32"), 4294967295);
            EXPECT_TRUE(c.decodeBoolForKey("b"));
            EXPECT_EQ(c.decodeDoubleForKey("d"), 1.25);
            // Reading a real number as an integer drops the fraction: 1.25 gives 1.
            EXPECT_EQ(c.decodeInt64ForKey("d"), 1);
            EXPECT_EQ(c.decodeBytesForKey("bytes"), (Data{'a', 'b', 'c'}));
            // The number is stored as an object of its own, and the scalar getter has to follow
            // the reference to it.
            EXPECT_EQ(c.decodeInt64ForKey("numberObject"), 17);
            EXPECT_EQ(c.decodeObjectForKey("numberObject"), Value(17));
            EXPECT_EQ(c.decodeObjectForKey("i32"), Value(-3));  // inline scalars answer themselves
            EXPECT_EQ(c.decodeObjectForKey("child"), Value(Dictionary{{"k", Value("v")}}));
            EXPECT_TRUE(c.containsValueForKey("none"));
            EXPECT_TRUE(c.decodeObjectForKey("none").isNull());
            EXPECT_FALSE(c.containsValueForKey("missing"));
            // A missing key gives zero, false or no bytes, and leaves the decode unfailed. A
            // decoder that needs a key therefore has to ask containsValueForKey.
            EXPECT_EQ(c.decodeInt64ForKey("missing"), 0);
            EXPECT_FALSE(c.decodeBoolForKey("missing"));
            EXPECT_EQ(c.decodeDoubleForKey("missing"), 0.0);
            EXPECT_FALSE(c.decodeBytesForKey("missing"));
            EXPECT_FALSE(c.failed());
            return Value("made");
        },
        "TestThing");
    std::optional<Value> root = u.decodeTopLevelObjectForKey("root");
    ASSERT_TRUE(root) << u.failureReason();
    EXPECT_TRUE(ran);
    EXPECT_EQ(*root, Value("made"));

    // Without a mapping the class is unknown; the process-wide registry maps it too.
    EXPECT_FALSE(KeyedUnarchiver::unarchiveTopLevelObjectWithData(fixtureBytes("archive_custom.bplist")));
    // The static call makes its own unarchiver, which knows nothing of the mapping set on u above,
    // so the decoder has to be registered for the process. Registering null takes it out again and
    // keeps the entry from leaking into other tests.
    KeyedUnarchiver::registerClassDecoderForClassName([](KeyedUnarchiver&) { return Value(1); }, "TestThing");
    EXPECT_EQ(KeyedUnarchiver::unarchiveTopLevelObjectWithData(fixtureBytes("archive_custom.bplist")), Value(1));
    KeyedUnarchiver::registerClassDecoderForClassName(nullptr, "TestThing");
    EXPECT_FALSE(KeyedUnarchiver::unarchiveTopLevelObjectWithData(fixtureBytes("archive_custom.bplist")));
}

TEST(KeyedUnarchiver, SubclassesDecodeThroughTheirClassChain) {
    // No decoder is set here for a subclass, so the decode has to go along the stored class chain
    // to a base class that is known.
    EXPECT_EQ(KeyedUnarchiver::unarchiveTopLevelObjectWithData(fixtureBytes("archive_subclass.bplist")),
              Value(Dictionary{{"k", Value(1)}}));
}

TEST(KeyedUnarchiver, RefusesBadGraphs) {
    for (const char* name : {"archive_cycle.bplist", "archive_dangling.bplist", "archive_unknown_class.bplist", "types.bplist"}) {
        KeyedUnarchiver u(fixtureBytes(name));
        EXPECT_FALSE(u.decodeTopLevelObjectForKey("root")) << name;
        // The failure has to be kept in the unarchiver with a reason, as the empty result alone
        // does not say what went wrong.
        EXPECT_TRUE(u.failed()) << name;
        EXPECT_FALSE(u.failureReason().empty()) << name;
    }

    Value arrayClass = classRecord("NSArray");
    Value dictClass = classRecord("NSDictionary");
    Value dataClass = classRecord("NSData");
    // 300 arrays, each holding the next: deeper than the decoder allows.
    Array chain{Value("$null")};
    // With "$null" at index 0, array i lies at index i and refers to i + 1. The last one is empty,
    // and all share the class record at index 301, so the depth is the one thing wrong with this
    // archive.
    for (int i = 1; i <= 300; ++i) {
        Array refs;
        if (i < 300) refs.push_back(uidValue(i + 1));
        chain.push_back(Value(Dictionary{{"NS.objects", Value(refs)}, {"$class", uidValue(301)}}));
    }
    chain.push_back(arrayClass);
    // 40 arrays each holding the next one twice: decoded once each, but 2^40
    // objects for anyone walking the result.
    Array laughs{Value("$null")};
    for (int i = 1; i <= 40; ++i) {
        // Array 40 refers twice to index 41, the leaf, and the class record follows at index 42.
        // The nesting is far below that of the chain above, so a depth limit alone might not catch
        // it; the size of the unfolded result has to be bounded too.
        laughs.push_back(Value(Dictionary{{"NS.objects", Value(Array{uidValue(i + 1), uidValue(i + 1)})}, {"$class", uidValue(42)}}));
    }
    laughs.push_back(Value("leaf"));
    laughs.push_back(arrayClass);

    // Each archive breaks one rule in a small tree. In the third from the end the reference 7
    // points past a list of one object; the last two use the graphs built above.
    struct Case { const char* what; Value archive; } cases[] = {
        {"not a dictionary", Value(Array{})},
        {"wrong archiver", Value(Dictionary{{"$archiver", Value("Other")}, {"$version", Value(1)}, {"$top", Value(Dictionary{})}, {"$objects", Value(Array{})}})},
        {"objects not an array", Value(Dictionary{{"$archiver", Value("NSKeyedArchiver")}, {"$version", Value(1)}, {"$top", Value(Dictionary{})}, {"$objects", Value("x")}})},
        {"root not a reference", archiveTree({Value("$null")}, Value(Array{}))},
        {"NS.objects not an array", archiveTree({Value("$null"), Value(Dictionary{{"NS.objects", Value("x")}, {"$class", uidValue(2)}}), arrayClass}, uidValue(1))},
        {"nil inside an array", archiveTree({Value("$null"), Value(Dictionary{{"NS.objects", Value(Array{uidValue(0)})}, {"$class", uidValue(2)}}), arrayClass}, uidValue(1))},
        {"keys and objects differ", archiveTree({Value("$null"), Value(Dictionary{{"NS.keys", Value(Array{uidValue(3)})}, {"NS.objects", Value(Array{})}, {"$class", uidValue(2)}}), dictClass, Value("k")}, uidValue(1))},
        {"key not a string", archiveTree({Value("$null"), Value(Dictionary{{"NS.keys", Value(Array{uidValue(3)})}, {"NS.objects", Value(Array{uidValue(3)})}, {"$class", uidValue(2)}}), dictClass, Value(5)}, uidValue(1))},
        {"data not data", archiveTree({Value("$null"), Value(Dictionary{{"NS.data", Value("text")}, {"$class", uidValue(2)}}), dataClass}, uidValue(1))},
        {"class not a reference", archiveTree({Value("$null"), Value(Dictionary{{"$class", Value("NSArray")}})}, uidValue(1))},
        {"class record without name", archiveTree({Value("$null"), Value(Dictionary{{"$class", uidValue(2)}}), Value(Dictionary{})}, uidValue(1))},
        {"class chain not strings", archiveTree({Value("$null"), Value(Dictionary{{"$class", uidValue(2)}}), Value(Dictionary{{"$classname", Value("NSNull")}, {"$classes", Value(Array{Value(1)})}})}, uidValue(1))},
        {"object without class", archiveTree({Value("$null"), Value(Dictionary{{"NS.objects", Value(Array{})}})}, uidValue(1))},
        {"object is an array", archiveTree({Value("$null"), Value(Array{})}, uidValue(1))},
        {"root beyond objects", archiveTree({Value("$null")}, uidValue(7))},
        {"nesting beyond the limit", archiveTree(chain, uidValue(1))},
        {"exponential sharing", archiveTree(laughs, uidValue(1))},
    };
    for (const auto& c : cases) {
        // This constructor takes a ready tree, so the cases skip the byte format and reach the
        // graph checks directly.
        KeyedUnarchiver u(c.archive);
        EXPECT_FALSE(u.decodeTopLevelObjectForKey("root")) << c.what;
    }

    // A decoder asking for a number where text is stored fails the decode.
    KeyedUnarchiver u(archiveTree({Value("$null"), Value(Dictionary{{"n", Value("text")}, {"$class", uidValue(2)}}), classRecord("Thing")}, uidValue(1)));
    // The getter still returns some number, and this decoder does not check it. The mismatch is
    // remembered in the unarchiver and fails the decode after the decoder has returned.
    u.setClassForClassName([](KeyedUnarchiver& c) { return Value(c.decodeInt64ForKey("n")); }, "Thing");
    EXPECT_FALSE(u.decodeTopLevelObjectForKey("root"));
    // Garbage and nothing.
    EXPECT_FALSE(KeyedUnarchiver::unarchiveTopLevelObjectWithData(Data{1, 2, 3}));
    // Neither bytes of no known format nor an empty buffer may do more than give no value.
    EXPECT_FALSE(KeyedUnarchiver::unarchiveTopLevelObjectWithData(Data{}));
}

TEST(KeyedArchiver, RoundTripsValuesAndArchivableObjects) {
    // The text "$null" equals the marker at index 0 and must still come back as text. A reference
    // to index 0 inside an array is refused on reading, so the null in this array has to be stored
    // as an object of its own.
    Value values(Dictionary{
        {"text", Value("t")},
        {"nullText", Value("$null")},
        {"negative", Value(int64_t{-9})},
        {"big", Value(std::numeric_limits<uint64_t>::max())},
        {"real", Value(0.75)},
        {"flag", Value(false)},
        {"date", Value(Date{-1.5})},
        {"data", Value(Data{9, 8})},
        {"array", Value(Array{Value(1), Value(), Value("t")})},
        {"set", Value(ValueSet{Value(1), Value(2)})},
        {"nested", Value(Dictionary{{"inner", Value(Array{})}})},
    });
    std::optional<Data> bytes = KeyedArchiver::archivedDataWithRootObject(values);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(KeyedUnarchiver::unarchiveTopLevelObjectWithData(*bytes), values);

    // The layout other readers expect.
    Value plist = propertyListFromData(*bytes);
    const Dictionary& d = plist.dictionary();
    EXPECT_EQ(d.get("$archiver"), Value("NSKeyedArchiver"));
    EXPECT_EQ(d.get("$version"), Value(100000));
    EXPECT_EQ(d.get("$objects").array().at(0), Value("$null"));
    // The top level holds a reference into $objects and not the value itself.
    EXPECT_NE(asUid(d.get("$top").dictionary().get("root")), nullptr);

    // One object archived twice is stored once and decodes to one object.
    auto point = std::make_shared<TestPoint>(-5000000000, 2.5, Data{7});
    KeyedArchiver a;
    // Both elements hold the same pointer, so the archiver must recognise the object by identity
    // and write it once.
    a.encodeObjectForKey(Value(Array{Value(point), Value(point)}), "root");
    // A scalar beside the root, stored under its own top-level key.
    a.encodeInt32ForKey(12, "extra");
    bytes = a.encodedData();
    ASSERT_TRUE(bytes);
    size_t pointRecords = 0;
    Value archived = propertyListFromData(*bytes);
    // Goes over all objects, strings such as "$null" included, so dictionary() has to give an
    // empty answer for values of another kind. A class record is known by its $classname.
    for (const Value& o : archived.dictionary().get("$objects").array()) {
        if (o.dictionary().get("$classname") == Value("TestPoint")) {
            EXPECT_EQ(o.dictionary().get("$classes"), Value(Array{Value("TestPoint"), Value("NSObject")}));
            ++pointRecords;
        }
    }
    // Two points share one class record. The single copy of the point itself is shown further
    // down, where both elements decode to one address.
    EXPECT_EQ(pointRecords, 1u);
    KeyedUnarchiver u(*bytes);
    // Set on this unarchiver alone, so no cleanup is needed afterwards.
    u.setClassForClassName(TestPoint::decode, "TestPoint");
    std::optional<Value> root = u.decodeTopLevelObjectForKey("root");
    ASSERT_TRUE(root) << u.failureReason();
    ASSERT_EQ(root->array().size(), 2u);
    auto p = root->array()[0].objectAs<TestPoint>();
    ASSERT_TRUE(p);
    EXPECT_EQ(p.get(), root->array()[1].objectAs<TestPoint>().get());
    EXPECT_EQ(p->x, -5000000000);
    EXPECT_EQ(p->y, 2.5);
    EXPECT_EQ(p->tag, Data{7});
    // Outside a class decoder the getters read the top level, and they still work after the root
    // has been decoded.
    EXPECT_EQ(u.decodeInt32ForKey("extra"), 12);

    // Objects that cannot be archived make the archive fail.
    EXPECT_FALSE(KeyedArchiver::archivedDataWithRootObject(Value(std::make_shared<Object>())));
    // A reference is part of the archive format and not a value to store, so it is refused instead
    // of being written as a link to some other object.
    EXPECT_FALSE(KeyedArchiver::archivedDataWithRootObject(uidValue(1)));
    Value deep(1);
    // Wraps the number in 300 arrays, the depth refused on reading, so the archiver does not write
    // what the reader would reject.
    for (int i = 0; i < 300; ++i) deep = Value(Array{deep});
    EXPECT_FALSE(KeyedArchiver::archivedDataWithRootObject(deep));
}
