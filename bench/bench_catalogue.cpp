// Open plus media-object catalogue of sample libraries, against a baseline
// that reads the same rows and columns with the plain sqlite3 API into plain
// structs and joins them by version id. Libraries of 10,000 and 100,000
// versions always; 1,000,000 with VE_BENCH_CATALOGUE_1M=1 (written once, some
// fifty seconds). Libraries are kept in $VE_BENCH_DIR (default /tmp) and reused.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "BenchCounters.h"
#include "CatalogueFloor.h"
#include "QNContainerTables.h"
#include "QNDatabase.h"
#include "SampleLibrary.h"
#include "VEPrismara31Plugin.h"
#include "ZbRidList.h"

namespace {

using bench::Library;
using bench::library;
using bench::Plain;
using bench::baseline;

// ---- Ours: open and catalogue ----

struct Loaded {
    // The snapshot is declared last and so destroyed first, while this pointer still holds the
    // database it refers to.
    QNDatabasePtr db;
    std::unique_ptr<VEPrismara31LoadSnapshot> snapshot;
};

VEPrismara31Plugin& plugin() {
    static auto p = std::make_shared<VEPrismara31Plugin>();
    return *p;
}

// Runs the open and the catalogue in one call, so both are timed. heapAfterOpen, if given, is read
// between the two steps, which lets the caller charge the media objects alone and leave out what
// the open itself allocates.
Loaded openAndCatalogue(const Library& l, size_t* heapAfterOpen = nullptr) {
    Loaded out;
    installContainerTables();
    out.db = QNDatabase::make(l.path);
    if (!out.db->openDatabaseWithOptions(48)) {
        std::fprintf(stderr, "the sample library does not open\n");
        std::exit(1);
    }
    if (heapAfterOpen) *heapAfterOpen = heapInUse();
    out.snapshot = std::make_unique<VEPrismara31LoadSnapshot>();
    out.snapshot->_database = out.db;
    plugin().masterImageList(*out.snapshot);
    return out;
}

// The snapshot holds its own reference to the database, so it is dropped before the database is
// closed and released.
void release(Loaded& l) {
    l.snapshot.reset();
    l.db->closeDatabase();
    l.db.reset();
}

// ---- Baseline: the same reads on the plain API (CatalogueFloor.h) ----

void BM_Catalogue(benchmark::State& state) {
    const Library& l = library(static_cast<int>(state.range(0)));
    size_t objects = 0;
    Instructions ins;
    for (auto _ : state) {
        ins.start();
        Loaded loaded = openAndCatalogue(l);
        // Counting stops before the release, and the timer is paused around it, so teardown enters
        // neither the instructions nor the time.
        ins.stop();
        objects = loaded.snapshot->_masterImageList.size();
        state.PauseTiming();
        release(loaded);
        state.ResumeTiming();
    }
    size_t afterOpen = 0;
    // One more load, untimed and kept alive while the heap is read; those of the loop are already
    // released and would show nothing.
    Loaded held = openAndCatalogue(l, &afterOpen);
    const double bytes = static_cast<double>(heapInUse() - afterOpen);
    state.counters["objects"] = static_cast<double>(objects);
    state.counters["instructions_per_object"] = ins.perUnit(state, static_cast<double>(objects));
    state.counters["bytes_per_object"] = objects ? bytes / static_cast<double>(objects) : 0;
    release(held);
}

void BM_Baseline(benchmark::State& state) {
    const Library& l = library(static_cast<int>(state.range(0)));
    size_t objects = 0;
    Instructions ins;
    for (auto _ : state) {
        ins.start();
        Plain plain = baseline(l);
        ins.stop();
        objects = plain.objects.size();
        state.PauseTiming();
        // Assigning an empty value frees the rows while the timer is paused; left to the end of
        // the scope, the freeing would be timed.
        plain = Plain{};
        state.ResumeTiming();
    }
    const size_t before = heapInUse();
    Plain held = baseline(l);
    state.counters["objects"] = static_cast<double>(objects);
    state.counters["instructions_per_object"] = ins.perUnit(state, static_cast<double>(objects));
    state.counters["bytes_per_object"] = objects ? static_cast<double>(heapInUse() - before) / static_cast<double>(objects) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes{10000, 100000};
    // Just the exact value 1 adds the largest size; an unset variable gives null, which the first
    // test stops before the string is built.
    if (const char* big = std::getenv("VE_BENCH_CATALOGUE_1M"); big && std::string(big) == "1") sizes.push_back(1000000);
    for (int n : sizes) {
        // Each size runs ours and then the baseline. The library is asked for inside the benchmark
        // functions, so a size filtered out on the command line is not prepared.
        benchmark::RegisterBenchmark("BM_Catalogue", BM_Catalogue)->Arg(n)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark("BM_Baseline", BM_Baseline)->Arg(n)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
