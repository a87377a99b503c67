/*
 * Runs one SQLite connection: opens it and proves it readable, tracks its transaction, runs
 * statements and one-shot queries on it, and closes it. An open publishes the handle in _db once
 * the schema has been read, and close takes it away after the background queue has drained and the
 * registered statements are finalized. Statement work goes through statementFor, which yields a
 * ZbKPreparedSql; the typed query methods share two templates, one for a single value and one for
 * whole columns. _dbLock guards the registry and keeps multi-step transaction changes together,
 * while _inTransaction and _uncommittedUpdates follow what the statements did.
 */
#include "ZbKDatabaseManager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Files.h"
#include "Strings.h"
#include "ZbBlockQueue.h"
#include "ZbException.h"
#include "ZbFileSizes.h"
#include "ZbListTable.h"
#include "ZbReadOnlyVfs.h"
#include "Sleep.h"
#include "SystemLog.h"
#include "ZbSqlCommitOperation.h"
#include "ZbSqlText.h"

inline namespace VEMB_PRISMARA_ {

using platform::Array;
using platform::Value;

namespace {

// One switch for the whole process; logErrors combines it with the error count of the single
// connection.
std::atomic<bool> g_logErrorsEnabled{false};
platform::Mutex g_firstMutex;
// Set by the first initWithPath and not replaced afterwards, so newInstance keeps opening that
// path even when the first manager is gone.
std::optional<std::string> g_firstPath GUARDED_BY(g_firstMutex);
std::weak_ptr<ZbKDatabaseManager> g_firstInstance GUARDED_BY(g_firstMutex);
// Needed beside the weak pointer, which also reads as empty once the first manager has died.
// Without the flag a later manager would then take its place as the first instance.
bool g_haveFirstInstance GUARDED_BY(g_firstMutex) = false;

// Retries of a busy close (20 ms apart) before the handle is handed to
// sqlite3_close_v2, which frees it once its last statement is finalized.
constexpr uint64_t kCloseRetryLimit = 250;

// This SQLite takes "file:" names as URIs: pass every relative path as "./path".
std::string openablePath(const std::string& path) {
    // A file named "file:a.db" becomes "./file:a.db" and is no longer read as a URI. The empty
    // path and ":memory:" mean special databases to SQLite, so a prefix would turn them into
    // ordinary files.
    if (path.empty() || path == ":memory:" || path[0] == '/') return path;
    std::string out("./");
    out += path;
    return out;
}

void execIgnoringResult(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// How long an open waits for a writer that holds the file locked: this many
// retries, each after the busy handler's wait (about 1.05 s) and 20 ms more,
// as a read waits, but bounded.
constexpr int kOpenBusyRetries = 10;

// Extended codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
// 0xff is 5, which is SQLITE_BUSY.
bool isBusy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

// Runs the attempt until it is no longer busy or the open's retries are spent.
template <class Attempt>
int withBoundedBusyWait(Attempt attempt) {
    // One attempt is made in any case and ten more at most. If each of the eleven uses up the busy
    // handler's wait of about 1.05 s, the whole call takes about 11.7 s with the ten pauses. An
    // error other than busy ends it at once.
    int rc = attempt();
    for (int retry = 0; isBusy(rc) && retry < kOpenBusyRetries; ++retry) {
        platform::sleepMicroseconds(20000);
        rc = attempt();
    }
    return rc;
}

// What went wrong, from the result and the connection's extended code and message.
std::string failureReason(int rc, int extended, const std::string& message) {
    // A lock is tested first because its code says enough without SQLite's message. The last form
    // reads like "file is not a database (26)".
    if (isBusy(rc)) return "another process keeps it locked for writing";
    if (extended == SQLITE_READONLY_ROLLBACK) return "it has a hot journal, which a read-only connection cannot roll back";
    return message + " (" + std::to_string(extended) + ")";
}

// SQLite would block opening a named pipe and misread a device or a folder:
// the file and each journal beside it must be a regular file when present.
std::optional<std::string> irregularFile(const std::string& path) {
    // These two names have no file on disk to examine. The path given here is the one from
    // openablePath, so the journal names are built from exactly what SQLite will open.
    if (path.empty() || path == ":memory:") return std::nullopt;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const std::string file = path + suffix;
        struct stat st;
        if (::stat(file.c_str(), &st) != 0) continue;  // absent: for SQLite to decide
        if (!platform::isRegularFile(file)) return file + " is not a regular file";
    }
    return std::nullopt;
}

void logOpenFailure(const std::string& path, const std::string& reason) {
    platform::systemLogf("WARNING: cannot open database %s: %s", path.c_str(), reason.c_str());
}

}  // namespace

// SQLite passes the number of earlier calls for the same lock, and an answer of 0 makes it give up
// and report busy. The wait is count + 2^count + 1 microseconds: 2 for count 0, 524308 for count
// 19. The twenty waits add up to 1048785 microseconds, so raising the limit by one would about
// double the total.
extern "C" int ZbKDatabaseBusyHandler(void*, int count) {
    if (count > 19 || count < 0) return 0;
    if (zbSteppingIsCanceled()) return 0;  // a cancelled read stops waiting
    platform::sleepMicroseconds(static_cast<uint64_t>(count) + (uint64_t{1} << count) + 1);
    return 1;
}

ZbKDatabaseManager::ZbKDatabaseManager(const std::string& path) : _databasePath(path) {}

// Only creates the manager; the database is opened by a separate call. The object must be owned by
// a shared_ptr, because many methods pass shared_from_this() on to statements and queued
// operations.
std::shared_ptr<ZbKDatabaseManager> ZbKDatabaseManager::initWithPath(const std::string& path) {
    std::shared_ptr<ZbKDatabaseManager> m(new ZbKDatabaseManager(path));
    platform::LockGuard<platform::Mutex> guard(g_firstMutex);
    if (!g_firstPath) g_firstPath = path;
    if (!g_haveFirstInstance) {
        g_firstInstance = m;
        g_haveFirstInstance = true;
    }
    return m;
}

// No shared owner is left at this point, so shared_from_this() cannot be used. close() is called
// from here and must therefore keep to the raw handle and the registered statements, and not make
// new ones through statementFor.
ZbKDatabaseManager::~ZbKDatabaseManager() {
    try {
        close();
    } catch (const ZbException& e) {
        // A throwing connection still busy: nothing may leave a destructor, so
        // the handle is freed once its last statement is finalized.
        noteCaughtException(e);
        sqlite3_close_v2(_db.exchange(nullptr));
    }
    // The cached transaction statements refer back to this object without owning it.
    _beginTransactionSql.reset();
    _commitSql.reset();
    std::shared_ptr<ZbBlockQueue> queue;
    {
        // The queue is only moved out under the lock. Its last reference may go when the local
        // variable ends, after _queueLock has been released, so the queue's own destruction does
        // not run inside that lock.
        platform::LockGuard<platform::Mutex> guard(_queueLock);
        queue.swap(_backgroundWriteQueue);
    }
}

void ZbKDatabaseManager::setLogErrorsEnabled(bool enabled) { g_logErrorsEnabled.store(enabled); }

// Answers null both before the first manager is made and after it has been destroyed; a later
// manager does not step in.
std::shared_ptr<ZbKDatabaseManager> ZbKDatabaseManager::firstInstance() {
    platform::LockGuard<platform::Mutex> guard(g_firstMutex);
    return g_firstInstance.lock();
}

std::shared_ptr<ZbKDatabaseManager> ZbKDatabaseManager::newInstance() {
    std::optional<std::string> path;
    {
        // The path is copied and the mutex released before initWithPath runs, because that method
        // takes the same mutex.
        platform::LockGuard<platform::Mutex> guard(g_firstMutex);
        path = g_firstPath;
    }
    return path ? initWithPath(*path) : nullptr;
}

std::string ZbKDatabaseManager::sqliteLibVersion() { return sqlite3_libversion(); }

// Each call uses up one number. With the counter at 0 and a database /data/mail.db the answer is
// /tmp/zbtest/mail.db/000001.plist; past 999999 the number simply grows longer. Only the name is
// built here, no folder or file is made.
std::string ZbKDatabaseManager::pathForQueryLog() {
    char count[32];
    std::snprintf(count, sizeof count, "%06llu", static_cast<unsigned long long>(_queryCount.fetch_add(1) + 1));
    std::string out("/tmp/zbtest/");
    out += platform::lastPathComponent(_databasePath);
    out += '/';
    out += count;
    out += ".plist";
    return out;
}

// ---- opening and closing ----

bool ZbKDatabaseManager::openAsReadOnly(bool readOnly) { return openAsReadOnlyAttemptJournalCleanup(readOnly, !readOnly); }

// Works in stages, each of which can refuse the open: the file kinds are checked, SQLite opens the
// handle, and a first read proves the content. A refusal leaves its reason in openFailure, and _db
// is not set until all stages have passed.
bool ZbKDatabaseManager::openAsReadOnlyAttemptJournalCleanup(bool readOnly, bool /*attemptJournalCleanup*/) {
    // Reopening gives the old handle back first.
    if (_db.load()) close();
    // Taken only after close() has returned. close() waits for the background queue, whose blocks
    // may themselves need _dbLock, and waiting for them with the lock held could go on for good.
    ZbKDatabaseLock guard(_dbLock);
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (readOnly) {
        _readOnly.store(true);
        flags = SQLITE_OPEN_READONLY;
    }
    // The journal clean-up of a read-only open would write to a file opened to
    // be read only: it never runs. Writable opens have no use for it.
    const std::string path = openablePath(_databasePath);
    // Clears the reason of an earlier attempt, so that after a successful open the answer of
    // openFailure is empty.
    setOpenFailure("");
    if (auto why = irregularFile(path)) {
        logOpenFailure(_databasePath, *why);
        setOpenFailure(*why);
        return false;
    }
    sqlite3* handle = nullptr;
    // SQLite's own read-only open still creates and rewrites the -wal and -shm
    // files of a database in WAL mode: read-only opens go through a file layer
    // that writes nothing.
    int rc = sqlite3_open_v2(path.c_str(), &handle, flags, readOnly ? zbReadOnlyVfsName() : nullptr);
    if (rc != SQLITE_OK) {
        // The system's reason (a missing file, a permission) says more than SQLite's "unable to open".
        const int systemError = handle ? sqlite3_system_errno(handle) : 0;
        setOpenFailure(systemError != 0 ? std::string(std::strerror(systemError)) : std::string(sqlite3_errstr(rc)));
        // SQLite hands out a handle even for most failed opens, and it has to be closed to be
        // freed. This comes after the system error has been read, since that is kept in the
        // handle.
        if (handle) sqlite3_close(handle);
        return false;
    }
    // Has to be in place before the schema is read below: without a handler a locked file would
    // answer busy at once, and the bounded wait would shrink to its 20 ms pauses.
    sqlite3_busy_handler(handle, ZbKDatabaseBusyHandler, nullptr);
    zbRegisterListTable(handle);
    // No plan here can use a bound value (SQLite keeps no value statistics,
    // and a case-insensitive LIKE never uses the tables' binary-collated
    // indexes), so a statement with "like ?" is not compiled again once its
    // pattern is bound.
    sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_QPSG, 1, nullptr);
    // SQLite reads nothing at open. The schema is read now, waiting a bounded
    // time for a writer, so that a file that cannot be read (not a database,
    // damaged, locked, a hot journal on a read-only connection) is refused
    // here rather than open with every statement failing. Once read, the
    // schema lets later statements compile without the file lock.
    rc = withBoundedBusyWait([handle] { return sqlite3_exec(handle, "select count(*) from sqlite_master", nullptr, nullptr, nullptr); });
    if (rc != SQLITE_OK) {
        // The code and the message belong to the handle, so they are turned into text before
        // sqlite3_close frees it.
        const std::string why = failureReason(rc, sqlite3_extended_errcode(handle), sqlite3_errmsg(handle));
        logOpenFailure(_databasePath, why);
        setOpenFailure(why);
        sqlite3_close(handle);
        return false;
    }
    // Other threads see a null _db until here, and so do not meet a handle that is half set up or
    // about to be refused.
    _db.store(handle);
    if (!readOnly) {
        // SQLite can switch this on only while the database has no tables yet; on a filled file
        // the statement changes nothing until a full vacuum. Results are ignored because the
        // connection works without these settings too.
        execIgnoringResult(handle, "pragma auto_vacuum=incremental");
        // The journal file stays in place between transactions instead of being deleted and made
        // again. The limit below cuts what is left of it down to 5000000 bytes, and close()
        // switches back to delete so the file goes away.
        execIgnoringResult(handle, "pragma journal_mode=persist");
        execIgnoringResult(handle, "pragma journal_size_limit=5000000");
    }
    return true;
}

