// The group tree and a few groups' objects of a sample library, loaded
// through the plug-in module by the command-line host, against what the
// library's tables hold.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "BrowseRun.h"
#include "PluginFixture.h"

namespace {

// One text column of every row of a query on Library.rmdb, with ImageProxies.rmdb attached as "p".
std::vector<std::string> column(const std::string& folder, const std::string& sql) {
    std::vector<std::string> values;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((folder + "/Library.rmdb").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return values;
    std::string attach = "ATTACH '" + folder + "/ImageProxies.rmdb' AS p";
    sqlite3_exec(db, attach.c_str(), nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW) values.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    else
        ADD_FAILURE() << sqlite3_errmsg(db);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return values;
}

// The versions that become media objects, as the catalogue picks them.
const char* const kCatalogued =
    " v.isInTrash=0 and v.isOriginal=0 and v.mainRating>=0 and v.masterUuid<>'blankMaster'"
    " and (select type from QNMaster m where m.uuid=v.masterUuid) in ('IMGT','VIDT','AUDT')"
    " and v.modelId in (select versionId from p.QNImageProxyState where fullSizePreviewUpToDate=1 and fullSizePreviewPath is not null)";

std::vector<std::string> idsOf(const nlohmann::json& objects) {
    std::vector<std::string> ids;
    for (const auto& o : objects) ids.push_back(o["id"]);
    return ids;
}

using BrowseGroupsTest = PluginFixture;

TEST_F(BrowseGroupsTest, TreeAndObjectsOfASampleLibrary) {
    std::string package = m_dir + "/Sample.rmlibrary";
    SampleLibraryOptions options;
    options.versions = 60;
    std::string error;
    std::optional<SampleLibraryFacts> facts = writeSampleLibrary(package, options, &error);
    ASSERT_TRUE(facts) << error;
    const std::string& folder = facts->databaseFolder;
    const std::string library = "--json --library '" + package + "' ";

    BrowseRun tree = runBrowse(library + "tree");
    ASSERT_EQ(tree.status, 0) << tree.out;
    auto groups = nlohmann::json::parse(tree.out)["groups"];
    ASSERT_GT(groups.size(), 4u);
    EXPECT_EQ(groups[0]["type"], VEPrismaraRootGroupTypeIdentifier);
    std::vector<std::string> topLevel;
    std::map<std::string, nlohmann::json> byId;
    for (const auto& g : groups) {
        byId[g["id"]] = g;
        if (g["depth"] == 1) topLevel.push_back(g["id"]);
    }
    ASSERT_GE(topLevel.size(), 5u);
    EXPECT_EQ(topLevel[0], "AllProjectsItem");
    EXPECT_EQ(topLevel[1], "allPhotosAlbum");
    EXPECT_EQ(topLevel[2], "peopleAlbum");
    EXPECT_EQ(topLevel[3], "allPlacedPhotosAlbum");
    EXPECT_EQ(topLevel[4], "flaggedAlbum");

    // Every project outside the Driftroll, and every album of the first
    // project that is neither hidden, trashed nor implicit, is a group under
    // its container.
    for (const std::string& project :
         column(folder, "select uuid from QNFolder where folderType=2 and isInTrash=0 and isHidden=0 and folderPath not like '1/5004/%'")) {
        ASSERT_EQ(byId.count(project), 1u) << project;
        // A project's objects come with the tree: its count is there.
        const std::string sql = "select v.uuid from QNVersion v where v.projectUuid='" + project + "' and" + kCatalogued;
        EXPECT_EQ(byId[project]["count"], column(folder, sql).size()) << project;
    }
    const std::string first = column(folder, "select uuid from QNFolder where folderType=2 order by modelId limit 1").at(0);
    for (const std::string& album : column(folder, "select uuid from QNAlbum where folderUuid='" + first +
                                                       "' and isInTrash=0 and isHidden=0 and albumSubclass<>1")) {
        ASSERT_EQ(byId.count(album), 1u) << album;
        EXPECT_EQ(byId[album]["parentId"], first);
        EXPECT_TRUE(byId[album]["count"].is_null()) << "an album's objects wait until asked";
    }

    // A manual album without stack states: its catalogued members, by row id.
    ASSERT_TRUE(column(folder, "select stackUuid from QNStackState where albumUuid='sampleSlideshow'").empty());
    const std::vector<std::string> members = column(
        folder, std::string("select v.uuid from QNAlbumVersion av join QNVersion v on v.modelId=av.versionId"
                            " where av.albumId=(select modelId from QNAlbum where uuid='sampleSlideshow') and") +
                    kCatalogued + " order by v.modelId");
    ASSERT_FALSE(members.empty());
    for (const char* mode : {"", " --async"}) {
        SCOPED_TRACE(mode);
        BrowseRun objects = runBrowse(library + "objects sampleSlideshow" + mode);
        ASSERT_EQ(objects.status, 0) << objects.out;
        auto answer = nlohmann::json::parse(objects.out);
        EXPECT_EQ(answer["outcome"], "fetched");
        EXPECT_EQ(idsOf(answer["objects"]), members);
        const auto& one = answer["objects"][0];
        EXPECT_FALSE(one["path"].get<std::string>().empty());
        EXPECT_FALSE(one["thumbnailPath"].get<std::string>().empty());
        EXPECT_EQ(one["sourceProperties"]["ID"], one["id"]);
    }

    // A project's objects: its catalogued versions.
    BrowseRun project = runBrowse(library + "objects '" + first + "'");
    ASSERT_EQ(project.status, 0) << project.out;
    std::vector<std::string> found = idsOf(nlohmann::json::parse(project.out)["objects"]);
    std::vector<std::string> expected = column(folder, "select v.uuid from QNVersion v where v.projectUuid='" + first + "' and" + kCatalogued);
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);

    // A project counts through its implicit album, by the kind of each
    // master: its versions and the members of its manual albums.
    const std::string area = "(v.projectUuid='" + first + "' or v.modelId in (select versionId from QNAlbumVersion where albumId in (select modelId from "
                             "QNAlbum where albumSubclass=3 and isInTrash=0 and folderUuid='" + first + "')))";
    const struct {
        const char* mask;
        const char* types;
    } kinds[] = {{"1", "'AUDT'"}, {"2", "'IMGT'"}, {"4", "'VIDT'"}, {"3", "'AUDT','IMGT'"}, {"7", "'AUDT','IMGT','VIDT'"}};
    for (const auto& k : kinds) {
        const size_t expectedCount = column(folder, "select v.uuid from QNVersion v where " + area + " and (select type from QNMaster m where "
                                                    "m.uuid=v.masterUuid) in (" + k.types + ") and" + kCatalogued).size();
        ASSERT_GT(expectedCount, 0u) << k.mask;
        BrowseRun count = runBrowse(library + "count '" + first + "' " + k.mask);
        ASSERT_EQ(count.status, 0) << count.out;
        EXPECT_EQ(nlohmann::json::parse(count.out)["count"], expectedCount) << k.mask;
    }

    // The built-in smart albums select by their stored queries: every
    // catalogued version, and the flagged ones.
    // So does the Driftroll group, through its folder's implicit album.
    for (const auto& [album, where] : {std::pair{"allPhotosAlbum", " 1=1 and"}, std::pair{"flaggedAlbum", " v.isFlagged=1 and"},
                                       std::pair{"QNDriftrollFolder", " v.projectUuid in (select uuid from QNFolder where folderPath like '1/5004/%') and"}}) {
        SCOPED_TRACE(album);
        std::vector<std::string> expectedIds = column(folder, std::string("select v.uuid from QNVersion v where") + where + kCatalogued);
        ASSERT_FALSE(expectedIds.empty());
        BrowseRun objects = runBrowse(library + "objects " + album);
        ASSERT_EQ(objects.status, 0) << objects.out;
        std::vector<std::string> shown = idsOf(nlohmann::json::parse(objects.out)["objects"]);
        std::sort(shown.begin(), shown.end());
        std::sort(expectedIds.begin(), expectedIds.end());
        EXPECT_EQ(shown, expectedIds);
    }

    // Counts by media type add up to the album's objects.
    BrowseRun all = runBrowse(library + "count sampleSlideshow 7");
    ASSERT_EQ(all.status, 0) << all.out;
    EXPECT_EQ(nlohmann::json::parse(all.out)["count"], members.size());
    uint64_t sum = 0;
    for (const char* mask : {"1", "2", "4"}) sum += nlohmann::json::parse(runBrowse(library + "count sampleSlideshow " + mask).out)["count"].get<uint64_t>();
    EXPECT_EQ(sum, members.size());

    BrowseRun cancel = runBrowse(library + "cancel sampleSlideshow");
    ASSERT_EQ(cancel.status, 0) << cancel.out;
    EXPECT_EQ(nlohmann::json::parse(cancel.out)["outcome"], "cancelled");
    EXPECT_NE(runBrowse(library + "objects no-such-group").status, 0);
}

}  // namespace

