// The group tree of a 100,000-version sample library and the objects of its
// largest album, each against the plain sqlite3 reads of the same rows (the
// floor): the containers with every project's versions for the tree, the
// album's member versions in their order for the fetch.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FileURL.h"
#include "QNAlbum.h"
#include "QNAlbumEntity.h"
#include "QNDatabase.h"
#include "QNFolder.h"
#include "SampleLibrary.h"
#include "SystemLog.h"
#include "UserDefaults.h"
#include "VEHostConstants.h"
#include "VELogger.h"
#include "VEPrismara31Plugin.h"
#include "VEPrismara31TreeBuild.h"
#include "ZbKCanceler.h"

namespace {

constexpr uint64_t kVersions = 100000;

// Writes a sample library into a temporary home, loads it through the plug-in and keeps both for
// all the benchmarks here. A failed step aborts, so no figure comes from a half-built library.
struct Library {
    std::string home, package, databaseFolder;
    std::shared_ptr<VEPrismara31Plugin> plugin;
    // Result of the first load, held until the destructor so that the tree stays alive while the
    // benchmarks run.
    VEMediaGroupPtr root;
    std::shared_ptr<QNAlbum> largestAlbum;
    int64_t largestAlbumId = 0;

    Library() {
        // The library's log lines stay out of the figures.
        platform::setSystemLogCapture([](const std::string&) {});
        VELogger::sharedLogger().setCapture([](const VELogEntry&) {});
        char tmpl[] = "/tmp/bench-grouptree-XXXXXX";
        // This directory becomes HOME before the preferences are written and the plug-in is made,
        // so what they resolve through HOME lands in a folder that the destructor deletes.
        home = ::mkdtemp(tmpl);
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        package = home + "/Bench.rmlibrary";
        SampleLibraryOptions options;
        options.versions = kVersions;
        options.previewFiles = false;
        std::string error;
        std::optional<SampleLibraryFacts> facts = writeSampleLibrary(package, options, &error);
        if (!facts) std::abort();
        databaseFolder = facts->databaseFolder;
        // The plug-in is not handed a path; the preferences name the library, so they must be
        // written before performLoadData.
        platform::UserDefaults::setPersistentDomainForName(
            platform::Dictionary{{VEVosselPrefsPrismaraKey,
                                  platform::Value(platform::Array{platform::Value(platform::fileURLWithPath(package + "/PrismaraData.xml"))})}},
            VEVosselPrefsDomainName);
        plugin = std::make_shared<VEPrismara31Plugin>();
        // This load comes before any use of database() or loadSnapshot(), on which the album
        // lookup below and the benchmarks rely.
        root = plugin->performLoadData();
        if (!root) std::abort();

        // The album with the most member rows.
        sqlite3* db = open();
        sqlite3_stmt* st = nullptr;
        // Counts raw member rows, trashed versions and originals included, so the objects fetched
        // from this album can be fewer than c.
        sqlite3_prepare_v2(db, "select albumId, count(*) c from QNAlbumVersion group by albumId order by c desc limit 1", -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW) largestAlbumId = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(db);
        // The album is looked up in the plug-in's own database, since mediaObjectsForAlbum takes a
        // model object and not an id.
        largestAlbum = std::dynamic_pointer_cast<QNAlbum>(plugin->database()->albumEntity()->modelForId(platform::Value(largestAlbumId)));
        if (!largestAlbum) std::abort();
    }
    ~Library() {
        // The tree goes first, then the plug-in's data, then the plug-in, and the files last. The
        // error code keeps a failed removal from throwing out of a destructor.
        root.reset();
        plugin->unloadData();
        plugin.reset();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    // Opens a read-only connection of its own, apart from the plug-in's. The caller must close it.
    sqlite3* open() const {
        sqlite3* db = nullptr;
        sqlite3_open_v2((databaseFolder + "/Library.rmdb").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        return db;
    }
};

Library& library() {
    static Library l;
    return l;
}

// Counts the group itself and everything below it: a group with two childless children gives 3.
size_t countGroups(const VEMediaGroupPtr& group) {
    size_t n = 1;
    for (const auto& child : group->childGroups()) n += countGroups(child);
    return n;
}

void BM_TreeBuild(benchmark::State& state) {
    Library& l = library();
    VEPrismara31LoadSnapshotPtr published = l.plugin->loadSnapshot();
    // A build writes into its snapshot; each run gets a copy made beforehand.
    VEPrismara31LoadSnapshot copy = *published;
    // Taken from the copy, so that the folder and the build below work on the same snapshot's
    // database.
    QNFolderPtr libraryFolder = copy._database->libraryFolder();
    size_t groups = 0;
    for (auto _ : state) {
        VEPrismara31TreeBuild build(copy);
        // The parent is null, so the result is the top-level groups without a root, and the total
        // below does not count one.
        std::vector<VEMediaGroupPtr> top = l.plugin->childGroupsForFolderParentGroup(libraryFolder, nullptr, build);
        groups = 0;
        // The walk over the finished tree lies inside the timed part.
        for (const auto& g : top) groups += countGroups(g);
        benchmark::DoNotOptimize(top);
        state.PauseTiming();
        // Dropping the top groups with the timer paused keeps the freeing of the tree out of the
        // figure.
        top.clear();
        state.ResumeTiming();
    }
    state.counters["groups"] = static_cast<double>(groups);
}

// The same rows read plainly: every folder and album, and the versions of
// each project in date order.
void BM_TreeFloor(benchmark::State& state) {
    Library& l = library();
    sqlite3* db = l.open();
    size_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        sqlite3_stmt* folders = nullptr;
        // The three statements are prepared inside the loop, so each run pays for compiling the
        // SQL as well as for reading.
        sqlite3_prepare_v2(db, "select uuid, name, folderType, parentFolderUuid, isHidden, isInTrash from QNFolder", -1, &folders, nullptr);
        std::vector<std::string> projects;
        while (sqlite3_step(folders) == SQLITE_ROW) {
            ++rows;
            // Folder type 2 marks a project. The uuid is copied because SQLite's text pointer is
            // no longer valid after the next step.
            if (sqlite3_column_int(folders, 2) == 2) projects.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(folders, 0)));
        }
        sqlite3_finalize(folders);
        sqlite3_stmt* albums = nullptr;
        sqlite3_prepare_v2(db, "select uuid, name, albumType, albumSubclass, folderUuid, serviceName from QNAlbum", -1, &albums, nullptr);
        while (sqlite3_step(albums) == SQLITE_ROW) ++rows;
        sqlite3_finalize(albums);
        sqlite3_stmt* versions = nullptr;
        sqlite3_prepare_v2(db, "select uuid, name, imageDate from QNVersion where projectUuid=? and isInTrash=0 and isOriginal=0 order by imageDate", -1,
                           &versions, nullptr);
        for (const std::string& p : projects) {
            // The string stays in projects while the statement steps, so SQLite needs no copy of
            // it.
            sqlite3_bind_text(versions, 1, p.c_str(), static_cast<int>(p.size()), SQLITE_STATIC);
            while (sqlite3_step(versions) == SQLITE_ROW) {
                // Asking for the text makes SQLite deliver the column; stepping alone would leave
                // that work out.
                benchmark::DoNotOptimize(sqlite3_column_text(versions, 0));
                ++rows;
            }
            // The statement must be reset before the next project's uuid can be bound, as binding
            // fails on one that is still running.
            sqlite3_reset(versions);
        }
        sqlite3_finalize(versions);
    }
    sqlite3_close(db);
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_AlbumFetch(benchmark::State& state) {
    Library& l = library();
    VEPrismara31LoadSnapshotPtr snapshot = l.plugin->loadSnapshot();
    size_t objects = 0;
    for (auto _ : state) {
        auto found = l.plugin->mediaObjectsForAlbum(l.largestAlbum, *snapshot, nullptr);
        // A null result counts as no objects. The returned list is freed at the end of each pass,
        // within the timing.
        objects = found ? found->size() : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["objects"] = static_cast<double>(objects);
}

// The same fetch, cancelled from another thread a quarter of a whole
// fetch's time after it starts (the whole fetch timed first, median of 5):
// "of whole" is the cancelled fetch's time over the whole fetch's.
void BM_AlbumFetchCancelledAtAQuarter(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Library& l = library();
    VEPrismara31LoadSnapshotPtr snapshot = l.plugin->loadSnapshot();
    std::vector<Clock::duration> runs;
    // Five whole fetches before the loop; after sorting, index 2 is the median, so a slow first
    // run does not set the cancelling time.
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(l.plugin->mediaObjectsForAlbum(l.largestAlbum, *snapshot, nullptr));
        runs.push_back(Clock::now() - start);
    }
    std::sort(runs.begin(), runs.end());
    const Clock::duration whole = runs[2];
    // Summed by hand from the start of the fetch to its return, so that waiting for the cancelling
    // thread is left out.
    Clock::duration spent{};
    for (auto _ : state) {
        auto canceler = std::make_shared<ZbKCanceler>();
        const auto start = Clock::now();
        std::thread cancel([&] {
            // The deadline is counted from start, not from when the thread gets going: with a
            // whole fetch of 8 ms, the cancel comes 2 ms after start.
            std::this_thread::sleep_until(start + whole / 4);
            canceler->setCanceled(true);
        });
        benchmark::DoNotOptimize(l.plugin->mediaObjectsForAlbum(l.largestAlbum, *snapshot, canceler));
        spent += Clock::now() - start;
        // The thread refers to this pass's local variables, so it must end before they do;
        // destroying a joinable thread would also terminate the program.
        cancel.join();
    }
    // The mean cancelled time over the median whole time. A value near 0.25 means that the fetch
    // stops almost at once, one near 1 that cancelling saves nothing.
    state.counters["of whole"] = std::chrono::duration<double>(spent).count() / static_cast<double>(state.iterations()) /
                                 std::chrono::duration<double>(whole).count();
}

// The album's member versions outside the trash, in date order.
void BM_AlbumFloor(benchmark::State& state) {
    Library& l = library();
    sqlite3* db = l.open();
    sqlite3_stmt* st = nullptr;
    // Prepared once before the loop, unlike the statements of BM_TreeFloor, so compiling the SQL
    // is not in this figure.
    sqlite3_prepare_v2(db,
                       "select v.uuid, v.name, v.imageDate from QNAlbumVersion av join QNVersion v on v.modelId=av.versionId "
                       "where av.albumId=? and v.isInTrash=0 and v.isOriginal=0 order by v.imageDate",
                       -1, &st, nullptr);
    size_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        sqlite3_bind_int64(st, 1, l.largestAlbumId);
        while (sqlite3_step(st) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(st, 0));
            ++rows;
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(BM_TreeBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlbumFetch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlbumFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlbumFetchCancelledAtAQuarter)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
