// The host's pasteboard, menus, workspace and the small values the plug-in's
// presentation hands back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "FileURL.h"
#include "PropertyList.h"
#include "VEHostConstants.h"
#include "VEImage.h"
#include "VEMediaObject.h"
#include "VEMenu.h"
#include "VEPasteboard.h"
#include "VERectValue.h"
#include "VEWorkspace.h"

using platform::Array;
using platform::Data;
using platform::Dictionary;
using platform::Value;

namespace {

// The nested integer, string and date must survive being written as XML and read back, so equality
// is checked on the whole value.
TEST(HostPasteboardTest, KeepsPropertyListsAsXmlOfDeclaredTypesOnly) {
    auto pasteboard = VEPasteboard::pasteboardWithUniqueName();
    const Value plist(Dictionary{{"a", Value(Array{Value(1), Value("two"), Value(platform::Date{12.0})})}});
    EXPECT_FALSE(pasteboard->setPropertyListForType(plist, "T1"));  // not declared
    EXPECT_EQ(pasteboard->propertyListForType("T1"), Value());

    // The returned count is kept because declaring a type again later must return a larger one.
    const int64_t count = pasteboard->addTypesOwner({"T1", "T2"}, nullptr);
    EXPECT_EQ(pasteboard->types(), (std::vector<std::string>{"T1", "T2"}));
    EXPECT_TRUE(pasteboard->setPropertyListForType(plist, "T1"));
    std::optional<Data> data = pasteboard->dataForType("T1");
    ASSERT_TRUE(data);
    // The raw bytes are looked at too, since reading the value back would succeed with a binary
    // property list as well.
    EXPECT_EQ(std::string(data->begin(), data->begin() + 5), "<?xml");
    EXPECT_EQ(pasteboard->propertyListForType("T1"), plist);
    EXPECT_EQ(pasteboard->propertyListForType("T2"), Value());  // declared, nothing set

    // Only property-list values go on; a set has no property-list form.
    EXPECT_FALSE(pasteboard->setPropertyListForType(Value(platform::ValueSet{Value(1)}), "T2"));
    // Declaring a type again clears its data; other types keep theirs.
    EXPECT_GT(pasteboard->addTypesOwner({"T2"}, nullptr), count);
    // T1 was not named in the second declaration, so its data has to outlive the clearing of T2.
    EXPECT_EQ(pasteboard->propertyListForType("T1"), plist);

    // Any bytes may be put there; what does not read is nothing.
    EXPECT_TRUE(pasteboard->setDataForType(Data{'x', 'y'}, "T2"));
    EXPECT_EQ(pasteboard->propertyListForType("T2"), Value());
    // One byte above the limit is refused, even though T2 is declared and takes arbitrary bytes.
    EXPECT_FALSE(pasteboard->setDataForType(Data(VEPasteboard::kMaxPasteboardDataSize + 1), "T2"));

    // Unlike addTypesOwner, which leaves earlier types in place, this replaces the whole list: T1
    // and T2 are gone afterwards.
    pasteboard->declareTypesOwner({"T3"}, nullptr);
    EXPECT_EQ(pasteboard->types(), std::vector<std::string>{"T3"});
    // The general pasteboard is one shared object, while each of the two unique ones made here is
    // an object of its own.
    EXPECT_EQ(VEPasteboard::generalPasteboard(), VEPasteboard::generalPasteboard());
    EXPECT_NE(VEPasteboard::pasteboardWithUniqueName(), pasteboard);
}

// A text that XML 1.0 cannot carry must make the whole write fail, wherever in the value it sits,
// instead of being stored in a form that cannot be read back.
TEST(HostPasteboardTest, WritesOnlyTextsXml10CanHold) {
    auto pasteboard = VEPasteboard::pasteboardWithUniqueName();
    pasteboard->addTypesOwner({"T"}, nullptr);
    const struct {
        // A std::string with an explicit length is needed for the case with a NUL inside; built
        // from the bare literal it would end after "nul" and wrongly fit.
        std::string text;
        bool fits;
    } cases[] = {
        {"Tab\there, new\nline, return\r & <markup> \"quoted\" 'too'", true},
        {"caf\xc3\xa9 \xf0\x9f\x93\xb7 \xef\xbf\xbd", true},  // U+FFFD is a character
        {"a\x01b", false},
        {std::string("nul\0inside", 10), false},
        {"\x1f", false},
        {"\xef\xbf\xbe", false},  // U+FFFE
        {"\xef\xbf\xbf", false},  // U+FFFF
        {"\xff\xfe", false},      // not UTF-8
    };
    for (const auto& c : cases) {
        // PrintToString escapes control characters and broken UTF-8, so the failing case can be
        // read in the test output.
        SCOPED_TRACE(testing::PrintToString(c.text));
        // As a value, as a key, and deep inside.
        for (const Value& plist : {Value(Dictionary{{"name", Value(c.text)}}), Value(Dictionary{{c.text, Value(1)}}),
                                   Value(Array{Value(Dictionary{{"list", Value(Array{Value("ok"), Value(c.text)})}})})}) {
            // Declaring T again drops the data of the round before. Without this a refused write
            // would leave the previous plist in place and the check for no data would fail.
            pasteboard->addTypesOwner({"T"}, nullptr);
            EXPECT_EQ(pasteboard->setPropertyListForType(plist, "T"), c.fits);
            if (c.fits) {
                // Equality also covers the carriage return, which an XML reader turns into a
                // newline unless it was written as a character reference.
                EXPECT_EQ(pasteboard->propertyListForType("T"), plist);
            } else {
                EXPECT_FALSE(pasteboard->dataForType("T"));
            }
        }
    }
}

// Notes each action with the sender's represented object at the time of the call, so the test can
// look at them after the item has fired.
class RecordingTarget : public VEMenuTarget {
public:
    std::vector<std::pair<std::string, Value>> received;
    void performMenuActionSender(const std::string& action, VEMenuItem& sender) override {
        received.emplace_back(action, sender.representedObject());
    }
};

// Follows an action from the menu's item to the target: the item alone refuses, and once a target
// is set it passes on its action name and itself as sender.
TEST(MenuTest, ItemsSendTheirActionToTheirTarget) {
    VEMenu menu("Context");
    EXPECT_TRUE(menu.autoenablesItems());
    menu.setAutoenablesItems(false);
    // The test holds the target to its end, so the outcome does not depend on whether the item
    // keeps it alive.
    auto target = std::make_shared<RecordingTarget>();
    auto item = std::make_shared<VEMenuItem>("Open", "open:", "");
    item->setRepresentedObject(Value("thing"));
    // The false result is matched below by a single received entry, which shows that this first
    // attempt was not queued for later.
    EXPECT_FALSE(item->performAction());  // no target yet
    item->setTarget(target);
    menu.addItem(item);
    ASSERT_EQ(menu.numberOfItems(), 1u);
    EXPECT_TRUE(menu.items()[0]->performAction());
    ASSERT_EQ(target->received.size(), 1u);
    EXPECT_EQ(target->received[0].first, "open:");
    EXPECT_EQ(target->received[0].second, Value("thing"));
    // Asked again at the end because neither adding an item nor performing its action may switch
    // the setting back on.
    EXPECT_FALSE(menu.autoenablesItems());
}

TEST(WorkspaceTest, RecordsWhatItIsAskedAndOpensNothing) {
    VEWorkspace& workspace = VEWorkspace::sharedWorkspace();
    // The workspace is shared by the whole process, so requests left by other tests would
    // otherwise stand before the expected ones.
    workspace.clearRequests();
    EXPECT_FALSE(workspace.launchApplication("Prismara"));
    EXPECT_FALSE(workspace.selectFileInFileViewerRootedAtPath("/x/a.jpg", ""));
    EXPECT_EQ(workspace.applicationPathForCreatorCode("Prsm"), std::nullopt);
    auto icon = workspace.iconForFile("/Applications/P.app");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->path(), "/Applications/P.app");
    // Requests are compared in call order with their arguments, including an empty one. Calls that
    // returned false or nothing are recorded like the one that gave an icon.
    const std::vector<VEWorkspace::Request> expected = {
        {"launchApplication:", {"Prismara"}},
        {"selectFile:inFileViewerRootedAtPath:", {"/x/a.jpg", ""}},
        {"applicationPathForCreatorCode:", {"Prsm"}},
        {"iconForFile:", {"/Applications/P.app"}},
    };
    EXPECT_EQ(workspace.requests(), expected);
    workspace.clearRequests();
    EXPECT_TRUE(workspace.requests().empty());
}

