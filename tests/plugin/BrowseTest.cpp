// The command-line host, run as a person runs it: it loads the plug-in
// module with dlopen and answers on its output and exit status.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "BrowseRun.h"
#include "PluginFixture.h"

namespace {

using BrowseTest = PluginFixture;

// Every entry below the folder with its bytes (folders and links with their kind), by relative path.
std::map<std::string, std::string> snapshotOf(const std::string& folder) {
    // The map is keyed by relative path, so two snapshots of one folder compare with == whatever
    // order the iterator visits the entries in. The iterator does not descend into linked folders
    // by default, so a link's target stays out of the result.
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = std::filesystem::relative(e.path(), folder).string();
        // Links are tested first because is_directory follows them: a link to a folder would
        // otherwise be recorded as a plain folder and a changed target would go unseen.
        if (e.is_symlink()) {
            out[name] = "link " + std::filesystem::read_symlink(e.path()).string();
        } else if (e.is_directory()) {
            out[name] = "folder";
        } else {
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            out[name] = bytes.str();
        }
    }
    return out;
}

// Runs the statements on a connection of its own and closes it before returning. A failed
// assertion returns from this helper but does not stop the calling test.
void runSql(const std::string& path, const std::string& sql, bool keepWal = false) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Closing the last connection normally checkpoints the -wal into the database and deletes it.
    // This switch leaves the committed frames in the -wal, which the cases below depend on.
    if (keepWal) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    char* error = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The message is copied before sqlite3_free releases it, and the result is asserted after the
    // close, so a failing statement leaks neither the text nor the connection.
    std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

// The two libraries differ by one in the minor version: 181 can load with status 0, and 182 is
// refused with status 3 while the JSON answer is still printed.
TEST_F(BrowseTest, CheckThroughTheModule) {
    std::string good = makeLibrary("Good Lib.rmlib", 110, 181);
    std::string newer = makeLibrary("Newer.rmlib", 110, 182);

    BrowseRun ok = runBrowse("--library '" + good + "' check");
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_NE(ok.out.find("can load: yes"), std::string::npos) << ok.out;

    BrowseRun refused = runBrowse("--json --library '" + newer + "' check");
    EXPECT_EQ(refused.status, 3);
    auto answer = nlohmann::json::parse(refused.out);
    EXPECT_EQ(answer["canLoad"], false);
    EXPECT_EQ(answer["library"], newer);
    EXPECT_EQ(answer["databaseMinorVersion"], 182);

    // A preferences file of the user's choosing, naming the library by its URL.
    std::string prefs = m_dir + "/prefs.plist";
    // The preference holds an array of file URLs, and its entry names PrismaraData.xml inside the
    // package, not the package folder itself.
    platform::Dictionary domain{
        {VEVosselPrefsPrismaraKey, platform::Value(platform::Array{platform::Value(platform::fileURLWithPath(good + "/PrismaraData.xml"))})}};
    ASSERT_TRUE(platform::writePropertyListToFile(platform::Value(domain), prefs, platform::PropertyListFormat::XML));
    EXPECT_EQ(runBrowse("--prefs '" + prefs + "' check").status, 0);

    // A library that is not there counts as one that cannot load (3). Naming both a library and a
    // preferences file, or an unknown command, is a usage error (2).
    EXPECT_EQ(runBrowse("--library '" + m_dir + "/missing' check").status, 3);
    EXPECT_EQ(runBrowse("--library a --prefs b check").status, 2);
    EXPECT_EQ(runBrowse("--library '" + good + "' frobnicate").status, 2);
}

TEST_F(BrowseTest, LoadsASampleLibraryThroughTheModule) {
    std::string sample = makeSampleLibrary("Sample.rmlibrary");
    BrowseRun text = runBrowse("--library '" + sample + "' load");
    ASSERT_EQ(text.status, 0) << text.out;
    EXPECT_NE(text.out.find("root: Prismara ("), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("VEPrismara31Plugin openDatabase time (Seconds): "), std::string::npos) << text.out;

    BrowseRun run = runBrowse("--json --library '" + sample + "' load");
    ASSERT_EQ(run.status, 0) << run.out;
    auto answer = nlohmann::json::parse(run.out);
    EXPECT_EQ(answer["root"]["name"], "Prismara");
    EXPECT_EQ(answer["root"]["id"], "Prismara");
    EXPECT_EQ(answer["root"]["type"], VEPrismaraRootGroupTypeIdentifier);
    // The count is asserted before timers[1] is read. Both the number of timers and their order
    // are part of the expected answer.
    ASSERT_EQ(answer["timers"].size(), 20u);
    EXPECT_EQ(answer["timers"][1]["name"], "VEPrismara31Plugin openDatabase time");
    EXPECT_GT(answer["timers"][1]["seconds"].get<double>(), 0.0);

    // A package without its database files loads nothing: the error, with the file that is missing, and no timers.
    const std::string empty = makeLibrary("Empty.rmlib", 110, 181);
    // The version numbers are those that pass the check command above, so the refusal here comes
    // from opening the database.
    BrowseRun failed = runBrowse("--json --library '" + empty + "' load");
    EXPECT_EQ(failed.status, 3);
    auto none = nlohmann::json::parse(failed.out);
    EXPECT_FALSE(none.contains("root"));
    EXPECT_FALSE(none.contains("timers"));
    EXPECT_EQ(none["error"]["kind"], "cannot-load");
    EXPECT_EQ(none["error"]["reason"], "the library did not open: cannot open " + empty + "/Database/rmdb/Library.rmdb: No such file or directory");
}