void ZbKDatabaseManager::setOpenFailure(std::string why) {
    platform::LockGuard<platform::Mutex> guard(_openFailureLock);
    _openFailure = std::move(why);
}

std::string ZbKDatabaseManager::openFailure() const {
    platform::LockGuard<platform::Mutex> guard(_openFailureLock);
    return _openFailure;
}

// Safe to repeat, as a null handle returns at once. The order counts: queued blocks first, then
// the statements, then the closing writes, and only then the handle. _dbLock is not held while the
// queue is drained.
void ZbKDatabaseManager::close() {
    sqlite3* handle = _db.load();
    if (!handle) return;
    if (auto queue = backgroundWriteQueue()) queue->waitUntilAllBlocksAreFinished();
    // sqlite3_close answers busy as long as one statement of the connection is not finalized, so
    // the registered ones go first.
    finalizePreparedStatements();
    if (!_readOnly.load()) {
        // Undoes the persistent journal of the open. The table made and dropped next forces real
        // changes to the file, and the last statement then gives up to 1000 free pages back to the
        // file system.
        execIgnoringResult(handle, "pragma journal_mode=delete");
        execIgnoringResult(handle, "create table fake_table_to_cause_change (modelId integer primary key)");
        execIgnoringResult(handle, "drop table fake_table_to_cause_change");
        execIgnoringResult(handle, "pragma incremental_vacuum(1000)");
    }
    uint64_t retries = 0;
    for (;;) {
        int rc = sqlite3_close(handle);
        // Every answer but busy counts as closed, so the handle is forgotten and not used again.
        if (rc != SQLITE_BUSY) {
            _db.store(nullptr);
            return;
        }
        const int64_t timeout = _busyRetryTimeout.load();
        const bool throws = _throwExceptionOnError.load();
        // The timeout counts retries, not time. With 20 the test first holds at 21 retries, on the
        // 22nd busy answer, after 21 pauses of 20 ms or about 0.42 s. _db stays set when this
        // throws, so the caller may try again and the destructor can still hand the handle over.
        if (timeout != 0 && retries > static_cast<uint64_t>(timeout) && throws) {
            throw ZbException("ZbKDatabaseManager", "Database cannot close - still busy.");
        }
        ++retries;
        // A statement left unfinalized somewhere would keep this loop going for
        // ever; past the limit the handle is closed once that statement ends.
        const uint64_t limit = timeout != 0 ? static_cast<uint64_t>(timeout) + 1 : kCloseRetryLimit;
        // Takes over whenever the throwing way above does not apply. With no timeout the limit is
        // 250, so the handle is given up on the 251st busy answer, after about 5 s; with a timeout
        // of 20 it is the 22nd answer, as in the throwing case.
        if (!(timeout != 0 && throws) && retries > limit) {
            sqlite3_close_v2(handle);
            _db.store(nullptr);
            return;
        }
        platform::sleepMicroseconds(20000);
    }
}

