// The sample writer streams its rows and gathers the row-id index side rows
// on the way: every stored list must hold exactly the rows of its value.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "SampleLibrary.h"
#include "ZbRidList.h"

namespace {

struct Sample {
    explicit Sample(uint64_t versions = 3000) {
        char pattern[] = "/tmp/samplelibXXXXXX";
        dir = mkdtemp(pattern);
        SampleLibraryOptions options;
        options.versions = versions;
        options.previewFiles = false;
        std::string error;
        std::optional<SampleLibraryFacts> written = writeSampleLibrary(dir + "/S.rmlibrary", options, &error);
        EXPECT_TRUE(written) << error;
        if (written) facts = *written;
    }
    ~Sample() { std::filesystem::remove_all(dir); }
    std::string dir;
    SampleLibraryFacts facts;
};

std::set<uint64_t> ids(sqlite3* db, const std::string& sql) {
    std::set<uint64_t> out;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(st) == SQLITE_ROW) out.insert(static_cast<uint64_t>(sqlite3_column_int64(st, 0)));
    sqlite3_finalize(st);
    return out;
}

TEST(SampleLibrary, StoredRowIdListsHoldExactlyTheRowsOfTheirValue) {
    Sample s;
    struct Case {
        const char* file;
        const char* table;
        const char* returns;
        std::vector<const char*> columns;
    };
    const Case cases[] = {
        {"Library.rmdb", "QNMaster", "modelId", {"type", "projectUuid", "isInTrash", "faceDetectionState"}},
        {"Library.rmdb", "QNVersion", "modelId", {"isInTrash", "isFlagged", "projectUuid"}},
        {"Library.rmdb", "QNAlbumVersion", "versionId", {"albumId"}},
        {"ImageProxies.rmdb", "QNImageProxyState", "versionId", {"fullSizePreviewUpToDate", "previewRendered"}},
    };
    for (const Case& c : cases) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2((s.facts.databaseFolder + "/" + c.file).c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        for (const char* column : c.columns) {
            SCOPED_TRACE(std::string(c.table) + "." + column);
            std::map<std::string, std::set<uint64_t>> stored;
            sqlite3_stmt* st = nullptr;
            const std::string side = std::string("select value, ridIndex from ") + c.table + "_RidIndexes where indexName='" + column + "'";
            ASSERT_EQ(sqlite3_prepare_v2(db, side.c_str(), -1, &st, nullptr), SQLITE_OK);
            while (sqlite3_step(st) == SQLITE_ROW) {
                const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(st, 1));
                platform::Data data(bytes, bytes + sqlite3_column_bytes(st, 1));
                std::shared_ptr<ZbRidList> list = ZbRidList::initWithData(&data);
                ASSERT_NE(list, nullptr);
                auto& set = stored[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))];
                list->forEachRid([&](uint64_t id) { set.insert(id); });
            }
            sqlite3_finalize(st);
            // One list per value the column holds, each with exactly its rows.
            const std::string t = c.table, r = c.returns, k = column;
            std::set<uint64_t> all;
            size_t values = 0;
            for (const auto& [value, set] : stored) {
                const std::string where = value == "<*null*>" ? k + " is null" : k + " = '" + value + "'";
                EXPECT_EQ(set, ids(db, "select " + r + " from " + t + " where " + where)) << value;
                all.insert(set.begin(), set.end());
                ++values;
            }
            EXPECT_EQ(all, ids(db, "select " + r + " from " + t));
            const std::set<uint64_t> distinct = ids(db, "select count(distinct coalesce(" + k + ", '<*null*>')) from " + t);
            EXPECT_EQ(distinct, std::set<uint64_t>{values});
            EXPECT_GT(values, 0u);
        }
        sqlite3_close(db);
    }
}

// The rows a user meets look like what they are: every query below finds
// nothing in a sample of 120 versions.
TEST(SampleLibrary, ProjectsAlbumsAndVersionsAreWhatTheySeem) {
    Sample s(120);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((s.facts.databaseFolder + "/Library.rmdb").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const char* const faults[] = {
        // A project without its implicit album in it.
        "select modelId from QNFolder f where folderType=2 and isInTrash=0 and not exists (select 1 from QNAlbum a where a.uuid=f.implicitAlbumUuid"
        " and a.albumSubclass=1 and a.folderUuid=f.uuid)",
        // An album that is neither sorted by hand nor by a key.
        "select modelId from QNAlbum where sortKeyPath is null or sortKeyPath=''",
        // A shown album without a name.
        "select modelId from QNAlbum where (name is null or name='') and isHidden=0 and albumSubclass<>1",
        // A built-in smart album without a stored query.
        "select modelId from QNAlbum where uuid in ('allPhotosAlbum', 'flaggedAlbum') and queryData is null",
        // A sound with a pixel size, or a file named as another kind.
        "select v.modelId from QNVersion v join QNMaster m on m.uuid=v.masterUuid where m.type='AUDT' and (v.processedWidth is not null or"
        " v.masterWidth is not null or v.fileName not like 'AUD\\_%.m4a' escape '\\')",
        "select v.modelId from QNVersion v join QNMaster m on m.uuid=v.masterUuid where m.type='VIDT' and v.fileName not like 'MOV\\_%.mov' escape '\\'",
        "select v.modelId from QNVersion v join QNMaster m on m.uuid=v.masterUuid where m.type='IMGT' and v.fileName not like 'IMG\\_%.jpg' escape '\\'",
    };
    for (const char* sql : faults) EXPECT_EQ(ids(db, sql), std::set<uint64_t>{}) << sql;
    // Hidden and flagged versions are there to be found.
    EXPECT_FALSE(ids(db, "select modelId from QNVersion where isHidden=1").empty());
    EXPECT_FALSE(ids(db, "select modelId from QNVersion where isFlagged=1").empty());
    sqlite3_close(db);
}

}  // namespace