TEST_F(BrowseTest, CatalogueThroughTheModule) {
    std::string sample = makeSampleLibrary("Sample.rmlibrary", 40);
    BrowseRun run = runBrowse("--json --library '" + sample + "' catalogue");
    ASSERT_EQ(run.status, 0) << run.out;
    auto answer = nlohmann::json::parse(run.out);
    const auto& objects = answer["objects"];
    // Without a lower bound, an empty list would pass the loop below without testing anything.
    ASSERT_GT(objects.size(), 5u);
    EXPECT_EQ(answer["count"], objects.size());
    // Starting from 0 and demanding a strictly greater id each time rejects ids that are zero,
    // negative, repeated or out of order.
    int64_t last = 0;
    for (const auto& o : objects) {
        EXPECT_GT(o["versionId"].get<int64_t>(), last);  // in row-id order
        last = o["versionId"].get<int64_t>();
        EXPECT_EQ(o["sourceProperties"]["ID"], o["id"]);
        EXPECT_EQ(o["path"].get<std::string>().rfind(sample + "/Previews/", 0), 0u) << o["path"];
        EXPECT_EQ(o["sourceProperties"]["PrismaraImagePath"], o["path"]);
        EXPECT_EQ(o["mediaSourceType"], 258);
        const int type = o["mediaType"];
        EXPECT_TRUE(type == 1 || type == 2 || type == 3) << type;
        // The shipped audio resources stand beside the module.
        if (type == 1) {
            EXPECT_EQ(o["icon"], "audio");
            EXPECT_NE(o["thumbnailPath"].get<std::string>().find("Resources/Audio-512x512.tiff"), std::string::npos);
        }
    }

    BrowseRun text = runBrowse("--library '" + sample + "' catalogue");
    ASSERT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("media objects: " + std::to_string(objects.size()) + "\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  property PrismaraMediaType: "), std::string::npos);
    EXPECT_EQ(runBrowse("--library '" + makeLibrary("Empty.rmlib", 110, 181) + "' catalogue").status, 3);
}

// Each case builds a fresh package, damages it, takes a snapshot, runs three reading commands and
// takes a second snapshot, which must equal the first.
TEST_F(BrowseTest, LoadsChangeNoFileOfThePackage) {
    // Databases in WAL journal mode, committed data left in a -wal, a stray
    // -wal and a hot journal: a read-only open must still create or rewrite
    // nothing beside them.
    const std::string renamed = "update QNVersion set name = 'FromTheWal' where modelId = (select min(modelId) from QNVersion);";
    struct Case {
        const char* name;
        std::function<void(const std::string& db)> damage;
        bool loads;
        bool readsTheWal;
    };
    const std::vector<Case> cases = {
        {"wal mode",
         [](const std::string& db) {
             // WAL mode is stored in the database file, while this ordinary close removes the -wal
             // and -shm. A normal open would create both again, which the snapshots would show.
             runSql(db + "/Library.rmdb", "pragma journal_mode=wal;");
             runSql(db + "/ImageProxies.rmdb", "pragma journal_mode=wal;");
         },
         true, false},
        {"committed frames in the -wal, its -shm left behind",
         [&](const std::string& db) { runSql(db + "/Library.rmdb", "pragma journal_mode=wal;" + renamed, true); }, true, true},
        {"committed frames in the -wal, no -shm",
         [&](const std::string& db) {
             runSql(db + "/Library.rmdb", "pragma journal_mode=wal;" + renamed, true);
             // The -shm is the index to the -wal. SQLite would usually rebuild it as a new file,
             // so reading the frames here must manage without leaving one.
             std::filesystem::remove(db + "/Library.rmdb-shm");
         },
         true, true},
        {"stray -wal beside a rollback-journal database",
         [&](const std::string& db) {
             // The frames are written to a copy and its -wal is then moved beside the original,
             // whose own file was never switched to WAL mode. Removing the copy leaves the stray
             // -wal as the one difference.
             const std::string scratch = db + "/Scratch.rmdb";
             std::filesystem::copy_file(db + "/Library.rmdb", scratch);
             runSql(scratch, "pragma journal_mode=wal;" + renamed, true);
             std::filesystem::rename(scratch + "-wal", db + "/Library.rmdb-wal");
             std::filesystem::remove(scratch + "-shm");
             std::filesystem::remove(scratch);
         },
         true, true},
        {"hot journal", [](const std::string& db) { std::ofstream(db + "/Library.rmdb-journal") << std::string(512, 'x'); },
         false, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string package = makeSampleLibrary("Lib" + std::to_string(i) + ".rmlibrary");
        c.damage(package + "/Database");
        // Taken after the damage, so that the case's own changes are not counted against the
        // commands.
        const auto before = snapshotOf(package);
        const std::string library = "--library '" + package + "'";
        BrowseRun catalogue = runBrowse(library + " catalogue");
        EXPECT_EQ(catalogue.status, c.loads ? 0 : 3) << c.name << "\n" << catalogue.out;
        EXPECT_EQ(catalogue.out.find("FromTheWal") != std::string::npos, c.readsTheWal) << c.name;
        // The exit status of these two is not looked at; they run for the effect they might have
        // on the files.
        runBrowse(library + " tree");
        runBrowse(library + " objects Prismara");
        const auto after = snapshotOf(package);
        // Comparing inside EXPECT_TRUE makes a failure print the case's name, not the bytes of
        // every file. The loop below then names the entries that appeared; changed or removed ones
        // show up only here.
        EXPECT_TRUE(before == after) << c.name;
        for (const auto& [name, bytes] : after)
            if (!before.contains(name)) ADD_FAILURE() << c.name << ": " << name << " appeared";
    }
}

}  // namespace
