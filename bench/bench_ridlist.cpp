// Row-id lists against CRoaring, measured in the same run.
//
// Shapes: dense (whole-table ids with 10% holes), medium (1 id in 8 of the
// range), sparse (1 id in 1000); sizes 100,000 and 1,000,000 ids. Every
// benchmark is registered twice, "Zb" and "Roaring", with the same data.
// bench/README.md has the ratios and how to read them.

#include <benchmark/benchmark.h>
#include <roaring/roaring.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "ZbRidIter.h"
#include "ZbRidList.h"

namespace {

// The values index kShapeNames and travel as the first benchmark argument, so both lists must keep
// the same order.
enum Shape { kDense = 0, kMedium = 1, kSparse = 2 };
const char* const kShapeNames[] = {"dense", "medium", "sparse"};

// Ascending ids of one shape; `salt` gives a second, different set of the
// same shape for the two-list operations.
const std::vector<uint32_t>& ids(int shape, int64_t n, int salt = 0) {
    // Each set is generated once and kept. Map nodes do not move, so the returned references stay
    // valid while further sets are added.
    static std::map<std::tuple<int, int64_t, int>, std::vector<uint32_t>> cache;
    auto key = std::make_tuple(shape, n, salt);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    // The seed depends only on the arguments, which gives the same ids in each run.
    std::mt19937_64 rng(static_cast<uint64_t>(shape * 1000 + salt * 7 + n));
    std::vector<uint32_t> v;
    v.reserve(static_cast<size_t>(n));
    // For the dense shape this is the one-in-ten drop rate; for the other two it is the average
    // distance between ids.
    uint32_t stride = shape == kDense ? 10 : shape == kMedium ? 8 : 1000;
    uint32_t id = 1;
    while (static_cast<int64_t>(v.size()) < n) {
        if (shape == kDense) {
            if (rng() % stride) v.push_back(id);  // 9 in 10 kept
            ++id;
        } else {
            // Medium gaps run from 1 to 15 with mean 8, sparse gaps from 1 to 1999 with mean 1000.
            // Every gap is at least 1, so the ids ascend without duplicates, and a million sparse
            // ids stay below 2,000,000,002, within uint32_t.
            id += 1 + static_cast<uint32_t>(rng() % (2 * stride - 1));  // mean gap `stride`
            v.push_back(id);
        }
    }
    return cache.emplace(key, std::move(v)).first->second;
}

// The same ids as ids() in random order. The fixed shuffle seed means both libraries insert in the
// same sequence.
const std::vector<uint32_t>& shuffled(int shape, int64_t n) {
    static std::map<std::pair<int, int64_t>, std::vector<uint32_t>> cache;
    auto key = std::make_pair(shape, n);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    std::vector<uint32_t> v = ids(shape, n);
    std::shuffle(v.begin(), v.end(), std::mt19937_64(42));
    return cache.emplace(key, std::move(v)).first->second;
}

// Builds the list through setRid one id at a time, in ascending order; benchmarks call it ahead of
// their timed loop.
std::shared_ptr<ZbRidList> zbList(int shape, int64_t n, int salt = 0) {
    auto l = std::make_shared<ZbRidList>();
    for (uint32_t r : ids(shape, n, salt)) l->setRid(r);
    return l;
}

// Owns one bitmap and frees it on destruction. Copying is deleted because two owners would free
// the same bitmap; as that also rules out moving, roaringOf() returns a unique_ptr.
struct Roaring {
    roaring_bitmap_t* r;
    explicit Roaring(roaring_bitmap_t* r) : r(r) {}
    Roaring(const Roaring&) = delete;
    ~Roaring() { roaring_bitmap_free(r); }
};

std::unique_ptr<Roaring> roaringOf(int shape, int64_t n, int salt = 0) {
    const auto& v = ids(shape, n, salt);
    auto b = std::make_unique<Roaring>(roaring_bitmap_create());
    roaring_bitmap_add_many(b->r, v.size(), v.data());
    // Converts containers to run form where that is smaller, so the comparison uses CRoaring's
    // compact layout.
    roaring_bitmap_run_optimize(b->r);
    return b;
}

// Reads the shape from argument 0 and the id count from argument 1. Items processed is passes
// times ids, so the reported rate is ids per second.
void label(benchmark::State& state) {
    state.SetLabel(kShapeNames[state.range(0)]);
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

// ---------------------------------------------------------------- build

void BM_BuildAscending_Zb(benchmark::State& state) {
    const auto& v = ids(static_cast<int>(state.range(0)), state.range(1));
    for (auto _ : state) {
        // A fresh list per pass; its destruction at the end of the pass falls inside the timed
        // region, as it does for the bitmap in the Roaring twin.
        ZbRidList l;
        for (uint32_t r : v) l.setRid(r);
        benchmark::DoNotOptimize(l.count());
    }
    label(state);
}
// Adds ids singly to match setRid, not with the bulk call that roaringOf() uses.
void BM_BuildAscending_Roaring(benchmark::State& state) {
    const auto& v = ids(static_cast<int>(state.range(0)), state.range(1));
    for (auto _ : state) {
        Roaring b(roaring_bitmap_create());
        for (uint32_t r : v) roaring_bitmap_add(b.r, r);
        benchmark::DoNotOptimize(roaring_bitmap_get_cardinality(b.r));
    }
    label(state);
}

// The same loop as the ascending build, but fed the shuffled ids, so inserts land anywhere in the
// list.
void BM_BuildRandom_Zb(benchmark::State& state) {
    const auto& v = shuffled(static_cast<int>(state.range(0)), state.range(1));
    for (auto _ : state) {
        ZbRidList l;
        for (uint32_t r : v) l.setRid(r);
        benchmark::DoNotOptimize(l.count());
    }
    label(state);
}
void BM_BuildRandom_Roaring(benchmark::State& state) {
    const auto& v = shuffled(static_cast<int>(state.range(0)), state.range(1));
    for (auto _ : state) {
        Roaring b(roaring_bitmap_create());
        for (uint32_t r : v) roaring_bitmap_add(b.r, r);
        benchmark::DoNotOptimize(roaring_bitmap_get_cardinality(b.r));
    }
    label(state);
}

// ---------------------------------------------------------------- membership

// Probes: the ids of the set in random order interleaved with ids from the
// same range that are mostly absent.
const std::vector<uint32_t>& probes(int shape, int64_t n) {
    static std::map<std::pair<int, int64_t>, std::vector<uint32_t>> cache;
    auto key = std::make_pair(shape, n);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    const auto& s = shuffled(shape, n);
    // ids() ascends, so its last element is the largest.
    uint32_t top = ids(shape, n).back();
    std::mt19937_64 rng(7);
    std::vector<uint32_t> p;
    // Odd positions take an id from the set and are certain hits; even positions take a random
    // value from 0 to top - 1. There are n probes in all, which matches the item count in label().
    // In the dense shape about nine in ten of the random values are present as well.
    for (size_t k = 0; k < s.size(); ++k) p.push_back(k % 2 ? s[k] : static_cast<uint32_t>(rng() % top));
    return cache.emplace(key, std::move(p)).first->second;
}

void BM_Membership_Zb(benchmark::State& state) {
    auto l = zbList(static_cast<int>(state.range(0)), state.range(1));
    const auto& p = probes(static_cast<int>(state.range(0)), state.range(1));
    for (auto _ : state) {
        size_t hits = 0;
        // Summing the hits gives the lookups a result that is used, so they cannot be optimized
        // away.
        for (uint32_t r : p) hits += l->isSet(r);
        benchmark::DoNotOptimize(hits);
    }
    label(state);
}
void BM_Membership_Roaring(benchmark::State& state) {
    auto b = roaringOf(static_cast<int>(state.range(0)), state.range(1));
    const auto& p = probes(static_cast<int>(state.range(0)), state.range(1));
    for (auto _ : state) {
        size_t hits = 0;
        for (uint32_t r : p) hits += roaring_bitmap_contains(b->r, r);
        benchmark::DoNotOptimize(hits);
    }
    label(state);
}

// ---------------------------------------------------------------- set algebra
// Each iteration copies the receiver, combines in place and counts the result.

template <int Op>
void BM_Algebra_Zb(benchmark::State& state) {
    auto a = zbList(static_cast<int>(state.range(0)), state.range(1));
    // Salt 1 yields a second set of the same shape and size but with other ids; combining a list
    // with itself would be a special case.
    auto b = zbList(static_cast<int>(state.range(0)), state.range(1), 1);
    for (auto _ : state) {
        // The operations change their receiver, so each pass works on a copy, and the copying is
        // part of the time on both sides.
        auto c = a->copy();
        if (Op == 0) c->orRids(b.get());
        if (Op == 1) c->andRids(b.get());
        if (Op == 2) c->diffRids(b.get());
        benchmark::DoNotOptimize(c->count());
    }
    label(state);
}
// Op selects the operation with the same numbers as the Zb template: 0 union, 1 intersection, 2
// difference of the first minus the second.
template <int Op>
void BM_Algebra_Roaring(benchmark::State& state) {
    auto a = roaringOf(static_cast<int>(state.range(0)), state.range(1));
    auto b = roaringOf(static_cast<int>(state.range(0)), state.range(1), 1);
    for (auto _ : state) {
        Roaring c(roaring_bitmap_copy(a->r));
        if (Op == 0) roaring_bitmap_or_inplace(c.r, b->r);
        if (Op == 1) roaring_bitmap_and_inplace(c.r, b->r);
        if (Op == 2) roaring_bitmap_andnot_inplace(c.r, b->r);
        benchmark::DoNotOptimize(roaring_bitmap_get_cardinality(c.r));
    }
    label(state);
}
// Plain functions around the templates give the PAIR macro names it can paste together.
void BM_Union_Zb(benchmark::State& s) { BM_Algebra_Zb<0>(s); }
void BM_Union_Roaring(benchmark::State& s) { BM_Algebra_Roaring<0>(s); }
void BM_Intersection_Zb(benchmark::State& s) { BM_Algebra_Zb<1>(s); }
void BM_Intersection_Roaring(benchmark::State& s) { BM_Algebra_Roaring<1>(s); }
void BM_Difference_Zb(benchmark::State& s) { BM_Algebra_Zb<2>(s); }
void BM_Difference_Roaring(benchmark::State& s) { BM_Algebra_Roaring<2>(s); }

// ---------------------------------------------------------------- iteration

void BM_IterateCallback_Zb(benchmark::State& state) {
    auto l = zbList(static_cast<int>(state.range(0)), state.range(1));
    for (auto _ : state) {
        uint64_t sum = 0;
        l->forEachRid([&](uint64_t r) { sum += r; });
        benchmark::DoNotOptimize(sum);
    }
    label(state);
}
// Callback for roaring_iterate: p points to the running uint64_t sum, and returning true keeps the
// iteration going, where false would stop it.
bool addTo(uint32_t v, void* p) {
    *static_cast<uint64_t*>(p) += v;
    return true;
}
void BM_IterateCallback_Roaring(benchmark::State& state) {
    auto b = roaringOf(static_cast<int>(state.range(0)), state.range(1));
    for (auto _ : state) {
        uint64_t sum = 0;
        roaring_iterate(b->r, addTo, &sum);
        benchmark::DoNotOptimize(sum);
    }
    label(state);
}

// The cursor that keeps its place while the list changes.
void BM_IterateCursor_Zb(benchmark::State& state) {
    auto l = zbList(static_cast<int>(state.range(0)), state.range(1));
    for (auto _ : state) {
        // A new cursor per pass starts again from the beginning; nextRid fills r before the loop
        // body reads it.
        ZbRidIter it(l);
        uint64_t sum = 0, r;
        while (it.nextRid(r)) sum += r;
        benchmark::DoNotOptimize(sum);
    }
    label(state);
}
void BM_IterateCursor_Roaring(benchmark::State& state) {
    auto b = roaringOf(static_cast<int>(state.range(0)), state.range(1));
    for (auto _ : state) {
        roaring_uint32_iterator_t it;
        // Places the iterator on the first id, or leaves has_value false for an empty bitmap, so
        // the loop can test before it reads.
        roaring_init_iterator(b->r, &it);
        uint64_t sum = 0;
        while (it.has_value) {
            sum += it.current_value;
            roaring_advance_uint32_iterator(&it);
        }
        benchmark::DoNotOptimize(sum);
    }
    label(state);
}

// ---------------------------------------------------------------- blob

void BM_Encode_Zb(benchmark::State& state) {
    auto l = zbList(static_cast<int>(state.range(0)), state.range(1));
    size_t bytes = 0;
    for (auto _ : state) {
        platform::Data d = l->encodeAsData();
        // Each pass encodes the same list, so the size kept from the last one stands for all of
        // them.
        bytes = d.size();
        benchmark::DoNotOptimize(d.data());
    }
    label(state);
    state.counters["bytes"] = static_cast<double>(bytes);
}
void BM_Encode_Roaring(benchmark::State& state) {
    auto b = roaringOf(static_cast<int>(state.range(0)), state.range(1));
    size_t bytes = 0;
    for (auto _ : state) {
        // The buffer is allocated inside the loop, since encodeAsData() on the other side also
        // produces a new Data in each pass.
        std::vector<char> d(roaring_bitmap_portable_size_in_bytes(b->r));
        bytes = roaring_bitmap_portable_serialize(b->r, d.data());
        benchmark::DoNotOptimize(d.data());
    }
    label(state);
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_Decode_Zb(benchmark::State& state) {
    // Encoded once before the loop; the list itself is a temporary, and only its blob is kept for
    // the decoding passes.
    platform::Data d = zbList(static_cast<int>(state.range(0)), state.range(1))->encodeAsData();
    for (auto _ : state) {
        auto l = ZbRidList::initWithData(&d);
        benchmark::DoNotOptimize(l.get());
    }
    label(state);
}
void BM_Decode_Roaring(benchmark::State& state) {
    auto b = roaringOf(static_cast<int>(state.range(0)), state.range(1));
    std::vector<char> d(roaring_bitmap_portable_size_in_bytes(b->r));
    roaring_bitmap_portable_serialize(b->r, d.data());
    for (auto _ : state) {
        // The length passed in bounds how far the decoder may read. The wrapper frees the bitmap
        // within the pass, so release is timed along with decoding.
        Roaring c(roaring_bitmap_portable_deserialize_safe(d.data(), d.size()));
        benchmark::DoNotOptimize(c.r);
    }
    label(state);
}

// ---------------------------------------------------------------- batches
// Takes the whole set apart in batches of the 2,500 lowest ids.

void BM_Batches_Zb(benchmark::State& state) {
    auto l = zbList(static_cast<int>(state.range(0)), state.range(1));
    for (auto _ : state) {
        // extractBatch takes ids out of the list it is called on, so a copy is consumed and l
        // stays whole for the next pass. The copy is timed.
        auto work = l->copy();
        size_t n = 0;
        while (!work->isEmpty()) n += work->extractBatch(2500)->count();
        benchmark::DoNotOptimize(n);
    }
    label(state);
}
// Rebuilds extractBatch from CRoaring calls: read the lowest ids, make a bitmap of them, remove
// them from the work copy. 100,000 ids take 40 rounds and 1,000,000 take 400.
void BM_Batches_Roaring(benchmark::State& state) {
    auto b = roaringOf(static_cast<int>(state.range(0)), state.range(1));
    std::vector<uint32_t> buf(2500);
    for (auto _ : state) {
        Roaring work(roaring_bitmap_copy(b->r));
        size_t n = 0;
        while (!roaring_bitmap_is_empty(work.r)) {
            roaring_uint32_iterator_t it;
            // Made anew in each round, because the removal below changes the bitmap the iterator
            // points into.
            roaring_init_iterator(work.r, &it);
            // Reads up to 2,500 ids in ascending order; the loop condition guarantees at least
            // one, so buf[got - 1] is a valid index.
            uint32_t got = roaring_read_uint32_iterator(&it, buf.data(), 2500);
            Roaring batch(roaring_bitmap_of_ptr(got, buf.data()));
            // The ids read are the lowest in the bitmap with none skipped, so clearing the closed
            // range from first to last removes exactly those.
            roaring_bitmap_remove_range_closed(work.r, buf[0], buf[got - 1]);
            n += roaring_bitmap_get_cardinality(batch.r);
        }
        benchmark::DoNotOptimize(n);
    }
    label(state);
}

// Registers three shapes at two sizes, six runs per benchmark. The argument order, shape and then
// count, is what label() and the benchmarks read back.
void shapes(benchmark::internal::Benchmark* b) {
    for (int64_t n : {100000, 1000000})
        for (int s : {kDense, kMedium, kSparse}) b->Args({s, n});
    b->Unit(benchmark::kMicrosecond);
}

// Random single inserts into a sparse list move chunks of 144 bytes each:
// quadratic, so only the smaller sparse size runs (see README).
void randomShapes(benchmark::internal::Benchmark* b) {
    for (int64_t n : {100000, 1000000})
        for (int s : {kDense, kMedium, kSparse})
            if (!(s == kSparse && n == 1000000)) b->Args({s, n});
    b->Unit(benchmark::kMicrosecond);
}

}  // namespace

// Registers both twins of a name with the same arguments, so each needs a _Zb and a _Roaring
// function. The expansion ends in a semicolon, which is why the uses below have none.
#define PAIR(name)                                \
    BENCHMARK(BM_##name##_Zb)->Apply(shapes);     \
    BENCHMARK(BM_##name##_Roaring)->Apply(shapes);

PAIR(BuildAscending)
BENCHMARK(BM_BuildRandom_Zb)->Apply(randomShapes);
// Registered by hand like its Zb twin, because PAIR would apply shapes and bring back the large
// sparse run.
BENCHMARK(BM_BuildRandom_Roaring)->Apply(randomShapes);
PAIR(Membership)
PAIR(Union)
PAIR(Intersection)
PAIR(Difference)
PAIR(IterateCallback)
PAIR(IterateCursor)
PAIR(Encode)
PAIR(Decode)
PAIR(Batches)

BENCHMARK_MAIN();
