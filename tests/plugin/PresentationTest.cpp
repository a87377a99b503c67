// Badges, item counts, context menus and their actions, the root icon and
// title, and the string operations they share.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "NotificationCenter.h"
#include "PluginFixture.h"
#include "Strings.h"
#include "SystemLog.h"
#include "VEImage.h"
#include "VEMediaBrowserPrivate.h"
#include "VEMediaBrowserUtilities.h"
#include "VEPrismara31Scripts.h"
#include "VERectValue.h"
#include "VEWorkspace.h"

using platform::Dictionary;
using platform::Value;

namespace {

// The default id for groups and objects here. It is 22 characters long and mixes letters and
// digits with %, +, _ and -, and isScriptSafeIdentifier must accept it, since the script tests
// expect it to appear unchanged in the reveal line.
constexpr const char* kUuid = "Xq8pN%k+T2ad0_Zr-5yWbA";

// Climbs three levels from the test data folder before going down into the plug-in's resources:
// with VE_TEST_DATA_DIR at /r/a/b/c the result is /r/plugin/Resources. Moving the data folder to
// another depth breaks the path.
std::string resourcesFolder() {
    std::string src = VE_TEST_DATA_DIR;
    for (int i = 0; i < 3; ++i) src = platform::deletingLastPathComponent(src);
    return src + "/plugin/Resources";
}

// Adds to the plug-in fixture a plug-in made on first use, a capture of the system log, and clean
// recorders for scripts and workspace requests. The loaded flag, the log capture and the recorders
// are shared by the whole process, so a test that skipped this setup would see what the previous
// one left behind.
class PresentationTest : public PluginFixture {
protected:
    std::shared_ptr<RecordingPlugin> m_plugin;
    // The value of the process-wide loaded flag before the test. Tests set the flag freely,
    // because TearDown puts this value back.
    bool m_wasLoaded = false;
    // Filled by the capture that SetUp installs. The capture holds a pointer to this fixture, so
    // it must be replaced before the fixture goes away.
    std::vector<std::string> m_log;
    platform::LogCapture m_oldCapture;

    void SetUp() override {
        // Runs first, so that HOME already names the temporary folder when the rest of the setup
        // and the plug-in run.
        PluginFixture::SetUp();
        m_wasLoaded = gPrismara3LibraryLoaded.load();
        m_oldCapture = platform::setSystemLogCapture([this](const std::string& line) { m_log.push_back(line); });
        VEMediaBrowserUtilities::clearExecutedScripts();
        VEWorkspace::sharedWorkspace().clearRequests();
    }
    // Undoes SetUp in reverse: the plug-in goes first, then the log capture and the flag, and the
    // folder and environment last, so the plug-in never outlives the files and variables it was
    // given.
    void TearDown() override {
        if (m_plugin) {
            // A load may still be running on its own thread; unloading waits until it has ended.
            m_plugin->waitUntilLoadFinished();
            // Unloading lets the groups release the plug-in, which then stops
            // watching before the fixture changes the environment.
            m_plugin->unloadData();
        }
        m_plugin.reset();
        // Restored only after the plug-in is released, so lines logged while it shuts down still
        // go to this fixture's log.
        platform::setSystemLogCapture(m_oldCapture);
        gPrismara3LibraryLoaded = m_wasLoaded;
        PluginFixture::TearDown();
    }

