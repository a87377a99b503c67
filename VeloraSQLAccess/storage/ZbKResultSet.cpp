/*
 * Steps a compiled statement row by row and converts the columns of the current row into platform
 * values. A result set starts out with the connection lock its query already took, keeps it while
 * rows are read, and gives it back in close(), which the destructor also runs. Callers loop on
 * next() until it returns false and read columns in between, on the thread that ran the query.
 * Reads by name resolve to an index through a map built on first use, then share the by-index
 * code. Failures met while stepping are recorded on the connection and thrown only if it is set to
 * throw.
 */
#include "ZbKResultSet.h"

#include <cassert>
#include <cmath>
#include <cstdio>

#include "Strings.h"
#include "SystemLog.h"
#include "ZbException.h"
#include "ZbKCanceler.h"
#include "ZbKDatabaseManager.h"
#include "Sleep.h"

inline namespace VEMB_PRISMARA_ {

using platform::Value;

namespace {

// A null index number counts as column 0, so the getters taking an index number then read the
// first column.
int64_t indexFrom(const Value& number) { return number.isNull() ? 0 : number.longLongValue(); }

// The canceler of the result set stepping on this thread, for the busy handler.
thread_local const ZbKCanceler* t_steppingCanceler = nullptr;

// Marks a canceler as the one stepping on this thread for the length of a scope. The previous one
// is restored on every way out, a throw included, so a result set stepped inside another's step
// does not wipe out the outer mark.
struct SteppingWith {
    explicit SteppingWith(const ZbKCanceler* c) : previous(t_steppingCanceler) { t_steppingCanceler = c; }
    ~SteppingWith() { t_steppingCanceler = previous; }
    SteppingWith(const SteppingWith&) = delete;
    SteppingWith& operator=(const SteppingWith&) = delete;
    const ZbKCanceler* previous;
};

}  // namespace

// False when no step is under way on this thread, and also when the stepping result set has no
// canceler.
bool zbSteppingIsCanceled() { return t_steppingCanceler && t_steppingCanceler->canceled(); }

// Must run on the thread that already holds the connection lock. A null statement gives a result
// set without connection or lock, whose next() returns false.
ZbKResultSet::ZbKResultSet(std::shared_ptr<ZbKPreparedSql> statement, std::shared_ptr<ZbKCanceler> canceler)
    : _preparedSql(std::move(statement)), _canceler(std::move(canceler)), _ownerThread(std::this_thread::get_id()) {
    if (_preparedSql) _connection = _preparedSql->connection();
    if (_connection) {
        assert(_connection->dbLock().heldByCurrentThread());
        // Adopting takes over the hold the query acquired instead of locking again; a second lock
        // here would leave one hold too many after close().
        _holding = std::unique_lock<ZbKConnectionLock>(_connection->dbLock(), std::adopt_lock);
    }
}

ZbKResultSetPtr ZbKResultSet::resultSetWithPreparedSql(std::shared_ptr<ZbKPreparedSql> statement) {
    return resultSetWithPreparedSqlCanceler(std::move(statement), nullptr);
}

ZbKResultSetPtr ZbKResultSet::resultSetWithPreparedSqlCanceler(std::shared_ptr<ZbKPreparedSql> statement, std::shared_ptr<ZbKCanceler> canceler) {
    return ZbKResultSetPtr(new ZbKResultSet(std::move(statement), std::move(canceler)));
}

ZbKResultSet::~ZbKResultSet() { close(); }

std::string ZbKResultSet::query() const { return _preparedSql ? _preparedSql->sql() : std::string(); }

std::string ZbKResultSet::description() const { return "ZbKResultSet: " + query(); }

bool ZbKResultSet::canceled() const { return _canceler && _canceler->canceled(); }

// True means a row is ready. False can mean the end, a closed set, a failure or a cancel; after a
// cancel _finished stays unset, so only that case leaves the stepping unfinished.
bool ZbKResultSet::next() {
    if (canceled()) return false;
    _onRow = false;
    if (!_preparedSql) return false;  // closed: no connection to count on
    if (_finished) return false;      // the rows are over; stepping again would re-run the query
    ZbKDatabaseManager* db = _connection;
    assert(!db || db->dbLock().heldByCurrentThread());  // stepped on the thread that ran the query
    sqlite3_stmt* st = _preparedSql->statement();
    if (!st) {
        // Its text did not compile: counted and logged there, nothing to step.
        _finished = true;
        return false;
    }
    int rc;
    uint64_t retries = 0;
    // A cancel ends the wait for a busy database too: the busy handler asks,
    // and so does every retry. The result set stays open, as for any cancel.
    SteppingWith stepping(_canceler.get());
    for (;;) {
        rc = sqlite3_step(st);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
        if (canceled()) return false;
        db->logErrors();
        platform::sleepMicroseconds(20000);
        // Asked again after the 20 ms sleep, so a cancel that arrives during it takes effect
        // without another step.
        if (canceled()) return false;
        int64_t timeout = db->busyRetryTimeout();
        // The timeout is compared with a count of retries, not with elapsed time, and 0 sets no
        // limit. With 3, the counts 0 to 3 pass and the fifth busy answer finds 4 > 3 and throws.
        // The limit acts only when the connection throws on errors.
        if (timeout != 0) {
            bool over = retries > static_cast<uint64_t>(timeout);
            ++retries;
            if (over && db->throwExceptionOnError()) throw ZbException("ZbKDatabaseManager", "Database too busy.");
        }
    }
    if (rc == SQLITE_ROW) {
        _onRow = true;
        // Asked once a row: a re-prepare inside the step may change it.
        _columnCount = sqlite3_column_count(st);
        return true;
    }
    // Set before anything below can throw, so a caller that catches the exception and calls next()
    // again gets false instead of a new run.
    _finished = true;
    if (rc == SQLITE_DONE) {
        // Set for SQLITE_DONE alone, which tells a complete read from one cut short by an error.
        _readToEnd = true;
        return false;
    }
    db->incrementSqlErrorCount();
    // A cancel is no damage.
    if (rc != SQLITE_INTERRUPT) db->noteFailedRead(st, rc);
    const char* name;
    // Codes outside these three, SQLITE_INTERRUPT among them, leave the name null and are thrown
    // as "sqlite unknown" without their number. The corrupt mark is set whether or not the
    // connection throws.
    switch (rc) {
        case SQLITE_MISUSE: name = "SQLITE_MISUSE"; break;
        case SQLITE_CORRUPT:
            name = "SQLITE_CORRUPT";
            db->setIsCorrupt(true);
            break;
        case SQLITE_ERROR: name = "SQLITE_ERROR"; break;
        default: name = nullptr;
    }
    if (db->throwExceptionOnError()) {
        if (!name) throw ZbException("sqlite unknown", "UNKNOWN ERROR");
        char reason[512];
        // Cuts a long message to the 511 characters that fit before the terminator.
        std::snprintf(reason, sizeof reason, "%s: rc:%d '%s'", name, rc, db->lastErrorMessage().c_str());
        throw ZbException(name, reason);
    }
    return false;
}

// Can be called repeatedly: the first call moves the statement out, so later ones, the
// destructor's included, return at once. The connection's active result set is cleared and the
// statement closed while the lock is still held; unlocking earlier would let another thread in
// while the run is open.
void ZbKResultSet::close() {
    if (!_preparedSql) return;
    ZbKDatabaseManager* db = _connection;
    std::shared_ptr<ZbKPreparedSql> statement = std::move(_preparedSql);
    _preparedSql = nullptr;
    _onRow = false;
    _finished = true;
    if (db) {
        db->setActiveResultSet(nullptr);
        statement->close();
        giveBackHolding(statement->sql());
    }
    // Dropping the statement may release the last reference to the connection.
    statement.reset();
}

void ZbKResultSet::giveBackHolding(const std::string& sql) {
    if (!_holding.owns_lock()) return;
    if (std::this_thread::get_id() == _ownerThread) {
        _holding.unlock();
        return;
    }
    // Only the owner may unlock a plain holding; the connection lock lets
    // another thread give this one back for it. The statement is closed
    // already, so the owner finds it free for its next run.
    ZbKConnectionLock* lock = _holding.release();
    // release() detached the lock without unlocking it, so the destructor of _holding will not try
    // to unlock on the wrong thread.
    const bool given = lock->unlockOnBehalfOf(_ownerThread);
    platform::systemLogf("WARNING: a result set was closed on another thread than the one that ran its query; %s: %s",
                         given ? "its hold on the connection was given back for that thread" : "that thread no longer held the connection",
                         sql.c_str());
}

// Builds the map once. The flag is set before the statement is checked, so a first lookup on a
// closed set leaves the map empty for good, while a map built earlier still answers after close().
void ZbKResultSet::setupColumnNames() {
    if (_columnMapBuilt) return;
    _columnMapBuilt = true;
    sqlite3_stmt* st = _preparedSql ? _preparedSql->statement() : nullptr;
    if (!st) return;
    int n = sqlite3_column_count(st);
    _columnNameToIndexMap.reserve(static_cast<size_t>(2 * n));
    for (int i = 0; i < n; ++i) {
        const char* name = sqlite3_column_name(st, i);
        if (!name) continue;
        _columnNameToIndexMap[name] = i;
        // Each column goes in under its own spelling and in lower case: "UserId" at index 2 is
        // found as "UserId", "userid" or, through the lowercased second lookup, "USERID". When
        // names repeat, the later column wins: "id" at 0 and 3 gives 3.
        _columnNameToIndexMap[platform::lowercaseString(name)] = i;
    }
}

const std::unordered_map<std::string, int64_t>& ZbKResultSet::columnNameToIndexMap() {
    setupColumnNames();
    return _columnNameToIndexMap;
}

// Returns -1 for an unknown name, which the by-name getters turn into an empty value, null or
// zero.
int64_t ZbKResultSet::columnIndexForName(const std::string& name) {
    setupColumnNames();
    auto it = _columnNameToIndexMap.find(name);
    if (it == _columnNameToIndexMap.end()) it = _columnNameToIndexMap.find(platform::lowercaseString(name));
    if (it != _columnNameToIndexMap.end()) return it->second;
    if (_connection && _preparedSql) _connection->logErrors();
    return -1;
}

// ---- by index ----

std::optional<std::string> ZbKResultSet::stringForColumnIndex(int64_t index) {
    // Copies the text, so the result outlives the next step, unlike the view it is made from.
    std::optional<std::string_view> text = textForColumnIndex(index);
    if (!text) return std::nullopt;
    return std::optional<std::string>(std::in_place, *text);
}

// The view points into SQLite's own memory for the column and is good only until the next step,
// the closing of the statement or a conversion of that column.
std::optional<std::string_view> ZbKResultSet::textForColumnIndex(int64_t index) {
    sqlite3_stmt* st = rowStatement(index);
    if (!st) return std::nullopt;
    int c = static_cast<int>(index);
    // NULL answers no pointer, as does a failed conversion.
    const unsigned char* text = sqlite3_column_text(st, c);
    if (!text) return std::nullopt;
    // The length is asked after the text, so it counts the bytes of the UTF-8 form, and text with
    // embedded zero bytes keeps its full length.
    std::string_view out(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(st, c)));
    // Text is read as UTF-8: bytes that are not UTF-8 are no text at all.
    if (!platform::isValidUtf8(out)) return std::nullopt;
    return out;
}

