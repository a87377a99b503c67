/*
 * Opens generated library packages through QNDatabase and compares what the entities return with
 * rows read from the same files by plain SQLite. A parameterised test repeats this over schema
 * versions and absent files, and checks that a read-only session changes no file. Other tests
 * damage or remove single files to see which ones fail the open and which are merely left out. The
 * rest cover the placeholder and closed databases, objects kept by an open library, the
 * installable container tables, value clamping, and the repeatability of the generator. The
 * container part is process-wide state, so tests install it before they make a database that needs
 * it.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "QNContainerParts.h"
#include "QNContainerTables.h"
#include "QNDatabase.h"
#include "QNDetectedFaceEntity.h"
#include "QNFolder.h"
#include "QNFolderEntity.h"
#include "QNImageProxyState.h"
#include "QNImageProxyStateEntity.h"
#include "QNKeywordEntity.h"
#include "QNMasterEntity.h"
#include "QNPlace.h"
#include "QNPlaceEntity.h"
#include "QNThumbnailGroup.h"
#include "QNVersion.h"
#include "QNVersionEntity.h"
#include "SNImageProxyStateEntity.h"
#include "SampleLibrary.h"
#include "SystemLog.h"
#include "ZbRidIndex.h"
#include "ZbRidList.h"

namespace {

namespace fs = std::filesystem;

// A new folder for each object, removed with all its contents in the destructor, so tests can
// damage files without touching each other.
struct TempDir {
    TempDir() {
        char tmpl[] = "/tmp/rmlibraryXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string path;
};

// The library's log lines stay out of the test output.
struct QuietLog {
    // The capture keeps a pointer to this object, so the former capture must be back in place
    // before the lines are destroyed. Tests that expect a warning read it from those lines.
    QuietLog() { previous = platform::setSystemLogCapture([this](const std::string& l) { lines.push_back(l); }); }
    ~QuietLog() { platform::setSystemLogCapture(previous); }
    platform::LogCapture previous;
    std::vector<std::string> lines;
};

// One generated library in a folder of its own. If writing fails, a test failure is recorded and
// the facts keep their defaults; the constructor itself goes on.
struct Sample {
    explicit Sample(SampleLibraryOptions o) {
        path = dir.path + "/Test.rmlibrary";
        std::string error;
        std::optional<SampleLibraryFacts> f = writeSampleLibrary(path, o, &error);
        if (!f) {
            ADD_FAILURE() << error;
        } else {
            facts = *f;
        }
    }
    // Rows read straight from a file of the sample.
    std::vector<std::vector<std::string>> rows(const std::string& file, const std::string& sql) const {
        // This goes round the library code on purpose: expected values must not come from the code
        // they are compared with.
        std::vector<std::vector<std::string>> out;
        sqlite3* db = nullptr;
        sqlite3_open_v2((facts.databaseFolder + "/" + file).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        // If the SQL cannot be prepared, the statement stays null and the result is simply empty.
        // Tests that need rows therefore check the count first, or they would loop over nothing
        // and pass.
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const unsigned char* t = sqlite3_column_text(st, i);
                // SQL NULL becomes "<null>", the same text that orNull gives for an absent value,
                // so the two sides compare as strings and NULL stays apart from an empty string.
                row.push_back(t ? reinterpret_cast<const char*>(t) : "<null>");
            }
            out.push_back(row);
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
    TempDir dir;
    std::string path;
    SampleLibraryFacts facts;
};

std::string orNull(const std::optional<std::string>& s) { return s ? *s : "<null>"; }

// Maps each regular file below the root to its size and a hash of its bytes. Since the path is the
// key, comparing two maps also notices files that were added or removed, such as a journal left
// behind by SQLite.
std::map<std::string, std::string> checksums(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        out[e.path().string()] = std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
    }
    return out;
}

// Lists the ids in ascending order by stepping from the first to the last and skipping the gaps.
// For 2 and 5 it adds 2, passes over 3 and 4, adds 5 and stops. The end is tested before the step,
// because the inner loop would find no set id beyond the last one. A null or empty list returns
// early, having no first id to start from.
std::vector<uint64_t> ids(const ZbRidList* list) {
    std::vector<uint64_t> out;
    if (!list || list->isEmpty()) return out;
    for (uint64_t id = list->firstRid();; ) {
        out.push_back(id);
        if (id == list->lastRid()) break;
        while (!list->isSet(++id)) {
        }
    }
    return out;
}

// One variant of the sample: its minor version, and which optional parts are written. The defaults
// describe a complete library, so a case names only what it lacks. PrintTo makes a failing test
// show the name of the case instead of raw bytes.
struct GateCase {
    const char* name;
    int64_t minor;
    bool faces = true, proxies = true, plist = true, secondPlaceOnly = false;
    friend void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }
};

}  // namespace

class QNDatabaseGates : public ::testing::TestWithParam<GateCase> {};

TEST_P(QNDatabaseGates, OpensReadOnlyWithTheTablesAndListsOfItsVersion) {
    const GateCase& c = GetParam();
    SampleLibraryOptions o;
    o.seed = 7;
    o.versions = 40;
    o.minorVersion = c.minor;
    o.faces = c.faces;
    o.proxies = c.proxies;
    o.versionPlist = c.plist;
    o.plistSecondPlaceOnly = c.secondPlaceOnly;
    Sample s(o);
    QuietLog quiet;
    // Taken before anything opens the library, to be compared after the close at the end of the
    // test.
    const std::map<std::string, std::string> before = checksums(s.path);

    // The major version is found even when the plist lies only in its second place, whereas the
    // minor version below is not taken from there. Without any plist the answer is 0.
    EXPECT_EQ(QNDatabase::libraryVersionNumberForPath(s.path), c.plist ? QNDataModelVersion : 0);
    installContainerTables();
    auto db = QNDatabase::make(s.path);
    ASSERT_TRUE(db->openDatabaseWithOptions(48));
    EXPECT_TRUE(db->readOnly());
    EXPECT_FALSE(db->isVault());
    // The minor version the reader sees, and the folder it takes the files from.
    const int64_t minor = c.plist && !c.secondPlaceOnly ? c.minor : QNDataModelMinorVersion;
    EXPECT_EQ(db->schemaMinorVersion(), minor);
    // The files move at minor version 120: for 119 they are expected directly in Database, for 120
    // in Database/rmdb.
    const std::string folder = minor >= 120 ? s.path + "/Database/rmdb" : s.path + "/Database";
    EXPECT_EQ(db->databaseManager()->databasePath(), folder + "/Library.rmdb");
    EXPECT_EQ(db->uuid(), s.facts.databaseUuid);

    // Tables: the face tables only with their file, the proxy tables always.
    EXPECT_EQ(db->detectedFaceEntity() != nullptr, c.faces);
    EXPECT_EQ(db->faceNameEntity() != nullptr, c.faces);
    EXPECT_EQ(db->facesDatabaseManager() != nullptr, c.faces);
    // The proxy entity exists even without its file; what is missing then is its database manager.
    // The face entities, by contrast, are null as a whole.
    ASSERT_TRUE(db->imageProxyStateEntity());
    EXPECT_EQ(db->imageProxyStateEntity()->databaseMgr() != nullptr, c.proxies);
    EXPECT_TRUE(db->versionFaceContentEntity());
    EXPECT_TRUE(db->placeEntity() && db->placeNameEntity() && db->statisticEntity() && db->albumEntity() && db->stackStateEntity());

    // Gates: masterId and the shortcut from 90, the row-id index tables from 92.
    const bool has90 = minor >= 90, has92 = minor >= 92;
    EXPECT_EQ(db->versionEntity()->fieldDefForField("masterId") != nullptr, has90);
    EXPECT_EQ(db->keywordEntity()->fieldDefForField("shortcut") != nullptr, has90);
    EXPECT_EQ(db->versionEntity()->ridIndexEntity() != nullptr, has92);
    EXPECT_EQ(db->masterEntity()->ridIndexEntity() != nullptr, has92);
    EXPECT_EQ(db->imageProxyStateEntity()->ridIndexEntity() != nullptr, has92);
    // This index entity is expected in every case, also below 92 and without the proxy file.
    EXPECT_TRUE(db->snImageProxyStateEntity()->ridIndexEntity());

    // The version select list: every loaded field lands where SQL has it.
    const auto sqlRows = s.rows("Library.rmdb",
                                "select modelId, name, masterUuid, rawMasterUuid, projectUuid, colorLabelIndex, isInTrash, isOriginal, thumbnailGroup, "
                                "mainRating, " + std::string(has90 ? "masterId" : "null") + " from QNVersion order by modelId");
    // An assertion, because with no rows the loop below would check nothing and still pass.
    ASSERT_EQ(sqlRows.size(), 40u);
    for (const auto& r : sqlRows) {
        // The ids come from SQL and each model is loaded by id, so a field shifted by one column
        // in the select list shows up as a wrong value in some row.
        auto v = std::dynamic_pointer_cast<QNVersion>(db->versionEntity()->modelForId(platform::Value(std::stoll(r[0]))));
        ASSERT_TRUE(v) << r[0];
        SCOPED_TRACE(r[0]);
        EXPECT_EQ(orNull(v->name()), r[1]);
        EXPECT_EQ(orNull(v->masterUuid()), r[2]);
        EXPECT_EQ(orNull(v->rawMasterUuid()), r[3]);
        EXPECT_EQ(orNull(v->projectUuid()), r[4]);
        EXPECT_EQ(std::to_string(v->colorLabelIndex()), r[5]);
        EXPECT_EQ(v->isInTrash(), r[6] == "1");
        EXPECT_EQ(v->isOriginal(), r[7] == "1");
        EXPECT_EQ(orNull(v->thumbnailGroup()), r[8]);
        EXPECT_EQ(std::to_string(v->mainRating()), r[9]);
        // Below 90 the model has to report null. The query then selects a literal null in place of
        // masterId, which keeps the number of columns the same.
        EXPECT_EQ(v->masterId().isNull() ? std::string("<null>") : std::to_string(v->masterId().longLongValue()), has90 ? r[10] : "<null>");
        EXPECT_TRUE(v->imageTimeZone().has_value());
    }

    // The trash list: from the admin blob below 92, from the row-id index from 92 on.
    std::vector<uint64_t> trashed;
    // Sorted by modelId, since ids returns ascending numbers and the two vectors are compared
    // element by element.
    for (const auto& r : s.rows("Library.rmdb", "select modelId from QNVersion where isInTrash=1 order by modelId")) trashed.push_back(std::stoull(r[0]));
    std::shared_ptr<ZbRidList> inTrash = db->versionIdsInTrash();
    // Below 92 there must be a list. From 92 on a null pointer is allowed, and ids turns it into
    // an empty vector, which must still equal what SQL found.
    if (!has92) {
        ASSERT_TRUE(inTrash);
    }
    EXPECT_EQ(ids(inTrash.get()), trashed);
    EXPECT_EQ(db->hasTrash(), true);

    // A registered clause answered from the indexes agrees with SQL.
    auto project = s.rows("Library.rmdb", "select uuid from QNFolder where folderType=2 order by modelId")[0][0];
    // The same three conditions as in the clause below, but counted by SQLite, so the two answers
    // are reached independently.
    const auto expected = s.rows("Library.rmdb", "select count(*) from QNVersion where projectUuid='" + project + "' and isOriginal=0 and isInTrash=0")[0][0];
    std::optional<ZbModelSet> matching = db->versionEntity()->modelsWhere(std::string("projectUuid=? and isOriginal=0 and isInTrash=0"), platform::Value(project));
    // A result without a set counts as 0 models, so the comparison also holds for a project with
    // no matching version.
    EXPECT_EQ(std::to_string(matching ? matching->size() : 0), expected);

    // Without their file the proxy tables find nothing and touch no connection.
    std::optional<ZbModelSet> proxies = db->imageProxyStateEntity()->modelsWhere(std::nullopt);
    // The sample has one proxy state for each of its 40 versions.
    EXPECT_EQ(proxies ? proxies->size() : 0u, c.proxies ? 40u : 0u);
    EXPECT_EQ(db->imageProxyStateEntity()->countOfModelsWhere(std::string("versionId>?"), platform::Value(0ll)), c.proxies ? 40u : 0u);
    EXPECT_EQ(db->imageProxyStateEntity()->modelForId(platform::Value(1ll)) != nullptr, c.proxies);
    // Comparing with != makes this one line cover both cases: with the file the maximum is a
    // value, without it the answer is null.
    EXPECT_TRUE(db->imageProxyStateEntity()->selectOneObjectWhere("max(modelId)", std::nullopt).isNull() != c.proxies);

    db->closeDatabase();
    EXPECT_FALSE(db->isOpen());
    // After the close the accessors answer null rather than hand out entities that have no
    // connection behind them.
    EXPECT_EQ(db->versionEntity(), nullptr);
    EXPECT_EQ(db->placeEntity(), nullptr);
    EXPECT_EQ(db->databaseManager(), nullptr);
    // A read-only open and close leaves every file as it was.
    EXPECT_EQ(checksums(s.path), before);
}

// The versions stand on both sides of each limit: 89 and 90, 91 and 92, 119 and 120. The flags
// follow the minor version in the order faces, proxies, plist, secondPlaceOnly, so noProxies has
// to spell out the true for faces. The names become part of the test names, where gtest accepts
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Samples, QNDatabaseGates,
                         ::testing::Values(GateCase{"minor89", 89}, GateCase{"minor90", 90}, GateCase{"minor91", 91}, GateCase{"minor92", 92},
                                           GateCase{"minor119", 119}, GateCase{"minor120", 120}, GateCase{"minor181", 181},
                                           GateCase{"noFaces", 120, false}, GateCase{"noProxies", 92, true, false},
                                           GateCase{"noVersionPlist", 120, true, true, false}, GateCase{"secondPlaceOnly", 120, true, true, true, true}),
                         [](const ::testing::TestParamInfo<GateCase>& i) { return std::string(i.param.name); });

TEST(QNDatabase, OptionBitsAndFailedOpens) {
    QuietLog quiet;
    SampleLibraryOptions o;
    o.versions = 3;
    Sample s(o);
    installContainerTables();
    auto vault = QNDatabase::make(s.path);
    // 0x210 shares the bit 0x10 with the 48 (0x30) used elsewhere and adds 0x200. Both values open
    // read-only, but only this one is expected to give a vault.
    ASSERT_TRUE(vault->openDatabaseWithOptions(0x210));
    EXPECT_TRUE(vault->readOnly());
    EXPECT_TRUE(vault->isVault());
    EXPECT_TRUE(vault->openDatabaseWithOptions(0));  // open already: nothing changes
    EXPECT_TRUE(vault->readOnly());
    vault->closeDatabase();

    // A missing required file fails the open, logged, with nothing left open.
    fs::remove(s.facts.databaseFolder + "/Properties.rmdb");
    installContainerTables();
    auto broken = QNDatabase::make(s.path);
    // Lines from the vault session are dropped, so that the first line checked below belongs to
    // the failed open.
    quiet.lines.clear();
    EXPECT_FALSE(broken->openDatabaseWithOptions(48));
    EXPECT_FALSE(broken->isOpen());
    EXPECT_EQ(broken->databaseManager(), nullptr);
    ASSERT_FALSE(quiet.lines.empty());
    // rfind with position 0 can match only at the very start, so this is a test for a prefix.
    EXPECT_EQ(quiet.lines[0].rfind("Couldn't open/create properties database file at: ", 0), 0u) << quiet.lines[0];
    // The reason, with the file at fault, stays for whoever reports the failure.
    EXPECT_EQ(broken->lastOpenError(), "cannot open " + s.facts.databaseFolder + "/Properties.rmdb: No such file or directory");
    // The error is kept per database: the failure of one leaves the other's text empty.
    EXPECT_EQ(vault->lastOpenError(), "");

    // A library file without one of the tables this database registers fails too.
    Sample t(o);
    sqlite3* raw = nullptr;
    sqlite3_open((t.facts.databaseFolder + "/Library.rmdb").c_str(), &raw);
    // The table is dropped through a separate connection that is closed again before the library
    // opens, so the file itself is well formed and just lacks the table.
    sqlite3_exec(raw, "drop table QNStackState", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    installContainerTables();
    auto missing = QNDatabase::make(t.path);
    EXPECT_FALSE(missing->openDatabaseWithOptions(48));
    EXPECT_FALSE(missing->isOpen());
    // Only this part of the message is required; whatever surrounds it may change without breaking
    // the test.
    EXPECT_NE(missing->lastOpenError().find("table QNStackState of " + t.facts.databaseFolder + "/Library.rmdb cannot be read"), std::string::npos)
        << missing->lastOpenError();

    // A file that is not a database says so.
    Sample u(o);
    // Opening with trunc discards the old content, so SQLite finds no valid header. The 26 in the
    // message is its code SQLITE_NOTADB.
    std::ofstream(u.facts.databaseFolder + "/Library.rmdb", std::ios::trunc) << "not a database, but long enough to be read as one";
    auto junk = QNDatabase::make(u.path);
    EXPECT_FALSE(junk->openDatabaseWithOptions(48));
    EXPECT_EQ(junk->lastOpenError(), "cannot open " + u.facts.databaseFolder + "/Library.rmdb: file is not a database (26)");
}

// An optional file that opens but cannot be read is left out as one that is
// missing, with one line in the log; a required one still fails the open.
TEST(QNDatabase, OptionalFilesAreOptionalHoweverTheyFail) {
    // The file to damage, the way to damage it, and whether the library is still expected to open.
    // The two required files stand at the end with false.
    struct Case {
        const char* file;
        const char* damage;  // "empty", "garbage" or the table to drop
        bool opens;
    } cases[] = {
        {"Faces.db", "empty", true},
        {"Faces.db", "garbage", true},
        {"Faces.db", "QNFaceName", true},
        {"ImageProxies.rmdb", "empty", true},
        {"ImageProxies.rmdb", "SNImageProxyState", true},
        {"Properties.rmdb", "empty", false},
        {"Library.rmdb", "QNVersionFaceContent", false},
    };
    SampleLibraryOptions o;
    o.versions = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.damage);
        // A new sample for each case, since the damage stays in the files.
        Sample s(o);
        const std::string file = s.facts.databaseFolder + "/" + c.file;
        if (std::string(c.damage) == "empty" || std::string(c.damage) == "garbage") {
            // Writing nothing leaves a file of zero bytes, which SQLite accepts as a database
            // without tables. That case therefore fails only when a table is read, while garbage
            // is already refused by the connection.
            std::ofstream(file, std::ios::trunc) << (std::string(c.damage) == "garbage" ? "not a database" : "");
        } else {
            sqlite3* raw = nullptr;
            sqlite3_open(file.c_str(), &raw);
            sqlite3_exec(raw, ("drop table " + std::string(c.damage)).c_str(), nullptr, nullptr, nullptr);
            sqlite3_close(raw);
        }
        QuietLog quiet;
        installContainerTables();
        auto db = QNDatabase::make(s.path);
        ASSERT_EQ(db->openDatabaseWithOptions(48), c.opens);
        // A required file was damaged, so there is no open library to look into and the remaining
        // checks do not apply.
        if (!c.opens) {
            EXPECT_FALSE(db->isOpen());
            continue;
        }
        std::vector<std::string> warnings;
        // Only lines that name the damaged file count, so unrelated log output cannot upset the
        // number expected below.
        for (const std::string& l : quiet.lines) {
            if (l.find(c.file) != std::string::npos) warnings.push_back(l);
        }
        ASSERT_FALSE(warnings.empty());
        EXPECT_EQ(warnings.back().rfind("Warning, couldn't open/create ", 0), 0u) << warnings.back();
        // Garbage is refused by the connection first, with its own reason.
        EXPECT_EQ(warnings.size(), std::string(c.damage) == "garbage" ? 2u : 1u);
        // The cases that get this far damage either the face file or the proxy file, so one flag
        // is enough: the damaged one has to be absent and the other one has to work.
        const bool faces = std::string(c.file) == "Faces.db";
        EXPECT_EQ(db->facesDatabaseManager() != nullptr, !faces);
        EXPECT_EQ(db->detectedFaceEntity() != nullptr, !faces);
        EXPECT_EQ(db->faceNameEntity() != nullptr, !faces);
        EXPECT_EQ(db->imageProxyDatabaseManager() != nullptr, faces);
        ASSERT_TRUE(db->imageProxyStateEntity());
        EXPECT_EQ(db->imageProxyStateEntity()->databaseMgr() != nullptr, faces);
        // No clause means every model, so all three versions must still be readable although an
        // optional file is lost.
        std::optional<ZbModelSet> versions = db->versionEntity()->modelsWhere(std::nullopt);
        EXPECT_EQ(versions ? versions->size() : 0u, 3u);
        db->closeDatabase();
    }
}

TEST(QNDatabase, PlaceholderIsALibraryAndClosedDatabaseAnswersNothing) {
    std::shared_ptr<QNDatabase> none = QNDatabase::noQNDatabase();
    ASSERT_TRUE(none);
    // The placeholder is one object seen through two types; the cast is there only to compare the
    // pointers.
    EXPECT_EQ(std::static_pointer_cast<ZbDatabase>(none), ZbDatabase::noDatabase());
    EXPECT_EQ(none->uuid(), "<no database>");
    // A version made outside a library answers with the placeholder instead of null, whereas an
    // empty list of models below has no database at all.
    QNVersion loose;
    EXPECT_EQ(loose.qnDatabase(), none);
    EXPECT_EQ(QNModel::qnDatabaseForModels({}), nullptr);

    installContainerTables();
    // The path does not exist and the database is never opened, so the versions and folders come
    // from defaults and from the path text alone, while the entities are null.
    auto db = QNDatabase::make("/nowhere/Library");
    EXPECT_EQ(db->schemaMajorVersion(), 110);
    EXPECT_EQ(db->schemaMinorVersion(), 93);
    EXPECT_EQ(db->mastersDirectoryPath(), "/nowhere/Library/Masters");
    EXPECT_EQ(db->versionsDirectoryPath(), "/nowhere/Library/Database/Versions");
    EXPECT_EQ(db->versionEntity(), nullptr);
    EXPECT_EQ(db->libraryFolder(), nullptr);
    EXPECT_EQ(QNDatabase::libraryVersionNumberForPath("/nowhere/Library"), 0);
}

TEST(QNDatabase, LibraryObjectsOfAnOpenLibrary) {
    QuietLog quiet;
    SampleLibraryOptions o;
    o.versions = 12;
    Sample s(o);
    installContainerTables();
    auto db = QNDatabase::make(s.path);
    ASSERT_TRUE(db->openDatabaseWithOptions(48));

    std::shared_ptr<QNFolder> top = db->libraryFolder();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->uuid(), std::string("LibraryFolder"));
    // Asking again must return the same object, not a second model of the same row.
    EXPECT_EQ(db->libraryFolder(), top);

    EXPECT_EQ(db->thumbnailGroupObjectForGroup(std::nullopt), nullptr);
    auto g = db->thumbnailGroupObjectForGroup(std::string("thumbs1"));
    ASSERT_TRUE(g);
    // One object per group name for as long as the library is open: the same name gives the same
    // pointer, another name a different one.
    EXPECT_EQ(db->thumbnailGroupObjectForGroup(std::string("thumbs1")), g);
    EXPECT_EQ(g->databaseUuid(), db->uuid());
    EXPECT_NE(db->thumbnailGroupObjectForGroup(std::string("thumbs2")), g);

    // A proxy state attaches to a version already in memory, and only then.
    auto v1 = std::dynamic_pointer_cast<QNVersion>(db->versionEntity()->modelForId(platform::Value(1ll)));
    ASSERT_TRUE(v1);
    // The order matters here: version 1 is loaded and held, version 2 is not loaded yet. Both
    // states are read, but only the first finds a version in memory to attach to.
    std::optional<ZbModelSet> states = db->imageProxyStateEntity()->modelsWhere(std::string("versionId in (1,2)"));
    ASSERT_TRUE(states);
    EXPECT_EQ(states->size(), 2u);
    ASSERT_TRUE(v1->imageProxyStateIfAttached());
    auto state = std::dynamic_pointer_cast<QNImageProxyState>(v1->imageProxyStateIfAttached());
    EXPECT_EQ(state->storedPreviewJpegSize().width, 1024u);
    EXPECT_EQ(state->storedPreviewJpegSize().height, 768u);
    auto v2 = std::dynamic_pointer_cast<QNVersion>(db->versionEntity()->modelForId(platform::Value(2ll)));
    // Version 2 was loaded after its state had been read, and loading it does not fetch the state
    // afterwards.
    EXPECT_FALSE(v2->imageProxyStateIfAttached());

    auto place = std::dynamic_pointer_cast<QNPlace>(db->placeEntity()->modelForId(platform::Value(2ll)));
    ASSERT_TRUE(place);
    EXPECT_DOUBLE_EQ(place->minLongitude(), -5.1);
    EXPECT_DOUBLE_EQ(place->maxLongitude(), 9.6);
    EXPECT_DOUBLE_EQ(place->minLatitude(), 41.3);
    EXPECT_DOUBLE_EQ(place->maxLatitude(), 51.1);
    // The R-tree beside the place table answers box clauses with place ids.
    std::shared_ptr<ZbRidList> inBox = db->placeEntity()->rTreeIndexEntity()->modelIdListWhere(std::string("minLongitude<=? and maxLongitude>=?"),
                                                                                                 platform::Value(2.3), platform::Value(2.3));
    // The same value, 2.3, is bound to both sides, so the clause asks for places whose longitude
    // range contains that point. Place 2 qualifies, as -5.1 <= 2.3 <= 9.6.
    EXPECT_EQ(ids(inBox.get()), (std::vector<uint64_t>{1, 2, 3}));

    db->setLastPlaceNameLikePattern(std::string("Par%"));
    EXPECT_EQ(db->lastPlaceNameLikePattern(), std::string("Par%"));
    db->closeDatabase();
    // The group was found while the library was open; after the close it is no longer handed out.
    EXPECT_EQ(db->thumbnailGroupObjectForGroup(std::string("thumbs1")), nullptr);
}

// The records alone: without the containers' part a library has the tables
// of its records and its versions no keywords, places or project; with it,
// the same package has them all.
TEST(QNDatabase, ContainerTablesComeWithTheInstalledPartOnly) {
    QuietLog quiet;
    SampleLibraryOptions o;
    o.versions = 12;
    Sample s(o);
    // What one session found. The field tables is true only if all five container entities exist;
    // the last three fields are true if at least one version had such data.
    struct Seen {
        bool tables, keywordIndex, keywords, places, project;
    };
    auto open = [&](bool install) {
        if (install) {
            installContainerTables();
        } else {
            // Earlier tests in the same process may have installed the part, so it has to be taken
            // out explicitly to get a library with the records alone.
            QNContainerParts::install(nullptr);
        }
        auto db = QNDatabase::make(s.path);
        EXPECT_TRUE(db->openDatabaseWithOptions(48));
        // The record tables do not depend on the part and have to be there in both sessions.
        EXPECT_TRUE(db->versionEntity() && db->masterEntity() && db->stackEntryEntity() && db->versionFaceContentEntity());
        Seen seen{db->albumEntity() && db->folderEntity() && db->keywordEntity() && db->placeEntity() && db->customSortEntryEntity(),
                  db->keywordIndex() != nullptr, false, false, false};
        for (long long id = 1; id <= 12; ++id) {
            auto v = std::dynamic_pointer_cast<QNVersion>(db->versionEntity()->modelForId(platform::Value(id)));
            if (!v) continue;
            // The results are or-ed over all versions because a single one need not have keywords
            // or places. Two ways of asking are joined, so without the part neither may give an
            // answer.
            seen.keywords = seen.keywords || v->hasKeywords() || v->keywordNames();
            seen.places = seen.places || v->hasPlaces() || v->placesProperties();
            seen.project = seen.project || v->projectDisplayName() || !v->valueForKeyPath("basicProperties.ProjectName").isNull();
        }
        db->closeDatabase();
        return seen;
    };
    // The session without the part comes first, so the last one leaves it installed for the tests
    // that follow. Each session closes its database before the next opens the same package.
    const Seen without = open(false);
    // The negated or demands that every field is false, while the check after the second session
    // demands that every field is true.
    EXPECT_FALSE(without.tables || without.keywordIndex || without.keywords || without.places || without.project);
    const Seen with = open(true);
    EXPECT_TRUE(with.tables && with.keywordIndex && with.keywords && with.places && with.project);
}

// Stored preview sizes that are no lengths become 0; huge ones the largest.
TEST(QNDatabase, ProxyPreviewSizesAreClampedBeforeTheyBecomeUnsigned) {
    QuietLog quiet;
    SampleLibraryOptions o;
    o.versions = 3;
    Sample s(o);
    sqlite3* raw = nullptr;
    sqlite3_open((s.facts.databaseFolder + "/ImageProxies.rmdb").c_str(), &raw);
    // The values are written directly because they must reach the reader unchanged: a negative
    // size, one far above the 64-bit range (1e30 against about 1.8e19), a NULL and a text. SQLite
    // stores text that is no number as it is, even in a numeric column.
    sqlite3_exec(raw,
                 "update QNImageProxyState set previewJpegWidth=-5.5, previewJpegHeight=1e30 where modelId=1;"
                 "update QNImageProxyState set previewJpegWidth=NULL, previewJpegHeight='x' where modelId=2",
                 nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    installContainerTables();
    auto db = QNDatabase::make(s.path);
    ASSERT_TRUE(db->openDatabaseWithOptions(48));
    auto one = std::dynamic_pointer_cast<QNImageProxyState>(db->imageProxyStateEntity()->modelForId(platform::Value(1ll)));
    auto two = std::dynamic_pointer_cast<QNImageProxyState>(db->imageProxyStateEntity()->modelForId(platform::Value(2ll)));
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->storedPreviewJpegSize().width, 0u);
    // Converting a double outside the target range to an unsigned integer is undefined in C++, so
    // the limit has to be applied while the value is still a double.
    EXPECT_EQ(one->storedPreviewJpegSize().height, UINT64_MAX);
    EXPECT_EQ(two->storedPreviewJpegSize().width, 0u);
    // NULL and 'x' both read as 0, so unusable data looks the same as a size of zero.
    EXPECT_EQ(two->storedPreviewJpegSize().height, 0u);
}

TEST(SampleLibrary, SameSeedSameBytes) {
    SampleLibraryOptions o;
    o.seed = 11;
    o.versions = 30;
    // Two libraries from the same options, each in its own temporary folder.
    Sample a(o), b(o);
    auto strip = [](const std::map<std::string, std::string>& m, const std::string& root) {
        std::map<std::string, std::string> out;
        // The folder names are random, so the root is cut from each key: what remains is the path
        // inside the package, beginning with a slash, which can be equal on both sides.
        for (const auto& [k, v] : m) out[k.substr(root.size())] = v;
        return out;
    };
    // Equal maps mean the same set of files with the same size and hash for each, so this also
    // fails if one run writes a file that the other does not.
    EXPECT_EQ(strip(checksums(a.path), a.path), strip(checksums(b.path), b.path));
}