    // Makes the plug-in on the first call and returns the same one afterwards. A test that needs
    // certain preferences sets them before its first call, or resets m_plugin so that the next
    // call builds a new one. The bundle is set here because icons and localized titles come from
    // its resources.
    RecordingPlugin& plugin() {
        if (!m_plugin) {
            m_plugin = makePlugin();
            m_plugin->setPluginBundle(VEBundle("com.vossel.VEPrismara31Plugin", resourcesFolder()));
        }
        return *m_plugin;
    }
    // Builds a group outside any loaded library. It calls plugin(), so making a group also creates
    // the plug-in if there is none yet.
    VEMediaGroupPtr group(const char* type, std::string id = kUuid) {
        auto g = std::make_shared<VEMediaGroup>(plugin().shared_from_this(), type);
        g->setID(std::move(id));
        return g;
    }
    // Sets the id, source properties and path but no attributes. Code that reads attributes, such
    // as the flag badge, sees nothing until the test sets one.
    static VEMediaObjectPtr object(std::string id, Dictionary properties = {}, std::string path = "") {
        auto o = std::make_shared<VEMediaObject>(VEMediaTypeImage, std::string("photo"));
        o->setID(std::move(id));
        o->setSourceProperties(std::move(properties));
        o->setPath(std::move(path));
        return o;
    }
    static std::vector<std::string> titles(const VEMenuPtr& menu) {
        std::vector<std::string> out;
        for (const auto& item : menu->items()) out.push_back(item->title());
        return out;
    }
    // Chooses the menu's item with that action; what the recording runner got.
    std::vector<std::string> choose(const VEMenuPtr& menu, const std::string& action = "contextMenuOpen:") {
        // Cleared first, so the result holds only the scripts of this choice. If no item has the
        // action, the result is empty, just as when an action runs no script; callers that expect
        // an empty result therefore also check the log or the workspace requests.
        VEMediaBrowserUtilities::clearExecutedScripts();
        for (const auto& item : menu->items()) {
            if (item->action() == action) {
                EXPECT_TRUE(item->performAction());
            }
        }
        return VEMediaBrowserUtilities::executedScripts();
    }
};

// Browser types 0 to 3 each have a mask, and type 3 gives 7, the union of the masks 1 and 6 of
// types 0 and 1. Values outside that range, negative ones included, give 0.
TEST_F(PresentationTest, BrowserTypesShowTheirMediaTypes) {
    const std::pair<int64_t, uint32_t> cases[] = {{0, 1}, {1, 6}, {2, 4}, {3, 7}, {4, 0}, {5, 0}, {-1, 0}};
    for (const auto& [browserType, mask] : cases)
        EXPECT_EQ(plugin().displayMediaTypesForBrowserType(browserType), mask) << browserType;
}

TEST_F(PresentationTest, FlagBadgesAndTheirRectangles) {
    // The badge reads the flag attribute only: a flag in the source properties alone shows none.
    auto flagged = object(kUuid), plain = object(kUuid), sourceOnly = object(kUuid, Dictionary{{VEPrismaraFlaggedKey, Value(1)}});
    flagged->setAttributeForKey(Value(1), VEPrismaraFlaggedKey);
    // An attribute that is present but 0 must count as not flagged, so the code has to read the
    // value and not just look for the key.
    plain->setAttributeForKey(Value(0), VEPrismaraFlaggedKey);
    auto flaggedGroup = group(VEPrismaraFlaggedTypeIdentifier), album = group(VEPrismaraUserAlbumTypeIdentifier);
    // The groups decide whether a flagged object shows its badge: the Flagged group alone
    // suppresses it, while an empty list or a second group beside Flagged keeps it. A missing
    // object gives no badges and no failure.
    struct Case {
        const char* what;
        VEMediaObjectPtr object;
        std::vector<VEMediaGroupPtr> groups;
        bool badge;
    } cases[] = {
        {"flagged, in an album", flagged, {album}, true},
        {"flagged, in no group", flagged, {}, true},
        {"flagged, only in Flagged", flagged, {flaggedGroup}, false},
        {"flagged, in Flagged and an album", flagged, {flaggedGroup, album}, true},
        {"not flagged", plain, {album}, false},
        {"flagged in the source properties only", sourceOnly, {album}, false},
        {"no object", nullptr, {album}, false},
    };
    for (const Case& c : cases) {
        auto badges = plugin().badgeInfoForMediaObjectInMediaGroupsThumbnailRect(c.object, c.groups, {0, 0, 100, 80});
        // Stops the test on a mismatch, because the lines below dereference the optional.
        ASSERT_EQ(badges.has_value(), c.badge) << c.what;
        if (!c.badge) continue;
        ASSERT_EQ(badges->size(), 1u);
        const Dictionary& badge = badges->front();
        auto icon = badge.get(VEPI_BadgeIconKey).objectAs<VEImage>();
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->name(), "flag_ON");
        ASSERT_NE(rectOfValue(badge.get(VEPI_BadgeRectKey)), nullptr);
        // The origin is the rectangle's right edge minus 14 and its y plus height minus 12: 0 +
        // 100 - 14 = 86 and 0 + 80 - 12 = 68. At 16 by 17 the badge therefore reaches 2 points
        // past the right edge and 5 past the top.
        EXPECT_EQ(*rectOfValue(badge.get(VEPI_BadgeRectKey)), (platform::Rect{86, 68, 16, 17})) << c.what;
    }
    // A rectangle away from the origin shows that its offset is added and not only its size: 10 +
    // 50 - 14 = 46 and 20 + 40 - 12 = 48.
    auto moved = plugin().badgeInfoForMediaObjectInMediaGroupsThumbnailRect(flagged, {album}, {10, 20, 50, 40});
    ASSERT_TRUE(moved);
    EXPECT_EQ(*rectOfValue(moved->front().get(VEPI_BadgeRectKey)), (platform::Rect{46, 48, 16, 17}));

    // 5 points in from the right and top edges of the preview.
    auto badgeImage = plugin().iconNamed("flag_ON");
    ASSERT_NE(badgeImage, nullptr);
    // Unlike the thumbnail badge, this one lies fully inside the preview: 100 - 16 - 5 = 79 and 80
    // - 17 - 5 = 58.
    EXPECT_EQ(plugin().originForFlagBadgeImageInPreviewImageWithSize(badgeImage, 100, 80), (platform::Point{79, 58}));
}

