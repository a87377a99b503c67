/*
 * Tests reading and writing property lists in the binary and XML forms. Values go through
 * dataFromPropertyList and back through propertyListFromData, or through files, and are compared
 * for equality and often for kind too. Hand-built byte strings and XML texts supply what the
 * writer would not produce: hostile counts, cycles, deep nesting and malformed numbers. The common
 * rule is that a reader answers the whole value or a null one, and a writer gives bytes or
 * nothing.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <limits>
#include <string>

#include "PropertyList.h"

using namespace platform;

namespace {

// VE_TEST_DATA_DIR has to be defined by the build as a string literal naming the folder with the
// sample files.
std::string fixture(const char* name) { return std::string(VE_TEST_DATA_DIR) + "/" + name; }

// A binary plist from raw object encodings; object 0 is the top.
Data bplist(const std::vector<std::string>& objects, unsigned refSize = 1) {
    std::string out = "bplist00";
    std::vector<size_t> offsets;
    for (const std::string& o : objects) {
        // Taken before the object is appended, so it is the object's start counted from the first
        // byte of the file. The first object lies at 8, right behind the magic.
        offsets.push_back(out.size());
        out += o;
    }
    size_t table = out.size();
    // Offsets are written as two bytes, high byte first, so the objects must end below 65536.
    for (size_t off : offsets) {
        out += static_cast<char>(off >> 8);
        out += static_cast<char>(off & 0xFF);
    }
    std::string trailer(32, '\0');
    // The trailer is the last 32 bytes: byte 6 is the width of an offset, byte 7 the width of an
    // object reference, and the last eight give the position of the offset table. The index of the
    // top object stays zero. With one object of one byte, the table starts at 9 and the file has 8
    // + 1 + 2 + 32 = 43 bytes.
    trailer[6] = 2;
    trailer[7] = static_cast<char>(refSize);
    trailer[15] = static_cast<char>(objects.size());
    trailer[30] = static_cast<char>(table >> 8);
    trailer[31] = static_cast<char>(table & 0xFF);
    out += trailer;
    return Data(out.begin(), out.end());
}

// Builds the string byte by byte so that zeros are kept; a string made from a literal would end at
// the first one.
std::string str(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

Value sampleValue() {
    // Values are picked at the edges of the encodings: both ends of the 64-bit integers, 2^63 as
    // the first number that needs the unsigned kind, 5000000000 as one beyond 32 bits, and 20
    // items, too many for the 4-bit count in a binary marker. Dates are whole seconds, which lets
    // the same value pass through XML. They count from 2001-01-01, so 256260690 is
    // 2009-02-13T23:31:30Z.
    return Value(Dictionary{
        {"text", Value("plain")},
        {"unicode", Value("h\xc3\xa9llo \xe6\x97\xa5 \xf0\x9f\x98\x80")},
        {"negative", Value(int64_t{-42})},
        {"int64min", Value(std::numeric_limits<int64_t>::min())},
        {"uint64max", Value(std::numeric_limits<uint64_t>::max())},
        {"above63", Value(uint64_t{1} << 63)},
        {"wide", Value(int64_t{5000000000})},
        {"real", Value(-0.125)},
        {"yes", Value(true)},
        {"date", Value(Date{256260690})},
        {"farPast", Value(Date{-63113904000.0})},
        {"data", Value(Data{0, 1, 255})},
        {"uid", uidValue(300)},
        {"wideUid", uidValue(5000000000)},
        {"many", Value(Array(20, Value(7)))},
        {"empty", Value(Array{})},
        {"nested", Value(Dictionary{{"inner", Value(Array{Value(Dictionary{}), Value("x")})}})},
    });
}

}  // namespace

TEST(PropertyList, ReadsFilesOfAnIndependentWriter) {
    for (const char* name : {"types.bplist", "types.xml"}) {
        SCOPED_TRACE(name);
        PropertyListFormat format;
        // `format` is set by the reader and checked below against the file name.
        Value v = propertyListFromFile(fixture(name), &format);
        ASSERT_TRUE(v.isDictionary());
        EXPECT_EQ(format, std::string(name).find("xml") != std::string::npos ? PropertyListFormat::XML : PropertyListFormat::Binary);
        const Dictionary& d = v.dictionary();
        EXPECT_EQ(d.get("ascii").string(), "hello");
        EXPECT_EQ(d.get("unicode").string(), "h\xc3\xa9llo \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80");
        EXPECT_EQ(d.get("long").string(), "a string longer than fifteen characters");
        EXPECT_EQ(d.get("zero"), Value(0));
        EXPECT_EQ(d.get("small"), Value(42));
        // The kind is checked apart from the number, because signed and unsigned integers are
        // separate kinds here. 2^63 is one above the int64 maximum, so `above63` must come back as
        // UInt, while `int64max` still fits the signed range.
        EXPECT_EQ(d.get("negative").kind(), Value::Kind::Int);
        EXPECT_EQ(d.get("negative").longLongValue(), -42);
        EXPECT_EQ(d.get("int64min").longLongValue(), std::numeric_limits<int64_t>::min());
        EXPECT_EQ(d.get("int64max").longLongValue(), std::numeric_limits<int64_t>::max());
        EXPECT_EQ(d.get("above63").kind(), Value::Kind::UInt);
        EXPECT_EQ(d.get("above63").unsignedLongLongValue(), uint64_t{1} << 63);
        EXPECT_EQ(d.get("uint64max").kind(), Value::Kind::UInt);
        EXPECT_EQ(d.get("uint64max").unsignedLongLongValue(), std::numeric_limits<uint64_t>::max());
        EXPECT_EQ(d.get("real"), Value(2.5));
        EXPECT_EQ(d.get("yes").kind(), Value::Kind::Bool);
        EXPECT_TRUE(d.get("yes").boolValue());
        EXPECT_FALSE(d.get("no").boolValue());
        // 2009-02-13T23:31:30Z is Unix 1234567890; 1800-01-01 is Unix -5364662400.
        EXPECT_EQ(d.get("date"), Value(Date{1234567890.0 - 978307200.0}));
        // Both terms are Unix seconds; subtracting 978307200 moves the origin to 2001, giving
        // -6342969600 for a date well before either origin.
        EXPECT_EQ(d.get("oldDate"), Value(Date{-5364662400.0 - 978307200.0}));
        EXPECT_EQ(d.get("data"), Value(Data{0, 1, 255}));
        EXPECT_EQ(d.get("emptyData"), Value(Data{}));
        EXPECT_EQ(d.get("array"), Value(Array{Value(1), Value("two"), Value(Array{Value(3.0)}), Value(Dictionary{})}));
        ASSERT_EQ(d.get("manyItems").array().size(), 20u);
        EXPECT_EQ(d.get("manyItems").array()[19], Value(19));
        EXPECT_EQ(d.get("nested").dictionary().get("inner").dictionary().get("deeper"), Value(Array{Value("x")}));
        // Key order of the file is kept.
        EXPECT_EQ(d.entries().front().first, "ascii");
    }
}

TEST(PropertyList, RoundTripsInBothFormats) {
    Value v = sampleValue();
    for (PropertyListFormat f : {PropertyListFormat::Binary, PropertyListFormat::XML}) {
        SCOPED_TRACE(f == PropertyListFormat::XML ? "xml" : "binary");
        std::optional<Data> bytes = dataFromPropertyList(v, f);
        ASSERT_TRUE(bytes);
        PropertyListFormat read;
        Value back = propertyListFromData(*bytes, &read);
        // The form must be recognised from the bytes alone, since the reader is not told which one
        // was written.
        EXPECT_EQ(read, f);
        EXPECT_EQ(back, v) << back.description();
        EXPECT_EQ(back.dictionary().get("negative").kind(), Value::Kind::Int);
        EXPECT_EQ(back.dictionary().get("uint64max").kind(), Value::Kind::UInt);
        // Asserted, not just expected, because the next line dereferences the result. It also
        // shows that a UID stays a UID in both forms instead of turning into a plain integer.
        ASSERT_NE(asUid(back.dictionary().get("uid")), nullptr);
        EXPECT_EQ(asUid(back.dictionary().get("uid"))->value(), 300u);
    }
    // Nesting up to the limit reads in both forms.
    Value deep("leaf");
    // Each round wraps the former value in an array beside an empty dictionary, so 500 arrays end
    // up around the leaf. The next test has 600 refused by the writer, which puts its limit
    // between the two.
    for (int i = 0; i < 500; ++i) deep = Value(Array{deep, Value(Dictionary{})});
    for (PropertyListFormat f : {PropertyListFormat::Binary, PropertyListFormat::XML}) {
        EXPECT_EQ(propertyListFromData(*dataFromPropertyList(deep, f)), deep);
    }
    // The binary form keeps dates to the bit; XML has whole seconds only.
    Value precise(Array{Value(Date{0.25}), Value(0.1)});
    // A quarter second would be lost in XML, so only the binary form is compared.
    EXPECT_EQ(propertyListFromData(*dataFromPropertyList(precise, PropertyListFormat::Binary)), precise);
}

TEST(PropertyList, WritesNothingForValuesWithoutPlistForm) {
    Value deep("leaf");
    // 600 levels are more than the writer accepts, whichever form is asked for.
    for (int i = 0; i < 600; ++i) deep = Value(Array{deep});
    struct Case { const char* what; Value v; } cases[] = {
        {"null", Value()},
        {"set", Value(ValueSet{Value(1)})},
        {"null inside", Value(Array{Value(1), Value()})},
        {"object", Value(std::make_shared<Object>())},
        {"too deep", deep},
    };
    for (const auto& c : cases) {
        // The result is an empty optional, not partial bytes: one null inside an array is enough
        // to refuse the whole value.
        EXPECT_FALSE(dataFromPropertyList(c.v, PropertyListFormat::Binary)) << c.what;
        EXPECT_FALSE(dataFromPropertyList(c.v, PropertyListFormat::XML)) << c.what;
    }
    // Texts XML 1.0 has no form for: refused in XML (no file of ours that no
    // reader takes back), kept in binary.
    const Value unfit[] = {
        Value(std::string("a\x01b")),
        Value(Array{Value("ok"), Value(std::string("\x1f"))}),
        Value(Dictionary{{std::string("key\x0b"), Value(1)}}),
        Value(std::string("\xef\xbf\xbe")),  // U+FFFE
    };
    for (const Value& v : unfit) {
        EXPECT_FALSE(dataFromPropertyList(v, PropertyListFormat::XML)) << v.description();
        EXPECT_TRUE(dataFromPropertyList(v, PropertyListFormat::Binary)) << v.description();
    }
    // The byte 0xFF cannot occur in UTF-8 at all, so there is no text to put into the XML.
    EXPECT_FALSE(dataFromPropertyList(Value(std::string("\xff")), PropertyListFormat::XML));  // not UTF-8
    // Tab, newline and carriage return are the control characters below space that XML 1.0 does
    // allow, so the refusal must not take in every control character.
    EXPECT_TRUE(dataFromPropertyList(Value(std::string("tab\tnewline\nreturn\r")), PropertyListFormat::XML));
}

TEST(PropertyList, BadInputGivesNothing) {
    // A reader that recursed for each tag without a limit could run out of stack on input like
    // this.
    std::string deepXml = "<plist version=\"1.0\">";
    for (int i = 0; i < 1000; ++i) deepXml += "<array>";
    for (int i = 0; i < 1000; ++i) deepXml += "</array>";
    deepXml += "</plist>";
    // Nesting hidden from a naive scan: a ">" inside a quoted attribute.
    std::string sneakyXml = "<plist>";
    // The quoted "/>" makes each opening tag look self-closing to a scan that ignores quotes; such
    // a scan would count a depth of zero. The arrays are never closed either.
    for (int i = 0; i < 1000; ++i) sneakyXml += "<array a=\"/>\">";
    sneakyXml += "</plist>";
    // libplist takes "<arrayx>" for an array too.
    std::string prefixXml = "<plist>";
    for (int i = 0; i < 1000; ++i) prefixXml += "<arrayx>";
    // The "</array>" in the comment is no tag, so a depth count that believed it would come out
    // too low.
    for (int i = 0; i < 1000; ++i) prefixXml += "</arrayx><!-- </array> -->";
    prefixXml += "</plist>";

    // 1000 arrays, each holding the next.
    std::vector<std::string> chain;
    // 0xA1 marks an array with one reference, written here in two bytes to match the reference
    // size of 2 passed below: index 300 becomes 1, 44. The last object, 0xA0, is an empty array.
    for (int i = 0; i < 1000; ++i) chain.push_back(i < 999 ? str({0xA1, (i + 1) >> 8, (i + 1) & 0xFF}) : str({0xA0}));
    // 70 levels of two references to the level below: 2^70 values when expanded.
    std::vector<std::string> laughs;
    // 0xA2 marks an array of two references, both to the next object, and the last object is the
    // integer 1. The input is tiny, but its 69 doublings lead to 2^69 leaves, so a reader has to
    // limit the values it expands and not just the objects it is given.
    for (int i = 0; i < 70; ++i) laughs.push_back(i < 69 ? str({0xA2, i + 1, i + 1}) : str({0x10, 1}));

    // In the binary cases the upper half of a marker byte is the type and the lower half a count,
    // where 0xF means that an integer with the real count follows. The huge counts test arithmetic
    // as well as bounds: 2^62 characters of UTF-16 need 2^63 bytes, which no longer fits a signed
    // 64-bit size. The 16-byte integer holds 2^64, one more than the largest unsigned value.
    struct Case { const char* what; Data bytes; } cases[] = {
        {"empty", {}},
        {"magic only", Data{'b', 'p', 'l', 'i', 's', 't', '0', '0'}},
        {"garbage", Data{'n', 'o', 't', ' ', 'a', ' ', 'p', 'l', 'i', 's', 't'}},
        {"truncated xml", Data{'<', 'p', 'l', 'i', 's', 't', '>', '<', 'a', 'r', 'r'}},
        {"deep xml", Data(deepXml.begin(), deepXml.end())},
        {"sneaky deep xml", Data(sneakyXml.begin(), sneakyXml.end())},
        {"deep xml of prefixed tags", Data(prefixXml.begin(), prefixXml.end())},
        {"array counts more refs than there are bytes", bplist({str({0xAF, 0x13, 0x40, 0, 0, 0, 0, 0, 0, 0})})},
        {"string longer than the data", bplist({str({0x5F, 0x12, 0x7F, 0xFF, 0xFF, 0xFF}) + "ab"})},
        {"utf-16 string longer than the data", bplist({str({0x6F, 0x13, 0x40, 0, 0, 0, 0, 0, 0, 0})})},
        {"reference beyond the objects", bplist({str({0xA1, 0x05})})},
        {"array holding itself", bplist({str({0xA1, 0x00})})},
        {"two arrays holding each other", bplist({str({0xA1, 0x01}), str({0xA1, 0x00})})},
        {"dictionary key not a string", bplist({str({0xD1, 0x01, 0x01}), str({0x10, 0x01})})},
        {"integer beyond 64 bits", bplist({str({0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0})})},
        {"unknown marker", bplist({str({0x70})})},
        {"bool marker for null", bplist({str({0x00})})},
        {"nesting beyond the limit", bplist(chain, 2)},
        {"exponential sharing", bplist(laughs)},
    };
    for (const auto& c : cases) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(propertyListFromData(c.bytes).isNull()) << c.what;
        // The time bound catches a reader that gives the right answer only after expanding or
        // scanning far too much.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
    }

    // Every strict prefix of a valid binary plist and broken trailers.
    Data good = *dataFromPropertyList(sampleValue(), PropertyListFormat::Binary);
    // Starts at length 0 and stops one byte short of the full data. Because the trailer is found
    // from the end, each cut makes other bytes stand in its place.
    for (size_t n = 0; n < good.size(); ++n) {
        EXPECT_TRUE(propertyListFromData(good.data(), n).isNull()) << "prefix " << n;
    }
    // These are the trailer bytes 6, 7, 15, 23 and 31 counted from its start: the two widths, then
    // the low bytes of the object count, the top object's index and the position of the offset
    // table.
    for (size_t at : {good.size() - 26, good.size() - 25, good.size() - 17, good.size() - 9, good.size() - 1}) {
        for (uint8_t b : {0x00, 0x09, 0xFF}) {
            Data bad = good;
            bad[at] = b;
            propertyListFromData(bad);  // must not crash; the answer may be anything
        }
    }
    // The same input is fine under the default limits and refused under tight ones.
    PropertyListLimits tight;
    // The sample goes deeper than 2: the top dictionary holds "nested", which holds an array,
    // which holds a dictionary.
    tight.maxDepth = 2;
    EXPECT_FALSE(propertyListFromData(good).isNull());
    EXPECT_TRUE(propertyListFromData(good, nullptr, tight).isNull());
    // Reset first, so that the object limit alone causes the next refusal. The top dictionary has
    // 17 entries, more than the 10 allowed.
    tight = {};
    tight.maxObjects = 10;
    EXPECT_TRUE(propertyListFromData(good, nullptr, tight).isNull());
}

// The XML reader answers the numbers and pairs the text holds, or nothing:
// never a dictionary without its last key, nor an integer of another value.
TEST(PropertyList, XmlIsReadAsWrittenOrNotAtAll) {
    // Puts the body into an otherwise valid document, so a null answer can be blamed on the body.
    auto xml = [](const std::string& body) {
        std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
        return propertyListFromData(Data(s.begin(), s.end()));
    };
    // An expected null Value() means that the whole document is refused, even when the bad part
    // sits deep inside. The range cases sit right at the border: -9223372036854775808 is read, one
    // less is not. Leading zeros do not count against the range, so the 24 digits of
    // 000018446744073709551615 still give the uint64 maximum. Comments and CDATA may split or wrap
    // the digits, but a character reference or a child element makes the integer invalid.
    struct Case { const char* body; Value expected; } cases[] = {
        // A last key without its value.
        {"<dict><key>a</key><integer>1</integer><key>b</key></dict>", Value()},
        {"<dict><key>b</key></dict>", Value()},
        {"<dict><key>a</key><integer>1</integer>\n  <key>b</key>\n  <!-- no value --></dict>", Value()},
        {"<array><dict><key>k</key><dict><key>b</key></dict></dict></array>", Value()},
        // Integers beyond 64 bits, and those libplist would read with another sign.
        {"<integer>-9223372036854775809</integer>", Value()},
        {"<integer>-18446744073709551615</integer>", Value()},
        {"<integer>-0x8000000000000001</integer>", Value()},
        {"<integer><![CDATA[-9223372036854775809]]></integer>", Value()},
        {"<array><integer>\n-9223372036854775809\n</integer></array>", Value()},
        {"<integer>18446744073709551616</integer>", Value()},
        {"<integer>+-5</integer>", Value()},
        // Integers are decimal: anything but a sign and digits is no integer,
        // and the property list holding it is refused as a whole.
        {"<integer>0x10</integer>", Value()},
        {"<integer>-0x8000000000000000</integer>", Value()},
        {"<integer>1e3</integer>", Value()},
        {"<integer>--5</integer>", Value()},
        {"<integer>- -5</integer>", Value()},
        {"<integer>- 5</integer>", Value()},
        {"<integer>12a</integer>", Value()},
        {"<integer>1 2</integer>", Value()},
        {"<integer>1.5</integer>", Value()},
        {"<integer>&#49;</integer>", Value()},
        {"<integer>1<x/>2</integer>", Value()},
        {"<integer></integer>", Value()},
        {"<integer/>", Value()},
        {"<integer>-</integer>", Value()},
        {"<dict><key>a</key><integer>0x10</integer></dict>", Value()},
        // What stays readable: leading zeros are no octal.
        {"<integer>010</integer>", Value(10)},
        {"<integer>-007</integer>", Value(-7)},
        {"<integer>+5</integer>", Value(5)},
        {"<integer>-0</integer>", Value(0)},
        {"<integer><![CDATA[012]]></integer>", Value(12)},
        {"<integer>0<!-- a comment -->9</integer>", Value(9)},
        {"<array><integer>08</integer><integer>1</integer></array>", Value(Array{Value(8), Value(1)})},
        {"<integer>-9223372036854775808</integer>", Value(std::numeric_limits<int64_t>::min())},
        {"<integer>18446744073709551615</integer>", Value(std::numeric_limits<uint64_t>::max())},
        {"<integer>000018446744073709551615</integer>", Value(std::numeric_limits<uint64_t>::max())},
        {"<integer> -5 </integer>", Value(-5)},
        {"<dict/>", Value(Dictionary{})},
        {"<dict><key>a</key><dict/><key>b</key><integer>2</integer><!-- <key>c</key> --></dict>",
         Value(Dictionary{{"a", Value(Dictionary{})}, {"b", Value(2)}})},
    };
    for (const auto& c : cases) {
        Value v = xml(c.body);
        // Compared first so that a null or an integer of the wrong signedness is reported as such.
        EXPECT_EQ(v.kind(), c.expected.kind()) << c.body;
        EXPECT_EQ(v, c.expected) << c.body;
    }
}

TEST(PropertyList, FilesAreWrittenAtomically) {
    // A writable array, not a pointer to a literal, because mkdtemp replaces the X characters in
    // place; the folder name is read from it afterwards.
    char dirTemplate[] = "/tmp/plist-test-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    std::string dir = dirTemplate;
    std::string path = dir + "/out.plist";
    Value v = sampleValue();
    for (PropertyListFormat f : {PropertyListFormat::XML, PropertyListFormat::Binary}) {
        // The second round writes over the file of the first, so replacing an existing file is
        // covered along with a change of form.
        ASSERT_TRUE(writePropertyListToFile(v, path, f));
        PropertyListFormat read;
        EXPECT_EQ(propertyListFromFile(path, &read), v);
        EXPECT_EQ(read, f);
    }
    // A set has no property list form, so the write fails before there is anything to store, and
    // the file of the last round must still be readable.
    EXPECT_FALSE(writePropertyListToFile(Value(ValueSet{}), path, PropertyListFormat::XML));
    EXPECT_EQ(propertyListFromFile(path), v);  // a refused write leaves the old file
    // The folder is not created on demand: a missing parent makes the write fail.
    EXPECT_FALSE(writePropertyListToFile(v, dir + "/missing/out.plist", PropertyListFormat::XML));
    EXPECT_TRUE(propertyListFromFile(dir + "/none.plist").isNull());
    EXPECT_TRUE(propertyListFromFile(dir).isNull());  // a folder

    // Only the written file remains: no temporary files left behind.
    DIR* d = opendir(dir.c_str());
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        // Leaves out the "." and ".." entries that each folder lists.
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
    EXPECT_EQ(names, std::vector<std::string>{"out.plist"});
    // The file goes first, since rmdir removes only an empty folder.
    unlink(path.c_str());
    rmdir(dir.c_str());
}
