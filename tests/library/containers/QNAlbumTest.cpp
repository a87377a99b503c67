// Albums of a sample library: kinds, counts, names, members, search areas,
// stored queries, view settings and date ranges.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "AlbumsFixture.h"
#include "MainThread.h"
#include "NotificationCenter.h"
#include "QNAlbum.h"
#include "QNAlbumVersion.h"
#include "QNChangeObserver.h"
#include "QNCustomSortOrder.h"
#include "QNFolder.h"
#include "QNMultiItemQuery.h"
#include "QNRatingIndex.h"
#include "QNVersion.h"
#include "ZbLockedDictionary.h"

namespace {

using albums::idsOf;
using albums::Library;
using albums::listOf;
using platform::Value;

// Ends in a space so that a where clause can be appended. It filters neither trashed versions nor
// those of blankMaster, so each test adds the conditions that match the method it checks.
const std::string kMembers = "select av.versionId from QNAlbumVersion av join QNAlbum a on a.modelId=av.albumId join QNVersion v on v.modelId=av.versionId ";

// Opens the where clause, so further conditions have to be appended with "and".
std::string albumIs(const char* uuid) { return std::string("where a.uuid='") + uuid + "'"; }

// What each album is, and what it counts at two schema versions.
TEST(QNAlbum, KindsAndCountsAtBothSchemaGates) {
    // The two minors lie on either side of 92, so the first pass runs with indexed true and the
    // second with it false, each on its own library.
    for (int64_t minor : {93, 91}) {
        SCOPED_TRACE(minor);
        Library lib(minor);
        const bool indexed = minor >= 92;
        // An album outside the trash counts its untrashed members, and one inside the trash counts
        // its trashed members. Both leave out versions of blankMaster.
        const std::string outsideTrash = kMembers + albumIs(kSampleManualAlbumUuid) + " and v.isInTrash=0 and v.masterUuid!='blankMaster'";
        const std::string insideTrash = kMembers + albumIs(kSampleTrashedManualAlbumUuid) + " and v.isInTrash=1 and v.masterUuid!='blankMaster'";
        // These two guard the sample itself. Without a trashed member in one album and a
        // blankMaster member in the other, the expected counts could match even if the filters
        // were never applied.
        ASSERT_FALSE(lib.ids(insideTrash).empty());
        ASSERT_FALSE(lib.ids(kMembers + albumIs(kSampleManualAlbumUuid) + " and v.masterUuid='blankMaster'").empty());
        struct Case {
            const char* uuid;
            int32_t type, subclass;
            bool smart, implicit, manual, published, slideshow, supplies;
            // A null Value stands for an album that gives no count. The empty smart album answers
            // 7 although its query shows nothing in a later test, so that number is not a count of
            // its results.
            Value count;
        };
        // With the index, originals are left out of the trash count; below the gate they are
        // included. The flagged count has no such fallback and is 0 there.
        const uint64_t trashed = lib.ids(indexed ? "select modelId from QNVersion where isInTrash=1 and isOriginal=0" : "select modelId from QNVersion where isInTrash=1").size();
        const uint64_t flagged = indexed ? lib.ids("select modelId from QNVersion where isFlagged=1 and isInTrash=0").size() : 0;
        auto few = [&](const char* uuid) -> unsigned long long {
            return lib.ids(kMembers + albumIs(uuid) + " and v.isInTrash=0 and v.masterUuid!='blankMaster'").size();
        };
        // Below the row-id index gate a manual album has no member list to count: 0.
        const Case cases[] = {
            {kSampleManualAlbumUuid, 1, 3, false, false, true, false, false, true, Value(indexed ? lib.ids(outsideTrash).size() : 0ull)},
            {kSampleTrashedManualAlbumUuid, 1, 3, false, false, true, false, false, true, Value(indexed ? lib.ids(insideTrash).size() : 0ull)},
            {kSampleEmptyManualAlbumUuid, 1, 3, false, false, true, false, false, true, Value(0ull)},
            {kSampleEmptySmartAlbumUuid, 1, 2, true, false, false, false, false, false, Value(7)},
            {kSampleLibrarySmartAlbumUuid, 1, 2, true, false, false, false, false, false, Value()},
            {kSampleImplicitAlbumUuid, 1, 1, true, true, false, false, false, false, Value()},
            {kSamplePublishedAlbumUuid, 7, 3, false, false, true, true, false, true, Value(indexed ? few(kSamplePublishedAlbumUuid) : 0ull)},
            {kSampleSlideshowUuid, 8, 3, false, false, true, false, true, true, Value(indexed ? few(kSampleSlideshowUuid) : 0ull)},
            {"trashAlbum", 1, 2, true, false, false, false, false, true, Value(trashed)},
            {"flaggedAlbum", 1, 2, true, false, false, false, false, true, Value(flagged)},
        };
        for (const Case& c : cases) {
            std::shared_ptr<QNAlbum> a = lib.album(c.uuid);
            ASSERT_TRUE(a) << c.uuid;
            EXPECT_EQ(a->albumType(), c.type) << c.uuid;
            EXPECT_EQ(a->albumSubclass(), c.subclass) << c.uuid;
            EXPECT_EQ(a->isSmartAlbum(), c.smart) << c.uuid;
            EXPECT_EQ(a->isImplicitSmartAlbum(), c.implicit) << c.uuid;
            EXPECT_EQ(a->isManualAlbum(), c.manual) << c.uuid;
            EXPECT_EQ(a->isPublished(), c.published) << c.uuid;
            EXPECT_EQ(a->isSlideshow(), c.slideshow) << c.uuid;
            EXPECT_EQ(a->suppliesVersionCount(), c.supplies) << c.uuid;
            EXPECT_EQ(a->versionCountAsNumber(), c.count) << c.uuid;
            // A count may be kept after the first call, so the second answer has to agree with it.
            EXPECT_EQ(a->versionCountAsNumber(), c.count) << c.uuid << " asked again";
        }
    }
}

TEST(QNAlbum, NamesFlagsAndFolders) {
    Library lib;
    std::shared_ptr<QNAlbum> manual = lib.album(kSampleManualAlbumUuid);
    std::shared_ptr<QNAlbum> implicit = lib.album(kSampleImplicitAlbumUuid);
    std::shared_ptr<QNAlbum> book = lib.album(kSampleBookUuid);
    std::shared_ptr<QNAlbum> trash = lib.album("trashAlbum");
    std::shared_ptr<QNAlbum> published = lib.album(kSamplePublishedAlbumUuid);
    ASSERT_TRUE(manual && implicit && book && trash && published);
    // An implicit album is named after its folder; a built-in one by its
    // localized name, else its own.
    EXPECT_EQ(implicit->displayName(), manual->folder()->displayName());
    EXPECT_EQ(implicit->displayName(), std::string("Project 1"));
    EXPECT_EQ(trash->displayName(), std::string("Trash"));
    EXPECT_EQ(book->displayName(), std::string("A/B book"));
    // The display name keeps its slash. Only the file-system form turns it into a colon, in line
    // with QNAlbumPath::fileSafeNameForString.
    EXPECT_EQ(book->fileSystemSafeName(), "A:B book");
    EXPECT_NE(manual->description().find("name='Sample picks', displayName='Sample picks'"), std::string::npos);
    EXPECT_TRUE(trash->isBuiltinSmartAlbum());
    EXPECT_FALSE(manual->isBuiltinSmartAlbum());
    EXPECT_TRUE(book->isFavorite());
    EXPECT_TRUE(published->publishSyncNeeded());
    EXPECT_EQ(published->serviceName(), std::string("SNQPublishServiceNimbo"));
    // This album is of type 7, for which the service name decides the file types; this service
    // takes VIDT besides IMGT.
    EXPECT_EQ(published->supportedFileTypes(), (std::vector<std::string>{"IMGT", "VIDT"}));
    EXPECT_EQ(manual->colorLabelIndex(), Value(2));
    EXPECT_EQ(book->colorLabelIndex(), Value(0));
    EXPECT_TRUE(manual->isCustomSorted());
    EXPECT_FALSE(book->isCustomSorted());

    // Being in the trash changes three answers together: the album shows trashed versions, has no
    // album outside the trash to offer and names no project for import. The manual album below,
    // outside the trash, gives itself and its folder for the last two.
    std::shared_ptr<QNAlbum> oldPicks = lib.album(kSampleTrashedManualAlbumUuid);
    EXPECT_TRUE(oldPicks->shouldShowTrash());
    EXPECT_EQ(oldPicks->albumNotInTrash(), nullptr);
    EXPECT_EQ(oldPicks->projectForImport(), nullptr);
    EXPECT_EQ(manual->albumNotInTrash(), manual);
    EXPECT_EQ(manual->projectForImport(), manual->folder());
    EXPECT_TRUE(manual->isDescendantOfFolder(lib.db->libraryFolder()));
    // A manual album has no query folder of its own; the others fall back to their folder.
    EXPECT_EQ(manual->queryFolder(), nullptr);
    EXPECT_EQ(implicit->queryFolder(), implicit->folder());
    // Here the fallback folder is the library folder, which is what lets this album search the
    // whole library.
    EXPECT_EQ(lib.album(kSampleLibrarySmartAlbumUuid)->queryFolder(), lib.db->libraryFolder());
}

TEST(QNAlbum, ClassQueries) {
    Library lib;
    std::shared_ptr<QNFolder> project = lib.album(kSampleManualAlbumUuid)->folder();
    ASSERT_TRUE(project);
    // An absent set comes out as an empty one, so comparisons through this helper cannot tell the
    // two apart. Where the difference matters, the result is compared with nullopt directly. A
    // model without a UUID shows up as a question mark.
    auto uuidsOf = [](const std::optional<ZbModelSet>& set) {
        std::set<std::string> out;
        if (set) {
            for (const ZbModelPtr& m : *set) out.insert(m->uuid().value_or("?"));
        }
        return out;
    };
    // The expected set carries a trash condition, since manualAlbumsForFolder leaves trashed
    // albums out. The clause used for albumsOfSubclassInFolder further down has no such condition.
    const std::set<std::string> manualHere =
        uuidsOf(QNAlbum::modelsFromDatabaseWhere(lib.db, std::string("folderUuid=? and albumSubclass=3 and isInTrash=0"), Value(*project->uuid())));
    EXPECT_EQ(uuidsOf(QNAlbum::manualAlbumsForFolder(project)), manualHere);
    EXPECT_TRUE(manualHere.count(kSampleManualAlbumUuid));
    EXPECT_FALSE(manualHere.count(kSampleTrashedManualAlbumUuid));
    EXPECT_TRUE(uuidsOf(QNAlbum::smartAlbumsForFolder(project)).count(kSampleEmptySmartAlbumUuid));
    EXPECT_EQ(uuidsOf(QNAlbum::albumsOfSubclassInFolder(1, project)),
              uuidsOf(QNAlbum::modelsFromDatabaseWhere(lib.db, std::string("folderUuid=? and albumSubclass=1"), Value(*project->uuid()))));
    EXPECT_TRUE(uuidsOf(QNAlbum::albumsOfSubclassInFolder(1, project)).count(kSampleImplicitAlbumUuid));
    // A subclass of 4 and a null folder both give nullopt, so callers have to test the result
    // before using the set.
    EXPECT_EQ(QNAlbum::albumsOfSubclassInFolder(4, project), std::nullopt);
    EXPECT_EQ(QNAlbum::albumsOfSubclassInFolder(3, nullptr), std::nullopt);
    EXPECT_EQ(uuidsOf(QNAlbum::albumsWithTypeInFolder(3, project)), (std::set<std::string>{kSampleGalleryUuid, kSampleGalleryAllUuid}));
    EXPECT_EQ(QNAlbum::albumWithNameInFolder(std::string("Gallery"), project)->uuid(), std::string(kSampleGalleryUuid));
    // An absent name is a valid search: it finds the project's album that has no name.
    EXPECT_EQ(QNAlbum::albumWithNameInFolder(std::nullopt, project)->uuid(), std::string(kSampleLibrarySmartAlbumUuid));
    // Pointers are compared, so the folder's lookup and the library's lookup must return one
    // shared object. A change made through either is then seen through both.
    EXPECT_EQ(project->albumWithName(std::string("Gallery")), lib.album(kSampleGalleryUuid));
    EXPECT_EQ(QNAlbum::trashAlbumFromDatabase(lib.db), lib.album("trashAlbum"));
    EXPECT_EQ(QNAlbum::flaggedAlbumFromDatabase(lib.db), lib.album("flaggedAlbum"));
    EXPECT_EQ(QNAlbum::allPlacedPhotosAlbumFromDatabase(lib.db), nullptr);
    EXPECT_EQ(QNAlbum::allAlbumsFromDatabase(lib.db)->size(), lib.ids("select modelId from QNAlbum").size());
    // The plug-in's library is not the default one: the default-database forms find nothing.
    EXPECT_FALSE(QNAlbum::albumsOfSubclass(3) && !QNAlbum::albumsOfSubclass(3)->empty());
    // The sample does hold a type 7 album for this service, so a non-empty answer would mean that
    // the wrong library was read. Absent and empty are both accepted.
    EXPECT_FALSE(QNAlbum::albumsOfTypeServiceName(7, std::string("SNQPublishServiceNimbo")) &&
                 !QNAlbum::albumsOfTypeServiceName(7, std::string("SNQPublishServiceNimbo"))->empty());
}

// Member lists come from the side table at 92 and later, from SQL below.
TEST(QNAlbum, MembersFromTheSideTableAndFromSql) {
    for (int64_t minor : {93, 91}) {
        SCOPED_TRACE(minor);
        Library lib(minor);
        std::shared_ptr<QNAlbum> manual = lib.album(kSampleManualAlbumUuid);
        std::shared_ptr<QNAlbum> slides = lib.album(kSampleSlideshowUuid);
        std::shared_ptr<QNAlbum> empty = lib.album(kSampleEmptyManualAlbumUuid);
        ASSERT_TRUE(manual && slides && empty);
        // No trash condition is added, because the stored member lists include trashed versions.
        // versionIdsViaSqlRestrictedToIds, in the next test, leaves those out.
        const std::set<int64_t> members = lib.ids(kMembers + albumIs(kSampleManualAlbumUuid));
        const std::set<int64_t> slideMembers = lib.ids(kMembers + albumIs(kSampleSlideshowUuid));
        EXPECT_EQ(idsOf(QNAlbumVersion::versionIdListForAlbum(manual)), members);
        // An album without members answers null, not an empty list, so callers have to test the
        // pointer first.
        EXPECT_EQ(QNAlbumVersion::versionIdListForAlbum(empty), nullptr);
        EXPECT_EQ(idsOf(manual->versionIdList()), members);
        EXPECT_EQ(manual->versionIds()->size(), members.size());
        EXPECT_EQ(manual->versions()->size(), members.size());
        EXPECT_EQ(manual->versionUuids()->size(), members.size());
        // Members are stored for manual albums; this smart album answers nullopt rather than an
        // empty collection.
        EXPECT_EQ(lib.album(kSampleEmptySmartAlbumUuid)->versions(), std::nullopt);

        // Asking for several albums at once gives the union of their members, to which the empty
        // album adds nothing.
        std::set<int64_t> both = members;
        both.insert(slideMembers.begin(), slideMembers.end());
        const Value ids(platform::Array{manual->modelIdAsNumber(), slides->modelIdAsNumber(), empty->modelIdAsNumber()});
        EXPECT_EQ(idsOf(QNAlbumVersion::versionIdListForAlbumsIdsFromDatabase(ids, lib.db)), both);
        // Album ids may also arrive as a row-id list instead of an array of numbers, with the same
        // result.
        EXPECT_EQ(idsOf(QNAlbumVersion::versionIdListForAlbumsIdsFromDatabase(Value(listOf({static_cast<int64_t>(manual->modelId()),
                                                                                            static_cast<int64_t>(slides->modelId())})),
                                                                               lib.db)),
                  both);
        EXPECT_EQ(QNAlbumVersion::versionIdListForAlbumsIdsFromDatabase(Value(platform::Array{empty->modelIdAsNumber()}), lib.db), nullptr);
        // Of the five candidates, 2 and 5 are members of the manual album. The next check relies
        // on that.
        EXPECT_EQ(idsOf(QNAlbumVersion::versionIdsInAlbumIdInDatabase(listOf({1, 2, 3, 4, 5}), manual->modelIdAsNumber(), lib.db)), (std::set<int64_t>{2, 5}));
        // All five ids survive the filter. Since 1 and 3 are not in the manual album, membership
        // in any one of the listed albums is enough to be kept.
        EXPECT_EQ(idsOf(QNAlbum::filterVersionIdsUsingAlbumIdsFromDatabase(listOf({1, 2, 3, 5, 8}), ids, lib.db)), (std::set<int64_t>{1, 2, 3, 5, 8}));
        EXPECT_EQ(QNAlbum::filterVersionIdsUsingAlbumIdsFromDatabase(listOf({}), ids, lib.db), nullptr);

        // The manual albums of a version.
        std::shared_ptr<QNVersion> v2 = std::dynamic_pointer_cast<QNVersion>(QNVersion::modelForIdFromDatabase(Value(2), lib.db));
        ASSERT_TRUE(v2);
        std::set<int64_t> albumIds;
        for (const ZbModelPtr& a : v2->manualAlbums().value_or(ZbModelSet{})) albumIds.insert(static_cast<int64_t>(a->modelId()));
        EXPECT_EQ(albumIds, lib.ids("select albumId from QNAlbumVersion where versionId=2"));
        // Two routes lead from a version to its albums and have to agree. Both results are
        // dereferenced, which holds because version 2 is a member of the manual album, as checked
        // above.
        EXPECT_EQ(*QNAlbum::manualAlbumIdsContainingAnyOfVersionIdsFromDatabase(Value(platform::Array{Value(2)}), lib.db),
                  *QNAlbumVersion::albumIdsForVersionIdFromDatabase(Value(2), lib.db));
    }
}

// A null argument means no restriction, while a null result means nothing to show. The two must be
// kept apart, because some albums below answer quite differently with and without a restriction.
TEST(QNAlbum, VersionsShownWithoutACompiledQuery) {
    Library lib;
    // The index supplies the expected ids for the unrestricted cases, so an empty one would make
    // those comparisons prove nothing.
    const std::set<int64_t> rated = idsOf(lib.db->ratingIndex()->allVersionIds());
    ASSERT_FALSE(rated.empty());
    // The ids 1 to 8 are matched by the test id <= 8 further down, so the two have to change
    // together.
    const std::shared_ptr<ZbRidList> restriction = listOf({1, 2, 3, 4, 5, 6, 7, 8});

    // A named smart album without an enabled criterion shows nothing.
    std::shared_ptr<QNAlbum> emptySmart = lib.album(kSampleEmptySmartAlbumUuid);
    EXPECT_EQ(emptySmart->versionIdsViaSqlRestrictedToIds(nullptr), nullptr);
    EXPECT_EQ(emptySmart->versionIdsViaSqlRestrictedToIds(restriction), nullptr);

    // Unnamed and searching the whole library: every rated version, or nothing with a restriction.
    std::shared_ptr<QNAlbum> whole = lib.album(kSampleLibrarySmartAlbumUuid);
    // A null area stands for the whole library here, not for an empty one, as the next check
    // shows.
    EXPECT_EQ(whole->versionIdsInAlbumSearchArea(), nullptr);
    EXPECT_EQ(idsOf(whole->versionIdsViaSqlRestrictedToIds(nullptr)), rated);
    EXPECT_EQ(whole->versionIdsViaSqlRestrictedToIds(restriction), nullptr);
    EXPECT_EQ(idsOf(whole->versionIdList()), rated);

    // A manual album without members has no area either.
    std::shared_ptr<QNAlbum> empty = lib.album(kSampleEmptyManualAlbumUuid);
    EXPECT_EQ(empty->versionIdsViaSqlRestrictedToIds(restriction), nullptr);
    // With no members and no restriction this call shows every rated version, whereas
    // versionIdList answers null. Code that wants the members of a manual album must use the
    // latter.
    EXPECT_EQ(idsOf(empty->versionIdsViaSqlRestrictedToIds(nullptr)), rated);
    EXPECT_EQ(empty->versionIdList(), nullptr);

    // A manual album shows its members outside the trash, within the restriction.
    std::shared_ptr<QNAlbum> manual = lib.album(kSampleManualAlbumUuid);
    // Versions of blankMaster are not filtered here, unlike in the count test, so this list can be
    // longer than versionCountAsNumber says.
    const std::set<int64_t> shown = lib.ids(kMembers + albumIs(kSampleManualAlbumUuid) + " and v.isInTrash=0");
    EXPECT_EQ(idsOf(manual->versionIdsViaSqlRestrictedToIds(nullptr)), shown);
    std::set<int64_t> within;
    for (int64_t id : shown) {
        if (id <= 8) within.insert(id);
    }
    EXPECT_EQ(idsOf(manual->versionIdsViaSqlRestrictedToIds(restriction)), within);

    // An implicit album searches its project and the manual albums below it.
    std::shared_ptr<QNAlbum> implicit = lib.album(kSampleImplicitAlbumUuid);
    const std::string project = *implicit->folderUuid();
    // The project's own share leaves out originals and trashed versions.
    std::set<int64_t> area = lib.ids("select modelId from QNVersion where projectUuid='" + project + "' and isOriginal=0 and isInTrash=0");
    // Members of manual albums belong to the area even if their own project is another one, but
    // trashed albums and trashed versions do not. Merging into a set removes the overlap with the
    // project's share.
    const std::set<int64_t> manualBelow =
        lib.ids(kMembers + "where a.folderUuid='" + project + "' and a.albumSubclass=3 and a.isInTrash=0 and v.isInTrash=0");
    area.insert(manualBelow.begin(), manualBelow.end());
    EXPECT_EQ(implicit->projectUuidsInAlbumSearchArea(), (platform::ValueSet{Value(project)}));
    EXPECT_EQ(idsOf(implicit->versionIdsInAlbumSearchArea()), area);
    // No criterion narrows this album, so without a restriction it shows its entire area.
    EXPECT_EQ(idsOf(implicit->versionIdsViaSqlRestrictedToIds(nullptr)), area);
    // A kept area is answered until it is dropped.
    implicit->cacheSearchArea();
    // The library does not change between these calls, so the kept area and the freshly computed
    // one must be equal. The checks show that keeping it does not alter the answer.
    EXPECT_EQ(idsOf(implicit->versionIdsInAlbumSearchArea()), area);
    implicit->uncacheSearchArea();
    EXPECT_EQ(idsOf(implicit->versionIdsInAlbumSearchArea()), area);
    // A web gallery is of a type that takes in no projects.
    EXPECT_EQ(lib.album(kSampleSlideshowUuid)->projectUuidsInAlbumSearchArea(), std::nullopt);

    // What the area's versions use.
    EXPECT_EQ(manual->colorLabelIndexesInUse()->size(),
              lib.ids("select distinct colorLabelIndex from QNVersion where modelId in (" + kMembers + albumIs(kSampleManualAlbumUuid) + " and v.isInTrash=0)")
                  .size());
    // Presence is tested before the content, because the result may be absent and must not be
    // dereferenced then.
    EXPECT_TRUE(manual->importGroupsInUse() && !manual->importGroupsInUse()->empty());
    EXPECT_TRUE(manual->imageDatesInUse() && !manual->imageDatesInUse()->empty());
}

TEST(QNAlbum, ImageDateRanges) {
    Library lib;
    std::shared_ptr<QNAlbum> manual = lib.album(kSampleManualAlbumUuid);
    std::shared_ptr<QNAlbum> empty = lib.album(kSampleEmptyManualAlbumUuid);
    EXPECT_FALSE(manual->hasImageDateRange());
    // One call fills the ranges of several albums, including one that has no versions.
    QNAlbum::prefetchImageDateRanges({manual, empty});
    EXPECT_TRUE(manual->hasImageDateRange());
    const std::set<int64_t> dated = lib.ids(kMembers + albumIs(kSampleManualAlbumUuid) + " and v.isInTrash=0");
    ASSERT_FALSE(dated.empty());
    // The expected ends are the dates of the lowest and the highest member id; min over a single
    // row is just that row's date. This fits only while dates in the sample rise with the ids.
    const double first = std::stod(lib.text("select min(imageDate) from QNVersion where modelId=" + std::to_string(*dated.begin())));
    const double last = std::stod(lib.text("select max(imageDate) from QNVersion where modelId=" + std::to_string(*dated.rbegin())));
    std::vector<platform::Date> range = manual->imageDateRange();
    // Stops the test here if the size is wrong, because the next lines index both ends.
    ASSERT_EQ(range.size(), 2u);
    EXPECT_DOUBLE_EQ(range[0].seconds, first);
    EXPECT_DOUBLE_EQ(range[1].seconds, last);
    // No versions: both ends are the creation date.
    range = empty->imageDateRange();
    EXPECT_EQ(range[0].seconds, empty->createDate()->seconds);
    EXPECT_EQ(range[1].seconds, empty->createDate()->seconds);
    manual->clearImageDateRange();
    EXPECT_FALSE(manual->hasImageDateRange());
}

// Deriving from both types is what gets it accepted: addChangeObserver is handed an Object and
// keeps it only if it is a QNChangeObserver as well. The body is empty because the test counts
// observers and looks at no changes.
struct Listener : platform::Object, QNChangeObserver {
    void observeChangeToObjectForKeyPath(const platform::ObjectPtr&, const std::optional<std::string>&) override {}
};

TEST(QNAlbum, StoredQueriesAndObservers) {
    Library lib;
    std::shared_ptr<QNAlbum> gallery = lib.album(kSampleGalleryUuid);
    std::shared_ptr<QNAlbum> galleryAll = lib.album(kSampleGalleryAllUuid);
    std::shared_ptr<QNAlbum> manual = lib.album(kSampleManualAlbumUuid);
    std::shared_ptr<QNAlbum> photos = lib.album("allPhotosAlbum");
    // The old "ignore stack groupings" of a web gallery.
    EXPECT_TRUE(gallery->stackPicksOnly());
    EXPECT_FALSE(galleryAll->stackPicksOnly());
    EXPECT_EQ(manual->userQuery(), nullptr);
    // Having no user query simply gives false here, so callers need not check for one first.
    EXPECT_FALSE(manual->stackPicksOnly());
    EXPECT_TRUE(photos->stackPicksOnly());  // from its filter
    // The reset is asked of the library, yet the album object loaded earlier changes its answer,
    // so holders of it do not have to load it again.
    QNAlbum::resetAllPhotosAlbumFilterFromDatabase(lib.db);
    EXPECT_FALSE(photos->stackPicksOnly());

    // Roots that hold no dictionary: logged; the user query falls back to the default one, the filter to none.
    std::shared_ptr<QNAlbum> broken = lib.album(kSampleBrokenQueryAlbumUuid);
    // Cleared so that the 2 lines counted below come from the two decodes alone, one for userQuery
    // and one for filter.
    lib.quiet.lines.clear();
    std::shared_ptr<QNMultiItemQuery> query = broken->userQuery();
    ASSERT_TRUE(query);
    EXPECT_FALSE(query->subqueries().empty());
    EXPECT_EQ(broken->filter(), nullptr);
    EXPECT_EQ(lib.quiet.lines.size(), 2u);
    // The same pointer and an unchanged line count show that the fallback query is kept. Otherwise
    // each call would decode the stored data and log again.
    EXPECT_EQ(broken->userQuery(), query);
    EXPECT_EQ(lib.quiet.lines.size(), 2u);  // decoded once
    // The album hears of its query's changes without being retained by it.
    std::optional<std::vector<platform::ObjectPtr>> observers = query->allChangeObservers();
    ASSERT_TRUE(observers);
    // Nothing in this test adds the album as an observer, so userQuery must have done it. The cast
    // brings both sides to the same pointer type for comparison.
    EXPECT_EQ(observers->front(), std::static_pointer_cast<platform::Object>(broken));

    // Observers are held weakly and added once; others than listeners are ignored.
    auto listener = std::make_shared<Listener>();
    // Adding the listener twice counts once and the plain Object not at all, which leaves the 1
    // checked below.
    gallery->addChangeObserver(listener);
    gallery->addChangeObserver(listener);
    gallery->addChangeObserver(std::make_shared<platform::Object>());
    EXPECT_EQ(gallery->changeObserverCount(), 1u);
    // This is the last strong pointer to the listener, so releasing it has to bring the count to 0
    // without any call to remove it.
    listener.reset();
    EXPECT_EQ(gallery->changeObserverCount(), 0u);
}

TEST(QNAlbum, ViewSettingsAndSelectedVersions) {
    Library lib;
    std::shared_ptr<QNAlbum> broken = lib.album(kSampleBrokenQueryAlbumUuid);
    std::shared_ptr<QNAlbum> manual = lib.album(kSampleManualAlbumUuid);
    EXPECT_EQ(idsOf(broken->selectedVersionIds()), (std::set<int64_t>{2, 3, 5}));
    // No stored selection gives an empty list, not null, in contrast to versionIdList for an album
    // without members.
    EXPECT_TRUE(manual->selectedVersionIds() && manual->selectedVersionIds()->isEmpty());
    EXPECT_EQ(manual->viewStorageDictionary()->count(), 0u);

    // The arguments name the key first and the dictionaries around it afterwards, from the outside
    // in. This call reads browser, then zoom; the next reads browser, then QNGridView, then
    // columns.
    EXPECT_EQ(broken->valueForKeyForIdentifier(Value("zoom"), Value("browser")).doubleValue(), 0.5);
    EXPECT_EQ(broken->valueForKeyForIdentifierForSubIdentifier(Value("columns"), Value("browser"), Value("QNGridView")).longLongValue(), 4);
    EXPECT_TRUE(broken->valueForKeyForIdentifier(Value("zoom"), Value()).isNull());
    // Looking values up must not mark the settings as changed; storing one, as below, does.
    EXPECT_FALSE(broken->viewStorageDictionaryIsDirty());
    // The value comes before the key in the setters. The caller does not prepare any dictionary
    // for new or inner.
    broken->setValueForKeyForIdentifierForSubIdentifier(Value(9), Value("size"), Value("new"), Value("inner"));
    EXPECT_EQ(broken->valueForKeyForIdentifierForSubIdentifier(Value("size"), Value("new"), Value("inner")).longLongValue(), 9);
    EXPECT_TRUE(broken->viewStorageDictionaryIsDirty());
    // Storing a null Value clears a setting, so reading it back gives null.
    broken->setValueForKeyForIdentifier(Value(), Value("zoom"), Value("browser"));
    EXPECT_TRUE(broken->valueForKeyForIdentifier(Value("zoom"), Value("browser")).isNull());

    // The copy is the settings' own and may be cleaned without touching them.
    std::shared_ptr<ZbLockedDictionary> copy = broken->viewStorageDictionaryCpy();
    ASSERT_TRUE(copy);
    QNAlbum::cleanViewDictionary(*copy);
    EXPECT_TRUE(copy->objectForKey(Value("QNSorting")).isNull());
    EXPECT_FALSE(broken->viewStorageDictionary()->objectForKey(Value("QNSorting")).isNull());
    int posted = 0;
    // Whether the copy posts depends on the calling thread being marked as main. The mark is set
    // for the first call and cleared before the second, and the returned copies are ignored.
    platform::markCurrentThreadAsMain();
    auto token = platform::NotificationCenter::defaultCenter().addObserver(QNAlbumViewDictionarySaveNotification, [&](const platform::Notification&) { ++posted; });
    broken->viewStorageDictionaryCpy();
    platform::clearMainThread();
    broken->viewStorageDictionaryCpy();
    // The callback refers to the local variable posted, so it has to be removed before the test
    // ends; a later post would write to a variable that no longer exists.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(posted, 1);  // posted on the main thread only
}

TEST(QNAlbum, CustomOrderIsMadeOnceAndDroppedByAFlush) {
    Library lib;
    std::shared_ptr<QNAlbum> manual = lib.album(kSampleManualAlbumUuid);
    std::shared_ptr<QNCustomSortOrder> order = manual->customSortOrder();
    ASSERT_TRUE(order);
    EXPECT_EQ(order->purpose(), "default");
    EXPECT_EQ(order->containerUuid(), kSampleManualAlbumUuid);
    EXPECT_EQ(manual->customSortOrder(), order);
    // Asking for the order twice has not added a second observer to it.
    EXPECT_EQ(order->observerCount(), 1u);
    // The flush answers false but still drops the order, as the next lines show, so the return
    // value must not be read as nothing having happened.
    EXPECT_FALSE(manual->flushModel());
    std::shared_ptr<QNCustomSortOrder> remade = manual->customSortOrder();
    // The test still holds the old order, so its address cannot be reused and differing pointers
    // really mean a new object.
    EXPECT_NE(remade, order);
    // The remade order lists the same UUIDs, so dropping it loses nothing.
    EXPECT_EQ(remade->customOrderedUuids(), order->customOrderedUuids());
}

}  // namespace
