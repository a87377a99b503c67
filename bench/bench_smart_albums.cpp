// A smart album's versions on the 100,000-version sample library, through
// the album (its stored query compiled for the library and evaluated within
// the plug-in's restriction, all versions), against hand-written SQL that
// selects the same versions with the plain sqlite3 API into a row-id list.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DateTime.h"
#include "QNAlbum.h"
#include "QNContainerTables.h"
#include "QNDatabase.h"
#include "QNRatingIndex.h"
#include "SampleLibrary.h"
#include "SystemLog.h"
#include "ZbRidList.h"
#include "ZbKDatabaseManager.h"

namespace {

constexpr uint64_t kVersions = 100000;

std::string keywordVersions(const std::string& nameTest) {
    return "select versionId from QNKeywordForVersion where keywordId in (with recursive k(id) as (select modelId from QNKeyword where " + nameTest +
           " union select c.modelId from QNKeyword c join k on c.parentId=k.id) select id from k)";
}

std::string anyText(const std::string& p) {
    const std::string like = " like '" + p + "'";
    const std::string strings = "(select modelId from QNUniqueString where stringProperty" + like + ")";
    return keywordVersions("name" + like) + " union select versionId from QNPlaceForVersion where placeId in (select placeId from QNPlaceName where description" +
           like + ") union select modelId from QNVersion where masterUuid in (select masterUuid from QNDetectedFace where faceKey in (select faceKey from QNFaceName where name" +
           like + " or fullName" + like + " or email" + like + ")) union select versionId from QNOtherProperty where stringId in " + strings +
           " union select versionId from QNIptcProperty where stringId in " + strings + " union select versionId from QNExifStringProperty where stringId in " + strings;
}

struct Kind {
    const char* label;
    const char* album;
    std::string where;  // the hand-written test of the versions
};

struct Library {
    Library() {
        char pattern[] = "/tmp/rmsmartbenchXXXXXX";
        dir = mkdtemp(pattern);
        platform::setSystemLogCapture([](const std::string&) {});
        SampleLibraryOptions o;
        o.seed = 3;
        o.versions = kVersions;
        o.previewFiles = false;
        o.smartAlbums = true;
        std::string error;
        std::optional<SampleLibraryFacts> f = writeSampleLibrary(dir + "/Bench.rmlibrary", o, &error);
        if (!f) {
            std::fprintf(stderr, "sample library: %s\n", error.c_str());
            std::exit(1);
        }
        folder = f->databaseFolder;
        installContainerTables();
        db = QNDatabase::make(dir + "/Bench.rmlibrary");
        if (!db->openDatabaseWithOptions(48)) std::exit(1);
        sqlite3_open_v2((folder + "/Library.rmdb").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
        const std::string attach = "attach '" + folder + "/Properties.rmdb' as props; attach '" + folder + "/Faces.db' as faces;";
        sqlite3_exec(raw, attach.c_str(), nullptr, nullptr, nullptr);
        double first = 0;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(raw, "select min(imageDate) from QNVersion", -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW) first = sqlite3_column_double(st, 0);
        sqlite3_finalize(st);
        kinds = {
            {"rating", "Smart Rated 3 Or More", "mainRating>=3"},
            {"keyword", "Smart Travel Or Europe", "modelId in (" + keywordVersions("name in ('Travel', 'Europe') and parentId is null") + ")"},
            {"text", "Smart Text Sea", "modelId in (" + anyText("%sea%") + ")"},
            {"date", "Smart Image Date Range", "imageDate>=" + std::to_string(first + 6 * 3600.0) + " and imageDate<=" + std::to_string(first + 12 * 3600.0)},
            {"capture-month", "Smart Captured In May",
             "modelId in (select versionId from QNExifNumberProperty where propertyKey='CaptureMonthOfYear' and numberProperty=5)"},
        };
        for (const Kind& k : kinds) {
            const uint64_t ours = shown(k)->count(), theirs = handWritten(k)->count();
            if (ours != theirs || ours == 0) {
                std::fprintf(stderr, "%s: the album shows %llu versions, the SQL selects %llu\n", k.label, static_cast<unsigned long long>(ours),
                             static_cast<unsigned long long>(theirs));
                std::exit(1);
            }
        }
    }
    ~Library() {
        sqlite3_close(raw);
        db->closeDatabase();
        std::filesystem::remove_all(dir);
    }

    std::shared_ptr<ZbRidList> shown(const Kind& k) const {
        auto album = std::dynamic_pointer_cast<QNAlbum>(QNAlbum::anyModelFromDatabaseWhere(db, "name=?", platform::Value(k.album)));
        return album->versionIdsViaSqlRestrictedToIds(db->ratingIndex()->allVersionIds()->copy());
    }
    std::shared_ptr<ZbRidList> handWritten(const Kind& k) const {
        auto ids = std::make_shared<ZbRidList>();
        const std::string sql = "select modelId from QNVersion where isOriginal=0 and " + k.where;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "%s: %s\n", k.label, sqlite3_errmsg(raw));
            std::exit(1);
        }
        while (sqlite3_step(st) == SQLITE_ROW) ids->setRid(static_cast<uint64_t>(sqlite3_column_int64(st, 0)));
        sqlite3_finalize(st);
        return ids;
    }

    std::string dir, folder;
    std::shared_ptr<QNDatabase> db;
    sqlite3* raw = nullptr;
    std::vector<Kind> kinds;
};

Library& library() {
    static platform::ScopedEnvironment environment{platform::dateFromUnixTime(1276603200), "America/New_York", "en_US"};
    static Library lib;
    return lib;
}

void BM_Album(benchmark::State& state) {
    Library& lib = library();
    const Kind& k = lib.kinds[static_cast<size_t>(state.range(0))];
    state.SetLabel(k.label);
    uint64_t n = 0;
    for (auto _ : state) n = lib.shown(k)->count();
    state.counters["versions"] = static_cast<double>(n);
}

void BM_HandWrittenSql(benchmark::State& state) {
    Library& lib = library();
    const Kind& k = lib.kinds[static_cast<size_t>(state.range(0))];
    state.SetLabel(k.label);
    uint64_t n = 0;
    for (auto _ : state) n = lib.handWritten(k)->count();
    state.counters["versions"] = static_cast<double>(n);
}

BENCHMARK(BM_Album)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandWrittenSql)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace

int profileTrace(unsigned, void*, void* stmt, void* ns) {
    char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
    std::string text = sql ? sql : "";
    sqlite3_free(sql);
    if (text.size() > 200) text = text.substr(0, 200) + "...";
    std::fprintf(stderr, "%8.2f ms  %s\n", static_cast<double>(*static_cast<int64_t*>(ns)) / 1e6, text.c_str());
    return 0;
}

int main(int argc, char** argv) {
    if (std::getenv("PROFILE_KIND")) {
        Library& lib = library();
        const Kind& k = lib.kinds[static_cast<size_t>(std::atoi(std::getenv("PROFILE_KIND")))];
        for (const auto& m : lib.db->databaseManagers()) if (m && m->db()) sqlite3_trace_v2(m->db(), SQLITE_TRACE_PROFILE, profileTrace, nullptr);
        lib.shown(k);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