// The kind depends on the suffix without regard to case, as a.JPG shows, but the file must exist:
// missing.jpg has a known suffix and still gets no kind.
TEST(WorkspaceTest, KindsOfFiles) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/workspace-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before their kinds are asked.
    for (const char* name : {"a.JPG", "b.mov", "c.xyz"}) std::ofstream(dir + "/" + name) << "x";
    VEWorkspace& workspace = VEWorkspace::sharedWorkspace();
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {dir + "/a.JPG", "JPEG image"}, {dir + "/b.mov", "QuickTime movie"}, {dir + "/c.xyz", std::nullopt},
        {dir + "/missing.jpg", std::nullopt}, {dir, "Folder"},
    };
    for (const auto& [path, kind] : cases)
        EXPECT_EQ(workspace.kindStringForFileURL(platform::fileURLWithPath(path)), kind) << path;
    EXPECT_EQ(workspace.kindStringForFileURL("not a url"), std::nullopt);
    ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

// The same key may stand in both stores with different values. A lookup in one must not fall back
// to the other, so a key set among the source properties reads as null among the attributes.
TEST(MediaObjectTest, AttributesAreApartFromTheSourceProperties) {
    VEMediaObject object(VEMediaTypeImage, std::string("n"));
    object.setSourceProperties(Dictionary{{VEPrismaraFlaggedKey, Value(true)}, {"both", Value("source")}});
    EXPECT_EQ(object.attributeForKey(VEPrismaraFlaggedKey), Value());
    EXPECT_EQ(object.sourcePropertyForKey(VEPrismaraFlaggedKey), Value(true));
    object.setAttributeForKey(Value("attribute"), "both");
    EXPECT_EQ(object.attributeForKey("both"), Value("attribute"));
    EXPECT_EQ(object.attributeForKey("neither"), Value());
    // Setting a key again replaces it in place; the null value removes it.
    object.setAttributeForKey(Value("again"), "both");
    object.setAttributeForKey(Value(1), "other");
    EXPECT_EQ(object.attributes(), (Dictionary{{"both", Value("again")}, {"other", Value(1)}}));
    object.setAttributeForKey(Value(), "both");
    EXPECT_EQ(object.attributeForKey("both"), Value());
    // Counting the entries tells a removed key from one kept with a null value, which
    // attributeForKey alone would not show.
    EXPECT_EQ(object.attributes().entries().size(), 1u);
}

