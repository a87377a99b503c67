// Cold loads of a 20-column table through the entity's models query against
// the same columns read with the plain sqlite3 API into reserved structs (the
// floor): load time, release time and the memory each row holds.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BenchCounters.h"
#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbEntity.h"
#include "ZbKDatabaseManager.h"
#include "ZbTableEntity.h"
#include "ZbUuidModel.h"

namespace {

using platform::Data;
using platform::Date;
using platform::Value;

// One row as a table class would keep it: the kinds the column bindings answer.
class BenchItem : public ZbUuidModel {
public:
    // Supplies the staticClass() declaration whose body follows the class, so the two have to stay
    // paired.
    PLATFORM_DECLARE_CLASS()

    void cacheName(std::optional<std::string> v) { lockedSet(m_name, std::move(v)); }
    // Repeated texts, one shared copy of each.
    void cacheKind(platform::SharedString v) { lockedSet(m_kind, std::move(v)); }
    // The fixture writes only 60 different paths, because year and month depend on i % 20 and i %
    // 12 alone, so a large load shares each string many times over.
    void cacheFolderPath(platform::SharedString v) { lockedSet(m_folderPath, std::move(v)); }
    void cacheCaption(std::optional<std::string> v) { lockedSet(m_caption, std::move(v)); }
    void cacheRating(int64_t v) { lockedSet(m_rating, v); }
    void cacheWidth(int32_t v) { lockedSet(m_width, v); }
    void cacheHeight(int32_t v) { lockedSet(m_height, v); }
    // Takes a Value where width and height take plain integers: every odd row of the fixture holds
    // null here, which an int32_t could not tell from 0.
    void cacheOrientation(Value v) { lockedSet(m_orientation, std::move(v)); }
    void cacheIsHidden(bool v) { lockedSet(m_isHidden, v); }
    void cacheIsFlagged(bool v) { lockedSet(m_isFlagged, v); }
    void cacheLatitude(Value v) { lockedSet(m_latitude, std::move(v)); }
    // A plain double is enough, unlike latitude, because the fixture writes a number in every row.
    void cacheLongitude(double v) { lockedSet(m_longitude, v); }
    void cacheAspectRatio(double v) { lockedSet(m_aspectRatio, v); }
    void cacheImageDate(std::optional<Date> v) { lockedSet(m_imageDate, v); }
    void cacheEditInterval(double v) { lockedSet(m_editInterval, v); }
    void cacheFileSize(int64_t v) { lockedSet(m_fileSize, v); }
    void cacheThumbHash(std::optional<Data> v) { lockedSet(m_thumbHash, std::move(v)); }
    void cacheVersion(int32_t v) { lockedSet(m_version, v); }

