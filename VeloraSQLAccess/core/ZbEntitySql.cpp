// The entity's SQL text: select, update, delete and insert statements, the
// statement caches they go through, and the list builders.

#include "Strings.h"
#include "ZbEntity.h"
#include "ZbKPreparedSql.h"

// Builds the entity's SQL text and hands out compiled statements for it. The select, update and
// delete builders go through cachedOrOneOff, which looks in the cache for that kind of statement,
// under the clause and a key such as the column list, and compiles on a miss. Insert statements
// are kept in atomic slots instead. Two threads may compile the same text at once; the first to
// publish wins and the other's copy is finalized. Arguments must follow the order of the question
// marks, with set values ahead of those of the clause.
inline namespace VEMB_PRISMARA_ {

using platform::Array;
using platform::Value;

namespace {

const std::string& whereKey(const std::optional<std::string>& where) {
    static const std::string kNone;
    return where ? *where : kNone;
}

}  // namespace

// ---- Statement text and caches ----

ZbPreparedSqlPtr ZbEntity::cachedQueryInDictionarySelectListWhereClause(const ZbStatementCache& cache, const std::string& key,
                                                                      const std::optional<std::string>& where) const {
    return cache.find(whereKey(where), key);
}

ZbPreparedSqlPtr ZbEntity::setCachedQueryInDictionarySelectListWhereClause(const std::string& sql, ZbStatementCache& cache,
                                                                         const std::string& key, const std::optional<std::string>& where) {
    if (!_databaseManager) return nullptr;
    // Compiled with no entity lock held: compiling takes the connection lock.
    ZbPreparedSqlPtr statement = ZbKPreparedSql::initWithDBSqlPrepare(_databaseManager, sql, canPrepareSql());
    // A statement that failed to compile is not cached, so the next call with the same clause
    // compiles it again.
    if (!statement || statement->sqlError() != 0) return nullptr;
    ZbPreparedSqlPtr cached = cache.insertIfAbsent(whereKey(where), key, statement);
    // Another thread cached the same statement first: this copy is finalized and the caller shares
    // the cached one.
    if (cached != statement) statement->finalizeSql();
    return cached;
}

ZbPreparedSqlPtr ZbEntity::cachedOrOneOff(ZbStatementCache& cache, const std::string& key, const std::optional<std::string>& where,
                                          const std::string& sql, bool lengthRule) {
    // Long clauses are compiled for this call alone, which keeps them from filling the cache. The
    // length is that of the clause in UTF-16 units, without the select list, and a clause of
    // exactly the limit is still cached.
    if (lengthRule && where && platform::utf16Length(*where) > kMaxCachedWhereLength) {
        if (!_databaseManager) return nullptr;
        return ZbKPreparedSql::initWithDBSqlPrepare(_databaseManager, sql, false);
    }
    if (auto s = cachedQueryInDictionarySelectListWhereClause(cache, key, where)) return s;
    return setCachedQueryInDictionarySelectListWhereClause(sql, cache, key, where);
}

std::optional<std::string> ZbEntity::selectPrefixForColumn(const std::string& selectList) const {
    // An empty list has no valid select, so the builders pass on nullptr, which runSelect treats
    // as nothing to run.
    if (selectList.empty()) return std::nullopt;
    return "select " + selectList + " from " + _tableName;
}

std::optional<std::string> ZbEntity::selectPrefixForColumns(const std::vector<std::string>& columns) const {
    return selectPrefixForColumn(makeList(columns));
}

std::string ZbEntity::selectDistinctPrefixForColumn(const std::string& column) const {
    return "select distinct " + column + " from " + _tableName;
}

ZbPreparedSqlPtr ZbEntity::sqlForSelectWhere(const std::string& selectList, const std::optional<std::string>& where) {
    std::optional<std::string> prefix = selectPrefixForColumn(selectList);
    if (!prefix) return nullptr;
    // With list count(*) and clause a=? on table T this gives "select count(*) from T where a=?".
    std::string sql = where ? *prefix + " where " + *where : *prefix;
    return cachedOrOneOff(_commonQueries, selectList, where, sql, true);
}

ZbPreparedSqlPtr ZbEntity::sqlForSelectOfWhere(const std::vector<std::string>& columns, const std::optional<std::string>& where) {
    return sqlForSelectWhere(makeList(columns), where);
}

ZbPreparedSqlPtr ZbEntity::sqlForSelectWhere(const std::optional<std::string>& where) { return sqlForSelectWhere(autoLoadFieldList(), where); }

ZbPreparedSqlPtr ZbEntity::sqlForSelectDistinctWhere(const std::string& column, const std::optional<std::string>& where) {
    std::string prefix = selectDistinctPrefixForColumn(column);
    // Distinct selects need a cache of their own: their key is the bare column, which a plain
    // select of that column uses as well.
    return cachedOrOneOff(_commonDistinctQueries, column, where, where ? prefix + " where " + *where : prefix, true);
}

ZbPreparedSqlPtr ZbEntity::sqlForUpdateOfFieldWhere(const std::string& field, const std::optional<std::string>& where) {
    // The new value is the first parameter and the clause's arguments follow. Without a clause the
    // statement updates the whole table.
    std::string sql = "update " + _tableName + " set " + field + "=?";
    if (where) sql += " where " + *where;
    return cachedOrOneOff(_commonUpdates, field, where, sql, true);
}

ZbPreparedSqlPtr ZbEntity::sqlForUpdateOfField(const std::string& field) { return sqlForUpdateOfFieldWhere(field, std::string("rowId=?")); }

ZbPreparedSqlPtr ZbEntity::sqlForModifyOfFieldWhere(const std::string& field, const std::optional<std::string>& where) {
    // Takes the value, then the modification date, then the clause's arguments; with rowId=? that
    // makes three parameters in this order.
    std::string sql = "update " + _tableName + " set " + field + "=?, " + ZbModDate + "=?";
    if (where) sql += " where " + *where;
    return cachedOrOneOff(_commonModifies, field, where, sql, true);
}

ZbPreparedSqlPtr ZbEntity::sqlForModifyOfField(const std::string& field) { return sqlForModifyOfFieldWhere(field, std::string("rowId=?")); }

ZbPreparedSqlPtr ZbEntity::sqlForUpdateOfWhere(const std::vector<std::string>& fields, const std::optional<std::string>& where) {
    // Unlike the single-field form, this one refuses a missing clause, so it cannot build an
    // update of every row.
    if (fields.empty() || !where) return nullptr;
    std::string sql = "update " + _tableName + " set " + makeUpdateList(fields) + " where " + *where;
    // The key keeps the order of the fields: a,b and b,a are separate entries, as their parameters
    // are bound in different orders. These clauses are cached whatever their length.
    return cachedOrOneOff(_commonMultiUpdates, makeList(fields), where, sql, false);
}

ZbPreparedSqlPtr ZbEntity::sqlForUpdateOf(const std::vector<std::string>& fields) {
    if (fields.empty()) return nullptr;
    // A single field goes to the single-field cache, so both ways of asking share one statement.
    if (fields.size() == 1) return sqlForUpdateOfField(fields[0]);
    return sqlForUpdateOfWhere(fields, std::string("rowId=?"));
}

ZbPreparedSqlPtr ZbEntity::sqlForDeleteWhere(const std::optional<std::string>& where) {
    std::string sql = "delete from " + _tableName;
    if (where) sql += " where " + *where;
    // The clause alone tells deletes apart, so the second key is a constant. No clause means that
    // every row is deleted.
    return cachedOrOneOff(_commonDeletes, "delete", where, sql, false);
}

ZbPreparedSqlPtr ZbEntity::makeInsertStatement(std::atomic<std::shared_ptr<ZbKPreparedSql>>& slot, const std::vector<std::string>& names) {
    // Once the slot is filled, names is no longer looked at; the statement keeps the column list
    // of the first call.
    if (auto s = slot.load()) return s;
    if (!_databaseManager || names.empty()) return nullptr;
    std::string sql = "insert into " + _tableName + " (" + makeList(names) + ") values(" + ZbKPreparedSql::questionMarkList(names.size()) + ")";
    // Compiled with no lock held, then published; a statement another thread
    // published first wins and this one is finalized.
    ZbPreparedSqlPtr made = ZbKPreparedSql::initWithDBSqlPrepare(_databaseManager, sql, canPrepareSql());
    std::shared_ptr<ZbKPreparedSql> expected;
    // The exchange succeeds while the slot is still null. When it fails it loads the winner's
    // statement into expected, which is why that is returned below.
    if (slot.compare_exchange_strong(expected, made)) return made;
    made->finalizeSql();
    return expected;
}

ZbPreparedSqlPtr ZbEntity::persistModelSql() { return makeInsertStatement(_persistModelSql, persistFields()); }
ZbPreparedSqlPtr ZbEntity::copyRecordSql() { return makeInsertStatement(_copyRecordSql, _fieldNames); }

void ZbEntity::refreshPreparedSql() {
    // The cached statements are dropped and compiled again on demand. The two insert statements
    // are prepared again in place, since makeInsertStatement goes on returning whatever its slot
    // holds.
    _commonQueries.clear();
    _commonDistinctQueries.clear();
    _commonUpdates.clear();
    _commonModifies.clear();
    _commonMultiUpdates.clear();
    _commonDeletes.clear();
    if (auto s = _persistModelSql.load()) s->reprepareSql();
    if (auto s = _copyRecordSql.load()) s->reprepareSql();
}

// ---- Class operations ----

std::optional<std::string> ZbEntity::stringForSqlType(int32_t type) {
    // Several field types share one SQL type, so the declared type cannot be mapped back to the
    // field type: integer may be a number, an integer or a bool. A type not listed gives nullopt.
    switch (type) {
        case kVarchar: return "varchar";
        case kVarcharPrimaryKey: return "varchar primary key";
        case kIntegerPrimaryKey: return "integer primary key";
        case kIntegerAsNumber:
        case kInteger:
        case kBool: return "integer";
        case kDecimal:
        case kDecimalAsNumber: return "decimal";
        case kTimestamp:
        case kTimestampAsTimeInterval: return "timestamp";
        case kDataBlob: return "blob";
        default: return std::nullopt;
    }
}

// A null value is pushed like any other, so each argument keeps its position against the question
// marks.
void ZbEntity::addObjectOrNullToArray(const Value& value, Array& array) { array.push_back(value); }

// The result serves both as SQL text and as a cache key, so a change of separator changes the keys
// too.
std::string ZbEntity::makeList(const std::vector<std::string>& names) { return platform::componentsJoinedByString(names, ","); }

std::string ZbEntity::makeUpdateList(const std::vector<std::string>& names) {
    std::string out;
    // Names a and b give "a=?,b=?", one parameter for each name in the order given.
    for (size_t i = 0; i < names.size(); ++i) out += (i ? "," : "") + names[i] + "=?";
    return out;
}

std::string ZbEntity::capitalizedString(const std::string& name) {
    if (name.empty()) return name;
    std::string out = name;
    // Changes the first byte alone and leaves the rest as it is. The cast to unsigned char is
    // needed because toupper is undefined for negative values other than EOF.
    out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

}  // namespace VEMB_PRISMARA_