// Gives the raw pointer without the UTF-8 check or a length; it has the same short life as the
// view above.
const char* ZbKResultSet::bytesForColumnIndex(int64_t index) {
    sqlite3_stmt* st = rowStatement(index);
    if (!st) return nullptr;
    return reinterpret_cast<const char*>(sqlite3_column_text(st, static_cast<int>(index)));
}

std::optional<platform::Data> ZbKResultSet::dataForColumnIndex(int64_t index) {
    sqlite3_stmt* st = rowStatement(index);
    if (!st) return std::nullopt;
    int c = static_cast<int>(index);
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(st, c));
    int n = sqlite3_column_bytes(st, c);
    // An empty blob comes back as no value, just like NULL.
    if (!bytes || n <= 0) return std::nullopt;
    return platform::Data(bytes, bytes + n);
}

std::optional<platform::Date> ZbKResultSet::dateForColumnIndex(int64_t index) {
    sqlite3_stmt* st = rowStatement(index);
    if (!st) return std::nullopt;
    int c = static_cast<int>(index);
    double d = sqlite3_column_double(st, c);
    // NULL reads as 0.0, so the type is asked only for values near zero. A stored 0.0005 passes
    // the first test, but its type is not NULL and it is returned.
    if (std::fabs(d) < 0.001 && sqlite3_column_type(st, c) == SQLITE_NULL) return std::nullopt;
    return platform::Date{d};
}

