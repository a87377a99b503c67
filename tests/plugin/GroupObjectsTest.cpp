// Which catalogue objects a group shows and in what order: stack picks per
// album kind, the album sort table, and counts by media-type mask.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <climits>

#include "PluginFixture.h"
#include "QNAlbum.h"
#include "QNAlbumEntity.h"
#include "DateTime.h"
#include "QNContainerTables.h"
#include "SystemLog.h"
#include "ZbKCanceler.h"
#include "ZbRidList.h"

using platform::Dictionary;
using platform::Value;

namespace {

class SnapshotPlugin : public RecordingPlugin {
public:
    using VEPrismara31Plugin::publishLoadSnapshot;
};

VEMediaObjectPtr object(const std::string& id, Dictionary properties, const std::string& name = "") {
    auto o = std::make_shared<VEMediaObject>(VEMediaTypeImage, name.empty() ? id : name);
    o->setID(id);
    o->setSourceProperties(std::move(properties));
    return o;
}

std::vector<std::string> idsOf(const std::vector<VEMediaObjectPtr>& objects) {
    std::vector<std::string> ids;
    for (const auto& o : objects) ids.push_back(o->ID());
    return ids;
}

std::shared_ptr<QNAlbum> album(int32_t subclass, bool magic, const std::string& sortKeyPath, bool ascending = true) {
    auto a = std::make_shared<QNAlbum>();
    a->cacheUuid(std::string("A"));
    a->cacheAlbumSubclass(subclass);
    a->cacheAlbumType(1);
    a->cacheIsMagic(magic);
    a->cacheSortKeyPath(sortKeyPath);
    a->cacheSortAscending(ascending);
    return a;
}

class GroupObjectsTest : public PluginFixture {
protected:
    std::string m_databaseFolder;
    QNDatabasePtr m_db;

    // A sample library with `sql` run on its Library.rmdb, opened.
    void openSample(const std::string& sql) {
        std::string package = m_dir + "/Objects.rmlibrary";
        SampleLibraryOptions options;
        options.versions = 40;
        std::string error;
        std::optional<SampleLibraryFacts> facts = writeSampleLibrary(package, options, &error);
        ASSERT_TRUE(facts) << error;
        m_databaseFolder = facts->databaseFolder;
        if (!sql.empty()) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open((m_databaseFolder + "/Library.rmdb").c_str(), &db), SQLITE_OK);
            char* message = nullptr;
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
            sqlite3_free(message);
            sqlite3_close(db);
        }
        pointPreferencesAt(package);
        installContainerTables();
        m_db = QNDatabase::make(package);
        ASSERT_TRUE(m_db->openDatabaseWithOptions(48));
    }
    void TearDown() override {
        if (m_db) m_db->closeDatabase();
        PluginFixture::TearDown();
    }
};

