#pragma once
// Forward-only cursor over one executed query. It holds its connection's lock
// from the start of the query until it is closed or destroyed. It belongs to
// the thread that ran the query: stepping and reading happen there. Closed or
// destroyed on another thread, it still gives the holding back (on the
// owner's behalf) and says so in the log, rather than leave the connection
// locked for good.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "Value.h"
#include "ZbKConnectionLock.h"
#include "ZbKPreparedSql.h"

inline namespace VEMB_PRISMARA_ {

class ZbKCanceler;

class ZbKResultSet {
public:
    // The caller holds the statement's connection lock and hands one holding
    // over to the result set, which close() gives back.
    static ZbKResultSetPtr resultSetWithPreparedSql(std::shared_ptr<ZbKPreparedSql> statement);
    static ZbKResultSetPtr resultSetWithPreparedSqlCanceler(std::shared_ptr<ZbKPreparedSql> statement, std::shared_ptr<ZbKCanceler> canceler);
    ~ZbKResultSet();
    ZbKResultSet(const ZbKResultSet&) = delete;
    ZbKResultSet& operator=(const ZbKResultSet&) = delete;

    void setCanceler(std::shared_ptr<ZbKCanceler> canceler) { _canceler = std::move(canceler); }
    const std::shared_ptr<ZbKCanceler>& canceler() const { return _canceler; }
    const std::unordered_map<std::string, int64_t>& columnNameToIndexMap();
    std::string query() const;
    void setPreparedSql(std::shared_ptr<ZbKPreparedSql> statement) { _preparedSql = std::move(statement); }
    const std::shared_ptr<ZbKPreparedSql>& preparedSql() const { return _preparedSql; }

    // By index number: the column is the number's integer value (null: column 0).
    platform::Value dataForColumnIndexNumber(const platform::Value& index);
    platform::Value dateForColumnIndexNumber(const platform::Value& index);
    platform::Value numberForColumnIndexNumber(const platform::Value& index);
    platform::Value stringForColumnIndexNumber(const platform::Value& index);

    // By index.
    std::optional<platform::Data> dataForColumnIndex(int64_t index);
    std::optional<platform::Date> dateForColumnIndex(int64_t index);
    double timeIntervalForColumnIndex(int64_t index) { return doubleForColumnIndex(index); }
    platform::Value doubleNumberForColumnIndex(int64_t index);
    platform::Value intNumberForColumnIndex(int64_t index);
    platform::Value numberForColumnIndex(int64_t index);
    // By the value's own storage type: integer, double, text or data; null
    // for NULL, an empty blob and text that is not valid UTF-8.
    platform::Value objectForColumnIndex(int64_t index);
    // nullopt for NULL and for bytes that are not valid UTF-8.
    std::optional<std::string> stringForColumnIndex(int64_t index);
    // The same text without a copy, valid until the next step or close.
    // Same rules: nullopt for NULL and for bytes that are not valid UTF-8.
    std::optional<std::string_view> textForColumnIndex(int64_t index);
    const char* bytesForColumnIndex(int64_t index);
    // The plain numbers, inline: a row loader reads most columns through them.
    double doubleForColumnIndex(int64_t index) {
        sqlite3_stmt* st = rowStatement(index);
        return st ? sqlite3_column_double(st, static_cast<int>(index)) : 0.0;
    }
    bool boolForColumnIndex(int64_t index) { return intForColumnIndex(index) != 0; }
    int64_t longLongForColumnIndex(int64_t index) {
        sqlite3_stmt* st = rowStatement(index);
        return st ? sqlite3_column_int64(st, static_cast<int>(index)) : 0;
    }
    int64_t longForColumnIndex(int64_t index) { return longLongForColumnIndex(index); }
    int64_t intForColumnIndex(int64_t index) {
        sqlite3_stmt* st = rowStatement(index);
        return st ? static_cast<int64_t>(sqlite3_column_int(st, static_cast<int>(index))) : 0;
    }

    // By column name (any case; an exact match first).
    std::optional<platform::Data> dataForColumn(const std::string& name);
    std::optional<platform::Date> dateForColumn(const std::string& name);
    double timeIntervalForColumn(const std::string& name);
    platform::Value numberForColumn(const std::string& name);
    std::optional<std::string> stringForColumn(const std::string& name);
    const char* bytesForColumn(const std::string& name);
    double doubleForColumn(const std::string& name);
    bool boolForColumn(const std::string& name);
    int64_t longLongForColumn(const std::string& name);
    int64_t longForColumn(const std::string& name);
    int64_t intForColumn(const std::string& name);

    int64_t columnIndexForName(const std::string& name);
    bool next();
    bool canceled() const;
    // The last step found no further row: not cut by a canceler or an error.
    bool readToEnd() const { return _readToEnd; }
    void setupColumnNames();
    void close();
    std::string description() const;

    // Integers as number values. Numbers are held inline in a Value, so there
    // are no shared number objects to hand out: every answer is simply the value.
    static platform::Value numberWithLongLong(int64_t value) { return platform::Value(static_cast<long long>(value)); }

private:
    ZbKResultSet(std::shared_ptr<ZbKPreparedSql> statement, std::shared_ptr<ZbKCanceler> canceler);
    void giveBackHolding(const std::string& sql);
    // The column's handle only while positioned on a row and inside the row.
    // Inline: every column read of every row asks it.
    sqlite3_stmt* rowStatement(int64_t index) const {
        if (!_onRow || !_preparedSql) return nullptr;
        sqlite3_stmt* st = _preparedSql->statement();
        // One unsigned compare also refuses negative indexes.
        if (!st || static_cast<uint64_t>(index) >= static_cast<uint64_t>(_columnCount)) return nullptr;
        return st;
    }

    std::shared_ptr<ZbKPreparedSql> _preparedSql;
    std::unordered_map<std::string, int64_t> _columnNameToIndexMap;
    bool _columnMapBuilt = false;
    std::shared_ptr<ZbKCanceler> _canceler;
    ZbKDatabaseManager* _connection = nullptr;
    std::unique_lock<ZbKConnectionLock> _holding;  // the query's holding of the connection lock
    std::thread::id _ownerThread;                   // the thread that ran the query
    bool _onRow = false;
    int _columnCount = 0;  // of the current row's statement
    bool _finished = false;  // after the last row or an error: no step re-runs the query
    bool _readToEnd = false;
};

// Whether the result set now stepping on this thread has been cancelled; the
// busy handler asks, so that a cancel ends its wait.
bool zbSteppingIsCanceled();

}  // inline namespace VEMB_PRISMARA_
