/*
 * Exercises the host side that a plug-in talks to: type codes, load locks, a bounded timing log,
 * ordered change operations, loading of media groups and watching of paths. Loads and file events
 * arrive on other threads, so the helper classes record what reaches them and the tests wait
 * before they look. The plug-in manager and the path watcher are shared by the process, so tests
 * use names of their own or remove their entries at the end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>

#include "VEChangeManager.h"
#include "VEHostConstants.h"
#include "VEMBPMRContext.h"
#include "VEMediaGroup.h"
#include "VEMediaManager.h"
#include "VEPathWatcher.h"
#include "VEPluginManager.h"

namespace {

// An upper bound for a wait, not a delay: waiting ends as soon as the event is there, so the full
// time is spent only when a test fails.
constexpr auto kDeadline = std::chrono::seconds(30);

// Identifiers without a code give 0, which the Driftroll album shares with the unknown type.
TEST(HostConstantsTest, GroupTypeCodesAndThePlacesMarker) {
    EXPECT_EQ(VEMediaGroup::mediaGroupTypeForIdentifier(VEFolderGroupTypeIdentifier), 1);
    EXPECT_EQ(VEMediaGroup::mediaGroupTypeForIdentifier(VEFolderRootGroupTypeIdentifier), 4);
    EXPECT_EQ(VEMediaGroup::mediaGroupTypeForIdentifier(VEPrismaraGenericAlbumTypeIdentifier), 500);
    EXPECT_EQ(VEMediaGroup::mediaGroupTypeForIdentifier(VEPrismaraPlacesAlbumTypeIdentifier), 522);
    EXPECT_EQ(VEMediaGroup::mediaGroupTypeForIdentifier(VEPrismaraMasterLibraryTypeIdentifier), 599);
    EXPECT_EQ(VEMediaGroup::mediaGroupTypeForIdentifier(VEPrismaraDriftrollAlbumTypeIdentifier), 0);
    EXPECT_EQ(VEMediaGroup::mediaGroupTypeForIdentifier(VEUnknownGroupTypeIdentifier), 0);

    // The Places group and its levels share a marker that no other identifier holds.
    const std::set<std::string> places = {
        VEPrismaraPlacesAlbumTypeIdentifier, VEPrismaraPlacesCountryAlbumTypeIdentifier,
        VEPrismaraPlacesProvinceAlbumTypeIdentifier, VEPrismaraPlacesCityAlbumTypeIdentifier,
        VEPrismaraPlacesPointOfInterestAlbumTypeIdentifier};
    const char* others[] = {VEFolderGroupTypeIdentifier, VEPrismaraAllPhotosTypeIdentifier,
                            VEPrismaraFacesAlbumTypeIdentifier, VEPrismaraDriftrollAlbumTypeIdentifier,
                            VEPrismaraAudioAlbumTypeIdentifier, VEPrismaraRootGroupTypeIdentifier};
    for (const auto& p : places) EXPECT_NE(p.find("Places"), std::string::npos) << p;
    for (const char* o : others) EXPECT_EQ(std::string(o).find("Places"), std::string::npos) << o;

    // Each media type has a bit of its own, so masks can be combined with a bitwise or; type 0
    // adds no bit.
    EXPECT_EQ(mediaTypeMaskForMediaType(VEMediaTypeAudio), 1u);
    EXPECT_EQ(mediaTypeMaskForMediaType(VEMediaTypeImage), 2u);
    EXPECT_EQ(mediaTypeMaskForMediaType(VEMediaTypeMovie), 4u);
    EXPECT_EQ(mediaTypeMaskForMediaType(0), 0u);
}

TEST(PluginManagerTest, OneLockPerName) {
    auto& manager = VEPluginManager::sharedPluginManager();
    auto a = manager.loadLockForIdentifier("PluginManagerTest.a");
    EXPECT_EQ(a, manager.loadLockForIdentifier("PluginManagerTest.a"));
    EXPECT_NE(a, manager.loadLockForIdentifier("PluginManagerTest.b"));
    std::lock_guard<VELoadLock> guard(*a);
    // The attempt is made on another thread because the holder cannot test its own lock: a
    // recursive one would let it in, and for a plain mutex the call is undefined.
    EXPECT_FALSE(std::async(std::launch::async, [&] { return a->try_lock(); }).get());
}

// However many loads report to it, an instrument keeps the latest entries
// only, oldest first, and clearing it empties it.
TEST(PerformanceInstrumentTest, KeepsTheLatestEntriesBounded) {
    VEMBPMRInstrument instrument("PerformanceInstrumentTest");
    // Goes round the bound three times and ends off a multiple of it. With a bound of 100, 307
    // entries would be logged and numbers 207 to 306 kept.
    const size_t logged = VEMBPMRInstrument::kMaxEntries * 3 + 7;
    for (size_t i = 0; i < logged; ++i) vembpmrInstrument_logDouble(&instrument, "timer " + std::to_string(i), "(Seconds)", static_cast<double>(i));
    std::vector<VEMBPMRInstrument::Entry> kept = instrument.entries();
    ASSERT_EQ(kept.size(), VEMBPMRInstrument::kMaxEntries);
    EXPECT_EQ(kept.front().name, "timer " + std::to_string(logged - VEMBPMRInstrument::kMaxEntries));
    EXPECT_EQ(kept.back().name, "timer " + std::to_string(logged - 1));
    EXPECT_EQ(kept.back().detail, "(Seconds)");
    EXPECT_EQ(kept.back().value, static_cast<double>(logged - 1));
    // Checking the ends is not enough; each value must follow its neighbour by one, so no entry in
    // the middle is lost or out of place.
    for (size_t i = 1; i < kept.size(); ++i) ASSERT_EQ(kept[i].value, kept[i - 1].value + 1);
    instrument.clear();
    EXPECT_TRUE(instrument.entries().empty());
    // Clearing must leave the instrument ready for further entries, counted from one again.
    instrument.logDouble("one", "", 1);
    ASSERT_EQ(instrument.entries().size(), 1u);
}

// Holds references to the log and its mutex, so both must outlive the run of the operation.
class CountingOperation : public platform::Operation {
public:
    CountingOperation(std::vector<int>& log, std::mutex& m, int n) : m_log(log), m_m(m), m_n(n) {}
    void main() override {
        std::lock_guard<std::mutex> lock(m_m);
        m_log.push_back(m_n);
    }

private:
    std::vector<int>& m_log;
    std::mutex& m_m;
    int m_n;
};

// Twenty operations must finish in the order they were added, and a removed observer must hear
// nothing more.
TEST(ChangeManagerTest, OperationsRunInOrderOffTheCaller) {
    VEChangeManager changes;
    std::vector<int> log;
    std::mutex m;
    for (int i = 0; i < 20; ++i) changes.addChangeOperationForMediaGroup(std::make_shared<CountingOperation>(log, m, i), nullptr);
    // Needed before the log is read without its mutex, and before the scope ends: log and m are
    // declared after the manager, so they are destroyed before it.
    changes.waitUntilAllOperationsAreFinished();
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i) expected[i] = i;
    EXPECT_EQ(log, expected);

    std::vector<std::string> keys;
    uint64_t token = changes.addObserver([&](const std::string& key, const platform::ObjectPtr&) { keys.push_back(key); });
    // The keys are compared below without a wait, so the observer has to be called before this
    // returns.
    changes.sendChangeNotificationForKeyFromSource(VEMediaObjectsKey, nullptr);
    changes.removeObserver(token);
    changes.sendChangeNotificationForKeyFromSource(VEMediaObjectsCanceledKey, nullptr);
    EXPECT_EQ(keys, std::vector<std::string>{VEMediaObjectsKey});
}

// A host-side manager whose load is scripted by the test.
class ScriptedManager : public VEMediaManager {
public:
    // Runs on the load thread. When it is empty, performLoadData returns null.
    std::function<VEMediaGroupPtr(ScriptedManager&)> load;
    std::vector<std::string> finished;
    // Atomic because the load thread counts up while the test thread reads.
    std::atomic<int> loads{0};
    // The wait belongs in this destructor: by the time the base class is destroyed, load and
    // finished are gone and the overrides no longer apply.
    ~ScriptedManager() override { waitForLoadThread(); }
    VEMediaGroupPtr performLoadData() override {
        ++loads;
        return load ? load(*this) : nullptr;
    }
    // Keeps the IDs instead of the groups, so the record does not extend their lives. The vector
    // has no lock and is read after the load has finished.
    void _finishedLoading(const std::vector<VEMediaGroupPtr>& groups) override {
        for (const auto& g : groups) finished.push_back(g->ID());
    }
};

// Goes through a load that succeeds and then one that throws, counting the loads to see which
// calls start one.
TEST(MediaManagerTest, LoadsOnItsOwnThreadAndKeepsTheRoot) {
    auto manager = std::make_shared<ScriptedManager>();
    const auto caller = std::this_thread::get_id();
    // The caller's thread id is captured by value, since the function is stored in the manager and
    // runs on a different thread.
    manager->load = [caller](ScriptedManager& m) {
        EXPECT_NE(std::this_thread::get_id(), caller);
        auto self = std::static_pointer_cast<VEMediaManager>(m.shared_from_this());
        auto root = std::make_shared<VEMediaGroup>(self, VEPrismaraRootGroupTypeIdentifier);
        auto child = std::make_shared<VEMediaGroup>(self, VEPrismaraAllProjectsTypeIdentifier);
        child->setID("AllProjectsItem");
        root->addChildGroup(child);
        return root;
    };
    EXPECT_TRUE(manager->firstTimeCallingLoadData());
    EXPECT_FALSE(manager->firstTimeCallingLoadData());

    manager->_loadDataIfNeeded();  // nothing was loaded yet: no load
    EXPECT_EQ(manager->loads.load(), 0);
    manager->loadData();
    // No text means success. This wait is also what makes it right to read the root and the
    // finished list next.
    EXPECT_EQ(manager->waitUntilLoadFinished(), std::nullopt);
    ASSERT_NE(manager->rootMediaGroup(), nullptr);
    EXPECT_EQ(manager->rootMediaGroup()->typeIdentifier(), VEPrismaraRootGroupTypeIdentifier);
    // The groups reported as finished are the children of the root, not the root itself.
    EXPECT_EQ(manager->finished, std::vector<std::string>{"AllProjectsItem"});

    // An exception must not escape the load thread: its message becomes the result of the wait,
    // and the root of the earlier load is dropped.
    manager->load = [](ScriptedManager&) -> VEMediaGroupPtr { throw std::runtime_error("no library"); };
    manager->_loadDataIfNeeded();
    EXPECT_EQ(manager->waitUntilLoadFinished(), std::optional<std::string>("no library"));
    EXPECT_EQ(manager->rootMediaGroup(), nullptr);
    // The first _loadDataIfNeeded started nothing, loadData made one load, and the second
    // _loadDataIfNeeded made another, now that there was something to reload.
    EXPECT_EQ(manager->loads.load(), 2);
}

// Collects events from the watcher's thread under a mutex and wakes the waiting test.
class RecordingObserver : public VEPathWatcherObserver {
public:
    void watchedPathChangedFileChangedEventFlags(const std::string& path, uint64_t flags) override {
        std::lock_guard<std::mutex> lock(m);
        events.emplace_back(path, flags);
        cv.notify_all();
    }
    bool waitFor(const std::string& path, uint64_t flags) {
        std::unique_lock<std::mutex> lock(m);
        // The predicate searches the events received so far, so one that came before the wait is
        // found too. An older equal event also satisfies it, so a test that needs a new one must
        // clear the list first.
        return cv.wait_for(lock, kDeadline, [&] {
            for (const auto& e : events)
                if (e.first == path && e.second == flags) return true;
            return false;
        });
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<std::string, uint64_t>> events;
};

// Gives each test a fresh directory, so its paths cannot match those left in the shared watcher by
// another test.
class PathWatcherTest : public ::testing::Test {
protected:
    std::string m_dir;
    void SetUp() override {
        char tmpl[] = "/tmp/pathwatcher-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + m_dir + "'").c_str()), 0); }
};

// Takes one file through change, removal and return, with its directory watched alongside.
TEST_F(PathWatcherTest, ReportsChangesAndRemovalOfRealFiles) {
    auto& watcher = VEPathWatcher::sharedPathWatcher();
    auto observer = std::make_shared<RecordingObserver>();
    std::string file = m_dir + "/stamp";
    std::ofstream(file) << "1";
    watcher.watchPathObserver(file, observer);
    watcher.watchPathObserver(m_dir, observer);
    // The paths come back in the order they were added; sorted, the directory would stand before
    // the file inside it.
    EXPECT_EQ(watcher.watchedPaths(observer.get()), (std::vector<std::string>{file, m_dir}));

    std::ofstream(file, std::ios::app) << "2";
    EXPECT_TRUE(observer->waitFor(file, 0));
    // A new entry is reported under the path of the watched directory, not under its own.
    std::ofstream(m_dir + "/new") << "x";
    EXPECT_TRUE(observer->waitFor(m_dir, 0));
    ASSERT_EQ(::unlink(file.c_str()), 0);
    EXPECT_TRUE(observer->waitFor(file, VEPathWatcherEventRemoved));

    // A file made again is watched once the path is refreshed.
    std::ofstream(file) << "3";
    watcher.refreshPathObserver(file, observer.get());
    // The first watch counts one and the refresh after the file was made again counts the second.
    EXPECT_EQ(watcher.armCount(file, observer.get()), 2u);
    std::ofstream(file, std::ios::app) << "4";
    {
        // The first append already left an equal event for this file; without clearing, the wait
        // below would return at once and prove nothing about the renewed watch.
        std::lock_guard<std::mutex> lock(observer->m);
        observer->events.clear();
    }
    std::ofstream(file, std::ios::app) << "5";
    EXPECT_TRUE(observer->waitFor(file, 0));

    watcher.removeAllPaths(observer.get());
    EXPECT_TRUE(watcher.watchedPaths(observer.get()).empty());
}

// Events are posted by hand here, so a path that does not exist will do.
TEST_F(PathWatcherTest, PostedEventsReachLiveObserversOnly) {
    auto& watcher = VEPathWatcher::sharedPathWatcher();
    auto kept = std::make_shared<RecordingObserver>();
    auto dropped = std::make_shared<RecordingObserver>();
    std::string path = m_dir + "/missing";
    watcher.watchPathObserver(path, kept);
    watcher.watchPathObserver(path, dropped);
    // The bare pointer serves as a key for removing the entry later and is not followed after the
    // observer is released.
    const VEPathWatcherObserver* droppedKey = dropped.get();
    dropped.reset();
    watcher.postEventForPath(path, 7);
    watcher.postEventForPath(m_dir + "/unwatched", 0);
    // Read without waiting, so posting must deliver before it returns. The flags 7 arrive
    // unchanged, and the unwatched path adds no event.
    EXPECT_EQ(kept->events, (std::vector<std::pair<std::string, uint64_t>>{{path, 7}}));
    watcher.removeAllPaths(kept.get());
    watcher.removeAllPaths(droppedKey);
}

}  // namespace
