// Media objects and groups through the stand-in pasteboard, and pasteboards
// written by someone else.

#include <gtest/gtest.h>

#include <functional>

#include "DateTime.h"
#include "PluginFixture.h"
#include "PropertyList.h"
#include "Strings.h"
#include "SystemLog.h"
#include "VEMediaBrowserUtilities.h"
#include "VEPasteboard.h"

using platform::Array;
using platform::Data;
using platform::Date;
using platform::Dictionary;
using platform::Value;

namespace {

// The tests that play a foreign writer fill these two types directly. The general types next to
// them carry the same bytes when the plug-in writes.
constexpr const char* kFolderType = "PrismaraFolderDataPboardType";
constexpr const char* kImageType = "PrismaraImageDataPboardType";

// Strips three path components from the test data directory and goes down into the plug-in's
// resources. A data directory of /a/b/c/d leaves /a after the loop and gives /a/plugin/Resources,
// so moving the test data changes how many steps are needed.
std::string resourcesFolder() {
    std::string src = VE_TEST_DATA_DIR;
    for (int i = 0; i < 3; ++i) src = platform::deletingLastPathComponent(src);
    return src + "/plugin/Resources";
}

// Keeps order and duplicates, so a comparison with a list of IDs also checks the order of the
// answer and that nothing came twice.
std::vector<std::string> idsOf(const std::vector<VEMediaObjectPtr>& objects) {
    std::vector<std::string> out;
    for (const auto& o : objects) out.push_back(o->ID());
    return out;
}
std::vector<std::string> idsOf(const std::vector<VEMediaGroupPtr>& groups) {
    std::vector<std::string> out;
    for (const auto& g : groups) out.push_back(g->ID());
    return out;
}
// Answers the first group with the ID, or null. Callers dereference the result at once, so they
// compare the list of IDs beforehand; the case with two groups of one ID goes by index instead.
VEMediaGroupPtr byId(const std::vector<VEMediaGroupPtr>& groups, const std::string& id) {
    for (const auto& g : groups)
        if (g->ID() == id) return g;
    return nullptr;
}

// A group attribute dictionary as the tree builds one.
Dictionary attributes(const std::string& id, const std::string& name, const std::string& parent, std::optional<int64_t> type,
                      const std::vector<std::string>& keys = {}) {
    // A type of nullopt leaves the type key out altogether, which is how the tests get a generic
    // group. Keys "O1", "O2" give key photo O1, a count of 2 and the list itself.
    Dictionary d{{VEPrismaraAlbumIDKey, Value(id)}, {VEPrismaraAlbumNameKey, Value(name)}, {VEPrismaraParentKey, Value(parent)}};
    if (type) d.set(VEPrismaraAlbumTypeKey, Value(*type));
    if (!keys.empty()) d.set(VEPrismaraProjectKeyPhotoKey, Value(keys.front()));
    // The count is written even when it is 0, while the key list and the key photo are left out
    // for a group with no keys. Round trips compare whole dictionaries, so this shape has to match
    // what the reader hands back.
    d.set(VEPrismaraPhotoCountKey, Value(static_cast<uint64_t>(keys.size())));
    if (!keys.empty()) {
        Array list;
        for (const auto& k : keys) list.push_back(Value(k));
        d.set(VEPrismaraKeyListKey, Value(list));
    }
    return d;
}

// Source properties of a catalogue entry.
Dictionary entry(const std::string& type, const std::string& caption, Value modDate = Value(12.7)) {
    // Name, caption and both paths come from the one caption: "Clip" gives /lib/Previews/Clip.jpg
    // and /lib/Thumbnails/Clip.jpg. The tests expect these strings literally.
    Dictionary d{{VEPrismaraMediaTypeKey, Value(type)},
                 {VEPrismaraCaptionKey, Value(caption)},
                 {VENameKey, Value(caption)},
                 {VEPrismaraImagePathKey, Value("/lib/Previews/" + caption + ".jpg")},
                 {VEPrismaraThumbPathKey, Value("/lib/Thumbnails/" + caption + ".jpg")},
                 {VEPrismaraFlaggedKey, Value(1)},
                 {VEPrismaraRatingKey, Value(3)}};
    // A null date means no key at all rather than a key with a null value.
    if (!modDate.isNull()) d.set(VEPrismaraModDateAsTimerIntervalKey, modDate);
    return d;
}

class PasteboardFixture : public PluginFixture {
protected:
    std::shared_ptr<VEPrismara31Plugin> m_plugin;
    std::shared_ptr<VEPasteboard> m_pasteboard = VEPasteboard::pasteboardWithUniqueName();
    // The library flag is global to the process, so its value from before the test is kept here
    // and put back in TearDown.
    bool m_wasLoaded = false;
    // Lines logged since the test began or since it last cleared the list; logged() searches them.
    std::vector<std::string> m_log;
    platform::LogCapture m_oldCapture;