    // Both getters return by value through lockedGet, the reading side of the lockedSet calls
    // above, so a caller holds its own copy.
    std::optional<std::string> name() const { return lockedGet(m_name); }
    int64_t fileSize() const { return lockedGet(m_fileSize); }

private:
    std::optional<std::string> m_name;
    platform::SharedString m_kind;
    platform::SharedString m_folderPath;
    std::optional<std::string> m_caption;
    int64_t m_rating = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    Value m_orientation;
    Value m_latitude;
    double m_longitude = 0;
    double m_aspectRatio = 0;
    std::optional<Date> m_imageDate;
    double m_editInterval = 0;
    int64_t m_fileSize = 0;
    std::optional<Data> m_thumbHash;
    int32_t m_version = 0;
    bool m_isHidden = false;
    bool m_isFlagged = false;
};

// Builds the descriptor on the first call and keeps it in a function-local static, so later calls
// return the same object. The base class descriptor is fetched first, as the parent. Only name and
// fileSize are registered as getters; the other columns reach the object through the entity's
// bindings.
const platform::ClassDescriptor& BenchItem::staticClass() {
    static const platform::ClassDescriptor& d = platform::ClassBuilder<BenchItem>("BenchItem", &ZbUuidModel::staticClass())
                                                    .getter<&BenchItem::name>("name")
                                                    .getter<&BenchItem::fileSize>("fileSize")
                                                    .build();
    return d;
}

class BenchItemEntity : public ZbTableEntity<BenchItem> {
public:
    // Adds the 20 columns of the Items table in table order. floorLoad() reads its columns by
    // fixed position, 0 for modelId up to 19 for version, from a select built on this entity's
    // field list. Adding, removing or moving a field here therefore means changing the create
    // table text, the insert and those positions as well.
    BenchItemEntity(std::shared_ptr<ZbKDatabaseManager> m, const std::shared_ptr<ZbDatabase>& db) : ZbTableEntity("Items", std::move(m), db) {
        // The key is the one column added without a binding; each of the others names the setter
        // that takes its value.
        addFieldWithType("modelId", kIntegerPrimaryKey);
        // cacheUuid is not declared in BenchItem, it comes from the ZbUuidModel base.
        addFieldWithTypeOptions("uuid", kVarchar, kCreateIndex, zbBindText<&BenchItem::cacheUuid>());
        addFieldWithTypeOptions("name", kVarchar, 0, zbBindText<&BenchItem::cacheName>());
        // kind and folderPath use the interned binding, so their setters take a SharedString where
        // name and caption take an optional string of their own.
        addFieldWithTypeOptions("kind", kVarchar, 0, zbBindInternedText<&BenchItem::cacheKind>());
        addFieldWithTypeOptions("folderPath", kVarchar, 0, zbBindInternedText<&BenchItem::cacheFolderPath>());
        addFieldWithTypeOptions("caption", kVarchar, 0, zbBindText<&BenchItem::cacheCaption>());
        addFieldWithTypeOptions("rating", kInteger, 0, zbBindInt64<&BenchItem::cacheRating>());
        addFieldWithTypeOptions("width", kInteger, 0, zbBindInt32<&BenchItem::cacheWidth>());
        addFieldWithTypeOptions("height", kInteger, 0, zbBindInt32<&BenchItem::cacheHeight>());
        // orientation and latitude use the "AsNumber" types with Value setters, the two numeric
        // columns that are null in half of the rows.
        addFieldWithTypeOptions("orientation", kIntegerAsNumber, 0, zbBindIntNumber<&BenchItem::cacheOrientation>());
        addFieldWithTypeOptions("isHidden", kBool, 0, zbBindBool<&BenchItem::cacheIsHidden>());
        addFieldWithTypeOptions("isFlagged", kBool, 0, zbBindBool<&BenchItem::cacheIsFlagged>());
        addFieldWithTypeOptions("latitude", kDecimalAsNumber, 0, zbBindDoubleNumber<&BenchItem::cacheLatitude>());
        addFieldWithTypeOptions("longitude", kDecimal, 0, zbBindDouble<&BenchItem::cacheLongitude>());
        addFieldWithTypeOptions("aspectRatio", kDecimal, 0, zbBindDouble<&BenchItem::cacheAspectRatio>());
        addFieldWithTypeOptions("imageDate", kTimestamp, 0, zbBindDate<&BenchItem::cacheImageDate>());
        // Both this column and imageDate are declared timestamp in the table, yet this one is
        // delivered as a bare double and imageDate as an optional Date.
        addFieldWithTypeOptions("editInterval", kTimestampAsTimeInterval, 0, zbBindInterval<&BenchItem::cacheEditInterval>());
        addFieldWithTypeOptions("fileSize", kInteger, 0, zbBindInt64<&BenchItem::cacheFileSize>());
        addFieldWithTypeOptions("thumbHash", kDataBlob, 0, zbBindData<&BenchItem::cacheThumbHash>());
        addFieldWithTypeOptions("version", kInteger, 0, zbBindInt32<&BenchItem::cacheVersion>());
        setModelClass(&BenchItem::staticClass());
    }
};

// The floor's row: the same columns in plain types.
struct FloorRow {
    int64_t modelId = 0;
    std::string uuid;
    std::string name;
    std::string kind;
    std::string folderPath;
    // Optionals mark the columns where floorLoad() tells null from a value: caption, orientation,
    // latitude and imageDate.
    std::optional<std::string> caption;
    int64_t rating = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::optional<int64_t> orientation;
    std::optional<double> latitude;
    double longitude = 0;
    double aspectRatio = 0;
    std::optional<double> imageDate;
    double editInterval = 0;
    int64_t fileSize = 0;
    // Stays empty for a null blob, so null and zero length look the same here.
    std::vector<uint8_t> thumbHash;
    int32_t version = 0;
    bool isHidden = false;
    bool isFlagged = false;
};

// Copies a text column, answering an empty string for null. The text is fetched before its length,
// because sqlite3_column_bytes reports the size of the form the last conversion produced. Using
// that length instead of a terminator keeps embedded zero bytes.
std::string text(sqlite3_stmt* st, int c) {
    const unsigned char* t = sqlite3_column_text(st, c);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st, c))) : std::string();
}

