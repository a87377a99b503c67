// The whole load of sample libraries (seed 3) as a user meets it: the open,
// the media-object catalogue and the group tree with Faces, Places and every
// project's objects and attributes, through the plug-in's performLoadData.
// Against a floor in the same program: the same rows read with the plain
// sqlite3 API into reserved structs, then grouped and sorted in memory as the
// tree needs (projects' objects by name, people and their objects, places by
// level with their objects, folders and albums under their parents).
// 10,000 and 100,000 versions always; 1,000,000 with VE_BENCH_LIBRARY_LOAD_1M=1
// (the library is written once, some minutes, and kept in $VE_BENCH_DIR).
//
// Times are process CPU time (every thread) and wall time; peak_bytes is the
// rise of the peak resident set over one load, measured in a forked child.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "BenchCounters.h"
#include "CatalogueFloor.h"
#include "FileURL.h"
#include "Strings.h"
#include "SystemLog.h"
#include "UserDefaults.h"
#include "VEHostConstants.h"
#include "VELogger.h"
#include "VEPrismara31Plugin.h"

namespace {

// Both benchmarks ask for their library with this seed, so they read the same one.
constexpr uint64_t kSeed = 3;

// ---- Peak memory of one load ------------------------------------------------

long statusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
    return 0;
}

// The rise of the peak resident set while `load` runs, in bytes, in a child
// process so that what earlier runs left in the allocator does not hide it.
double peakBytes(const std::function<void()>& load) {
    int fds[2];
    if (::pipe(fds) != 0) return 0;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // Hands free heap pages back to the system. Otherwise the load could fill pages that
        // already count as resident, and the rise would come out too small.
        malloc_trim(0);
        long rise = -1;
        // Writing 5 here resets the peak, VmHWM, to the current resident size; without it an
        // earlier, higher peak would be reported. The temporary stream is flushed and closed at
        // the end of the condition, before VmRSS is read. If the file does not open, rise stays
        // -1.
        if (std::ofstream("/proc/self/clear_refs") << "5") {
            const long before = statusKiB("VmRSS");
            load();
            rise = statusKiB("VmHWM") - before;
        }
        if (::write(fds[1], &rise, sizeof rise) != static_cast<ssize_t>(sizeof rise)) _exit(1);
        // _exit skips the destructors of static objects. A normal exit would run the child's copy
        // of ~Host and delete the home directory that the parent still uses.
        _exit(0);
    }
    ::close(fds[1]);
    long rise = -1;
    // The parent has closed its writing end, so if the child dies without an answer the read meets
    // the end of the pipe and does not wait for ever.
    if (child < 0 || ::read(fds[0], &rise, sizeof rise) != static_cast<ssize_t>(sizeof rise)) rise = -1;
    ::close(fds[0]);
    // Collects the finished child, which would otherwise stay behind as a zombie.
    if (child > 0) ::waitpid(child, nullptr, 0);
    // The kernel counts in KiB, so a rise of 2048 becomes 2,097,152 bytes. A negative rise is
    // reported as 0.
    return rise < 0 ? 0 : static_cast<double>(rise) * 1024.0;
}

// ---- Ours: the plug-in's whole load -------------------------------------------

struct Host {
    std::string home;
    std::shared_ptr<VEPrismara31Plugin> plugin;