// The type and the children decide whether there is a badge, and the mode only picks which one: 1
// gives the H icon, 3 the D icon, and 0 and 2 the plain one. A published album with a child, a
// publishing account and an ordinary album get none, even in mode 1.
TEST_F(PresentationTest, PublishedBadgesByModeOnChildlessPublishedAlbums) {
    struct Case {
        const char* type;
        bool withChild;
        int64_t mode;
        const char* icon;  // nullptr: no badge
    } cases[] = {
        {VEPrismaraAlbumFlickrTypeIdentifier, false, 1, "Project_I_PublishedBadgeH"},
        {VEPrismaraAlbumFacebookTypeIdentifier, false, 3, "Project_I_PublishedBadgeD"},
        {VEPrismaraAlbumKestrelWebGalleryTypeIdentifier, false, 0, "Project_I_PublishedBadge"},
        {VEPrismaraAlbumKestrelWebGalleryTypeIdentifier, false, 2, "Project_I_PublishedBadge"},
        {VEPrismaraAlbumFlickrTypeIdentifier, true, 1, nullptr},
        {VEPrismaraProjectFlickrTypeIdentifier, false, 1, nullptr},
        {VEPrismaraUserAlbumTypeIdentifier, false, 1, nullptr},
    };
    for (const Case& c : cases) {
        // A new group for each case, so a child added in one case cannot affect the next.
        auto g = group(c.type);
        if (c.withChild) g->addChildGroup(group(VEPrismaraUserAlbumTypeIdentifier));
        auto icon = plugin().badgeIconForMediaGroupInMode(g, c.mode);
        if (!c.icon) {
            EXPECT_EQ(icon, nullptr) << c.type;
        } else {
            ASSERT_NE(icon, nullptr) << c.type;
            EXPECT_EQ(icon->name(), c.icon);
        }
    }
}

// The count text needs exactly one group, and a Faces group must also have children. A count of 1
// takes the singular, while 0 and 7 both take the plural. No text is reported as nothing, not as
// an empty string.
TEST_F(PresentationTest, ItemCountTextsAndSkimming) {
    auto projects = group(VEPrismaraAllProjectsTypeIdentifier);
    auto faces = group(VEPrismaraFacesAlbumTypeIdentifier);
    auto lonelyFaces = group(VEPrismaraFacesAlbumTypeIdentifier);
    faces->addChildGroup(group(VEPrismaraUserAlbumTypeIdentifier));
    auto album = group(VEPrismaraUserAlbumTypeIdentifier);
    struct Case {
        std::vector<VEMediaGroupPtr> groups;
        uint64_t count;
        std::optional<std::string> text;
    } cases[] = {
        {{projects}, 1, "Project"}, {{projects}, 0, "Projects"}, {{projects}, 7, "Projects"},
        {{faces}, 1, "Face"},       {{faces}, 3, "Faces"},       {{lonelyFaces}, 3, std::nullopt},
        {{album}, 1, std::nullopt}, {{projects, faces}, 1, std::nullopt}, {{}, 1, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plugin().displayItemCountStringForMediaGroupsWithItemCount(c.groups, c.count), c.text)
            << c.groups.size() << " groups, " << c.count;
    EXPECT_TRUE(plugin().mediaGroupSupportsSkimming(projects));
    // Skimming does not depend on children: the Faces group that gets no count text still supports
    // it.
    EXPECT_TRUE(plugin().mediaGroupSupportsSkimming(lonelyFaces));
    EXPECT_FALSE(plugin().mediaGroupSupportsSkimming(album));
    EXPECT_FALSE(plugin().mediaGroupSupportsSkimming(nullptr));
}

// The root is recognised as the very group the plug-in hands out, not by its type: another group
// of the root type gets the ordinary "Show in Prismara". The account groups and All Projects get a
// menu with no items, and only a null group gets no menu at all.
TEST_F(PresentationTest, GroupMenusForEachKindOfGroup) {
    // The preferences must point at the sample before the first plugin() call, so that the plug-in
    // sees them whenever it reads them.
    makeSampleLibrary("Sample.rmlibrary");
    plugin().loadData();
    // No value here means the load ended without an error. The root group is fetched only after
    // that.
    ASSERT_EQ(plugin().waitUntilLoadFinished(), std::nullopt);
    VEMediaGroupPtr root = plugin().rootMediaGroup();
    ASSERT_NE(root, nullptr);

    struct Case {
        const char* what;
        VEMediaGroupPtr group;
        std::vector<std::string> titles;
    } cases[] = {
        {"the host's root", root, {"Open Prismara"}},
        {"another root-typed group", group(VEPrismaraRootGroupTypeIdentifier), {"Show in Prismara"}},
        {"All Projects", group(VEPrismaraAllProjectsTypeIdentifier), {}},
        {"a web-gallery account", group(VEPrismaraProjectKestrelWebGalleryTypeIdentifier), {}},
        {"a Facebook account", group(VEPrismaraProjectFacebookTypeIdentifier), {}},
        {"a Flickr account", group(VEPrismaraProjectFlickrTypeIdentifier), {}},
        {"a project", group(VEPrismaraProjectAlbumTypeIdentifier), {"Show in Prismara"}},
        {"a published album", group(VEPrismaraAlbumFlickrTypeIdentifier), {"Show in Prismara"}},
        {"a city", group(VEPrismaraPlacesCityAlbumTypeIdentifier), {"Show in Prismara"}},
    };
    for (const Case& c : cases) {
        VEMenuPtr menu = plugin().contextMenuForMediaGroup(c.group);
        ASSERT_NE(menu, nullptr) << c.what;
        EXPECT_EQ(menu->title(), "Group Context Menu");
        EXPECT_FALSE(menu->autoenablesItems());
        EXPECT_EQ(titles(menu), c.titles) << c.what;
        for (const auto& item : menu->items()) {
            EXPECT_EQ(item->action(), "contextMenuOpen:");
            EXPECT_EQ(item->keyEquivalent(), "");
            // The action later finds its group through the represented object, so this must be the
            // same group and not a copy.
            EXPECT_EQ(item->representedObject().objectAs<VEMediaGroup>(), c.group);
            // Compares addresses after a cast to the target's base type, since that base may lie
            // at a different address from the plug-in object itself.
            EXPECT_EQ(item->target().get(), static_cast<VEMenuTarget*>(m_plugin.get()));
        }
    }
    EXPECT_EQ(plugin().contextMenuForMediaGroup(nullptr), nullptr);
}

// A master file counts as inside the library only when the package path matches from the start and
// ends at a folder boundary. "Lib.rmlib2" merely begins with the package's name, and "/backup"
// followed by the package path merely contains it, so both are outside. A doubled slash must not
// make an inside file look like an outside one.
TEST_F(PresentationTest, ObjectMenusRevealOnlyFilesOutsideTheLibrary) {
    const std::string package = makeLibrary("Lib.rmlib", 110, 181);
    pointPreferencesAt(package);
    // The reveal item depends on a known change stamp, as the next test shows. Without this check,
    // a missing stamp would look like a fault in comparing paths.
    ASSERT_EQ(plugin().timeStampFilePath(), stampOf(package));
    struct Case {
        const char* what;
        std::string masterPath;
        bool reveal;
    } cases[] = {
        {"inside the package", package + "/Masters/2024/a.jpg", false},
        {"the package itself", package, false},
        {"through a doubled slash", package + "//Masters/a.jpg", false},
        {"no master path", "", false},
        {"a package whose name extends this one's", m_dir + "/Lib.rmlib2/Masters/a.jpg", true},
        {"the package path further down another tree", "/backup" + package + "/a.jpg", true},
        {"elsewhere", "/Volumes/Photos/a.jpg", true},
    };
    for (const Case& c : cases) {
        // An empty path in the table means that the key is absent from the properties, not that it
        // holds an empty string.
        auto o = object(kUuid, c.masterPath.empty() ? Dictionary{} : Dictionary{{VEPrismaraOriginalPathKey, Value(c.masterPath)}});
        VEMenuPtr menu = plugin().contextMenuForMediaObjectInMediaGroup(o, nullptr);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->title(), "Object Context Menu");
        EXPECT_FALSE(menu->autoenablesItems());
        std::vector<std::string> expected{"Show in Prismara"};
        if (c.reveal) expected.push_back("Show in Shellview");
        EXPECT_EQ(titles(menu), expected) << c.what;
        for (const auto& item : menu->items()) EXPECT_EQ(item->representedObject().objectAs<VEMediaObject>(), o);
        if (c.reveal) {
            EXPECT_EQ(menu->items()[1]->action(), "contextMenuReveal:");
        }
    }
    EXPECT_EQ(plugin().contextMenuForMediaObjectInMediaGroup(nullptr, nullptr), nullptr);
}

