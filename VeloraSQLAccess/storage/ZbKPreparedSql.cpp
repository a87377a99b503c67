/*
 * Turns SQL text and an argument array into a compiled, bound SQLite statement and runs it, either
 * to completion as an update or as a result set that steps through the rows. A run goes through
 * the same stages in order: count the arguments, expand the "#?" list places into text, compile,
 * bind, step, close. Expansion must come before compiling because it decides the text, and before
 * binding because it fixes how each list is passed. Text without "#?" can be compiled once and
 * kept in the connection's registry; other statements are compiled per run and finalized at its
 * end. The arguments and list snapshots stay in the statement while it runs, since SQLite reads
 * them in place, and close() drops them.
 */
#include "ZbKPreparedSql.h"

#include <algorithm>
#include <cassert>
#include <climits>

#include "SystemLog.h"
#include "ZbAssert.h"
#include "ZbException.h"
#include "ZbKDatabaseManager.h"
#include "ZbKResultSet.h"
#include "ZbListTable.h"
#include "ZbLockedSnapshot.h"
#include "ZbRidListAccess.h"
#include "Sleep.h"

inline namespace VEMB_PRISMARA_ {

using platform::Array;
using platform::Value;

namespace {

// Length of the ready-made mark list: 8192 marks joined by commas, 16383 characters. Lists up to
// this size are cut from it as a prefix, and longer ones are built out of it.
constexpr uint64_t kSharedMarks = 8192;

// Counts each '?' in the text without parsing SQL, so a question mark inside a string literal
// would count as a bind point too.
uint64_t countMarks(std::string_view text) { return static_cast<uint64_t>(std::count(text.begin(), text.end(), '?')); }

bool isIdentChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether a fragment ends in "in (" (any case, spaces allowed): the list that
// follows is the right side of an IN and may come from zb_list instead.
bool endsInListContext(std::string_view f) {
    size_t i = f.size();
    while (i > 0 && isSpace(f[i - 1])) --i;
    // Only an open parenthesis directly before the list qualifies. A fragment such as "x IN (?, "
    // ends in a comma and answers false, because a subquery cannot stand in the middle of a list.
    if (i == 0 || f[i - 1] != '(') return false;
    --i;
    while (i > 0 && isSpace(f[i - 1])) --i;
    if (i < 2) return false;
    char n = f[i - 1], c = f[i - 2];
    if ((n != 'n' && n != 'N') || (c != 'i' && c != 'I')) return false;
    // The character before "in" must not belong to a longer word: "x IN (" qualifies, "min(" does
    // not. With i == 2 nothing precedes the word, so f[i - 3] must not be read.
    return i == 2 || !isIdentChar(f[i - 3]);
}


// The value must be an array or a set. The answer is a reference into it, so the value has to
// outlive each use, including pointers handed to SQLite.
const std::vector<Value>& elementsOf(const Value& v) { return v.isArray() ? v.array() : v.set().items(); }

// A list argument as one run counts and binds it: a row-id list or a locked
// collection as a snapshot, so that another thread's changes between the
// count and the binding cannot make them disagree.
Value listSnapshot(const Value& v) {
    if (v.kind() == Value::Kind::RidList) return Value(zbRidListSnapshot(v));
    return zbLockedSnapshot(v);
}

const std::string& sharedMarks() {
    // Built on first use and then shared by all threads; the language makes the initialization of
    // a local static run once.
    static const std::string marks = ZbKPreparedSql::generateQuestionMarkList(kSharedMarks);
    return marks;
}

}  // namespace

ZbKPreparedSql::ZbKPreparedSql(ZbKDatabaseManager* db, std::shared_ptr<ZbKDatabaseManager> owner, std::string sql)
    : _DB(db), _DBOwner(std::move(owner)), _sql(std::move(sql)) {}

std::shared_ptr<ZbKPreparedSql> ZbKPreparedSql::initWithDBSqlPrepare(std::shared_ptr<ZbKDatabaseManager> db, std::string sql, bool prepare) {
    // Taken before the call below, because the order in which arguments are evaluated is not fixed
    // and db may already have been moved from.
    ZbKDatabaseManager* raw = db.get();
    std::shared_ptr<ZbKPreparedSql> s(new ZbKPreparedSql(raw, std::move(db), std::move(sql)));
    s->setUp(prepare);
    return s;
}

// The statement holds no strong reference to its connection, so the connection must outlive it. A
// statement that the connection itself keeps needs this form: an owning one would keep both alive
// in a cycle.
std::shared_ptr<ZbKPreparedSql> ZbKPreparedSql::makeUnowned(ZbKDatabaseManager* db, std::string sql, bool prepare) {
    std::shared_ptr<ZbKPreparedSql> s(new ZbKPreparedSql(db, nullptr, std::move(sql)));
    s->setUp(prepare);
    return s;
}

void ZbKPreparedSql::setUp(bool prepare) {
    // Splits the text at each "#?" and works out where the lists sit among the arguments. For "a =
    // ? AND b IN (#?) AND c = ? AND d IN (#?)" the fragments hold 1, 1 and 0 marks, so
    // _fixedBindPoints is 2 and _multiBindIndexes is {1, 3}.
    _multiBindSql = _sql.find("#?") != std::string::npos;
    if (_multiBindSql) {
        _expandedSql.reserve(_sql.size());
        size_t from = 0;
        for (;;) {
            size_t at = _sql.find("#?", from);
            _multiBindFragments.push_back(_sql.substr(from, at == std::string::npos ? std::string::npos : at - from));
            if (at == std::string::npos) break;
            from = at + 2;
        }
        uint64_t marksBefore = 0;
        for (size_t k = 0; k < _multiBindFragments.size(); ++k) {
            uint64_t marks = countMarks(_multiBindFragments[k]);
            _fixedBindPoints += marks;
            if (k + 1 < _multiBindFragments.size()) {
                marksBefore += marks;
                // The argument index of list k: the plain marks before it plus the k lists before
                // it, each of which is one argument whatever its length.
                _multiBindIndexes.push_back(marksBefore + k);
                _inListContext.push_back(endsInListContext(_multiBindFragments[k]));
            }
        }
        // Text with lists is left uncompiled even when prepare is true, since its final form
        // depends on the list lengths of each run.
        return;
    }
    _nBindPoints = countMarks(_sql);
    if (prepare) reprepareSql();
}

ZbKPreparedSql::~ZbKPreparedSql() {
    // Only a statement compiled once is in its connection's registry; any
    // other ends without the connection lock, on whatever thread drops it.
    if (_isPrepared) {
        // The registry holds a raw pointer to this statement, so it has to be taken out under the
        // connection lock before the object goes away.
        finalizeSql();
    } else if (_pStmt) {
        sqlite3_finalize(_pStmt);  // a run that was never closed
    }
}

std::shared_ptr<ZbKDatabaseManager> ZbKPreparedSql::databaseManager() const {
    if (_DBOwner) return _DBOwner;
    // Without an owner the connection is reached through its weak reference, which yields null
    // once the last shared owner is gone; freshCopy() then makes another unowned statement.
    return _DB ? _DB->weak_from_this().lock() : nullptr;
}

// The flag covers a query from the moment its result set exists, even before the first step;
// sqlite3_stmt_busy covers a statement that was stepped and neither finished nor reset. The
// acquire pairs with the release in releaseRun(), so its clearing is visible here.
bool ZbKPreparedSql::runIsOpen() const { return _runOpen.load(std::memory_order_acquire) || (_pStmt && sqlite3_stmt_busy(_pStmt)); }

// Same text and connection but compiled per run, so the copy stays out of the registry and leaves
// the statement of the open run untouched.
std::shared_ptr<ZbKPreparedSql> ZbKPreparedSql::freshCopy() const {
    std::shared_ptr<ZbKDatabaseManager> owner = databaseManager();
    if (owner) return initWithDBSqlPrepare(std::move(owner), _sql, false);
    return makeUnowned(_DB, _sql, false);
}

void ZbKPreparedSql::releaseRun() {
    _runArgs = Value();
    _listSources.clear();
    _listSnapshots.clear();
    // Last: whoever sees the run over may use every field of the statement,
    // even when the run was ended on another thread.
    _runOpen.store(false, std::memory_order_release);
}

ZbKResultSetPtr ZbKPreparedSql::queryWithArgs(const Value& args) { return queryWithArgsCanceler(args, nullptr); }

ZbKResultSetPtr ZbKPreparedSql::queryWithArgsCanceler(const Value& args, std::shared_ptr<ZbKCanceler> canceler) {
    if (!args.isArray() || !_DB) return nullptr;
    // From here until the handover below, each return or exception gives the lock back through
    // this guard.
    ZbKDatabaseUniqueLock holding(_DB->dbLock());
    if (runIsOpen()) {
        // Nested use on this thread while our own result set is still open.
        std::shared_ptr<ZbKPreparedSql> fresh = freshCopy();
        // The copy takes its own holding and passes that one to its result set, so this one is not
        // needed any more.
        holding.unlock();
        return fresh->queryWithArgsCanceler(args, std::move(canceler));
    }
    checkArgumentCount(args);
    expandSqlForArgs(args);
    // A text that does not compile still answers a result set; it has no rows.
    if (prepare()) bindArguments(args);
    if (_DB->profileTraceExecution() && !_sql.empty()) profileTraceExecutionIsUpdate(args, false);
    ZbKResultSetPtr rs = ZbKResultSet::resultSetWithPreparedSqlCanceler(shared_from_this(), std::move(canceler));
    if (!rs) {
        // Nobody else will end this run, so the statement and its arguments are dropped here; the
        // guard then unlocks.
        close();
        return nullptr;
    }
    // The result set took over this holding and gives it back when it closes.
    holding.release();
    _runOpen.store(true, std::memory_order_relaxed);
    _DB->setActiveResultSet(rs.get());
    return rs;
}

bool ZbKPreparedSql::updateWithArgs(const Value& args) {
    if (!_DB) return false;
    if (runIsOpen()) return freshCopy()->updateWithArgs(args);
    checkArgumentCount(args);
    if (_multiBindSql && !args.isArray()) {
        // No arguments: nothing to expand. Never run the text of an earlier expansion.
        _expandedSql.clear();
    }
    expandSqlForArgs(args);
    if (!prepare()) {
        close();
        return false;
    }
    bindArguments(args);
    if (_DB->profileTraceExecution() && !_sql.empty()) profileTraceExecutionIsUpdate(args, true);
    int rc;
    for (;;) {
        rc = sqlite3_step(_pStmt);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
            // Counts only inside a transaction, where the update still waits for a commit.
            if (_DB->inTransaction()) _DB->_uncommittedUpdates.fetch_add(1);
            break;
        }
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            platform::sleepMicroseconds(3);
            continue;
        }
        // A read-only refusal ends the run with false, but is neither counted as an SQL error nor
        // thrown.
        if (rc == SQLITE_READONLY) break;
        const char* name = "sqlite unknown";
        if (rc == SQLITE_ERROR) {
            name = "SQLITE_ERROR";
        } else if (rc == SQLITE_MISUSE) {
            name = "SQLITE_MISUSE";
            _sqlError = SQLITE_MISUSE;
        }
        _DB->incrementSqlErrorCount();
        // Closes before the throw, so that an exception leaves no bound arguments or open
        // statement behind. On the path that does not throw, the close() after the loop finds
        // nothing left to do.
        close();
        if (_DB->throwExceptionOnError()) throw ZbException(name, "sqlite3_step");
        break;
    }
    close();
    return rc == SQLITE_DONE || rc == SQLITE_OK;
}