// ---- transactions ----

std::shared_ptr<ZbKPreparedSql> ZbKDatabaseManager::beginTransactionSql() {
    ZbKDatabaseLock guard(_dbLock);
    // Made on first use and kept. An owning reference back to the manager would form a cycle with
    // this member, and neither object would ever be freed.
    if (!_beginTransactionSql) _beginTransactionSql = ZbKPreparedSql::makeUnowned(this, "begin transaction", true);
    return _beginTransactionSql;
}

std::shared_ptr<ZbKPreparedSql> ZbKDatabaseManager::commitSql() {
    ZbKDatabaseLock guard(_dbLock);
    if (!_commitSql) _commitSql = ZbKPreparedSql::makeUnowned(this, "commit transaction", true);
    return _commitSql;
}

bool ZbKDatabaseManager::beginTransaction() {
    if (_readOnly.load()) return false;
    // beginTransactionSql() takes _dbLock again while it is held here, so the lock has to stay
    // recursive.
    ZbKDatabaseLock guard(_dbLock);
    try {
        bool ok = beginTransactionSql()->updateWithArgs(Value());
        // The flag follows the statement's success: commit() relies on it to tell whether there is
        // anything to commit.
        if (ok) _inTransaction.store(true);
        return ok;
    } catch (const ZbException& e) {
        noteCaughtException(e);
        return false;
    }
}

bool ZbKDatabaseManager::commit() {
    if (_readOnly.load()) return false;
    // With no transaction open there is nothing to write, which counts as success; a read-only
    // connection has answered false before this.
    if (!_inTransaction.load()) return true;
    ZbKDatabaseLock guard(_dbLock);
    try {
        commitSql()->updateWithArgs(Value());
        _inTransaction.store(false);
        _uncommittedUpdates.store(0);
    } catch (const ZbException& e) {
        noteCaughtException(e);
    }
    return true;
}

