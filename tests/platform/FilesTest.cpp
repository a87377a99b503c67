/*
 * Checks reading, warming and atomic writing of files against the kinds of entry that can stand at
 * a path: plain files, links, folders, fifos and devices. Each test gets a fresh folder that is
 * removed afterwards. Calls that might block run on a second thread, so a hang shows up as a
 * failure.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <future>
#include <fstream>
#include <string>

#include "Files.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
protected:
    fs::path m_dir;

    void SetUp() override {
        char tmpl[] = "/tmp/files-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Writes in binary and closes the file before returning, so the size on disk is the length of
    // the text when the caller reads it.
    std::string put(const std::string& name, const std::string& text) {
        std::string path = (m_dir / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

Data bytesOf(const std::string& s) { return Data(s.begin(), s.end()); }

}  // namespace

TEST_F(FilesTest, NoFollowReadTakesOnlyRegularFilesWithinTheCap) {
    std::string file = put("plain", "12345678");
    fs::create_symlink(file, m_dir / "link");
    fs::create_directory(m_dir / "folder");
    ASSERT_EQ(::mkfifo((m_dir / "fifo").c_str(), 0644), 0);

    struct Case {
        const char* name;
        size_t cap;
        bool read;
    } cases[] = {
        {"plain", 8, true},     // exactly at the cap
        {"plain", 7, false},    // one byte over
        {"link", 100, false},   // a link is refused, not followed
        {"folder", 100, false},
        {"fifo", 100, false},   // refused without waiting for a writer
        {"missing", 100, false},
    };
    // The size cap is inclusive: eight bytes pass a cap of 8 and fail a cap of 7. Too large a file
    // gives no data at all, not a shortened piece.
    for (const Case& c : cases) {
        std::optional<Data> got = readRegularFileNoFollow((m_dir / c.name).string(), c.cap);
        EXPECT_EQ(got.has_value(), c.read) << c.name << " cap " << c.cap;
        if (got) {
            EXPECT_EQ(*got, bytesOf("12345678"));
        }
    }
    // The ordinary read still follows the link.
    EXPECT_EQ(readFileBytes((m_dir / "link").string(), 100), bytesOf("12345678"));
}

TEST_F(FilesTest, ReadsAndWarmingTakeOnlyRegularFilesAndNeverBlock) {
    std::string file = put("plain", "12345678");
    ASSERT_EQ(::mkfifo((m_dir / "fifo").c_str(), 0644), 0);
    fs::create_symlink(m_dir / "fifo", m_dir / "fifo-link");
    // Here the link itself is followed, so what counts is its target: /dev/zero is a device
    // without an end and must be refused before any reading.
    fs::create_symlink("/dev/zero", m_dir / "zero-link");
    fs::create_directory(m_dir / "folder");
    struct Case {
        const char* name;
        bool regular;
    } cases[] = {{"plain", true}, {"fifo", false}, {"fifo-link", false}, {"zero-link", false}, {"folder", false}, {"missing", false}};
    for (const Case& c : cases) {
        const std::string path = (m_dir / c.name).string();
        // The launch policy forces a real thread. With a deferred task wait_for would never answer
        // ready, and the work would run in the test's own thread.
        auto done = std::async(std::launch::async, [&] {
            warmFile(path);  // a fifo would block in open, /dev/zero would read for ever
            return std::make_pair(readFileBytes(path, 100), isRegularFile(path));
        });
        if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << c.name << " blocks";
            // The future of std::async waits for its task when destroyed, so a reader stuck in
            // open would hang the test as well. Opening the write end releases it. O_NONBLOCK
            // makes this open fail instead of wait when there is no reader, hence the check before
            // close.
            int writer = ::open((m_dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK);  // lets a blocked open go on
            done.wait();
            if (writer >= 0) ::close(writer);
            continue;
        }
        auto [bytes, regular] = done.get();
        EXPECT_EQ(regular, c.regular) << c.name;
        EXPECT_EQ(bytes.has_value(), c.regular) << c.name;
        if (bytes) {
            EXPECT_EQ(*bytes, bytesOf("12345678"));
        }
    }
    EXPECT_FALSE(readFileBytes(file, 7));  // one byte over the cap
    // Kernel tables report no size and are still read whole.
    std::optional<Data> self = readFileBytes("/proc/self/stat", 1 << 16);
    // Files under /proc report a size of zero, so a reader that trusted the reported size would
    // return nothing here.
    ASSERT_TRUE(self);
    EXPECT_FALSE(self->empty());
}

TEST_F(FilesTest, AtomicWriteReplacesALinkInsteadOfWritingThroughIt) {
    std::string target = put("target", "keep");
    fs::path link = m_dir / "marker";
    fs::create_symlink(target, link);

    // The new content takes the place of the link itself, so the file the link pointed to keeps
    // its old text.
    ASSERT_TRUE(writeFileAtomically(link.string(), bytesOf("new")));
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(readRegularFileNoFollow(link.string(), 100), bytesOf("new"));
    EXPECT_EQ(readFileBytes(target, 100), bytesOf("keep"));
    struct stat st;
    ASSERT_EQ(::stat(link.c_str(), &st), 0);
    // The result has ordinary permissions, not the owner-only mode that mkstemp gives its files.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // No temporary file is left beside it.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(m_dir)) ++entries;
    // The two entries are the target and the marker.
    EXPECT_EQ(entries, 2u);
}

TEST_F(FilesTest, AtomicWriteIntoAMissingFolderFailsAndLeavesNothing) {
    // The missing parent folder is not created along the way.
    EXPECT_FALSE(writeFileAtomically((m_dir / "none" / "marker").string(), bytesOf("x")));
    EXPECT_TRUE(fs::is_empty(m_dir));
}