// Uses the path that earns a reveal item in the test above. Here no preferences name a library, so
// there is no package to compare with, and the item is left out although the file lies elsewhere.
TEST_F(PresentationTest, ObjectMenuWithoutAChangeStamp) {
    ASSERT_EQ(plugin().timeStampFilePath(), std::nullopt);
    auto menu = plugin().contextMenuForMediaObjectInMediaGroup(
        object(kUuid, Dictionary{{VEPrismaraOriginalPathKey, Value("/Volumes/Photos/a.jpg")}}), nullptr);
    EXPECT_EQ(titles(menu), std::vector<std::string>{"Show in Prismara"});
}

// The expected text for the root. The same type stands on both sides of "is not", so the condition
// is false when the script runs and the reveal is skipped: the application is only launched and
// brought forward. Spaces and line ends count, since the whole text is compared.
const char* const kRootScript =
    "tell application \"Prismara\"\n"
    " launch\n"
    " if (\"com.vossel.mediabrowser.group.PrismaraRootGroup\" is not \"com.vossel.mediabrowser.group.PrismaraRootGroup\") \n"
    " reveal {album id \"Prismara\"} \n"
    " end if \n"
    " if (window \"Prismara\" is miniaturized) then\n"
    " tell window \"Prismara\" of application \"Prismara\" to set miniaturized to false\n"
    " end if \n"
    " activate \n"
    "end tell";

// The script for a single image version. It has no type condition, so its reveal is the third
// line, whereas group scripts have it in the fourth.
std::string objectScript(const std::string& id) {
    return "tell application \"Prismara\"\n launch\n reveal {image version id \"" + id +
           "\"}\n if (window \"Prismara\" is miniaturized) then\n"
           " tell window \"Prismara\" of application \"Prismara\" to set miniaturized to false\n end if\n activate \nend tell";
}

// Picks the fourth line of a group script, after the tell, launch and if lines. A shorter script
// gives an empty string, which then fails the caller's comparison instead of reading past the end.
std::string revealLine(const std::string& script) {
    auto lines = platform::componentsSeparatedByString(script, "\n");
    return lines.size() > 3 ? lines[3] : "";
}

