/*
 * Exercises a block queue that runs one block at a time, and the SQL write and commit operations
 * that go through a database connection. FakeEntity plays the owner of the writes: an operation
 * gets its connection from it, runs its updates under the connection's lock, gives the lock back
 * and then calls decrementOutstandingWrites(). Results are read back from a temporary database.
 * Tests with threads settle the order with a gate, flags or queue waits before they check it.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "StorageFixture.h"
#include "SystemLog.h"
#include "ZbBlockQueue.h"
#include "ZbSqlCommitOperation.h"
#include "ZbSqlOperation.h"

using platform::Array;
using platform::Value;
using storage_test::TempDir;

namespace {

// A gate a block waits on until the test opens it.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> g(m);
        // Set under the mutex, so a waiter cannot miss the change between testing the flag and
        // going to sleep. The gate then stays open for good.
        opened = true;
        cv.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> l(m);
        // The condition covers both spurious wake-ups and a gate that was opened before the wait
        // began.
        cv.wait(l, [&] { return opened; });
    }

private:
    std::mutex m;
    std::condition_variable cv;
    bool opened = false;
};

class FakeEntity : public ZbSqlWriteTarget {
public:
    explicit FakeEntity(std::shared_ptr<ZbKDatabaseManager> db) : m_db(std::move(db)) {}
    std::shared_ptr<ZbKDatabaseManager> databaseMgr() const override { return m_db; }
    void decrementOutstandingWrites() override {
        ++decrements;
        // Notes how deep the lock is held at the moment of the call: 0 means it was already given
        // back. The initial -1 lets a test tell that from never having been called.
        lockDepthSeen = m_db ? m_db->dbLock().depth() : -1;
    }
    std::atomic<int> decrements{0};
    int lockDepthSeen = -1;

private:
    std::shared_ptr<ZbKDatabaseManager> m_db;
};

}  // namespace

TEST(BlockQueue, IdleWaitsAndFixedWidth) {
    auto q = ZbBlockQueue::init();
    // Both waits must return at once on an empty queue; otherwise the test would hang here.
    q->waitUntilAllOperationsAreFinished();
    q->waitForOutstandingBlocks();
    EXPECT_EQ(q->count(), 0u);
    q->setMaxConcurrentOperationCount(4);
    // The request for four is ignored: the width stays at one, which is what keeps blocks in
    // order.
    EXPECT_EQ(q->maxConcurrentOperationCount(), 1);
    // A null block is dropped and never counted.
    q->addBlock(nullptr);
    EXPECT_EQ(q->count(), 0u);
}

TEST(BlockQueueConcurrent, BlocksAddedDuringAWaitRunAfterIt) {
    auto q = ZbBlockQueue::init();
    Gate gate;
    std::mutex m;
    std::vector<int> order;
    auto record = [&](int i) {
        std::lock_guard<std::mutex> g(m);
        order.push_back(i);
    };
    q->addBlock([&] {
        gate.wait();
        record(1);
    });
    q->addBlock([&] { record(2); });
    // Shows only that the waiter's thread has started; holdsBlocks() is what shows that its wait
    // has begun.
    std::atomic<bool> waiting{false};
    auto waiter = std::async(std::launch::async, [&] {
        waiting = true;
        q->waitForOutstandingBlocks();
        record(100);
    });
    while (!waiting) std::this_thread::yield();
    // Block 1 keeps the waiter waiting, and so holding back what comes next.
    while (!q->holdsBlocks()) std::this_thread::yield();
    q->addBlock([&] { record(3); });
    q->addBlock([&] { record(4); });
    // Blocks 3 and 4 are set aside instead of queued, since block 1 is still stuck at the gate and
    // the wait is not over.
    EXPECT_EQ(q->blockedCount(), 2u);
    gate.open();
    waiter.get();
    EXPECT_EQ(q->blockedCount(), 0u);
    // The waiter's return only releases 3 and 4, so a second wait is needed before the order is
    // read.
    q->waitUntilAllBlocksAreFinished();
    std::lock_guard<std::mutex> g(m);
    // The waiter saw 1 and 2 finish; 3 and 4 ran afterwards, in their order.
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order[0], 1);
    EXPECT_EQ(order[1], 2);
    // The place of 100 is left open, because the waiter records it while the released blocks may
    // already run: 1, 2, 3, 100, 4 is as valid as 1, 2, 100, 3, 4.
    auto pos = [&](int v) { return std::find(order.begin(), order.end(), v) - order.begin(); };
    EXPECT_LT(pos(3), pos(4));
    EXPECT_GT(pos(3), 1);
    EXPECT_EQ(q->count(), 0u);
}

TEST(BlockQueueConcurrent, AThrowingBlockDoesNotStopTheQueue) {
    auto q = ZbBlockQueue::init();
    std::string logged;
    auto old = platform::setSystemLogCapture([&](const std::string& line) { logged = line; });
    std::atomic<bool> ran{false};
    q->addBlock([] { throw std::runtime_error("boom"); });
    q->addBlock([&] { ran = true; });
    q->waitUntilAllBlocksAreFinished();
    // The capture writes to a local string, so it is taken off before that string goes away, and
    // only after the queue has finished.
    platform::setSystemLogCapture(old);
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(q->count(), 0u);
    EXPECT_NE(logged.find("boom"), std::string::npos);
}

class SqlOperationTest : public ::testing::Test {
protected:
    void SetUp() override {
        storage_test::makeDatabase(dir.file("w.db"), "create table w (a);");
        db = storage_test::openDatabase(dir.file("w.db"), false);
        entity = std::make_shared<FakeEntity>(db);
    }
    // Declared first and so destroyed last: the fixture lets go of its connection before the
    // directory is removed.
    TempDir dir;
    std::shared_ptr<ZbKDatabaseManager> db;
    std::shared_ptr<FakeEntity> entity;
};

TEST_F(SqlOperationTest, InitializersNeedEntityAndSql) {
    EXPECT_EQ(ZbSqlOperation::initWithEntityUpdateSqlArgs(nullptr, ZbSqlRef("insert into w values (1)"), Value()), nullptr);
    EXPECT_EQ(ZbSqlOperation::initWithEntityUpdateSqlArgs(entity, std::nullopt, Value()), nullptr);
    // A reference to no statement is no SQL either: there is nothing to queue.
    const ZbSqlRef noStatement{std::shared_ptr<ZbKPreparedSql>()};
    EXPECT_EQ(ZbSqlOperation::initWithEntityUpdateSqlArgs(entity, noStatement, Value()), nullptr);
    EXPECT_EQ(ZbMultiSqlOperation::initWithEntityUpdateSqlArgs(entity, noStatement, Value(Array{Value(Array{})})), nullptr);
    EXPECT_EQ(ZbSqlCommitOperation::initWithDatabaseMgrBeginNewTransaction(nullptr, true), nullptr);
    auto op = ZbSqlOperation::initWithEntityUpdateSqlArgs(entity, ZbSqlRef("insert into w values (7)"), Value());
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->description(), "insert into w values (7)");
    op->run();  // nil arguments: nothing bound
    EXPECT_EQ(db->intForQuery("select a from w"), 7);
    EXPECT_EQ(entity->decrements.load(), 1);
    EXPECT_EQ(entity->lockDepthSeen, 0);  // told after the lock was given back
}

TEST_F(SqlOperationTest, MultiOperationRunsEachArgumentArrayUnderOneLock) {
    auto st = ZbKPreparedSql::initWithDBSqlPrepare(db, "insert into w values (?)", true);
    // One prepared statement is run once for each inner array, with that array's value bound: 1, 2
    // and 3 add up to 6.
    auto op = ZbMultiSqlOperation::initWithEntityUpdateSqlArgs(entity, ZbSqlRef(st), Value(Array{Value(Array{1}), Value(Array{2}), Value(Array{3})}));
    op->main();
    EXPECT_EQ(db->intForQuery("select sum(a) from w"), 6);
    // The entity is told once per operation, not once per argument array.
    EXPECT_EQ(entity->decrements.load(), 1);
    auto empty = ZbMultiSqlOperation::initWithEntityUpdateSqlArgs(entity, ZbSqlRef(st), Value(Array{}));
    empty->main();
    // An operation with no argument arrays writes nothing but still tells the entity, so its count
    // of pending writes can go down.
    EXPECT_EQ(entity->decrements.load(), 2);
    EXPECT_EQ(db->dbLock().depth(), 0);
    // A failing update is only counted on the connection.
    auto bad = ZbSqlOperation::initWithEntityUpdateSqlArgs(entity, ZbSqlRef("insert into nowhere values (1)"), Value());
    uint32_t before = db->sqlErrorCount();
    bad->main();
    EXPECT_GT(db->sqlErrorCount(), before);
    EXPECT_EQ(entity->decrements.load(), 3);
}

TEST_F(SqlOperationTest, CaughtAndPassedOnExceptionsLeaveTheConnectionFree) {
    // A statement failure of a throwing connection is caught; any other
    // exception passes on. Either way the lock is given back and the entity told.
    class Failing : public ZbSqlOperation {
    public:
        // "select 1" is valid SQL, so preparing it succeeds and the exception from runUpdates() is
        // the failure under test.
        Failing(std::shared_ptr<ZbSqlWriteTarget> e) : ZbSqlOperation(std::move(e), ZbSqlRef("select 1"), Value()) {}

    protected:
        void runUpdates(ZbKPreparedSql&) override { throw std::runtime_error("not from SQL"); }
    };
    // Turns statement errors into exceptions for the rest of this test.
    db->setThrowExceptionOnError(true);
    auto failing = ZbSqlOperation::initWithEntityUpdateSqlArgs(entity, ZbSqlRef("insert into nowhere values (1)"), Value());
    EXPECT_NO_THROW(failing->main());
    EXPECT_EQ(entity->decrements.load(), 1);
    EXPECT_EQ(db->dbLock().depth(), 0);
    EXPECT_THROW(Failing(entity).main(), std::runtime_error);
    EXPECT_EQ(entity->decrements.load(), 2);
    EXPECT_EQ(db->dbLock().depth(), 0);
    // The connection's own operations catch the same way.
    EXPECT_EQ(db->intForQuery("select abs(-9223372036854775807 - 1)"), -1);  // overflows when stepped
    // The smallest 64-bit integer has no positive counterpart, so abs() fails. The set query
    // answers with no set where the integer query answered -1.
    EXPECT_EQ(db->setOfStringsForQuery("select abs(-9223372036854775807 - 1)"), std::nullopt);
    EXPECT_EQ(db->dbLock().depth(), 0);
    bool free = false;
    std::thread([&] {
        // Tried from another thread, because the thread that took the lock might be let in again
        // even if it still held it.
        if (db->dbLock().try_lock()) {
            free = true;
            db->dbLock().unlock();
        }
    }).join();
    EXPECT_TRUE(free);
}

TEST_F(SqlOperationTest, ConcurrentBackgroundCommitsRunOnTheWriteQueue) {
    db->setBackgroundWritingEnabled(true);
    auto queue = db->backgroundWriteQueue();
    ASSERT_NE(queue, nullptr);
    db->setBackgroundWritingEnabledOnQueue(true, ZbBlockQueue::init());
    // Background writing is switched on once: neither another queue nor a later request to turn it
    // off has any effect.
    EXPECT_EQ(db->backgroundWriteQueue(), queue);  // the first queue stays
    db->setBackgroundWritingEnabled(false);
    EXPECT_TRUE(db->backgroundWritingEnabled());

    ASSERT_TRUE(db->beginTransaction());
    auto op = ZbSqlOperation::initWithEntityUpdateSqlArgs(entity, ZbSqlRef("insert into w values (?)"), Value(Array{5}));
    queue->addOperation(op);
    // Queued between the two inserts, so 5 is committed in the first transaction and 6 falls into
    // the second, which backgroundCommit() ends.
    db->backgroundCommitAndBeginNewTransaction();
    queue->addOperation(ZbSqlOperation::initWithEntityUpdateSqlArgs(entity, ZbSqlRef("insert into w values (?)"), Value(Array{6})));
    db->backgroundCommit();
    // Until the queue is empty, neither the transaction state nor the number of decrements is
    // final.
    queue->waitForOutstandingOperations();
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(entity->decrements.load(), 2);
    db->close();  // waits for the queue, then closes
    // A separate connection sees only what was committed to the file, so the sum 5 + 6 = 11 proves
    // that both commits took place.
    sqlite3* raw = nullptr;
    sqlite3_open(dir.file("w.db").c_str(), &raw);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw, "select sum(a) from w", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 11);
    // The statement must be finalized first, since sqlite3_close() refuses to close a connection
    // that still has one.
    sqlite3_finalize(st);
    sqlite3_close(raw);
}

TEST_F(SqlOperationTest, CommitOperationOnAReadOnlyConnectionDoesNothing) {
    auto ro = storage_test::openDatabase(dir.file("w.db"), true);
    // Asks for a new transaction after the commit, so one begun by mistake would show up in
    // inTransaction() below.
    auto op = ZbSqlCommitOperation::initWithDatabaseMgrBeginNewTransaction(ro, true);
    // Finding the text at position 0 makes this a prefix test; what follows the prefix is left
    // open.
    EXPECT_EQ(op->description().rfind("commit of dbMgr: ", 0), 0u);
    op->run();
    EXPECT_FALSE(ro->inTransaction());
}