    Host() {
        // The library's log lines stay out of the figures.
        platform::setSystemLogCapture([](const std::string&) {});
        VELogger::sharedLogger().setCapture([](const VELogEntry&) {});
        char tmpl[] = "/tmp/bench-library-load-XXXXXX";
        home = ::mkdtemp(tmpl);
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    ~Host() {
        // No plug-in exists if pointAt was not called. Its data is unloaded before the files under
        // home are removed.
        if (plugin) plugin->unloadData();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    // The shared preferences name the library, as the photo application
    // writes them, and a plug-in is made for it.
    void pointAt(const bench::Library& l) {
        // The previous size's plug-in unloads before the preferences name another library.
        if (plugin) plugin->unloadData();
        platform::UserDefaults::setPersistentDomainForName(
            platform::Dictionary{{VEVosselPrefsPrismaraKey,
                                  platform::Value(platform::Array{platform::Value(platform::fileURLWithPath(l.path + "/PrismaraData.xml"))})}},
            VEVosselPrefsDomainName);
        // Made after the preferences are written, so it cannot start from those of the previous
        // library.
        plugin = std::make_shared<VEPrismara31Plugin>();
    }
};

Host& host() {
    static Host h;
    return h;
}

// Counts the group and all its descendants; BM_WholeLoad therefore includes the root in its total.
size_t countGroups(const VEMediaGroupPtr& group) {
    size_t n = 1;
    for (const auto& child : group->childGroups()) n += countGroups(child);
    return n;
}

void BM_WholeLoad(benchmark::State& state) {
    const bench::Library& l = bench::library(static_cast<int>(state.range(0)), kSeed);
    Host& h = host();
    h.pointAt(l);
    size_t groups = 0;
    Instructions ins;
    for (auto _ : state) {
        ins.start();
        // Each pass starts from an unloaded plug-in, because the pass before ended with
        // unloadData, so the whole work is repeated.
        VEMediaGroupPtr root = h.plugin->performLoadData();
        ins.stop();
        if (!root) {
            // A benchmark loop may be left early just after SkipWithError, which marks the run as
            // failed.
            state.SkipWithError("the sample library does not load");
            break;
        }
        state.PauseTiming();
        groups = countGroups(root);
        // The tree is released before the plug-in unloads the data behind it, both with the timer
        // paused.
        root.reset();
        h.plugin->unloadData();
        state.ResumeTiming();
    }
    state.counters["groups"] = static_cast<double>(groups);
    state.counters["instructions_per_version"] = ins.perUnit(state, static_cast<double>(l.versions));
    // The loop has left the plug-in unloaded, so the child starts from that state. What it loads
    // disappears with the child and leaves the parent's plug-in as it was.
    state.counters["peak_bytes"] = peakBytes([&] { benchmark::DoNotOptimize(h.plugin->performLoadData()); });
}

// ---- The floor ------------------------------------------------------------------

struct Group {
    std::string uuid, name, key;
    std::vector<uint32_t> objects;
    std::vector<uint32_t> children;
};

struct Tree {
    bench::Plain plain;
    std::vector<Group> folders, albums, projects, people, places;
    std::vector<std::string> objectKeys;                  // name keys, one per object
    // Indexed by object, with the places or people linked to it. floorLoad sizes both before faces
    // and places write into them.
    std::vector<std::vector<uint32_t>> placesOfObject, peopleOfObject;
};

using bench::rows;
using bench::text;

// Sorts indexes by the key each one points to. The sort is stable, so objects with equal names
// keep the order they came in.
void sortByKey(std::vector<uint32_t>& items, const std::vector<std::string>& keys) {
    std::stable_sort(items.begin(), items.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
}

// Does the same for links between groups, with the key stored in each group.
void sortGroups(std::vector<uint32_t>& items, const std::vector<Group>& groups) {
    std::stable_sort(items.begin(), items.end(), [&](uint32_t a, uint32_t b) { return groups[a].key < groups[b].key; });
}

// Folders and albums under their parents, each level by name.
void containers(const bench::Library& l, Tree& t) {
    sqlite3* db = bench::openRaw(l.databaseFolder + "/Library.rmdb");
    std::unordered_map<std::string, uint32_t> folderIndex;
    std::vector<std::string> parents;
    rows(db, "select uuid, name, parentFolderUuid, folderType from QNFolder where isInTrash=0", [&](sqlite3_stmt* st) {
        Group& g = t.folders.emplace_back();
        g.uuid = text(st, 0);
        g.name = text(st, 1);
        // The key is computed once per name, so the sorts compare finished strings and need no
        // collation for each comparison.
        g.key = platform::collationKey(g.name, platform::kCompareCaseInsensitive | platform::kCompareNumeric);
        folderIndex[g.uuid] = static_cast<uint32_t>(t.folders.size() - 1);
        parents.push_back(text(st, 2));
        // A project stays among the folders as a node of the tree. This copy, made before children
        // are linked, collects its objects.
        if (sqlite3_column_int(st, 3) == 2) t.projects.push_back(g);
    });
    // Links are made after all the rows are read, because a child can come before its parent. A
    // folder whose parent is unknown or in the trash gets into no list of children.
    for (size_t i = 0; i < t.folders.size(); ++i)
        if (auto p = folderIndex.find(parents[i]); p != folderIndex.end()) t.folders[p->second].children.push_back(static_cast<uint32_t>(i));
    for (Group& g : t.folders) sortGroups(g.children, t.folders);
    rows(db, "select uuid, name, folderUuid from QNAlbum where isInTrash=0", [&](sqlite3_stmt* st) {
        Group& g = t.albums.emplace_back();
        g.uuid = text(st, 0);
        g.name = text(st, 1);
        g.key = platform::collationKey(g.name, platform::kCompareCaseInsensitive | platform::kCompareNumeric);
        // The album's index goes into its folder's objects. An album whose folder is not found
        // stays in albums without a link.
        if (auto p = folderIndex.find(text(st, 2)); p != folderIndex.end()) t.folders[p->second].objects.push_back(static_cast<uint32_t>(t.albums.size() - 1));
    });
    sqlite3_close(db);
}

// Each project's objects, by name.
void projects(Tree& t) {
    std::unordered_map<std::string, uint32_t> index;
    // A map from uuid to position lets one pass over the objects fill all the projects. An object
    // whose project is not in the map is skipped.
    for (size_t i = 0; i < t.projects.size(); ++i) index[t.projects[i].uuid] = static_cast<uint32_t>(i);
    for (size_t i = 0; i < t.plain.objects.size(); ++i)
        if (auto p = index.find(t.plain.objects[i].projectUuid); p != index.end()) t.projects[p->second].objects.push_back(static_cast<uint32_t>(i));
    for (Group& g : t.projects) sortByKey(g.objects, t.objectKeys);
}

// People by manual order then name, each with the objects of its faces' masters, by name.
void faces(const bench::Library& l, Tree& t) {
    sqlite3* db = bench::openRaw(l.databaseFolder + "/Faces.db");
    // Sorting data kept beside t.people: entry i of found describes person i, so the two must be
    // filled together.
    struct Person {
        int64_t faceKey;
        bool hasOrder;
        double order;
    };
    std::vector<Person> found;
    rows(db, "select faceKey, name, uuid, manualOrder from QNFaceName where name is not null", [&](sqlite3_stmt* st) {
        Group& g = t.people.emplace_back();
        g.name = text(st, 1);
        g.uuid = text(st, 2);
        g.key = platform::comparisonKey(g.name, platform::kCompareCaseInsensitive);
        // SQLite reads a null number as 0, so hasOrder is needed to tell a missing order from a
        // real 0.
        found.push_back(Person{sqlite3_column_int64(st, 0), sqlite3_column_type(st, 3) != SQLITE_NULL, sqlite3_column_double(st, 3)});
    });
    // Indexes are sorted here in place of the people, so that t.people and found keep matching
    // positions.
    std::vector<uint32_t> order(t.people.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        // People without a manual order come first, by name, then the others by their number: A
        // with none, B with 2 and C with 1 give A, C, B. Names also decide between equal numbers.
        if (found[a].hasOrder != found[b].hasOrder) return !found[a].hasOrder;
        if (found[a].hasOrder && found[a].order != found[b].order) return found[a].order < found[b].order;
        return t.people[a].key < t.people[b].key;
    });
    std::unordered_map<int64_t, uint32_t> personOfKey;
    // emplace keeps the first entry, so if two names share a faceKey, its faces go to the one that
    // sorts earlier.
    for (uint32_t i : order) personOfKey.emplace(found[i].faceKey, i);
    // Several versions can share one master, so a master leads to a list of objects.
    std::unordered_map<std::string, std::vector<uint32_t>> objectsOfMaster;
    for (size_t i = 0; i < t.plain.objects.size(); ++i) objectsOfMaster[t.plain.objects[i].masterUuid].push_back(static_cast<uint32_t>(i));
    rows(db, "select faceKey, masterUuid, altMasterUuid, faceIndex from QNDetectedFace where ignore=0", [&](sqlite3_stmt* st) {
        auto person = personOfKey.find(sqlite3_column_int64(st, 0));
        // A face whose key belongs to no named person is skipped.
        if (person == personOfKey.end()) return;
        // Columns 1 and 2 are the master and the alternative master; a face counts for the objects
        // of both, and a null one is passed over.
        for (int c : {1, 2}) {
            if (sqlite3_column_type(st, c) == SQLITE_NULL) continue;
            auto objects = objectsOfMaster.find(text(st, c));
            if (objects == objectsOfMaster.end()) continue;
            for (uint32_t o : objects->second) {
                t.people[person->second].objects.push_back(o);
                t.peopleOfObject[o].push_back(person->second);
            }
        }
    });
    sqlite3_close(db);
    for (Group& g : t.people) {
        // A person can reach an object more than once, through several faces or both masters.
        // unique drops just neighbouring repeats, so the indexes are sorted first and put into
        // name order afterwards.
        std::sort(g.objects.begin(), g.objects.end());
        g.objects.erase(std::unique(g.objects.begin(), g.objects.end()), g.objects.end());
        sortByKey(g.objects, t.objectKeys);
    }
}

// Places by level under their parents, each level and its objects by name.
void places(const bench::Library& l, Tree& t) {
    sqlite3* db = bench::openRaw(l.databaseFolder + "/Properties.rmdb");
    std::unordered_map<int64_t, uint32_t> placeIndex;
    std::vector<int> types;
    rows(db, "select modelId, uuid, type, defaultName from QNPlace", [&](sqlite3_stmt* st) {
        Group& g = t.places.emplace_back();
        g.uuid = text(st, 1);
        g.name = text(st, 3);
        placeIndex[sqlite3_column_int64(st, 0)] = static_cast<uint32_t>(t.places.size() - 1);
        types.push_back(sqlite3_column_int(st, 2));
    });
    rows(db, "select placeId, description from QNPlaceName where language='en'", [&](sqlite3_stmt* st) {
        // An English name replaces the default one; a place without such a row keeps its default.
        // The keys are therefore made after this query.
        if (auto p = placeIndex.find(sqlite3_column_int64(st, 0)); p != placeIndex.end()) t.places[p->second].name = text(st, 1);
    });
    sqlite3_close(db);
    for (Group& g : t.places) g.key = platform::comparisonKey(g.name);

    // The place rows name versions by id, while the lists hold positions in plain.objects; this
    // map leads from one to the other.
    std::unordered_map<int64_t, uint32_t> objectOfVersion;
    for (size_t i = 0; i < t.plain.objects.size(); ++i) objectOfVersion[t.plain.objects[i].id] = static_cast<uint32_t>(i);
    db = bench::openRaw(l.databaseFolder + "/Library.rmdb");
    rows(db, "select versionId, placeId from QNPlaceForVersion", [&](sqlite3_stmt* st) {
        auto o = objectOfVersion.find(sqlite3_column_int64(st, 0));
        auto p = placeIndex.find(sqlite3_column_int64(st, 1));
        // A row is ignored if its version is not among the objects read or its place is unknown.
        if (o == objectOfVersion.end() || p == placeIndex.end()) return;
        t.places[p->second].objects.push_back(o->second);
        t.placesOfObject[o->second].push_back(p->second);
    });
    sqlite3_close(db);
    // Each object's places, most specific first, link each level to the next.
    for (std::vector<uint32_t>& of : t.placesOfObject) {
        // Higher types come first. For places of types 1, 3 and 2 the order becomes 3, 2, 1, and
        // the loop below makes the type 3 place a child of type 2, and that one a child of type 1.
        std::sort(of.begin(), of.end(), [&](uint32_t a, uint32_t b) { return types[a] > types[b]; });
        for (size_t i = 0; i + 1 < of.size(); ++i) {
            std::vector<uint32_t>& children = t.places[of[i + 1]].children;
            // Many objects share the same pair of places, so the link is added just once.
            if (std::find(children.begin(), children.end(), of[i]) == children.end()) children.push_back(of[i]);
        }
    }
    // Objects under places are ordered by comparisonKey without options, not by the collation keys
    // in objectKeys, so they need keys of their own.
    std::vector<std::string> placeKeys(t.plain.objects.size());
    for (size_t i = 0; i < t.plain.objects.size(); ++i) placeKeys[i] = platform::comparisonKey(t.plain.objects[i].name);
    for (Group& g : t.places) {
        sortGroups(g.children, t.places);
        sortByKey(g.objects, placeKeys);
    }
}

// The order of the steps matters: all the later ones need the objects, the sorts need objectKeys,
// projects needs the project list made by containers, and faces and places write into vectors
// sized here.
Tree floorLoad(const bench::Library& l) {
    Tree t;
    t.plain = bench::baseline(l);
    const size_t n = t.plain.objects.size();
    t.objectKeys.reserve(n);
    for (const bench::PlainObject& o : t.plain.objects)
        t.objectKeys.push_back(platform::collationKey(o.name, platform::kCompareCaseInsensitive | platform::kCompareNumeric));
    t.placesOfObject.resize(n);
    t.peopleOfObject.resize(n);
    containers(l, t);
    projects(t);
    faces(l, t);
    places(l, t);
    return t;
}

void BM_Floor(benchmark::State& state) {
    const bench::Library& l = bench::library(static_cast<int>(state.range(0)), kSeed);
    size_t groups = 0;
    Instructions ins;
    for (auto _ : state) {
        ins.start();
        Tree t = floorLoad(l);
        ins.stop();
        state.PauseTiming();
        groups = t.folders.size() + t.albums.size() + t.projects.size() + t.people.size() + t.places.size();
        // Frees the whole tree while the timer is paused; at the end of the scope the freeing
        // would be timed.
        t = Tree{};
        state.ResumeTiming();
    }
    state.counters["groups"] = static_cast<double>(groups);
    state.counters["instructions_per_version"] = ins.perUnit(state, static_cast<double>(l.versions));
    // Builds the tree once more in the forked child, where its memory goes away with the process.
    state.counters["peak_bytes"] = peakBytes([&] { benchmark::DoNotOptimize(floorLoad(l)); });
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes{10000, 100000};
    if (const char* big = std::getenv("VE_BENCH_LIBRARY_LOAD_1M"); big && std::string(big) == "1") sizes.push_back(1000000);
    for (int n : sizes) {
        // Real time decides how many passes are run, and the CPU time shown beside it covers the
        // whole process and not just the calling thread.
        benchmark::RegisterBenchmark("BM_WholeLoad", BM_WholeLoad)->Arg(n)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
        benchmark::RegisterBenchmark("BM_Floor", BM_Floor)->Arg(n)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    // An unknown option ends the program here, before a benchmark has asked for a library.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
