#pragma once
// One SQLite connection to one database file; all SQL of the system goes
// through it. It owns the connection's recursive lock, the cached transaction
// statements, the registry of statements compiled once for it, an error
// counter with a corrupt flag and an optional serial background write queue.

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ZbKConnectionLock.h"
#include "Value.h"
#include "ZbKPreparedSql.h"
#include "ZbKResultSet.h"

#include "ZbRidList.h"

inline namespace VEMB_PRISMARA_ {

class ZbBlockQueue;
class ZbException;

// The one guard of a connection's recursive lock: take it as
// `ZbKDatabaseLock guard(connection->dbLock());` wherever SQL runs, and as a
// ZbKDatabaseUniqueLock where the holding is handed on (a query hands it to
// its result set).
using ZbKDatabaseLock = platform::LockGuard<ZbKConnectionLock>;
using ZbKDatabaseUniqueLock = platform::UniqueLock<ZbKConnectionLock>;

class ZbKDatabaseManager : public platform::Object, public std::enable_shared_from_this<ZbKDatabaseManager> {
public:
    // initWithPath:. Opens nothing.
    static std::shared_ptr<ZbKDatabaseManager> initWithPath(const std::string& path);
    ~ZbKDatabaseManager() override;
    ZbKDatabaseManager(const ZbKDatabaseManager&) = delete;
    ZbKDatabaseManager& operator=(const ZbKDatabaseManager&) = delete;

    // Plain settings.
    void setIsCorrupt(bool v) { _isCorrupt.store(v); }
    bool isCorrupt() const { return _isCorrupt.load(); }
    void setLogsErrors(bool v) { _logsErrors.store(v); }
    bool logsErrors() const { return _logsErrors.load(); }
    void setCrashOnErrors(bool v) { _crashOnErrors.store(v); }
    bool crashOnErrors() const { return _crashOnErrors.load(); }
    void setThrowExceptionOnError(bool v) { _throwExceptionOnError.store(v); }
    bool throwExceptionOnError() const { return _throwExceptionOnError.load(); }
    void setTraceExecution(bool v) { _traceExecution.store(v); }
    bool traceExecution() const { return _traceExecution.load(); }
    void setProfileTraceExecution(bool v) { _profileTraceExecution.store(v); }
    bool profileTraceExecution() const { return _profileTraceExecution.load(); }
    void setUncommittedUpdates(uint64_t v) { _uncommittedUpdates.store(v); }
    uint64_t uncommittedUpdates() const { return _uncommittedUpdates.load(); }
    bool inTransaction() const { return _inTransaction.load(); }

    std::string pathForQueryLog();
    bool createIndexOnTableColumnNamesNamed(const std::string& table, const std::vector<std::string>& columns, const std::optional<std::string>& name);
    bool createIndexOnTableColumnName(const std::string& table, const std::string& column);

    // Background writing. The queue is set once, from any thread, and read by
    // the entities' writers on theirs.
    std::shared_ptr<ZbBlockQueue> backgroundWriteQueue() const;
    void setBackgroundWritingEnabled(bool enabled);
    void setBackgroundWritingEnabledOnQueue(bool enabled, std::shared_ptr<ZbBlockQueue> queue);
    bool backgroundWritingEnabled() const { return backgroundWriteQueue() != nullptr; }

    void setLockingModeToExclusive(bool exclusive);
    int64_t synchronicity();
    void setSynchronicity(int64_t value);
    void setBusyRetryTimeout(int64_t v) { _busyRetryTimeout.store(v); }
    int64_t busyRetryTimeout() const { return _busyRetryTimeout.load(); }
    // The database file's size; allocating ahead does nothing on a read-only connection.
    int64_t filesize() const;
    void increaseDatabaseSize(int64_t bytes);
    void reserveDatabaseSize(int64_t size);

    void analyze();
    void vacuum();
    bool beginTransaction();
    bool beginDeferredTransaction();
    void backgroundCommitAndBeginNewTransaction();
    void backgroundCommit();
    bool commitAndBeginNewTransaction();
    bool commit();
    bool rollback();

    // One-off statements: text is compiled for this run and finalized after it.
    // The update forms take no lock (the caller holds it when the update must
    // not interleave with other statements); the query forms take it and hand
    // it to the result set.
    template <class... A>
    bool update(const ZbSqlRef& sql, A&&... args) { return updateGathered(sql, packArgs(std::forward<A>(args)...)); }
    bool updateWithArgs(const ZbSqlRef& sql, const platform::Value& args);
    template <class... A>
    ZbKResultSetPtr query(const ZbSqlRef& sql, A&&... args) { return queryGathered(sql, packArgs(std::forward<A>(args)...)); }
    ZbKResultSetPtr queryWithArgs(const ZbSqlRef& sql, const platform::Value& args);

    // Every operation below that runs SQL takes the connection lock itself.
    void finalizePreparedStatements();
    void unregisterPreparedStatement(ZbKPreparedSql* statement);
    void registerPreparedStatement(ZbKPreparedSql* statement);
    // Set by a query under the lock; cleared by a result set's close, wherever it runs.
    void setActiveResultSet(ZbKResultSet* rs) { _activeResultSet.store(rs); }
    ZbKResultSet* activeResultSet() const { return _activeResultSet.load(); }
    std::optional<std::vector<std::string>> columnsForTable(const std::string& table);
    uint64_t lastInsertRowId();
    bool passesIntegrityCheck();
    // Why the table cannot be read (missing, damaged, locked by a writer for
    // longer than an open waits), or nullopt when its first row can be read.
    std::optional<std::string> tableReadFailure(const std::string& table);
    // Logs that a read stopped at an error (a damaged page met in the middle
    // of a query), once per table of this file: the tables the statement's
    // columns come from, or the statement itself when they name none. Called
    // under the connection lock.
    void noteFailedRead(sqlite3_stmt* statement, int rc);
    uint32_t sqlErrorCount() const { return _sqlErrorCount.load(); }
    void incrementSqlErrorCount() { _sqlErrorCount.fetch_add(1); }
    bool logErrors() const;
    // What a catch site does with a ZbException besides answering its failure
    // value (the policy is in ZbException.h): asks logErrors, writes nothing.
    void noteCaughtException(const ZbException& e) const;
    bool hadError() const { return lastErrorCode() != 0; }
    int64_t lastErrorCode() const;
    std::string lastErrorMessage() const;
    bool goodConnection();
    void close();
    bool readOnly() const { return _readOnly.load(); }
    // Refuses, with a line in the log, a file or journal that is not a regular
    // file, and a file whose schema cannot be read: one that is not a database
    // or is damaged, one with a hot journal on a read-only connection, and one
    // that a writer keeps locked for longer than the open waits (about 11 s).
    bool openAsReadOnly(bool readOnly);
    bool openAsReadOnlyAttemptJournalCleanup(bool readOnly, bool attemptJournalCleanup);
    // Why the last open failed ("No such file or directory", "file is not a
    // database (26)", ...); empty after an open that succeeded.
    std::string openFailure() const;
    std::shared_ptr<ZbKPreparedSql> beginTransactionSql();
    std::shared_ptr<ZbKPreparedSql> commitSql();
    // Prefer a ZbKDatabaseLock over a pair of these.
    void unlockDatabase() RELEASE(_dbLock) { _dbLock.unlock(); }
    void lockDatabase() ACQUIRE(_dbLock) { _dbLock.lock(); }
    ZbKConnectionLock& dbLock() RETURN_CAPABILITY(_dbLock) { return _dbLock; }
    const std::string& databasePath() const { return _databasePath; }
    sqlite3* db() const { return _db.load(); }

    // bindObject:toColumn:inStatement:
    void bindObjectToColumnInStatement(const platform::Value& value, int64_t column, sqlite3_stmt* statement);

    static void setLogErrorsEnabled(bool enabled);
    static std::shared_ptr<ZbKDatabaseManager> firstInstance();
    static std::shared_ptr<ZbKDatabaseManager> newInstance();
    static std::string sqliteLibVersion();

    // ---- One-shot queries: run, read column 0 (and 1), close, answer. ----
    template <class... A>
    std::optional<std::string> stringForQuery(const ZbSqlRef& q, A&&... a) { return stringForQueryArgs(q, packArgs(std::forward<A>(a)...)); }
    template <class... A>
    platform::Value numberForQuery(const ZbSqlRef& q, A&&... a) { return numberForQueryArgs(q, packArgs(std::forward<A>(a)...)); }
    template <class... A>
    int64_t longForQuery(const ZbSqlRef& q, A&&... a) { return integerForQueryArgs(q, packArgs(std::forward<A>(a)...), false); }
    template <class... A>
    int64_t longLongForQuery(const ZbSqlRef& q, A&&... a) { return integerForQueryArgs(q, packArgs(std::forward<A>(a)...), false); }
    template <class... A>
    int64_t intForQuery(const ZbSqlRef& q, A&&... a) { return integerForQueryArgs(q, packArgs(std::forward<A>(a)...), true); }
    template <class... A>
    bool boolForQuery(const ZbSqlRef& q, A&&... a) { return boolForQueryArgs(q, packArgs(std::forward<A>(a)...)); }
    template <class... A>
    double doubleForQuery(const ZbSqlRef& q, A&&... a) { return doubleForQueryArgs(q, packArgs(std::forward<A>(a)...)); }
    template <class... A>
    std::optional<platform::Data> dataForQuery(const ZbSqlRef& q, A&&... a) { return dataForQueryArgs(q, packArgs(std::forward<A>(a)...)); }
    template <class... A>
    std::optional<platform::Date> dateForQuery(const ZbSqlRef& q, A&&... a) { return dateForQueryArgs(q, packArgs(std::forward<A>(a)...)); }

    template <class... A>
    std::optional<platform::Array> arrayOfStringsForQuery(const ZbSqlRef& q, A&&... a) { auto st = statementFor(q); return arrayOfStringsForQueryWithArgs(st, platform::Value(st->gatherArgsFromVarArgs(packArgs(std::forward<A>(a)...)))); }
    std::optional<platform::Array> arrayOfStringsForQueryWithArgs(const ZbSqlRef& q, const platform::Value& args);
    std::optional<platform::ValueSet> setOfDatesForQueryWithArgs(const ZbSqlRef& q, const platform::Value& args);
    // Row ids are read as full 64-bit values.
    std::shared_ptr<ZbRidList> listOfNumbersForQueryWithArgs(const ZbSqlRef& q, const platform::Value& args);
    template <class... A>
    std::optional<platform::ValueSet> setOfNumbersForQuery(const ZbSqlRef& q, A&&... a) { auto st = statementFor(q); return setOfNumbersForQueryWithArgs(st, platform::Value(st->gatherArgsFromVarArgs(packArgs(std::forward<A>(a)...)))); }
    std::optional<platform::ValueSet> setOfNumbersForQueryWithArgs(const ZbSqlRef& q, const platform::Value& args);
    template <class... A>
    std::optional<platform::Dictionary> dictionaryOfStringsForQuery(const ZbSqlRef& q, A&&... a) { auto st = statementFor(q); return dictionaryOfStringsForQueryWithArgs(st, platform::Value(st->gatherArgsFromVarArgs(packArgs(std::forward<A>(a)...)))); }
    std::optional<platform::Dictionary> dictionaryOfStringsForQueryWithArgs(const ZbSqlRef& q, const platform::Value& args);
    template <class... A>
    std::optional<platform::Dictionary> dictionaryOfDatesForQuery(const ZbSqlRef& q, A&&... a) { auto st = statementFor(q); return dictionaryOfDatesForQueryWithArgs(st, platform::Value(st->gatherArgsFromVarArgs(packArgs(std::forward<A>(a)...)))); }
    std::optional<platform::Dictionary> dictionaryOfDatesForQueryWithArgs(const ZbSqlRef& q, const platform::Value& args);
    // The getters take the column index as a number and answer an object (null for nil).
    using ZbColumnGetter = platform::Value (ZbKResultSet::*)(const platform::Value&);
    std::optional<platform::ValueDictionary> dictionaryWithKeySelectorValueSelectorForQueryWithArgs(ZbColumnGetter key, ZbColumnGetter value, const ZbSqlRef& q, const platform::Value& args);
    template <class... A>
    std::optional<platform::ValueSet> setOfStringsForQuery(const ZbSqlRef& q, A&&... a) { auto st = statementFor(q); return setOfStringsForQueryWithArgs(st, platform::Value(st->gatherArgsFromVarArgs(packArgs(std::forward<A>(a)...)))); }
    std::optional<platform::ValueSet> setOfStringsForQueryWithArgs(const ZbSqlRef& q, const platform::Value& args);

    template <class... A>
    static platform::Array packArgs(A&&... a) { return platform::Array{platform::Value(std::forward<A>(a))...}; }

private:
    explicit ZbKDatabaseManager(const std::string& path);
    void setOpenFailure(std::string why);
    friend class ZbKPreparedSql;
    friend class ZbKResultSet;

    std::shared_ptr<ZbKPreparedSql> statementFor(const ZbSqlRef& sql);
    bool updateGathered(const ZbSqlRef& sql, platform::Array given);
    ZbKResultSetPtr queryGathered(const ZbSqlRef& sql, platform::Array given);
    // Runs a statement made before the lock; inside a transaction wrapped in
    // commit ... begin. Used by synchronicity and locking mode.
    void runModeStatements(const std::vector<std::shared_ptr<ZbKPreparedSql>>& statements);

    std::optional<std::string> stringForQueryArgs(const ZbSqlRef& q, platform::Array given);
    platform::Value numberForQueryArgs(const ZbSqlRef& q, platform::Array given);
    int64_t integerForQueryArgs(const ZbSqlRef& q, platform::Array given, bool thirtyTwoBit);
    bool boolForQueryArgs(const ZbSqlRef& q, platform::Array given);
    double doubleForQueryArgs(const ZbSqlRef& q, platform::Array given);
    std::optional<platform::Data> dataForQueryArgs(const ZbSqlRef& q, platform::Array given);
    std::optional<platform::Date> dateForQueryArgs(const ZbSqlRef& q, platform::Array given);
    template <class R, class Read>
    R singleForQuery(const ZbSqlRef& q, platform::Array given, R noRow, Read read);
    template <class Collect>
    bool collectForQuery(const ZbSqlRef& q, const platform::Value& args, Collect collect);

    // Flags and counters are read by every statement, from whichever thread
    // runs it, and may be set from another: all atomic.
    std::atomic<sqlite3*> _db{nullptr};
    ZbKConnectionLock _dbLock;
    std::string _databasePath;
    std::atomic<bool> _readOnly{false};
    std::atomic<bool> _logsErrors{false};
    std::atomic<bool> _throwExceptionOnError{false};
    std::atomic<bool> _crashOnErrors{false};
    std::atomic<bool> _inTransaction{false};
    std::atomic<bool> _traceExecution{false};
    std::atomic<bool> _profileTraceExecution{false};
    std::atomic<bool> _isCorrupt{false};
    std::atomic<int64_t> _busyRetryTimeout{0};
    std::unordered_map<std::string, std::vector<std::string>> _colXref GUARDED_BY(_dbLock);
    std::atomic<ZbKResultSet*> _activeResultSet{nullptr};
    std::unordered_set<ZbKPreparedSql*> _preparedStatements GUARDED_BY(_dbLock);
    // Under _dbLock, held by a result set's holding, which the analysis cannot see.
    std::unordered_set<std::string> _failedReads;
    std::atomic<uint32_t> _sqlErrorCount{0};
    std::atomic<uint64_t> _uncommittedUpdates{0};
    mutable platform::Mutex _queueLock;  // a leaf: guards the queue pointer only
    mutable platform::Mutex _openFailureLock;  // a leaf: guards _openFailure only
    std::string _openFailure GUARDED_BY(_openFailureLock);
    std::shared_ptr<ZbBlockQueue> _backgroundWriteQueue GUARDED_BY(_queueLock);
    std::shared_ptr<ZbKPreparedSql> _commitSql GUARDED_BY(_dbLock);
    std::shared_ptr<ZbKPreparedSql> _beginTransactionSql GUARDED_BY(_dbLock);
    std::atomic<uint64_t> _queryCount{0};
};

// The busy handler installed on every connection: waits n + 2^n + 1 µs for
// n = 0..19 (about 1.05 s in all), then lets the statement report busy; at
// once when the result set stepping on this thread has been cancelled.
extern "C" int ZbKDatabaseBusyHandler(void* context, int count);

}  // inline namespace VEMB_PRISMARA_