// Checks the list by itself first, then as the source properties of a media object, where texts
// are handed over as shared strings.
TEST(MediaObjectTest, SourcePropertiesKeepTheirOrderAndSharedTexts) {
    VEPropertyList list;
    list.append(platform::SharedString::interned("b"), Value(2));
    list.set("a", Value(1));
    // Setting a key that is there replaces its value where it stands: after b, a, b the list has
    // two entries, b is still first and its value is 3.
    list.set("b", Value(3));
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list.dictionary().entries().front().first, "b");
    EXPECT_EQ(list.get("b"), Value(3));
    EXPECT_TRUE(list.erase("b"));
    // The result says whether an entry was removed, so a second erase of the same key gives false.
    EXPECT_FALSE(list.erase("b"));
    EXPECT_EQ(list.get("b"), Value());

    VEMediaObject object(VEMediaTypeImage, platform::SharedString("name"));
    const Value path("/library/Previews/a.jpg");
    object.setPath(path.sharedString());
    object.setSourceProperties(std::move(list));
    EXPECT_EQ(object.path(), "/library/Previews/a.jpg");
    EXPECT_EQ(object.name(), std::optional<std::string>("name"));
    // A null shared string means no name at all.
    EXPECT_EQ(VEMediaObject(VEMediaTypeImage, platform::SharedString()).name(), std::nullopt);
    EXPECT_EQ(object.sourceProperties(), (Dictionary{{"a", Value(1)}}));
    // This replaces the former properties. The original path among them now decides
    // aliasResolvedPath, although path was set to the preview.
    object.setSourceProperties(Dictionary{{VEPrismaraOriginalPathKey, Value("/masters/a.jpg")}});
    EXPECT_EQ(object.aliasResolvedPath(), "/masters/a.jpg");
}

