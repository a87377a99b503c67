// The command-line host's manners: one exit status and one JSON error per
// kind of failure, the reasons it gives, names escaped in text, one JSON
// shape per kind of thing, and its temporary folder gone however a run ends.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BrowseRun.h"
#include "PluginFixture.h"

namespace {

using nlohmann::json;

std::string inQuotes(const std::string& path) { return "'" + path + "'"; }

// Sets the name of one album in a sample library's database.
void renameAlbum(const std::string& databaseFolder, const std::string& uuid, const std::string& name) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((databaseFolder + "/Library.rmdb").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "update QNAlbum set name=? where uuid=?", -1, &st, nullptr), SQLITE_OK);
    sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, uuid.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

class BrowseMannersTest : public PluginFixture {
protected:
    std::string sample(const std::string& name, SampleLibraryOptions options = {}, std::string* databaseFolder = nullptr) {
        const std::string package = m_dir + "/" + name;
        if (options.versions == SampleLibraryOptions().versions) options.versions = 12;
        std::string error;
        auto facts = writeSampleLibrary(package, options, &error);
        EXPECT_TRUE(facts) << error;
        if (facts && databaseFolder) *databaseFolder = facts->databaseFolder;
        return package;
    }
};

TEST_F(BrowseMannersTest, EachKindOfFailureHasItsStatusAndJsonError) {
    const std::string good = sample("Good.rmlibrary");
    SampleLibraryOptions newer;
    newer.minorVersion = 182;
    const std::string tooNew = sample("Newer.rmlibrary", newer);
    SampleLibraryOptions unversioned;
    unversioned.versionPlist = false;
    const std::string noVersion = sample("NoVersion.rmlibrary", unversioned);
    const std::string notPlist = m_dir + "/not-a-plist";
    std::ofstream(notPlist) << "not a property list";

    const struct {
        std::string arguments;
        int status;
        const char* kind;
        std::string reason;  // what the reason holds
    } cases[] = {
        {"--library " + inQuotes(good) + " frobnicate", 2, "usage", "frobnicate"},
        {"--library " + inQuotes(good) + " --frobnicate tree", 2, "usage", "--frobnicate"},
        {"--library " + inQuotes(good) + " objects", 2, "usage", "objects takes 1 argument(s)"},
        {"--library " + inQuotes(good) + " count Prismara x", 2, "usage", "not a media-type mask: x"},
        {"--library " + inQuotes(good) + " tree --after 5", 2, "usage", "--after is for cancel only"},
        {"--library " + inQuotes(good) + " cancel Prismara --after soon", 2, "usage", "--after"},
        {"--library a --prefs b check", 2, "usage", "--prefs"},
        {"--library " + inQuotes(m_dir + "/missing") + " load", 3, "cannot-load", "no library at " + m_dir + "/missing"},
        // Asked first: a library newer than the plug-in reads, or without a readable version file, is not loaded.
        {"--library " + inQuotes(tooNew) + " load", 3, "cannot-load", "data-model version is 110.182"},
        {"--library " + inQuotes(noVersion) + " tree", 3, "cannot-load", "no such file: " + noVersion + "/Database/DataModelVersion.plist"},
        {"--library " + inQuotes(good) + " objects no-such-group", 4, "no-such-item", "no group with the ID no-such-group"},
        {"--library " + inQuotes(good) + " menu no-such-item", 4, "no-such-item", "no group or object with the ID no-such-item"},
        {"--prefs " + inQuotes(m_dir + "/missing.plist") + " check", 6, "preferences", "no such file: " + m_dir + "/missing.plist"},
        {"--prefs " + inQuotes(m_dir) + " check", 6, "preferences", "not a regular file: " + m_dir},
        {"--prefs " + inQuotes(notPlist) + " check", 6, "preferences", "not a property-list dictionary: " + notPlist},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        BrowseRun text = runBrowse(c.arguments, true);
        EXPECT_EQ(text.status, c.status);
        EXPECT_EQ(text.out, "");
        EXPECT_NE(text.err.find(c.reason), std::string::npos) << text.err;

        BrowseRun run = runBrowse("--json " + c.arguments);
        EXPECT_EQ(run.status, c.status);
        json answer = json::parse(run.out, nullptr, false);
        ASSERT_TRUE(answer.is_object()) << run.out;
        EXPECT_EQ(answer["error"]["kind"], c.kind);
        EXPECT_EQ(answer["error"]["status"], c.status);
        EXPECT_NE(answer["error"]["reason"].get<std::string>().find(c.reason), std::string::npos) << run.out;
    }

    // check answers no with its report and the same status and error.
    BrowseRun refused = runBrowse("--json --library " + inQuotes(tooNew) + " check");
    EXPECT_EQ(refused.status, 3);
    json answer = json::parse(refused.out);
    EXPECT_EQ(answer["canLoad"], false);
    EXPECT_EQ(answer["error"]["kind"], "cannot-load");

    // --help lists every status.
    BrowseRun help = runBrowse("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* line : {"  0  done", "  2  usage", "  3  the library cannot be loaded", "  4  no group or object", "  5  the command could not",
                             "  6  the --prefs file", "  7  the host cannot run"})
        EXPECT_NE(help.out.find(line), std::string::npos) << line;
}