TEST_F(PresentationTest, OpenSendsTheScriptForEachKindOfItem) {
    // Scripts are sent only once a library has been loaded. With the flag false, the same action
    // just launches the application.
    gPrismara3LibraryLoaded = true;
    const std::string title = plugin().rootMediaGroupTitle();
    ASSERT_EQ(title, "Prismara");
    // The root's id is its title, which is why the expected script names the album "Prismara".
    auto root = group(VEPrismaraRootGroupTypeIdentifier, title);
    ASSERT_EQ(choose(plugin().contextMenuForMediaGroup(root)), std::vector<std::string>{kRootScript});

    // The type chooses the word in the reveal: project, folder or album. A city's id is a place
    // name and does not reach the script; the fixed id allPlacedPhotosAlbum is used instead, so
    // "Paris, France" and the Places album reveal the same thing.
    struct Case {
        const char* type;
        std::string id;
        std::string reveal;
    } cases[] = {
        {VEPrismaraProjectAlbumTypeIdentifier, kUuid, std::string(" reveal {project id \"") + kUuid + "\"} "},
        {VEPrismaraFolderAlbumTypeIdentifier, "f1", " reveal {folder id \"f1\"} "},
        {VEPrismaraLibraryFolderTypeIdentifier, "LibraryFolder", " reveal {folder id \"LibraryFolder\"} "},
        {VEPrismaraLibraryAlbumsTypeIdentifier, "a-b", " reveal {folder id \"a-b\"} "},
        {VEPrismaraUserSmartAlbumTypeIdentifier, kUuid, std::string(" reveal {album id \"") + kUuid + "\"} "},
        {VEPrismaraPlacesCityAlbumTypeIdentifier, "Paris, France", " reveal {album id \"allPlacedPhotosAlbum\"} "},
        {VEPrismaraPlacesAlbumTypeIdentifier, "allPlacedPhotosAlbum", " reveal {album id \"allPlacedPhotosAlbum\"} "},
    };
    for (const Case& c : cases) {
        auto scripts = choose(plugin().contextMenuForMediaGroup(group(c.type, c.id)));
        ASSERT_EQ(scripts.size(), 1u) << c.type;
        EXPECT_EQ(revealLine(scripts[0]), c.reveal);
        EXPECT_NE(scripts[0].find(std::string(" if (\"") + c.type + "\" is not \"" + VEPrismaraRootGroupTypeIdentifier + "\") \n"),
                  std::string::npos);
    }
    EXPECT_EQ(choose(plugin().contextMenuForMediaObjectInMediaGroup(object(kUuid), nullptr)),
              std::vector<std::string>{objectScript(kUuid)});
    // Once a library is loaded, opening goes through scripts alone, and the workspace is not asked
    // to launch anything.
    EXPECT_TRUE(VEWorkspace::sharedWorkspace().requests().empty());
}

// An id that is neither of uuid form nor one of the fixed ids yields no script at all, rather than
// an escaped one. The action still reports that it was performed, which choose() checks, and the
// refusal shows only in the log.
TEST_F(PresentationTest, OpenBuildsNoScriptFromASmuggledId) {
    gPrismara3LibraryLoaded = true;
    // Quotes, a backslash, a line break, a space, an empty id and one of 300 characters, which is
    // over the limit of 256.
    const std::string hostile[] = {
        "x\"} \n do shell script \"touch /tmp/owned\" \n reveal {album id \"y",
        "abc\" & (do shell script \"id\") & \"",
        "back\\slash",
        "line\nbreak",
        "SNQPublishServiceFlickr_John Smith",
        "",
        std::string(300, 'a'),
    };
    for (const std::string& id : hostile) {
        // Cleared for each id, so the two lines expected below are the group's refusal followed by
        // the object's.
        m_log.clear();
        EXPECT_TRUE(choose(plugin().contextMenuForMediaGroup(group(VEPrismaraUserAlbumTypeIdentifier, id))).empty()) << id;
        EXPECT_TRUE(choose(plugin().contextMenuForMediaObjectInMediaGroup(object(id), nullptr)).empty()) << id;
        ASSERT_EQ(m_log.size(), 2u) << id;
        EXPECT_NE(m_log[0].find("not revealing the item in Prismara: the group id is neither a uuid nor a fixed id"),
                  std::string::npos) << m_log[0];
        EXPECT_NE(m_log[1].find("the version id is neither a uuid nor a fixed id"), std::string::npos) << m_log[1];
    }
}

