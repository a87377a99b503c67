/*
 * Exercises a lock kept as a file, whose fixed-size record holds a decimal process id, a line feed
 * and a name padded with zero bytes. The tests write such records by hand for this process, for a
 * running one and for one that has ended, then try to take the lock and compare the file byte for
 * byte. Whether the recorded process is alive decides between waiting and replacing, so the
 * helpers below supply ids whose state is known.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "StorageFixture.h"
#include "ZbPIDFile.h"

using storage_test::SleepRecorder;
using storage_test::TempDir;

namespace {

// Reads in binary, so the zero padding is part of the comparison. A file that cannot be opened
// gives an empty string.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// a lock reads it.
void writeRaw(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string record(pid_t pid, const std::string& name) {
    std::string r = std::to_string(pid) + "\n" + name;
    r.resize(ZbPIDFile::kRecordSize, '\0');
    return r;
}

// The id of a process that has ended and been reaped.
pid_t goneProcess() {
    pid_t child = fork();
    // _exit skips the exit handlers and buffered output that the child copied from the test
    // process.
    if (child == 0) _exit(0);
    // Until it is reaped, an ended child still answers to signals as if it existed.
    waitpid(child, nullptr, 0);
    return child;
}

}  // namespace

TEST(ZbPIDFileTest, CreatesTheRecordAndRemovesOnlyItsOwn) {
    TempDir dir;
    const std::string path = dir.file("lock");
    ZbPIDFile lock(path, "indexer");
    EXPECT_TRUE(lock.acquireLock());
    EXPECT_EQ(contents(path), record(getpid(), "indexer"));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0022, 0u);  // no one else may rewrite it
    EXPECT_TRUE(lock.acquireLock());   // names this process: YES, nothing written
    lock.removeLock();
    EXPECT_NE(access(path.c_str(), F_OK), 0);

    writeRaw(path, record(1, "init"));
    lock.removeLock();  // another process's file stays
    EXPECT_EQ(contents(path), record(1, "init"));

    EXPECT_FALSE(ZbPIDFile(std::nullopt, "x").acquireLock());
    EXPECT_FALSE(ZbPIDFile(dir.file("no/such/dir"), "x").acquireLock());
}

// The process id alone decides ownership: the name differs, yet the lock is granted and the old
// name stays.
TEST(ZbPIDFileTest, OwnRecordIsNotRewritten) {
    TempDir dir;
    const std::string path = dir.file("lock");
    writeRaw(path, record(getpid(), "earlier"));
    ZbPIDFile lock(path, "now");
    EXPECT_TRUE(lock.acquireLock());
    EXPECT_EQ(contents(path), record(getpid(), "earlier"));
}

TEST(ZbPIDFileTest, LiveHolderWaitedForThenRefused) {
    TempDir dir;
    const std::string path = dir.file("lock");
    writeRaw(path, record(1, "daemon"));  // process 1 always runs (signalling it may be refused: still alive)
    SleepRecorder sleeps;
    ZbPIDFile lock(path, "me");
    EXPECT_FALSE(lock.acquireLock());
    // Two waits are requested before the lock is refused.
    EXPECT_EQ(sleeps.count(1000000), 2u);
    EXPECT_EQ(lock.lockedBy(), std::optional<std::string>("daemon"));
    EXPECT_EQ(lock.lockedByPid(), 1);
    EXPECT_EQ(contents(path), record(1, "daemon"));
}

TEST(ZbPIDFileTest, StaleHolderIsReplaced) {
    TempDir dir;
    const std::string path = dir.file("lock");
    writeRaw(path, record(goneProcess(), "crashed"));
    SleepRecorder sleeps;
    ZbPIDFile lock(path, "me");
    EXPECT_TRUE(lock.acquireLock());
    EXPECT_EQ(contents(path), record(getpid(), "me"));
    // A holder that is gone is replaced at once, without a wait.
    EXPECT_TRUE(sleeps.sleeps().empty());
    EXPECT_EQ(lock.lockedByPid(), -1);
}

TEST(ZbPIDFileTest, RecordParsing) {
    struct Case {
        std::string bytes;
        pid_t pid;
        std::optional<std::string> name;
    };
    // Pid 0 stands for no usable owner. Zero and negative ids must not get through, since kill
    // takes them as process groups. The explicit length 8 keeps the zero byte inside the literal,
    // which ends the name at "ab".
    const Case cases[] = {
        {"", 0, std::nullopt},
        {"0\nzero", 0, std::nullopt},
        {"-5\nneg", 0, std::nullopt},
        {"99999999999999\nhuge", 0, std::nullopt},
        {"42", 42, std::nullopt},
        {"42 \nname", 42, std::nullopt},  // line feed must follow the digits at once
        {std::string("42\nab\0cd", 8), 42, std::string("ab")},
        {"7\n" + std::string(98, 'n'), 7, std::string(98, 'n')},  // no zero byte: bounded by the bytes read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        ZbPIDFile::Owner o = ZbPIDFile::parseRecord(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(o.pid, c.pid);
        EXPECT_EQ(o.name, c.name);
    }

    // A long name is cut to fit the record with its terminator.
    TempDir dir;
    const std::string path = dir.file("lock");
    ZbPIDFile lock(path, std::string(200, 'x'));
    ASSERT_TRUE(lock.acquireLock());
    std::string bytes = contents(path);
    ASSERT_EQ(bytes.size(), ZbPIDFile::kRecordSize);
    EXPECT_EQ(bytes.back(), '\0');
    // Digits, line feed and name together fill 99 bytes: a four-digit id leaves 99 - 4 - 1 = 94
    // characters of the 200.
    EXPECT_EQ(ZbPIDFile::parseRecord(bytes.data(), bytes.size()).name->size(), 99 - std::to_string(getpid()).size() - 1);
}