// A list counts as one argument whatever its length. Surplus arguments pass; only a shortage is
// reported.
void ZbKPreparedSql::checkArgumentCount(const Value& args) const {
    const uint64_t wanted = numberOfArguments();
    const uint64_t given = args.isArray() ? args.array().size() : 0;
    if (given >= wanted) return;
    platform::systemLogf("WARNING: a statement that takes %llu arguments was given %llu: %s", static_cast<unsigned long long>(wanted),
                         static_cast<unsigned long long>(given), _sql.c_str());
    zbAssertionFailed("fewer arguments than the statement takes: " + _sql);
}

void ZbKPreparedSql::reprepareSql() {
    // Repeated calls are harmless: a statement already compiled is kept. One that failed to
    // compile, or was finalized since, gets another try.
    if (_multiBindSql || _isPrepared || !_DB) return;
    ZbKDatabaseLock guard(_DB->dbLock());
    if (_pStmt) {
        sqlite3_finalize(_pStmt);
        _pStmt = nullptr;
    }
    sqlite3* db = _DB->db();
    if (!db) {
        _sqlError = SQLITE_MISUSE;
        _DB->incrementSqlErrorCount();
        return;
    }
    _sqlError = sqlite3_prepare_v2(db, _sql.c_str(), -1, &_pStmt, nullptr);
    if (_sqlError != SQLITE_OK) {
        sqlite3_finalize(_pStmt);
        _pStmt = nullptr;
        _DB->incrementSqlErrorCount();
        return;
    }
    // Set only after a successful compile. From now on close() resets the statement instead of
    // finalizing it, and the destructor goes through the registry.
    _isPrepared = true;
    _DB->registerPreparedStatement(this);
}