bool ZbKDatabaseManager::commitAndBeginNewTransaction() {
    if (_readOnly.load()) return false;
    // One holding spans the commit and the begin, so that no other thread that takes _dbLock gets
    // a statement in between the two, outside any transaction.
    ZbKDatabaseLock guard(_dbLock);
    try {
        if (_inTransaction.load()) {
            commitSql()->updateWithArgs(Value());
            _inTransaction.store(false);
        }
        bool ok = beginTransactionSql()->updateWithArgs(Value());
        // The count of uncommitted updates starts again only together with a new transaction.
        if (ok) {
            _inTransaction.store(true);
            _uncommittedUpdates.store(0);
        }
        return ok;
    } catch (const ZbException& e) {
        noteCaughtException(e);
        return false;
    }
}

bool ZbKDatabaseManager::beginDeferredTransaction() {
    // The empty array stands for a statement without arguments. Unlike beginTransaction, this has
    // no read-only test of its own and lets a ZbException through to the caller.
    bool ok = updateWithArgs("BEGIN DEFERRED TRANSACTION", Value(Array{}));
    if (ok) _inTransaction.store(true);
    return ok;
}

bool ZbKDatabaseManager::rollback() {
    bool ok = updateWithArgs("ROLLBACK TRANSACTION", Value(Array{}));
    // When the rollback is refused, the flag and the count stay as they were, since the
    // transaction may still be open.
    if (ok) {
        _inTransaction.store(false);
        _uncommittedUpdates.store(0);
    }
    return ok;
}

// ---- synchronicity, locking mode, maintenance ----

void ZbKDatabaseManager::runModeStatements(const std::vector<std::shared_ptr<ZbKPreparedSql>>& statements) {
    ZbKDatabaseLock guard(_dbLock);
    try {
        // SQLite refuses to change the synchronous setting inside a transaction. An open one is
        // therefore committed, the statements run in the given order, and a new one is begun, all
        // under one holding of _dbLock. The caller's earlier updates are thus made permanent by a
        // mere change of mode.
        if (_inTransaction.load()) {
            commitSql()->updateWithArgs(Value());
            for (const auto& s : statements) s->updateWithArgs(Value());
            beginTransactionSql()->updateWithArgs(Value());
            _uncommittedUpdates.store(0);
        } else {
            for (const auto& s : statements) s->updateWithArgs(Value());
        }
    } catch (const ZbException& e) {
        noteCaughtException(e);
    }
}

void ZbKDatabaseManager::setSynchronicity(int64_t value) {
    if (_readOnly.load()) return;
    std::vector<std::string> texts;
    switch (value) {
        case 0: texts = {"pragma synchronous=OFF"}; break;
        case 1: texts = {"pragma synchronous=NORMAL", "pragma incremental_vacuum(1)"}; break;
        case 2: texts = {"pragma synchronous=FULL", "pragma incremental_vacuum(1)"}; break;
        default: return;
    }
    std::vector<std::shared_ptr<ZbKPreparedSql>> statements;
    for (auto& t : texts) statements.push_back(ZbKPreparedSql::initWithDBSqlPrepare(shared_from_this(), t, false));
    runModeStatements(statements);
}

void ZbKDatabaseManager::setLockingModeToExclusive(bool exclusive) {
    // Exclusive mode would keep the file locked against its owner's writes.
    if (_readOnly.load()) return;
    // The order matters when going back to NORMAL: SQLite lets go of an exclusive lock only when
    // the file is next used, so the vacuum statement has to come second.
    std::vector<std::shared_ptr<ZbKPreparedSql>> statements{
        ZbKPreparedSql::initWithDBSqlPrepare(shared_from_this(), exclusive ? "pragma locking_mode=EXCLUSIVE" : "pragma locking_mode=NORMAL", false),
        ZbKPreparedSql::initWithDBSqlPrepare(shared_from_this(), "pragma incremental_vacuum(1)", false)};
    runModeStatements(statements);
}

int64_t ZbKDatabaseManager::synchronicity() { return intForQuery("pragma synchronous"); }

// Measures the main file alone, without its journals, and answers 0 when there is no such file, as
// for ":memory:".
int64_t ZbKDatabaseManager::filesize() const { return get_filesize(_databasePath.c_str()); }

void ZbKDatabaseManager::increaseDatabaseSize(int64_t bytes) {
    // Opening the file for writing is already more than a read-only connection may do.
    if (_readOnly.load()) return;
    // Adds room only when the file is nearly full. A logical size of 7000 with 8192 allocated
    // gives 0.85, above 0.75, so `bytes` more are allocated from 8192 on; 5000 of 8192 gives 0.61
    // and nothing is added.
    prealloc_file(_databasePath.c_str(), bytes);
}

void ZbKDatabaseManager::reserveDatabaseSize(int64_t size) {
    if (_readOnly.load()) return;
    // Here the size is a total and not an addition: with 8192 bytes allocated, a size of 20000
    // allocates 11808 more, and a size of 8000 allocates nothing.
    reserve_filesize(_databasePath.c_str(), size);
}

void ZbKDatabaseManager::analyze() {
    if (_readOnly.load()) return;
    // Finalized once before, so that no registered statement is still reading, and once after, so
    // that none keeps a plan chosen without the new statistics.
    finalizePreparedStatements();
    {
        ZbKDatabaseLock guard(_dbLock);
        try {
            update("analyze");
        } catch (const ZbException& e) {
            noteCaughtException(e);
        }
    }
    finalizePreparedStatements();
}