Value ZbKResultSet::doubleNumberForColumnIndex(int64_t index) {
    sqlite3_stmt* st = rowStatement(index);
    if (!st) return Value();
    int c = static_cast<int>(index);
    double d = sqlite3_column_double(st, c);
    if (std::fabs(d) < 0.001 && sqlite3_column_type(st, c) == SQLITE_NULL) return Value();
    return Value(d);
}

Value ZbKResultSet::intNumberForColumnIndex(int64_t index) {
    sqlite3_stmt* st = rowStatement(index);
    if (!st) return Value();
    int c = static_cast<int>(index);
    int64_t v = sqlite3_column_int64(st, c);
    // Only a 0 can stand for NULL, so other values skip the type query.
    if (v == 0 && sqlite3_column_type(st, c) == SQLITE_NULL) return Value();
    return numberWithLongLong(v);
}

Value ZbKResultSet::numberForColumnIndex(int64_t index) {
    sqlite3_stmt* st = rowStatement(index);
    if (!st) return Value();
    int c = static_cast<int>(index);
    switch (sqlite3_column_type(st, c)) {
        case SQLITE_NULL: return Value();
        case SQLITE_FLOAT: return Value(sqlite3_column_double(st, c));
        // Text and blobs are read as integers too: the text "12.7" gives 12 and "abc" gives 0.
        default: return numberWithLongLong(sqlite3_column_int64(st, c));
    }
}