// For a caller that already holds the connection lock and looks after the registry itself, since
// the entry is not removed here. With _isPrepared cleared, a later run compiles the text just for
// itself and the destructor leaves the registry alone.
void ZbKPreparedSql::finalizeSqlNoLock() {
    assert(!_DB || _DB->dbLock().heldByCurrentThread());
    if (!_pStmt) return;
    sqlite3_finalize(_pStmt);
    _pStmt = nullptr;
    _isPrepared = false;
}

void ZbKPreparedSql::finalizeSql() {
    if (!_pStmt || !_DB) return;
    ZbKDatabaseLock guard(_DB->dbLock());
    sqlite3_finalize(_pStmt);
    _pStmt = nullptr;
    _isPrepared = false;
    _DB->unregisterPreparedStatement(this);
}

// The statement is reset or finalized before releaseRun(), because its bindings point into the
// arguments and snapshots freed there. Calling it twice does no harm.
void ZbKPreparedSql::close() {
    if (_pStmt) {
        if (_isPrepared) {
            sqlite3_reset(_pStmt);
            // A reset alone keeps the old bindings, which would point to values that releaseRun()
            // is about to free.
            sqlite3_clear_bindings(_pStmt);
        } else {
            sqlite3_finalize(_pStmt);
            _pStmt = nullptr;
        }
    }
    releaseRun();
}