void ZbKDatabaseManager::vacuum() {
    if (_readOnly.load()) return;
    // SQLite refuses a vacuum while another statement of the connection is running. This runs
    // before the lock is taken below, and takes and releases _dbLock by itself.
    finalizePreparedStatements();
    {
        ZbKDatabaseLock guard(_dbLock);
        try {
            // A vacuum cannot run inside a transaction either, so an open one is committed first
            // and its updates become permanent.
            if (_inTransaction.load()) {
                update("commit transaction");
                _inTransaction.store(false);
            }
            update("vacuum");
            // A transaction is begun even when none was open before, so after a successful vacuum
            // the caller finds the connection in one and has to commit it.
            _inTransaction.store(update("begin transaction"));
            _uncommittedUpdates.store(0);
        } catch (const ZbException& e) {
            noteCaughtException(e);
        }
    }
    finalizePreparedStatements();
}

// ---- background writing ----

void ZbKDatabaseManager::setBackgroundWritingEnabled(bool enabled) { setBackgroundWritingEnabledOnQueue(enabled, nullptr); }

std::shared_ptr<ZbBlockQueue> ZbKDatabaseManager::backgroundWriteQueue() const {
    // Answers a shared reference taken under the lock, so the queue stays alive for the caller
    // even if the manager drops its own.
    platform::LockGuard<platform::Mutex> guard(_queueLock);
    return _backgroundWriteQueue;
}

void ZbKDatabaseManager::setBackgroundWritingEnabledOnQueue(bool enabled, std::shared_ptr<ZbBlockQueue> queue) {
    // Background writing can be switched on but not off: false does nothing, and once a queue is
    // set a later one is ignored. Without a queue from the caller, one is made here.
    if (!enabled) return;
    platform::LockGuard<platform::Mutex> guard(_queueLock);
    if (_backgroundWriteQueue) return;
    _backgroundWriteQueue = queue ? std::move(queue) : ZbBlockQueue::init();
}

void ZbKDatabaseManager::backgroundCommit() {
    if (_readOnly.load()) return;
    // With a queue the commit happens later and its outcome does not reach this caller; without
    // one it is done on the calling thread before the method returns. The false asks for no new
    // transaction afterwards.
    if (auto queue = backgroundWriteQueue()) {
        queue->addOperation(ZbSqlCommitOperation::initWithDatabaseMgrBeginNewTransaction(shared_from_this(), false));
    } else {
        commit();
    }
}

void ZbKDatabaseManager::backgroundCommitAndBeginNewTransaction() {
    if (_readOnly.load()) return;
    if (auto queue = backgroundWriteQueue()) {
        queue->addOperation(ZbSqlCommitOperation::initWithDatabaseMgrBeginNewTransaction(shared_from_this(), true));
    } else {
        commitAndBeginNewTransaction();
    }
}

// ---- one-off statements ----

std::shared_ptr<ZbKPreparedSql> ZbKDatabaseManager::statementFor(const ZbSqlRef& sql) {
    // A ready statement wins over the text. Text alone makes a new statement object at each call,
    // so a caller that repeats a query does better to pass a prepared one.
    if (sql.statement) return sql.statement;
    return ZbKPreparedSql::initWithDBSqlPrepare(shared_from_this(), sql.text, false);
}

bool ZbKDatabaseManager::updateGathered(const ZbSqlRef& sql, Array given) {
    auto st = statementFor(sql);
    // The statement itself sorts out its arguments from those given, which is why it is fetched
    // first and held in a local across both calls.
    return st->updateWithArgs(Value(st->gatherArgsFromVarArgs(std::move(given))));
}

bool ZbKDatabaseManager::updateWithArgs(const ZbSqlRef& sql, const Value& args) { return statementFor(sql)->updateWithArgs(args); }

ZbKResultSetPtr ZbKDatabaseManager::queryGathered(const ZbSqlRef& sql, Array given) {
    auto st = statementFor(sql);
    return st->queryWithArgs(Value(st->gatherArgsFromVarArgs(std::move(given))));
}

ZbKResultSetPtr ZbKDatabaseManager::queryWithArgs(const ZbSqlRef& sql, const Value& args) {
    // Anything but an array answers null before a statement is made, so a query without arguments
    // still has to pass an empty array.
    if (!args.isArray()) return nullptr;
    return statementFor(sql)->queryWithArgs(args);
}

// ---- statement registry ----

void ZbKDatabaseManager::finalizePreparedStatements() {
    ZbKDatabaseLock guard(_dbLock);
    // The form without locking is used because _dbLock is already held. Nothing called from this
    // loop may register or unregister a statement: that would change the container while it is
    // being walked.
    for (ZbKPreparedSql* s : _preparedStatements) s->finalizeSqlNoLock();
    _preparedStatements.clear();
}

void ZbKDatabaseManager::registerPreparedStatement(ZbKPreparedSql* statement) {
    if (!statement) return;
    ZbKDatabaseLock guard(_dbLock);
    // The registry holds plain pointers and owns nothing, so a statement has to be unregistered
    // before it is destroyed or the next finalizing pass would touch freed memory.
    _preparedStatements.insert(statement);
}

void ZbKDatabaseManager::unregisterPreparedStatement(ZbKPreparedSql* statement) {
    if (!statement) return;
    ZbKDatabaseLock guard(_dbLock);
    _preparedStatements.erase(statement);
}

// ---- schema helpers and checks ----

