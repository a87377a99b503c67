/*
 * Exercises import groups, masters, versions and image proxy states against a generated sample
 * library on disk. A test that needs rows creates its own Library, which writes the sample, opens
 * it and deletes it again at the end, so values changed by one test do not reach the next. Records
 * are fetched by id, altered in memory through their cache setters, and then asked for derived
 * values such as paths, sizes and dates. Several tests compare shared pointers, so they also rely
 * on repeated lookups giving the same object.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "DateTime.h"
#include "QNContainerTables.h"
#include "QNDatabase.h"
#include "QNFolder.h"
#include "QNFolderEntity.h"
#include "QNImageProxyState.h"
#include "QNImportGroup.h"
#include "QNMaster.h"
#include "QNThumbnailGroup.h"
#include "QNVersion.h"
#include "QNVersionEntity.h"
#include "FakeDiskService.h"
#include "QNVolume.h"
#include "QNVolumeEntity.h"
#include "QNVolumeManager.h"
#include "SNImageProxyState.h"
#include "SampleLibrary.h"
#include "SystemLog.h"
#include "ZbLockedSet.h"
#include "ZbRelationshipCache.h"
#include "query/SelectTestSupport.h"

namespace {

namespace fs = std::filesystem;

// 60 versions over one project, opened read-only, in a pinned zone and locale.
struct Library {
    explicit Library(int64_t minor = 93) : env(platform::Date{300000000.0}, "Europe/Paris", "en_US") {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/rmrecordsXXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/Test.rmlibrary";
        SampleLibraryOptions o;
        o.seed = 11;
        o.versions = 60;
        o.minorVersion = minor;
        // One master per version, and the volume the referenced masters name.
        o.blankMaster = false;
        o.volumes = true;
        // Volume rows reach the volume manager: it sees no disk of this machine.
        QNVolumeManager::setSharedInstance(volumes);
        std::string error;
        // ADD_FAILURE records the problem and carries on. The fatal ASSERT macros return from the
        // enclosing function with a void expression, which a constructor does not allow.
        if (!writeSampleLibrary(path, o, &error)) ADD_FAILURE() << error;
        installContainerTables();
        db = QNDatabase::make(path);
        if (!db->openDatabaseWithOptions(48)) ADD_FAILURE() << "the sample does not open";
    }
    // The database is closed before its directory is deleted, and the shared volume manager is
    // replaced while the disks it was made from still exist. Members are destroyed only after this
    // body has run.
    ~Library() {
        db->closeDatabase();
        QNVolumeManager::setSharedInstance(nullptr);
        fs::remove_all(dir);
    }
    // Gives null when there is no such row or when the model is of another class, so callers
    // assert the pointer before they use it.
    template <class T>
    std::shared_ptr<T> one(int64_t id) const {
        return std::dynamic_pointer_cast<T>(T::modelForIdFromDatabase(platform::Value(static_cast<long long>(id)), db));
    }
    std::shared_ptr<QNVersion> version(int64_t id) const { return one<QNVersion>(id); }
    std::shared_ptr<QNMaster> master(int64_t id) const { return one<QNMaster>(id); }
    // Looks the state up by its versionId column, because a state's own model id need not equal
    // the id of its version.
    std::shared_ptr<QNImageProxyState> state(int64_t versionId) const {
        return std::dynamic_pointer_cast<QNImageProxyState>(
            QNImageProxyState::anyModelFromDatabaseWhere(db, "versionId=?", static_cast<long long>(versionId)));
    }
    std::string previews() const { return path + "/Previews"; }

    platform::FakeDiskService disks;  // outlives everything that may hold the manager
    platform::ScopedEnvironment env;
    std::string dir, path;
    // Built from disks, so it has to be declared after it: members are initialised in order of
    // declaration. It is ready before the constructor body installs it as the shared instance.
    std::shared_ptr<QNVolumeManager> volumes = QNVolumeManager::make(disks);
    std::shared_ptr<QNDatabase> db;
};

// Lets a comparison with a missing string fail with readable text, where dereferencing the empty
// optional would be undefined behaviour.
std::string orNil(const std::optional<std::string>& s) { return s ? *s : "<nil>"; }

}  // namespace

// ---- Import groups ----

TEST(QNImportGroupRecord, PathsOfAGroupAndOfOneWithoutADay) {
    Library lib;
    auto group = lib.one<QNImportGroup>(1);
    ASSERT_TRUE(group);
    EXPECT_EQ(orNil(group->folderName()), "20100512-101010");
    EXPECT_EQ(orNil(group->relativePath()), "2010/05/12/20100512-101010");
    EXPECT_EQ(orNil(group->mastersPath()), lib.path + "/Masters/2010/05/12/20100512-101010");
    EXPECT_EQ(orNil(group->previewsPath()), lib.path + "/Previews/2010/05/12/20100512-101010");
    // For each prefix the list runs from the group's own folder up to the year and leaves out the
    // bare prefix. Two prefixes with four levels each give eight paths, with the deepest first.
    EXPECT_EQ(group->allImportGroupPathsForPathPrefixes({"P", "Q"}),
              (std::vector<std::string>{"P/2010/05/12/20100512-101010", "P/2010/05/12", "P/2010/05", "P/2010", "Q/2010/05/12/20100512-101010",
                                        "Q/2010/05/12", "Q/2010/05", "Q/2010"}));
    const std::vector<std::string> all = group->allImportGroupPaths();
    // Three base directories with four levels each make twelve: versions at 0 to 3, previews at 4
    // to 7 and masters at 8 to 11. Index 11 is therefore the year folder below the masters
    // directory.
    ASSERT_EQ(all.size(), 12u);
    EXPECT_EQ(all[0], lib.db->versionsDirectoryPath() + "/2010/05/12/20100512-101010");
    EXPECT_EQ(all[4], lib.db->previewsDirectoryPath() + "/2010/05/12/20100512-101010");
    EXPECT_EQ(all[11], lib.db->mastersDirectoryPath() + "/2010");

    // A changed part shows only once the remembered path is cleared.
    group->cacheImportDay(std::string("13"));
    EXPECT_EQ(orNil(group->relativePath()), "2010/05/12/20100512-101010");
    group->clearRelativePath();
    // The day occurs twice in the path, as a directory and inside the folder name. Both go from 12
    // to 13, while the time part 101010 stays.
    EXPECT_EQ(orNil(group->relativePath()), "2010/05/13/20100513-101010");

    // The sample's last group has no day: no folder, never "(null)".
    auto dayless = lib.one<QNImportGroup>(2);
    ASSERT_TRUE(dayless);
    EXPECT_FALSE(dayless->importDay());
    EXPECT_FALSE(dayless->folderName());
    EXPECT_FALSE(dayless->relativePath());
    EXPECT_FALSE(dayless->mastersPath());
    // Without a relative path the base directories are not listed by themselves either; the result
    // is an empty list.
    EXPECT_TRUE(dayless->allImportGroupPaths().empty());
}

TEST(QNImportGroupRecord, LooksGroupsUpByNameAndFolderName) {
    Library lib;
    auto group = lib.one<QNImportGroup>(1);
    // The expected value is the pointer loaded by id above, so the lookup by name must return that
    // same object and not a second copy of the row.
    EXPECT_EQ(QNImportGroup::importGroupForGroupNameFromDatabase(std::string("2010-05-12 @ 10:10:10 AM"), lib.db), group);
    EXPECT_EQ(QNImportGroup::importGroupForGroupNameFromDatabase(std::nullopt, lib.db), nullptr);
    std::optional<platform::ValueSet> names = QNImportGroup::allImportGroupNamesFromDatabase(lib.db);
    ASSERT_TRUE(names);
    EXPECT_TRUE(names->contains(platform::Value("2010-05-12 @ 10:10:10 AM")));

    auto project = std::dynamic_pointer_cast<QNFolder>(lib.db->folderEntity()->modelForId(platform::Value(2ll)));
    ASSERT_TRUE(project);
    EXPECT_EQ(QNImportGroup::importGroupForFolderNameProject(std::string("20100512-101010"), project), group);
    // These three give no group: a name without its seconds, a complete name with a second that no
    // group in the project has, and a known name without a project.
    EXPECT_EQ(QNImportGroup::importGroupForFolderNameProject(std::string("20100512-1010"), project), nullptr);
    EXPECT_EQ(QNImportGroup::importGroupForFolderNameProject(std::string("20100512-101059"), project), nullptr);
    EXPECT_EQ(QNImportGroup::importGroupForFolderNameProject(std::string("20100512-101010"), nullptr), nullptr);
}

TEST(QNImportGroupRecord, ReadsTheOlderNameFormsAsLocalDates) {
    // Pins the zone in which the names are read, so the expected instant does not depend on the
    // settings of the machine.
    platform::ScopedEnvironment env(platform::Date{0}, "Europe/Paris", "en_US");
    // 2010-05-12 22:10:10 in Paris (UTC+2).
    const platform::Date evening = platform::dateFromUnixTime(1273695010.0);
    // The two accepted forms describe the same instant, 20:10:10 UTC. The refused ones lack the AM
    // or PM mark, spell the month as a word, or name a thirteenth month.
    struct Case {
        const char* name;
        std::optional<platform::Date> date;
    } cases[] = {
        {"2010-05-12 @ 10:10:10 PM", evening},
        {"12.05.2010, um 10:10:10 PM", evening},
        {"2010-05-12 @ 10:10:10", std::nullopt},
        {"May 12, 2010 10:10:10 PM", std::nullopt},
        {"2010-13-12 @ 10:10:10 PM", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<platform::Date> d = QNImportGroup::calendarDateFromImportGroupName(std::string(c.name));
        // Fatal on purpose: once both sides agree on having a date, the expected one can be
        // dereferenced below whenever d is set.
        ASSERT_EQ(d.has_value(), c.date.has_value()) << c.name;
        if (d) {
            EXPECT_DOUBLE_EQ(d->seconds, c.date->seconds) << c.name;
        }
    }
    EXPECT_FALSE(QNImportGroup::calendarDateFromImportGroupName(std::nullopt));
}

// ---- Masters ----

TEST(QNMasterRecord, FilePathsOfManagedAbsoluteEmptyAndReferencedMasters) {
    Library lib;
    const std::string group = lib.path + "/Masters/2010/05/12/20100512-101010";
    auto managed = lib.master(1);
    ASSERT_TRUE(managed && !managed->fileIsReference());
    EXPECT_EQ(orNil(managed->masterFilePath()), group + "/IMG_1.jpg");
    EXPECT_EQ(orNil(managed->managedImagePath()), group + "/IMG_1.jpg");
    EXPECT_EQ(orNil(managed->libraryRelativeFilePath()), "Masters/2010/05/12/20100512-101010/IMG_1.jpg");
    // The file lies directly in the group's folder, which is not reported itself. A directory is
    // listed only when the image sits deeper, as the changed path below shows.
    EXPECT_TRUE(managed->allManagedMasterDirectoryPaths().empty());
    EXPECT_EQ(orNil(managed->managedImagePathWithPathPrefix(std::string("sub"))), group + "/sub/IMG_1.jpg");
    EXPECT_EQ(orNil(managed->relativeManagedImagePathWithPathPrefix(std::nullopt)), "2010/05/12/20100512-101010/IMG_1.jpg");
    EXPECT_TRUE(managed->isAvailable());
    EXPECT_FALSE(managed->isOffline());

    // One folder deeper than the group's folder.
    managed->cacheImagePath(std::string("2010/05/12/20100512-101010/sub/IMG_1.jpg"));
    EXPECT_EQ(managed->allManagedMasterDirectoryPaths(), std::set<std::string>{group + "/sub"});

    // A stored path that begins with a slash is returned as it stands, without the library's
    // masters directory in front, and managedImagePath does the same.
    auto absolute = lib.master(6);
    ASSERT_TRUE(absolute);
    EXPECT_EQ(orNil(absolute->masterFilePath()), "/srv/photos/MOV_6.mov");
    EXPECT_EQ(orNil(absolute->managedImagePath()), "/srv/photos/MOV_6.mov");

    // This master has no file path and is not available, yet managedImagePath still answers with a
    // place in the group's folder.
    auto empty = lib.master(8);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->masterFilePath());
    EXPECT_FALSE(empty->isAvailable());
    EXPECT_EQ(orNil(empty->managedImagePath()), group + "/AUD_8.m4a");

    std::optional<ZbModelSet> referenced = QNMaster::modelsFromDatabaseWhere(lib.db, "fileIsReference=1 and imagePath like 'DCIM/%'");
    ASSERT_TRUE(referenced && !referenced->empty());
    auto ref = std::static_pointer_cast<QNMaster>(*referenced->begin());
    auto volume = ref->fileVolume();
    ASSERT_TRUE(volume);
    // The path shown to the user starts with the volume's name and not with a mount point, so it
    // can be formed before the test mounts the volume.
    EXPECT_EQ(orNil(ref->userVisibleFilePath()), "Card/" + *ref->imagePath());
    EXPECT_TRUE(ref->fileAlias());
    EXPECT_TRUE(ref->fileAliasDataIsLoaded());
    // Online: the path is on the volume's mount point.
    volume->didMountAtPath(std::string("/media/card"));
    EXPECT_EQ(orNil(ref->masterFilePath()), "/media/card/" + *ref->imagePath());
    EXPECT_TRUE(ref->isAvailable());
    // The offline flag outweighs the mount point set above: the volume still has its mount path,
    // but the master now reports neither a file path nor any form of availability.
    volume->cacheIsOffline(true);
    EXPECT_TRUE(ref->isOffline());
    EXPECT_FALSE(ref->masterFilePath());
    EXPECT_FALSE(ref->isAvailable());
    EXPECT_FALSE(ref->isLikelyAvailable());
    EXPECT_FALSE(ref->isReallyAvailable());
    // The query selected referenced masters alone, so the count must equal the size of the set.
    EXPECT_EQ(QNMaster::countOfReferencedFilesForMasters(*referenced), referenced->size());
}

// Masters on a volume the table does not hold cost one read of the table in
// all, not a query each; those on a volume it holds still find it.
TEST(QNMasterRecord, VolumesAreReadOnceForAllReferencedMasters) {
    Library lib;
    std::optional<ZbModelSet> referenced = QNMaster::modelsFromDatabaseWhere(lib.db, "fileIsReference=1 and imagePath like 'DCIM/%'");
    // At least two masters are needed, since with a single one a query per master would also add
    // up to one read.
    ASSERT_TRUE(referenced && referenced->size() >= 2);
    // As before anything read the table.
    lib.db->volumeEntity()->uncacheAllModels();
    // Created after the masters were fetched and the volumes uncached, so the statements it
    // collects come from the loop below.
    select_test::StatementCounter counter(lib.db);
    for (const ZbModelPtr& m : *referenced) {
        auto master = std::static_pointer_cast<QNMaster>(m);
        const std::optional<std::string> own = master->fileVolumeUuid();
        master->cacheFileVolumeUuid(std::string("noSuchVolume"));
        EXPECT_FALSE(master->fileVolume());
        EXPECT_FALSE(master->masterFilePath());
        // Puts the real uuid back on the same record. The failed lookup just before must not stick
        // to the master, or the volume would not be found now.
        master->cacheFileVolumeUuid(own);
        std::shared_ptr<QNVolume> volume = master->fileVolume();
        ASSERT_TRUE(volume);
        EXPECT_EQ(volume->name(), std::string("Card"));
    }
    int volumeReads = 0;
    // The comparison adds 0 or 1, so a statement counts once however often the table's name occurs
    // in it.
    for (const std::string& sql : counter.statements()) volumeReads += sql.find("from QNVolume") != std::string::npos;
    EXPECT_EQ(volumeReads, 1);
}

TEST(QNMasterRecord, TypesAndDerivedValues) {
    Library lib;
    std::optional<ZbModelSet> all = QNMaster::modelsFromDatabaseWhere(lib.db, std::nullopt);
    ASSERT_TRUE(all);
    // Collects the types met in the loop. The comparison after it proves that all four occurred,
    // without which the checks per kind could pass on a sample that lacks one of them.
    std::set<std::string> seen;
    for (const ZbModelPtr& m : *all) {
        auto master = std::static_pointer_cast<QNMaster>(m);
        const std::string type = orNil(master->type());
        seen.insert(type);
        EXPECT_EQ(master->isImage(), type == "IMGT");
        EXPECT_EQ(master->isMovie(), type == "VIDT");
        EXPECT_EQ(master->isAudio(), type == "AUDT");
        // Each kind of file has its own extension in the sample.
        EXPECT_EQ(master->extension(), type == "VIDT" ? "MOV" : type == "AUDT" ? "M4A" : "JPG");
        EXPECT_EQ(master->size(), master->fileSize().unsignedLongLongValue());
        // Audio masters report no duration in the sample either, so a positive value marks VIDT
        // and nothing else.
        EXPECT_EQ(master->duration() > 0, type == "VIDT");
        EXPECT_EQ(master->masterNotInTrash() != nullptr, !master->isInTrash());
        EXPECT_FALSE(master->isBlankMaster());
    }
    EXPECT_EQ(seen, (std::set<std::string>{"IMGT", "VIDT", "AUDT", "OTHT"}));
    std::optional<ZbModelSet> images = QNMaster::mastersOfFileTypeFromMasters("IMGT", *all);
    ASSERT_TRUE(images);
    for (const ZbModelPtr& m : *images) EXPECT_TRUE(std::static_pointer_cast<QNMaster>(m)->isImage());
    // An empty input gives no set at all, not an empty one, so callers have to test the optional
    // before using it.
    EXPECT_FALSE(QNMaster::mastersOfFileTypeFromMasters("IMGT", ZbModelSet{}));
}

TEST(QNMasterRecord, VersionsThroughTheLibraryCache) {
    Library lib;
    std::optional<ZbModelSet> all = QNMaster::modelsFromDatabaseWhere(lib.db, std::nullopt);
    ASSERT_TRUE(all);
    for (const ZbModelPtr& m : *all) {
        auto master = std::static_pointer_cast<QNMaster>(m);
        // The sample is written with one master per version, so a version can be fetched by its
        // master's id.
        auto only = lib.version(static_cast<int64_t>(master->modelId()));
        // versions() leaves out originals and versions in the trash. If that removes the single
        // version, the result is nullopt, which is why the check below tests for presence before
        // size.
        const bool user = !only->isOriginal() && !only->isInTrash();
        std::optional<ZbModelSet> versions = master->versions();
        EXPECT_EQ(versions.has_value() && versions->size() == 1, user) << master->modelId();
        // The key must be cached even when no version qualified, because an empty answer is
        // remembered just like a filled one.
        EXPECT_TRUE(lib.db->versionIdsForMasterId()->hasCacheForKey(master->modelIdAsNumber()));
        // Known to have none: the cache answers, and anyVersion falls back.
        if (!user) {
            EXPECT_FALSE(master->versions());
            EXPECT_EQ(master->anyVersion(), only);
        }
        // versionCounter is not the number of existing versions: it reads 2 here, while
        // allVersions, which also includes originals and trashed ones, finds one.
        EXPECT_EQ(master->versionCounter().unsignedLongLongValue(), 2u);
        EXPECT_EQ(master->allVersions()->size(), 1u);
    }
    std::optional<ZbModelSet> masters = QNMaster::mastersForVersions(ZbModelSet{lib.version(1), lib.version(2)});
    ASSERT_TRUE(masters);
    EXPECT_EQ(*masters, (ZbModelSet{lib.master(1), lib.master(2)}));
    // The condition applies to the masters and not to the versions passed in: of masters 1 and 2,
    // the bound value 2 leaves the second.
    masters = QNMaster::mastersForVersionsWhere(ZbModelSet{lib.version(1), lib.version(2)}, std::string("modelId=?"), 2ll);
    ASSERT_TRUE(masters);
    EXPECT_EQ(*masters, ZbModelSet{lib.master(2)});

    // Two versions with the same number: the first one met wins.
    ZbModelSet pair{lib.version(3), lib.version(4)};
    // Compared with the set's first element and not with version 3, because the iteration order of
    // the set decides which of the two is met first.
    EXPECT_EQ(QNMaster::oldestVersionFromVersions(pair), *pair.begin());
    EXPECT_EQ(QNMaster::oldestVersionFromVersions(ZbModelSet{}), nullptr);
}

TEST(QNMasterRecord, ReferencedMastersOfAProjectAndRatedMasterUuids) {
    Library lib;
    // Asking for a project uuid that is not null allows it to be dereferenced further down.
    std::optional<ZbModelSet> referenced = QNMaster::modelsFromDatabaseWhere(lib.db, "fileIsReference=1 and projectUuid is not null");
    ASSERT_TRUE(referenced && !referenced->empty());
    auto ref = std::static_pointer_cast<QNMaster>(*referenced->begin());
    auto project = std::dynamic_pointer_cast<QNFolder>(QNFolder::modelForUuidFromDatabase(ref->projectUuid(), lib.db));
    ASSERT_TRUE(project);
    std::optional<ZbModelSet> ofProject = QNMaster::referencedMastersForProject(project);
    ASSERT_TRUE(ofProject);
    // The same selection written as a direct query serves as the expected value, so the test holds
    // however many masters the project has.
    EXPECT_EQ(*ofProject, *QNMaster::modelsFromDatabaseWhere(lib.db, "fileIsReference=1 and projectUuid=?", *ref->projectUuid()));

    // From the rating index: versions rated 0 or more, none in the trash.
    std::optional<platform::ValueSet> rated = QNMaster::unratedOrBetterMasterUuidsForDatabase(lib.db);
    ASSERT_TRUE(rated);
    EXPECT_EQ(*rated, *QNVersion::selectDistinctFromDatabaseWhere("masterUuid", lib.db, "mainRating>=0 and isOriginal=0 and isInTrash=0"));
}

TEST(QNMasterRecord, PrefetchFillsTheVersionCacheOfEveryMaster) {
    Library lib;
    std::optional<ZbModelSet> all = QNMaster::modelsFromDatabaseWhere(lib.db, std::nullopt);
    ASSERT_TRUE(all);
    // Fills the cache for the whole set at once. The loop then reads the foreign keys straight
    // from the cache, without calling versions(), which could fill it as a side effect.
    QNMaster::prefetchRelationshipsForObjects(platform::ValueSet{platform::Value("versions")}, *all);
    for (const ZbModelPtr& m : *all) {
        auto only = lib.version(static_cast<int64_t>(m->modelId()));
        std::shared_ptr<const ZbLockedSet> ids = lib.db->versionIdsForMasterId()->foreignKeysForKey(m->modelIdAsNumber());
        ASSERT_TRUE(ids) << m->modelId();
        // A master without a qualifying version must have an empty set in the cache. A missing set
        // means that it was not prefetched, and the ASSERT above catches that case.
        EXPECT_EQ(ids->count(), (!only->isOriginal() && !only->isInTrash()) ? 1u : 0u) << m->modelId();
    }
}

// ---- Versions ----

TEST(QNVersionRecord, ProjectNamesLocationAndDate) {
    Library lib;
    auto v = lib.version(1);
    ASSERT_TRUE(v);
    std::shared_ptr<QNFolder> project = v->project();
    ASSERT_TRUE(project);
    EXPECT_EQ(v->projectDisplayName(), project->displayName());
    std::shared_ptr<QNFolder> parent = project->parentFolder();
    // The folder name is that of the project's parent, and a project without a parent gives none.
    EXPECT_EQ(v->folderName(), parent ? parent->displayName() : std::nullopt);
    EXPECT_EQ(v->masterLocation(), std::optional<std::string>(project->masterLocation()));
    std::optional<std::vector<platform::Date>> range = project->imageDateRangeForProject();
    ASSERT_TRUE(range && !range->empty());
    // The project's date is the start of its image date range.
    EXPECT_EQ(v->projectDate(), range->front());
    // Without a project (none of its own, none through the master) all are nil.
    v->cacheProjectUuid(std::string("no such project"));
    v->master()->cacheProjectUuid(std::string("no such project"));
    EXPECT_FALSE(v->projectDisplayName());
    EXPECT_FALSE(v->folderName());
    EXPECT_FALSE(v->masterLocation());
    EXPECT_FALSE(v->projectDate());
}

TEST(QNVersionRecord, MasterAndMediaKindAtBothSchemaGates) {
    // The two minor versions lie on either side of 90. Below it masterId is null, so the master
    // has to be found without that id; the uuid comparison confirms that it is the right one.
    for (int64_t minor : {89, 93}) {
        Library lib(minor);
        for (int64_t id = 1; id <= 60; ++id) {
            auto v = lib.version(id);
            ASSERT_TRUE(v);
            EXPECT_EQ(v->masterId().isNull(), minor < 90);
            auto m = v->master();
            ASSERT_TRUE(m) << id;
            EXPECT_EQ(m->uuid(), v->masterUuid());
            EXPECT_EQ(v->isImage(), m->isImage()) << minor << " " << id;
            EXPECT_EQ(v->isMovie(), m->isMovie());
            EXPECT_EQ(v->isAudio(), m->isAudio());
            EXPECT_EQ(orNil(v->originalFileName()), orNil(m->fileName()));
            EXPECT_EQ(orNil(v->importGroupName()), "2010-05-12 @ 10:10:10 AM");
            // The sample's RAW uuids come without a JPEG partner.
            EXPECT_FALSE(v->isRawPlusJpeg());
            EXPECT_FALSE(v->alternateMaster());
            EXPECT_EQ(v->versionCounter().unsignedLongLongValue(), 2u);
            EXPECT_FALSE(v->hasBlankMaster());
        }
    }
}

TEST(QNVersionRecord, DerivedDatesSizesAndRotation) {
    Library lib;
    auto v = lib.version(2);
    ASSERT_TRUE(v);
    const double created = v->createDateAsInterval();
    // A creation date of zero could not be told apart from an unset stamp, and the first row below
    // would then prove nothing.
    ASSERT_NE(created, 0.0);
    struct Stamps {
        double image, metadata, expected;
    } stamps[] = {{0, 0, created}, {500, 500, 500}, {500, 700, 700}, {700, 500, 700}, {0, 900, 900}};
    for (const Stamps& s : stamps) {
        v->cacheExportImageChangeDateAsInterval(s.image);
        v->cacheExportMetadataChangeDateAsInterval(s.metadata);
        ASSERT_TRUE(v->lastModifiedDate());
        EXPECT_DOUBLE_EQ(v->lastModifiedDate()->seconds, s.expected) << s.image << " " << s.metadata;
    }
    // The last row left the image stamp at 0. The raw getter reports that as no date and does not
    // fall back to the creation date.
    EXPECT_FALSE(v->raw_exportImageChangeDate());
    v->cacheMasterWidth(platform::Value(40ll));
    v->cacheMasterHeight(platform::Value(30ll));
    // Starting from 40 by 30, the stored rotations 90 and 270 swap the sides, while -90 leaves
    // them as they are.
    struct Turn {
        long long degrees;
        uint64_t width, height;
    } turns[] = {{270, 30, 40}, {90, 30, 40}, {180, 40, 30}, {-90, 40, 30}, {0, 40, 30}};
    for (const Turn& t : turns) {
        v->cacheRotation(platform::Value(t.degrees));
        EXPECT_EQ(v->masterSizeWithRotation().width, t.width) << t.degrees;
        EXPECT_EQ(v->masterSizeWithRotation().height, t.height) << t.degrees;
    }
    v->cacheRotation(platform::Value());
    EXPECT_EQ(v->rotationAsInteger(), 0);
    v->cacheMasterHeight(platform::Value());
    EXPECT_EQ(v->masterSize().height, 0u);
    // The results match division by 90 with truncation, wrapped into 0 to 3. So 450 gives 5 and
    // then 1, and -90 gives -1 and then 3. The value -1 gives 0; wrapping it to 359 first would
    // have given 3.
    for (auto [degrees, index] : std::vector<std::pair<int64_t, int64_t>>{{90, 1}, {450, 1}, {-90, 3}, {-1, 0}, {89, 0}, {180, 2}, {-270, 1}}) {
        EXPECT_EQ(QNVersion::rotationIndexFromValue(degrees), index) << degrees;
    }
    EXPECT_EQ(orNil(v->imageTimeZoneName()), "Europe/Paris");
    EXPECT_EQ(lib.version(1)->imageTimeZoneName(), std::string("America/New_York"));
    // Neither a negative index nor one without a label, such as 987, yields a name.
    v->cacheColorLabelIndex(platform::Value(-1ll));
    EXPECT_FALSE(v->colorLabelName());
    v->cacheColorLabelIndex(platform::Value(987ll));
    EXPECT_FALSE(v->colorLabelName());
    EXPECT_EQ(v->thumbnailGroupObject(), lib.db->thumbnailGroupObjectForGroup(v->thumbnailGroup()));
}

TEST(QNVersionRecord, DateSettersKeepSecondsAndReadOnlyOperationsChangeNothing) {
    Library lib;
    auto v = lib.version(2);
    ASSERT_TRUE(v);
    v->cacheCreateDate(platform::Date{1000.0});
    v->cacheExportImageChangeDate(platform::Date{2000.0});
    v->cacheExportMetadataChangeDate(platform::Date{3000.0});
    EXPECT_DOUBLE_EQ(v->createDateAsInterval(), 1000.0);
    EXPECT_DOUBLE_EQ(v->exportImageChangeDateAsInterval(), 2000.0);
    EXPECT_DOUBLE_EQ(v->exportMetadataChangeDateAsInterval(), 3000.0);
    // Clearing the date stores 0 as the interval, which the getter takes as unset.
    v->cacheExportImageChangeDate(std::nullopt);
    EXPECT_DOUBLE_EQ(v->exportImageChangeDateAsInterval(), 0.0);
    ASSERT_TRUE(v->exportImageChangeDate());
    EXPECT_DOUBLE_EQ(v->exportImageChangeDate()->seconds, 1000.0);  // falls back to the creation date
    v->cacheCreateDate(std::nullopt);
    EXPECT_FALSE(v->createDate());

    // Taken before the calls below and compared after them. Unlike the date setters above,
    // cacheImageTimeZoneName must leave the value alone, and so must the undo call that is given a
    // rotation of 90.
    const std::optional<std::string> zone = v->imageTimeZoneName();
    const platform::Value rotation = v->rotation();
    v->cacheImageTimeZoneName(std::string("Asia/Tokyo"));
    v->cacheAdjSeqNum(7);
    v->kvoNotifyOnKey("name");
    QNVersion::undoRedoSetRotationExportImageDateVersionAddress(platform::Value(90ll), platform::Date{5.0}, v->address());
    EXPECT_EQ(v->imageTimeZoneName(), zone);
    EXPECT_EQ(v->rotation(), rotation);

    auto other = lib.version(3);
    ASSERT_TRUE(other);
    // Copying and creating versions is refused through the return value: false or null comes back,
    // and no exception is expected.
    EXPECT_FALSE(v->copyPreviewToVersion(other));
    EXPECT_EQ(v->newVersionWithNotifications(true), nullptr);
    EXPECT_EQ(v->copyVersionToMasterUuidMapper(other->master(), nullptr), nullptr);
    EXPECT_TRUE(v->versionPBoardData().isNull());
}

TEST(QNVersionRecord, ProxyStatesAreLookedUpOnceAndTheFirstStays) {
    Library lib;
    auto v = lib.version(5);
    ASSERT_TRUE(v);
    EXPECT_FALSE(v->imageProxyStateIfAttached());
    // Sized in advance so that each thread writes to a slot of its own. Neither a lock nor a
    // reallocation is involved, and the slots are read only after the joins.
    std::vector<std::shared_ptr<QNImageProxyState>> seen(4);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while threads are already
    // running. The simultaneous first lookups must still all end up with one state object.
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = v->imageProxyState(); });
    for (std::thread& t : threads) t.join();
    ASSERT_TRUE(seen[0]);
    for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(seen[0]->versionUuid(), v->uuid());
    EXPECT_EQ(v->imageProxyStateIfAttached(), seen[0]);

    auto sn = v->snImageProxyState();
    ASSERT_TRUE(sn);  // every fourth version has one
    auto second = SNImageProxyState::initForVersion(lib.version(6));
    ASSERT_TRUE(second);
    // The attached state is kept and the new one is ignored, so a later setter cannot replace an
    // object that callers already hold.
    v->setSNImageProxyState(second);
    EXPECT_EQ(v->snImageProxyState(), sn);
    EXPECT_EQ(second->versionId().longLongValue(), 6);
    // Making a state for version 6 does not attach it to that version.
    EXPECT_FALSE(lib.version(6)->snImageProxyState());
}

TEST(QNThumbnailGroupKey, EqualKeysHashAlikeAndCopiesAreTheSame) {
    auto a = std::make_shared<QNThumbnailGroup>("db", "group");
    auto b = std::make_shared<QNThumbnailGroup>("db", "group");
    auto c = std::make_shared<QNThumbnailGroup>("db", "other");
    // Two separately made keys are equal when database and group match, so they can stand in for
    // one another in a hashed container.
    EXPECT_TRUE(a->isEqual(*b));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(a->isEqual(*c));
    EXPECT_EQ(a->copy().get(), a.get());
    EXPECT_EQ(a->database(), nullptr);
}

// ---- Image proxy states ----

TEST(QNImageProxyStateRecord, ThumbnailNames) {
    // The last component gets the prefix thumb_ and its final extension becomes .jpg, so x.tar.gz
    // keeps .tar, and a dot in a directory name is left alone. In .hidden everything counts as the
    // extension, which leaves an empty name. In ".." the last dot is dropped and the remaining one
    // gives "thumb_..jpg".
    struct Case {
        std::optional<std::string> preview;
        std::optional<std::string> thumbnail;
    } cases[] = {
        {std::string("2010/05/12/20100512-101010/IMG_1.jpeg"), std::string("2010/05/12/20100512-101010/thumb_IMG_1.jpg")},
        {std::string("/elsewhere/IMG_2.png"), std::string("/elsewhere/thumb_IMG_2.jpg")},
        {std::string("2010/IMG_3"), std::string("2010/thumb_IMG_3.jpg")},
        {std::string("IMG_4.tif"), std::string("thumb_IMG_4.jpg")},
        {std::string("/top.jpg"), std::string("/thumb_top.jpg")},
        {std::string("a.b/c"), std::string("a.b/thumb_c.jpg")},
        {std::string("a/x.tar.gz"), std::string("a/thumb_x.tar.jpg")},
        {std::string("a/.hidden"), std::string("a/thumb_.jpg")},
        {std::string("a/name."), std::string("a/thumb_name.jpg")},
        {std::string("a/.."), std::string("a/thumb_..jpg")},
        // Doubled and trailing slashes are fixed first.
        {std::string("a//b/c.jpg"), std::string("a/b/thumb_c.jpg")},
        {std::string("a/b/"), std::string("a/thumb_b.jpg")},
        {std::string(""), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(QNImageProxyState::thumbnailPreviewPathFromFullSizePreviewPath(c.preview), c.thumbnail) << orNil(c.preview);
}

TEST(QNImageProxyStateRecord, AbsolutePathsStayInsideTheLibrary) {
    Library lib;
    auto state = lib.state(1);
    ASSERT_TRUE(state);
    // A relative path is placed below Previews and an absolute one is returned as stored. From
    // Previews/2010 the three ".." steps lead to Previews, to the library and then to its parent,
    // so that path is refused. The thumbnail is derived from the preview path and is missing
    // whenever the preview is.
    struct Case {
        std::optional<std::string> stored;
        std::optional<std::string> preview, thumbnail;
    } cases[] = {
        {std::string("2010/05/12/20100512-101010/IMG_1.jpeg"), lib.previews() + "/2010/05/12/20100512-101010/IMG_1.jpeg",
         lib.previews() + "/2010/05/12/20100512-101010/thumb_IMG_1.jpg"},
        {std::string("/elsewhere/IMG_1.jpeg"), std::string("/elsewhere/IMG_1.jpeg"), std::string("/elsewhere/thumb_IMG_1.jpg")},
        {std::string("2010/../../../etc/IMG_1.jpeg"), std::nullopt, std::nullopt},
        {std::string(""), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        state->cacheFullSizePreviewPath(c.stored);
        EXPECT_EQ(state->fullSizePreviewAbsolutePath(), c.preview) << orNil(c.stored);
        EXPECT_EQ(state->thumbnailPreviewAbsolutePath(), c.thumbnail) << orNil(c.stored);
    }
}

TEST(QNImageProxyStateRecord, PreviewSizeStoredReadFromTheFileOrZero) {
    Library lib;
    // Version 3's row stores no size; its file's header says 640 by 480.
    struct Case {
        const char* what;
        int64_t versionId;
        // Without a value the size in the row is kept. A size with one side at zero counts as
        // missing, so {1024, 0} is replaced by both sides from the file and the height becomes
        // 768.
        std::optional<XTSize_st> stored;
        bool upToDate;
        bool missingFile;
        uint64_t width, height;
    } cases[] = {
        {"stored", 1, std::nullopt, true, false, 1024, 768},
        {"from the file", 3, std::nullopt, true, false, 640, 480},
        {"half stored", 1, XTSize_st{1024, 0}, true, false, 1024, 768},
        {"out of date", 3, std::nullopt, false, false, 0, 0},
        {"missing file", 3, std::nullopt, true, true, 0, 0},
    };
    for (const Case& c : cases) {
        auto state = lib.state(c.versionId);
        ASSERT_TRUE(state) << c.what;
        state->cachePreviewJpegSize(c.stored.value_or(state->rawPreviewJpegSize()));
        state->cacheFullSizePreviewUpToDate(c.upToDate);
        // The deletion lasts for the rest of the test, so this case has to come after those that
        // read the same file.
        if (c.missingFile) fs::remove(*state->fullSizePreviewAbsolutePath());
        const XTSize_st size = state->previewJpegSize();
        EXPECT_EQ(size.width, c.width) << c.what;
        EXPECT_EQ(size.height, c.height) << c.what;
        // Wipes the size that the getter may have stored. Otherwise the 640 by 480 read for
        // version 3 could still answer the out of date and missing file cases.
        state->cachePreviewJpegSize(XTMakeSize(0, 0));
    }
    // The file read is stored.
    auto state = lib.state(3);
    state->cacheFullSizePreviewUpToDate(true);
    // Version 3's own preview was deleted by the last case, so the state is pointed at another
    // file, whose width is 1024.
    state->cacheFullSizePreviewPath(std::string("2010/05/12/20100512-101010/IMG_1.jpg"));
    state->previewJpegSize();
    EXPECT_EQ(state->rawPreviewJpegSize().width, 1024u);
}

TEST(QNImageProxyStateRecord, UndefinedKeysAreLoggedAndAnswerNothing) {
    Library lib;
    std::vector<std::string> lines;
    platform::LogCapture previous = platform::setSystemLogCapture([&](const std::string& l) { lines.push_back(l); });
    auto state = lib.state(1);
    EXPECT_TRUE(platform::Value(state).objectAs<QNImageProxyState>());
    // An unknown key gives a null value and one log line; it does not throw.
    EXPECT_TRUE(state->valueForKey("noSuchKey").isNull());
    platform::setSystemLogCapture(previous);
    EXPECT_EQ(lines, std::vector<std::string>{"-[QNImageProxyState valueForUndefinedKey:noSuchKey]"});
}

TEST(SNImageProxyStateRecord, NewStatesAndSizes) {
    Library lib;
    auto v = lib.version(9);
    auto made = SNImageProxyState::initForVersion(v);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->versionUuid(), v->uuid());
    EXPECT_EQ(made->versionId().longLongValue(), 9);
    // A read-only library persists nothing, not even in memory.
    EXPECT_FALSE(made->isPersisted());
    EXPECT_EQ(made->modelId(), 58u);  // the table's highest id is 57
    auto loose = SNImageProxyState::initForVersionIdVersionUuidPersistInDatabase(platform::Value(9ll), std::string("x"), false, lib.db);
    ASSERT_TRUE(loose);
    // A state that is not to be persisted still gets an id of its own, so two unsaved states
    // cannot be mistaken for each other.
    EXPECT_NE(loose->modelId(), made->modelId());
    EXPECT_FALSE(SNImageProxyState::initForVersionIdVersionUuidPersistInDatabase(platform::Value(9ll), std::nullopt, true, lib.db));
    EXPECT_FALSE(SNImageProxyState::initForVersion(nullptr));

    auto sn = lib.version(1)->snImageProxyState();
    ASSERT_TRUE(sn);
    EXPECT_EQ(sn->thumbnailWidth().longLongValue(), 320);
    EXPECT_EQ(sn->thumbnailHeight().longLongValue(), 240);
    // The column takes a fraction, but the width is read as a whole number cut off and not
    // rounded: 99.75 gives 99.
    sn->cacheThumbnailWidthColumn(99.75);
    EXPECT_EQ(sn->thumbnailWidth().longLongValue(), 99);
}
