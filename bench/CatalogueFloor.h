/*
 * Prepares a sample library on disk and reads its catalogue by hand into plain structs. The folder
 * is written once or found from an earlier run; baseline then opens three of its databases,
 * settles which version ids count, collects previews, captions and keyword links into hash maps,
 * and only then scans the versions, looking each one up in those maps. The movie masters come
 * last, because the version scan finds out which are wanted. Apart from the project dates,
 * statements go through rows, which hands each row to a callback.
 */
#pragma once
// The sample libraries the load benchmarks share, written once and kept in
// $VE_BENCH_DIR (default /tmp), and the floor of the catalogue: the same rows
// and columns read with the plain sqlite3 API into plain structs, joined by
// version id.

#include <sqlite3.h>

#include <cstdio>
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

#include "SampleLibrary.h"
#include "ZbRidList.h"

namespace bench {

struct Library {
    int versions = 0;
    std::string path, databaseFolder;
};

// A library of `versions` versions written from `seed`.
inline const Library& library(int versions, uint64_t seed = 1) {
    // A std::map keeps references to its entries valid when others are added, so callers may hold
    // on to the returned library.
    static std::map<std::pair<int, uint64_t>, Library> all;
    Library& l = all[{versions, seed}];
    if (l.versions) return l;
    const char* dir = std::getenv("VE_BENCH_DIR");
    l.versions = versions;
    // 1000 versions give ve-bench-catalogue-1000.rmlibrary with seed 1 and
    // ve-bench-catalogue-1000-seed7.rmlibrary with seed 7, so differing samples do not share a
    // folder.
    l.path = std::string(dir && *dir ? dir : "/tmp") + "/ve-bench-catalogue-" + std::to_string(versions) +
             (seed == 1 ? std::string() : "-seed" + std::to_string(seed)) + ".rmlibrary";
    l.databaseFolder = l.path + "/Database";
    // The marker is written after everything else. A folder without it may come from a run that
    // broke off, so it is removed and written again.
    const std::string done = l.path + "/.written";
    if (!std::filesystem::exists(done)) {
        std::filesystem::remove_all(l.path);
        SampleLibraryOptions options;
        options.versions = static_cast<uint64_t>(versions);
        options.seed = seed;
        options.previewFiles = false;
        std::string error;
        std::optional<SampleLibraryFacts> facts = writeSampleLibrary(l.path, options, &error);
        if (!facts) {
            std::fprintf(stderr, "cannot write the sample library: %s\n", error.c_str());
            std::exit(1);
        }
        std::ofstream(done) << "written\n";
    }
    return l;
}



// One version with what the scan joins to it. mediaType is 1 for audio, 2 for an image and 3 for a
// movie; keywords holds ids, whose names are in Plain::keywordNames.
struct PlainObject {
    int64_t id = 0;
    int mediaType = 0;
    std::string uuid, name, fileName, stackUuid, masterUuid, projectUuid, previewPath, caption;
    double imageDate = 0, latitude = 0, longitude = 0, width = 0, height = 0, modificationDate = 0;
    int64_t flagged = 0, rating = 0, masterId = 0;
    std::vector<int64_t> keywords;
};

// Every column after the first lands in texts or numbers by its stored type, in column order and
// without its name; uuid and folderType are also picked out.
struct PlainFolder {
    int64_t id = 0;
    std::string uuid;
    bool isProject = false;
    std::vector<std::string> texts;
    std::vector<double> numbers;
};

struct PlainMaster {
    std::string uuid, imagePath, volumeUuid;
    double duration = 0;
};

struct Plain {
    std::vector<PlainObject> objects;
    std::vector<PlainFolder> folders;
    std::vector<PlainMaster> movieMasters;
    std::unordered_map<int64_t, std::string> keywordNames;
    std::unordered_map<std::string, double> projectDates;
};

// An SQL null becomes an empty string. The text is fetched before its byte count, so that the
// count is that of the UTF-8 form.
inline std::string text(sqlite3_stmt* st, int c) {
    const unsigned char* t = sqlite3_column_text(st, c);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st, c))) : std::string();
}

inline sqlite3* openRaw(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    return db;
}

// Calls f once per result row; a statement that cannot be prepared gives no calls. Pointers sqlite
// hands out for a row end with the next step, so f must copy what it keeps.
template <class F>
inline void rows(sqlite3* db, const char* sql, F&& f) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return;
    while (sqlite3_step(st) == SQLITE_ROW) f(st);
    sqlite3_finalize(st);
}