std::optional<std::vector<std::string>> ZbKDatabaseManager::columnsForTable(const std::string& table) {
    ZbKDatabaseLock guard(_dbLock);
    // A hit answers without asking the database. Only a successful lookup is stored, so a table
    // that failed or was empty is asked for again next time.
    auto cached = _colXref.find(table);
    if (cached != _colXref.end()) return cached->second;
    ZbKResultSetPtr rs;
    try {
        rs = query("SELECT * FROM " + zbQuoteIdentifier(table) + " LIMIT 1");
        // The names are taken only once a row has arrived, so a table without rows answers
        // nothing, just like one that cannot be read.
        if (!rs || !rs->next()) return std::nullopt;
        std::vector<std::string> names;
        sqlite3_stmt* st = rs->preparedSql()->statement();
        int n = sqlite3_column_count(st);
        for (int i = 0; i < n; ++i) {
            const char* name = sqlite3_column_name(st, i);
            // A missing name is kept as an empty string, so that positions in the list still match
            // the column numbers.
            names.emplace_back(name ? name : "");
        }
        _colXref[table] = names;
        return names;
    } catch (const ZbException& e) {
        noteCaughtException(e);
        return std::nullopt;
    }
}

bool ZbKDatabaseManager::createIndexOnTableColumnNamesNamed(const std::string& table, const std::vector<std::string>& columns, const std::optional<std::string>& name) {
    if (_readOnly.load()) return false;
    std::string columnList;
    // Without a given name one is built from the table and the columns in upper case: table mail
    // with columns from and date gives mail_FROM_DATE_index. The columns in the statement itself
    // keep their spelling.
    std::string indexName = name ? *name : table;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) columnList += ',';
        columnList += zbQuoteIdentifier(columns[i]);
        if (!name) {
            indexName += '_';
            indexName += platform::uppercaseString(columns[i]);
        }
    }
    if (!name) indexName += "_index";
    return update("create index if not exists " + zbQuoteIdentifier(indexName) + " on " + zbQuoteIdentifier(table) + " (" + columnList + ")");
}

bool ZbKDatabaseManager::createIndexOnTableColumnName(const std::string& table, const std::string& column) {
    if (_readOnly.load()) return false;
    // The column keeps its case in the name, as in mail_date_index, which differs from the name
    // built by the method above. There is no "if not exists", so SQLite reports an error when the
    // index is already there.
    return update("create index " + zbQuoteIdentifier(table + "_" + column + "_index") + " on " + zbQuoteIdentifier(table) + " (" + zbQuoteIdentifier(column) + ")");
}

// Tests whether one table can be read and answers the reason when it cannot; no value means it
// can. It uses the raw handle, so the attempt stays outside the statement registry.
std::optional<std::string> ZbKDatabaseManager::tableReadFailure(const std::string& table) {
    ZbKDatabaseLock guard(_dbLock);
    sqlite3* handle = _db.load();
    if (!handle) return std::string("the connection is not open");
    const std::string sql = "select * from " + zbQuoteIdentifier(table) + " limit 1";
    std::string message;
    int extended = SQLITE_OK;
    int rc = withBoundedBusyWait([&] {
        sqlite3_stmt* st = nullptr;
        int r = sqlite3_prepare_v2(handle, sql.c_str(), -1, &st, nullptr);
        // Compiling needs only the schema, so one step is taken to make SQLite read the table
        // itself. A row and an empty table both count as readable.
        if (r == SQLITE_OK) r = sqlite3_step(st);
        if (r == SQLITE_ROW || r == SQLITE_DONE) r = SQLITE_OK;
        // Code and message are copied before the statement is finalized and before another call
        // can replace them. Finalizing inside each attempt also means no statement stays open
        // during the pause before a retry.
        extended = sqlite3_extended_errcode(handle);
        message = sqlite3_errmsg(handle);
        sqlite3_finalize(st);
        return r;
    });
    if (rc == SQLITE_OK) return std::nullopt;
    return failureReason(rc, extended, message);
}

void ZbKDatabaseManager::noteFailedRead(sqlite3_stmt* statement, int rc) {
    if (!statement) return;
    std::vector<std::string> tables;
    for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        const char* t = sqlite3_column_table_name(statement, c);
        // A column computed by an expression has no table and gives null. Each table is taken
        // once, however many of its columns are read.
        if (t && std::find(tables.begin(), tables.end(), t) == tables.end()) tables.emplace_back(t);
    }
    // Sorting makes the text the same for every column order: columns from b, a and b give "table
    // a, b". That text is the key that decides below whether the failure was already logged.
    std::sort(tables.begin(), tables.end());
    std::string what;
    for (const std::string& t : tables) what += (what.empty() ? "table " : ", ") + t;
    // A result such as count(*) names no table, so the statement's own text becomes the key.
    if (what.empty()) {
        const char* sql = sqlite3_sql(statement);
        what = std::string("the statement \"") + (sql ? sql : "") + "\"";
    }
    // Each key is logged once per manager, so a query that keeps failing does not fill the log.
    if (!_failedReads.insert(what).second) return;
    platform::systemLogf("WARNING: reading %s of %s stopped at an error: %s (%d); its rows from there on are left out", what.c_str(),
                         platform::lastPathComponent(_databasePath).c_str(), lastErrorMessage().c_str(), rc);
}

uint64_t ZbKDatabaseManager::lastInsertRowId() {
    // The number belongs to the connection and not to the thread. A caller that shares the
    // connection must hold _dbLock from its insert up to this call, or it may get the row of
    // another thread's insert. 0 means no open handle or no insert yet.
    ZbKDatabaseLock guard(_dbLock);
    sqlite3* h = _db.load();
    return h ? static_cast<uint64_t>(sqlite3_last_insert_rowid(h)) : 0;
}

bool ZbKDatabaseManager::passesIntegrityCheck() {
    ZbKResultSetPtr rs;
    try {
        // The 1 stops the check at the first problem found. A sound database gives a single row
        // with the text ok, and any other text counts as a failure.
        rs = queryWithArgs("pragma quick_check(1)", Value(Array{}));
        if (!rs || !rs->next()) return false;
        auto text = rs->stringForColumnIndex(0);
        return text && *text == "ok";
    } catch (const ZbException& e) {
        noteCaughtException(e);
        return false;
    }
}