// Covers two separate layers: escaping, which accepts ordinary text and refuses control
// characters, and the id check, which is stricter and refuses even a plain space.
TEST_F(PresentationTest, ScriptValuesAreEscapedAndControlCharactersRefused) {
    // A quote and a backslash each gain a backslash, so the two characters \" become the four
    // characters \\\". Other text passes unchanged, accents and symbols included. NUL, DEL,
    // U+0085, U+2028 and malformed UTF-8 are refused like a line break. The NUL case passes its
    // length, because the string would otherwise end at the NUL.
    const std::pair<std::string, std::optional<std::string>> values[] = {
        {"plain", "plain"},
        {"a\"b", "a\\\"b"},
        {"a\\b", "a\\\\b"},
        {"\\\"", "\\\\\\\""},
        {"caf\u00e9 \u2605", "caf\u00e9 \u2605"},
        {"a\nb", std::nullopt},
        {"a\tb", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {"a\x7f", std::nullopt},
        {"a\u0085b", std::nullopt},
        {"a\u2028b", std::nullopt},
        {"bad \xff utf-8", std::nullopt},
    };
    for (const auto& [value, escaped] : values) EXPECT_EQ(escapedScriptValue(value), escaped) << value;

    // Every filled value is escaped, whatever its source.
    std::string why;
    auto script = prismaraGroupScript("type\"x", "root\\", "album", "id", &why);
    ASSERT_TRUE(script);
    EXPECT_NE(script->find(" if (\"type\\\"x\" is not \"root\\\\\") \n"), std::string::npos) << *script;
    // A refusal returns nothing and names the offending value through the last argument. The group
    // and version scripts word it differently.
    EXPECT_EQ(prismaraGroupScript("t", "r", "album", "a\rb", &why), std::nullopt);
    EXPECT_EQ(why, "the group id holds a control character");
    EXPECT_EQ(prismaraVersionScript("a\x1b[2J", &why), std::nullopt);
    EXPECT_EQ(why, "the version id holds a control character");

    // Holds a space, so it passes only because it is on this list; "a b" is refused for the same
    // character.
    const std::vector<std::string> fixed{"Prismara Library"};
    // The length limit is inclusive: 256 characters pass and 257 do not.
    const std::pair<std::string, bool> ids[] = {
        {kUuid, true},     {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", true}, {"Prismara Library", true},
        {"a b", false},    {"a\"b", false},                              {"a/b", false},
        {"", false},       {std::string(256, 'a'), true},                {std::string(257, 'a'), false},
    };
    for (const auto& [id, safe] : ids) EXPECT_EQ(isScriptSafeIdentifier(id, fixed), safe) << id;
}

TEST_F(PresentationTest, OpenBeforeAnyLibraryLoadedOnlyLaunchesAndEveryActionNotifies) {
    gPrismara3LibraryLoaded = false;
    int notified = 0;
    const platform::Object* sender = nullptr;
    // The observer writes to locals of this test, so it must be removed before the test returns.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "willOpenOrRevealInSourceNotification", [&](const platform::Notification& n) {
            ++notified;
            sender = n.object.object().get();
        });
    EXPECT_TRUE(choose(plugin().contextMenuForMediaGroup(group(VEPrismaraProjectAlbumTypeIdentifier))).empty());
    EXPECT_EQ(VEWorkspace::sharedWorkspace().requests(),
              (std::vector<VEWorkspace::Request>{{"launchApplication:", {"Prismara"}}}));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(sender, static_cast<const platform::Object*>(m_plugin.get()));

    // Reveal shows the master file in the file browser, and nothing for no path.
    VEWorkspace::sharedWorkspace().clearRequests();
    // The reveal item appears only when a library with a change stamp is known, so one is set up
    // now. The current plug-in was made without it and is dropped; the next plugin() call builds
    // one under the new preferences.
    pointPreferencesAt(makeLibrary("Lib.rmlib", 110, 181));
    m_plugin.reset();
    auto movie = object(kUuid, Dictionary{{VEPrismaraOriginalPathKey, Value("/Volumes/Film/m.mov")}});
    choose(plugin().contextMenuForMediaObjectInMediaGroup(movie, nullptr), "contextMenuReveal:");
    EXPECT_EQ(VEWorkspace::sharedWorkspace().requests(),
              (std::vector<VEWorkspace::Request>{{"selectFile:inFileViewerRootedAtPath:", {"/Volumes/Film/m.mov", ""}}}));
    EXPECT_EQ(notified, 2);
    // Built by hand, because the menu offers no reveal for an object without a master path, and
    // the action must cope with one anyway.
    VEMenuItem item("Reveal", "contextMenuReveal:", "");
    item.setTarget(m_plugin);
    item.setRepresentedObject(Value(object(kUuid)));
    EXPECT_TRUE(item.performAction());
    // A represented object of the wrong kind is treated like a missing path: the action counts as
    // performed, but nothing is shown and nobody is notified.
    item.setRepresentedObject(Value(group(VEPrismaraUserAlbumTypeIdentifier)));
    EXPECT_TRUE(item.performAction());
    // Still the one request from the movie above, since neither of the last two actions added any.
    EXPECT_EQ(VEWorkspace::sharedWorkspace().requests().size(), 1u);
    EXPECT_EQ(notified, 2);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(PresentationTest, RootIconAndTitle) {
    EXPECT_EQ(plugin().rootMediaGroupTitle(), "Prismara");
    auto icon = plugin().rootMediaGroupIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->name(), "Prismara");  // no application to take the icon from
    EXPECT_EQ(icon->width(), 16.0);
    EXPECT_EQ(icon->height(), 16.0);
    EXPECT_TRUE(icon->scalesWhenResized());
    // The same object comes back, so the icon is built once and kept.
    EXPECT_EQ(plugin().rootMediaGroupIcon(), icon);
    // The old names answer the same and log their notice on every call.
    std::vector<std::string> lines;
    // Replaces the fixture's capture for the three calls below. It must be put back before the
    // local list goes away.
    platform::LogCapture previous = platform::setSystemLogCapture([&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(plugin().displayImage(), icon);
    EXPECT_EQ(plugin().displayName(), "Prismara");
    EXPECT_EQ(plugin().displayName(), "Prismara");
    platform::setSystemLogCapture(previous);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("Call to deprecated method VEPrismaraPlugin::displayImage. Please update your code to use VEPrismaraPlugin:rootMediaGroupIcon:"), std::string::npos);
    EXPECT_NE(lines[2].find("Call to deprecated method VEPrismaraPlugin::displayName. Please update your code to use VEPrismaraPlugin:rootMediaGroupTitle:"), std::string::npos);
    // One lookup in total, although the icon was asked for three times. This is checked before the
    // second plug-in exists, so nothing that one does can change the count.
    EXPECT_EQ(VEWorkspace::sharedWorkspace().requests(),
              (std::vector<VEWorkspace::Request>{{"applicationPathForCreatorCode:", {"Prsm"}}}));

    // Without its resources the plug-in has no icon and the title is the key.
    auto bare = makePlugin();
    EXPECT_EQ(bare->rootMediaGroupIcon(), nullptr);
    EXPECT_EQ(bare->rootMediaGroupTitle(), "prismaraApplicationName");
}

// Every icon the plug-in can ask for is shipped and has a pixel size: the
// named icon of every group type, the badges and the fallbacks.
TEST_F(PresentationTest, EveryIconTheCodeAsksForIsShipped) {
    // A failed assertion leaves only this lambda, so one missing icon does not hide the others in
    // the loops below.
    auto shipped = [&](const std::shared_ptr<VEImage>& icon, const std::string& what) {
        ASSERT_NE(icon, nullptr) << what;
        EXPECT_TRUE(platform::fileExistsAtPath(icon->path())) << what;
        if (!icon->path().ends_with(".png")) return;  // no size reader for the audio TIFFs
        EXPECT_GT(icon->width(), 0.0) << what;
        EXPECT_GT(icon->height(), 0.0) << what;
    };
    std::vector<std::string> types;
    // Walks the whole range of codes; those without a type of their own come back as the unknown
    // type and are skipped below.
    for (int64_t code = 500; code < 600; ++code) types.push_back(VEPrismara31Plugin::identifierForMediaGroupType(code));
    for (const char* type : {VEPrismaraPlacesCountryAlbumTypeIdentifier, VEPrismaraPlacesProvinceAlbumTypeIdentifier, VEPrismaraPlacesCityAlbumTypeIdentifier,
                             VEPrismaraPlacesPointOfInterestAlbumTypeIdentifier, VEPrismaraAudioAlbumTypeIdentifier, VEPrismaraDriftrollAlbumTypeIdentifier})
        types.push_back(type);
    size_t named = 0;
    for (const std::string& type : types) {
        // The unknown type gets the host's own icon.
        if (type == VEUnknownGroupTypeIdentifier) continue;
        shipped(plugin().iconForMediaGroupTypeIdentifier(type), type);
        ++named;
    }
    // The six types added by name plus 31 known codes. The exact number catches a code that
    // silently falls back to the unknown type, which the loop alone would pass over.
    EXPECT_EQ(named, 37u);
    for (const char* name : {"flag_ON", "Project_I_PublishedBadge", "Project_I_PublishedBadgeH", "Project_I_PublishedBadgeD", "Prismara", "audio"})
        shipped(plugin().iconNamed(name), name);
    EXPECT_FALSE(plugin().pluginBundle().pathForResourceOfType("Audio-512x512", "tiff").empty());
    // A flag for every country of the code table.
    ASSERT_FALSE(plugin().countryCodesByName().empty());
    for (const auto& [country, code] : plugin().countryCodesByName()) shipped(plugin().iconNamed("country_flag_icon_" + code.string()), country);
}

// Every group of a loaded sample has an icon and a name, the Driftroll
// group its localized one.
TEST_F(PresentationTest, EveryGroupOfTheSampleHasAnIconAndAName) {
    // Asks for 40 versions instead of the default 12.
    makeSampleLibrary("Icons.rmlibrary", 40);
    plugin().loadData();
    ASSERT_EQ(plugin().waitUntilLoadFinished(), std::nullopt);
    // Project groups are kept in a list of their own, so they are added here to be checked with
    // the rest.
    std::vector<VEMediaGroupPtr> groups = plugin().mediaGroups();
    for (const VEMediaGroupPtr& project : plugin().projectGroups()) groups.push_back(project);
    ASSERT_GT(groups.size(), 30u);
    std::set<std::string> types;
    for (const VEMediaGroupPtr& g : groups) {
        types.insert(g->typeIdentifier());
        EXPECT_NE(g->icon(), nullptr) << g->ID() << " " << g->typeIdentifier();
        EXPECT_FALSE(g->name().empty()) << g->ID();
        if (g->typeIdentifier() == VEPrismaraDriftrollAlbumTypeIdentifier) {
            EXPECT_EQ(g->name(), "Driftroll");
        }
    }
    // Confirms that the sample really holds these kinds of group. Without a Driftroll group, the
    // name check in the loop would never run.
    for (const char* type : {VEPrismaraDriftrollAlbumTypeIdentifier, VEPrismaraFlaggedTypeIdentifier, VEPrismaraPlacesCityAlbumTypeIdentifier,
                             VEPrismaraProjectAlbumTypeIdentifier, VEPrismaraSmartWebGalleryTypeIdentifier})
        EXPECT_EQ(types.count(type), 1u) << type;
}

// Every key the code looks up in the string table is in it, for every language shipped.
TEST_F(PresentationTest, EveryLocalizedKeyIsInEveryStringTable) {
    // Kept by hand: a key newly looked up by the code must be added here, or its absence from a
    // table goes unnoticed.
    static const char* const kKeys[] = {
        // The plug-in: root, menus, item counts, synthetic groups.
        "prismaraApplicationName", "OpenPrismara", "OpenInPrismara", "RevealInShellview", "projectString", "projectsString", "faceString", "facesString",
        "Faces", "allPlacedPhotosAlbum", "QNDriftrollFolder",
        // Folders and keywords.
        "libraryFolderTitle", "allProjects", "importedKeywordsLabel", "importSessionFormat", "SnapdeckHiddenKeyword", "SnapdeckFlaggedKeyword",
        "importSnapdeckFavoriteKeyword", "SnapdeckConvertedKeyword", "SnapdeckOriginalKeyword", "SnapdeckEditedKeyword",
        // Colour labels.
        "LabelName1", "LabelName2", "LabelName3", "LabelName4", "LabelName5", "LabelName6", "LabelName7",
        // Dates, sizes, orientations, time units.
        "acceptableDateOrderings", "acceptableTimeOrderings", "dateSeperators", "timeSeperators", "days", "weeks", "months", "years",
        "pixelSizeSeperators", "pixelSizeFormat", "pixelSizeFormatWithMegapixels", "noHeightPixelSizeFormat", "noWidthPixelSizeFormat",
        "orientationPortrait", "orientationLandscape", "orientationSquare",
        // Flash texts.
        "NoFlash", "StrobeNotDetected", "StrobeDetected", "FlashFired", "FlashNotFired", "FlashReturnDetected", "FlashReturnNotDetected",
        "FlashAutoMode", "FlashCompulsory", "FlashRedEye"};
    size_t languages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(resourcesFolder())) {
        if (entry.path().extension() != ".lproj") continue;
        ++languages;
        const std::string file = entry.path().string() + "/Localizable.plist";
        const Value table = platform::propertyListFromFile(file);
        // Stops at a file that cannot be read as a dictionary, because the key checks below need
        // one.
        ASSERT_TRUE(table.isDictionary()) << file;
        for (const char* key : kKeys) {
            EXPECT_TRUE(table.dictionary().get(key).isString()) << key << " in " << file;
            EXPECT_FALSE(table.dictionary().get(key).string().empty()) << key << " in " << file;
        }
    }
    // Guards against a wrong resources folder, where the loop would find no language and check
    // nothing.
    EXPECT_GE(languages, 1u);
    EXPECT_EQ(plugin().localizedString("QNDriftrollFolder"), "Driftroll");
}

