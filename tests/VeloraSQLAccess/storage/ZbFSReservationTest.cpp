/*
 * Exercises ZbFSReservation in two forms, an instance bound to one path and a class-level registry
 * of paths, against fake platform functions that record what is acquired and given back.
 * FakePlatform swaps its functions in on construction and puts the previous ones back on
 * destruction, so it has to outlive the reservations that use it. The registry is shared by the
 * whole process, so a test that fills it must release its paths again, or the counts in a later
 * test would be off. Waits between tries are counted through SleepRecorder.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <vector>

#include "StorageFixture.h"
#include "ZbFSReservation.h"

using storage_test::SleepRecorder;
using storage_test::TempDir;

namespace {

// Fake platform functions: one token per path, acquire failing `failures` times.
struct FakePlatform {
    // Map entries keep their address while other paths are added, so that address serves as a
    // stable token for its path; the int itself is never read.
    std::map<std::string, int> tokens;
    int acquires = 0, failures = 0;
    std::vector<void*> relinquished;
    ZbFSReservation::PlatformFunctions previous;

    FakePlatform() {
        ZbFSReservation::PlatformFunctions f;
        f.create = [this](const std::string& path) -> void* { return &tokens[path]; };
        // Nonzero means failure: with failures = 1 the first call answers 1 and the second 0.
        f.acquire = [this](void*) { return ++acquires <= failures ? 1 : 0; };
        f.relinquish = [this](void* ref) { relinquished.push_back(ref); };
        previous = ZbFSReservation::setPlatformFunctions(f);
    }
    ~FakePlatform() { ZbFSReservation::setPlatformFunctions(previous); }
    void* token(const std::string& path) { return &tokens[path]; }
};

}  // namespace

TEST(ZbFSReservationTest, WithoutPlatformFunctionsCountsAsAcquired) {
    auto r = ZbFSReservation::initWithPath(std::string("/nonexistent/x"));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->acquireReservation());
    r->releaseReservation();
    EXPECT_FALSE(r->acquired());
    EXPECT_FALSE(ZbFSReservation::initWithPath(std::nullopt));

    EXPECT_TRUE(ZbFSReservation::acquireReservationForPath("/nonexistent/x"));
    EXPECT_EQ(ZbFSReservation::registeredReservationCount(), 0u);  // nothing registered
}

TEST(ZbFSReservationTest, InstanceAcquiresOnceAndReleasesWithTouchedTimes) {
    TempDir dir;
    const std::string path = dir.file("db");
    std::ofstream(path) << "x";
    // Times far in the past, so the last check can tell that giving the reservation back moved the
    // modification time forward.
    struct timespec old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);

    FakePlatform fake;
    fake.failures = 1;
    auto r = ZbFSReservation::initWithPath(path);
    EXPECT_FALSE(r->acquireReservation());
    EXPECT_TRUE(r->acquireReservation());
    EXPECT_TRUE(r->acquireReservation());  // held: the platform is not asked again
    EXPECT_EQ(fake.acquires, 2);
    r.reset();  // destruction gives it back
    EXPECT_EQ(fake.relinquished, std::vector<void*>{fake.token(path)});
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_GT(st.st_mtime, 1000);
}

TEST(ZbFSReservationTest, ClassRegistryRenumbersAndEmpties) {
    SleepRecorder sleeps;
    FakePlatform fake;
    for (const char* p : {"/r/a", "/r/b", "/r/c"}) EXPECT_TRUE(ZbFSReservation::acquireReservationForPath(p));
    EXPECT_TRUE(ZbFSReservation::acquireReservationForPath("/r/a"));  // held once
    EXPECT_EQ(ZbFSReservation::registeredReservationCount(), 3u);
    EXPECT_EQ(ZbFSReservation::registryCapacity(), 10u);

    ZbFSReservation::releaseReservationForPath("/r/b");
    ZbFSReservation::releaseReservationForPath("/r/unknown");
    ZbFSReservation::releaseReservationForPath("/r/c");  // its index moved down by one
    // The exact list also shows that releasing the unknown path relinquished nothing.
    EXPECT_EQ(fake.relinquished, (std::vector<void*>{fake.token("/r/b"), fake.token("/r/c")}));
    ZbFSReservation::releaseReservationForPath("/r/a");
    EXPECT_EQ(ZbFSReservation::registeredReservationCount(), 0u);
    EXPECT_EQ(ZbFSReservation::registryCapacity(), 0u);  // freed
    EXPECT_TRUE(sleeps.sleeps().empty());

    // Eleven paths grow the registry by ten.
    for (int i = 0; i < 11; ++i) ASSERT_TRUE(ZbFSReservation::acquireReservationForPath("/g/" + std::to_string(i)));
    EXPECT_EQ(ZbFSReservation::registryCapacity(), 20u);
    for (int i = 0; i < 11; ++i) ZbFSReservation::releaseReservationForPath("/g/" + std::to_string(i));
    // Three from the first part plus eleven from the loop, as the list is never cleared.
    EXPECT_EQ(fake.relinquished.size(), 14u);
}

TEST(ZbFSReservationTest, ClassAcquireTriesFiveTimes) {
    SleepRecorder sleeps;
    FakePlatform fake;
    // Tries 1 to 4 fail and the fifth succeeds, hence four sleeps.
    fake.failures = 4;
    EXPECT_TRUE(ZbFSReservation::acquireReservationForPath("/t/a"));
    EXPECT_EQ(sleeps.count(1000000), 4u);
    ZbFSReservation::releaseReservationForPath("/t/a");

    sleeps.clear();
    // The count stands at 5 by now; without this reset the next try would be number 6, above the 5
    // failures, and would succeed at once.
    fake.acquires = 0;
    fake.failures = 5;
    EXPECT_FALSE(ZbFSReservation::acquireReservationForPath("/t/b"));
    EXPECT_EQ(sleeps.count(1000000), 5u);  // the fifth failure sleeps too
    EXPECT_EQ(ZbFSReservation::registeredReservationCount(), 0u);
}
