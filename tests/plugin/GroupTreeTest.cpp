// The group tree a load builds from a sample library whose folder and album
// tables the tests extend: the top-level order, the publish-service groups,
// containers left out, damaged trees; the type tables and the walks.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <set>

#include "PluginFixture.h"
#include "QNAlbum.h"
#include "SystemLog.h"
#include "VELogger.h"
#include "VEPasteboard.h"
#include "VEPrismara31MediaObjectsProvider.h"
#include "VEPrismara31TreeBuild.h"

using platform::Dictionary;
using platform::Value;

namespace {

// Builds one INSERT for the album table, ended by a semicolon so that several rows can be joined
// and run in a single sqlite3_exec call. The texts go between single quotes unescaped, so a name
// with an apostrophe would break the statement. Rows are neither trashed nor hidden, so a test
// that sees one left out knows it was for another reason.
std::string albumRow(int id, const std::string& uuid, int type, int subclass, const std::string& name, const std::string& folder,
                     const std::string& service = "", const std::string& account = "", const std::string& fullName = "", int magic = 0) {
    // An empty argument means SQL NULL here, so the optional columns can be left out by a caller.
    // It also means that an empty string in the database cannot be asked for this way.
    auto text = [](const std::string& s) { return s.empty() ? std::string("NULL") : "'" + s + "'"; };
    // The full name needs three states: "" writes NULL, "-" writes an empty string, and other text
    // is written as it is. The dash is never stored.
    return "INSERT INTO QNAlbum (modelId, uuid, albumType, albumSubclass, name, folderUuid, serviceName, serviceAccountName, "
           "serviceFullName, isMagic, isInTrash, isHidden, sortAscending) VALUES (" +
           std::to_string(id) + ", '" + uuid + "', " + std::to_string(type) + ", " + std::to_string(subclass) + ", '" + name + "', " + text(folder) + ", " +
           text(service) + ", " + text(account) + ", " + (fullName == "-" ? "''" : text(fullName)) + ", " + std::to_string(magic) + ", 0, 0, 1);\n";
}

// Log lines of the host logger and of the system log while it lives.
struct Logs {
    // Both captures hold `this`, so the object has to stay where it was built until the destructor
    // takes them out again. The captures that were there before are kept to be put back. Tests
    // create it before the plug-in, so lines from the load and from the plug-in's destruction are
    // still recorded.
    Logs() {
        previousHost = VELogger::sharedLogger().setCapture([this](const VELogEntry& e) {
            std::lock_guard<std::mutex> lock(mutex);
            host.push_back(e.message);
        });
        previousSystem = platform::setSystemLogCapture([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            system.push_back(line);
        });
    }
    // Runs before the members are destroyed, so the lambdas are taken out while the mutex and the
    // vectors they use still exist.
    ~Logs() {
        VELogger::sharedLogger().setCapture(previousHost);
        platform::setSystemLogCapture(previousSystem);
    }
    // Counts lines that contain the text, not occurrences: a line with the text twice adds one.
    // Expecting exactly 1 therefore proves both that a message was logged and that it was not
    // repeated.
    size_t hostLinesWith(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::count_if(host.begin(), host.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    size_t systemLinesWith(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::count_if(system.begin(), system.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    // Guards both vectors, as a load may log from its own thread while the test's thread is
    // counting.
    std::mutex mutex;
    std::vector<std::string> host, system;
    VELogger::Capture previousHost;
    platform::LogCapture previousSystem;
};

// Gives each test a library changed by SQL and a flat view of the resulting tree. The library has
// to be made before the load starts, since the load reads the package the preferences point at.
class GroupTreeTest : public PluginFixture {
protected:
    // A sample library with `sql` run on its Library.rmdb; the preferences point at it.
    std::string makeLibraryWith(const std::string& sql, uint64_t versions = 40) {
        std::string package = m_dir + "/Tree.rmlibrary";
        SampleLibraryOptions options;
        options.versions = versions;
        std::string error;
        std::optional<SampleLibraryFacts> facts = writeSampleLibrary(package, options, &error);
        EXPECT_TRUE(facts) << error;
        // The checks here are EXPECT, because ASSERT returns without a value and cannot be used in
        // a function that returns a string. A failed write therefore runs on, and this condition
        // keeps the empty `facts` from being dereferenced.
        if (facts && !sql.empty()) {
            sqlite3* db = nullptr;
            EXPECT_EQ(sqlite3_open((facts->databaseFolder + "/Library.rmdb").c_str(), &db), SQLITE_OK);
            char* message = nullptr;
            // Runs the statements in order and stops at the first that fails, so later rows may
            // depend on earlier ones. On failure SQLite allocates the message, which is why it is
            // released with sqlite3_free; that call accepts null when all went well.
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
            sqlite3_free(message);
            // The connection is closed before the preferences name the package, so no handle of
            // the test is open on the file when a load begins.
            sqlite3_close(db);
        }
        pointPreferencesAt(package);
        return package;
    }

    // Walks the tree with its own stack instead of recursion, so a very deep tree cannot exhaust
    // the call stack. The result has one entry per ID: of two groups with the same ID the one
    // reached first stays, and the other is skipped together with its children.
    static std::map<std::string, VEMediaGroupPtr> groupsById(const VEMediaGroupPtr& root) {
        std::map<std::string, VEMediaGroupPtr> found;
        std::vector<VEMediaGroupPtr> pending{root};
        while (!pending.empty()) {
            VEMediaGroupPtr g = pending.back();
            pending.pop_back();
            // Skipping an ID already found is also what ends the walk if a group were reachable
            // from itself.
            if (!g || found.count(g->ID())) continue;
            found[g->ID()] = g;
            for (const auto& c : g->childGroups()) pending.push_back(c);
        }
        return found;
    }
};

TEST(GroupTypes, IdentifierOfEachCode) {
    // Codes 1 and 2 share one identifier, and gaps such as 5, 499 or 523 give the unknown one. The
    // last code is 4294967797, that is 2^32 + 501: cut to 32 bits it would be 501, so the expected
    // unknown shows that the code is compared at its full width.
    const std::pair<int64_t, const char*> cases[] = {
        {0, VEUnknownGroupTypeIdentifier},          {1, VEFolderGroupTypeIdentifier},
        {2, VEFolderGroupTypeIdentifier},           {3, VESmartFolderGroupTypeIdentifier},
        {4, VEFolderRootGroupTypeIdentifier},       {5, VEUnknownGroupTypeIdentifier},
        {499, VEUnknownGroupTypeIdentifier},        {500, VEPrismaraGenericAlbumTypeIdentifier},
        {522, VEPrismaraPlacesAlbumTypeIdentifier}, {523, VEUnknownGroupTypeIdentifier},
        {591, VEUnknownGroupTypeIdentifier},        {592, VEPrismaraTopLevelLibraryAlbumTypeIdentifier},
        {599, VEPrismaraMasterLibraryTypeIdentifier}, {600, VEUnknownGroupTypeIdentifier},
        {-1, VEUnknownGroupTypeIdentifier},         {int64_t{1} << 32 | 501, VEUnknownGroupTypeIdentifier},
    };
    for (const auto& [code, identifier] : cases) EXPECT_EQ(VEPrismara31Plugin::identifierForMediaGroupType(code), identifier) << code;
    // Every code of the host's table maps back to itself.
    for (int64_t code = 500; code < 600; ++code) {
        std::string identifier = VEPrismara31Plugin::identifierForMediaGroupType(code);
        // Gaps in the table all share the unknown identifier, which cannot lead back to one code,
        // so they are passed over. Codes below 500 stay out of the loop for the same reason: the
        // folder identifier stands for both 1 and 2.
        if (identifier == VEUnknownGroupTypeIdentifier) continue;
        EXPECT_EQ(VEMediaGroup::mediaGroupTypeForIdentifier(identifier), code);
    }
}

using TopLevelTest = PluginFixture;

TEST_F(TopLevelTest, EveryGroupKeepsItsPlace) {
    auto plugin = makePlugin();
    auto group = [&](const char* type, const std::string& id) {
        auto g = std::make_shared<VEMediaGroup>(plugin, type);
        g->setID(id);
        return g;
    };
    // The input is deliberately out of order. The two flagged groups test that groups of one type
    // keep their given order, and "album 1" and "folder", which have no fixed place, must follow
    // the placed ones in the order given.
    std::vector<VEMediaGroupPtr> groups{group(VEPrismaraUserAlbumTypeIdentifier, "album 1"), group(VEPrismaraFlaggedTypeIdentifier, "flagged 1"),
                                        group(VEPrismaraDriftrollAlbumTypeIdentifier, "driftroll"), group(VEPrismaraAllProjectsTypeIdentifier, "projects"),
                                        group(VEPrismaraFlaggedTypeIdentifier, "flagged 2"), group(VEPrismaraFolderAlbumTypeIdentifier, "folder"),
                                        group(VEPrismaraPlacesAlbumTypeIdentifier, "places"), group(VEPrismaraAllPhotosTypeIdentifier, "photos"),
                                        group(VEPrismaraFacesAlbumTypeIdentifier, "faces")};
    std::vector<std::string> ids;
    for (const auto& g : plugin->orderTopLevelGroups(groups)) ids.push_back(g->ID());
    EXPECT_EQ(ids, (std::vector<std::string>{"projects", "photos", "faces", "places", "flagged 1", "flagged 2", "driftroll", "album 1", "folder"}));
}

TEST_F(GroupTreeTest, TopLevelOrderAndThePublishServiceGroups) {
    std::string sql;
    // The sample has the albums "allPhotosAlbum", "flaggedAlbum" and
    // "trashAlbum" in the library folder, and one published album of the
    // account "Someone".
    sql += albumRow(904, "rejectedAlbum", 1, 2, "Rejected", "LibraryFolder", "", "", "", 1);
    sql += albumRow(905, "allPlacedPhotosAlbum", 1, 2, "Places", "LibraryFolder", "", "", "", 1);
    // N1 and N2 belong to different accounts, "jo" and "jo2", but share the full name "Jo", so
    // they must end up in a single group.
    sql += albumRow(910, "N1", 7, 3, "Gallery 1", "SNQPublishServiceNimbo", "SNQPublishServiceNimbo", "jo", "Jo");
    sql += albumRow(911, "N2", 7, 3, "Gallery 2", "SNQPublishServiceNimbo", "SNQPublishServiceNimbo", "jo2", "Jo");
    // An empty full name falls back to the account name, so this album's group is called "bob".
    sql += albumRow(912, "N3", 7, 3, "Gallery 3", "SNQPublishServiceNimbo", "SNQPublishServiceNimbo", "bob", "-");
    // With neither a full name nor an account name there is nothing to name a group by; the album
    // is left out and a warning is logged.
    sql += albumRow(913, "N4", 7, 3, "Nameless", "SNQPublishServiceNimbo", "SNQPublishServiceNimbo", "", "-");
    // The folder and the service disagree here. The expected group is the Flickr one, which shows
    // that albums are grouped by their service and not by the folder they lie in.
    sql += albumRow(914, "F1", 7, 3, "Stream", "SNQPublishServiceNimbo", "SNQPublishServiceFlickr", "ann", "Ann");
    sql += albumRow(915, "Feed", 7, 3, "News", "", "SNQRSSServiceKey", "me", "Me");
    // The folder is looked up by its row number, which albumRow cannot express, so the album is
    // inserted without a folder and moved afterwards. The order of the two statements matters.
    sql += "UPDATE QNAlbum SET folderUuid=(SELECT uuid FROM QNFolder WHERE modelId=7000) WHERE uuid='Feed';";
    makeLibraryWith(sql);
    Logs logs;
    auto plugin = makePlugin();
    plugin->loadData();
    ASSERT_EQ(plugin->waitUntilLoadFinished(), std::nullopt);
    VEMediaGroupPtr root = plugin->rootMediaGroup();
    ASSERT_NE(root, nullptr);

    const std::string title = plugin->rootMediaGroupTitle();
    Dictionary attributes = root->attributes();
    // The root has no group above it, and its attributes name its own title both as its ID and as
    // its parent.
    EXPECT_EQ(attributes.get(VEPrismaraAlbumTypeKey), Value(98));
    EXPECT_EQ(attributes.get(VEPrismaraAlbumIDKey), Value(title));
    EXPECT_EQ(attributes.get(VEPrismaraParentKey), Value(title));

    std::vector<VEMediaGroupPtr> top = root->childGroups();
    // Stops the test before the fixed positions 0 to 5 are read, as indexing past the end of the
    // vector would be undefined.
    ASSERT_GE(top.size(), 6u);
    EXPECT_EQ(top[0]->typeIdentifier(), VEPrismaraAllProjectsTypeIdentifier);
    EXPECT_EQ(top[1]->typeIdentifier(), VEPrismaraAllPhotosTypeIdentifier);
    EXPECT_EQ(top[2]->typeIdentifier(), VEPrismaraFacesAlbumTypeIdentifier);
    EXPECT_EQ(top[3]->typeIdentifier(), VEPrismaraPlacesAlbumTypeIdentifier);
    for (size_t i : {2, 3}) EXPECT_EQ(top[i]->parentID(), title);
    EXPECT_EQ(top[4]->typeIdentifier(), VEPrismaraFlaggedTypeIdentifier);
    // The Driftroll group, from the folder's implicit album, with its localized name.
    EXPECT_EQ(top[5]->typeIdentifier(), VEPrismaraDriftrollAlbumTypeIdentifier);
    EXPECT_EQ(top[5]->ID(), "QNDriftrollFolder");
    EXPECT_EQ(top[5]->name(), "Driftroll");
    EXPECT_EQ(top[5]->parentID(), title);
    EXPECT_FALSE(top[5]->mediaObjects().empty());
    // The account groups last, by type identifier and then by name.
    const size_t n = top.size();
    // Six fixed groups and four account groups make at least ten. This also keeps the unsigned `n
    // - 4` from wrapping and the two ranges from overlapping.
    ASSERT_GE(n, 10u);
    EXPECT_EQ(top[n - 4]->ID(), "SNQPublishServiceFlickr_Ann");
    EXPECT_EQ(top[n - 3]->ID(), "SNQPublishServiceNimbo_Jo");
    EXPECT_EQ(top[n - 2]->ID(), "SNQPublishServiceNimbo_Someone");
    // "bob" comes after "Jo" and "Someone" because capitals sort before small letters; an order
    // that ignored case would put it first of the three.
    EXPECT_EQ(top[n - 1]->ID(), "SNQPublishServiceNimbo_bob");
    // What lies between the fixed groups and the account groups comes from the library folder.
    // These groups are shown at the top level, yet their parent ID still names that folder. The
    // publish-service folder must not appear, since its albums are shown through the account
    // groups.
    for (size_t i = 6; i < n - 4; ++i) {
        EXPECT_NE(top[i]->ID(), "SNQPublishServiceNimbo");
        EXPECT_EQ(top[i]->parentID(), "LibraryFolder") << top[i]->ID();
    }

    VEMediaGroupPtr jo = top[n - 3];
    EXPECT_EQ(jo->typeIdentifier(), VEPrismaraProjectKestrelWebGalleryTypeIdentifier);
    EXPECT_EQ(jo->name(), "Jo");
    // The parent ID of an account group is the service's folder, although the group hangs directly
    // under the root. Its albums in turn name the group's composed ID, service and name joined by
    // an underscore, and not the folder stored in their rows.
    EXPECT_EQ(jo->parentID(), "SNQPublishServiceNimbo");
    ASSERT_EQ(jo->childGroups().size(), 2u);
    EXPECT_EQ(jo->childGroups()[0]->parentID(), "SNQPublishServiceNimbo_Jo");
    std::vector<std::string> joAlbums{jo->childGroups()[0]->ID(), jo->childGroups()[1]->ID()};
    // Sorted because the test makes no claim about the order of albums within an account.
    std::sort(joAlbums.begin(), joAlbums.end());
    EXPECT_EQ(joAlbums, (std::vector<std::string>{"N1", "N2"}));
    EXPECT_EQ(jo->childGroups()[0]->typeIdentifier(), VEPrismaraAlbumKestrelWebGalleryTypeIdentifier);
    ASSERT_EQ(top[n - 1]->childGroups().size(), 1u);
    EXPECT_EQ(top[n - 1]->childGroups()[0]->ID(), "N3");
    EXPECT_EQ(top[n - 4]->typeIdentifier(), VEPrismaraProjectFlickrTypeIdentifier);
    EXPECT_EQ(logs.systemLinesWith("WARNING: missing serviceAccountName for service SNQPublishServiceNimbo album Nameless"), 1u);

    std::map<std::string, VEMediaGroupPtr> all = groupsById(root);
    // Nor does the Driftroll folder's subtree: only the Driftroll group has its ID.
    for (const char* left : {"trashAlbum", "TrashFolder", "rejectedAlbum", "sampleDriftrollProject", "N4"})
        EXPECT_EQ(all.count(left), 0u) << left;
    // Indexing the map with a missing key would insert a null group, and the size of `all` is
    // compared with the walk further down. The lookups after this one are therefore guarded by an
    // ASSERT on the count or use an iterator.
    EXPECT_EQ(all["QNDriftrollFolder"], top[5]);
    // The album of all placed photos gives no group; the Places group has its ID.
    ASSERT_EQ(all.count("allPlacedPhotosAlbum"), 1u);
    EXPECT_EQ(all["allPlacedPhotosAlbum"], top[3]);
    // A feed album is an ordinary child of its folder.
    ASSERT_EQ(all.count("Feed"), 1u);
    // Found by name, since the test knows this folder only by its row number; the map key then
    // gives the ID that the feed album must name as its parent.
    auto trips = std::find_if(all.begin(), all.end(), [](const auto& e) { return e.second->name() == "Trips"; });
    ASSERT_NE(trips, all.end());
    EXPECT_EQ(all["Feed"]->parentID(), trips->first);
    EXPECT_EQ(all["Feed"]->typeIdentifier(), VEUnknownGroupTypeIdentifier);
    EXPECT_EQ(groupsById(top[0]).size(), 1u) << "the projects moved to the project list";
    EXPECT_FALSE(plugin->projectGroups().empty());

    // The walk: the root first, every group once, nothing below All Projects.
    std::vector<VEMediaGroupPtr> walked = plugin->mediaGroups();
    ASSERT_FALSE(walked.empty());
    EXPECT_EQ(walked.front(), root);
    std::set<VEMediaGroup*> once;
    for (const auto& g : walked) EXPECT_TRUE(once.insert(g.get()).second) << g->ID();
    // The loop above shows that no group object is visited twice. Equal sizes then mean that the
    // walk reaches as many groups as there are distinct IDs in the tree.
    EXPECT_EQ(walked.size(), all.size());
    plugin->unloadData();
}

// Damaged folder trees: the library folder as its own parent, and as the
// child of a folder deep below it. Each is logged once and left out; the
// rest of the tree stands.
TEST_F(GroupTreeTest, SelfParentAndLongerCyclesEndWithOneLine) {
    // Both statements hit the same folder but close loops of different length: in "self" the
    // folder is its own parent, in "cycle" the loop runs through further folders. A check that
    // only compared a folder with its direct parent would miss the second.
    const std::pair<const char*, const char*> cases[] = {
        {"self", "UPDATE QNFolder SET parentFolderUuid='LibraryFolder' WHERE uuid='LibraryFolder';"},
        {"cycle", "UPDATE QNFolder SET parentFolderUuid=(SELECT uuid FROM QNFolder WHERE modelId=7003) WHERE uuid='LibraryFolder';"},
    };
    for (const auto& [name, sql] : cases) {
        SCOPED_TRACE(name);
        // Both rounds write to the same path, so the package of the previous round has to go
        // first. In the first round there is nothing to remove, and -f makes that a success too.
        ASSERT_EQ(std::system(("rm -rf '" + m_dir + "/Tree.rmlibrary'").c_str()), 0);
        makeLibraryWith(sql);
        Logs logs;
        auto plugin = makePlugin();
        // Called directly, it builds the tree and returns the root to this thread, so there is no
        // load to wait for.
        VEMediaGroupPtr root = plugin->performLoadData();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(logs.hostLinesWith("Circular reference or nil uuid detected. Parent uuid "), 1u);
        EXPECT_EQ(logs.hostLinesWith("Ignoring child with uuid LibraryFolder."), 1u);
        std::map<std::string, VEMediaGroupPtr> all = groupsById(root);
        EXPECT_EQ(all.count("LibraryFolder"), 0u);
        EXPECT_EQ(all.count("AllProjectsItem"), 1u);
    }
}

// Damaged data nested far deeper than any library: every load ends, the
// containers below the depth limit are left out with one line, and the
// walks of the finished tree (groups, pasteboard copy) end too.
TEST_F(GroupTreeTest, FoldersNestedTwentyThousandDeepAreCutWithOneLine) {
    // Each row names the one before as its parent: n = 3 gives the folder Deep3 with row 100003
    // below Deep2. The path column holds just '1/100003' and does not grow with the depth, so the
    // real nesting is found only in parentFolderUuid.
    makeLibraryWith(
        "WITH RECURSIVE d(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM d WHERE n < 20000) "
        "INSERT INTO QNFolder (modelId, uuid, folderType, name, parentFolderUuid, folderPath, isMagic, isInTrash, isHidden, sortAscending, createDate) "
        "SELECT 100000 + n, 'Deep' || n, 1, 'Deep ' || n, CASE WHEN n = 1 THEN 'LibraryFolder' ELSE 'Deep' || (n - 1) END, '1/' || (100000 + n), "
        "0, 0, 0, 1, 0 FROM d;");
    Logs logs;
    auto plugin = makePlugin();
    plugin->loadData();  // on the host's load thread, with its stack
    ASSERT_EQ(plugin->waitUntilLoadFinished(), std::nullopt);
    VEMediaGroupPtr root = plugin->rootMediaGroup();
    ASSERT_NE(root, nullptr);
    // 19744 of the 20000 folders lie below the cut, yet a single line must report them, not one
    // for each folder.
    EXPECT_EQ(logs.hostLinesWith("levels deep are left out"), 1u);
    std::map<std::string, VEMediaGroupPtr> all = groupsById(root);
    // The library folder and the folders above the cut make up the limit.
    EXPECT_EQ(all.count("Deep1"), 1u);
    EXPECT_EQ(all.count("Deep256"), 1u);
    EXPECT_EQ(all.count("Deep257"), 0u);
    EXPECT_EQ(all.count("AllProjectsItem"), 1u);
    EXPECT_GE(plugin->mediaGroups().size(), 256u);
    auto pasteboard = VEPasteboard::pasteboardWithUniqueName();
    // The chain below Deep1, each group fetched first, as a browser shows it before it is dragged.
    std::vector<VEMediaGroupPtr> chain;
    // Every folder here has at most one child, so following the first child visits the whole chain
    // from Deep1 to Deep256. at() throws if Deep1 is missing, which fails the test instead of
    // starting from a null group.
    for (VEMediaGroupPtr g = all.at("Deep1"); g; g = g->childGroups().empty() ? nullptr : g->childGroups().front()) chain.push_back(g);
    EXPECT_EQ(chain.size(), 256u);
    for (const VEMediaGroupPtr& g : chain) g->mediaObjects();
    ASSERT_TRUE(plugin->writeMediaGroupsToPasteboard(chain, *pasteboard));
    std::optional<std::vector<VEMediaGroupPtr>> pasted = plugin->mediaGroupsFromPasteboard(*pasteboard);
    ASSERT_TRUE(pasted);
    // Each group of the chain was written in its own right, so 256 come back at the top level,
    // even though the links below each one are cut short.
    ASSERT_EQ(pasted->size(), 256u);
    auto top = std::find_if(pasted->begin(), pasted->end(), [](const VEMediaGroupPtr& g) { return g->ID() == "Deep1"; });
    ASSERT_NE(top, pasted->end());
    // Deep1 itself and 64 levels below it make 65 groups, so its copy ends at Deep65.
    EXPECT_EQ(groupsById(*top).size(), 65u);  // the pasteboard links 64 levels below a group
    plugin->unloadData();
}

TEST_F(GroupTreeTest, AttributesOfAGroup) {
    auto plugin = makePlugin();
    VEPrismara31LoadSnapshot snapshot;
    auto known = std::make_shared<VEMediaObject>(VEMediaTypeImage, "known");
    known->setID("K");
    // "K" is the only object in the catalogue. A poster is thus accepted or refused by its ID
    // alone, whether or not it is among the group's objects.
    snapshot._masterImageList["K"] = known;
    auto anonymous = [] { return std::make_shared<VEMediaObject>(VEMediaTypeImage, "no id"); };

    struct Case {
        const char* name;
        std::vector<VEMediaObjectPtr> objects;
        std::optional<std::string> poster;  // of the container, when there is one
        bool container;
        Value keyPhoto;
        Value keyList;
    };
    auto withId = [](const char* id) {
        auto o = std::make_shared<VEMediaObject>(VEMediaTypeImage, id);
        o->setID(id);
        return o;
    };
    // The key photo is the container's poster if the catalogue has it, otherwise the ID of the
    // first object, otherwise null. For "gone" that gives "a". The key list differs between
    // objects that have no IDs, which give an empty array, and no objects at all, which gives
    // null.
    const Case cases[] = {
        {"objects without IDs", {anonymous(), anonymous()}, std::nullopt, false, Value(), Value(platform::Array{})},
        {"poster in the catalogue", {withId("a"), withId("b")}, "K", true, Value("K"), Value(platform::Array{Value("a"), Value("b")})},
        {"poster not catalogued", {withId("a")}, "gone", true, Value("a"), Value(platform::Array{Value("a")})},
        {"no objects", {}, "K", true, Value("K"), Value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto group = std::make_shared<VEMediaGroup>(plugin, VEPrismaraUserAlbumTypeIdentifier);
        group->setID("G");
        group->setName("Group");
        group->setParentID("P");
        // Set beforehand to show that the call adds to the attributes and does not replace them:
        // the name stays "kept" although the group is called "Group", and the unrelated entry
        // survives.
        group->setAttributes(Dictionary{{VEPrismaraAlbumNameKey, Value("kept")}, {"extra", Value(1)}});
        group->setMediaObjects(c.objects);
        std::shared_ptr<QNAlbum> album;
        if (c.container) {
            album = std::make_shared<QNAlbum>();
            album->cachePosterVersionUuid(c.poster);
        }
        // The album is null in the case without a container. The third argument is empty in each
        // case, so the key photo can come only from the poster or the objects.
        plugin->addPasteboardAttributesAndKeyPhotoForContainerToGroupKeyPhotoUuid(album, group, std::nullopt, snapshot);
        Dictionary a = group->attributes();
        EXPECT_EQ(a.get(VEPrismaraAlbumIDKey), Value("G"));
        EXPECT_EQ(a.get(VEPrismaraAlbumNameKey), Value("kept"));
        EXPECT_EQ(a.get(VEPrismaraParentKey), Value("P"));
        EXPECT_EQ(a.get("extra"), Value(1));
        EXPECT_EQ(a.get(VEPrismaraAlbumTypeKey), Value(1));
        // Counts objects, not IDs: two objects without IDs give 2 here while their key list is
        // empty.
        EXPECT_EQ(a.get(VEPrismaraPhotoCountKey), Value(static_cast<unsigned long long>(c.objects.size())));
        EXPECT_EQ(a.get(VEPrismaraProjectKeyPhotoKey), c.keyPhoto);
        EXPECT_EQ(a.get(VEPrismaraKeyListKey), c.keyList);
        EXPECT_FALSE(a.contains(VEPrismaraMasterKey));
        // The list holds the objects' own ID texts, not copies of them.
        if (const Value& list = a.get(VEPrismaraKeyListKey); list.isArray() && !list.array().empty()) {
            EXPECT_TRUE(list.array().front().sharedString().sharesTextWith(c.objects.front()->sharedID()));
        }
    }
}

// Providers keep the plug-in alive and the plug-in keeps the tree: unloading
// ends that, so the plug-in goes with the host's last reference.
TEST_F(GroupTreeTest, UnloadLetsThePluginGo) {
    makeLibraryWith("");
    auto plugin = makePlugin();
    plugin->loadData();
    ASSERT_EQ(plugin->waitUntilLoadFinished(), std::nullopt);
    ASSERT_NE(plugin->rootMediaGroup(), nullptr);
    // Objects are fetched for the groups of both lists, one list asynchronously, so that the
    // plug-in is released after real use and not just after a bare load. The loops hold the groups
    // only in temporaries, so no reference is left behind in the test.
    for (const VEMediaGroupPtr& group : plugin->mediaGroups()) group->mediaObjectsAsync();
    for (const VEMediaGroupPtr& group : plugin->projectGroups()) group->mediaObjects();
    // Waits for pending operations, so that one still running cannot be what keeps the plug-in
    // alive at the final check.
    plugin->changeManager().waitUntilAllOperationsAreFinished();
    // A weak pointer does not own the plug-in. After unloadData and the reset of the test's own
    // pointer it expires only if nobody else holds a reference; a remaining ring between the
    // plug-in, its groups and their providers would keep it valid and fail the test.
    std::weak_ptr<RecordingPlugin> weak = plugin;
    plugin->unloadData();
    plugin.reset();
    EXPECT_TRUE(weak.expired());
}

}  // namespace
