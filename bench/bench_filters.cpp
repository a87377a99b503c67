// compareUsingLike against SQLite's own LIKE on the same pattern and text
// pairs, and a registered where clause answered from row-id indexes (by its
// filter directly, and through the entity's query families) against the same
// clause run as SQL, on 100,000 rows.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ZbDatabase.h"
#include "ZbEntity.h"
#include "ZbKDatabaseManager.h"
#include "ZbKResultSet.h"
#include "ZbModelFilter.h"
#include "ZbRidIndex.h"
#include "ZbRidIndexEntity.h"
#include "ZbRidList.h"
#include "compareUsingLike.h"

namespace {

using platform::Array;
using platform::Value;

// ---- LIKE ----

struct Pair {
    // The pattern escapes with a backslash. Both strings are free of null bytes, which matters
    // because BM_LikeMemory passes them as C strings.
    std::string pattern, text;
};

// The in-memory test's usual case: a name against "%<escaped part>%", half
// of them a part of the name itself (in either case), half a part of another.
std::vector<Pair> namePairs() {
    // The fixed seed gives the same pairs on every run, so figures from different builds can be
    // compared.
    std::mt19937 rng(7);
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-%";
    const std::vector<std::string> accents = {"\xC3\xA9", "\xC3\xBC", "\xC3\x85", "\xE2\x80\x94"};
    // The length is in bytes, and about one pick in twelve is an accented character of two or
    // three bytes, so a word can end up to two bytes longer than n.
    auto word = [&](size_t n) {
        std::string w;
        while (w.size() < n) w += rng() % 12 ? std::string(1, letters[rng() % letters.size()]) : accents[rng() % accents.size()];
        return w;
    };
    // Puts a backslash before each percent sign, underscore and backslash, so that they stand for
    // themselves in the pattern: a_5% becomes a\_5\%.
    auto escaped = [](const std::string& s) {
        std::string out;
        for (char c : s) {
            if (c == '%' || c == '_' || c == '\\') out += '\\';
            out += c;
        }
        return out;
    };
    std::vector<Pair> pairs;
    for (int i = 0; i < 10000; ++i) {
        std::string text = word(8 + rng() % 32);
        std::string source = i % 2 ? text : word(8 + rng() % 32);
        // A source has at least 8 bytes, so the modulus is at least 4. The length is 2 to 6 bytes,
        // and substr shortens a part that would run past the end, as with 6 bytes from offset 3 of
        // 8.
        size_t from = rng() % (source.size() / 2), length = 2 + rng() % 5;
        std::string part = source.substr(from, length);
        for (char& c : part) {
            // The cast to unsigned char is needed because toupper is undefined for negative
            // values, which the bytes of accented letters have where char is signed.
            if (rng() & 1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        pairs.push_back({"%" + escaped(part) + "%", text});
    }
    return pairs;
}

// Many wildcards against long texts that nearly match.
std::vector<Pair> wildcardPairs() {
    std::vector<Pair> pairs;
    // The texts are 1000 to 1099 letters long. Those with i divisible by 10 end in b and match, 10
    // in all; the other 90 hold no b, so a matcher that backtracks may try many placements of the
    // wildcards before it gives up.
    for (int i = 0; i < 100; ++i) pairs.push_back({"%a%a%a%a%a%a%b", std::string(1000 + i, 'a') + (i % 10 ? "" : "b")});
    return pairs;
}

// Set 0 is the names and any other number the wildcards. Both sets are built on the first call,
// which the benchmarks make before their timed loops.
const std::vector<Pair>& pairsFor(int set) {
    static const std::vector<Pair> names = namePairs();
    static const std::vector<Pair> wildcards = wildcardPairs();
    return set == 0 ? names : wildcards;
}

const char* setName(int set) { return set == 0 ? "names" : "wildcards"; }

void BM_LikeSqlite(benchmark::State& state) {
    const auto& pairs = pairsFor(static_cast<int>(state.range(0)));
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "create table pairs (p text, t text)", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "insert into pairs values (?, ?)", -1, &insert, nullptr);
    for (const Pair& p : pairs) {
        // SQLITE_STATIC makes SQLite use the bytes in place without a copy. That holds here
        // because the pairs are static and outlive the statement.
        sqlite3_bind_text(insert, 1, p.pattern.data(), static_cast<int>(p.pattern.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, p.text.data(), static_cast<int>(p.text.size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_stmt* count = nullptr;
    // SQL receives a single backslash as the escape character, the same one that namePairs puts
    // into its patterns.
    sqlite3_prepare_v2(db, "select count(*) from pairs where t like p escape '\\'", -1, &count, nullptr);
    int64_t matches = 0;
    for (auto _ : state) {
        // An aggregate without grouping yields one row, so this single step compares all the
        // pairs. The count is read before the reset, which ends the row.
        sqlite3_step(count);
        matches = sqlite3_column_int64(count, 0);
        sqlite3_reset(count);
    }
    sqlite3_finalize(count);
    sqlite3_close(db);
    state.SetLabel(std::string(setName(static_cast<int>(state.range(0)))) + ", " + std::to_string(matches) + " matches");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}

void BM_LikeMemory(benchmark::State& state) {
    const auto& pairs = pairsFor(static_cast<int>(state.range(0)));
    int64_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        for (const Pair& p : pairs) matches += compareUsingLike(p.pattern.c_str(), p.text.c_str());
        benchmark::DoNotOptimize(matches);
    }
    // The label shows the number of matches as BM_LikeSqlite's does, so a disagreement between the
    // two matchers is visible in the output.
    state.SetLabel(std::string(setName(static_cast<int>(state.range(0)))) + ", " + std::to_string(matches) + " matches");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}

// ---- Registered clauses ----

constexpr int kRows = 100000;
// Row i belongs to project i % 100, so the projects are project0 to project99 with 1,000 rows
// each.
constexpr int kProjects = 100;

class VersionEntity : public ZbEntity {
public:
    VersionEntity(std::shared_ptr<ZbKDatabaseManager> m, const std::shared_ptr<ZbDatabase>& db, std::shared_ptr<ZbEntity> side)
        : ZbEntity("Versions", std::move(m), db) {
        setRidIndexEntity(std::move(side));
        addFieldWithType("modelId", kIntegerPrimaryKey);
        // The three columns that the clauses test all carry kRidIndex. BM_ClauseIndexes gives up
        // with an error if a clause's filter cannot use the indexes.
        addFieldWithTypeOptions("projectUuid", kVarchar, kCreateIndex | kRidIndex);
        addFieldWithTypeOptions("isOriginal", kBool, kRidIndex);
        addFieldWithTypeOptions("isInTrash", kBool, kRidIndex);
    }
    void setupFilters() override;
};

// 100,000 versions in 100 projects; one in five is an original, one in
// twenty is in the trash. The row-id indexes are built from the rows.
struct Library {
    std::string dir;
    std::shared_ptr<ZbKDatabaseManager> manager;
    std::shared_ptr<ZbDatabase> db;
    std::shared_ptr<ZbRidIndexEntity> side;
    std::shared_ptr<VersionEntity> versions;
    Library() {
        // mkdtemp writes the final name into its argument, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/bench_filtersXXXXXX";
        dir = mkdtemp(tmpl);
        std::string path = dir + "/Library.db";
        sqlite3* h = nullptr;
        sqlite3_open(path.c_str(), &h);
        // Originals have i % 5 = 0 and trashed rows i % 20 = 7, which implies i % 5 = 2, so no row
        // is both. That leaves 100,000 - 20,000 - 5,000 = 75,000 rows that are neither.
        std::string sql =
            "create table Versions (modelId integer primary key, projectUuid varchar, isOriginal integer, isInTrash integer);"
            "create index Versions_projectUuid on Versions(projectUuid);"
            "create table Versions_RidIndexes (modelId integer primary key, indexName varchar, value varchar, ridIndex blob);"
            "with recursive c(i) as (select 1 union all select i+1 from c where i < " + std::to_string(kRows) + ")"
            " insert into Versions select i, 'project' || (i % " + std::to_string(kProjects) + "), i % 5 = 0, i % 20 = 7 from c;";
        sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(h);
        manager = ZbKDatabaseManager::initWithPath(path);
        manager->openAsReadOnly(true);
        db = std::make_shared<ZbDatabase>();
        db->setReadOnly(true);
        db->setMemoryFilterMaker(&ZbModelFilter::makeMemoryFilterForEntityWhere);
        db->addDatabaseManagerForName(manager, "Library.db");
        side = std::make_shared<ZbRidIndexEntity>("Versions_RidIndexes", manager, db);
        versions = std::make_shared<VersionEntity>(manager, db, side);
        db->addEntityForTable(versions, "Versions");
        versions->didOpenDatabase();
        // The index table is created empty above and the insert fills Versions alone, so the index
        // benchmarks depend on this call.
        versions->repairRidIndexes();
    }
    ~Library() {
        // The database is closed before its directory is deleted.
        manager->close();
        std::filesystem::remove_all(dir);
    }
};

// Built on the first call, ahead of a timed loop, and shared by the clause benchmarks. A run of
// the LIKE benchmarks alone does not create it.
Library& library() {
    static Library l;
    return l;
}

// The text of where is also the key under which the filter is registered, so setupFilters and the
// benchmarks both take it from clauseFor. args holds one element for each placeholder; the one for
// #? is itself an array.
struct Clause {
    const char* where;
    Value args;
};

constexpr int kClauses = 3;

const Clause& clauseFor(int which) {
    // By the rows written above, the clauses select 7,000, 1,000 and 75,000 ids. In the first,
    // project15, project65 and project35 add nothing, since their numbers divide by 5 and all
    // their rows are originals.
    static const Clause clauses[kClauses] = {
        {"projectUuid in (#?) and isOriginal=0 and isInTrash=0",
         Value(Array{Value(Array{Value("project3"), Value("project14"), Value("project15"), Value("project92"), Value("project65"),
                                 Value("project35"), Value("project89"), Value("project79"), Value("project32"), Value("project38")})})},
        {"projectUuid=? and isOriginal=0 and isInTrash=0", Value(Array{Value("project42")})},
        {"isInTrash=0 and isOriginal=0", Value(Array{})},
    };
    return clauses[which];
}

// Defined down here because it needs clauseFor, which follows the class.
void VersionEntity::setupFilters() {
    for (int i = 0; i < kClauses; ++i) registerEntityMemoryFilterForWhere(clauseFor(i).where);
}

void BM_ClauseSql(benchmark::State& state) {
    Library& l = library();
    const Clause& c = clauseFor(static_cast<int>(state.range(0)));
    uint64_t count = 0;
    for (auto _ : state) {
        // A new list for each run, so the count starts from empty.
        ZbRidList ids;
        l.versions->insertIntoRidListIdsForColumnWhereArgs(&ids, ZbModelId, c.where, c.args);
        count = ids.count();
    }
    state.SetLabel(std::string(c.where) + ": " + std::to_string(count) + " ids");
}

void BM_ClauseIndexes(benchmark::State& state) {
    Library& l = library();
    const Clause& c = clauseFor(static_cast<int>(state.range(0)));
    // The filter is made once before the loop, so the timing covers answering the clause and not
    // parsing it.
    ZbModelFilterPtr filter = ZbModelFilter::createFilterForEntityWhere(l.versions, c.where);
    if (!filter || !filter->canUseRidIndex()) {
        state.SkipWithError("the clause is not answered from the indexes");
        return;
    }
    uint64_t count = 0;
    for (auto _ : state) count = filter->idListForArgs(c.args)->count();
    state.SetLabel(std::string(c.where) + ": " + std::to_string(count) + " ids");
}

// The same clause through the entity's families, which find its registered
// filter by the clause text: modelIdList (Arg 0-2) and countOfModels (Arg 3-5).
void BM_ClauseFamily(benchmark::State& state) {
    Library& l = library();
    // The argument carries two choices: 4 means a count, being at least 3, of clause 4 % 3 = 1.
    const bool counts = state.range(0) >= kClauses;
    const Clause& c = clauseFor(static_cast<int>(state.range(0) % kClauses));
    // Without a registered filter the figure would not be that of the path this benchmark is named
    // for, so it stops with an error instead.
    if (!l.versions->entityMemoryFilterForWhere(c.where)) {
        state.SkipWithError("the clause is not registered");
        return;
    }
    uint64_t count = 0;
    for (auto _ : state) {
        count = counts ? l.versions->countOfModelsWhereArgs(c.where, c.args) : l.versions->modelIdListWhereArgs(c.where, c.args)->count();
    }
    state.SetLabel(std::string(counts ? "count " : "ids ") + c.where + ": " + std::to_string(count));
}

// The yardstick of the count: "select count(*)" of the clause.
void BM_ClauseSqlCount(benchmark::State& state) {
    Library& l = library();
    const Clause& c = clauseFor(static_cast<int>(state.range(0) % kClauses));
    // The statement is made once, outside the timing. Arguments 3 to 5 reduce to clauses 0 to 2,
    // so each run lines up with the count run of BM_ClauseFamily that has the same number.
    ZbPreparedSqlPtr select = l.versions->sqlForSelectWhere("count(*)", std::string(c.where));
    int64_t count = 0;
    for (auto _ : state) {
        ZbKResultSetPtr rs = select->queryWithArgsCanceler(c.args, nullptr);
        if (rs && rs->next()) count = rs->longLongForColumnIndex(0);
        // Each run closes its result set before the same statement is queried again.
        if (rs) rs->close();
    }
    state.SetLabel(std::string("count ") + c.where + ": " + std::to_string(count));
}

}  // namespace

BENCHMARK(BM_LikeSqlite)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LikeMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClauseSql)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClauseIndexes)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
// Both ends of the range are included: 0 to 2 list ids and 3 to 5 count.
BENCHMARK(BM_ClauseFamily)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClauseSqlCount)->DenseRange(3, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
