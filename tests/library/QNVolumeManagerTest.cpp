/*
 * Exercises how volume rows of a library are matched to mounted disks, how a disk without a
 * file-system uuid gets one from a small identity file, and how disk changes reach listeners. The
 * mounts are plain folders under a temporary directory, listed by a fake disk service, so mounting
 * and unmounting changes only the listing while the folders and their files stay. Most fixture
 * tests mount first, then run a manager update or lookup, and compare the rows, the cache, the
 * files on disk and sometimes direct SQL counts. The remaining tests use volume objects built
 * without a database and hand-made records, which pins down the matching and path rules alone.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "FakeDiskService.h"
#include "Files.h"
#include "NotificationCenter.h"
#include "PropertyList.h"
#include "QNContainerTables.h"
#include "QNDatabase.h"
#include "QNDisk.h"
#include "QNVolume.h"
#include "QNVolumeCache.h"
#include "QNVolumeManager.h"
#include "SampleLibrary.h"
#include "SystemLog.h"
#include "ZbRidList.h"

namespace {

namespace fs = std::filesystem;
using platform::Dictionary;
using platform::MountedVolume;
using platform::Value;

// Reads in binary so contents can be compared byte for byte. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the whole file. The stream is a temporary that closes at the end of the statement, so
// the bytes are written out before the caller goes on.
void spit(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Yields an empty string when the value cannot be serialized, so a caller would then write an
// empty file.
std::string plistWith(const Value& top, platform::PropertyListFormat format = platform::PropertyListFormat::XML) {
    std::optional<platform::Data> d = platform::dataFromPropertyList(top, format);
    return d ? std::string(d->begin(), d->end()) : std::string();
}

// A fake disk service over folders of a temporary directory; the shared
// manager is one over it for the length of a test.
class VolumeTest : public ::testing::Test {
protected:
    // The manager is also installed as the shared instance because volume rows look up their disks
    // through it without being handed one. Log output is swallowed until TearDown puts the earlier
    // capture back.
    void SetUp() override {
        char tmpl[] = "/tmp/rmvolumesXXXXXX";
        // mkdtemp fills in the X characters in place, which is why the template is a writable
        // array and not a pointer to a literal.
        m_root = mkdtemp(tmpl);
        manager = QNVolumeManager::make(disks);
        QNVolumeManager::setSharedInstance(manager);
        previousLog = platform::setSystemLogCapture([](const std::string&) {});
    }
    // Undoes the process-wide settings, the log capture and the shared manager, so that later
    // tests don't inherit them.
    void TearDown() override {
        platform::setSystemLogCapture(previousLog);
        QNVolumeManager::setSharedInstance(nullptr);
        fs::remove_all(m_root);
    }
    // Accepts a folder that already exists and returns its path either way.
    std::string folder(const std::string& name) {
        const std::string p = m_root + "/" + name;
        fs::create_directories(p);
        return p;
    }
    // An empty uuid describes a volume whose file system has none, which sends the manager to the
    // .rmdisk file in the folder. The name doubles as folder name and volume name, so it must be
    // unique within a test.
    std::string mount(const std::string& name, const std::string& uuid, bool ejectable = false) {
        const std::string p = folder(name);
        disks.mount(MountedVolume{p, "/dev/fake-" + name, "ext4", uuid, name, ejectable});
        return p;
    }
    // The fixed seed keeps the generated library the same on each run. A failure is recorded with
    // EXPECT because ASSERT cannot be used in a function that returns a value; facts is then left
    // unset, and count() depends on it.
    std::string writeSample(bool volumes) {
        SampleLibraryOptions o;
        o.seed = 5;
        o.versions = 40;
        o.volumes = volumes;
        const std::string p = m_root + "/Test.rmlibrary";
        std::string error;
        std::optional<SampleLibraryFacts> f = writeSampleLibrary(p, o, &error);
        EXPECT_TRUE(f) << error;
        if (f) facts = *f;
        return p;
    }
    // Returns the first row with the name, or null when loading fails or no row has it. Callers
    // keep the object across later updates and expect its state to follow them.
    static std::shared_ptr<QNVolume> volumeNamed(const std::shared_ptr<QNDatabase>& db, const std::string& name) {
        std::optional<ZbModelSet> all = QNVolume::allVolumesFromDatabase(db);
        if (!all) return nullptr;
        for (const ZbModelPtr& m : *all) {
            auto v = std::dynamic_pointer_cast<QNVolume>(m);
            if (v && v->name() == name) return v;
        }
        return nullptr;
    }
    // Asks the library file directly through a separate read-only connection, so the expected
    // numbers don't come from the code under test. A statement that fails to prepare or returns no
    // row gives -1, which no real count can equal.
    int64_t count(const std::string& sql) const {
        sqlite3* db = nullptr;
        sqlite3_stmt* st = nullptr;
        sqlite3_open_v2((facts.databaseFolder + "/Library.rmdb").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        const int64_t n = st && sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        // The statement has to go first: sqlite3_close refuses to close a connection that still
        // has unfinalized statements.
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    }

    std::string m_root;
    // The manager works on this very object, so mounts and unmounts made here after SetUp show up
    // in its next listing.
    platform::FakeDiskService disks;
    std::shared_ptr<QNVolumeManager> manager;
    platform::LogCapture previousLog;
    SampleLibraryFacts facts;
};

// Builds a volume row without a database. Its row uuid is derived from the other values, for
// example "row-DiskU1" for name "Disk" and disk uuid "U1", and must be set first because both
// strings are moved from afterwards.
std::shared_ptr<QNVolume> standaloneVolume(std::optional<std::string> diskUuid, std::string name, bool offline = false) {
    auto v = std::make_shared<QNVolume>();
    v->cacheUuid("row-" + name + diskUuid.value_or(""));
    v->cacheDiskUuid(std::move(diskUuid));
    v->cacheName(std::move(name));
    v->cacheIsOffline(offline);
    return v;
}

// Without a disk uuid the key is left out altogether instead of being stored as null or empty; the
// name matching looks for records that lack the key.
Value record(std::optional<std::string> diskUuid, const std::string& name, const std::string& path) {
    Dictionary d{{"path", Value(path)}, {"name", Value(name)}};
    if (diskUuid) d.set("diskUuid", Value(*diskUuid));
    return Value(std::move(d));
}

}  // namespace

// Follows one library through mounting, a repeated update, unmounting and a remount. Card is found
// by its file-system uuid, the stick by the uuid in its identity file and the legacy volume by
// name, while Fresh and Other belong to no row.
TEST_F(VolumeTest, StatusUpdateOfALibraryTakesUuidsThenNamesAndRecordsMountPaths) {
    const std::string library = writeSample(true);
    installContainerTables();
    auto db = QNDatabase::make(library);
    ASSERT_TRUE(db->openDatabaseWithOptions(48));
    const std::string card = mount("Card", kSampleCardDiskUuid);
    const std::string stick = mount(kSampleStickName, "");
    spit(stick + "/.rmdisk", plistWith(Value(Dictionary{{"diskUuid", Value(kSampleStickDiskUuid)}})));
    // An identity file without the key gives no disk uuid, so the name decides.
    const std::string legacy = mount(kSampleLegacyName, "");
    // Kept in a variable so the file can be compared with it after the update.
    const std::string keyless = plistWith(Value(Dictionary{{"note", Value("x")}}));
    spit(legacy + "/.rmdisk", keyless);
    const std::string fresh = mount("Fresh", "");
    const std::string other = mount("Other", "11111111-2222-3333-4444-555555555555");

    manager->updateAllVolumesForDatabase(db);
    std::shared_ptr<QNVolume> cardVolume = volumeNamed(db, "Card"), stickVolume = volumeNamed(db, kSampleStickName),
                              legacyVolume = volumeNamed(db, kSampleLegacyName);
    // Stops the test here if a row is absent, since the pointers are dereferenced from now on.
    ASSERT_TRUE(cardVolume && stickVolume && legacyVolume);
    EXPECT_TRUE(cardVolume->isOnline());
    EXPECT_TRUE(stickVolume->isOnline());
    EXPECT_TRUE(legacyVolume->isOnline());
    EXPECT_EQ(cardVolume->path(), card);
    EXPECT_EQ(stickVolume->path(), stick);
    EXPECT_EQ(legacyVolume->path(), legacy);
    // What a referenced master on the card is built from.
    EXPECT_EQ(cardVolume->absolutePathFromRelativePath("DCIM/IMG_1.jpg"), card + "/DCIM/IMG_1.jpg");
    // The cache is keyed by the uuid of the row, not by the disk uuid.
    std::shared_ptr<QNVolumeCache> cache = db->volumeCache();
    EXPECT_EQ(cache->volumePathForUuid(cardVolume->uuid()), card);
    EXPECT_EQ(cache->volumesOffline(false).size(), 3u);
    EXPECT_TRUE(cache->volumesOffline(true).empty());
    // Online masters are those stored in the library itself plus those referenced on a mounted
    // volume, leaving out trashed and missing ones.
    std::shared_ptr<ZbRidList> online = db->onlineMasterIds();
    EXPECT_EQ(static_cast<int64_t>(online->count()),
              count("select count(*) from QNMaster where (fileVolumeUuid='" + cardVolume->uuid().value_or("") +
                    "' or fileIsReference=0) and isInTrash=0 and isMissing=0"));
    // Makes sure the sample has referenced masters at all; otherwise the counts with volumes
    // mounted and unmounted would be the same and the comparisons would show little.
    EXPECT_GT(count("select count(*) from QNMaster where fileIsReference=1 and isInTrash=0 and isMissing=0"), 0);

    // Only a volume without a file-system uuid or identity file gets one,
    // the next update reads the same uuid back, and a file without the key
    // is left as it is.
    EXPECT_FALSE(fs::exists(card + "/.rmdisk"));
    EXPECT_FALSE(fs::exists(other + "/.rmdisk"));
    EXPECT_EQ(slurp(legacy + "/.rmdisk"), keyless);
    std::optional<std::string> written = QNVolumeManager::readVolumeInfoFile(fresh + "/.rmdisk");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->size(), 22u);
    // Taken before the second update, so a file rewritten with another uuid would show up as a
    // difference.
    const std::string bytes = slurp(fresh + "/.rmdisk");
    manager->updateAllVolumesForDatabase(db);
    EXPECT_EQ(slurp(fresh + "/.rmdisk"), bytes);
    // The loop checks nothing if no record is named Fresh, so the flag turns that into a failure.
    bool sawFresh = false;
    for (const Value& r : manager->mountedVolumeRecords()) {
        if (r.dictionary().get("name") == Value("Fresh")) {
            sawFresh = true;
            EXPECT_EQ(r.dictionary().get("diskUuid"), Value(*written));
        }
    }
    EXPECT_TRUE(sawFresh);

    // Unmounted: offline, no path, the cache forgets it.
    for (const std::string& p : {card, stick, legacy}) disks.unmount(p);
    manager->updateAllVolumesForDatabase(db);
    EXPECT_TRUE(cardVolume->isOffline());
    EXPECT_EQ(cardVolume->path(), std::nullopt);
    EXPECT_EQ(cache->volumePathForUuid(cardVolume->uuid()), std::nullopt);
    EXPECT_EQ(cache->volumesOffline(true).size(), 3u);
    // With the volumes gone, only masters stored inside the library still count as online.
    EXPECT_EQ(db->onlineMasterIds()->count(), static_cast<uint64_t>(count("select count(*) from QNMaster where fileIsReference=0 and isInTrash=0 and isMissing=0")));

    // A disk that appears with an all-zero uuid is taken by name by an
    // offline volume without a disk uuid, but only through the default library.
    std::shared_ptr<ZbDatabase> previous = ZbDatabase::defaultDatabase();
    // synchronizeDisks is given no database and reaches the rows through the default one. The
    // earlier default is put back before the checks, so a failing check cannot leave this library
    // installed for other tests.
    ZbDatabase::setDefaultDatabase(db);
    disks.mount(MountedVolume{legacy, "/dev/fake-legacy", "vfat", "00000000-0000-0000-0000-000000000000", kSampleLegacyName, true});
    manager->synchronizeDisks();
    ZbDatabase::setDefaultDatabase(previous);
    EXPECT_TRUE(legacyVolume->isOnline());
    EXPECT_EQ(legacyVolume->path(), legacy);
    EXPECT_TRUE(cardVolume->isOffline());
}

// Bare has neither a uuid nor an identity file, so it would be given one if the update got as far
// as looking at disks. With no volume rows to match, the update must leave the disks alone.
TEST_F(VolumeTest, ALibraryWithoutVolumeRowsListsNoVolumesAndWritesNothing) {
    const std::string library = writeSample(false);
    installContainerTables();
    auto db = QNDatabase::make(library);
    ASSERT_TRUE(db->openDatabaseWithOptions(48));
    const std::string bare = mount("Bare", "");
    // Read after mounting and right before the update, so the comparison covers only listings made
    // by the update itself.
    const size_t listed = disks.listingCount();
    manager->updateAllVolumesForDatabase(db);
    EXPECT_EQ(disks.listingCount(), listed);
    EXPECT_FALSE(fs::exists(bare + "/.rmdisk"));
}

// Runs the matching on hand-made records. A row first looks for its disk uuid, then for its name,
// but by name only among records that carry no uuid: row U9 "Disk" takes a "Disk" record without a
// uuid and refuses one that says U2.
TEST(QNVolumeStatus, MatchesByUuidThenByNameAmongRecordsWithoutOne) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::optional<std::string>, std::string>> rows;
        std::vector<Value> records;
        std::string online;  // '1' per row that ends online
    };
    // In the first case both rows ask for U1 and there is one record. The first row goes online
    // and uses the record up, the second finds nothing left, and the result is "10".
    const std::vector<Case> cases = {
        {"two rows share a uuid, one is mounted", {{"U1", "A"}, {"U1", "A"}}, {record("U1", "A", "/m/a")}, "10"},
        {"uuid missed, name of a volume without uuid", {{"U9", "Disk"}}, {record(std::nullopt, "Disk", "/m/d")}, "1"},
        {"uuid missed, name of a volume with a uuid", {{"U9", "Disk"}}, {record("U2", "Disk", "/m/d")}, "0"},
        {"no uuid, by exact name", {{std::nullopt, "Disk"}}, {record(std::nullopt, "disk", "/m/x"), record(std::nullopt, "Disk", "/m/d")}, "1"},
        {"a record goes to the first row only", {{std::nullopt, "Disk"}, {std::nullopt, "Disk"}}, {record(std::nullopt, "Disk", "/m/d")}, "10"},
        {"nothing mounted", {{"U1", "A"}, {std::nullopt, "B"}}, {}, "00"},
    };
    for (const Case& c : cases) {
        // Each case gets its own copy because updateStatus takes the matched record out of the
        // array. The rows of a case share that copy, so their order decides who gets a disputed
        // record.
        platform::Array records = c.records;
        std::string got;
        std::vector<std::shared_ptr<QNVolume>> volumes;
        for (const auto& [uuid, name] : c.rows) {
            volumes.push_back(standaloneVolume(uuid, name));
            volumes.back()->updateStatus(records);
            got += volumes.back()->isOnline() ? '1' : '0';
        }
        EXPECT_EQ(got, c.online) << c.name;
        // Checked after all rows of the case have been updated: a volume has a path exactly when
        // it is online.
        for (const auto& v : volumes) {
            if (v->isOnline()) {
                EXPECT_TRUE(v->path().has_value()) << c.name;
            } else {
                EXPECT_EQ(v->path(), std::nullopt) << c.name;
            }
        }
    }
}

// Each case prepares a .rmdisk file on a new volume without a file-system uuid, then asks for the
// disk uuid. Only a missing file leads to a new one; a file that is present but unusable gives no
// uuid and stays as it was.
TEST_F(VolumeTest, IdentityFilesAreReadOnlyWhenSafeAndWrittenOnlyWhenMissing) {
    struct Case {
        const char* name;
        std::function<void(const std::string& file, const std::string& dir)> setUp;
        std::optional<std::string> want;  // "*": a new 22-character uuid
        bool fileKept;                     // what was there is there unchanged
    };
    const std::string target = folder("elsewhere") + "/target.plist";
    // A perfectly valid identity file, so the link case would return STOLEN if the link were
    // followed.
    spit(target, plistWith(Value(Dictionary{{"diskUuid", Value("STOLEN")}})));
    const std::vector<Case> cases = {
        {"missing: written", [](const std::string&, const std::string&) {}, "*", false},
        {"xml dictionary", [](const std::string& f, const std::string&) { spit(f, plistWith(Value(Dictionary{{"diskUuid", Value("Abc%12+x")}}))); }, "Abc%12+x", true},
        {"binary dictionary",
         [](const std::string& f, const std::string&) {
             // The extra key shows that other entries are tolerated, and the binary form that the
             // reader isn't limited to XML.
             spit(f, plistWith(Value(Dictionary{{"diskUuid", Value("B1")}, {"other", Value(3)}}), platform::PropertyListFormat::Binary));
         },
         "B1", true},
        {"without the key", [](const std::string& f, const std::string&) { spit(f, plistWith(Value(Dictionary{{"uuid", Value("x")}}))); }, std::nullopt, true},
        {"not a dictionary", [](const std::string& f, const std::string&) { spit(f, plistWith(Value(platform::Array{Value("x")}))); }, std::nullopt, true},
        {"a number", [](const std::string& f, const std::string&) { spit(f, plistWith(Value(Dictionary{{"diskUuid", Value(7)}}))); }, std::nullopt, true},
        {"too long", [](const std::string& f, const std::string&) { spit(f, plistWith(Value(Dictionary{{"diskUuid", Value(std::string(200, 'u'))}}))); }, std::nullopt, true},
        {"oversized",
         [](const std::string& f, const std::string&) {
             // The content is a valid identity followed by as many newlines as the size limit. The
             // total is therefore over the limit by the length of the XML, and size is the only
             // reason to turn it down.
             std::string xml = plistWith(Value(Dictionary{{"diskUuid", Value("BIG")}}));
             spit(f, xml + std::string(kQNVolumeInfoFileMaxSize, '\n'));
         },
         std::nullopt, true},
        {"a link", [&](const std::string& f, const std::string&) { fs::create_symlink(target, f); }, std::nullopt, true},
        {"garbage", [](const std::string& f, const std::string&) { spit(f, "bplist00\xff\xff\xff"); }, std::nullopt, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A separate volume per case, v0, v1 and so on, so no case sees the file of another.
        const std::string dir = mount("v" + std::to_string(n++), "");
        const std::string file = dir + "/.rmdisk";
        c.setUp(file, dir);
        // symlink_status looks at the link itself instead of its target, so a link counts as an
        // existing file here.
        const bool existed = fs::exists(fs::symlink_status(file));
        // A link leaves this empty, because slurp would read the target. Should the link later be
        // replaced by a file with content, the comparison below fails.
        const std::string before = existed && !fs::is_symlink(file) ? slurp(file) : std::string();
        // The trailing slash is deliberate: the path must still be recognised as the mounted
        // volume, and the calls without it below must agree.
        std::optional<std::string> got = manager->_diskUuidForPath(dir + "/");
        // A new uuid must really be stored, so it is read back from the file, by a second lookup
        // that must not generate another, and by the lookup that consults only the file.
        if (c.want == std::optional<std::string>("*")) {
            ASSERT_TRUE(got) << c.name;
            EXPECT_EQ(got->size(), 22u) << c.name;
            EXPECT_EQ(QNVolumeManager::readVolumeInfoFile(file), got) << c.name;
            EXPECT_EQ(manager->_diskUuidForPath(dir), got) << c.name;
            EXPECT_EQ(manager->_diskUuidFromInfoFileForPath(dir), got) << c.name;
        } else {
            EXPECT_EQ(got, c.want) << c.name;
        }
        if (c.fileKept) {
            EXPECT_TRUE(fs::exists(fs::symlink_status(file))) << c.name;
            if (!fs::is_symlink(file)) {
                EXPECT_EQ(slurp(file), before) << c.name;
            }
        }
    }
    // Read directly, the target still gives its uuid, so the refusal in the link case was due to
    // the link and not the content.
    EXPECT_EQ(QNVolumeManager::readVolumeInfoFile(target), "STOLEN");

    // A file-system uuid wins and nothing is written; a path on no listed
    // volume has no disk uuid.
    const std::string withUuid = mount("WithUuid", "ABCD-1234");
    EXPECT_EQ(manager->_diskUuidForPath(withUuid), "ABCD-1234");
    // This lookup consults the identity file alone, so it finds nothing even though the volume has
    // a file-system uuid.
    EXPECT_EQ(manager->_diskUuidFromInfoFileForPath(withUuid), std::nullopt);
    EXPECT_FALSE(fs::exists(withUuid + "/.rmdisk"));
    // A uuid that could not be read may exist: an identity file there is read, none is written.
    MountedVolume unknown{folder("Unknown"), "/dev/fake-unknown", "ext4", "", "Unknown", false};
    // Separates "the uuid could not be determined" from "there is none", which an empty uuid alone
    // would mean. Writing an identity in the first case could give the disk a second one.
    unknown.uuidUnknown = true;
    disks.mount(unknown);
    EXPECT_EQ(manager->_diskUuidForPath(unknown.mountPath), std::nullopt);
    EXPECT_FALSE(fs::exists(unknown.mountPath + "/.rmdisk"));
    spit(unknown.mountPath + "/.rmdisk", plistWith(Value(Dictionary{{"diskUuid", Value("Kept1")}})));
    EXPECT_EQ(manager->_diskUuidForPath(unknown.mountPath), "Kept1");
    // The folder exists but was never mounted with the disk service, unlike the missing path
    // below, which doesn't exist at all.
    const std::string unlisted = folder("unlisted");
    EXPECT_EQ(manager->_diskUuidForPath(unlisted), std::nullopt);
    EXPECT_FALSE(fs::exists(unlisted + "/.rmdisk"));
    EXPECT_EQ(manager->_diskUuidForPath(m_root + "/missing"), std::nullopt);

    // Root ignores permission bits and could write into the folder regardless, so the check only
    // means something for other users.
    if (geteuid() != 0) {
        const std::string readOnly = mount("ReadOnly", "");
        ::chmod(readOnly.c_str(), 0555);
        // When the file cannot be written, no uuid is reported; one that was handed out but not
        // stored could not be found again at the next lookup.
        EXPECT_EQ(manager->_diskUuidForPath(readOnly), std::nullopt);
        ::chmod(readOnly.c_str(), 0755);
        EXPECT_FALSE(fs::exists(readOnly + "/.rmdisk"));
    }
}

// Adds and removes one disk through the fake service and checks that the manager's table and the
// notifications agree.
TEST_F(VolumeTest, DiskReportsKeepTheTablesAndPostNotifications) {
    std::vector<std::string> heard;
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    // Returns the observer handle, which is needed for removal. Each notification is logged as its
    // name plus the volume uuid of the disk it carries, or "-" if it carries none.
    auto listen = [&](const char* name) {
        return center.addObserver(name, [&heard](const platform::Notification& n) {
            auto disk = n.userInfo.get(QNVolumeManagerDiskKey).objectAs<QNDisk>();
            heard.push_back(n.name + " " + (disk ? disk->volumeUuid() : std::string("-")));
        });
    };
    const auto added = listen(QNVolumeManagerDidAddDisk), removed = listen(QNVolumeManagerDidRemoveDisk);
    const std::string path = mount("Card", "C0FFEE00-0000-0000-0000-000000000001", true);
    // Mounting with the fake service doesn't touch the manager's table by itself; the manager
    // compares and reports when it synchronizes.
    manager->synchronizeDisks();
    ASSERT_EQ(manager->disks().size(), 1u);
    std::shared_ptr<QNDisk> disk = manager->diskWithUUID("C0FFEE00-0000-0000-0000-000000000001");
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->volumePath(), path);

    // A volume row finds its disk through the manager.
    auto online = standaloneVolume("C0FFEE00-0000-0000-0000-000000000001", "Card");
    EXPECT_TRUE(online->isEjectable());
    EXPECT_TRUE(online->isUnmountable());
    EXPECT_FALSE(online->isMountable());
    // Being offline isn't enough to be mountable: the manager must also know a disk with that
    // uuid, and here it knows none.
    auto unknown = standaloneVolume("DEADBEEF-0000-0000-0000-000000000000", "Gone", true);
    EXPECT_FALSE(unknown->isMountable());
    EXPECT_FALSE(unknown->isEjectable());

    disks.unmount(path);
    manager->synchronizeDisks();
    EXPECT_TRUE(manager->disks().empty());
    EXPECT_EQ(manager->diskWithUUID("C0FFEE00-0000-0000-0000-000000000001"), nullptr);
    // The observers hold a reference to the local list, while the notification center outlives the
    // test, so they must be removed before it returns.
    center.removeObserver(added);
    center.removeObserver(removed);
    // Checks order and number as well: one addition, then one removal, whose disk object still
    // carries its uuid after leaving the table.
    EXPECT_EQ(heard, (std::vector<std::string>{"QNVolumeManagerDidAddDisk C0FFEE00-0000-0000-0000-000000000001",
                                               "QNVolumeManagerDidRemoveDisk C0FFEE00-0000-0000-0000-000000000001"}));
    EXPECT_EQ(QNVolumeManager::_diskUuidForDisk(std::make_shared<QNDisk>(MountedVolume{"/m", "/dev/x", "vfat", "00000000-0000-0000-0000-000000000000", "X", false})),
              std::nullopt);
}

TEST(QNVolumeManagerPaths, SupportedPathsAreStandardizedAndNetworkFoldersLeftOut) {
    // Paths are cleaned up before they are judged, so "/Network/" is refused like "/Network",
    // while "/Network/Servers" is let through. In "/media//usb/./photos/../" the double slash
    // collapses, "." disappears and ".." cancels photos, leaving "/media/usb"; the root keeps its
    // only slash.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"/Network", std::nullopt},
        {"/Network/", std::nullopt},
        {"/Network/Library", std::nullopt},
        {"/Network/Applications", std::nullopt},
        {"/Network/Servers", "/Network/Servers"},
        {"/media//usb/./photos/../", "/media/usb"},
        {"/", "/"},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(QNVolumeManager::_supportedPath(path), want) << path;
}

TEST(QNVolumeRecord, PathsRecordsAndCollectionHelpers) {
    auto v = standaloneVolume("U1", "Disk");
    // The volume was created with the offline flag unset, yet it has no path until it is mounted
    // somewhere, and without one no absolute path can be built.
    EXPECT_EQ(v->path(), std::nullopt);
    EXPECT_EQ(v->absolutePathFromRelativePath("a.jpg"), std::nullopt);
    v->didMountAtPath(std::string("/m/disk"));
    EXPECT_TRUE(v->isOnline());
    EXPECT_EQ(v->absolutePathFromRelativePath("DCIM/a.jpg"), "/m/disk/DCIM/a.jpg");
    // The record holds two identities: diskUuid names the disk and uuid names the row.
    EXPECT_EQ(Value(v->infoRecord()), Value(Dictionary{{"path", Value("/m/disk")}, {"name", Value("Disk")}, {"diskUuid", Value("U1")}, {"uuid", Value("row-DiskU1")}}));
    v->didUnmount();
    EXPECT_TRUE(v->isOffline());
    EXPECT_EQ(v->path(), std::nullopt);
    // Looks for a fragment only, so the rest of the description is free to change.
    EXPECT_NE(v->description().find("name: Disk diskUuid: U1 isOffline: Yes"), std::string::npos) << v->description();

    const platform::Array records{record("U1", "A", "/a"), record(std::nullopt, "B", "/b")};
    EXPECT_EQ(QNVolume::firstObjectWithValueForKeyInCollection(Value("B"), "name", records), records[1]);
    // A null value matches a record that lacks the key, which is how the second record is found by
    // a missing diskUuid.
    EXPECT_EQ(QNVolume::firstObjectWithValueForKeyInCollection(Value(), "diskUuid", records), records[1]);
    EXPECT_TRUE(QNVolume::firstObjectWithValueForKeyInCollection(Value("C"), "name", records).isNull());
    // With a key, only the records without it remain; with no key at all, nothing is filtered and
    // the whole array comes back.
    EXPECT_EQ(QNVolume::convertArrayOfDictionariesWithoutObjectForKey(records, std::string("diskUuid")), platform::Array{records[1]});
    EXPECT_EQ(QNVolume::convertArrayOfDictionariesWithoutObjectForKey(records, std::nullopt), records);
}