// Picks the conversion by the stored type. Besides NULL, an empty blob and text that is not valid
// UTF-8 also give the null value.
Value ZbKResultSet::objectForColumnIndex(int64_t index) {
    sqlite3_stmt* st = rowStatement(index);
    if (!st) return Value();
    switch (sqlite3_column_type(st, static_cast<int>(index))) {
        case SQLITE_INTEGER: return numberWithLongLong(sqlite3_column_int64(st, static_cast<int>(index)));
        case SQLITE_FLOAT: return Value(sqlite3_column_double(st, static_cast<int>(index)));
        case SQLITE_TEXT: {
            auto s = stringForColumnIndex(index);
            return s ? Value(std::move(*s)) : Value();
        }
        case SQLITE_BLOB: {
            auto d = dataForColumnIndex(index);
            return d ? Value(std::move(*d)) : Value();
        }
        default: return Value();
    }
}

// ---- by index number ----

Value ZbKResultSet::dataForColumnIndexNumber(const Value& index) {
    auto d = dataForColumnIndex(indexFrom(index));
    return d ? Value(std::move(*d)) : Value();
}

Value ZbKResultSet::dateForColumnIndexNumber(const Value& index) {
    auto d = dateForColumnIndex(indexFrom(index));
    return d ? Value(*d) : Value();
}

Value ZbKResultSet::numberForColumnIndexNumber(const Value& index) { return numberForColumnIndex(indexFrom(index)); }

Value ZbKResultSet::stringForColumnIndexNumber(const Value& index) {
    auto s = stringForColumnIndex(indexFrom(index));
    return s ? Value(std::move(*s)) : Value();
}

// ---- by name ----

std::optional<platform::Data> ZbKResultSet::dataForColumn(const std::string& name) {
    int64_t i = columnIndexForName(name);
    return i < 0 ? std::nullopt : dataForColumnIndex(i);
}

std::optional<platform::Date> ZbKResultSet::dateForColumn(const std::string& name) {
    int64_t i = columnIndexForName(name);
    return i < 0 ? std::nullopt : dateForColumnIndex(i);
}

// Returns 0.0 for an unknown name, which looks the same as a stored zero.
double ZbKResultSet::timeIntervalForColumn(const std::string& name) {
    int64_t i = columnIndexForName(name);
    return i < 0 ? 0.0 : timeIntervalForColumnIndex(i);
}

Value ZbKResultSet::numberForColumn(const std::string& name) {
    int64_t i = columnIndexForName(name);
    return i < 0 ? Value() : numberForColumnIndex(i);
}

std::optional<std::string> ZbKResultSet::stringForColumn(const std::string& name) {
    int64_t i = columnIndexForName(name);
    return i < 0 ? std::nullopt : stringForColumnIndex(i);
}

const char* ZbKResultSet::bytesForColumn(const std::string& name) {
    int64_t i = columnIndexForName(name);
    return i < 0 ? nullptr : bytesForColumnIndex(i);
}

double ZbKResultSet::doubleForColumn(const std::string& name) {
    int64_t i = columnIndexForName(name);
    return i < 0 ? 0.0 : doubleForColumnIndex(i);
}

// Any nonzero integer is true; an unknown name reads as 0 and so is false.
bool ZbKResultSet::boolForColumn(const std::string& name) { return intForColumn(name) != 0; }

int64_t ZbKResultSet::longLongForColumn(const std::string& name) {
    int64_t i = columnIndexForName(name);
    return i < 0 ? 0 : longLongForColumnIndex(i);
}

int64_t ZbKResultSet::longForColumn(const std::string& name) { return longLongForColumn(name); }

int64_t ZbKResultSet::intForColumn(const std::string& name) {
    int64_t i = columnIndexForName(name);
    return i < 0 ? 0 : intForColumnIndex(i);
}

}  // inline namespace VEMB_PRISMARA_