namespace {

// A small sample library with its smart albums.
std::optional<SampleLibraryFacts> writeSmartSample(const std::string& package, std::string* error) {
    SampleLibraryOptions options;
    options.versions = 60;
    options.smartAlbums = true;
    return writeSampleLibrary(package, options, error);
}

// Smart albums deliver their objects through the plug-in: the stored query
// compiled for the loaded library, against the same versions selected by hand.
// At the minor versions where flags and ratings come from the admin-data
// lists (89 to 91, 89 without master row ids) and from the row-id indexes.
class BrowseSmartAlbumsTest : public PluginFixture, public ::testing::WithParamInterface<int64_t> {};

TEST_P(BrowseSmartAlbumsTest, SmartAlbumObjectsAndCounts) {
    std::string package = m_dir + "/Smart.rmlibrary";
    SampleLibraryOptions options;
    options.versions = 60;
    options.minorVersion = GetParam();
    options.smartAlbums = true;
    std::string error;
    std::optional<SampleLibraryFacts> facts = writeSampleLibrary(package, options, &error);
    ASSERT_TRUE(facts) << error;
    const std::string& folder = facts->databaseFolder;
    const std::string library = "--json --library '" + package + "' ";

    const struct {
        const char* album;
        const char* where;
    } cases[] = {
        {"Smart Rated 2 To 4", "v.mainRating between 2 and 4"},
        {"Smart Flagged", "v.isFlagged=1"},
        {"Smart Hidden", "v.isHidden=1"},
        // Each keyword widens to its descendants.
        {"Smart Travel Or Europe",
         "v.modelId in (select versionId from QNKeywordForVersion where keywordId in (with recursive k(id) as (select modelId from QNKeyword"
         " where name in ('Travel', 'Europe') union select modelId from QNKeyword, k where parentId=k.id) select id from k))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.album);
        const std::vector<std::string> uuid = column(folder, std::string("select uuid from QNAlbum where name='") + c.album + "'");
        ASSERT_EQ(uuid.size(), 1u);
        std::vector<std::string> expected =
            column(folder, std::string("select v.uuid from QNVersion v where ") + c.where + " and" + kCatalogued);
        ASSERT_FALSE(expected.empty());
        BrowseRun objects = runBrowse(library + "objects '" + uuid[0] + "'");
        ASSERT_EQ(objects.status, 0) << objects.out;
        std::vector<std::string> found = idsOf(nlohmann::json::parse(objects.out)["objects"]);
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
        BrowseRun count = runBrowse(library + "count '" + uuid[0] + "' 7");
        ASSERT_EQ(count.status, 0) << count.out;
        EXPECT_EQ(nlohmann::json::parse(count.out)["count"], expected.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Minors, BrowseSmartAlbumsTest, ::testing::Values(89, 91, 92, 93));

// A project's objects are its catalogued versions, whether the catalogue's
// rows name each version's project (from minor 90) or they are looked up.
class BrowseProjectObjectsTest : public PluginFixture, public ::testing::WithParamInterface<int64_t> {};

TEST_P(BrowseProjectObjectsTest, AreItsCataloguedVersions) {
    std::string package = m_dir + "/Projects.rmlibrary";
    SampleLibraryOptions options;
    options.versions = 60;
    options.minorVersion = GetParam();
    std::string error;
    std::optional<SampleLibraryFacts> facts = writeSampleLibrary(package, options, &error);
    ASSERT_TRUE(facts) << error;
    const std::string& folder = facts->databaseFolder;
    const std::vector<std::string> projects =
        column(folder, "select uuid from QNFolder where folderType=2 and isInTrash=0 and isHidden=0 and uuid<>'sampleDriftrollProject'"
               " and folderPath not like '1/5004/%' order by modelId limit 3");
    ASSERT_FALSE(projects.empty());
    size_t objectsSeen = 0;
    for (const std::string& project : projects) {
        SCOPED_TRACE(project);
        std::vector<std::string> expected = column(folder, "select v.uuid from QNVersion v where v.projectUuid='" + project + "' and" + kCatalogued);
        BrowseRun objects = runBrowse("--json --library '" + package + "' objects '" + project + "'");
        ASSERT_EQ(objects.status, 0) << objects.out;
        std::vector<std::string> found = idsOf(nlohmann::json::parse(objects.out)["objects"]);
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
        objectsSeen += found.size();
    }
    EXPECT_GT(objectsSeen, 0u);
}

INSTANTIATE_TEST_SUITE_P(Minors, BrowseProjectObjectsTest, ::testing::Values(89, 93));

// A smart album sorted by name delivers its objects in name order, case
// ignored and digit runs by value, whatever the process's locale (ctest runs
// this under LC_ALL=C too).
TEST_F(BrowseGroupsTest, SmartAlbumSortedByNameIgnoresCase) {
    std::string package = m_dir + "/Sorted.rmlibrary";
    std::string error;
    std::optional<SampleLibraryFacts> facts = writeSmartSample(package, &error);
    ASSERT_TRUE(facts) << error;
    const std::string& folder = facts->databaseFolder;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder + "/Library.rmdb").c_str(), &db), SQLITE_OK);
    // "item 2", "ITEM 3", ... "item 10": code-point order would put every upper-case name first.
    const char* rename =
        "update QNVersion set name=(case when modelId%2=0 then 'item ' else 'ITEM ' end) || modelId;"
        "update QNAlbum set sortKeyPath='basicProperties.VersionName', sortAscending=1 where name='Smart Flagged';";
    ASSERT_EQ(sqlite3_exec(db, rename, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    const std::vector<std::string> uuid = column(folder, "select uuid from QNAlbum where name='Smart Flagged'");
    ASSERT_EQ(uuid.size(), 1u);
    const std::vector<std::string> expected = column(folder, std::string("select v.uuid from QNVersion v where v.isFlagged=1 and") + kCatalogued + " order by v.modelId");
    ASSERT_GT(expected.size(), 2u);
    BrowseRun objects = runBrowse("--json --library '" + package + "' objects '" + uuid[0] + "'");
    ASSERT_EQ(objects.status, 0) << objects.out;
    EXPECT_EQ(idsOf(nlohmann::json::parse(objects.out)["objects"]), expected);
}

}  // namespace