// A database file of `rows` rows, its library objects and a plain connection.
struct Fixture {
    // Writes the file through a connection of its own, closes it, then opens the two readers being
    // compared: the manager with its entity, and a plain connection with a prepared select. All of
    // this happens before any timed loop, since the benchmarks fetch their fixture first.
    explicit Fixture(int rows) : rows(rows) {
        // Process id and row count are both in the name, so parallel runs and the fixtures of
        // different sizes do not share a file.
        path = (std::filesystem::temp_directory_path() / ("bench_load_" + std::to_string(getpid()) + "_" + std::to_string(rows) + ".db")).string();
        // With a leftover file, create table would fail and sqlite3_exec would stop there, before
        // the insert.
        std::filesystem::remove(path);
        sqlite3* w = nullptr;
        sqlite3_open(path.c_str(), &w);
        // Mixed kinds: repeated short and long texts (interned), nulls in a
        // third to a half of some columns, 16-byte blobs in most rows.
        std::string sql =
            "create table Items (modelId integer primary key, uuid varchar, name varchar, kind varchar, folderPath varchar, caption varchar,"
            " rating integer, width integer, height integer, orientation integer, isHidden integer, isFlagged integer, latitude real,"
            " longitude real, aspectRatio real, imageDate timestamp, editInterval timestamp, fileSize integer, thumbHash blob, version integer);"
            "with recursive c(i) as (select 1 union all select i+1 from c where i < " +
            std::to_string(rows) +
            ")"
            " insert into Items select i, printf('u%021d', i * 7919), printf('IMG_%06d.JPG', i),"
            " case i % 4 when 0 then 'public.jpeg' when 1 then 'public.heic' when 2 then 'com.raw-image' else 'public.png' end,"
            " printf('/Volumes/Photographs/Masters/%d/%02d/Imported batch', 2000 + i % 20, i % 12),"
            " case when i % 3 = 0 then printf('Caption of item %d', i) end,"
            " i % 6, 4000 + i % 100, 3000 + i % 50, case when i % 2 = 0 then 1 + i % 8 end, i % 7 = 0, i % 11 = 0,"
            " case when i % 2 = 1 then 45.0 + i * 1e-6 end, 7.0 + i * 1e-6, 1.5, 500000000.0 + i, 600000000.0 + i, 1000000 + i * 13,"
            " case when i % 5 <> 0 then randomblob(16) end, 1 + i % 3 from c;";
        // Runs both statements in one call; the insert is a single statement and so a single
        // transaction. Row 6, for example, gets kind 'com.raw-image' (6 % 4 = 2), folder 2006/06,
        // a caption (6 % 3 = 0), orientation 1 + 6 % 8 = 7, a null latitude because 6 is even, and
        // a 16-byte blob because 6 % 5 is not 0.
        sqlite3_exec(w, sql.c_str(), nullptr, nullptr, nullptr);
        // The writer is gone before the read-only connections open, so no load runs beside it.
        sqlite3_close(w);

        manager = ZbKDatabaseManager::initWithPath(path);
        manager->openAsReadOnly(true);
        db = std::make_shared<ZbDatabase>();
        db->setReadOnly(true);
        db->addDatabaseManagerForName(manager, "bench.db");
        // The entity gets the same manager and database objects that were just joined, and is then
        // registered under the descriptor it names as its model class.
        entity = std::make_shared<BenchItemEntity>(manager, db);
        db->addEntityForClass(entity, &BenchItem::staticClass());

        // A second connection gives the floor its own page cache and statement, apart from the
        // manager's.
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
        // Taking the column list from the entity keeps the floor on the entity's columns;
        // floorLoad() counts on it following the order of the constructor above.
        std::string select = "select " + entity->autoLoadFieldList() + " from Items";
        // Prepared once and reset after each load, so the cost of compiling the SQL stays out of
        // the floor's figures.
        sqlite3_prepare_v2(raw, select.c_str(), -1, &floorSelect, nullptr);
    }
    // The statement has to be finalized before its connection closes, as sqlite3_close refuses
    // with SQLITE_BUSY while one is outstanding. The file goes last, after both connections.
    // Fixtures live in a static map, so this runs at program exit.
    ~Fixture() {
        entity->uncacheAllModels();
        sqlite3_finalize(floorSelect);
        sqlite3_close(raw);
        manager->close();
        std::filesystem::remove(path);
    }