bool ZbKDatabaseManager::goodConnection() {
    if (!_db.load()) return false;
    // Keeps the probe from waiting long on a locked file; the timeout is set to 0 on both ways
    // out.
    setBusyRetryTimeout(20);
    try {
        ZbKResultSetPtr rs = query("SELECT name FROM sqlite_master WHERE type='table'");
        if (rs) rs->close();
        setBusyRetryTimeout(0);
        return true;
    } catch (const ZbException& e) {
        noteCaughtException(e);
        setBusyRetryTimeout(0);
        return false;
    }
}

// Goes quiet for a connection once it has counted 100 errors, even while the switch is on.
bool ZbKDatabaseManager::logErrors() const { return g_logErrorsEnabled.load() && _sqlErrorCount.load() < 100; }

void ZbKDatabaseManager::noteCaughtException(const ZbException&) const {
    // Errors are reported through answers, the counter, the corrupt flag and
    // the last error: the switch is asked, and no text is written.
    logErrors();
}

int64_t ZbKDatabaseManager::lastErrorCode() const { return static_cast<int64_t>(static_cast<int32_t>(sqlite3_errcode(_db.load()))); }

std::string ZbKDatabaseManager::lastErrorMessage() const {
    const char* m = sqlite3_errmsg(_db.load());
    // The text belongs to SQLite and the next call on the connection may overwrite it, so a copy
    // is answered.
    return m ? m : "";
}

// ---- value binding ----

