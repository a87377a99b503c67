// Binding and stepping a 100,000-id "in (#?)" statement through ZbKPreparedSql
// against the same query on the raw SQLite API, below the bound-value limit
// (the "?" expansion) and above it (zb_list).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ZbKDatabaseManager.h"
#include "ZbKPreparedSql.h"
#include "ZbKResultSet.h"

namespace {

constexpr int kRows = 200000;
constexpr int kIds = 100000;

// Holds the database file, the id list and the raw statement text that the benchmarks share. No
// connection stays open here; each benchmark opens its own.
struct Fixture {
    std::string path;
    platform::Array ids;
    std::string directSql;
    Fixture() {
        path = (std::filesystem::temp_directory_path() / ("bench_prepared_sql_" + std::to_string(getpid()) + ".db")).string();
        std::filesystem::remove(path);
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db,
                     "create table v (modelId integer primary key, rating integer);"
                     "with recursive c(i) as (select 1 union all select i+1 from c where i < 200000)"
                     " insert into v select i, i % 6 from c;",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
        // The last id is 1 + 2 * 99999 = 199999, so each id exists and exactly half of the 200,000
        // rows match.
        for (int i = 0; i < kIds; ++i) ids.emplace_back(static_cast<long long>(1 + 2 * i));  // every other row
        // One placeholder per id, so preparing this needs a connection that allows at least
        // 100,000 bound values.
        directSql = "select modelId, rating from v where modelId in (" + ZbKPreparedSql::questionMarkList(kIds) + ")";
    }
    ~Fixture() { std::filesystem::remove(path); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Prepares, binds, steps and finalizes in each pass, so compiling the long statement is part of
// the time.
void BM_Direct(benchmark::State& state) {
    Fixture& f = fixture();
    sqlite3* db = nullptr;
    sqlite3_open_v2(f.path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    int64_t sum = 0;
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, f.directSql.c_str(), -1, &st, nullptr);
        // SQLite numbers its parameters from 1, hence i + 1.
        for (int i = 0; i < kIds; ++i) sqlite3_bind_int64(st, i + 1, f.ids[static_cast<size_t>(i)].longLongValue());
        while (sqlite3_step(st) == SQLITE_ROW) sum += sqlite3_column_int64(st, 0) + sqlite3_column_int64(st, 1);
        sqlite3_finalize(st);
    }
    benchmark::DoNotOptimize(sum);
    sqlite3_close(db);
}

// A limit of 0 keeps the connection's own bound-value limit; a positive one lowers it.
void runPrepared(benchmark::State& state, int limit) {
    Fixture& f = fixture();
    auto db = ZbKDatabaseManager::initWithPath(f.path);
    db->openAsReadOnly(true);
    // Set before the statement object is made, so the lower limit already holds when it is
    // prepared.
    if (limit > 0) sqlite3_limit(db->db(), SQLITE_LIMIT_VARIABLE_NUMBER, limit);
    auto st = ZbKPreparedSql::initWithDBSqlPrepare(db, "select modelId, rating from v where modelId in (#?)", false);
    // Two levels of array: the outer has one entry per placeholder, and that entry is the whole id
    // list.
    platform::Value args(platform::Array{platform::Value(f.ids)});
    int64_t sum = 0;
    for (auto _ : state) {
        auto rs = st->queryWithArgs(args);
        while (rs->next()) sum += rs->longLongForColumnIndex(0) + rs->longLongForColumnIndex(1);
        rs->close();
    }
    benchmark::DoNotOptimize(sum);
    // Reports the form that actually ran, read from the expanded SQL and not assumed from the
    // limit.
    state.SetLabel(st->expandedSql().find("zb_list") == std::string::npos ? "expanded" : "zb_list");
}

void BM_PreparedBelowLimit(benchmark::State& state) { runPrepared(state, 0); }
// 50,000 is below the 100,000 ids, so one "?" per id cannot fit.
void BM_PreparedAboveLimit(benchmark::State& state) { runPrepared(state, 50000); }

}  // namespace

BENCHMARK(BM_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreparedBelowLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreparedAboveLimit)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
