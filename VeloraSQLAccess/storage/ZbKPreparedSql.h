#pragma once
// One SQL statement of one connection. "?" binds one value; "#?" binds a list
// (array, set or row-id list, locked ones included) and stands for as many "?"
// as it has elements.

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Value.h"

inline namespace VEMB_PRISMARA_ {

class ZbKDatabaseManager;
class ZbKResultSet;
class ZbKCanceler;
class ZbKPreparedSql;
struct ZbListSource;

// A result set is owned by the one thread that ran its query (it holds the
// connection lock), hence move-only.
using ZbKResultSetPtr = std::unique_ptr<ZbKResultSet>;

// The "SQL text or statement" argument of the connection's operations.
struct ZbSqlRef {
    ZbSqlRef(const char* text) : text(text ? text : "") {}
    ZbSqlRef(std::string text) : text(std::move(text)) {}
    ZbSqlRef(std::string_view text) : text(text) {}
    ZbSqlRef(std::shared_ptr<ZbKPreparedSql> statement) : statement(std::move(statement)) {}
    std::string text;
    std::shared_ptr<ZbKPreparedSql> statement;
};

class ZbKPreparedSql : public platform::Object, public std::enable_shared_from_this<ZbKPreparedSql> {
public:
    // initWithDB:sql:prepare:. The compile-once flag is ignored for list statements.
    static std::shared_ptr<ZbKPreparedSql> initWithDBSqlPrepare(std::shared_ptr<ZbKDatabaseManager> db, std::string sql, bool prepare);
    ~ZbKPreparedSql() override;
    ZbKPreparedSql(const ZbKPreparedSql&) = delete;
    ZbKPreparedSql& operator=(const ZbKPreparedSql&) = delete;

    // Arguments are an Array value; the null value stands for "no arguments" (nil).
    // Takes the connection lock and hands it to the result set.
    ZbKResultSetPtr queryWithArgs(const platform::Value& args);
    ZbKResultSetPtr queryWithArgsCanceler(const platform::Value& args, std::shared_ptr<ZbKCanceler> canceler);
    // Takes no lock: the caller holds the connection lock whenever the update
    // must not interleave with other statements (entities and SQL operations do).
    bool updateWithArgs(const platform::Value& args);

    // Both take the connection lock themselves.
    void reprepareSql();
    void finalizeSql();
    // Caller holds the connection lock: the connection's finalization calls it.
    void finalizeSqlNoLock();
    // The steps of one run. They take no lock: they run under the holding the
    // query took, or under the one an update's caller holds.
    void close();
    int64_t bindArguments(const platform::Value& args);
    bool prepare();
    const std::string& expandedSql() const { return _multiBindSql ? _expandedSql : _sql; }
    void expandSqlForArgs(const platform::Value& args);

    // Profiling hooks: called as a run goes, write nothing.
    void profileTraceExecutionIsUpdate(const platform::Value& args, bool isUpdate);
    void printObjectToFileWithIndentBytesIndex(const platform::Value& object, FILE* file, const std::string& indent, int32_t* bytesIndex);
    int32_t printBytesForArgsToFileWithIndentBytesIndex(const platform::Value& args, FILE* file, const std::string& indent, int32_t bytesIndex);

    // The variadic form's arguments: the first numberOfArguments of them.
    platform::Array gatherArgsFromVarArgs(platform::Array given) const;
    uint64_t numberOfArguments() const;

    uint64_t numberOfBindPoints() const { return _nBindPoints; }
    bool hasMultibindPoints() const { return _multiBindSql; }
    bool isPrepared() const { return _isPrepared.load(); }
    int32_t sqlError() const { return _sqlError; }
    sqlite3_stmt* statement() const { return _pStmt; }
    const std::string& sql() const { return _sql; }
    std::shared_ptr<ZbKDatabaseManager> databaseManager() const;
    ZbKDatabaseManager* connection() const { return _DB; }
    std::string description() const override;

    static uint64_t countBindPoints(const ZbSqlRef& sql);
    static platform::Array gatherArgsForSqlVarArgs(const ZbSqlRef& sql, platform::Array given);
    static std::string escapeLikeSpecialChars(const std::string& text);
    static std::string questionMarkList(uint64_t n);
    static std::string generateQuestionMarkList(uint64_t n);

    // Text that a list of an "in (#?)" takes when the statement would exceed the
    // connection's bound-value limit. The unary plus leaves the column without
    // affinity, so the comparison takes the left side's, as with "?" marks.
    static constexpr const char* kListSubquery = "select +value from zb_list(?)";

private:
    friend class ZbKDatabaseManager;
    friend class ZbKResultSet;
    ZbKPreparedSql(ZbKDatabaseManager* db, std::shared_ptr<ZbKDatabaseManager> owner, std::string sql);
    // The connection's own cached statements do not keep it alive.
    static std::shared_ptr<ZbKPreparedSql> makeUnowned(ZbKDatabaseManager* db, std::string sql, bool prepare);
    void setUp(bool prepare);
    // A run given fewer arguments than its placeholders take would bind NULLs
    // (or cut a list statement's text short) without a word: logged, and a
    // failed assertion in debug builds.
    void checkArgumentCount(const platform::Value& args) const;
    // A statement whose run is still open (nested use on this thread) runs the
    // nested call on a fresh one-off copy instead.
    bool runIsOpen() const;
    std::shared_ptr<ZbKPreparedSql> freshCopy() const;
    void releaseRun();

    enum class ListMode : uint8_t { None, Expanded, Pointer };

    ZbKDatabaseManager* _DB;
    std::shared_ptr<ZbKDatabaseManager> _DBOwner;  // null for the connection's own statements
    sqlite3_stmt* _pStmt = nullptr;
    std::string _sql;
    int32_t _sqlError = 0;
    std::atomic<bool> _isPrepared{false};  // also read by a destructor on any thread
    bool _multiBindSql = false;
    uint64_t _nBindPoints = 0;
    uint64_t _fixedBindPoints = 0;
    std::vector<std::string> _multiBindFragments;
    std::vector<uint64_t> _multiBindIndexes;
    std::vector<bool> _inListContext;  // per "#?": its fragment ends in "in ("
    std::string _expandedSql;

    // The current run: its arguments stay alive (text and blobs are bound
    // without copying), each list is counted and bound from one snapshot (of a
    // row-id list or a locked collection; a plain list as given), and lists
    // above the bound-value limit are fed to zb_list.
    platform::Value _runArgs;
    std::vector<ListMode> _listModes;
    std::vector<platform::Value> _listSnapshots;
    std::vector<std::unique_ptr<ZbListSource>> _listSources;
    std::atomic<bool> _runOpen{false};
};

}  // inline namespace VEMB_PRISMARA_
