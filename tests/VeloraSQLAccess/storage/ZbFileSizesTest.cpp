/*
 * Checks that disk space can be allocated past a file's end while its logical length stays the
 * same, first through the free functions and then through a database connection. The evidence is
 * the pair of sizes that stat reports before and after a call. The fixture supplies a fully
 * written file of 12288 bytes and skips the test where the file system refuses fallocate.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "StorageFixture.h"
#include "ZbFileSizes.h"

using storage_test::TempDir;

namespace {

// Both stay -1 when stat fails, which keeps a missing file apart from an empty one.
struct Sizes {
    int64_t logical = -1;
    int64_t allocated = -1;
};

Sizes sizesOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return {};
    // st_blocks counts units of 512 bytes, whatever block size the file system uses.
    return {static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_blocks) * 512};
}

// A file of `bytes` written bytes, on disk.
void writeFile(const std::string& path, size_t bytes) {
    {
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
    }
    // A file system may put off choosing blocks until data is flushed; without the fsync,
    // st_blocks could still be too low when a test reads it.
    int fd = open(path.c_str(), O_RDONLY);
    fsync(fd);
    close(fd);
}

// Whether this file system can allocate beyond the end of a file.
bool canAllocateAhead(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR);
    // The probed byte is already written in the fixture's file, so a successful call leaves both
    // of its sizes alone.
    bool ok = fd >= 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 1) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

class FileSizesTest : public ::testing::Test {
protected:
    void SetUp() override {
        full = dir.file("full.db");
        writeFile(full, 3 * 4096);
        if (!canAllocateAhead(full)) GTEST_SKIP() << "no allocation beyond the end of a file here";
    }
    TempDir dir;
    std::string full;
};

}  // namespace

TEST_F(FileSizesTest, LogicalSize) {
    EXPECT_EQ(get_filesize(full.c_str()), 3 * 4096);
    EXPECT_EQ(get_filesize(dir.file("missing").c_str()), 0);
    EXPECT_EQ(get_filesize(nullptr), 0);
}

TEST_F(FileSizesTest, PreallocatesOnlyAFileThatIsNearlyFull) {
    const Sizes before = sizesOf(full);
    ASSERT_GE(before.allocated, before.logical);  // every byte written: full
    // The answer is the gap between the new allocation and the length: with 12288 bytes in both
    // sizes it is 12288 + 65536 - 12288 = 65536.
    EXPECT_EQ(prealloc_file(full.c_str(), 65536), before.allocated + 65536 - before.logical);
    const Sizes after = sizesOf(full);
    EXPECT_EQ(after.logical, before.logical);  // the database sees no new bytes
    EXPECT_GE(after.allocated, before.allocated + 65536);

    // Now far from full (about a fifth in use): nothing allocated, the gap answered.
    EXPECT_EQ(prealloc_file(full.c_str(), 65536), after.allocated - after.logical);
    EXPECT_EQ(sizesOf(full).allocated, after.allocated);

    // A sparse file (no block allocated) counts as empty.
    std::string sparse = dir.file("sparse.db");
    writeFile(sparse, 0);
    // Extending by truncate sets the length to 1048576 without writing data, so the whole file is
    // a hole.
    truncate(sparse.c_str(), 1 << 20);
    EXPECT_EQ(prealloc_file(sparse.c_str(), 4096), 1 << 20);
    EXPECT_EQ(sizesOf(sparse).allocated, 0);

    EXPECT_EQ(prealloc_file(full.c_str(), 0), -1);
    EXPECT_EQ(prealloc_file(dir.file("missing").c_str(), 4096), -1);
    EXPECT_EQ(prealloc_file(nullptr, 4096), -1);
}

TEST_F(FileSizesTest, ReservesUpToASize) {
    const Sizes before = sizesOf(full);
    reserve_filesize(full.c_str(), before.allocated);  // already there
    EXPECT_EQ(sizesOf(full).allocated, before.allocated);
    reserve_filesize(full.c_str(), 1 << 20);
    const Sizes after = sizesOf(full);
    EXPECT_EQ(after.logical, before.logical);
    EXPECT_GE(after.allocated, 1 << 20);
    // Rounding up may overshoot the target, but by less than 65536 bytes.
    EXPECT_LT(after.allocated, (1 << 20) + 65536);
    reserve_filesize(full.c_str(), 0);
    reserve_filesize(dir.file("missing").c_str(), 1 << 20);
    // Reserving space for a missing path must not create the file.
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

TEST_F(FileSizesTest, ConnectionAllocatesOnlyWhenWritable) {
    std::string path = dir.file("c.db");
    storage_test::makeDatabase(path, "create table t (a); insert into t values (randomblob(20000));");
    const Sizes before = sizesOf(path);

    auto readOnly = storage_test::openDatabase(path, true);
    EXPECT_EQ(readOnly->filesize(), before.logical);
    readOnly->reserveDatabaseSize(1 << 20);
    readOnly->increaseDatabaseSize(1 << 20);
    EXPECT_EQ(sizesOf(path).allocated, before.allocated);
    readOnly->close();

    auto writable = storage_test::openDatabase(path, false);
    // Taken after the writable open, so that anything opening does to the file is not blamed on
    // the reservation.
    const int64_t logical = writable->filesize();
    writable->reserveDatabaseSize(1 << 20);
    EXPECT_GE(sizesOf(path).allocated, 1 << 20);
    writable->increaseDatabaseSize(1 << 20);  // a fraction in use: nothing to do
    // At least 1 MiB is allocated already, so adding another would reach 2 MiB; staying below
    // shows that the increase was skipped.
    EXPECT_LT(sizesOf(path).allocated, 2 << 20);
    EXPECT_EQ(writable->filesize(), logical);
    EXPECT_EQ(writable->intForQuery("select count(*) from t"), 1);
}