bool ZbKPreparedSql::prepare() {
    if (_isPrepared) return true;
    if (_pStmt) {
        // Left over from a run that was never closed.
        sqlite3_finalize(_pStmt);
        _pStmt = nullptr;
    }
    // A text with lists must have gone through expandSqlForArgs() first, or this would compile the
    // expansion of an earlier run.
    const std::string& text = _multiBindSql ? _expandedSql : _sql;
    sqlite3* db = _DB ? _DB->db() : nullptr;
    if (!db) {
        _sqlError = SQLITE_MISUSE;
        if (_DB) _DB->incrementSqlErrorCount();
        return false;
    }
    _sqlError = sqlite3_prepare_v2(db, text.c_str(), -1, &_pStmt, nullptr);
    if (_sqlError != SQLITE_OK) {
        platform::systemLogf("WARNING: a statement does not compile (%s) and answers no rows: %s", sqlite3_errmsg(db), text.c_str());
        sqlite3_finalize(_pStmt);
        _pStmt = nullptr;
        _DB->incrementSqlErrorCount();
        return false;
    }
    return true;
}

// Builds the text for this run in two passes. The first snapshots and counts the lists; the second
// writes the fragments with marks or a subquery between them. The total has to be known first,
// because it decides which form the lists take.
void ZbKPreparedSql::expandSqlForArgs(const Value& args) {
    if (!_multiBindSql || !args.isArray()) return;
    const Array& a = args.array();
    const size_t lists = _multiBindIndexes.size();
    _expandedSql.clear();
    _nBindPoints = _fixedBindPoints;
    _listModes.assign(lists, ListMode::None);
    _listSnapshots.assign(lists, Value());

    // Element counts, up to the first list argument that is missing or not a list.
    std::vector<uint64_t> counts(lists, 0);
    size_t stopAt = lists;
    uint64_t total = _fixedBindPoints;
    for (size_t j = 0; j < lists; ++j) {
        uint64_t idx = _multiBindIndexes[j];
        if (idx >= a.size()) {
            stopAt = j;
            break;
        }
        // A null list keeps count 0 and its null snapshot, so like an empty list it adds no marks;
        // "IN ()" is accepted by SQLite and matches nothing.
        if (a[idx].isNull()) continue;
        const Value& v = _listSnapshots[j] = listSnapshot(a[idx]);
        if (v.kind() == Value::Kind::RidList) {
            counts[j] = zbRidListCount(v.object());
        } else if (v.isArray() || v.isSet()) {
            counts[j] = elementsOf(v).size();
        } else {
            stopAt = j;
            break;
        }
        total += counts[j];
    }
    sqlite3* db = _DB ? _DB->db() : nullptr;
    // A limit of -1 only reads the current setting. With a setting of 1000, 2 fixed marks and a
    // list of 1500 elements, the total of 1502 is over it and an IN list is passed as one pointer,
    // leaving 3 bind points.
    const uint64_t limit = db ? static_cast<uint64_t>(sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1)) : UINT64_MAX;
    const bool overLimit = total > limit;

    size_t needed = 0;
    for (const std::string& f : _multiBindFragments) needed += f.size();
    if (!overLimit) needed += 2 * (total - _fixedBindPoints);
    // Only a size hint: two characters per mark, plus some room for subquery text.
    _expandedSql.reserve(needed + 64);

    for (size_t j = 0; j < _multiBindFragments.size(); ++j) {
        _expandedSql += _multiBindFragments[j];
        if (j >= lists || j == stopAt) {
            // When all lists are usable, stopAt equals lists and this is the last fragment.
            // Otherwise the text ends just before the first unusable list.
            if (j == stopAt) return;
            continue;
        }
        uint64_t n = counts[j];
        if (n == 0) continue;
        // Once the total is over the limit, each non-empty list in an IN goes by pointer, not just
        // the longest. A list elsewhere still needs its marks, as a subquery would not mean the
        // same there.
        if (overLimit && _inListContext[j]) {
            _expandedSql += kListSubquery;
            _nBindPoints += 1;
            _listModes[j] = ListMode::Pointer;
        } else {
            if (n <= kSharedMarks) {
                // n marks with n - 1 commas make 2n - 1 characters: "?,?,?" is 5 for n = 3.
                _expandedSql.append(sharedMarks(), 0, 2 * n - 1);
            } else {
                _expandedSql += questionMarkList(n);
            }
            _nBindPoints += n;
            _listModes[j] = ListMode::Expanded;
        }
    }
}