TEST_F(BrowseMannersTest, NamesWithControlCharactersStayOnOneLineAndOffThePasteboard) {
    std::string folder;
    const std::string package = sample("Names.rmlibrary", {}, &folder);
    renameAlbum(folder, "sampleSlideshow", "Line\nTwo\x01\\");
    renameAlbum(folder, "samplePublished", "Tab\there & <there>");
    const std::string library = "--library " + inQuotes(package);

    BrowseRun tree = runBrowse(library + " tree");
    ASSERT_EQ(tree.status, 0);
    EXPECT_NE(tree.out.find("Line\\nTwo\\x01\\\\  [PrismaraSlideShow]  id=sampleSlideshow"), std::string::npos) << tree.out;
    EXPECT_NE(tree.out.find("Tab\\there & <there>  ["), std::string::npos) << tree.out;
    EXPECT_EQ(tree.out.find('\x01'), std::string::npos);
    EXPECT_EQ(tree.out.find('\t'), std::string::npos);

    // XML 1.0 has no form for U+0001: the album is not put on the pasteboard.
    BrowseRun refused = runBrowse("--json " + library + " paste sampleSlideshow");
    EXPECT_EQ(refused.status, 5);
    EXPECT_EQ(json::parse(refused.out)["error"]["kind"], "not-done");
    // What XML can hold is escaped there and reads back the same.
    BrowseRun pasted = runBrowse("--json " + library + " paste samplePublished");
    ASSERT_EQ(pasted.status, 0) << pasted.out;
    json answer = json::parse(pasted.out);
    EXPECT_NE(answer["plist"].get<std::string>().find("Tab\there &amp; &lt;there&gt;"), std::string::npos);
    ASSERT_FALSE(answer["groups"].empty());
    EXPECT_EQ(answer["groups"][0]["name"], "Tab\there & <there>");
}