    // Steps the prepared select through the whole table and copies each row into a FloorRow.
    std::vector<FloorRow> floorLoad() {
        std::vector<FloorRow> out;
        // Reserving for the known row count keeps vector growth and the moves it causes out of the
        // measurement.
        out.reserve(static_cast<size_t>(rows));
        sqlite3_stmt* st = floorSelect;
        while (sqlite3_step(st) == SQLITE_ROW) {
            FloorRow& r = out.emplace_back();
            r.modelId = sqlite3_column_int64(st, 0);
            r.uuid = text(st, 1);
            r.name = text(st, 2);
            r.kind = text(st, 3);
            r.folderPath = text(st, 4);
            // The type is asked before the value is read, because SQLite leaves the type undefined
            // once a conversion has taken place. The check keeps a null caption apart from an
            // empty one.
            if (sqlite3_column_type(st, 5) != SQLITE_NULL) r.caption = text(st, 5);
            r.rating = sqlite3_column_int64(st, 6);
            r.width = sqlite3_column_int(st, 7);
            r.height = sqlite3_column_int(st, 8);
            // Without the check a null would be read as 0.
            if (sqlite3_column_type(st, 9) != SQLITE_NULL) r.orientation = sqlite3_column_int64(st, 9);
            r.isHidden = sqlite3_column_int(st, 10) != 0;
            r.isFlagged = sqlite3_column_int(st, 11) != 0;
            if (sqlite3_column_type(st, 12) != SQLITE_NULL) r.latitude = sqlite3_column_double(st, 12);
            r.longitude = sqlite3_column_double(st, 13);
            r.aspectRatio = sqlite3_column_double(st, 14);
            // A column declared timestamp has numeric affinity, so SQLite stores a value such as
            // 500000006.0 as an integer; reading it as double converts it back.
            if (sqlite3_column_type(st, 15) != SQLITE_NULL) r.imageDate = sqlite3_column_double(st, 15);
            r.editInterval = sqlite3_column_double(st, 16);
            r.fileSize = sqlite3_column_int64(st, 17);
            // The pointer is null for a null column and for a zero-length blob alike, and then
            // thumbHash is left empty.
            const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(st, 18));
            if (blob) r.thumbHash.assign(blob, blob + sqlite3_column_bytes(st, 18));
            r.version = sqlite3_column_int(st, 19);
        }
        // Rewinds the statement for the next load and ends its read of the database.
        sqlite3_reset(st);
        return out;
    }

    int rows;
    std::string path;
    std::shared_ptr<ZbKDatabaseManager> manager;
    std::shared_ptr<ZbDatabase> db;
    std::shared_ptr<BenchItemEntity> entity;
    sqlite3* raw = nullptr;
    sqlite3_stmt* floorSelect = nullptr;
};

// Keeps one fixture per row count, built on first request and held until exit. The library may
// call a benchmark function several times while it settles on an iteration count, and several
// benchmarks use the same sizes, so without the map the file would be rebuilt each time.
Fixture& fixture(int rows) {
    static std::map<int, std::unique_ptr<Fixture>> all;
    auto& f = all[rows];
    if (!f) f = std::make_unique<Fixture>(rows);
    return *f;
}


// Heap held per row by what `load` answers, after one warm-up run (statement
// caches, page cache and interned strings filled).
template <class Load, class Release>
double bytesPerRow(int rows, Load load, Release release) {
    release(load());
    // Read only after the warm-up result has been released, so that memory is not part of the
    // baseline.
    size_t before = heapInUse();
    // Has to stay alive until the second heap reading. If the heap grew by 5,000,000 bytes for
    // 10,000 rows, the answer would be 500.
    auto held = load();
    double perRow = static_cast<double>(heapInUse() - before) / rows;
    release(std::move(held));
    return perRow;
}