// The contents, a single "x", are no image, so "JPEG image" cannot come from them. The file must
// exist all the same: a missing .jpeg gives nothing. The fixture points HOME at the temporary
// folder, which is why "~/a.jpeg" names the same file.
TEST_F(PresentationTest, FileKinds) {
    std::ofstream(m_dir + "/a.jpeg") << "x";
    EXPECT_EQ(VEPrismara31Plugin::humanReadableFileType(m_dir + "/a.jpeg"), std::optional<std::string>("JPEG image"));
    EXPECT_EQ(VEPrismara31Plugin::humanReadableFileType("~/a.jpeg"), std::optional<std::string>("JPEG image"));
    EXPECT_EQ(VEPrismara31Plugin::humanReadableFileType("~"), std::optional<std::string>("Folder"));
    EXPECT_EQ(VEPrismara31Plugin::humanReadableFileType(m_dir + "/missing.jpeg"), std::nullopt);
}

// Free functions only, so no fixture is needed. The search resumes after each match, so "aa" in
// "aaaaa" is found at 0 and 2 and the last letter is left over. No match and an empty search text
// both give nothing, not an empty list.
TEST(MediaBrowserPrivateTest, RangesAndStars) {
    const std::tuple<std::string, std::string, std::optional<std::vector<std::string>>> cases[] = {
        {"**", "*", std::vector<std::string>{"{0, 1}", "{1, 1}"}},
        {"a*b*", "*", std::vector<std::string>{"{1, 1}", "{3, 1}"}},
        {"aaaaa", "aa", std::vector<std::string>{"{0, 2}", "{2, 2}"}},
        {"\U0001F600*", "*", std::vector<std::string>{"{2, 1}"}},  // UTF-16 units
        {"abc", "*", std::nullopt},
        {"abc", "", std::nullopt},
    };
    for (const auto& [text, search, ranges] : cases) EXPECT_EQ(rangesOfString(text, search), ranges) << text;
    // The emoji takes two UTF-16 units and the letters one each, so the length is 4.
    EXPECT_EQ(range("\U0001F600ab"), (platform::Range{0, 4}));
    EXPECT_EQ(changeAsterixToStars("a*b"), "a\u2605b");
    // The star is one UTF-16 unit, like the asterisk it replaces, so replacing one does not shift
    // the positions of the others.
    EXPECT_EQ(changeAsterixToStars("***"), "\u2605\u2605\u2605");
    EXPECT_EQ(changeAsterixToStars("no stars"), "no stars");
}

}  // namespace