// Lists with equal keys in equal order must point to the very same key sequence, however they were
// made; the values stay separate for each list.
TEST(MediaObjectTest, ListsOfTheSameKeysShareOneKeySequence) {
    using platform::SharedString;
    // Built key by key, from a dictionary, from a shared sequence, and on several threads at once.
    VEPropertyList byKey;
    byKey.set("x", Value(1));
    byKey.append(SharedString::interned("y"), Value("one"));
    const VEPropertyList fromDictionary(Dictionary{{"x", Value(2)}, {"y", Value("two")}});
    // One key is interned and the other is not, so the shared sequence has to be found by the text
    // of the keys and not by their addresses.
    const VEPropertyList fromSequence(VEPropertyList::sharedKeys({SharedString::interned("x"), SharedString("y")}), {Value(3), Value("three")});
    // Addresses are compared on purpose, as equal contents would not prove sharing.
    EXPECT_EQ(&fromDictionary.keys(), &byKey.keys());
    EXPECT_EQ(&fromSequence.keys(), &byKey.keys());
    std::vector<VEPropertyList> lists(8);
    std::vector<std::thread> threads;
    // Each thread assigns to its own element of a vector that no longer grows, so the lookup of
    // the shared sequence is what the threads have in common.
    for (VEPropertyList& list : lists) threads.emplace_back([&list] { list = VEPropertyList(Dictionary{{"x", Value(4)}, {"y", Value(5)}}); });
    for (std::thread& t : threads) t.join();
    for (const VEPropertyList& list : lists) EXPECT_EQ(&list.keys(), &byKey.keys());

    // A change of one list's keys leaves the others as they were.
    VEPropertyList changed = byKey;
    EXPECT_TRUE(changed.erase("x"));
    changed.set("z", Value(true));
    EXPECT_EQ(changed.dictionary(), (Dictionary{{"y", Value("one")}, {"z", Value(true)}}));
    EXPECT_EQ(byKey.dictionary(), (Dictionary{{"x", Value(1)}, {"y", Value("one")}}));
    EXPECT_EQ(fromSequence.get("y"), Value("three"));
    // The operands run from left to right: both erasures must succeed before the list is asked
    // whether it is empty.
    EXPECT_TRUE(changed.erase("y") && changed.erase("z") && changed.empty() && changed.keys().empty());
}

// The size comes from the file until setSize replaces it, and a file that cannot be read gives a
// width of zero.
TEST(ImageTest, SizeFromTheFileUntilOneIsSet) {
    char path[] = "/tmp/image-test-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // A PNG header of 3 by 5 pixels.
    const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                 0, 0, 0, 3, 0, 0, 0, 5, 8, 6, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(::write(fd, png, sizeof png), static_cast<ssize_t>(sizeof png));
    ::close(fd);
    VEImage image("i", path);
    // Width and height are the big-endian numbers at bytes 16 and 20, here 3 and 5. The file holds
    // no pixel data, so the size has to come from the header.
    EXPECT_EQ(image.width(), 3.0);
    EXPECT_EQ(image.height(), 5.0);
    EXPECT_FALSE(image.scalesWhenResized());
    image.setSize(16, 16);
    image.setScalesWhenResized(true);
    EXPECT_EQ(image.width(), 16.0);
    EXPECT_TRUE(image.scalesWhenResized());
    EXPECT_EQ(VEImage("none", "/nonexistent").width(), 0.0);
    ::unlink(path);
}

// Each Value wraps a separately allocated rectangle, so equality must compare the four numbers and
// not the pointers; a height of 18 for 17 is enough to differ.
TEST(RectValueTest, TextAndEquality) {
    Value rect(std::make_shared<VERectValue>(platform::Rect{86, 68, 16, 17}));
    EXPECT_EQ(rect.description(), "{{86, 68}, {16, 17}}");
    EXPECT_EQ(rect, Value(std::make_shared<VERectValue>(platform::Rect{86, 68, 16, 17})));
    EXPECT_NE(rect, Value(std::make_shared<VERectValue>(platform::Rect{86, 68, 16, 18})));
    // This stops the test before the next line would follow a null pointer, which is what a value
    // of another kind gives.
    ASSERT_NE(rectOfValue(rect), nullptr);
    EXPECT_EQ(rectOfValue(rect)->width, 16.0);
    EXPECT_EQ(rectOfValue(Value("x")), nullptr);
}

}  // namespace
