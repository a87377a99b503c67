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
#include "QNFolder.h"
#include "QNRatingIndex.h"
#include "SampleLibrary.h"
#include "SampleSmartAlbums.h"
#include "SystemLog.h"
#include "ZbRidList.h"
#include "ZbKDatabaseManager.h"

namespace {

constexpr uint64_t kVersions = 100000;
// The benchmarks are registered before a library exists, so the number of kinds has to be a
// constant. The Library constructor exits when the table it builds has another size.
constexpr int kKinds = 31;  // every smart album of the sample

// The recursive part starts from the keywords that pass nameTest and adds children through
// parentId until none are new. A plain union drops ids already found, so a keyword reached twice
// is expanded once and even a parent loop would end. The text is a bare one-column select, ready
// for "modelId in (...)" or for another union.
std::string keywordVersions(const std::string& nameTest) {
    return "select versionId from QNKeywordForVersion where keywordId in (with recursive k(id) as (select modelId from QNKeyword where " + nameTest +
           " union select c.modelId from QNKeyword c join k on c.parentId=k.id) select id from k)";
}

// The pattern p brings its own % wildcards and is placed between single quotes as it stands, so it
// must not contain a quote. SQLite's like ignores ASCII case by default, so '%sea%' also finds
// "Sea". Each branch has to yield version row ids for the union to make sense, which is why face
// matches go from masterUuid back to QNVersion.
std::string anyText(const std::string& p) {
    const std::string like = " like '" + p + "'";
    const std::string strings = "(select modelId from QNUniqueString where stringProperty" + like + ")";
    return keywordVersions("name" + like) + " union select versionId from QNPlaceForVersion where placeId in (select placeId from QNPlaceName where description" +
           like + ") union select modelId from QNVersion where masterUuid in (select masterUuid from QNDetectedFace where faceKey in (select faceKey from QNFaceName where name" +
           like + " or fullName" + like + " or email" + like + ")) union select versionId from QNOtherProperty where stringId in " + strings +
           " union select versionId from QNIptcProperty where stringId in " + strings + " union select versionId from QNExifStringProperty where stringId in " + strings;
}

// A row holds one key and its number, so a condition on two keys needs two of these selects joined
// by version id, as the captured-after kind does for month and day.
std::string component(const char* key, const std::string& test) {
    return "select versionId from QNExifNumberProperty where propertyKey='" + std::string(key) + "' and " + test;
}

// Master criteria name masters by uuid: masterId is absent before schema
// 90, may be NULL, and need not agree with masterUuid.
std::string masters(const std::string& test) { return "masterUuid in (select uuid from QNMaster where " + test + ")"; }

// The where text is appended after "isOriginal=0 and", so a test with an or at its top level must
// be wrapped in parentheses, or the or would let originals through.
struct Kind {
    const char* label;
    const char* album;
    std::string where;  // the hand-written test of the versions
};

// The fixture both benchmarks share: it writes the sample library to a temporary folder, opens it
// once through QNDatabase and once as a plain SQLite connection, and proves that both ways agree
// on each kind before anything is timed.
struct Library {
    Library() {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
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
        // Copied once here, so the timed calls all pass the same list as their restriction and
        // don't pay for building it.
        versions = db->ratingIndex()->allVersionIds()->copy();
        // A load's group tree holds every folder.
        folders = QNFolder::allFoldersFromDatabase(db);
        sqlite3_open_v2((folder + "/Library.rmdb").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
        // Attaching lets the hand-written SQL name tables of the property and face files without a
        // prefix, since SQLite looks a bare table name up in the attached databases too.
        const std::string attach = "attach '" + folder + "/Properties.rmdb' as props; attach '" + folder + "/Faces.db' as faces;";
        sqlite3_exec(raw, attach.c_str(), nullptr, nullptr, nullptr);
        double first = 0;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(raw, "select min(imageDate) from QNVersion", -1, &st, nullptr);
        // An aggregate without group by gives one row even for an empty table; its NULL would then
        // be read as 0.
        if (sqlite3_step(st) == SQLITE_ROW) first = sqlite3_column_double(st, 0);
        sqlite3_finalize(st);
        // A six-hour window that opens six hours after the earliest image: with first at 1000000,
        // from is 1021600 and to is 1043200, both ends included.
        const std::string from = std::to_string(first + 6 * 3600.0), to = std::to_string(first + 12 * 3600.0);
        // Every import group of the first one's name.
        const std::string importGroup = "importGroupUuid in (select uuid from QNImportGroup where name=(select name from QNImportGroup order by modelId limit 1))";
        // Ordering by modelId before the limit makes the choice repeatable: the project with the
        // lowest row id.
        const std::string project = "(select uuid from QNFolder where folderType=2 order by modelId limit 1)";
        // The % also matches nothing, so the set holds the project itself along with the folders
        // whose path begins with its path.
        const std::string subtree = "(select uuid from QNFolder where folderPath like (select folderPath from QNFolder where uuid=" + project + ")||'%')";
        // The position in this table is the benchmark argument and the PROFILE_KIND number, so
        // inserting a row renumbers those after it. Limits follow the albums closely:
        // captured-after takes May 16 and June 1 but not May 15, and the brightness test accepts
        // 0.495 to 0.505. The "not in" tests would select nothing if their inner select gave a
        // NULL.
        kinds = {
            {"rating", "Smart Rated 3 Or More", "mainRating>=3"},
            {"rating-range", "Smart Rated 2 To 4", "mainRating between 2 and 4"},
            {"flagged", "Smart Flagged", "isFlagged=1"},
            {"hidden", "Smart Hidden", "isHidden=1"},
            {"not-rated-nor-flagged", "Smart Not Rated 4 Nor Flagged", "not (mainRating>=4 or isFlagged=1)"},
            {"color-label", "Smart Color Label 3", "colorLabelIndex=3"},
            {"keyword", "Smart Travel Or Europe", "modelId in (" + keywordVersions("name in ('Travel', 'Europe') and parentId is null") + ")"},
            {"keyword-prefix", "Smart Keyword Eu", "modelId in (" + keywordVersions("name like 'Eu%'") + ")"},
            {"text", "Smart Text Sea", "modelId in (" + anyText("%sea%") + ")"},
            {"text-not", "Smart Text Not Paris", "modelId not in (" + anyText("%paris%") + ")"},
            {"date", "Smart Image Date Range", "imageDate>=" + from + " and imageDate<=" + to},
            {"capture-month", "Smart Captured In May", "modelId in (" + component("CaptureMonthOfYear", "numberProperty=5") + ")"},
            {"capture-months", "Smart Captured March To May", "modelId in (" + component("CaptureMonthOfYear", "numberProperty between 3 and 5") + ")"},
            {"captured-after", "Smart Captured After May 15",
             "(modelId in (" + component("CaptureMonthOfYear", "numberProperty>5") + ") or (modelId in (" + component("CaptureMonthOfYear", "numberProperty=5") +
                 ") and modelId in (" + component("CaptureDayOfMonth", "numberProperty>15") + ")))"},
            {"file-size", "Smart Large Files", masters("fileSize>=3000000")},
            {"file-size-about", "Smart Files About 1 MB", masters("fileSize between 990000 and 1100000")},
            {"referenced", "Smart Referenced", masters("fileIsReference=1")},
            {"missing", "Smart Missing", masters("isMissing=1")},
            {"note", "Smart Note Beach", "uuid in (select attachedToUuid from QNNote where note like '%beach%')"},
            {"adjustment", "Smart Cropped", "uuid in (select versionUuid from QNImageAdjustment where name='RKCropOperation' and isEnabled=1)"},
            {"no-audio", "Smart Without Audio", "masterUuid not in (select attachedToUuid from QNAttachment where propertyKey='Audio')"},
            {"project-name", "Smart Project 1", "projectUuid in (select uuid from QNFolder where folderType=2 and isHidden=0 and name like 'Project 1')"},
            {"project-ids", "Smart Projects By Row Id", "projectUuid in (select uuid from QNFolder where modelId in (2, 3))"},
            {"album", "Smart In Album 1", "modelId in (select versionId from QNAlbumVersion where albumId=1)"},
            {"import-group", "Smart Import Group", masters(importGroup)},
            {"import-group-not", "Smart Not Import Group", masters("not " + importGroup)},
            {"place", "Smart Place Paris",
             "modelId in (select versionId from QNPlaceForVersion where placeId in (select placeId from QNPlaceName where description like '%Paris%'))"},
            {"face", "Smart Face Ada",
             "masterUuid in (select masterUuid from QNDetectedFace where faceKey in (select faceKey from QNFaceName where name='Ada') and rejected=0 and ignore=0)"},
            {"statistic", "Smart Brightness 0.5", "modelId in (select versionId from QNStatistic where propertyKey='Brightness' and abs(numberProperty-0.5)<=0.005)"},
            {"rating-or-month", "Smart Rated Or Captured In May", "(mainRating<=0 or modelId in (" + component("CaptureMonthOfYear", "numberProperty=5") + "))"},
            {"in-project", kSampleSmartProjectAlbum,
             "isFlagged=1 and isInTrash=0 and (projectUuid=" + project +
                 " or modelId in (select versionId from QNAlbumVersion where albumId in (select modelId from QNAlbum where albumSubclass=3 and isInTrash=0 and "
                 "folderUuid in " + subtree + ")))"},
        };
        // An album added to the sample without a row here, or a row without a matching kKinds,
        // stops the run instead of leaving a kind unmeasured.
        if (kinds.size() != static_cast<size_t>(kKinds) || kinds.size() != sampleSmartAlbumNames().size()) {
            std::fprintf(stderr, "the table covers %zu albums of %zu\n", kinds.size(), sampleSmartAlbumNames().size());
            std::exit(1);
        }
        // Timing is only meaningful if both sides do the same work, so the ids themselves are
        // compared. An empty result is refused as well, because two empty lists would agree
        // without showing anything.
        for (const Kind& k : kinds) {
            const std::shared_ptr<ZbRidList> ours = shown(k), theirs = handWritten(k);
            if (!ours->isEqual(*theirs) || ours->isEmpty()) {
                // The counts can be equal here although the lists differ: ids 1, 2 and ids 1, 3
                // both count 2.
                std::fprintf(stderr, "%s: the album shows %llu versions, the SQL selects %llu, not the same\n", k.label,
                             static_cast<unsigned long long>(ours->count()), static_cast<unsigned long long>(theirs->count()));
                std::exit(1);
            }
        }
    }
    // Both connections are closed before the folder holding their files is removed.
    ~Library() {
        sqlite3_close(raw);
        db->closeDatabase();
        std::filesystem::remove_all(dir);
    }

    // As the plug-in evaluates an album: the album is held (by the group
    // tree) and the restriction is the load's list, not copied.
    std::shared_ptr<ZbRidList> shown(const Kind& k) const {
        // Looks the album up by name on each call, which suits the check and the profile run; the
        // benchmark does this once itself and times shownFor alone.
        auto album = std::dynamic_pointer_cast<QNAlbum>(QNAlbum::anyModelFromDatabaseWhere(db, "name=?", platform::Value(k.album)));
        return shownFor(album);
    }
    std::shared_ptr<ZbRidList> shownFor(const std::shared_ptr<QNAlbum>& album) const { return album->versionIdsViaSqlRestrictedToIds(versions); }
    // Prepares, steps and finalizes on each call, so its time includes compiling the SQL and
    // filling the list. Returning a ZbRidList lets the constructor compare it directly with the
    // album's answer.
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
    std::shared_ptr<ZbRidList> versions;
    // Filled by the constructor and not read again; being a member keeps the set for as long as
    // the library is open.
    std::optional<ZbModelSet> folders;
    sqlite3* raw = nullptr;
    std::vector<Kind> kinds;
};

// Statics are built in order on the first call, so the clock, zone and locale are pinned before
// the library is written and its dates are read. They are destroyed in reverse, which keeps the
// environment in place until the library is closed.
Library& library() {
    static platform::ScopedEnvironment environment{platform::dateFromUnixTime(1276603200), "America/New_York", "en_US"};
    static Library lib;
    return lib;
}

// Fetching the library, which may build it, and finding the album both happen before the loop, so
// only the evaluation and its count are timed.
void BM_Album(benchmark::State& state) {
    Library& lib = library();
    const Kind& k = lib.kinds[static_cast<size_t>(state.range(0))];
    state.SetLabel(k.label);
    uint64_t n = 0;
    auto album = std::dynamic_pointer_cast<QNAlbum>(QNAlbum::anyModelFromDatabaseWhere(lib.db, "name=?", platform::Value(k.album)));
    for (auto _ : state) n = lib.shownFor(album)->count();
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

// DenseRange includes both ends, so 0 to kKinds - 1 runs each of the 31 kinds once per benchmark.
BENCHMARK(BM_Album)->DenseRange(0, kKinds - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandWrittenSql)->DenseRange(0, kKinds - 1)->Unit(benchmark::kMillisecond);

}  // namespace

// For a profile event SQLite passes the statement and a pointer to its run time in nanoseconds;
// 2500000 prints as 2.50 ms.
int profileTrace(unsigned, void*, void* stmt, void* ns) {
    // The expanded text has the bound values filled in and belongs to the caller, hence the
    // sqlite3_free. It can be null, for instance when memory runs out, and is then shown as empty.
    char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
    std::string text = sql ? sql : "";
    sqlite3_free(sql);
    if (text.size() > 200) text = text.substr(0, 200) + "...";
    std::fprintf(stderr, "%8.2f ms  %s\n", static_cast<double>(*static_cast<int64_t*>(ns)) / 1e6, text.c_str());
    return 0;
}

int main(int argc, char** argv) {
    // PROFILE_KIND is an index into kinds, from 0 to 30; text that is not a number reads as 0, the
    // rating kind. No benchmark runs in this mode.
    if (std::getenv("PROFILE_KIND")) {
        Library& lib = library();
        const Kind& k = lib.kinds[static_cast<size_t>(std::atoi(std::getenv("PROFILE_KIND")))];
        // Tracing is set per connection and only after library() returns, so the setup and its
        // checks stay out of the output. The album lookup inside shown comes after it and can
        // appear.
        for (const auto& m : lib.db->databaseManagers()) if (m && m->db()) sqlite3_trace_v2(m->db(), SQLITE_TRACE_PROFILE, profileTrace, nullptr);
        lib.shown(k);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