int64_t ZbKPreparedSql::bindArguments(const Value& args) {
    if (!args.isArray() || args.array().empty()) return 0;
    // The run keeps the argument values: text and blobs are bound without copying.
    if (&args != &_runArgs) _runArgs = args;
    const Array& a = _runArgs.array();
    ZbKDatabaseManager* db = _DB;
    if (!db) return 0;
    if (!_multiBindSql) {
        // Plain text binds only when the count matches exactly; otherwise nothing is bound.
        if (a.size() != _nBindPoints) return SQLITE_RANGE;
        for (size_t i = 0; i < a.size(); ++i) db->bindObjectToColumnInStatement(a[i], static_cast<int64_t>(i + 1), _pStmt);
        return 0;
    }
    // p is SQLite's parameter number, counted from 1, and runs apart from the argument index i.
    // For arguments 7, [1, 2], 9 with the list at index 1, 7 goes to 1, the elements to 2 and 3,
    // and 9 to 4; if the list goes by pointer it takes 2 alone and 9 goes to 3.
    int p = 0;
    size_t li = 0;
    const size_t lists = _multiBindIndexes.size();
    for (size_t i = 0; i < a.size(); ++i) {
        if (li >= lists || i != _multiBindIndexes[li]) {
            db->bindObjectToColumnInStatement(a[i], ++p, _pStmt);
            continue;
        }
        if (li >= _listSnapshots.size()) _listSnapshots.resize(li + 1);
        // Normally the snapshot made by expandSqlForArgs() is reused, so the elements bound are
        // the very ones the marks were counted from.
        if (_listSnapshots[li].isNull() && !a[i].isNull()) _listSnapshots[li] = listSnapshot(a[i]);
        const Value& v = _listSnapshots[li];
        const ListMode mode = li < _listModes.size() ? _listModes[li] : ListMode::Expanded;
        if (v.isNull()) {
            // binds nothing
        } else if (v.isArray() || v.isSet()) {
            const std::vector<Value>& items = elementsOf(v);
            if (mode == ListMode::Pointer) {
                auto source = std::make_unique<ZbListSource>();
                // Points into the snapshot instead of copying, so _listSnapshots has to keep that
                // value until the statement is closed.
                source->values = &items;
                // The null destructor means SQLite does not free the source; _listSources owns it
                // until releaseRun(). Each source is a separate heap object, so its address holds
                // while the vector grows.
                if (_pStmt) sqlite3_bind_pointer(_pStmt, ++p, source.get(), kZbListPointerType, nullptr);
                _listSources.push_back(std::move(source));
            } else {
                for (const Value& e : items) db->bindObjectToColumnInStatement(e, ++p, _pStmt);
            }
        } else if (v.kind() == Value::Kind::RidList) {
            const platform::ObjectPtr& snapshot = v.object();
            if (mode == ListMode::Pointer) {
                auto source = std::make_unique<ZbListSource>();
                source->isRids = true;
                // Unlike arrays and sets, row ids are copied into the source, so this source does
                // not depend on the snapshot afterwards.
                source->rids.reserve(zbRidListCount(snapshot));
                zbForEachRid(snapshot, [&](int64_t rid) { source->rids.push_back(rid); });
                if (_pStmt) sqlite3_bind_pointer(_pStmt, ++p, source.get(), kZbListPointerType, nullptr);
                _listSources.push_back(std::move(source));
            } else {
                sqlite3_stmt* st = _pStmt;
                zbForEachRid(snapshot, [&](int64_t rid) {
                    ++p;
                    if (st) sqlite3_bind_int64(st, p, rid);
                });
            }
        } else {
            return 0;
        }
        ++li;
    }
    return 0;
}