TEST_F(BrowseMannersTest, OneShapePerKindOfThing) {
    const std::string library = "--json --library " + inQuotes(sample("Shapes.rmlibrary"));
    json catalogue = json::parse(runBrowse(library + " catalogue").out);
    json objects = json::parse(runBrowse(library + " objects sampleSlideshow").out);
    json tree = json::parse(runBrowse(library + " tree").out);
    json load = json::parse(runBrowse(library + " load").out);
    ASSERT_FALSE(catalogue["objects"].empty());
    ASSERT_FALSE(objects["objects"].empty());
    EXPECT_EQ(catalogue["count"], catalogue["objects"].size());

    auto keys = [](const json& o) {
        std::set<std::string> out;
        for (const auto& [key, value] : o.items()) out.insert(key);
        return out;
    };
    const std::set<std::string> objectKeys = keys(catalogue["objects"][0]);
    // ISO 8601 in UTC: "2010-07-08T19:52:08Z", milliseconds when there are any.
    auto isIso = [](const std::string& t) {
        const std::string shape = t.size() == 24 ? "dddd-dd-ddTdd:dd:dd.dddZ" : "dddd-dd-ddTdd:dd:ddZ";
        if (t.size() != shape.size()) return false;
        for (size_t i = 0; i < t.size(); ++i)
            if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(t[i])) : t[i] != shape[i]) return false;
        return true;
    };
    auto isDate = [&](const json& d) { return d.is_null() || (d.is_string() && isIso(d.get<std::string>())); };
    std::map<std::string, int64_t> versionIds;
    for (const json& o : catalogue["objects"]) versionIds[o["id"]] = o["versionId"];
    for (const json& o : objects["objects"]) {
        EXPECT_EQ(keys(o), objectKeys);
        EXPECT_EQ(o["versionId"], versionIds[o["id"]]);
        EXPECT_TRUE(isDate(o["modificationDate"])) << o["modificationDate"];
        EXPECT_TRUE(isDate(o["sourceProperties"][VEPrismaraDateAsTimerIntervalKey])) << o.dump();
        EXPECT_TRUE(o["resolution"]["width"].is_number()) << o["resolution"];
        EXPECT_EQ(o["attributes"][VEMediaObjectResolutionKey], o["resolution"]);
    }
    std::set<std::string> groupKeys = {"depth", "id", "name", "type", "typeCode", "parentId", "childGroups", "count", "keyPhoto"};
    for (const json& g : tree["groups"]) EXPECT_EQ(keys(g), groupKeys) << g.dump();
    groupKeys.erase("depth");
    EXPECT_EQ(keys(load["root"]), groupKeys);
    EXPECT_TRUE(isDate(load["modificationDate"]) && !load["modificationDate"].is_null()) << load["modificationDate"];

    // A delay lets the fetch run: this small one ends before the cancel.
    BrowseRun late = runBrowse(library + " cancel sampleSlideshow --after 600000");
    ASSERT_EQ(late.status, 0) << late.out;
    EXPECT_EQ(json::parse(late.out)["outcome"], "finished before the cancel");
    EXPECT_EQ(json::parse(late.out)["after"], 600000);
}

// Runs the host with stdout on a pipe, in a temporary folder of its own.
struct Child {
    pid_t pid = -1;
    int out = -1;  // the read end, or -1 when closed at once
};

Child startBrowse(const std::vector<std::string>& arguments, const std::string& tmpdir, bool closeOutput) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    std::vector<std::string> args{VE_BROWSE_PATH};
    args.insert(args.end(), arguments.begin(), arguments.end());
    const std::string env = "TMPDIR=" + tmpdir;
    Child child;
    child.pid = ::fork();
    if (child.pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::putenv(const_cast<char*>(env.c_str()));
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (closeOutput) {
        ::close(fds[0]);
    } else {
        child.out = fds[0];
    }
    return child;
}

// Whether a run's temporary folder is in `tmp`. Only the host's own folder
// counts: a sanitizer runtime drops short-lived files of its own there.
bool holdsRunFolder(const std::string& tmp) {
    for (const auto& entry : std::filesystem::directory_iterator(tmp))
        if (entry.path().filename().string().rfind("prismara-browse-", 0) == 0) return true;
    return false;
}

TEST_F(BrowseMannersTest, TheTemporaryFolderGoesWhenASignalOrAClosedPipeEndsTheRun) {
    SampleLibraryOptions options;
    options.versions = 200;  // a catalogue text larger than a pipe holds
    const std::string package = sample("Signals.rmlibrary", options);
    const std::string tmp = m_dir + "/tmp";
    std::filesystem::create_directory(tmp);

    // No reader: the output ends, the run ends as usual.
    Child piped = startBrowse({"--library", package, "catalogue"}, tmp, true);
    ASSERT_GT(piped.pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(piped.pid, &status, 0), piped.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(holdsRunFolder(tmp));

    // A reader that never reads: the run waits on the full pipe until it is
    // terminated (the catalogue's text is larger than a pipe holds).
    Child stuck = startBrowse({"--library", package, "catalogue"}, tmp, false);
    ASSERT_GT(stuck.pid, 0);
    // The folder is made before the plug-in loads; the run cannot end before it is read.
    while (!holdsRunFolder(tmp) && ::waitpid(stuck.pid, &status, WNOHANG) == 0) std::this_thread::yield();
    ASSERT_TRUE(holdsRunFolder(tmp));
    ASSERT_EQ(::kill(stuck.pid, SIGTERM), 0);
    ASSERT_EQ(::waitpid(stuck.pid, &status, 0), stuck.pid);
    ::close(stuck.out);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_FALSE(holdsRunFolder(tmp));
}

}  // namespace