// A stack's album pick is all it shows in that album; without a pick a
// manual or built-in album shows the stack's first entry and a user smart
// album every member. Unstacked objects and stacks without a state stay.
TEST_F(GroupObjectsTest, StackPicksByAlbumKind) {
    openSample(
        "INSERT INTO QNStackState (modelId, stackUuid, albumUuid, albumPick, isExpanded) VALUES (901, 'S1', 'A', 'v1', 0), (902, 'S2', 'A', NULL, 0),"
        " (903, 'S3', 'other', 'v5', 0);"
        "INSERT INTO QNStackContent (modelId, stackUuid, versionUuid, orderNumber) VALUES (901, 'S1', 'v1', 512), (902, 'S1', 'v2', 256),"
        " (903, 'S2', 'v4', 512), (904, 'S2', 'v3', 256), (905, 'S3', 'v5', 1);");
    auto plugin = makePlugin();
    VEPrismara31LoadSnapshot snapshot;
    snapshot._database = m_db;
    const std::pair<const char*, const char*> stacks[] = {{"v1", "S1"}, {"v2", "S1"}, {"v3", "S2"}, {"v4", "S2"}, {"v5", "S3"}, {"v6", nullptr}};
    std::vector<std::string> uuids;
    for (const auto& [id, stack] : stacks) {
        snapshot._masterImageList[platform::SharedString(id)] = object(id, stack ? Dictionary{{"stackUuid", Value(stack)}} : Dictionary{});
        uuids.push_back(id);
    }
    uuids.push_back("not catalogued");

    struct Case {
        const char* name;
        std::shared_ptr<QNAlbum> album;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"manual", album(3, false, "custom.default"), {"v1", "v3", "v5", "v6"}},
        {"user smart", album(2, false, "custom.default"), {"v1", "v3", "v4", "v5", "v6"}},
        {"built-in smart", album(2, true, "custom.default"), {"v1", "v3", "v5", "v6"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(idsOf(plugin->mediaObjectsForVersionUuidsSortForAlbum(uuids, c.album, snapshot)), c.shown) << c.name;
    // Without an album nothing is left out, and the names order it.
    EXPECT_EQ(idsOf(plugin->mediaObjectsForVersionUuidsSortForAlbum(uuids, nullptr, snapshot)),
              (std::vector<std::string>{"v1", "v2", "v3", "v4", "v5", "v6"}));
}

TEST_F(GroupObjectsTest, AlbumSortTable) {
    auto plugin = makePlugin();
    VEPrismara31LoadSnapshot snapshot;
    auto props = [](double date, int rating, const char* file, const char* keywords, std::optional<double> projectDate) {
        Dictionary d{{VEPrismaraDateAsTimerIntervalKey, Value(date)}, {VEPrismaraRatingKey, Value(rating)}, {"fileName", Value(file)}};
        if (keywords) d.set("keywordNamesAsString", Value(keywords));
        if (projectDate) d.set("projectDate", Value(platform::Date{*projectDate}));
        return d;
    };
    snapshot._masterImageList[platform::SharedString("o1")] = object("o1", props(300, 2, "b10.jpg", "Sea", 2000.0), "IMG 10");
    snapshot._masterImageList[platform::SharedString("o2")] = object("o2", props(100, 5, "b2.jpg", nullptr, 1000.0), "IMG 2");
    snapshot._masterImageList[platform::SharedString("o3")] = object("o3", props(200, 2, "a.jpg", "Paris", 1000.0), "img 3");
    snapshot._masterImageList[platform::SharedString("o4")] = object("o4", props(400, 5, "c.jpg", "beach", std::nullopt), "IMG 20");
    const std::vector<std::string> given{"o1", "o2", "o3", "o4"};

    struct Case {
        const char* keyPath;
        bool ascending;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {"exifProperties.ImageDate", true, {"o2", "o3", "o1", "o4"}},
        {"exifProperties.ImageDate", false, {"o4", "o1", "o3", "o2"}},
        {"basicProperties.MainRating", false, {"o4", "o2", "o1", "o3"}},
        {"basicProperties.MainRating", true, {"o3", "o1", "o2", "o4"}},
        {"basicProperties.VersionName", true, {"o2", "o3", "o1", "o4"}},
        {"basicProperties.FileName", true, {"o3", "o2", "o1", "o4"}},
        // Objects without keywords last, either way.
        {"iptcProperties.Keywords", true, {"o4", "o3", "o1", "o2"}},
        {"iptcProperties.Keywords", false, {"o1", "o3", "o4", "o2"}},
        // A missing project date first, then by name.
        {"basicProperties.projectDate&basicProperties.VersionName", true, {"o4", "o2", "o3", "o1"}},
        {"basicProperties.projectDate&exifProperties.ImageDate", false, {"o1", "o3", "o2", "o4"}},
        {"custom.default", true, given},
    };
    // Names and keywords compare by the locale's collation, case-insensitive
    // in the C and POSIX locales too; "" is the process's own locale.
    for (const char* locale : {"en_US", "C", "POSIX", "en_US_POSIX", ""}) {
        platform::ScopedEnvironment pinned(platform::Date{0}, "UTC", *locale ? locale : platform::systemEnvironment()->localeId());
        for (const Case& c : cases)
            EXPECT_EQ(idsOf(plugin->mediaObjectsForVersionUuidsSortForAlbum(given, album(3, false, c.keyPath, c.ascending), snapshot)), c.order)
                << locale << ": " << c.keyPath << (c.ascending ? " ascending" : " descending");
    }

    std::vector<std::string> log;
    platform::LogCapture previous = platform::setSystemLogCapture([&](const std::string& line) { log.push_back(line); });
    EXPECT_EQ(idsOf(plugin->mediaObjectsForVersionUuidsSortForAlbum(given, album(3, false, "unknown.Key"), snapshot)), given);
    platform::setSystemLogCapture(previous);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("unhandled sortKeyPath: unknown.Key for album: ", 0), 0u) << log[0];
}

// Answers "cancelled" from its `at`-th question on, and counts the questions.
class CountingCanceler : public ZbKCanceler {
public:
    explicit CountingCanceler(int at) : m_at(at) {}
    bool canceled() const override { return ++asked >= m_at; }
    mutable int asked = 0;

private:
    int m_at;
};

// A cancelled fetch stops in every step after its query: mapping the ids,
// the stack filter, the sort keys and the sort itself each ask the canceler,
// and the first "cancelled" ends the step with nothing.
TEST_F(GroupObjectsTest, CancelledFetchStopsInEachStep) {
    auto plugin = makePlugin();
    VEPrismara31LoadSnapshot snapshot;
    ZbRidList ids;
    constexpr int kObjects = 2000;
    for (int i = 1; i <= kObjects; ++i) {
        const std::string id = "v" + std::to_string(i);
        snapshot._masterImageList[platform::SharedString(id)] = object(id, {}, "IMG " + std::to_string((i * 7919) % kObjects));
        snapshot._versionUuidForId[i] = platform::SharedString(id);
        ids.setRid(static_cast<uint64_t>(i));
    }
    const std::vector<std::string> uuids = VEPrismara31Plugin::versionUuidsForVersionIds(ids, snapshot);
    ASSERT_EQ(uuids.size(), static_cast<size_t>(kObjects));
    const std::shared_ptr<QNAlbum> byName = album(3, false, "basicProperties.VersionName");

    // Uncancelled: every object, and the number of questions each step asks.
    CountingCanceler never(INT_MAX);
    EXPECT_EQ(VEPrismara31Plugin::versionUuidsForVersionIds(ids, snapshot, &never), uuids);
    const int mapQuestions = never.asked;
    never.asked = 0;
    EXPECT_EQ(plugin->mediaObjectsForVersionUuidsSortForAlbum(uuids, byName, snapshot, &never).size(), static_cast<size_t>(kObjects));
    const int perLoop = (kObjects + 255) / 256, fetchQuestions = never.asked;
    ASSERT_GT(fetchQuestions, 3 * perLoop);

    for (int at : {1, mapQuestions}) {
        CountingCanceler c(at);
        EXPECT_TRUE(VEPrismara31Plugin::versionUuidsForVersionIds(ids, snapshot, &c).empty()) << at;
        EXPECT_EQ(c.asked, at);
    }
    // The stack filter, the sort keys, the first and the last comparisons asked.
    for (int at : {1, perLoop + 1, 2 * perLoop + 1, fetchQuestions}) {
        CountingCanceler c(at);
        EXPECT_TRUE(plugin->mediaObjectsForVersionUuidsSortForAlbum(uuids, byName, snapshot, &c).empty()) << at;
        EXPECT_EQ(c.asked, at);
    }
}

// A group's count is the number of its album's versions in each masked
// kind's list of the catalogue; a folder counts through its implicit album.
TEST_F(GroupObjectsTest, CountsByMediaTypeMask) {
    // The sample's first album as a manual one: every third version is a member.
    openSample("UPDATE QNAlbum SET albumSubclass=3 WHERE modelId=1;");
    auto plugin = std::make_shared<SnapshotPlugin>();
    auto snapshot = std::make_shared<VEPrismara31LoadSnapshot>();
    snapshot->_database = m_db;
    auto list = [](std::initializer_list<uint64_t> ids) {
        auto l = std::make_shared<ZbRidList>();
        for (uint64_t id : ids) l->setRid(id);
        return l;
    };
    snapshot->_imageVersionIdList = list({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    snapshot->_audioVersionIdList = list({16, 19, 20});
    snapshot->_videoVersionIdList = list({22, 25, 28});
    plugin->publishLoadSnapshot(snapshot);

    auto first = std::dynamic_pointer_cast<QNAlbum>(m_db->albumEntity()->modelForId(Value(1)));
    ASSERT_NE(first, nullptr);
    std::shared_ptr<ZbRidList> members = first->versionIdsViaSqlRestrictedToIds(nullptr);
    ASSERT_NE(members, nullptr);
    auto expected = [&](const std::shared_ptr<const ZbRidList>& kind) {
        auto both = kind->copy();
        both->andRids(members.get());
        return both->count();
    };
    auto group = std::make_shared<VEMediaGroup>(plugin, VEPrismaraUserAlbumTypeIdentifier);
    group->setID(*first->uuid());
    const uint64_t images = expected(snapshot->_imageVersionIdList), audio = expected(snapshot->_audioVersionIdList),
                   video = expected(snapshot->_videoVersionIdList);
    EXPECT_GT(images, 0u);
    EXPECT_GT(audio + video, 0u);
    const std::pair<uint32_t, uint64_t> cases[] = {{0, 0},          {1, audio},         {2, images},        {3, images + audio},
                                                   {4, video},      {6, images + video}, {7, images + audio + video},
                                                   {8, 0}};
    for (const auto& [mask, count] : cases) EXPECT_EQ(plugin->mediaObjectsCountForGroupWithMediaTypeMask(group, mask), count) << mask;

    auto unknown = std::make_shared<VEMediaGroup>(plugin, VEPrismaraUserAlbumTypeIdentifier);
    unknown->setID("no such container");
    EXPECT_EQ(plugin->mediaObjectsCountForGroupWithMediaTypeMask(unknown, 7), 0u);
    plugin->unloadData();
}

}  // namespace
