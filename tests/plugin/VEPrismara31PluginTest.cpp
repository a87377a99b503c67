/*
 * Checks how a photo library plug-in finds its library, decides whether it can load it, loads it
 * and notices changes. Tests build a package, point the preferences at it and only then make the
 * plug-in, because it reads the library URL when it is made. The load tests call performLoadData
 * directly and then look at the shared lock, the dates, the library object and the reported
 * timings. The path tests post events by hand into the shared path watcher and count re-armed
 * watches and reload checks. The lock, the watcher, the instrument and the user defaults outlive a
 * single plug-in, so tests compare counts before and after, clear them or put them back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <future>
#include <thread>

#include "DateTime.h"
#include "PluginFixture.h"
#include "QNVersionEntity.h"
#include "VEMBPMRContext.h"
#include "VEPathWatcher.h"

using platform::Array;
using platform::Date;
using platform::Value;

namespace {

const std::string kStampSuffix = "/VeloraShared/PrismaraDatabaseTimestamp";

// The second argument selects between two readings of the same list. The reading at start accepts
// file URLs only, while the one after a change also takes plain paths and other schemes.
TEST(LibraryURLTest, ChangeStampPathOfTheFirstURL) {
    struct Case {
        Value urls;
        std::optional<std::string> atStart;      // as read when the plug-in is made
        std::optional<std::string> afterChange;  // as read after the preferences changed
    };
    // Only the first URL counts, percent escapes are decoded and the localhost host is dropped.
    // After a change an http URL is handled as a path, which is why its double slash shrinks to
    // one. An empty string, a number, an empty array or a bare string in place of the array gives
    // no path in either reading.
    const Case cases[] = {
        {Value(Array{Value("file:///L/Lib.rmlib/PrismaraData.xml"), Value("file:///other")}),
         "/L/Lib.rmlib" + kStampSuffix, "/L/Lib.rmlib" + kStampSuffix},
        {Value(Array{Value("file://localhost/L/My%20Lib.rmlib/PrismaraData.xml")}), "/L/My Lib.rmlib" + kStampSuffix,
         "/L/My Lib.rmlib" + kStampSuffix},
        {Value(Array{Value("file:///L/Lib.rmlib/stamp")}), "/L/Lib.rmlib/stamp", "/L/Lib.rmlib/stamp"},
        {Value(Array{Value("http://example.invalid/Lib/PrismaraData.xml")}), std::nullopt,
         "http:/example.invalid/Lib" + kStampSuffix},
        {Value(Array{Value("/L/Lib.rmlib/PrismaraData.xml")}), std::nullopt, "/L/Lib.rmlib" + kStampSuffix},
        {Value(Array{Value("")}), std::nullopt, std::nullopt},
        {Value(Array{Value(5)}), std::nullopt, std::nullopt},
        {Value(Array{}), std::nullopt, std::nullopt},
        {Value("file:///L/Lib.rmlib/PrismaraData.xml"), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VEPrismara31Plugin::changeStampPathForLibraryURLs(c.urls, false), c.atStart) << c.urls.description();
        EXPECT_EQ(VEPrismara31Plugin::changeStampPathForLibraryURLs(c.urls, true), c.afterChange) << c.urls.description();
    }
}

using PluginTest = PluginFixture;

TEST_F(PluginTest, PathsFollowThePreferences) {
    std::string package = makeLibrary("Lib.rmlib", 110, 100);
    setLibraryURLs({Value(platform::fileURLWithPath(m_dir + "/Lib.rmlib/VeloraShared/Elsewhere/stamp"))});
    auto plugin = makePlugin();
    // A URL that is not the library file is the stamp itself; the package is two folders up.
    EXPECT_EQ(plugin->timeStampFilePath(), m_dir + "/Lib.rmlib/VeloraShared/Elsewhere/stamp");
    // Going two folders up from VeloraShared/Elsewhere/stamp ends at VeloraShared, so the answer
    // here is not the .rmlib folder itself.
    EXPECT_EQ(plugin->_libraryPath(), m_dir + "/Lib.rmlib/VeloraShared");

    pointPreferencesAt(package);
    // A new plug-in is needed here, since the one above took its path from the earlier
    // preferences.
    plugin = makePlugin();
    EXPECT_EQ(plugin->timeStampFilePath(), stampOf(package));
    EXPECT_EQ(plugin->_libraryPath(), package);
    // The distant future is the date before any load has run; later tests rely on it to tell that
    // a load left the date alone.
    EXPECT_EQ(plugin->modificationDate(), platform::kDistantFuture);
    // The older place of the database is answered without looking for it.
    EXPECT_EQ(plugin->dBasePath(), package + "/Database/Library.rmdb");
    ASSERT_EQ(std::system(("mkdir -p '" + package + "/Database/rmdb' && touch '" + package + "/Database/rmdb/Library.rmdb'").c_str()), 0);
    // The same plug-in now gives the newer place, so the file is looked for at each call and the
    // earlier answer is not kept.
    EXPECT_EQ(plugin->dBasePath(), package + "/Database/rmdb/Library.rmdb");

    // The argument does not have to match: a path that was never in the list still empties it, and
    // with no folder left there is no database path.
    plugin->removeFolderPath("/any/path");
    EXPECT_TRUE(plugin->folderPaths().empty());
    EXPECT_EQ(plugin->dBasePath(), std::nullopt);

    setLibraryURLs({Value("http://example.invalid/Lib.rmlib/PrismaraData.xml")});
    // The reading at start refuses an http URL, so this plug-in begins with no folder and has
    // nothing to load.
    plugin = makePlugin();
    EXPECT_TRUE(plugin->folderPaths().empty());
    EXPECT_FALSE(plugin->canLoadData());
}

TEST_F(PluginTest, CanLoadOnlyVersion110BelowMinor182) {
    struct Case {
        std::optional<int64_t> version, minor;
        bool canLoad;
    };
    // The main version must be exactly 110. The minor one has only an upper bound: 181 passes, 182
    // does not, and a missing or negative number passes as well.
    const Case cases[] = {
        {110, 181, true}, {110, 182, false}, {110, std::nullopt, true}, {110, -5, true},
        {109, 100, false}, {111, 100, false}, {std::nullopt, std::nullopt, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own package name, so no version file is left over from the case
        // before.
        std::string package = makeLibrary("Lib" + std::to_string(n++) + ".rmlib", c.version, c.minor);
        pointPreferencesAt(package);
        // A missing number is printed as -1 in the failure message.
        EXPECT_EQ(makePlugin()->canLoadData(), c.canLoad)
            << c.version.value_or(-1) << "." << c.minor.value_or(-1);
    }
    // The version file is looked for through a linked Database folder too.
    std::string real = makeLibrary("Real.rmlib", 110, 1);
    std::string linked = m_dir + "/Linked.rmlib";
    // Only the Database folder is a link; the package folder around it is real and holds nothing
    // else.
    ASSERT_EQ(std::system(("mkdir -p '" + linked + "' && ln -s '" + real + "/Database' '" + linked + "/Database'").c_str()), 0);
    pointPreferencesAt(linked);
    EXPECT_TRUE(makePlugin()->canLoadData());
}

TEST_F(PluginTest, LoadThreadPriorityFromTheDefaults) {
    const char* key = "MediaBrowserThreadPriorityPhotosGrabber";
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    struct Case {
        Value setting;
        double priority;
    };
    // Numbers from 0 to 1 are taken as they are, both ends included. Anything else falls back to
    // 0.5: no setting, 1.5, -0.1, and also the string "0.75", because text is not converted.
    const Case cases[] = {{Value(), 0.5},      {Value(0.75), 0.75}, {Value(0), 0.0},         {Value(1), 1.0},
                          {Value(1.5), 0.5},   {Value(-0.1), 0.5},  {Value("0.75"), 0.5}};
    for (const auto& c : cases) {
        defaults.setObjectForKey(c.setting, key);
        EXPECT_EQ(makePlugin()->loadThreadPriority(), c.priority) << c.setting.description();
    }
    // The standard defaults are shared by the whole process, so the last case's value would
    // otherwise reach plug-ins made by later tests.
    defaults.removeObjectForKey(key);
}

// Adds the timing instrument to the fixture, so a test can see whether a load reported its times
// and what they were.
class LoadTest : public PluginFixture {
protected:
    std::shared_ptr<VEMBPMRInstrument> m_instrument = VEMBPMRContext::sharedInstance().instrument("VeloraMediaBrowser");
    void SetUp() override {
        PluginFixture::SetUp();
        // The instrument comes from a shared context and keeps entries from earlier loads. Without
        // this, the checks for exactly 20 or for no entries would depend on which tests ran
        // before.
        m_instrument->clear();
    }
};

TEST_F(LoadTest, PendingCancelTakesNoLockAndLeavesEverything) {
    pointPreferencesAt(makeLibrary("Lib.rmlib", 110, 100));
    auto plugin = makePlugin();
    plugin->setCancelLoadRequestPending(true);
    // The lock belongs to the class and not to one plug-in, so its count carries over between
    // tests and only the difference means anything.
    uint64_t locks = RecordingPlugin::loadLock()->lockCount();
    EXPECT_EQ(plugin->performLoadData(), nullptr);
    EXPECT_EQ(RecordingPlugin::loadLock()->lockCount(), locks);
    EXPECT_EQ(plugin->opens.load(), 0);
    EXPECT_EQ(plugin->modificationDate(), platform::kDistantFuture);
    EXPECT_NE(plugin->perfLogger(), nullptr);  // kept until the next load
    EXPECT_EQ(plugin->database(), nullptr);
    // A cancelled load reports nothing at all, unlike a load of a library that is too old, which
    // reports twenty zeros.
    EXPECT_TRUE(m_instrument->entries().empty());
}

TEST_F(LoadTest, OldLibraryAnswersNothingWithoutTheLockAndReportsZeros) {
    // 83 lies just below 84, the lowest version that performLoadData goes on to open.
    pointPreferencesAt(makeLibrary("Lib.rmlib", 83, 0));
    auto plugin = makePlugin();
    uint64_t locks = RecordingPlugin::loadLock()->lockCount();
    EXPECT_EQ(plugin->performLoadData(), nullptr);
    EXPECT_EQ(RecordingPlugin::loadLock()->lockCount(), locks);
    EXPECT_EQ(plugin->opens.load(), 0);
    EXPECT_EQ(plugin->modificationDate(), platform::kDistantFuture);
    EXPECT_EQ(plugin->prismaraApplicationVersion(), std::nullopt);
    EXPECT_EQ(plugin->database(), nullptr);
    // The logger is dropped once its times have been reported, so a null logger together with
    // twenty entries marks a load that ran to its end.
    EXPECT_EQ(plugin->perfLogger(), nullptr);
    auto entries = m_instrument->entries();
    ASSERT_EQ(entries.size(), 20u);
    for (const auto& e : entries) EXPECT_EQ(e.value, 0.0) << e.name;
}

TEST_F(LoadTest, FailedOpenStillSetsTheDateAndUnlocks) {
    // A package without its database files; versions 84 to 109 load although the gate refuses them.
    std::string package = makeLibrary("Lib.rmlib", 100, 0);
    pointPreferencesAt(package);
    auto plugin = makePlugin();
    ASSERT_FALSE(plugin->canLoadData());
    uint64_t locks = RecordingPlugin::loadLock()->lockCount();
    // performLoadData does not ask canLoadData first; whoever calls it has to apply that gate.
    EXPECT_EQ(plugin->performLoadData(), nullptr);
    EXPECT_EQ(plugin->opens.load(), 1);
    EXPECT_EQ(plugin->openOptions.load(), 48);
    EXPECT_TRUE(plugin->lockHeldDuringOpen.load());
    EXPECT_EQ(RecordingPlugin::loadLock()->lockCount(), locks + 1);
    // try_lock makes a lock that was never released show up as a failed check instead of a hang.
    // When it succeeds the test owns the lock, so it must give it back for the next load to go on.
    ASSERT_TRUE(RecordingPlugin::loadLock()->try_lock());
    RecordingPlugin::loadLock()->unlock();
    // The date is that of the stamp file and is taken over even though the database did not open.
    EXPECT_EQ(plugin->modificationDate(), *platform::fileModificationDate(stampOf(package)));
    EXPECT_EQ(plugin->prismaraApplicationVersion(), std::optional<std::string>("3.1"));
    EXPECT_TRUE(gPrismara3LibraryLoaded.load());
    EXPECT_EQ(plugin->perfLogger(), nullptr);
    auto entries = m_instrument->entries();
    ASSERT_EQ(entries.size(), 20u);
    EXPECT_EQ(entries[1].value, 0.0);  // a failed open records no open time
    // The plug-in holds the library object that did not open.
    QNDatabasePtr first = plugin->database();
    // A failed open therefore cannot be told by a null database; isOpen has to be asked.
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->isOpen());
    EXPECT_EQ(first->libraryPath(), package);

    // Without a change stamp the load still runs, with a new library object,
    // and dates the library in the distant past.
    ASSERT_EQ(::unlink(stampOf(package).c_str()), 0);
    EXPECT_EQ(plugin->performLoadData(), nullptr);
    EXPECT_EQ(plugin->opens.load(), 2);
    EXPECT_EQ(plugin->modificationDate(), platform::kDistantPast);
    // The test still holds the first object here, so a different pointer really means that a new
    // object was made.
    EXPECT_NE(plugin->database(), first);
}

TEST_F(LoadTest, SampleLibraryOpensAndAnswersTheRoot) {
    // There is no separate call to point the preferences here: the plug-in made next already finds
    // this package.
    std::string package = makeSampleLibrary("Sample.rmlibrary");
    auto plugin = makePlugin();
    ASSERT_TRUE(plugin->canLoadData());
    VEMediaGroupPtr root = plugin->performLoadData();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->typeIdentifier(), VEPrismaraRootGroupTypeIdentifier);
    const std::string title = plugin->rootMediaGroupTitle();
    EXPECT_EQ(root->name(), title);
    EXPECT_EQ(root->ID(), title);
    platform::Dictionary attributes = root->attributes();
    EXPECT_EQ(attributes.get(VEPrismaraAlbumTypeKey), Value(98));
    // The root has no group above it and names itself as its parent, so its ID, name and parent
    // all carry the title.
    for (const char* key : {VEPrismaraAlbumIDKey, VEPrismaraAlbumNameKey, VEPrismaraParentKey})
        EXPECT_EQ(attributes.get(key), Value(title)) << key;
    EXPECT_FALSE(root->childGroups().empty());

    ASSERT_NE(plugin->database(), nullptr);
    EXPECT_TRUE(plugin->database()->isOpen());
    EXPECT_TRUE(plugin->database()->readOnly());
    ASSERT_TRUE(RecordingPlugin::loadLock()->try_lock());
    RecordingPlugin::loadLock()->unlock();
    EXPECT_EQ(plugin->modificationDate(), *platform::fileModificationDate(stampOf(package)));
    auto entries = m_instrument->entries();
    ASSERT_EQ(entries.size(), 20u);
    EXPECT_GT(entries[1].value, 0.0);   // openDatabase
    EXPECT_GT(entries[19].value, 0.0);  // rootGroup
}

TEST_F(LoadTest, FifosAndDevicesInThePackageNeverBlockCheckOrLoad) {
    // A named pipe would block its reader in open; a link to /dev/zero would be read for ever.
    struct Case {
        const char* file;
        bool fifo;
        bool canLoad;
    };
    // Only an unreadable version file turns the gate to false. With a pipe in place of a database
    // file the gate still passes, and the load has to cope with it.
    const Case cases[] = {{"Database/ImageProxies.rmdb", true, true},
                          {"Database/ImageProxies.rmdb", false, true},
                          {"Database/Library.rmdb", true, true},
                          {"Database/DataModelVersion.plist", true, false}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string package = makeSampleLibrary("Lib" + std::to_string(n++) + ".rmlibrary");
        const std::string odd = package + "/" + c.file;
        // The regular file has to go first, because mkfifo and symlink fail on a path that exists.
        ASSERT_EQ(::unlink(odd.c_str()), 0);
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(odd.c_str(), 0644), 0);
        } else {
            ASSERT_EQ(::symlink("/dev/zero", odd.c_str()), 0);
        }
        auto plugin = makePlugin();
        // The work runs on its own thread so that this one can give up waiting. The lambda uses
        // the plug-in by reference; the future is declared after the plug-in and so is destroyed
        // before it, which waits for the task while the plug-in still exists.
        auto done = std::async(std::launch::async, [&] {
            bool canLoad = plugin->canLoadData();
            plugin->loadData();
            plugin->waitUntilLoadFinished();
            return canLoad;
        });
        if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << c.file << " blocks";
            // The future's destructor waits for the task, so the test cannot simply leave a
            // blocked one behind. Opening a pipe for writing with O_NONBLOCK fails while nobody
            // reads it and succeeds once a reader waits, which releases that reader; closing then
            // gives it end of file. The loop repeats because the load may open the same pipe
            // again.
            for (;;) {  // writers let blocked opens go on
                int writer = ::open(odd.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) ::close(writer);
                if (done.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) break;
            }
            plugin->unloadData();
            continue;
        }
        EXPECT_EQ(done.get(), c.canLoad) << c.file;
        // Its path watcher stops before the next fixture changes the environment.
        plugin->unloadData();
    }
}

TEST_F(LoadTest, ExceptionUnlocksAndPassesOn) {
    pointPreferencesAt(makeLibrary("Lib.rmlib", 110, 100));
    auto plugin = makePlugin();
    plugin->throwOnOpen = true;
    EXPECT_THROW(plugin->performLoadData(), std::runtime_error);
    ASSERT_TRUE(RecordingPlugin::loadLock()->try_lock());
    RecordingPlugin::loadLock()->unlock();
    // The exception skips what follows the open: the date keeps its starting value, the logger
    // stays and no times are reported. An open that merely fails goes through all three steps.
    EXPECT_EQ(plugin->modificationDate(), platform::kDistantFuture);
    EXPECT_NE(plugin->perfLogger(), nullptr);
    EXPECT_TRUE(m_instrument->entries().empty());
    // The new library object stays set.
    ASSERT_NE(plugin->database(), nullptr);
    EXPECT_FALSE(plugin->database()->isOpen());

    // Through the host, the failure reaches whoever waits for the load.
    plugin->loadData();
    // The load started by loadData runs apart from the caller, so its exception comes back as text
    // from the wait. A load without an exception gives no value here.
    EXPECT_EQ(plugin->waitUntilLoadFinished(), std::optional<std::string>("open failed hard"));
    ASSERT_TRUE(RecordingPlugin::loadLock()->try_lock());
    RecordingPlugin::loadLock()->unlock();
}

TEST_F(LoadTest, TimersReportTwentyNamesInOrder) {
    VEPerfLoggerPrismara31 perf;
    // A start time two seconds back lets each record add at least 2 seconds without sleeping. Two
    // caption records make at least 4.0, and the clock running on can only add to that.
    auto twoSecondsAgo = VEPerfLoggerPrismara31::Clock::now() - std::chrono::seconds(2);
    perf.recordCaptionLookupTime(twoSecondsAgo);
    perf.recordCaptionLookupTime(twoSecondsAgo);
    perf.recordTotalTime(twoSecondsAgo);
    perf.recordSortingTime(twoSecondsAgo);
    perf.dumpTimes();
    // The order matters as well as the names: other tests pick entries by position, 1 for
    // openDatabase and 19 for rootGroup.
    const char* phases[] = {"loadAlbumDataXML", "openDatabase", "loadMasterImageList", "versionIdsPassingFilter",
                            "previewPathLookup", "captionLookup", "getRidIndexes", "keywordPrefetch",
                            "setupVersionIterator", "projectDatePrefetch", "versionIteration", "masterAutoreleasePool",
                            "mediaObjectsForAlbum", "mediaObjectsForFolder", "addPasteboardAttributes",
                            "childGroupsForFolder", "places", "faces", "closeDatabase", "rootGroup"};
    auto entries = m_instrument->entries();
    ASSERT_EQ(entries.size(), 20u);
    for (size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(entries[i].name, std::string("VEPrismara31Plugin ") + phases[i] + " time");
        EXPECT_EQ(entries[i].detail, "(Seconds)");
        // Only the phase recorded (twice) is other than 0: sorting and total are not reported.
        if (std::string(phases[i]) == "captionLookup")
            EXPECT_GE(entries[i].value, 4.0);
        else
            EXPECT_EQ(entries[i].value, 0.0) << phases[i];
    }
    // The total is not among the entries but can still be asked for; it was recorded once, hence 2
    // and not 4.
    EXPECT_GE(perf.totalTime(), 2.0);
}

TEST_F(LoadTest, FinishedLoadingTakesTheProjectsOutOfAllProjects) {
    auto plugin = makePlugin();
    std::shared_ptr<VEMediaManager> host = plugin;
    auto photos = std::make_shared<VEMediaGroup>(host, VEPrismaraAllPhotosTypeIdentifier);
    auto projects = std::make_shared<VEMediaGroup>(host, VEPrismaraAllProjectsTypeIdentifier);
    auto project = std::make_shared<VEMediaGroup>(host, VEPrismaraProjectAlbumTypeIdentifier);
    projects->addChildGroup(project);
    // The all-projects group is recognised by its type identifier. Its children become the
    // plug-in's project groups and the group itself is left empty.
    plugin->_finishedLoading({photos, projects});
    EXPECT_EQ(plugin->projectGroups(), std::vector<VEMediaGroupPtr>{project});
    EXPECT_TRUE(projects->childGroups().empty());
    // A list without an all-projects group leaves the earlier project groups in place instead of
    // clearing them.
    plugin->_finishedLoading({photos});
    EXPECT_EQ(plugin->projectGroups(), std::vector<VEMediaGroupPtr>{project});
}

// A fetch keeps reading the library of the snapshot it took while loads
// replace it; the last holder of an old snapshot closes its library.
TEST_F(LoadTest, ReloadsNeverFreeASnapshotInUse) {
    constexpr uint64_t kVersions = 12;
    makeSampleLibrary("Sample.rmlibrary", kVersions);
    auto plugin = makePlugin();
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> reads{0};
    std::thread fetch([&] {
        while (!stop.load()) {
            // Taking the snapshot once per round and reading only through it keeps one library
            // alive for the whole round. Asking the plug-in again halfway could give the library
            // of a newer load.
            VEPrismara31LoadSnapshotPtr held = plugin->loadSnapshot();
            // There is no snapshot until the first load has finished, so the thread just tries
            // again.
            if (!held || !held->_database->isOpen()) continue;
            auto versions = held->_database->versionEntity();
            ASSERT_NE(versions, nullptr);
            // The condition modelId>0 matches every version of the sample, so a complete read
            // counts exactly 12, whichever load made the snapshot.
            EXPECT_EQ(versions->countOfModelsWhere(std::string("modelId>?"), Value(int64_t{0})), kVersions);
            ++reads;
        }
    });
    // Each round replaces the snapshot while the other thread may be in the middle of a query on
    // the old one.
    for (int i = 0; i < 20; ++i) ASSERT_NE(plugin->performLoadData(), nullptr);
    while (reads.load() < 10) std::this_thread::yield();
    // By now at least ten reads have been counted, so the test cannot pass without the thread
    // having read anything. The flag must be set before the join, since the thread ends only when
    // it sees it.
    stop = true;
    fetch.join();
}

// Starts each test with a plug-in that has finished its first load and has its watches set up.
// Events come from the tests alone, so the counts of re-armed watches and reload checks are exact.
class PathChangeTest : public PluginFixture {
protected:
    VEPathWatcher& m_watcher = VEPathWatcher::sharedPathWatcher();
    std::string m_package;
    std::shared_ptr<RecordingPlugin> m_plugin;

    void SetUp() override {
        PluginFixture::SetUp();
        // Only the events the tests post arrive.
        m_watcher.setFileSystemEventsEnabled(false);
        // A library whose change stamp does not exist yet.
        m_package = makeLibrary("Lib.rmlib", 110, 100, false);
        pointPreferencesAt(m_package);
        m_plugin = makePlugin();
        m_plugin->loadData();
        // The watches are compared right after this, so the load has to be over first.
        ASSERT_EQ(m_plugin->waitUntilLoadFinished(), std::nullopt);
        // A date that is neither the distant past nor the distant future shows whether an event
        // changed it.
        m_plugin->setModificationDate(Date{1000});
    }
    void TearDown() override {
        // The watcher is shared and knows the plug-in by its raw pointer, so its paths must be
        // removed while the plug-in still exists.
        m_watcher.removeAllPaths(m_plugin.get());
        m_watcher.setFileSystemEventsEnabled(true);
        m_plugin.reset();
        PluginFixture::TearDown();
    }
    std::vector<std::string> watched() const { return m_watcher.watchedPaths(m_plugin.get()); }
    std::string stamp() const { return stampOf(m_package); }
    std::string stampFolder() const { return m_package + "/VeloraShared"; }
};

TEST_F(PathChangeTest, FirstLoadWatchesPreferencesStampAndItsFolder) {
    // The folder is watched because the stamp does not exist yet: the folder's change is what
    // tells that it was created. A library that already has its stamp gets only the first two
    // watches.
    EXPECT_EQ(watched(), (std::vector<std::string>{prefsPath(), stamp(), stampFolder()}));
    // The folder's change re-arms the preferences and the stamp only, then checks for a reload.
    m_watcher.postEventForPath(stampFolder(), 0);
    EXPECT_EQ(watched(), (std::vector<std::string>{prefsPath(), stamp()}));
    EXPECT_EQ(m_plugin->reloadChecks.load(), 1);
    EXPECT_EQ(m_plugin->modificationDate(), Date{1000});
    // A second loadData sets nothing up again.
    m_plugin->loadData();
    ASSERT_EQ(m_plugin->waitUntilLoadFinished(), std::nullopt);
    EXPECT_EQ(watched(), (std::vector<std::string>{prefsPath(), stamp()}));
}

TEST_F(PathChangeTest, FolderEventsThatDoNotCount) {
    m_watcher.postEventForPath(stampFolder(), VEPathWatcherEventMoved);
    // These paths are not watched, so the plug-in's handler is called directly instead of going
    // through the watcher.
    m_plugin->watchedPathChangedFileChangedEventFlags(m_dir, 0);
    m_plugin->watchedPathChangedFileChangedEventFlags(m_dir + "/unrelated-file", 0);
    EXPECT_EQ(watched(), (std::vector<std::string>{prefsPath(), stamp(), stampFolder()}));
    EXPECT_EQ(m_plugin->reloadChecks.load(), 0);
}

TEST_F(PathChangeTest, StampEvents) {
    std::ofstream(stamp()) << "now";
    // Setting up the plug-in has already armed this path, so the checks look at the increase.
    uint64_t armed = m_watcher.armCount(stamp(), m_plugin.get());
    m_watcher.postEventForPath(stamp(), 0);
    EXPECT_EQ(m_watcher.armCount(stamp(), m_plugin.get()), armed + 1);
    EXPECT_EQ(m_plugin->reloadChecks.load(), 1);
    m_watcher.postEventForPath(stamp(), VEPathWatcherEventRemoved);
    // A removal asks for a reload check without arming the stamp again; only the event with flags
    // 0 did that.
    EXPECT_EQ(m_watcher.armCount(stamp(), m_plugin.get()), armed + 1);
    EXPECT_EQ(m_plugin->reloadChecks.load(), 2);
    EXPECT_EQ(m_plugin->modificationDate(), Date{1000});
}

TEST_F(PathChangeTest, PreferencesEvents) {
    uint64_t armed = m_watcher.armCount(prefsPath(), m_plugin.get());
    // Flags 0 only re-arms the preferences watch.
    m_watcher.postEventForPath(prefsPath(), 0);
    EXPECT_EQ(m_watcher.armCount(prefsPath(), m_plugin.get()), armed + 1);
    // The same library again: nothing changes, no reload check.
    pointPreferencesAt(m_package);
    // A removed preferences file is the event that makes the plug-in read the library URLs again.
    m_watcher.postEventForPath(prefsPath(), VEPathWatcherEventRemoved);
    EXPECT_EQ(m_plugin->reloadChecks.load(), 0);
    EXPECT_EQ(watched(), (std::vector<std::string>{prefsPath(), stamp(), stampFolder()}));

    // Another library, named by a plain path: the watches move to its stamp.
    std::string other = makeLibrary("Other.rmlib", 109, 0);
    setLibraryURLs({Value(other + "/PrismaraData.xml")});
    m_watcher.postEventForPath(prefsPath(), VEPathWatcherEventRemoved);
    EXPECT_EQ(m_plugin->timeStampFilePath(), stampOf(other));
    // The other library already has its stamp, so its folder is not watched.
    EXPECT_EQ(watched(), (std::vector<std::string>{prefsPath(), stampOf(other)}));
    EXPECT_EQ(m_plugin->reloadChecks.load(), 1);
    // It cannot be loaded: every watch is re-armed and the library dated in the distant past.
    EXPECT_EQ(m_plugin->modificationDate(), platform::kDistantPast);
    // One more comes from the event with flags 0 and one from this re-arming; the event that named
    // the same library again added none.
    EXPECT_EQ(m_watcher.armCount(prefsPath(), m_plugin.get()), armed + 2);

    // No library at all any more.
    m_plugin->setModificationDate(Date{1000});
    setLibraryURLs({});
    m_watcher.postEventForPath(prefsPath(), VEPathWatcherEventRemoved);
    EXPECT_TRUE(m_plugin->folderPaths().empty());
    EXPECT_EQ(m_plugin->reloadChecks.load(), 2);
    EXPECT_EQ(m_plugin->modificationDate(), platform::kDistantPast);
}

// A write of the stamp reaches the watcher as several events (truncate,
// write, close); the library reloads once per new stamp date.
TEST_F(PathChangeTest, OneStampWriteAsksForOneReload) {
    // The modification time is set after the write, which would otherwise leave the current time.
    // Dates a hundred seconds apart are distinct whatever the resolution of the file system.
    auto writeStamp = [&](time_t seconds) {
        std::ofstream(stamp()) << seconds;
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, stamp().c_str(), times, 0), 0);
    };
    const uint64_t armed = m_watcher.armCount(stamp(), m_plugin.get());
    writeStamp(1700000000);
    for (int i = 0; i < 3; ++i) m_watcher.postEventForPath(stamp(), 0);
    EXPECT_EQ(m_plugin->reloadChecks.load(), 1);
    // Each of the three events re-arms the watch even though only the first asks for a reload, so
    // later writes are still noticed.
    EXPECT_EQ(m_watcher.armCount(stamp(), m_plugin.get()), armed + 3);
    writeStamp(1700000100);
    for (int i = 0; i < 2; ++i) m_watcher.postEventForPath(stamp(), 0);
    EXPECT_EQ(m_plugin->reloadChecks.load(), 2);

    // A load that read the stamp's new date has nothing left to reload.
    writeStamp(1700000200);
    m_plugin->loadData();
    // The load has taken over the date 1700000200. The event that follows brings the same date, so
    // the count stays at 2.
    ASSERT_EQ(m_plugin->waitUntilLoadFinished(), std::nullopt);
    m_watcher.postEventForPath(stamp(), 0);
    EXPECT_EQ(m_plugin->reloadChecks.load(), 2);
    // A removed or moved stamp always asks.
    m_watcher.postEventForPath(stamp(), VEPathWatcherEventRemoved);
    EXPECT_EQ(m_plugin->reloadChecks.load(), 3);
}

TEST_F(PathChangeTest, UnloadReArmsAndDatesInThePast) {
    uint64_t armed = m_watcher.armCount(stamp(), m_plugin.get());
    m_plugin->unloadData();
    // The watch lives on after unloading, so the plug-in still hears of stamp changes until its
    // paths are removed from the watcher.
    EXPECT_EQ(m_watcher.armCount(stamp(), m_plugin.get()), armed + 1);
    EXPECT_EQ(m_plugin->modificationDate(), platform::kDistantPast);
}

}  // namespace
