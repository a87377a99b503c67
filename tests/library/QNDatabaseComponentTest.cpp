/*
 * Checks the registry that opens library databases and hands them out by path and by uuid, both on
 * components made for one test and on the instance shared by the process. The tests open small
 * generated libraries and follow them from open to removal or close, watching the current database
 * and the process default on the way. Later tests cover which thread may trigger the album view
 * notification, the final release of the shared instance, and the serial queue for file
 * operations.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <filesystem>
#include <set>
#include <thread>

#include "MainThread.h"
#include "NotificationCenter.h"
#include "Operation.h"
#include "QNDatabase.h"
#include "QNDatabaseComponent.h"
#include "QNFolderEntity.h"
#include "SampleLibrary.h"
#include "SystemLog.h"
#include "ZbLockedSet.h"

namespace {

// Two libraries with different seeds, so that a test can tell one database from the other. The log
// capture holds a pointer to this object, so the destructor puts the former capture back before
// the log is destroyed. A failed write is reported but its path is still added, which keeps
// paths[0] and paths[1] valid to index.
struct Libraries {
    Libraries() {
        char tmpl[] = "/tmp/rmcomponentXXXXXX";
        dir = mkdtemp(tmpl);
        quiet = platform::setSystemLogCapture([this](const std::string& l) { log.push_back(l); });
        for (uint64_t seed : {1, 2}) {
            SampleLibraryOptions o;
            o.seed = seed;
            const std::string path = dir + "/L" + std::to_string(seed) + ".rmlibrary";
            std::string error;
            if (!writeSampleLibrary(path, o, &error)) ADD_FAILURE() << error;
            paths.push_back(path);
        }
    }
    ~Libraries() {
        platform::setSystemLogCapture(quiet);
        std::filesystem::remove_all(dir);
    }
    std::string dir;
    std::vector<std::string> paths;
    platform::LogCapture quiet;
    std::vector<std::string> log;
};

// Lets a test queue a plain function: the operation's main simply calls the body it was given.
class Work : public platform::Operation {
public:
    explicit Work(std::function<void()> body) : m_body(std::move(body)) {}
    void main() override { m_body(); }

private:
    std::function<void()> m_body;
};

}  // namespace

// One component's registry: open once per path, the first is current and
// the process default, look-ups by uuid, and removal.
TEST(QNDatabaseComponent, OpensEachPathOnceAndAnswersByUuid) {
    Libraries libs;
    auto component = std::make_shared<QNDatabaseComponent>();
    EXPECT_EQ(component->databaseForUuid(std::nullopt), nullptr);
    // A library that is not there gives null and leaves no entry behind, as the count of 0 shows.
    EXPECT_EQ(component->openDatabaseForLibraryPathOptions(libs.dir + "/Missing.rmlibrary", 48), nullptr);
    EXPECT_EQ(component->openDatabases()->count(), 0u);

    std::shared_ptr<QNDatabase> first = component->openDatabaseForLibraryPathOptions(libs.paths[0], 48);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isOpen());
    // The second open of the same path returns the object of the first, so after the other library
    // is opened the count is 2, not 3.
    EXPECT_EQ(component->openDatabaseForLibraryPathOptions(libs.paths[0], 48), first);
    std::shared_ptr<QNDatabase> second = component->openDatabaseForLibraryPathOptions(libs.paths[1], 48);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(component->openDatabases()->count(), 2u);
    // Opening the second library does not change the current one; it stays the first.
    EXPECT_EQ(component->database(), first);
    EXPECT_EQ(ZbDatabase::defaultDatabase(), first);
    EXPECT_EQ(component->databaseManager(), first->databaseManager());
    // The folders are in memory from the open on.
    EXPECT_GT(first->folderEntity()->cachedModelCount(), 0u);

    EXPECT_EQ(component->databaseForUuid(first->uuid()), first);
    EXPECT_EQ(component->databaseForUuid(second->uuid()), second);
    EXPECT_EQ(component->databaseForUuid(std::string("no such uuid")), nullptr);

    // Leaving the registry: the current one takes the process default with it.
    component->removeFromOpenDatabases(first);
    EXPECT_EQ(component->database(), nullptr);
    EXPECT_EQ(ZbDatabase::defaultDatabase(), nullptr);
    // The uuid comes from the pointer the test still holds. The look-up fails because the registry
    // entry is gone, not because the database is closed; that happens further down.
    EXPECT_EQ(component->databaseForUuid(first->uuid()), nullptr);
    EXPECT_EQ(component->openDatabases()->count(), 1u);
    component->removeFromOpenDatabases(second);
    first->closeDatabase();
    second->closeDatabase();
}

// The shared instance: one for every thread, the persistence library's
// uuid look-up, and left by a library that closes.
TEST(QNDatabaseComponent, SharedInstanceIsOneAcrossThreads) {
    Libraries libs;
    // The vector has its full size before the threads start, so each thread writes its own slot
    // without a lock and nothing is reallocated. The index is captured by value because the loop
    // goes on changing it.
    std::vector<std::shared_ptr<QNDatabaseComponent>> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = QNDatabaseComponent::sharedInstance(); });
    // The slots may be read only after every thread has been joined.
    for (auto& t : threads) t.join();
    ASSERT_TRUE(seen[0]);
    for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_TRUE(QNDatabaseComponent::doesSharedInstanceExist());

    std::shared_ptr<QNDatabaseComponent> shared = QNDatabaseComponent::sharedInstance();
    std::shared_ptr<QNDatabase> db = shared->openDatabaseForLibraryPathOptions(libs.paths[0], 48);
    ASSERT_TRUE(db);
    EXPECT_EQ(ZbDatabase::databaseForUuid(db->uuid()), db);
    EXPECT_EQ(QNDatabaseComponent::databaseOfSharedInstance(), db);
    EXPECT_EQ(QNDatabaseComponent::databaseForUuidOfSharedInstance(db->uuid()), db);
    // No removeFromOpenDatabases here: closing the database is enough to take it out of the shared
    // registry, and the current database and the uuid look-up follow.
    db->closeDatabase();
    EXPECT_EQ(shared->openDatabases()->count(), 0u);
    EXPECT_EQ(QNDatabaseComponent::databaseOfSharedInstance(), nullptr);
    EXPECT_EQ(ZbDatabase::databaseForUuid(db->uuid()), nullptr);
}

// The album views are told to save only on the main thread; every open
// library is saved (a read-only one writes nothing).
TEST(QNDatabaseComponent, SaveTellsTheAlbumViewsOnlyOnTheMainThread) {
    Libraries libs;
    auto component = std::make_shared<QNDatabaseComponent>();
    std::shared_ptr<QNDatabase> db = component->openDatabaseForLibraryPathOptions(libs.paths[0], 48);
    ASSERT_TRUE(db);
    std::atomic<int> posted{0};
    auto token = platform::NotificationCenter::defaultCenter().addObserver(QNAlbumViewDictionarySaveNotification,
                                                                             [&](const platform::Notification&) { ++posted; });
    // The test thread has not been marked as main yet, so this save posts nothing.
    component->saveDatabase();
    EXPECT_EQ(posted.load(), 0);
    platform::markCurrentThreadAsMain();
    component->saveDatabase();
    EXPECT_EQ(posted.load(), 1);
    // A main thread is marked by now, but this save runs on another one, so the count stays at 1.
    // The join makes sure the save is over before the count is read.
    std::thread([&] { component->saveDatabase(); }).join();
    EXPECT_EQ(posted.load(), 1);
    // The main thread mark is process-wide state and has to be cleared for the tests that follow.
    // The observer goes too, since it refers to the local counter.
    platform::clearMainThread();
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    component->removeFromOpenDatabases(db);
    db->closeDatabase();
}

// Released once, the shared instance is never made again in the process
// (in a child process, so that the other tests keep theirs).
TEST(QNDatabaseComponentDeathTest, ReleasedSharedInstanceStaysReleased) {
    // In this style the child starts the test program afresh instead of going on from a fork,
    // which matters because other tests in this process start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child can report only its exit code, so both results are folded into it: 0 means that
    // the instance existed before the release and that asking for it afterwards gave null instead
    // of a new one.
    EXPECT_EXIT(
        {
            const bool made = QNDatabaseComponent::sharedInstance() != nullptr;
            QNDatabaseComponent::releaseSharedInstance();
            const bool gone = !QNDatabaseComponent::doesSharedInstanceExist() && QNDatabaseComponent::sharedInstance() == nullptr &&
                              QNDatabaseComponent::databaseOfSharedInstance() == nullptr;
            std::exit(made && gone ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(QNDatabaseComponent, FileOperationsRunOneAtATime) {
    auto component = std::make_shared<QNDatabaseComponent>();
    std::atomic<int> running{0}, most{0}, done{0};
    for (int i = 0; i < 6; ++i) {
        auto op = std::make_shared<Work>([&] {
            // The counter includes the operation itself, so a value of 2 would mean that two
            // overlapped. The yield below gives another operation the chance to do so while this
            // one still counts as running.
            const int now = ++running;
            most = std::max(most.load(), now);
            std::this_thread::yield();
            --running;
            ++done;
        });
        component->addFileOperation(op);
    }
    component->addFileOperation(nullptr);
    // The null operation is accepted and not counted, so six remain.
    EXPECT_EQ(component->fileIOsInProgress(), 6);
    // The operations refer to the counters by reference, so they must be finished before this
    // function returns.
    component.reset();  // waits for the queued operations
    EXPECT_EQ(done.load(), 6);
    EXPECT_EQ(most.load(), 1);
}