inline std::shared_ptr<ZbRidList> storedList(sqlite3* db, const std::string& table, const char* index, const char* value) {
    std::shared_ptr<ZbRidList> list;
    const std::string sql = "select ridIndex from " + table + " where indexName='" + index + "' and value='" + value + "'";
    rows(db, sql.c_str(), [&](sqlite3_stmt* st) {
        const auto* b = static_cast<const uint8_t*>(sqlite3_column_blob(st, 0));
        platform::Data data(b, b + sqlite3_column_bytes(st, 0));
        list = ZbRidList::initWithData(&data);
    });
    // With no stored row the caller still gets a list, an empty one, and can combine it without a
    // null check.
    return list ? list : std::make_shared<ZbRidList>();
}

inline Plain baseline(const Library& l) {
    Plain out;
    sqlite3* library = openRaw(l.databaseFolder + "/Library.rmdb");
    sqlite3* proxies = openRaw(l.databaseFolder + "/ImageProxies.rmdb");
    sqlite3* properties = openRaw(l.databaseFolder + "/Properties.rmdb");

    // The stored lists (decoded with the only decoder of their format).
    auto ids = storedList(library, "QNVersion_RidIndexes", "mainRating", ">=0");
    // Trashed versions and those of blank masters are taken out, then only those with a current
    // full-size preview are left. The scans below test against the result.
    ids->diffRids(storedList(library, "QNVersion_RidIndexes", "isInTrash", "1").get());
    ids->diffRids(storedList(library, "QNVersion_RidIndexes", "blankMasterVersions", "1").get());
    ids->andRids(storedList(proxies, "QNImageProxyState_RidIndexes", "fullSizePreviewUpToDate", "1").get());
    auto images = storedList(library, "QNMaster_RidIndexes", "type", "IMGT");
    auto audio = storedList(library, "QNMaster_RidIndexes", "type", "AUDT");
    auto movies = storedList(library, "QNMaster_RidIndexes", "type", "VIDT");

    struct Preview {
        std::string path;
        double date;
    };
    std::unordered_map<int64_t, Preview> previews;
    previews.reserve(ids->count());
    rows(proxies, "select versionId, fullSizePreviewPath, fullSizePreviewChangeDate from QNImageProxyState", [&](sqlite3_stmt* st) {
        const int64_t id = sqlite3_column_int64(st, 0);
        // A version without a preview path gets no entry here, and the version scan below drops it
        // for that reason.
        if (ids->isSet(static_cast<uint64_t>(id)) && sqlite3_column_type(st, 1) != SQLITE_NULL) previews[id] = Preview{text(st, 1), sqlite3_column_double(st, 2)};
    });
    std::unordered_map<int64_t, int64_t> captionIds;
    // Captions take two steps, version to string id and string id to text. These ids keep the
    // second scan from copying strings that no chosen version uses.
    std::unordered_set<int64_t> wantedStrings;
    rows(properties, "select versionId, stringId from QNIptcProperty where propertyKey='Caption/Abstract'", [&](sqlite3_stmt* st) {
        const int64_t id = sqlite3_column_int64(st, 0);
        if (!ids->isSet(static_cast<uint64_t>(id)) || sqlite3_column_type(st, 1) == SQLITE_NULL) return;
        captionIds[id] = sqlite3_column_int64(st, 1);
        wantedStrings.insert(sqlite3_column_int64(st, 1));
    });
    std::unordered_map<int64_t, std::string> strings;
    rows(properties, "select modelId, stringProperty from QNUniqueString", [&](sqlite3_stmt* st) {
        if (wantedStrings.count(sqlite3_column_int64(st, 0))) strings[sqlite3_column_int64(st, 0)] = text(st, 1);
    });
    std::unordered_map<int64_t, std::vector<int64_t>> links;
    rows(library, "select versionId, keywordId from QNKeywordForVersion",
         [&](sqlite3_stmt* st) { links[sqlite3_column_int64(st, 0)].push_back(sqlite3_column_int64(st, 1)); });
    rows(library, "select modelId, name from QNKeyword", [&](sqlite3_stmt* st) { out.keywordNames[sqlite3_column_int64(st, 0)] = text(st, 1); });
    rows(library, "select * from QNFolder", [&](sqlite3_stmt* st) {
        PlainFolder& f = out.folders.emplace_back();
        f.id = sqlite3_column_int64(st, 0);
        for (int c = 0, n = sqlite3_column_count(st); c < n; ++c) {
            const std::string column = sqlite3_column_name(st, c);
            if (column == "uuid") f.uuid = text(st, c);
            if (column == "folderType") f.isProject = sqlite3_column_int(st, c) == 2;
        }
        // Starts at 1 because column 0 is already held as the id. Whatever is not text takes the
        // numeric branch, where a null adds 0.
        for (int c = 1, n = sqlite3_column_count(st); c < n; ++c) {
            if (sqlite3_column_type(st, c) == SQLITE_TEXT) f.texts.push_back(text(st, c));
            else f.numbers.push_back(sqlite3_column_double(st, c));
        }
    });
    {
        // The projects' first image dates, by the same statement the library runs.
        std::vector<std::string> projects;
        for (const PlainFolder& f : out.folders)
            if (f.isProject) projects.push_back(f.uuid);
        // Grouping by both flags splits a project into several groups; the having clause keeps the
        // one where both are 0, so a project gives at most one row.
        std::string sql = "select min(imageDate), max(imageDate), projectUuid from QNVersion group by projectUuid, isInTrash, isOriginal having projectUuid in (";
        for (size_t i = 0; i < projects.size(); ++i) sql += i ? ",?" : "?";
        sql += ") and isInTrash=0 and isOriginal=0";
        sqlite3_stmt* st = nullptr;
        if (!projects.empty() && sqlite3_prepare_v2(library, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            // Parameters count from 1. SQLITE_STATIC makes no copy, so projects must stay
            // unchanged until the statement is finalized.
            for (size_t i = 0; i < projects.size(); ++i) sqlite3_bind_text(st, static_cast<int>(i + 1), projects[i].c_str(), -1, SQLITE_STATIC);
            while (sqlite3_step(st) == SQLITE_ROW) out.projectDates[text(st, 2)] = sqlite3_column_double(st, 0);
        }
        sqlite3_finalize(st);
    }

    std::unordered_set<std::string> movieMasters;
    out.objects.reserve(ids->count());
    // The range spares the scan the ids outside it, yet may contain gaps: for ids 3, 5 and 9 it
    // reads 3 to 9, and the isSet test drops 4, 6, 7 and 8.
    std::string between = "select uuid, modelId, name, fileName, stackUuid, imageDate, masterUuid, exifLatitude, exifLongitude, isFlagged, mainRating, "
                          "processedWidth, processedHeight, masterId, projectUuid from QNVersion where modelId between " +
                          std::to_string(ids->firstRid()) + " and " + std::to_string(ids->lastRid());
    const std::string root = l.path + "/Previews/";
    rows(library, between.c_str(), [&](sqlite3_stmt* st) {
        const int64_t id = sqlite3_column_int64(st, 1);
        if (!ids->isSet(static_cast<uint64_t>(id))) return;
        auto preview = previews.find(id);
        if (preview == previews.end()) return;
        const auto master = static_cast<uint64_t>(sqlite3_column_int64(st, 13));
        // A master in none of the three lists gives 0, and its version is left out before an
        // object is added.
        const int type = images->isSet(master) ? 2 : audio->isSet(master) ? 1 : movies->isSet(master) ? 3 : 0;
        if (!type) return;
        PlainObject& o = out.objects.emplace_back();
        o.id = id;
        o.mediaType = type;
        o.uuid = text(st, 0);
        o.name = text(st, 2);
        o.fileName = text(st, 3);
        o.stackUuid = text(st, 4);
        o.imageDate = sqlite3_column_double(st, 5);
        o.masterUuid = text(st, 6);
        o.latitude = sqlite3_column_double(st, 7);
        o.longitude = sqlite3_column_double(st, 8);
        o.flagged = sqlite3_column_int64(st, 9);
        o.rating = sqlite3_column_int64(st, 10);
        o.width = sqlite3_column_double(st, 11);
        o.height = sqlite3_column_double(st, 12);
        o.masterId = static_cast<int64_t>(master);
        o.projectUuid = text(st, 14);
        o.previewPath = root + preview->second.path;
        o.modificationDate = preview->second.date;
        if (auto c = captionIds.find(id); c != captionIds.end())
            if (auto s = strings.find(c->second); s != strings.end()) o.caption = s->second;
        if (auto k = links.find(id); k != links.end()) o.keywords = k->second;
        // Fills the set the next query filters by, so that query must come after this scan.
        if (type == 3) movieMasters.insert(o.masterUuid);
    });
    rows(library, "select uuid, imagePath, fileVolumeUuid, duration from QNMaster where type='VIDT'", [&](sqlite3_stmt* st) {
        std::string uuid = text(st, 0);
        if (movieMasters.count(uuid)) out.movieMasters.push_back(PlainMaster{std::move(uuid), text(st, 1), text(st, 2), sqlite3_column_double(st, 3)});
    });
    // sqlite3_close refuses while a statement is open; each one has been finalized by now.
    sqlite3_close(library);
    sqlite3_close(proxies);
    sqlite3_close(properties);
    return out;
}

}  // namespace bench
