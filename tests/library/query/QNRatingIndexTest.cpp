/*
 * Checks that the rating lists and row-id indexes of a library agree with the rows they are made
 * from. Sample writes a library into a temporary folder and reads the expected lists from it
 * directly with SQLite, apart from the code under test. The library is then opened and its answers
 * compared, also after stored lists have been deleted or a side table dropped. Where a test uses
 * both, Sample must be declared before the database, so that the folder is removed only after the
 * database object is gone.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "QNContainerTables.h"
#include "QNDatabase.h"
#include "QNMainRatingIndex.h"
#include "QNRatingIndex.h"
#include "QNVersion.h"
#include "QNVersionEntity.h"
#include "SampleLibrary.h"
#include "SystemLog.h"
#include "ZbBoolRidIndex.h"
#include "ZbEntity.h"
#include "ZbKDatabaseManager.h"
#include "ZbRidIndex.h"
#include "ZbRidList.h"

namespace {

namespace fs = std::filesystem;

// Swallows log lines for a scope and then puts back the capture it found, so scopes can nest.
// Declared before the database, it also covers what is logged while that is torn down.
struct QuietLog {
    QuietLog() { previous = platform::setSystemLogCapture([](const std::string&) {}); }
    ~QuietLog() { platform::setSystemLogCapture(previous); }
    platform::LogCapture previous;
};

struct Sample {
    explicit Sample(int64_t minor) {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/rmratingsXXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/Test.rmlibrary";
        SampleLibraryOptions o;
        o.seed = 11;
        o.versions = 60;
        o.minorVersion = minor;
        std::string error;
        std::optional<SampleLibraryFacts> f = writeSampleLibrary(path, o, &error);
        // The ASSERT macros return and cannot be used in a constructor, so the failure is recorded
        // and facts keeps its default value.
        if (!f) ADD_FAILURE() << error;
        if (f) facts = *f;
    }
    ~Sample() { fs::remove_all(dir); }
    std::string library() const { return facts.databaseFolder + "/Library.rmdb"; }
    void exec(const std::string& sql) const {
        sqlite3* db = nullptr;
        sqlite3_open(library().c_str(), &db);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        sqlite3_close(db);
    }
    int64_t count(const std::string& sql) const {
        sqlite3* db = nullptr;
        sqlite3_stmt* st = nullptr;
        sqlite3_open_v2(library().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        // Gives -1 when the query cannot run or has no row, so a test that expects 0 is not
        // satisfied by a missing table.
        const int64_t n = st && sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    }
    // What the lists must hold, from the version rows themselves: by minimum
    // rating (-1 for all), and under the key "blank" the placeholder's.
    std::map<int64_t, std::vector<uint64_t>> expected() const {
        std::map<int64_t, std::vector<uint64_t>> out;
        // Creates an empty list for each rating, so that at() finds the key even when no version
        // reaches it. The kBlank key appears only once a row needs it.
        for (int64_t r = -1; r <= 5; ++r) out[r];
        sqlite3* db = nullptr;
        sqlite3_stmt* st = nullptr;
        sqlite3_open_v2(library().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        // Originals are left out because the lists never hold them. The results are compared as
        // vectors, so the ids must come in the order in which forEachRid visits them.
        sqlite3_prepare_v2(db, "select modelId, mainRating, masterUuid from QNVersion where isOriginal=0 order by modelId", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const uint64_t id = static_cast<uint64_t>(sqlite3_column_int64(st, 0));
            const int64_t rating = sqlite3_column_int64(st, 1);
            // A version belongs to every list up to its own rating: rating 3 enters -1, 0, 1, 2
            // and 3, while a rejected version, at -1, enters only the list of all.
            for (int64_t r = -1; r <= rating && r <= 5; ++r) out[r].push_back(id);
            if (std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 2))) == "blankMaster") out[kBlank].push_back(id);
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
    static constexpr int64_t kBlank = 100;
    std::string dir, path;
    SampleLibraryFacts facts;
};

// A null list gives an empty vector, just as an empty list does, so tests that care about the
// difference look at the pointer itself.
std::vector<uint64_t> ids(const std::shared_ptr<ZbRidList>& list) {
    std::vector<uint64_t> out;
    if (list) list->forEachRid([&](uint64_t id) { out.push_back(id); });
    return out;
}

std::shared_ptr<QNDatabase> openLibrary(const Sample& s, int32_t options = 48) {
    installContainerTables();
    auto db = QNDatabase::make(s.path);
    EXPECT_TRUE(db->openDatabaseWithOptions(options));
    return db;
}

}  // namespace

// Both stores answer the same lists for the same rows: from the side table
// at 92 and later, from admin-data blobs before.
class QNRatingIndexStores : public ::testing::TestWithParam<int64_t> {};

TEST_P(QNRatingIndexStores, AnswerTheListsOfTheVersionRows) {
    const int64_t minor = GetParam();
    Sample s(minor);
    QuietLog quiet;
    const auto want = s.expected();
    // Without a placeholder version in the sample, the blank list would match merely by being
    // empty on both sides.
    ASSERT_FALSE(want.at(Sample::kBlank).empty());
    ASSERT_LT(want.at(0).size(), want.at(-1).size());  // some versions are rejected
    auto db = openLibrary(s);
    std::shared_ptr<QNRatingIndex> index = db->ratingIndex();
    ASSERT_TRUE(index);
    for (int64_t r = -1; r <= 5; ++r) EXPECT_EQ(ids(index->indexForRatingOrMore(r)), want.at(r)) << "rating " << r;
    EXPECT_EQ(ids(index->allVersionIds()), want.at(-1));
    EXPECT_EQ(ids(index->blankMasterVersionIds()), want.at(Sample::kBlank));

    const bool sideTable = minor >= kSchemaChange_QNImageProxyStateRidIndexes;
    // Outside -1 to 5: nil from the side table, an empty list from the blobs.
    std::shared_ptr<ZbRidList> six = index->indexForRatingOrMore(6);
    EXPECT_EQ(six == nullptr, sideTable);
    if (six) {
        EXPECT_TRUE(six->isEmpty());
    }
    // Side-table lists are the index's own; blob lists are new each time.
    EXPECT_EQ(index->indexForRatingOrMore(2) == index->indexForRatingOrMore(2), sideTable);
    // The local pointer keeps the index object alive, but a closed database must no longer hand it
    // out.
    db->closeDatabase();
    EXPECT_EQ(db->ratingIndex(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Minors, QNRatingIndexStores, ::testing::Values(int64_t{91}, int64_t{93}));

TEST(QNRatingIndex, MissingStoredListsLoadEmptyAndAReadOnlyLibraryWritesNothing) {
    {
        Sample s(91);
        // Each of these lists is stored under its own property name, so losing two leaves the
        // others, such as rating 1, as they were.
        s.exec("delete from QNAdminData where propertyName in ('rl2OrMore', 'blankVersionIds')");
        QuietLog quiet;
        auto db = openLibrary(s);
        EXPECT_TRUE(db->ratingIndex()->indexForRatingOrMore(2)->isEmpty());
        EXPECT_TRUE(db->ratingIndex()->blankMasterVersionIds()->isEmpty());
        EXPECT_FALSE(db->ratingIndex()->indexForRatingOrMore(1)->isEmpty());
    }
    Sample s(93);
    // Here the rating lists hang on one index name, so this empties all seven at once. The blank
    // list comes back null and not empty.
    s.exec("delete from QNVersion_RidIndexes where indexName in ('mainRating', 'blankMasterVersions')");
    QuietLog quiet;
    auto db = openLibrary(s);
    std::shared_ptr<QNRatingIndex> index = db->ratingIndex();
    std::shared_ptr<QNMainRatingIndex> main = index->mainRatingIndex();
    ASSERT_TRUE(main && main->isLoaded());
    for (int64_t r = -1; r <= 5; ++r) {
        std::shared_ptr<ZbRidList> list = index->indexForRatingOrMore(r);
        ASSERT_TRUE(list) << r;
        EXPECT_TRUE(list->isEmpty()) << r;
    }
    // The index is marked as changed after a load that found nothing, so there is something to
    // save. The count of 0 below then shows that saving was held back, not that it had no work.
    EXPECT_TRUE(main->isDirty());
    EXPECT_EQ(index->blankMasterVersionIds(), nullptr);
    index->saveIndexes();
    EXPECT_EQ(s.count("select count(*) from QNVersion_RidIndexes where indexName='mainRating'"), 0);
}

TEST(QNMainRatingIndex, RatingsReachExactlyTheListsUpToThem) {
    QNMainRatingIndex index("mainRating", nullptr);
    EXPECT_FALSE(index.isLoaded());
    index.loadIndex();
    ASSERT_TRUE(index.isLoaded());
    // Shows one id's membership as seven digits, from the list of all at -1 up to rating 5;
    // 1111100 means it is in -1 to 3.
    auto lists = [&](uint64_t id) {
        std::string in;
        for (int64_t r = -1; r <= 5; ++r) in += index.indexForRatingOrMore(r)->isSet(id) ? '1' : '0';
        return in;
    };
    // Not in "all": left alone.
    EXPECT_FALSE(index.setMainRatingForModelId(3, 9));
    EXPECT_EQ(lists(9), "0000000");
    index.addModelId(9);
    EXPECT_TRUE(index.setMainRatingForModelId(3, 9));
    EXPECT_EQ(lists(9), "1111100");
    // Going from 3 down to 1 has to clear lists 2 and 3; code that only added ids would still show
    // 1111100.
    EXPECT_TRUE(index.setMainRatingForModelId(1, 9));
    EXPECT_EQ(lists(9), "1110000");
    EXPECT_FALSE(index.setMainRatingForModelId(1, 9));
    EXPECT_TRUE(index.setMainRatingForModelId(5, 9));
    EXPECT_EQ(lists(9), "1111111");
    // Rejecting keeps the id in the list of all, without which a later rating would be ignored.
    EXPECT_TRUE(index.setMainRatingForModelId(-1, 9));
    EXPECT_EQ(lists(9), "1000000");
    EXPECT_EQ(index.indexForRatingOrMore(6), nullptr);
    EXPECT_EQ(index.indexForRatingOrMore(-2), nullptr);
}

// On a writable copy: upkeep changes the lists, the rebuild restores them
// from the table, and what is saved is what a later open reads.
TEST(QNRatingIndex, UpkeepRebuildAndSaveOnAWritableLibrary) {
    // A writable open reads the files of the newer folder layout.
    Sample s(kSchemaChange_AddedRmdbDatabaseDirectory);
    QuietLog quiet;
    const auto want = s.expected();
    {
        auto db = openLibrary(s, 0);
        ASSERT_FALSE(db->readOnly());
        std::shared_ptr<QNRatingIndex> index = db->ratingIndex();
        const uint64_t rated = want.at(3).front();
        // Takes the id out of the lists only. The row stays in the table, so the version can be
        // fetched and entered again below.
        index->dropVersionId(rated);
        EXPECT_FALSE(index->allVersionIds()->isSet(rated));

        // An original is never entered; a version that is not one is, with its rating.
        std::shared_ptr<QNVersionEntity> versions = db->versionEntity();
        auto original = std::dynamic_pointer_cast<QNVersion>(versions->anyModelWhere(std::string("isOriginal=1")));
        ASSERT_TRUE(original);
        index->addVersionToIndex(*original);
        EXPECT_FALSE(index->allVersionIds()->isSet(original->modelId()));
        auto back = std::dynamic_pointer_cast<QNVersion>(versions->modelForId(platform::Value(static_cast<unsigned long long>(rated))));
        ASSERT_TRUE(back);
        index->addVersionToIndex(*back);
        EXPECT_TRUE(index->indexForRatingOrMore(3)->isSet(rated));

        index->invalidateRatingIndexes();
        EXPECT_TRUE(index->allVersionIds()->isEmpty());
        index->repairRatingIndexes();
        for (int64_t r = -1; r <= 5; ++r) EXPECT_EQ(ids(index->indexForRatingOrMore(r)), want.at(r)) << "rating " << r;
        EXPECT_EQ(ids(index->blankMasterVersionIds()), want.at(Sample::kBlank));
        // Makes the saved lists differ from the rows. If the later open rebuilt them from the
        // table, this id would be back; its absence shows that the saved lists were read.
        index->dropVersionId(rated);
        index->saveIndexes();
        db->closeDatabase();
    }
    auto db = openLibrary(s);
    std::vector<uint64_t> all = want.at(-1);
    std::erase(all, want.at(3).front());
    EXPECT_EQ(ids(db->ratingIndex()->allVersionIds()), all);
    const std::string text = db->ratingIndex()->description();
    EXPECT_NE(text.find("All Version Ids (" + std::to_string(all.size()) + "):\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Five stars:\n"), std::string::npos);
}

namespace {

// Every single-column row-id index of every table, by each value the table
// holds, with the rating and trash lists: what the load answers from.
std::map<std::string, std::vector<uint64_t>> indexAnswers(QNDatabase& db) {
    std::map<std::string, std::vector<uint64_t>> out;
    for (const std::shared_ptr<ZbEntity>& e : db.entities()) {
        if (!e->databaseMgr()) continue;
        for (const std::shared_ptr<ZbRidIndex>& index : e->ridIndexes()) {
            // indexForValue takes a single value, and the query below uses the index name as a
            // column name.
            if (index->indexFields().size() != 1) continue;
            sqlite3* raw = nullptr;
            sqlite3_stmt* st = nullptr;
            sqlite3_open_v2(e->databaseMgr()->databasePath().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_prepare_v2(raw, ("select distinct " + index->indexName() + " from " + e->tableName()).c_str(), -1, &st, nullptr);
            while (sqlite3_step(st) == SQLITE_ROW) {
                const unsigned char* text = sqlite3_column_text(st, 0);
                // Values are read as text whatever the column holds, so the index is asked with a
                // string even for numbers, and with a null value for SQL null.
                platform::Value value = text ? platform::Value(std::string(reinterpret_cast<const char*>(text))) : platform::Value();
                // Keys have the form table.index=value; the side-table test finds one table's
                // entries by the part up to the dot.
                out[e->tableName() + "." + index->indexName() + "=" + (text ? value.string() : "null")] = ids(index->indexForValue(value));
            }
            sqlite3_finalize(st);
            sqlite3_close(raw);
        }
    }
    for (int64_t r = -1; r <= 5; ++r) out["rating " + std::to_string(r)] = ids(db.ratingIndex()->indexForRatingOrMore(r));
    out["blank masters"] = ids(db.ratingIndex()->blankMasterVersionIds());
    out["trash"] = ids(db.versionIdsInTrash());
    return out;
}

// Every file of the package with its size and contents' hash.
std::map<std::string, std::string> fileStamps(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& f : fs::recursive_directory_iterator(root)) {
        if (!f.is_regular_file()) continue;
        std::ifstream in(f.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // std::hash need not give the same result in another run of the program, so stamps are fit
        // only for comparison within one.
        out[f.path().string()] = std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
    }
    return out;
}

}  // namespace

// A side table that cannot be read gives the answers of its rows, with one
// line in the log, and the library's files stay as they were.
TEST(RowIdIndexSideTables, OneThatCannotBeReadIsMadeFromTheRows) {
    struct Case {
        const char* file;
        const char* table;
    } cases[] = {
        {"Library.rmdb", "QNVersion"},
        {"Library.rmdb", "QNMaster"},
        {"Library.rmdb", "QNAlbumVersion"},
        {"ImageProxies.rmdb", "QNImageProxyState"},
        {"ImageProxies.rmdb", "SNImageProxyState"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        Sample s(93);
        std::map<std::string, std::vector<uint64_t>> intact;
        {
            QuietLog quiet;
            auto db = openLibrary(s);
            intact = indexAnswers(*db);
            db->closeDatabase();
        }
        size_t filled = 0, ofTable = 0;
        for (const auto& [key, list] : intact) {
            filled += list.empty() ? 0 : 1;
            // The dot in the prefix keeps out tables whose names merely begin alike.
            ofTable += !list.empty() && key.rfind(std::string(c.table) + ".", 0) == 0 ? 1 : 0;
        }
        // Empty lists would also equal a rebuild that found nothing, so enough lists must hold
        // ids, some of them from the table about to be dropped.
        ASSERT_GT(filled, 10u);
        ASSERT_GT(ofTable, 0u) << "the table has indexes with lists";

        sqlite3* raw = nullptr;
        sqlite3_open((s.facts.databaseFolder + "/" + c.file).c_str(), &raw);
        ASSERT_EQ(sqlite3_exec(raw, ("drop table " + std::string(c.table) + "_RidIndexes").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
        // Taken after the drop and before the open, so a difference can only come from opening,
        // asking or closing.
        const std::map<std::string, std::string> files = fileStamps(s.path);

        std::vector<std::string> lines;
        platform::LogCapture previous = platform::setSystemLogCapture([&](const std::string& l) { lines.push_back(l); });
        auto db = openLibrary(s);
        EXPECT_EQ(indexAnswers(*db), intact);
        db->closeDatabase();
        // Put back before the ASSERT below, which may leave the function while the capture still
        // refers to the local lines.
        platform::setSystemLogCapture(previous);
        // One line for the table, however many of its indexes and values were asked for.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(std::string("the row-id indexes of table ") + c.table + " of " + c.file + " cannot be read"), std::string::npos) << lines[0];
        // The lists made from the rows stay in memory: the side table is not written back, and no
        // new file is left in the package.
        EXPECT_EQ(fileStamps(s.path), files);
    }
}
