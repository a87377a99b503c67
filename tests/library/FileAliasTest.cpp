/*
 * Checks how a file alias is made from a path, archived, read back and resolved, and which inputs
 * it refuses. Helpers give the tests a directory tree of their own and a temporary home, so that
 * the trash can be imitated. The archives returned by seeds serve twice: as input for the refusal
 * test and as the expected contents of the fuzz corpus on disk.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "FileAlias.h"
#include "KeyedArchiver.h"
#include "SystemLog.h"

namespace {

// Owns a temporary directory and removes it with all its contents at the end of the scope.
struct TempTree {
    TempTree() {
        char tmpl[] = "/tmp/rmaliasXXXXXX";
        // Made canonical because aliases report resolved paths; if /tmp were a link, the
        // comparisons with paths built from root would fail.
        root = std::filesystem::canonical(mkdtemp(tmpl)).string();
    }
    ~TempTree() { std::filesystem::remove_all(root); }
    // Creates missing parent directories as well and returns the absolute path. The stream is
    // closed by then, so the file is complete.
    std::string file(const std::string& rel) const {
        const std::string p = root + "/" + rel;
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p) << "x";
        return p;
    }
    std::string root;
};

// HOME and XDG_DATA_HOME pointed into the tree for one test.
struct ScopedHome {
    explicit ScopedHome(const std::string& home) {
        save("HOME", m_home);
        save("XDG_DATA_HOME", m_data);
        setenv("HOME", home.c_str(), 1);
        // With this unset, the data directory falls back to .local/share under HOME, which puts
        // the trash inside the tree.
        unsetenv("XDG_DATA_HOME");
    }
    ~ScopedHome() {
        restore("HOME", m_home);
        restore("XDG_DATA_HOME", m_data);
    }
    // An unset variable leaves the slot empty, so restore can unset it again instead of setting it
    // to an empty text.
    static void save(const char* name, std::optional<std::string>& slot) {
        if (const char* v = std::getenv(name)) slot = v;
    }
    static void restore(const char* name, const std::optional<std::string>& slot) {
        if (slot) setenv(name, slot->c_str(), 1);
        else unsetenv(name);
    }
    std::optional<std::string> m_home, m_data;
};

// The seeds of the alias fuzz target: an alias made here, a record made
// elsewhere, and an archive whose root is not an alias.
std::vector<std::pair<std::string, platform::Data>> seeds() {
    // The order matters: RefusedInputs takes the foreign record by index 1 and the archive that is
    // not an alias by index 2.
    std::vector<std::pair<std::string, platform::Data>> out;
    auto ours = FileAlias::makeWithRecordBytes(platform::Data{'R', 'M', '3', '1', 'A', 'L', 'S', '1', 9, 0, 0, 0, '/', 't', 'm', 'p', '/', 'a', '.', 'j', 'p'});
    out.emplace_back("own_record.bplist", *ours->archivedData());
    auto foreign = FileAlias::makeWithRecordBytes(platform::Data{0, 0, 0, 0, 1, 0x2a, 0, 2, 'H', 'D'});
    out.emplace_back("foreign_record.bplist", *foreign->archivedData());
    out.emplace_back("not_alias.bplist", *platform::KeyedArchiver::archivedDataWithRootObject(platform::Value("FileAlias")));
    return out;
}

std::optional<platform::Data> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened gives nothing, which keeps it apart from an empty one.
    if (!in) return std::nullopt;
    return platform::Data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// The alias that went through the archive must carry the same record bytes and still find its
// target.
TEST(FileAlias, ArchiveRoundTripAndResolution) {
    TempTree t;
    const std::string target = t.file("Masters/2010/IMG_1.jpg");
    FileAliasPtr alias = FileAlias::aliasWithPath(target);
    ASSERT_TRUE(alias);
    std::optional<platform::Data> archive = alias->archivedData();
    ASSERT_TRUE(archive);
    FileAliasPtr back = FileAlias::fileAliasFromArchiveData(*archive);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->recordBytes(), alias->recordBytes());
    EXPECT_EQ(back->path(), target);
    EXPECT_EQ(back->resolvedPath(), target);
    // The base must exist even though the target's path is absolute: with a missing base there is
    // no result.
    EXPECT_EQ(back->pathRelativeTo(t.root), target);
    EXPECT_EQ(back->pathRelativeTo(t.root + "/missing"), std::nullopt);
    std::optional<platform::Dictionary> d = back->descriptionDictionary();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->get("targetName").string(), "IMG_1.jpg");
    EXPECT_EQ(d->get("pathString").string(), target);
    EXPECT_EQ(d->get("isDirectory").string(), "NO");
    // The text contains an address that changes from run to run, so just the part before it is
    // compared.
    EXPECT_NE(back->description().find("<FileAlias: 0x"), std::string::npos);

    // Links are followed; a vanished target resolves to nothing.
    std::filesystem::create_symlink(target, t.root + "/link.jpg");
    EXPECT_EQ(FileAlias::aliasWithPath(t.root + "/link.jpg")->path(), target);
    std::filesystem::remove(target);
    EXPECT_EQ(back->resolvePath(), std::nullopt);
    // A copy is made from the resolved target, so it fails as well once the file is gone.
    EXPECT_EQ(back->copy(), nullptr);
}

TEST(FileAlias, TargetInTheTrashHasNoResolvedPath) {
    TempTree t;
    // Declared after the tree, so it is destroyed first and the environment is restored before the
    // directory disappears.
    ScopedHome home(t.root + "/home");
    const std::string trashed = t.file("home/.local/share/Trash/files/IMG_2.jpg");
    FileAliasPtr alias = FileAlias::aliasWithPath(trashed);
    ASSERT_TRUE(alias);
    // The two calls differ on purpose: resolvePath finds the file in the trash, while resolvedPath
    // treats it as having no usable location.
    EXPECT_EQ(alias->resolvePath(), trashed);
    EXPECT_EQ(alias->resolvedPath(), std::nullopt);
    // A file in the same home but outside the trash shows that the place decides, not the changed
    // home.
    const std::string kept = t.file("home/Pictures/IMG_3.jpg");
    EXPECT_EQ(FileAlias::aliasWithPath(kept)->resolvedPath(), kept);
}

TEST(FileAlias, RefusedInputs) {
    TempTree t;
    t.file("a");
    EXPECT_EQ(FileAlias::aliasWithPathRelativeTo("a", t.root), nullptr);  // one character
    EXPECT_NE(FileAlias::aliasWithPathRelativeTo("/a", t.root), nullptr);
    EXPECT_EQ(FileAlias::aliasWithPath(t.root + "/none"), nullptr);
    // One byte above the largest permitted record is refused.
    EXPECT_EQ(FileAlias::makeWithRecordBytes(platform::Data(FileAlias::kMaxRecordSize + 1, 0)), nullptr);
    EXPECT_EQ(FileAlias::fileAliasFromArchiveData(platform::Data{1, 2, 3}), nullptr);
    EXPECT_FALSE(FileAlias::isFileAlias(t.root + "/a"));
    EXPECT_EQ(FileAlias::realPathFromFileAlias(t.root + "/none"), std::nullopt);

    // A record made elsewhere is carried but resolves and describes nothing.
    std::vector<std::string> lines;
    platform::LogCapture previous = platform::setSystemLogCapture([&](const std::string& l) { lines.push_back(l); });
    FileAliasPtr foreign = FileAlias::fileAliasFromArchiveData(seeds()[1].second);
    // The capture refers to the local lines, so the former one must be put back before they go out
    // of scope.
    platform::setSystemLogCapture(previous);
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->path(), std::nullopt);
    // Reading the archive may have logged as well; starting empty makes the count below speak for
    // the description alone.
    lines.clear();
    previous = platform::setSystemLogCapture([&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(foreign->descriptionDictionary(), std::nullopt);
    platform::setSystemLogCapture(previous);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("in FSCopyAlias()"), std::string::npos);
    // This archive is well formed, but its root is a string, so being readable is not enough to
    // give an alias.
    EXPECT_EQ(FileAlias::fileAliasFromArchiveData(seeds()[2].second), nullptr);
}

// Set VE_WRITE_ALIAS_SEEDS=1 to write the corpus again after a change of the record.
TEST(FileAlias, FuzzSeedCorpusIsWhatTheArchiverProduces) {
    const std::filesystem::path corpus = std::filesystem::path(VE_TEST_DATA_DIR) / "../../../fuzz/corpus/alias_record";
    const bool write = std::getenv("VE_WRITE_ALIAS_SEEDS") != nullptr;
    if (write) std::filesystem::create_directories(corpus);
    for (const auto& [file, bytes] : seeds()) {
        // The stream closes at the end of this statement, so the comparison that follows reads the
        // bytes just written.
        if (write) std::ofstream(corpus / file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A missing corpus file reads as nothing and so fails here by name, just like one whose
        // bytes are out of date.
        EXPECT_EQ(readFile(corpus / file), bytes) << file;
    }
}
