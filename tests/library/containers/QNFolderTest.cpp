/*
 * Tests folder lookups on a sample library: subtrees by path, walks up and down the parent chain,
 * arranged children, read-ahead, version counts and date ranges. Each test opens its own library,
 * fetches folders by model id through the helpers, and compares ids or names with literal values
 * or with plain SQL run on the same connection. Folder objects are shared within a library, so a
 * path, sort key or list of children cached on one stays there for later checks of that test. The
 * order of calls therefore matters wherever a test checks what a cache answers.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <set>

#include "OpenSample.h"
#include "QNAlbum.h"
#include "QNFolder.h"
#include "QNVersion.h"
#include "ZbKDatabaseManager.h"
#include "../query/SelectTestSupport.h"

namespace {

using sample::id;

// Gives null when the lookup gives null or when the model is not a folder, which is why the tests
// assert the pointers they go on to use.
std::shared_ptr<QNFolder> folder(const std::shared_ptr<QNDatabase>& db, long long modelId) {
    return std::dynamic_pointer_cast<QNFolder>(QNFolder::modelForIdFromDatabase(id(modelId), db));
}

// An absent set and an empty one both come out empty, so checks that must tell them apart look at
// the optional itself. The result is sorted by id and says nothing about the order of the models.
std::set<uint64_t> ids(const std::optional<ZbModelSet>& models) {
    std::set<uint64_t> out;
    if (models) {
        for (const ZbModelPtr& m : *models) out.insert(m->modelId());
    }
    return out;
}

// Keeps the order of the array, unlike ids(). A model without a name shows as "?", and one that is
// neither folder nor album adds nothing, so the result can be shorter than the input.
std::vector<std::string> names(const std::optional<ZbModelArray>& models) {
    std::vector<std::string> out;
    if (!models) return out;
    for (const ZbModelPtr& m : *models) {
        if (auto f = std::dynamic_pointer_cast<QNFolder>(m)) out.push_back(f->name().value_or("?"));
        if (auto a = std::dynamic_pointer_cast<QNAlbum>(m)) out.push_back(a->name().value_or("?"));
    }
    return out;
}

// One value straight from Library.rmdb.
std::string sql(const std::shared_ptr<QNDatabase>& db, const std::string& query) {
    // Starts as null because a failed prepare leaves no statement, and finalizing null does
    // nothing. A failed query or one without rows gives "", while an SQL NULL gives "<null>";
    // std::stod and std::stoul throw on both.
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db->databaseManager()->db(), query.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(st, 0);
        // The text belongs to the statement, so it is copied before the finalize below frees it.
        out = t ? reinterpret_cast<const char*>(t) : "<null>";
    }
    sqlite3_finalize(st);
    return out;
}

}  // namespace

// "1/7000" is a text prefix of "1/70001": subtrees go by whole components,
// with the LIKE special characters of the path taken literally.
TEST(QNFolder, SubtreesByPathKeepPrefixSiblingsApart) {
    sample::OpenSample s;
    auto trips = folder(s.db, 7000), archive = folder(s.db, 70001), picks = folder(s.db, 7003), archived = folder(s.db, 70002);
    ASSERT_TRUE(trips && archive && picks && archived);

    // A subtree contains its own root and reaches every depth: 7003 lies under 7002, which lies
    // under 7001, which lies under 7000.
    EXPECT_EQ(ids(QNFolder::foldersForFolder(trips)), (std::set<uint64_t>{7000, 7001, 7002, 7003, 7004, 7005}));
    EXPECT_EQ(ids(QNFolder::foldersForFolder(archive)), (std::set<uint64_t>{70001, 70002, 70003}));
    EXPECT_EQ(ids(QNFolder::projectsForFolder(trips)), (std::set<uint64_t>{7001}));
    EXPECT_EQ(QNFolder::folderUuidsForFolder(archive)->size(), 3u);
    // "1/70" begins the text of "1/7000" but ends in the middle of a component, so it matches no
    // folder, and no match comes back as an absent set.
    EXPECT_FALSE(QNFolder::foldersForFolderPathFromDatabase(std::string("1/70"), s.db));
    // In LIKE an underscore stands for one character of any kind, so without escaping "1_7000"
    // would match the path "1/7000".
    EXPECT_FALSE(QNFolder::foldersForFolderPathFromDatabase(std::string("1_7000"), s.db));
    // An empty set of folder types selects nothing; it does not mean "all types".
    EXPECT_FALSE(QNFolder::foldersForFolderPathFolderTypesFromDatabase(std::string("1/7000"), {}, s.db));
    // A stored path ending in "/" is a prefix as it stands: the whole library.
    auto top = s.db->libraryFolder();
    EXPECT_EQ(ids(QNFolder::foldersForFolder(top)).size(), std::stoul(sql(s.db, "select count(*) from QNFolder")));

    EXPECT_TRUE(picks->isDescendantOfFolder(trips));
    // A folder counts as its own descendant here, so callers that need a strict descendant have to
    // compare the two folders themselves.
    EXPECT_TRUE(trips->isDescendantOfFolder(trips));
    EXPECT_FALSE(archived->isDescendantOfFolder(trips));
    EXPECT_FALSE(trips->isDescendantOfFolder(nullptr));
    EXPECT_TRUE(trips->containsAnyProject());
    EXPECT_TRUE(archive->containsAnyProject());
    // The two folders above hold a project somewhere in their subtrees; 7004 holds none, which
    // also decides where it may be moved in the next test.
    EXPECT_FALSE(folder(s.db, 7004)->containsAnyProject());
}

TEST(QNFolder, WalksUpTheTreeAndEndOnACycle) {
    sample::OpenSample s;
    auto trips = folder(s.db, 7000), summer = folder(s.db, 7001), picks = folder(s.db, 7003), loopA = folder(s.db, 7100), loopB = folder(s.db, 7101);
    ASSERT_TRUE(trips && summer && picks && loopA && loopB);

    // The walk starts at the parent, not at the folder itself, and lists the nearest ancestor
    // first, so the library folder 1 comes last.
    std::vector<uint64_t> up;
    for (const auto& f : picks->allAncestorFolders()) up.push_back(f->modelId());
    EXPECT_EQ(up, (std::vector<uint64_t>{7002, 7001, 7000, 1}));
    // The nearest project on the way up answers, and as the very same object as `summer`. Folder
    // 7000 lies above the project, so it has none.
    EXPECT_EQ(picks->project(), summer);
    EXPECT_EQ(trips->project(), nullptr);
    EXPECT_EQ(picks->subfolderType(), 3);
    EXPECT_EQ(trips->subfolderType(), 1);
    // Names are joined from the top down, with a slash after each one including the last, and the
    // percent sign in "Summer 100%" stays as it is.
    EXPECT_EQ(picks->libraryRelativePath(), "Library/Trips/Summer 100%/raw_files/Picks/");
    // Picks lies inside project 7001, so the folder for an import is the one holding that project,
    // 7000, while the project for the import is 7001 itself.
    EXPECT_EQ(picks->folderForImport(), trips);
    EXPECT_EQ(picks->projectForImport(), summer);
    EXPECT_EQ(folder(s.db, 7005)->folderForImport(), nullptr);

    // Each other's parent: every walk ends.
    ASSERT_EQ(loopA->allAncestorFolders().size(), 1u);
    // From loop A the walk reaches loop B, whose parent is loop A again, and stops there. The
    // starting folder is not listed, which leaves one ancestor.
    EXPECT_EQ(loopA->allAncestorFolders()[0], loopB);
    EXPECT_EQ(loopA->project(), nullptr);
    EXPECT_EQ(loopA->libraryRelativePath(), "Loop B/Loop A/");
    EXPECT_EQ(loopA->folderForImport(), loopA);
    // The expansions change the set they are given and keep what was in it. Starting with loop A
    // alone, both directions add loop B and then find nothing new, so they end with the same two
    // uuids.
    platform::ValueSet up1{platform::Value(*loopA->uuid())};
    QNFolder::expandSetToIncludeAllParentFolderUuidsFromDatabase(up1, s.db);
    EXPECT_EQ(up1, (platform::ValueSet{platform::Value(*loopA->uuid()), platform::Value(*loopB->uuid())}));
    platform::ValueSet down{platform::Value(*loopA->uuid())};
    QNFolder::expandSetToIncludeAllChildrenFolderUuidsFromDatabase(down, s.db);
    EXPECT_EQ(down, up1);
    platform::ValueSet below{platform::Value(*trips->uuid())};
    QNFolder::expandSetToIncludeAllChildrenFolderUuidsFromDatabase(below, s.db);
    // Six is trips itself plus 7001 to 7005, the same folders the subtree by path gives.
    EXPECT_EQ(below.size(), 6u);

    // Where a folder may go.
    auto archive = folder(s.db, 70001), archived = folder(s.db, 70002);
    // The receiver is the folder to be moved and the argument its new parent. Folder 70002 refuses
    // the project 7001 and also 7000, which contains that project, but accepts 7004, which
    // contains none.
    EXPECT_FALSE(summer->canSetAsParentFolder(archived));
    EXPECT_TRUE(summer->canSetAsParentFolder(archive));
    EXPECT_FALSE(trips->canSetAsParentFolder(archived));
    EXPECT_TRUE(folder(s.db, 7004)->canSetAsParentFolder(archived));
    // Picks lies below trips, so this move would close a cycle; a folder as its own parent is the
    // shortest such cycle and is refused too.
    EXPECT_FALSE(trips->canSetAsParentFolder(picks));
    EXPECT_FALSE(trips->canSetAsParentFolder(trips));
}

// Folders that are each other's parent hold each other through their caches
// of children; closing the library lets them go all the same.
TEST(QNFolder, ClosingTheLibraryFreesFoldersThatCacheEachOther) {
    sample::OpenSample s;
    // Weak pointers watch the models without keeping them alive; the string only names the model
    // in a failure message.
    std::vector<std::pair<std::string, std::weak_ptr<ZbModel>>> held;
    {
        auto loopA = folder(s.db, 7100), loopB = folder(s.db, 7101), trips = folder(s.db, 7000);
        ASSERT_TRUE(loopA && loopB && trips);
        // These calls fill the caches of children. Without them the two folders would not hold
        // each other and the check at the end would prove nothing.
        EXPECT_EQ(ids(loopA->directChildFolders()), (std::set<uint64_t>{7101}));
        EXPECT_EQ(ids(loopB->directChildFolders()), (std::set<uint64_t>{7100}));
        EXPECT_TRUE(trips->directChildFolders());
        std::optional<ZbModelSet> albums = trips->albums();
        ASSERT_TRUE(albums && !albums->empty());
        held = {{"loop A", loopA}, {"loop B", loopB}, {"trips", trips}, {"album", *albums->begin()}};
    }
    // The strong pointers of the block above are gone by now, so whatever still holds the models
    // has to be released by the close itself.
    s.db->closeDatabase();
    for (const auto& [name, model] : held) EXPECT_TRUE(model.expired()) << name;
}

TEST(QNFolder, NamesAndDisplayPaths) {
    sample::OpenSample s;
    auto top = s.db->libraryFolder();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->displayName(), std::string("Library"));
    EXPECT_EQ(QNFolder::allProjectsFolderForDatabase(s.db)->displayName(), std::string("Projects"));
    EXPECT_EQ(folder(s.db, 5006)->displayName(), std::string("SNQPublishServiceNimbo"));
    EXPECT_TRUE(folder(s.db, 5006)->isPublished());
    EXPECT_EQ(QNFolder::trashFolderForDatabase(s.db)->modelId(), 5002u);
    EXPECT_EQ(QNFolder::magicFolderWithNameForDatabase(std::string("Driftroll"), s.db)->uuid(), std::string(QNFolderStreamFolderFixedUuid));
    EXPECT_EQ(QNFolder::builtinSmartAlbumsFolderForDatabaseCreateIfMissing(s.db, true)->modelId(), 5003u);
    EXPECT_EQ(QNFolder::folderWithNameInFolder(std::string("Summer 100%"), folder(s.db, 7000))->modelId(), 7001u);
    EXPECT_EQ(QNFolder::builtinFolderUuids().size(), 5u);

    // The library folder and the All Projects item never show; a slash at
    // either end of the path changes nothing.
    auto picks = folder(s.db, 7003);
    EXPECT_EQ(picks->masterLocation(), "Trips > Summer 100% > raw_files > Picks");
    // Replaces the path held by this object, which the display path is then built from. Components
    // 1 and 5001 are left out, and 7000 and 7001 give "Trips > Summer 100%".
    picks->cacheFolderPath(std::string("/1/5001/7000/7001/"));
    EXPECT_EQ(picks->masterLocation(), "Trips > Summer 100%");
    // Once 1 and 5001 are left out only 99999 remains, which adds no name, so the result is an
    // empty string.
    picks->cacheFolderPath(std::string("1/5001/99999"));
    EXPECT_EQ(picks->masterLocation(), "");
    EXPECT_EQ(folder(s.db, 2)->masterLocation(), "Project 1");
    EXPECT_EQ(folder(s.db, 7001)->fileSystemSafeName(), "Summer 100%");

    struct Case {
        std::optional<std::string> keyPath;
        std::string purpose;
    };
    // The purpose is what follows "custom."; a missing key path, a bare "custom" and a key path of
    // another kind all fall back to "default".
    const Case cases[] = {{std::nullopt, "default"}, {"custom", "default"}, {"name", "default"}, {"custom.default", "default"}, {"custom.byHand", "byHand"}};
    auto loop = folder(s.db, 7101);
    for (const Case& c : cases) {
        loop->cacheSortKeyPath(c.keyPath);
        EXPECT_EQ(loop->purposeFromSortKeyPath(), c.purpose) << c.keyPath.value_or("nil");
    }
}

TEST(QNFolder, ArrangedChildrenFollowTheHandMadeOrder) {
    sample::OpenSample s;
    auto trips = folder(s.db, 7000), archive = folder(s.db, 70001);
    ASSERT_TRUE(trips && archive);
    // Placed children first; the hidden folder, the trashed folder, the
    // implicit album and the hidden album stay out; the hidden event
    // filter-bar album stays in.
    EXPECT_EQ(names(trips->arrangedChildren()), (std::vector<std::string>{"Best of", "Summer 100%", "Events"}));
    std::vector<std::string> all = names(trips->arrangedChildrenIgnoringHiddenFlag(true));
    // Stops the test on a shorter list, since begin() + 3 below would then point past its end.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 3), (std::vector<std::string>{"Best of", "Summer 100%", "Hidden stuff"}));
    // The last two children have no place in the hand-made order, so they are compared as a set
    // and their order between themselves is left open.
    EXPECT_EQ(std::set<std::string>(all.begin() + 3, all.end()), (std::set<std::string>{"Events", "Hidden album"}));
    // A descending folder with its own purpose.
    EXPECT_EQ(names(archive->arrangedChildren()), (std::vector<std::string>{"Archive 2010", "Archive 2009"}));
    EXPECT_EQ(names(archive->arrangedChildrenLimitedToUuids({platform::Value(*folder(s.db, 70002)->uuid())})), (std::vector<std::string>{"Archive 2009"}));
    // A folder without children gives no array at all, not an empty one.
    EXPECT_FALSE(folder(s.db, 7003)->arrangedChildren());
    EXPECT_EQ(ids(trips->directSubfoldersOfFolderTypes(platform::ValueSet{platform::Value(2)})), (std::set<uint64_t>{7001}));
    EXPECT_FALSE(trips->directSubfoldersOfFolderTypes(platform::ValueSet{}));
    EXPECT_EQ(trips->albumWithName(std::string("Best of"))->name(), std::string("Best of"));
}

// One read of each table answers every folder's children as the folder's own
// query would, in its order; a walk of the tree then asks nothing per folder.
TEST(QNFolder, ChildrenReadAheadAnswerAsEachFoldersOwnQuery) {
    sample::OpenSample s;
    // A later sibling in memory first: the answers keep the table's order all the same.
    ASSERT_TRUE(folder(s.db, 7005) && folder(s.db, 70003));
    std::optional<ZbModelSet> all = QNFolder::allFoldersFromDatabase(s.db);
    ASSERT_TRUE(all && all->size() > 10);
    const QNFolder::ChildrenReadAhead readAhead = QNFolder::readChildrenOfAllFoldersFromDatabase(s.db);
    ASSERT_TRUE(readAhead.folders && readAhead.albums);
    // Keeps the iteration order of the model set, because the read-ahead has to agree with each
    // folder's own query in order as well as in content.
    auto inOrder = [](const std::optional<ZbModelSet>& models) {
        std::vector<uint64_t> out;
        if (models) {
            for (const ZbModelPtr& m : *models) out.push_back(m->modelId());
        }
        return out;
    };
    // A parent without children may have no entry in the map. That counts as an empty list, just
    // as an absent result of the folder's own query does in inOrder.
    auto readFor = [&](const QNFolder::ChildrenReadAhead::ByParent& byParent, const std::string& parent) {
        auto found = byParent.find(parent);
        return found == byParent.end() ? std::vector<uint64_t>{} : inOrder(found->second);
    };
    for (const ZbModelPtr& m : *all) {
        const std::string uuid = m->uuid().value_or("");
        EXPECT_EQ(readFor(*readAhead.folders, uuid), inOrder(QNFolder::modelsFromDatabaseWhere(s.db, "parentFolderUuid=?", uuid))) << uuid;
        EXPECT_EQ(readFor(*readAhead.albums, uuid), inOrder(QNAlbum::albumsForFolderUuidFromDatabase(uuid, s.db))) << uuid;
    }

    auto trips = folder(s.db, 7000);
    std::optional<ZbModelArray> tripsChildren;
    {
        // Counting starts only here, as the comparisons above query both tables on purpose. From
        // here on, the arranged children and directChildFolders must be answered from what was
        // read ahead.
        select_test::StatementCounter counter(s.db);
        for (const ZbModelPtr& m : *all) (void)std::static_pointer_cast<QNFolder>(m)->arrangedChildren(readAhead);
        tripsChildren = trips->arrangedChildren(readAhead);
        EXPECT_EQ(ids(trips->directChildFolders()), (std::set<uint64_t>{7001, 7004, 7005}));
        // The space after each table name keeps statements on tables whose longer names begin the
        // same way from being taken for these.
        for (const std::string& sql : counter.statements())
            EXPECT_TRUE(sql.find("from QNFolder ") == std::string::npos && sql.find("from QNAlbum ") == std::string::npos) << sql;
    }
    EXPECT_EQ(names(tripsChildren), (std::vector<std::string>{"Best of", "Summer 100%", "Events"}));
}

TEST(QNFolder, VersionCountsAndDateRangesOfProjects) {
    sample::OpenSample s;
    auto project = folder(s.db, 2), empty = folder(s.db, 7001);
    ASSERT_TRUE(project && empty);
    const std::string uuid = *project->uuid();
    const std::string count = sql(s.db, "select count(*) from QNVersion where projectUuid='" + uuid + "' and isOriginal=0 and isInTrash=0");
    EXPECT_EQ(std::to_string(project->versionCount()), count);
    // Counted when nothing is stored.
    project->cacheVersionCountAsNumber(platform::Value());
    // The null value above clears the stored count, so this answer is counted from the versions
    // and must still leave out originals and trashed ones.
    EXPECT_EQ(std::to_string(project->versionCount()), count);
    EXPECT_EQ(empty->versionCount(), 0u);
    // Says only that the two are not both empty; together with the next line it means that
    // `project` is not empty.
    EXPECT_FALSE(empty->isEmpty() && project->isEmpty());
    EXPECT_TRUE(empty->isEmpty());

    std::optional<std::vector<platform::Date>> range = project->imageDateRangeForProject();
    ASSERT_TRUE(range);
    const std::string where = " from QNVersion where projectUuid='" + uuid + "' and isOriginal=0 and isInTrash=0";
    EXPECT_EQ(std::stod(sql(s.db, "select min(imageDate)" + where)), (*range)[0].seconds);
    EXPECT_EQ(std::stod(sql(s.db, "select max(imageDate)" + where)), (*range)[1].seconds);
    // A project without versions still gives a range: both ends fall back to the folder's creation
    // date.
    std::optional<std::vector<platform::Date>> none = empty->imageDateRangeForProject();
    ASSERT_TRUE(none);
    EXPECT_EQ((*none)[0], *empty->createDate());
    EXPECT_EQ((*none)[1], *empty->createDate());

    // The grouped prefetch agrees with the one-by-one answers.
    sample::OpenSample again;
    // These are new folder objects from a second library, on which no range was asked for yet, so
    // the flags checked below are set by the prefetch and not by the calls above.
    auto p2 = folder(again.db, 2), e2 = folder(again.db, 7001);
    QNFolder::prefetchImageDateRangesForProjects({p2, e2});
    ASSERT_TRUE(p2->hasImageDateRangeForProject() && e2->hasImageDateRangeForProject());
    EXPECT_EQ(p2->imageDateRangeForProject(), range);
    EXPECT_EQ(e2->imageDateRangeForProject(), none);

    // On the default library: projects with versions by their earliest date,
    // the Driftroll's last: its versions begin at the sixth.
    ZbDatabase::setDefaultDatabase(s.db);
    // The call takes no database and works on the default one, which is why it is set just before.
    ZbModelArray ordered = QNFolder::projectsOrderedByMinImageDateWhere(std::nullopt);
    // Reset before the assertion, because a failed ASSERT leaves the test at once and would leave
    // this library as the default for later tests.
    ZbDatabase::setDefaultDatabase(nullptr);
    ASSERT_EQ(ordered.size(), 2u);
    EXPECT_EQ(ordered[0], project);
    EXPECT_EQ(std::dynamic_pointer_cast<QNFolder>(ordered[1])->uuid(), std::optional<std::string>("sampleDriftrollProject"));
}