// Takes the result by value, so the caller's move hands it over and reset() ends it here. The
// entity's own cache is emptied as well; otherwise the next load would not be a cold one.
void releaseModels(Fixture& f, std::optional<ZbModelSet> models) {
    models.reset();
    f.entity->uncacheAllModels();
}
void releaseArray(Fixture& f, std::optional<ZbModelArray> models) {
    models.reset();
    f.entity->uncacheAllModels();
}

// Times floorLoad() alone: the instruction counter brackets the call and the clock is paused while
// the rows are destroyed.
void BM_FloorLoad(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    Instructions ins;
    for (auto _ : state) {
        ins.start();
        auto rows = f.floorLoad();
        ins.stop();
        benchmark::DoNotOptimize(rows.data());
        state.PauseTiming();
        rows = {};
        state.ResumeTiming();
    }
    state.counters["instructions_per_row"] = ins.perUnit(state, f.rows);
    // Runs after the timed loop, so its two extra loads do not enter the times. The release lambda
    // has an empty body because its by-value parameter frees the rows when it goes out of scope.
    state.counters["bytes_per_row"] = bytesPerRow(f.rows, [&] { return f.floorLoad(); }, [](std::vector<FloorRow>) {});
}

// Same layout as the floor, with the entity's query in place of the plain select. Passing nullopt
// gives no condition, and the per-row counters divide by the full row count.
void BM_ModelsLoad(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    Instructions ins;
    for (auto _ : state) {
        ins.start();
        auto models = f.entity->modelsWhere(std::nullopt);
        ins.stop();
        benchmark::DoNotOptimize(models);
        state.PauseTiming();
        // Done on a stopped clock, and before the next pass, which needs the entity's cache empty
        // again.
        releaseModels(f, std::move(models));
        state.ResumeTiming();
    }
    state.counters["instructions_per_row"] = ins.perUnit(state, f.rows);
    state.counters["bytes_per_row"] = bytesPerRow(
        f.rows, [&] { return f.entity->modelsWhere(std::nullopt); }, [&](std::optional<ZbModelSet> m) { releaseModels(f, std::move(m)); });
}

// Differs from BM_ModelsLoad in the container asked for: an array in place of a set.
void BM_ArrayLoad(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    Instructions ins;
    for (auto _ : state) {
        ins.start();
        auto models = f.entity->arrayOfModelsWhere(std::nullopt);
        ins.stop();
        benchmark::DoNotOptimize(models);
        state.PauseTiming();
        releaseArray(f, std::move(models));
        state.ResumeTiming();
    }
    state.counters["instructions_per_row"] = ins.perUnit(state, f.rows);
    state.counters["bytes_per_row"] = bytesPerRow(
        f.rows, [&] { return f.entity->arrayOfModelsWhere(std::nullopt); }, [&](std::optional<ZbModelArray> m) { releaseArray(f, std::move(m)); });
}

// Turns the load benchmark round: loading happens with the clock paused, and only the destruction
// of the rows is timed and counted.
void BM_FloorRelease(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    Instructions ins;
    for (auto _ : state) {
        state.PauseTiming();
        auto rows = f.floorLoad();
        state.ResumeTiming();
        ins.start();
        rows = {};
        ins.stop();
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["instructions_per_row"] = ins.perUnit(state, f.rows);
}

// The returned set is dropped and the identity map emptied: everything the load made.
void BM_ModelsRelease(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    Instructions ins;
    for (auto _ : state) {
        state.PauseTiming();
        // Loaded afresh in each pass, since the timed release below leaves nothing to release a
        // second time.
        auto models = f.entity->modelsWhere(std::nullopt);
        state.ResumeTiming();
        ins.start();
        releaseModels(f, std::move(models));
        ins.stop();
    }
    state.counters["instructions_per_row"] = ins.perUnit(state, f.rows);
}

// The argument becomes state.range(0), the row count handed to fixture(). Real time is used so
// that waiting on the file counts too, not just processor time.
void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

// Whichever benchmark runs first at a size builds that size's database, outside its timed loop;
// the later ones reuse it.
BENCHMARK(BM_FloorLoad)->Apply(sizes);
BENCHMARK(BM_ModelsLoad)->Apply(sizes);
BENCHMARK(BM_ArrayLoad)->Apply(sizes);
BENCHMARK(BM_FloorRelease)->Apply(sizes);
BENCHMARK(BM_ModelsRelease)->Apply(sizes);
BENCHMARK_MAIN();