    // Sets the library flag to true because reading folders from a pasteboard depends on it; tests
    // that need the other behaviour switch it themselves.
    void SetUp() override {
        PluginFixture::SetUp();
        m_wasLoaded = gPrismara3LibraryLoaded.load();
        gPrismara3LibraryLoaded = true;
        // Installed before the plug-in is made, so lines logged during its construction are caught
        // too. The lambda holds this fixture's pointer, so TearDown must put the old capture back
        // before the fixture goes away.
        m_oldCapture = platform::setSystemLogCapture([this](const std::string& line) { m_log.push_back(line); });
        m_plugin = makePlugin();
        // The identifier given here is the one that objects read from the pasteboard report as
        // their source plug-in.
        m_plugin->setPluginBundle(VEBundle("com.vossel.VEPrismara31Plugin", resourcesFolder()));
    }
    // Undoes SetUp in reverse: the plug-in goes first, while the log capture and the flag it ran
    // with are still in place.
    void TearDown() override {
        m_plugin.reset();
        platform::setSystemLogCapture(m_oldCapture);
        gPrismara3LibraryLoaded = m_wasLoaded;
        PluginFixture::TearDown();
    }

    // Sets the media type twice, as the object's own number and as the type string in its source
    // properties. Strings other than "Movie" and "Audio" become images.
    VEMediaObjectPtr object(const std::string& id, const std::string& type, const std::string& caption) {
        const int mediaType = type == "Movie" ? VEMediaTypeMovie : type == "Audio" ? VEMediaTypeAudio : VEMediaTypeImage;
        auto o = std::make_shared<VEMediaObject>(mediaType, caption);
        o->setID(id);
        o->setSourceProperties(entry(type, caption));
        return o;
    }
    // Builds a group with its objects already set, so it needs no catalogue behind it.
    VEMediaGroupPtr group(const char* typeIdentifier, Dictionary attrs, std::vector<VEMediaObjectPtr> objects = {}) {
        auto g = std::make_shared<VEMediaGroup>(m_plugin, typeIdentifier);
        // The ID must be read before the next line moves the dictionary away.
        g->setID(attrs.get(VEPrismaraAlbumIDKey).string());
        g->setAttributes(std::move(attrs));
        g->setMediaObjects(objects);
        return g;
    }
    // Matches a part of a line, so a test can name just the telling words of a message.
    bool logged(const std::string& text) const {
        for (const auto& line : m_log)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // Returns void because ASSERT_TRUE leaves the function with a bare return; a failure here ends
    // this helper, not the calling test.
    void putFolderData(const Dictionary& d) {
        m_pasteboard->addTypesOwner({kFolderType}, nullptr);
        ASSERT_TRUE(m_pasteboard->setPropertyListForType(Value(d), kFolderType));
    }
    // A failed read is reported as a test failure and then answered as an empty list, so callers
    // can go on without unwrapping an empty optional.
    std::vector<VEMediaGroupPtr> readGroups(const Dictionary& d) {
        putFolderData(d);
        auto groups = m_plugin->mediaGroupsFromPasteboard(*m_pasteboard);
        EXPECT_TRUE(groups);
        return groups.value_or(std::vector<VEMediaGroupPtr>{});
    }
};

// The answer is a list of lists: a single inner list holds the four types, the two general ones
// ahead of the plug-in's own two.
TEST_F(PasteboardFixture, SupportedTypes) {
    EXPECT_EQ(VEPrismara31Plugin::supportedPasteboardTypes(),
              (std::vector<std::vector<std::string>>{{"AlbumDataListPboardType", "ImageDataListPboardType",
                                                      "PrismaraImageDataPboardType", "PrismaraFolderDataPboardType"}}));
}

TEST_F(PasteboardFixture, MediaObjectsRoundTrip) {
    auto movie = object("V1", "Movie", "Clip");
    Dictionary withSize = movie->sourceProperties();
    // The resolution is added so the test can show that writing strips it from the copy without
    // touching the movie's own properties.
    withSize.set(VEMediaObjectResolutionKey, Value("{640, 480}"));
    movie->setSourceProperties(withSize);
    auto photo = object("V2", "Image", "Photo");
    auto audio = object("V3", "Audio", "Song");
    // Entries are keyed by object ID, so an object with an empty ID has no place in the written
    // dictionary and is missing from the IDs read back.
    auto unnamed = object("", "Image", "Nobody");

    EXPECT_FALSE(m_plugin->writeMediaObjectsToPasteboard({}, *m_pasteboard));  // the host's answer
    // A refused write must also leave the pasteboard as it was, with no types declared.
    EXPECT_TRUE(m_pasteboard->types().empty());
    ASSERT_TRUE(m_plugin->writeMediaObjectsToPasteboard({movie, photo, audio, unnamed}, *m_pasteboard));
    EXPECT_EQ(m_pasteboard->types(), (std::vector<std::string>{"ImageDataListPboardType", kImageType}));
    std::optional<Data> xml = m_pasteboard->dataForType(kImageType);
    ASSERT_TRUE(xml);
    const std::string text(xml->begin(), xml->end());
    // Looks at the raw bytes because other readers depend on the format: an XML property list
    // whose keys are the object IDs.
    EXPECT_EQ(text.rfind("<?xml", 0), 0u) << text;
    EXPECT_NE(text.find("<key>V1</key>"), std::string::npos) << text;
    EXPECT_EQ(m_pasteboard->dataForType("ImageDataListPboardType"), xml);

    auto read = m_plugin->mediaObjectsFromPasteboard(*m_pasteboard);
    ASSERT_TRUE(read);
    ASSERT_EQ(idsOf(*read), (std::vector<std::string>{"V1", "V2", "V3"}));
    // Only movies are told apart; audio comes back as an image.
    EXPECT_EQ((*read)[0]->mediaType(), VEMediaTypeMovie);
    EXPECT_EQ((*read)[1]->mediaType(), VEMediaTypeImage);
    EXPECT_EQ((*read)[2]->mediaType(), VEMediaTypeImage);
    // The checks on the clip follow each field from the source properties to its place in the
    // object: caption to name, image path to path, thumbnail path to thumbnail path.
    const VEMediaObjectPtr& clip = (*read)[0];
    EXPECT_EQ(clip->name(), std::optional<std::string>("Clip"));
    EXPECT_EQ(clip->path(), "/lib/Previews/Clip.jpg");
    EXPECT_EQ(clip->thumbnailPath(), "/lib/Thumbnails/Clip.jpg");
    EXPECT_EQ(clip->modificationDate(), std::optional<Date>(Date{12}));  // the whole second before
    EXPECT_EQ(clip->mediaSourceType(), 0x102);
    EXPECT_EQ(clip->sourcePluginIdentifier(), "com.vossel.VEPrismara31Plugin");
    // The copy has no resolution; the object keeps its own.
    EXPECT_EQ(clip->sourceProperties(), entry("Movie", "Clip"));
    EXPECT_TRUE(movie->sourceProperties().contains(VEMediaObjectResolutionKey));

    // Only the plug-in's own type is read back.
    auto general = VEPasteboard::pasteboardWithUniqueName();
    // The bytes are the very ones read successfully above; only the type differs. Both readers
    // answer nullopt, not an empty list, which tells "nothing for me here" from "read, but empty".
    general->addTypesOwner({"ImageDataListPboardType"}, nullptr);
    general->setDataForType(*xml, "ImageDataListPboardType");
    EXPECT_EQ(m_plugin->mediaObjectsFromPasteboard(*general), std::nullopt);
    EXPECT_EQ(m_plugin->mediaGroupsFromPasteboard(*general), std::nullopt);
}

TEST_F(PasteboardFixture, MediaGroupsRoundTrip) {
    auto o1 = object("O1", "Image", "One"), o2 = object("O2", "Movie", "Two"), o3 = object("O3", "Audio", "Three"),
         o4 = object("O4", "Image", "Four");
    // Has an ID but no source properties. A1 below lists O8 among its keys, so the reader meets a
    // key with no entry in the master list.
    auto bare = std::make_shared<VEMediaObject>(VEMediaTypeImage, std::string("bare"));
    bare->setID("O8");
    // The root names itself as its parent, and its attributes list no keys although it holds four
    // objects. Those objects go into the master list, but the group read back has none.
    auto root = group(VEPrismaraRootGroupTypeIdentifier, attributes("Prismara", "Prismara", "Prismara", 98), {o1, o2, o3, o4});
    auto allProjects = group(VEPrismaraAllProjectsTypeIdentifier, attributes("AllProjectsItem", "Projects", "Prismara", 97));
    auto folder = group(VEPrismaraFolderAlbumTypeIdentifier, attributes("F1", "Trips*", "Prismara", 6));
    auto p1 = group(VEPrismaraProjectAlbumTypeIdentifier, attributes("P1", "Rome", "F1", 4, {"O1", "O2"}), {o1, o2});
    auto p2 = group(VEPrismaraProjectAlbumTypeIdentifier, attributes("P2", "Oslo", "F1", 4, {"O2", "O3"}), {o2, o3});
    auto a2 = group(VEPrismaraUserAlbumTypeIdentifier, attributes("A2", "Picks", "F1", 1, {"O4"}), {o4});
    auto a1 = group(VEPrismaraUserAlbumTypeIdentifier, attributes("A1", "***", "Prismara", 1, {"O3", "O8"}), {o3, bare});
    // Without attributes this group is left out, and its object O9 goes with it: O9 is not in the
    // master list checked below.
    auto loose = group(VEPrismaraUserAlbumTypeIdentifier, Dictionary{}, {object("O9", "Image", "Nine")});

    EXPECT_FALSE(m_plugin->writeMediaGroupsToPasteboard({}, *m_pasteboard));
    ASSERT_TRUE(m_plugin->writeMediaGroupsToPasteboard({root, allProjects, folder, p1, p2, a2, a1, loose}, *m_pasteboard));
    EXPECT_EQ(m_pasteboard->types(), (std::vector<std::string>{"AlbumDataListPboardType", kFolderType}));
    EXPECT_EQ(m_pasteboard->dataForType("AlbumDataListPboardType"), m_pasteboard->dataForType(kFolderType));
    Value written = m_pasteboard->propertyListForType(kFolderType);
    ASSERT_TRUE(written.isDictionary());
    // Groups without attributes, and objects without source properties, stay behind.
    EXPECT_EQ(written.dictionary().get(VEPrismaraListOfAlbumsKey).array().size(), 7u);
    // O2 and O3 sit in several groups, yet each object has one entry in the master list; the
    // groups refer to it by key.
    std::vector<std::string> masters;
    for (const auto& [id, value] : written.dictionary().get(VEPrismaraMasterImageListKey).dictionary()) masters.push_back(id);
    EXPECT_EQ(masters, (std::vector<std::string>{"O1", "O2", "O3", "O4"}));
    EXPECT_FALSE(written.dictionary().contains(VEPrismaraProjectListKey));

    // Reads the same bytes twice, so differences between the two rounds come from the library flag
    // alone.
    for (bool loaded : {true, false}) {
        SCOPED_TRACE(loaded ? "after a library was loaded" : "before any library was loaded");
        gPrismara3LibraryLoaded = loaded;
        auto read = m_plugin->mediaGroupsFromPasteboard(*m_pasteboard);
        ASSERT_TRUE(read);
        // The groups come back flat and in the order they were written; the tree is then rebuilt
        // from the parent IDs. The indexes used below rely on this order.
        ASSERT_EQ(idsOf(*read), (std::vector<std::string>{"Prismara", "AllProjectsItem", "F1", "P1", "P2", "A2", "A1"}));
        const auto& groups = *read;
        EXPECT_EQ(groups[0]->typeIdentifier(), VEPrismaraRootGroupTypeIdentifier);
        EXPECT_EQ(groups[1]->typeIdentifier(), VEPrismaraAllProjectsTypeIdentifier);
        EXPECT_EQ(groups[2]->typeIdentifier(), VEPrismaraFolderAlbumTypeIdentifier);
        EXPECT_EQ(groups[3]->typeIdentifier(), VEPrismaraProjectAlbumTypeIdentifier);
        EXPECT_EQ(groups[6]->typeIdentifier(), VEPrismaraUserAlbumTypeIdentifier);
        // Each asterisk in a stored name comes back as one star character, wherever it stands:
        // "***" gives three stars and "Trips*" keeps its text before the star.
        EXPECT_EQ(groups[6]->name(), "\u2605\u2605\u2605");
        EXPECT_EQ(groups[2]->name(), "Trips\u2605");
        EXPECT_EQ(groups[3]->parentID(), "F1");
        // The root's own ID is not among its children, even though its parent key names it.
        EXPECT_EQ(idsOf(groups[0]->childGroups()), (std::vector<std::string>{"AllProjectsItem", "F1", "A1"}));
        EXPECT_EQ(idsOf(groups[2]->childGroups()), (std::vector<std::string>{"P1", "P2", "A2"}));
        EXPECT_TRUE(groups[0]->mediaObjectsAsync().empty());  // the root's attributes list no keys
        EXPECT_TRUE(groups[1]->mediaObjectsAsync().empty());
        // The album reader tells audio apart.
        auto p2Objects = groups[4]->mediaObjectsAsync();
        ASSERT_EQ(idsOf(p2Objects), (std::vector<std::string>{"O2", "O3"}));
        EXPECT_EQ(p2Objects[0]->mediaType(), VEMediaTypeMovie);
        EXPECT_EQ(p2Objects[1]->mediaType(), VEMediaTypeAudio);
        EXPECT_EQ(idsOf(groups[6]->mediaObjectsAsync()), std::vector<std::string>{"O3"});  // O8 was not written
        // The folder holds its subtree's objects once each, its attributes to match;
        // before a library was loaded, those of its projects only.
        const std::vector<std::string> folderIds =
            loaded ? std::vector<std::string>{"O1", "O2", "O3", "O4"} : std::vector<std::string>{"O1", "O2", "O3"};
        // O2 belongs to both P1 and P2 but appears once. O4 comes from the album A2, not from a
        // project, so it is there only in the round where a library was loaded.
        EXPECT_EQ(idsOf(groups[2]->mediaObjectsAsync()), folderIds);
        Array keys;
        for (const auto& id : folderIds) keys.push_back(Value(id));
        // The folder was written without keys and with a count of 0. Both attributes are rebuilt
        // from the collected objects, giving a count of 4 in the first round and 3 in the second.
        EXPECT_EQ(groups[2]->attributes().get(VEPrismaraKeyListKey), Value(keys));
        EXPECT_EQ(groups[2]->attributes().get(VEPrismaraPhotoCountKey), Value(folderIds.size()));
        // Projects, unlike folders, keep the attributes they were written with.
        EXPECT_EQ(groups[3]->attributes(), p1->attributes());
        // A root that is its own parent is normal data and logs nothing, whereas a folder parented
        // on itself is reported.
        EXPECT_FALSE(logged("left at the top"));
    }
}

// Written by hand rather than by the plug-in, because the writer puts out no project list. It
// covers the special group types and what the project list adds to the tree.
TEST_F(PasteboardFixture, GroupKindsAndProjects) {
    Dictionary masters;
    for (const char* id : {"O1", "O2", "O3"}) masters.set(id, Value(entry("Image", id)));
    // The root lists O1 while the master library lists O2 and O3, so the checks below can tell
    // whose objects the root ends up with. The library folder stands near the end to show that it
    // is moved.
    Array albums{
        Value(attributes("Prismara", "Prismara", "Prismara", 98, {"O1"})),
        Value(attributes("ML", "Library", "Prismara", 99, {"O2", "O3"})),
        Value(attributes("AllProjectsItem", "Projects", "Prismara", 97)),
        Value(attributes("allPhotosAlbum", "Photos", "Prismara", 94)),
        Value(attributes("P1", "Rome", "AllProjectsItem", 4, {"O1", "O2"})),
        Value(attributes("P2", "Oslo", "AllProjectsItem", 4, {"O3", "O9"})),  // O9 has no object
        Value(attributes("LibraryFolder", "Library", "Prismara", 5)),
        Value(attributes("G", "Generic", "Prismara", std::nullopt)),
    };
    // Four entries for four situations: a project with a key photo, one without, an ID that no
    // group has, and All Projects naming itself.
    Array projects{
        Value(Dictionary{{VEPrismaraProjectAlbumIDKey, Value("P1")}, {VEPrismaraProjectKeyPhotoKey, Value("O2")}}),
        Value(Dictionary{{VEPrismaraProjectAlbumIDKey, Value("P2")}}),
        Value(Dictionary{{VEPrismaraProjectAlbumIDKey, Value("PX")}}),
        Value(Dictionary{{VEPrismaraProjectAlbumIDKey, Value("AllProjectsItem")}}),
    };
    auto groups = readGroups(Dictionary{{VEPrismaraListOfAlbumsKey, Value(albums)},
                                        {VEPrismaraMasterImageListKey, Value(masters)},
                                        {VEPrismaraProjectListKey, Value(projects)}});
    // The master library is no group of its own; the library folder comes right after the root.
    ASSERT_EQ(idsOf(groups), (std::vector<std::string>{"Prismara", "LibraryFolder", "AllProjectsItem", "allPhotosAlbum", "P1",
                                                       "P2", "G"}));
    auto root = groups[0];
    // The root's own key O1 is gone: the master library's objects replace it rather than being
    // added to it.
    EXPECT_EQ(idsOf(root->mediaObjectsAsync()), (std::vector<std::string>{"O2", "O3"}));  // from the master library
    EXPECT_EQ(idsOf(root->childGroups()), (std::vector<std::string>{"LibraryFolder", "AllProjectsItem", "allPhotosAlbum", "G"}));
    // This album lists no keys of its own and gets the master library's objects as well.
    EXPECT_EQ(idsOf(byId(groups, "allPhotosAlbum")->mediaObjectsAsync()), (std::vector<std::string>{"O2", "O3"}));
    // A group with no type key is kept as a generic album; it is not dropped.
    EXPECT_EQ(byId(groups, "G")->typeIdentifier(), VEPrismaraGenericAlbumTypeIdentifier);
    EXPECT_EQ(idsOf(byId(groups, "P2")->mediaObjectsAsync()), std::vector<std::string>{"O3"});

    auto allProjects = byId(groups, "AllProjectsItem");
    // P1 and P2 by their parent, then again from the project list; never All Projects itself.
    EXPECT_EQ(idsOf(allProjects->childGroups()), (std::vector<std::string>{"P1", "P2", "P1", "P2"}));
    // O2 is P1's key photo and O3 is P2's. O1 is not among them, although P1 holds it too.
    EXPECT_EQ(idsOf(allProjects->mediaObjectsAsync()), (std::vector<std::string>{"O2", "O3"}));
    // The project list decides for P1: it names O2, although O1 comes first in the project's keys.
    EXPECT_EQ(byId(groups, "P1")->attributes().get("KeyPhotoKey"), Value("O2"));
    EXPECT_EQ(byId(groups, "P2")->attributes().get("KeyPhotoKey"), Value("O3"));  // its first object
    // The project list entry naming All Projects gives it no key photo.
    EXPECT_FALSE(allProjects->attributes().contains("KeyPhotoKey"));
}

// Numbers from 0 up to and including the distant future are cut to whole seconds. Negative or
// larger numbers, strings and missing dates become the distant past.
TEST_F(PasteboardFixture, DatesAreWholeSecondsInRange) {
    const Date past = platform::kDistantPast;
    // The values sit on the edges of the range: -0.5 is refused rather than rounded to 0, the
    // distant future itself passes and one second more does not. 1e300 and the largest unsigned
    // number do not fit a signed 64-bit count of seconds.
    const std::pair<Value, Date> cases[] = {
        {Value(0), Date{0}},
        {Value(12.7), Date{12}},
        {Value(100), Date{100}},
        {Value(platform::kDistantFuture.seconds), platform::kDistantFuture},
        {Value(-5), past},
        {Value(-0.5), past},
        {Value(1e300), past},
        {Value(platform::kDistantFuture.seconds + 1), past},
        {Value(std::numeric_limits<uint64_t>::max()), past},
        {Value(platform::kDistantPast.seconds), past},  // what the catalogue writes for no preview date
        {Value("12"), past},
        {Value(), past},
    };
    Dictionary photos;
    // Twelve cases give V0 to V11. The loop below pairs results with cases by index, so it needs
    // the entries back in the order they were set; sorted as text, V10 and V11 would come before
    // V2. For the last case entry() leaves the date key out.
    for (size_t i = 0; i < std::size(cases); ++i) photos.set("V" + std::to_string(i), Value(entry("Image", "x", cases[i].first)));
    m_pasteboard->addTypesOwner({kImageType}, nullptr);
    ASSERT_TRUE(m_pasteboard->setPropertyListForType(Value(photos), kImageType));
    auto read = m_plugin->mediaObjectsFromPasteboard(*m_pasteboard);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ((*read)[i]->modificationDate(), std::optional<Date>(cases[i].second)) << cases[i].first.description();
    // Pins the epoch: second 0 in the property is 978307200 in Unix time, so the two counts must
    // not be mixed.
    EXPECT_EQ(platform::unixTimeFromDate(*(*read)[0]->modificationDate()), 978307200.0);
}

// One row of the table below: write fills a fresh pasteboard, check looks at what the reader made
// of it. The result stays optional because a row may expect no answer at all.
struct HostileCase {
    const char* name;
    std::function<void(VEPasteboard&)> write;
    std::function<void(const std::optional<std::vector<VEMediaGroupPtr>>&)> check;
    // A null pointer means the log is not looked at; it does not demand silence.
    const char* logLine;  // a line that must be logged, or nullptr
};

// Builds the outer dictionary without a project list; a case that needs one adds it afterwards.
Dictionary albumData(Array albums, Dictionary masters = {}) {
    return Dictionary{{VEPrismaraListOfAlbumsKey, Value(std::move(albums))}, {VEPrismaraMasterImageListKey, Value(std::move(masters))}};
}
// The lambda keeps its own copy of the dictionary, because the argument is gone by the time the
// table's loop runs it.
std::function<void(VEPasteboard&)> put(Dictionary d) {
    return [d](VEPasteboard& pb) {
        pb.addTypesOwner({kFolderType}, nullptr);
        ASSERT_TRUE(pb.setPropertyListForType(Value(d), kFolderType));
    };
}
// Counts links, not groups: a group without children has depth 0 and a parent with one child has
// depth 1. It keeps no record of visited groups, so it ends only on a tree without loops.
size_t depthOf(const VEMediaGroupPtr& g) {
    size_t deepest = 0;
    for (const auto& c : g->childGroups()) deepest = std::max(deepest, 1 + depthOf(c));
    return deepest;
}

TEST_F(PasteboardFixture, HostilePasteboards) {
    // The text closes a quoted ID and a brace and goes on with script lines of its own. If an ID
    // were pasted into a script unchecked, these lines would become part of it.
    const std::string smuggled = "x\"} \n do shell script \"touch /tmp/owned\" \n reveal {album id \"y";
    // C0 has the parent "top", which no group here is called, and each later folder hangs under
    // the one before it. Only C199 lists an object, so who collects O1 shows where the chain was
    // cut.
    Array chain;
    for (int i = 0; i < 200; ++i)
        chain.push_back(Value(attributes("C" + std::to_string(i), "c", i ? "C" + std::to_string(i - 1) : "top", 6,
                                         i == 199 ? std::vector<std::string>{"O1"} : std::vector<std::string>{})));
    Dictionary oneObject{{"O1", Value(entry("Image", "one"))}};

    const HostileCase cases[] = {
        {"a self-parented folder", put(albumData({Value(attributes("S", "s", "S", 6, {"O1"}))}, oneObject)),
         [](const auto& groups) {
             // The folder survives its bad parent: it is still returned, just not as its own
             // child.
             ASSERT_EQ(groups->size(), 1u);
             EXPECT_TRUE((*groups)[0]->childGroups().empty());
         },
         "left at the top"},
        {"two folders parented on each other",
         put(albumData({Value(attributes("A", "a", "B", 6)), Value(attributes("B", "b", "A", 6))})),
         [](const auto& groups) {
             // Neither folder can be placed above the other, so both stay in the list without
             // children.
             ASSERT_EQ(idsOf(*groups), (std::vector<std::string>{"A", "B"}));
             for (const auto& g : *groups) EXPECT_TRUE(g->childGroups().empty()) << g->ID();
         },
         "left at the top"},
        {"a three-group cycle with a group hanging off it",
         put(albumData({Value(attributes("A", "a", "C", 6)), Value(attributes("B", "b", "A", 6)),
                        Value(attributes("C", "c", "B", 6)), Value(attributes("D", "d", "A", 4, {"O1"}))},
                       oneObject)),
         [](const auto& groups) {
             ASSERT_EQ(groups->size(), 4u);
             // Only the links that form the loop are dropped. D is not part of it and stays under
             // A, and A still collects D's object.
             EXPECT_EQ(idsOf(byId(*groups, "A")->childGroups()), std::vector<std::string>{"D"});
             EXPECT_TRUE(byId(*groups, "B")->childGroups().empty());
             EXPECT_TRUE(byId(*groups, "C")->childGroups().empty());
             EXPECT_EQ(idsOf(byId(*groups, "A")->mediaObjectsAsync()), std::vector<std::string>{"O1"});
         },
         "left at the top"},
        {"folders nested 200 deep", put(albumData(chain, oneObject)),
         [](const auto& groups) {
             ASSERT_EQ(groups->size(), 200u);
             // 64 links join 65 groups, so the trees run C0 to C64, C65 to C129, C130 to C194 and
             // C195 to C199. The bound keeps walks that recurse through the children, like
             // depthOf, from going arbitrarily deep.
             for (const auto& g : *groups) EXPECT_LE(depthOf(g), 64u) << g->ID();
             // Every 65th level starts a tree of its own: C195 holds the deepest object, C194 does not.
             EXPECT_EQ(depthOf(byId(*groups, "C0")), 64u);
             EXPECT_EQ(idsOf(byId(*groups, "C195")->mediaObjectsAsync()), std::vector<std::string>{"O1"});
             EXPECT_TRUE(byId(*groups, "C194")->mediaObjectsAsync().empty());
         },
         "nest past 64 levels"},
        {"two groups of one ID",
         put(albumData({Value(attributes("X", "first", "top", 1)), Value(attributes("X", "second", "top", 1)),
                        Value(attributes("K", "kid", "X", 1))})),
         [](const auto& groups) {
             ASSERT_EQ(groups->size(), 3u);
             // A parent ID that two groups share means the first of them, and the child is not
             // linked twice.
             EXPECT_EQ(idsOf((*groups)[0]->childGroups()), std::vector<std::string>{"K"});
             EXPECT_TRUE((*groups)[1]->childGroups().empty());
         },
         nullptr},
        {"entries of the wrong kinds",
         put(albumData({Value("not a group"), Value(Dictionary{{VEPrismaraAlbumNameKey, Value(5)}}),
                        Value(Dictionary{{VEPrismaraAlbumIDKey, Value(Array{})}}),
                        Value(Dictionary{{VEPrismaraAlbumIDKey, Value("K")}, {VEPrismaraKeyListKey, Value("O1")}}),
                        Value(Dictionary{{VEPrismaraAlbumIDKey, Value("T")}, {VEPrismaraAlbumTypeKey, Value(Array{})}}),
                        Value(Dictionary{{VEPrismaraAlbumIDKey, Value(42)}, {VEPrismaraAlbumTypeKey, Value("1")}}),
                        Value(Dictionary{{VEPrismaraAlbumIDKey, Value("H")}, {VEPrismaraAlbumTypeKey, Value(INT64_MAX)}})},
                       Dictionary{{"S", Value("not an entry")},
                                  {"D", Value(Dictionary{{VEMediaTypeKey, Value("Document")}})},
                                  {"N", Value(Dictionary{{VEPrismaraCaptionKey, Value("none")}})},
                                  {"W", Value(Dictionary{{VEMediaTypeKey, Value("Image")}, {VEPrismaraImagePathKey, Value(7)}})}})),
         [](const auto& groups) {
             // Numbers and numeric strings are converted: ID 42 becomes "42" and type "1" becomes
             // a user album. Entries that are no dictionary, have no usable ID, or hold a key list
             // or type of the wrong kind are dropped whole.
             ASSERT_EQ(idsOf(*groups), (std::vector<std::string>{"42", "H"}));
             EXPECT_EQ((*groups)[0]->typeIdentifier(), VEPrismaraUserAlbumTypeIdentifier);
             // A type number that matches no known kind keeps its group under the unknown type,
             // unlike a missing type, which gives a generic album.
             EXPECT_EQ((*groups)[1]->typeIdentifier(), VEUnknownGroupTypeIdentifier);
         },
         "Prismara data includes unknown media type Document.  Skipping."},
        {"a project list naming All Projects and a group above it",
         [](VEPasteboard& pb) {
             // AP already sits under F, so taking F in as one of its projects would close a loop.
             // The entry naming AP itself and the one that is no dictionary must be passed over
             // too.
             Dictionary d = albumData({Value(attributes("F", "f", "top", 6)), Value(attributes("AP", "ap", "F", 97))});
             d.set(VEPrismaraProjectListKey, Value(Array{Value(Dictionary{{VEPrismaraProjectAlbumIDKey, Value("AP")}}),
                                                         Value(Dictionary{{VEPrismaraProjectAlbumIDKey, Value("F")}}),
                                                         Value("not a project")}));
             put(d)(pb);
         },
         [](const auto& groups) {
             ASSERT_EQ(groups->size(), 2u);
             EXPECT_TRUE(byId(*groups, "AP")->childGroups().empty());
         },
         nullptr},
        {"a property list that is no dictionary",
         [](VEPasteboard& pb) {
             pb.addTypesOwner({kFolderType}, nullptr);
             pb.setPropertyListForType(Value(Array{Value(1)}), kFolderType);
         },
         [](const auto& groups) {
             // A readable property list of the wrong shape gives an empty list, while unreadable
             // bytes, in the next case, give nullopt.
             ASSERT_TRUE(groups);
             EXPECT_TRUE(groups->empty());
         },
         nullptr},
        {"bytes that are no property list",
         [](VEPasteboard& pb) {
             pb.addTypesOwner({kFolderType}, nullptr);
             // Sets raw bytes, as setPropertyListForType would write a well-formed list. These
             // begin like a binary property list and then break off.
             pb.setDataForType(Data{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xff}, kFolderType);
         },
         [](const auto& groups) { EXPECT_EQ(groups, std::nullopt); },
         nullptr},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so a message from an earlier one cannot satisfy this one's
        // expected line.
        m_log.clear();
        auto pasteboard = VEPasteboard::pasteboardWithUniqueName();
        c.write(*pasteboard);
        c.check(m_plugin->mediaGroupsFromPasteboard(*pasteboard));
        if (c.logLine) {
            EXPECT_TRUE(logged(c.logLine)) << c.logLine;
        }
    }
    m_log.clear();
    readGroups(albumData({}, Dictionary{{"S", Value("x")}, {"N", Value(Dictionary{})}}));
    EXPECT_TRUE(logged("Error reading Prismara Library.  Image object caption: (null), image path: (null)"));
    EXPECT_TRUE(logged("Prismara data includes unknown media type <none>.  Skipping."));

    // Ids with quotes and script text come back as they are, and reveal nothing.
    m_log.clear();
    // The record of executed scripts is shared beyond this test, so it is emptied to make the
    // check below count only what the menus run.
    VEMediaBrowserUtilities::clearExecutedScripts();
    Dictionary masters{{smuggled, Value(entry("Image", "evil"))}};
    // The same text serves as the group's ID and as its object's ID, so both kinds of context menu
    // meet it.
    auto groups = readGroups(albumData({Value(attributes(smuggled, "evil", "top", 1, {smuggled}))}, masters));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->ID(), smuggled);
    auto objects = groups[0]->mediaObjectsAsync();
    ASSERT_EQ(idsOf(objects), std::vector<std::string>{smuggled});
    for (const VEMenuPtr& menu : {m_plugin->contextMenuForMediaGroup(groups[0]),
                                  m_plugin->contextMenuForMediaObjectInMediaGroup(objects[0], groups[0])}) {
        for (const auto& item : menu->items()) {
            // Performs the action for real: the refusal happens when the item is used, and the
            // logged reasons checked below show that both menus got that far.
            if (item->action() == "contextMenuOpen:") item->performAction();
        }
    }
    EXPECT_TRUE(VEMediaBrowserUtilities::executedScripts().empty());
    EXPECT_TRUE(logged("the group id is neither a uuid nor a fixed id"));
    EXPECT_TRUE(logged("the version id is neither a uuid nor a fixed id"));
}

TEST_F(PasteboardFixture, FolderCleanUpAndSubtreeWalks) {
    auto a = object("A", "Image", "a"), c = object("C", "Image", "c");
    auto noId = object("", "Image", "n");
    auto folder = group(VEPrismaraFolderAlbumTypeIdentifier, attributes("F", "f", "top", 6), {a, noId, a, c});
    // Works on the group in place: the object without an ID and the second A go, the first
    // occurrence keeps its position, and key list and count are rewritten to match.
    VEPrismara31Plugin::fixBlueFolderInternalDictionary(folder);
    EXPECT_EQ(idsOf(folder->mediaObjectsAsync()), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(folder->attributes().get(VEPrismaraKeyListKey), Value(Array{Value("A"), Value("C")}));
    EXPECT_EQ(folder->attributes().get(VEPrismaraPhotoCountKey), Value(2));
    auto album = group(VEPrismaraUserAlbumTypeIdentifier, attributes("U", "u", "top", 1), {a, a});
    // The same call leaves a user album alone, so its repeated object stays.
    VEPrismara31Plugin::fixBlueFolderInternalDictionary(album);
    EXPECT_EQ(album->mediaObjectsAsync().size(), 2u);

    // Groups linked into a loop are walked once.
    auto x = group(VEPrismaraProjectAlbumTypeIdentifier, attributes("X", "x", "Y", 4), {a});
    auto y = group(VEPrismaraUserAlbumTypeIdentifier, attributes("Y", "y", "X", 1), {c});
    x->addChildGroup(y);
    y->addChildGroup(x);
    // The group a walk starts from does not count among its own children, even when the loop leads
    // back to it: from x only y's object C is found.
    EXPECT_EQ(idsOf(VEPrismara31Plugin::childPictures(x)), std::vector<std::string>{"C"});
    EXPECT_EQ(idsOf(VEPrismara31Plugin::childPictures(y)), std::vector<std::string>{"A"});
    // The only group below x is y, a user album, so there are no project pictures. From y the walk
    // reaches the project x and finds A.
    EXPECT_TRUE(VEPrismara31Plugin::childProjectPictures(x).empty());
    EXPECT_EQ(idsOf(VEPrismara31Plugin::childProjectPictures(y)), std::vector<std::string>{"A"});
    x->setChildGroups({});  // the loop would keep both alive
}

}  // namespace

namespace {

// The catalogue's own objects: the flag badge finds their flag, and a
// project's objects come back from the pasteboard.
TEST_F(PasteboardFixture, CatalogueObjectsKeepTheirFlagAndComeBack) {
    // The plug-in from SetUp was made before this library existed, so a new one replaces it and
    // needs its bundle set again before loading.
    makeSampleLibrary("Sample.rmlibrary", 60);
    m_plugin = makePlugin();
    m_plugin->setPluginBundle(VEBundle("com.vossel.VEPrismara31Plugin", resourcesFolder()));
    m_plugin->loadData();
    // The wait answers the load error, and nullopt means none. The project groups are asked for
    // only after it.
    ASSERT_EQ(m_plugin->waitUntilLoadFinished(), std::nullopt);
    VEMediaGroupPtr project;
    for (const auto& g : m_plugin->projectGroups())
        if (!project || g->mediaObjectsAsync().size() > project->mediaObjectsAsync().size()) project = g;
    ASSERT_NE(project, nullptr);
    // Uses the blocking request, because the asynchronous one may answer an empty list while a
    // fetch is still running.
    const auto objects = project->mediaObjects();
    ASSERT_FALSE(objects.empty());

    // Counts the flagged objects so that the check after the loop can fail if there are none;
    // without it the badge would only ever be tested for being absent.
    size_t flagged = 0;
    for (const auto& o : objects) {
        const bool isFlagged = o->sourceProperties().get(VEPrismaraFlaggedKey).boolValue();
        flagged += isFlagged;
        EXPECT_EQ(m_plugin->badgeInfoForMediaObjectInMediaGroupsThumbnailRect(o, {project}, {0, 0, 100, 80}).has_value(),
                  isFlagged);
    }
    EXPECT_GT(flagged, 0u);

    ASSERT_TRUE(m_plugin->writeMediaGroupsToPasteboard({project}, *m_pasteboard));
    auto read = m_plugin->mediaGroupsFromPasteboard(*m_pasteboard);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1u);
    // Compares whole ID lists, so the project's objects must come back complete and in the
    // catalogue's order.
    EXPECT_EQ(idsOf((*read)[0]->mediaObjectsAsync()), idsOf(objects));
    EXPECT_FALSE(logged("unknown media type"));
    m_plugin->unloadData();
}

}  // namespace