void ZbKPreparedSql::profileTraceExecutionIsUpdate(const Value&, bool) {}
void ZbKPreparedSql::printObjectToFileWithIndentBytesIndex(const Value&, FILE*, const std::string&, int32_t*) {}
int32_t ZbKPreparedSql::printBytesForArgsToFileWithIndentBytesIndex(const Value&, FILE*, const std::string&, int32_t bytesIndex) { return bytesIndex; }

// Cuts off surplus arguments so that the exact count check in bindArguments() can hold. Too few
// are passed on as they are, for checkArgumentCount() to report.
Array ZbKPreparedSql::gatherArgsFromVarArgs(Array given) const {
    uint64_t n = numberOfArguments();
    if (given.size() > n) given.resize(n);
    return given;
}

// Arguments, not bind points: 2 plain marks and 2 lists make 4, while _nBindPoints grows with the
// list lengths of the latest run.
uint64_t ZbKPreparedSql::numberOfArguments() const { return _multiBindSql ? _fixedBindPoints + _multiBindIndexes.size() : _nBindPoints; }

std::string ZbKPreparedSql::description() const { return std::string("ZbKPreparedSql (") + (_isPrepared ? "prepared" : "unprepared") + "): " + _sql; }

uint64_t ZbKPreparedSql::countBindPoints(const ZbSqlRef& sql) {
    if (sql.statement) return sql.statement->numberOfBindPoints();
    // In raw text "#?" contains one question mark, so a list counts once here too.
    return countMarks(sql.text);
}

Array ZbKPreparedSql::gatherArgsForSqlVarArgs(const ZbSqlRef& sql, Array given) {
    uint64_t n = countBindPoints(sql);
    if (given.size() > n) given.resize(n);
    return given;
}

// Makes text match literally in a LIKE pattern: 50%_a becomes 50\%\_a. SQLite has no default
// escape character, so the statement must say ESCAPE '\' for this to work.
std::string ZbKPreparedSql::escapeLikeSpecialChars(const std::string& text) {
    if (text.find_first_of("%_\\") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size() * 2);
    // Equivalent to the three replacements in turn: backslashes first, so the
    // ones put before '%' and '_' are not doubled.
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_') out += '\\';
        out += c;
    }
    return out;
}

// Doubles the text while it fits, then adds single marks: for n = 5 it goes 1, 2, 4 and appends
// one more. It must not use sharedMarks(), which is built by this very method.
std::string ZbKPreparedSql::generateQuestionMarkList(uint64_t n) {
    if (n == 0) return {};
    std::string text = "?";
    text.reserve(2 * n);
    uint64_t marks = 1;
    while (2 * marks <= n) {
        text = text + "," + text;
        marks *= 2;
    }
    for (; marks < n; ++marks) text += ",?";
    return text;
}

// For n = 20000 it starts with 8192 marks, doubles to 16384, has no room for another full block,
// and adds the remaining 3616, giving 39999 characters.
std::string ZbKPreparedSql::questionMarkList(uint64_t n) {
    if (n == 0) return {};
    const std::string& shared = sharedMarks();
    if (n <= kSharedMarks) return shared.substr(0, 2 * n - 1);
    std::string text;
    text.reserve(2 * n);
    text = shared;
    uint64_t marks = kSharedMarks;
    while (2 * marks <= n) {
        text.reserve(2 * n);
        text += ',';
        // After the comma the text holds 2 * marks characters; copying all but that comma doubles
        // the marks without leaving one at the end.
        text.append(text, 0, 2 * marks - 1);
        marks *= 2;
    }
    while (marks + kSharedMarks <= n) {
        text += ',';
        text += shared;
        marks += kSharedMarks;
    }
    uint64_t rest = n - marks;
    if (rest > 0) {
        text += ',';
        text.append(shared, 0, 2 * rest - 1);
    }
    return text;
}

}  // inline namespace VEMB_PRISMARA_