void ZbKDatabaseManager::bindObjectToColumnInStatement(const Value& value, int64_t column, sqlite3_stmt* statement) {
    if (!statement) return;
    // SQLite numbers parameters from 1, so the first question mark is column 1.
    const int c = static_cast<int>(column);
    using Kind = Value::Kind;
    switch (value.kind()) {
        // SQLITE_STATIC means SQLite keeps the pointer and makes no copy: the value must stay
        // alive and unchanged until the statement has run or the parameter is bound again. The
        // same holds for the data below.
        case Kind::String: sqlite3_bind_text(statement, c, value.string().c_str(), -1, SQLITE_STATIC); break;
        case Kind::Bool: sqlite3_bind_int(statement, c, value.boolValue() ? 1 : 0); break;
        case Kind::Int:
        case Kind::UInt: sqlite3_bind_int64(statement, c, value.longLongValue()); break;
        case Kind::Double:
        case Kind::Date: sqlite3_bind_double(statement, c, value.doubleValue()); break;
        case Kind::Null: sqlite3_bind_null(statement, c); break;
        case Kind::Data: {
            const platform::Data& d = value.data();
            // Empty data may have a null pointer, and binding a null pointer as a blob stores
            // NULL. The zero-length form keeps an empty blob distinct from NULL.
            if (d.empty()) {
                sqlite3_bind_zeroblob(statement, c, 0);
            } else {
                sqlite3_bind_blob64(statement, c, d.data(), d.size(), SQLITE_STATIC);
            }
            break;
        }
        default: {
            // This text is a local that ends with the block, so SQLITE_TRANSIENT is required to
            // make SQLite take its own copy.
            std::string text = value.description();
            sqlite3_bind_text64(statement, c, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
    }
}

// ---- one-shot queries ----

template <class R, class Read>
R ZbKDatabaseManager::singleForQuery(const ZbSqlRef& q, Array given, R noRow, Read read) {
    // Reads the first row only and ignores the rest. noRow is the answer for a missing result set,
    // for no rows and for a caught error alike. statementFor runs outside the try, so an exception
    // raised there goes on to the caller.
    auto st = statementFor(q);
    ZbKResultSetPtr rs;
    try {
        rs = st->queryWithArgs(Value(st->gatherArgsFromVarArgs(std::move(given))));
        if (!rs) return noRow;
        R out = noRow;
        if (rs->next()) out = read(*rs);
        // Closed here and also after an error, so that a prepared statement passed in by the
        // caller is not left in the middle of its rows.
        rs->close();
        return out;
    } catch (const ZbException& e) {
        noteCaughtException(e);
        if (rs) rs->close();
        return noRow;
    }
}

template <class Collect>
bool ZbKDatabaseManager::collectForQuery(const ZbSqlRef& q, const Value& args, Collect collect) {
    // Arguments that are not an array answer false with nothing run. Otherwise each row goes to
    // the collector in turn, and if reading stops at an exception, the rows collected so far stay
    // and the answer is still true.
    if (!args.isArray()) return false;
    auto st = statementFor(q);
    ZbKResultSetPtr rs;
    try {
        rs = st->queryWithArgs(args);
        if (!rs) return false;
        while (rs->next()) collect(*rs);
    } catch (const ZbException& e) {
        noteCaughtException(e);
    }
    if (rs) rs->close();
    return true;
}

std::optional<std::string> ZbKDatabaseManager::stringForQueryArgs(const ZbSqlRef& q, Array given) {
    return singleForQuery<std::optional<std::string>>(q, std::move(given), std::nullopt, [](ZbKResultSet& rs) { return rs.stringForColumnIndex(0); });
}

Value ZbKDatabaseManager::numberForQueryArgs(const ZbSqlRef& q, Array given) {
    return singleForQuery<Value>(q, std::move(given), Value(), [](ZbKResultSet& rs) { return rs.numberForColumnIndex(0); });
}

int64_t ZbKDatabaseManager::integerForQueryArgs(const ZbSqlRef& q, Array given, bool thirtyTwoBit) {
    // -1 marks a missing row or an error and cannot be told from a stored -1. For a query such as
    // "select count(*)", which gives a row with a number of 0 or more, -1 can only mean failure.
    return singleForQuery<int64_t>(q, std::move(given), -1, [thirtyTwoBit](ZbKResultSet& rs) { return thirtyTwoBit ? rs.intForColumnIndex(0) : rs.longLongForColumnIndex(0); });
}

bool ZbKDatabaseManager::boolForQueryArgs(const ZbSqlRef& q, Array given) {
    return singleForQuery<bool>(q, std::move(given), false, [](ZbKResultSet& rs) { return rs.boolForColumnIndex(0); });
}

double ZbKDatabaseManager::doubleForQueryArgs(const ZbSqlRef& q, Array given) {
    // 0.0 stands both for a stored zero and for no answer; numberForQueryArgs can tell them apart,
    // as it gives a null value when there is no row.
    return singleForQuery<double>(q, std::move(given), 0.0, [](ZbKResultSet& rs) { return rs.doubleForColumnIndex(0); });
}

std::optional<platform::Data> ZbKDatabaseManager::dataForQueryArgs(const ZbSqlRef& q, Array given) {
    return singleForQuery<std::optional<platform::Data>>(q, std::move(given), std::nullopt, [](ZbKResultSet& rs) { return rs.dataForColumnIndex(0); });
}

std::optional<platform::Date> ZbKDatabaseManager::dateForQueryArgs(const ZbSqlRef& q, Array given) {
    return singleForQuery<std::optional<platform::Date>>(q, std::move(given), std::nullopt, [](ZbKResultSet& rs) { return rs.dateForColumnIndex(0); });
}

std::optional<platform::Array> ZbKDatabaseManager::arrayOfStringsForQueryWithArgs(const ZbSqlRef& q, const Value& args) {
    Array out;
    collectForQuery(q, args, [&](ZbKResultSet& rs) {
        // Rows without a text are skipped, so the array may be shorter than the result. Row order
        // and repeated texts are kept.
        if (auto s = rs.stringForColumnIndex(0)) out.emplace_back(std::move(*s));
    });
    // No value covers a failed query, no rows, and rows without any text; a caller does not get an
    // empty array. The set forms below answer the same way.
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<platform::ValueSet> ZbKDatabaseManager::setOfStringsForQueryWithArgs(const ZbSqlRef& q, const Value& args) {
    platform::ValueSet out;
    collectForQuery(q, args, [&](ZbKResultSet& rs) {
        if (auto s = rs.stringForColumnIndex(0)) out.insert(Value(std::move(*s)));
    });
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<platform::ValueSet> ZbKDatabaseManager::setOfNumbersForQueryWithArgs(const ZbSqlRef& q, const Value& args) {
    platform::ValueSet out;
    collectForQuery(q, args, [&](ZbKResultSet& rs) {
        Value n = rs.numberForColumnIndex(0);
        if (!n.isNull()) out.insert(n);
    });
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<platform::ValueSet> ZbKDatabaseManager::setOfDatesForQueryWithArgs(const ZbSqlRef& q, const Value& args) {
    platform::ValueSet out;
    collectForQuery(q, args, [&](ZbKResultSet& rs) {
        if (auto d = rs.dateForColumnIndex(0)) out.insert(Value(*d));
    });
    if (out.empty()) return std::nullopt;
    return out;
}

std::shared_ptr<ZbRidList> ZbKDatabaseManager::listOfNumbersForQueryWithArgs(const ZbSqlRef& q, const Value& args) {
    auto list = std::make_shared<ZbRidList>();
    // The signed 64-bit number is stored as unsigned, so a negative one turns into a very large
    // one: -1 becomes 18446744073709551615.
    collectForQuery(q, args, [&](ZbKResultSet& rs) { list->setRid(static_cast<uint64_t>(rs.longLongForColumnIndex(0))); });
    if (list->isEmpty()) return nullptr;
    return list;
}

std::optional<platform::ValueDictionary> ZbKDatabaseManager::dictionaryWithKeySelectorValueSelectorForQueryWithArgs(ZbColumnGetter key, ZbColumnGetter value, const ZbSqlRef& q, const Value& args) {
    // Keys stay what the key reader answers: a number key is a number, a date a date.
    platform::ValueDictionary out;
    // The getters take their column number as a Value, so both are built once here and not for
    // each row. The query has to give the key in column 0 and the value in column 1.
    const Value zero(0), one(1);
    collectForQuery(q, args, [&](ZbKResultSet& rs) {
        Value k = (rs.*key)(zero);
        Value v = (rs.*value)(one);
        // A row lacking either part is left out, so the dictionary holds no null keys or values.
        if (k.isNull() || v.isNull()) return;
        out.set(k, std::move(v));
    });
    if (out.empty()) return std::nullopt;
    return out;
}

namespace {
// The string-keyed forms read their keys as text, so every key is a string.
std::optional<platform::Dictionary> withStringKeys(std::optional<platform::ValueDictionary> byValue) {
    if (!byValue) return std::nullopt;
    platform::Dictionary out;
    // string() relies on the key being text, which holds because both callers below pass the
    // string reader for the key column. A new caller with another key reader would break this.
    for (const auto& [k, v] : byValue->entries()) out.set(k.string(), v);
    return out;
}
}  // namespace

std::optional<platform::Dictionary> ZbKDatabaseManager::dictionaryOfStringsForQueryWithArgs(const ZbSqlRef& q, const Value& args) {
    return withStringKeys(dictionaryWithKeySelectorValueSelectorForQueryWithArgs(&ZbKResultSet::stringForColumnIndexNumber, &ZbKResultSet::stringForColumnIndexNumber, q, args));
}

std::optional<platform::Dictionary> ZbKDatabaseManager::dictionaryOfDatesForQueryWithArgs(const ZbSqlRef& q, const Value& args) {
    // Only the value reader differs from the method above: column 0 is still read as text, while
    // column 1 is read as a date.
    return withStringKeys(dictionaryWithKeySelectorValueSelectorForQueryWithArgs(&ZbKResultSet::stringForColumnIndexNumber, &ZbKResultSet::dateForColumnIndexNumber, q, args));
}

}  // inline namespace VEMB_PRISMARA_
