/*
 * Records changes to uuid-keyed objects as rows of a change table and answers which keys changed
 * since a date, how, and through which database. A row with a null type is a plain modification
 * described by its mask; any other row is a typed change, and the queries split along that line.
 * Mask queries run through collectMasks, which merges the rows of a key, while type queries use
 * the inherited select helpers. A row without a database uuid counts as the entity's own
 * database's.
 */
#include "ZbChangeEntity.h"

#include <unordered_set>

#include "ZbDatabase.h"
#include "ZbEntityRun.h"
#include "ZbKResultSet.h"

inline namespace VEMB_PRISMARA_ {

using platform::Array;
using platform::Date;
using platform::Dictionary;
using platform::Value;
using platform::ValueDictionary;
using platform::ValueSet;

const char* const ZbChangeUuid = "changeUuid";
const char* const ZbChangeType = "changeType";
const char* const ZbChangeMask = "changeMask";
const char* const ZbChangeDate = "changeDate";
const char* const ZbChangeDbUuid = "changeDbUuid";
const char* const ZbChangeTable = "table";

namespace {

// The date bound is inclusive. Type 0 is stored as null, so the null test picks the plain
// modifications. This text brings its own "where"; kOfTypeSince is a bare condition for helpers
// that take one.
const char* const kModifiedSince = " where changeDate>=? and changeType is null";
const char* const kOfTypeSince = "changeDate>=? and changeType=?";
// The null test is needed because null<>? is not true in SQL: rows without a database uuid would
// otherwise drop out along with the excluded ones.
const char* const kNotFromDb = " and (changeDbUuid is null or changeDbUuid<>?)";

Value optionalText(const std::optional<std::string>& s) { return s ? Value(*s) : Value(); }

// False for null, for an empty collection and for a value that is no collection; the joined-key
// queries take all three as "no limit".
bool hasElements(const Value& c) { return (c.isArray() && !c.array().empty()) || (c.isSet() && !c.set().empty()); }

// The texts of a limit collection.
std::unordered_set<std::string> keysOf(const Value& limit) {
    // Elements that are not strings are dropped. A limit made only of such elements gives an empty
    // set although hasElements is true, so it lets no key through.
    std::unordered_set<std::string> keys;
    auto add = [&](const Value& v) {
        if (v.isString()) keys.insert(v.string());
    };
    if (limit.isArray()) {
        for (const Value& v : limit.array()) add(v);
    } else if (limit.isSet()) {
        for (const Value& v : limit.set()) add(v);
    }
    return keys;
}

// Visits nothing when the value is neither an array nor a set, so callers need no type test of
// their own.
template <class F>
void forEachElement(const Value& c, F&& f) {
    if (c.isArray()) {
        for (const Value& v : c.array()) f(v);
    } else if (c.isSet()) {
        for (const Value& v : c.set()) f(v);
    }
}

}  // namespace

ZbChangeEntity::ZbChangeEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> manager, const std::shared_ptr<ZbDatabase>& database)
    : ZbEntity(std::move(tableName), std::move(manager), database) {
    // createChangeForUuidTypeMaskChangeDateChangeDbUuid lists its arguments in this same order, so
    // the two must be changed together.
    addFieldWithType(ZbModelId, kIntegerPrimaryKey);
    addFieldWithTypeOptions(ZbChangeUuid, kVarchar, kCreateIndex);
    addFieldWithTypeOptions(ZbChangeType, kInteger, kCreateIndex);
    addFieldWithType(ZbChangeMask, kInteger);
    addFieldWithTypeOptions(ZbChangeDate, kTimestamp, kCreateIndex);
    addFieldWithTypeOptions(ZbChangeDbUuid, kVarchar, kCreateIndex);
    setCanCreateModels(false);
}

// Adds none of the change columns here. The columns of a join table must be declared as fields
// before the queries guarded by isKeyField accept them.
ZbChangeEntity::ZbChangeEntity(JoinTable, std::string joinTableName, std::shared_ptr<ZbKDatabaseManager> manager,
                               const std::shared_ptr<ZbDatabase>& database)
    : ZbEntity(std::move(joinTableName), std::move(manager), database) {
    setCanCreateModels(false);
}

ZbChangeEntity::~ZbChangeEntity() = default;

// Needs a live database. The queries put this uuid in place of a null changeDbUuid.
std::string ZbChangeEntity::ownDatabaseUuid() const { return database()->uuid(); }

// Gate for column names that are written into SQL text: only a declared field passes, so a free
// expression never reaches the statement.
bool ZbChangeEntity::isKeyField(const std::string& keyExpression) const { return fieldDefForField(keyExpression) != nullptr; }

// ---- Writing changes ----

Value ZbChangeEntity::createChangeForUuidTypeMaskChangeDateChangeDbUuid(const std::optional<std::string>& uuid, int32_t type, uint64_t mask,
                                                                        std::optional<Date> changeDate, const std::optional<std::string>& changeDbUuid) {
    // A change without a database uuid is a local one, and only those are dropped while local
    // changes are ignored. Changes that name their database are still recorded.
    if (ignoreCurrentDatabaseChanges() && !changeDbUuid) return Value();
    // Tested before nextModelId(), so a refused change asks for no row id.
    if (!uuid || !writableConnection()) return Value();
    const uint64_t rowId = nextModelId();
    const Date date = changeDate ? *changeDate : platform::now();
    // Type 0 and mask 0 are stored as null. For the type this is essential: the modified queries
    // look for "changeType is null", and a stored 0 would be found by neither them nor a query for
    // a real type.
    Array args{Value(static_cast<unsigned long long>(rowId)),
               Value(*uuid),
               type != 0 ? Value(type) : Value(),
               mask != 0 ? Value(static_cast<long long>(mask)) : Value(),
               Value(date),
               optionalText(changeDbUuid)};
    executeUpdateWithArgs(persistModelSql(), Value(std::move(args)));
    return Value(static_cast<unsigned long long>(rowId));
}

// Answers the ids of the rows written, so refused changes are missing from the set. With no
// changeDate each row takes its own current time, and the dates within one call may differ.
ValueSet ZbChangeEntity::createChangeForUuidsTypeMaskChangeDateChangeDbUuid(const Value& uuids, int32_t type, uint64_t mask,
                                                                            std::optional<Date> changeDate, const std::optional<std::string>& changeDbUuid) {
    ValueSet rowIds;
    forEachElement(uuids, [&](const Value& u) {
        // An element that is not a string is passed on as no uuid, which the single form refuses.
        Value id = createChangeForUuidTypeMaskChangeDateChangeDbUuid(u.isString() ? std::optional<std::string>(u.string()) : std::nullopt, type, mask,
                                                                     changeDate, changeDbUuid);
        if (!id.isNull()) rowIds.insert(id);
    });
    return rowIds;
}

ZbPreparedSqlPtr ZbChangeEntity::updateMaskSql() {
    // The field order fixes the order of the bound values: mask, date, then the model id for the
    // row to change.
    return _updateMaskSql.get([this] { return sqlForUpdateOf({ZbChangeMask, ZbChangeDate}); });
}

void ZbChangeEntity::updateChangeForModelIdNewMaskChangeDate(const Value& modelId, uint64_t mask, std::optional<Date> changeDate) {
    // Unlike the create call, this one has no database uuid to look at, so ignoring local changes
    // stops every mask update.
    if (ignoreCurrentDatabaseChanges() || !writableConnection()) return;
    ZbPreparedSqlPtr sql = updateMaskSql();
    if (!sql) return;
    // The date moves along with the mask, so a query for changes since an earlier moment finds the
    // row again.
    const Date date = changeDate ? *changeDate : platform::now();
    executeUpdateWithArgs(sql, Value(Array{Value(static_cast<unsigned long long>(mask)), Value(date), modelId}));
}

// Describes a change as a dictionary without touching the table. Unlike the create call it does
// not fill in a missing date: without a uuid or a date there is no dictionary.
std::optional<Dictionary> ZbChangeEntity::infoDictionaryForChangeForUuidTypeMaskChangeDateChangeDbUuid(const std::optional<std::string>& uuid, int32_t type,
                                                                                                       uint64_t mask, std::optional<Date> changeDate,
                                                                                                       const std::optional<std::string>& changeDbUuid) {
    if (!uuid || !changeDate) return std::nullopt;
    Dictionary info{{ZbChangeUuid, Value(*uuid)}, {ZbChangeDate, Value(*changeDate)}};
    // The type takes precedence, and a mask is then left out. For type 0 the mask is given unless
    // all 64 bits are set; that case carries neither key.
    if (type != 0) {
        info.set(ZbChangeType, Value(type));
    } else if (mask != ~uint64_t{0}) {
        info.set(ZbChangeMask, Value(static_cast<long long>(mask)));
    }
    if (changeDbUuid) info.set(ZbChangeDbUuid, Value(*changeDbUuid));
    info.set(ZbChangeTable, Value(_tableName));
    return info;
}

ZbPreparedSqlPtr ZbChangeEntity::readForDupSqlWhere(const Where& where) {
    std::string own = ownDatabaseUuid();
    // A uuid holds no quote; doubled anyway, as an SQL literal needs.
    std::string literal;
    for (char c : own) literal += c == '\'' ? std::string("''") : std::string(1, c);
    // The coalesce makes rows without a database uuid read as the entity's own, so the reader gets
    // a uuid in the last column either way.
    return sqlForSelectWhere("modelId,changeUuid,changeType,changeMask,changeDate,coalesce(changeDbUuid,'" + literal + "')", where);
}

// ---- Modified-uuid queries ----

template <class Keep>
Dictionary ZbChangeEntity::collectMasks(const std::string& sql, const Value& args, bool perDatabase, Keep&& keep) {
    // Gathered in typed maps, in first-seen order, then boxed.
    std::vector<std::string> order;
    // Only one of the two maps is filled, as perDatabase says: key to mask, or key to a list of
    // database and mask pairs. order serves both and holds each key once.
    std::unordered_map<std::string, std::shared_ptr<ZbCombinedMask>> masks;
    std::unordered_map<std::string, std::vector<std::pair<std::string, std::shared_ptr<ZbCombinedMask>>>> byDb;
    // Without a connection the answer is an empty dictionary, the same as when nothing matched.
    if (!_databaseManager) return Dictionary();
    const std::string own = ownDatabaseUuid();
    ZbPreparedSqlPtr statement = ZbKPreparedSql::initWithDBSqlPrepare(_databaseManager, sql, false);
    // The statement must select the key first and the mask second, and for perDatabase the
    // database uuid third, since columns are read by position.
    entity_run::runSelect(*this, statement, args, nullptr, false, [&](ZbKResultSet& rs) {
        while (rs.next()) {
            std::optional<std::string> key = rs.stringForColumnIndex(0);
            // Rows with a null key are skipped, and keep is asked before anything is stored, so a
            // refused key leaves no trace in order.
            if (!key || !keep(*key)) continue;
            // SQLite integers are signed, so the cast brings back the full bit pattern: a stored
            // -1 becomes a mask with all 64 bits set.
            const uint64_t mask = static_cast<uint64_t>(rs.longLongForColumnIndex(1));
            if (!perDatabase) {
                // The null placeholder is replaced at once for a new key. Two rows of one key with
                // masks 1 and 4 share one mask object: the first creates it, the second goes
                // through orMask.
                auto [it, inserted] = masks.try_emplace(*key, nullptr);
                if (inserted) {
                    order.push_back(*key);
                    it->second = std::make_shared<ZbCombinedMask>(mask);
                } else {
                    it->second->orMask(mask);
                }
                continue;
            }
            // A null uuid is counted under the own one, so rows stored without a uuid and rows
            // naming this database merge into a single entry.
            const std::string db = rs.stringForColumnIndex(2).value_or(own);
            auto [it, inserted] = byDb.try_emplace(*key);
            if (inserted) order.push_back(*key);
            auto& entries = it->second;
            // A key has one entry per database, so changes from two databases keep separate masks
            // under the same key.
            auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == db; });
            if (found == entries.end()) {
                entries.emplace_back(db, std::make_shared<ZbCombinedMask>(mask));
            } else {
                found->second->orMask(mask);
            }
        }
    });
    Dictionary out;
    // Walks order rather than the hash maps, whose iteration order is unspecified, so keys are set
    // in the order their first rows came.
    for (const std::string& key : order) {
        if (!perDatabase) {
            out.set(key, Value(masks[key]));
            continue;
        }
        Dictionary inner;
        for (const auto& [db, m] : byDb[key]) inner.set(db, Value(m));
        out.set(key, Value(std::move(inner)));
    }
    return out;
}

Dictionary ZbChangeEntity::modifiedUuidsToMasksAfterDateLimitToUuids(Date date, const Value& limit) {
    std::string sql = "select changeUuid,changeMask from " + _tableName + kModifiedSince;
    Array args{Value(date)};
    // Only a null limit means no limit here. An empty collection still adds the clause, unlike in
    // the joined-key queries.
    if (!limit.isNull()) {
        sql += " and changeUuid in (#?)";
        args.push_back(limit);
    }
    return collectMasks(sql, Value(std::move(args)), false, [](const std::string&) { return true; });
}

Dictionary ZbChangeEntity::modifiedUuidsForDbToMasksAfterDateLimitToUuidsExcludeDbUuid(Date date, const Value& limit,
                                                                                       const std::optional<std::string>& excludeDbUuid) {
    // Here the third column is needed, because the result maps each key to a dictionary of
    // database uuid to mask.
    std::string sql = "select changeUuid,changeMask,changeDbUuid from " + _tableName + kModifiedSince;
    Array args{Value(date)};
    if (!limit.isNull()) {
        sql += " and changeUuid in (#?)";
        args.push_back(limit);
    }
    // Conditions and arguments must be appended in step, since the marks are bound by position:
    // date, then limit, then excluded database.
    if (excludeDbUuid) {
        sql += kNotFromDb;
        args.push_back(Value(*excludeDbUuid));
    }
    return collectMasks(sql, Value(std::move(args)), true, [](const std::string&) { return true; });
}

// Same result as the plain form, but keyed by the given column. The limit is checked row by row in
// memory instead of being bound into the SQL.
Dictionary ZbChangeEntity::modifiedUuidsToMasksForConcatenatedChangeUuidAfterDateLimitToUuids(const std::string& keyExpression, Date date,
                                                                                               const Value& limit) {
    // An undeclared column gives an empty dictionary here, whereas the type queries answer nullopt
    // for it.
    if (!isKeyField(keyExpression)) return Dictionary();
    std::string sql = "select " + keyExpression + ",changeMask from " + _tableName + kModifiedSince;
    const bool limited = hasElements(limit);
    std::unordered_set<std::string> keys = limited ? keysOf(limit) : std::unordered_set<std::string>();
    // The lambda captures limited and keys by reference, which holds because collectMasks calls it
    // only before returning.
    return collectMasks(sql, Value(Array{Value(date)}), false, [&](const std::string& key) { return !limited || keys.count(key) != 0; });
}

Dictionary ZbChangeEntity::modifiedUuidsForDbToMasksForConcatenatedChangeUuidAfterDateLimitToUuidsExcludeDbUuid(
    const std::string& keyExpression, Date date, const Value& limit, const std::optional<std::string>& excludeDbUuid) {
    if (!isKeyField(keyExpression)) return Dictionary();
    std::string sql = "select " + keyExpression + ",changeMask,changeDbUuid from " + _tableName + kModifiedSince;
    Array args{Value(date)};
    if (excludeDbUuid) {
        sql += kNotFromDb;
        args.push_back(Value(*excludeDbUuid));
    }
    // The excluded database is filtered by SQL, the limit afterwards in memory, so both apply.
    const bool limited = hasElements(limit);
    std::unordered_set<std::string> keys = limited ? keysOf(limit) : std::unordered_set<std::string>();
    return collectMasks(sql, Value(std::move(args)), true, [&](const std::string& key) { return !limited || keys.count(key) != 0; });
}

// ---- Type queries ----

std::optional<ValueSet> ZbChangeEntity::uuidsForChangeType(int32_t type) {
    // No date bound: this covers the whole table, and distinct gives a uuid once however many rows
    // it has.
    return selectDistinctWhereArgs(ZbChangeUuid, std::string("changeType=?"), Value(Array{Value(type)}));
}

std::optional<ValueSet> ZbChangeEntity::uuidsForChangeTypeAfterDateLimitToUuids(int32_t type, Date date, const Value& limit) {
    // The date is bound before the type, in the order of the marks in kOfTypeSince; a limit, if
    // any, comes last.
    if (limit.isNull()) return selectDistinctWhereArgs(ZbChangeUuid, std::string(kOfTypeSince), Value(Array{Value(date), Value(type)}));
    return selectDistinctWhereArgs(ZbChangeUuid, std::string(kOfTypeSince) + " and changeUuid in (#?)", Value(Array{Value(date), Value(type), limit}));
}

std::optional<ValueDictionary> ZbChangeEntity::uuidToDbMapForChangeTypeAfterDateLimitToUuids(int32_t type, Date date, const Value& limit) {
    // Default for rows whose changeDbUuid is null, so each uuid found maps to a database.
    const Value own(ownDatabaseUuid());
    if (limit.isNull()) {
        return dictionaryForKeyValueDefaultValueWhereArgs(ZbChangeUuid, ZbChangeDbUuid, own, std::string(kOfTypeSince), Value(Array{Value(date), Value(type)}));
    }
    return dictionaryForKeyValueDefaultValueWhereArgs(ZbChangeUuid, ZbChangeDbUuid, own, std::string(kOfTypeSince) + " and changeUuid in (#?)",
                                                      Value(Array{Value(date), Value(type), limit}));
}

std::optional<ValueSet> ZbChangeEntity::uuidsForConcatenatedChangeUuidChangeTypeAfterDateLimitToUuids(const std::string& keyExpression, int32_t type,
                                                                                                      Date date, const Value& limit) {
    // The distinct family would read an undeclared name as an expression.
    if (!isKeyField(keyExpression)) return std::nullopt;
    std::optional<ValueSet> found = selectDistinctWhereArgs(keyExpression, std::string(kOfTypeSince), Value(Array{Value(date), Value(type)}));
    // A failed select stays nullopt and is not turned into an empty set. An empty limit returns
    // everything found.
    if (!found || !hasElements(limit)) return found;
    ValueSet within;
    // Walks the limit and looks each key up in the result. With a limit of a#x and b#y and only
    // a#x and c#z found, the answer is a#x.
    forEachElement(limit, [&](const Value& key) {
        if (found->contains(key)) within.insert(key);
    });
    return within;
}

std::optional<ValueDictionary> ZbChangeEntity::uuidToDbMapForConcatenatedChangeUuidChangeTypeAfterDateLimitToUuids(const std::string& keyExpression,
                                                                                                                   int32_t type, Date date, const Value& limit) {
    if (!isKeyField(keyExpression)) return std::nullopt;
    // Selects without the limit, which is applied below; the own uuid again fills in for a null
    // database.
    std::optional<ValueDictionary> found = dictionaryForKeyValueDefaultValueWhereArgs(keyExpression, ZbChangeDbUuid, Value(ownDatabaseUuid()),
                                                                                      std::string(kOfTypeSince), Value(Array{Value(date), Value(type)}));
    if (!found || !hasElements(limit)) return found;
    ValueDictionary within;
    forEachElement(limit, [&](const Value& key) {
        // Keys of the limit that were not found are left out rather than mapped to a default.
        if (const Value* db = found->find(key)) within.set(key, *db);
    });
    return within;
}

// ---- Joined keys ----

std::optional<std::string> ZbChangeEntity::concatenateUuidsSecondUuid(const std::optional<std::string>& first, const std::optional<std::string>& second) {
    // Both halves are required; "a" and "b" give "a#b". Keys to be compared with stored ones must
    // use the same order and separator.
    if (!first || !second) return std::nullopt;
    return *first + "#" + *second;
}

// Builds each pairing of the two collections: {a, b} with {x, y} gives a#x, a#y, b#x and b#y. If
// either is empty or no collection, the result is empty, which the joined-key queries would take
// as no limit.
ValueSet ZbChangeEntity::concatenateUuidSetSecondSet(const Value& first, const Value& second) {
    ValueSet keys;
    forEachElement(first, [&](const Value& a) {
        // An element that is not a string is passed over on either side, and the remaining pairs
        // are still built.
        if (!a.isString()) return;
        forEachElement(second, [&](const Value& b) {
            if (b.isString()) keys.insert(Value(a.string() + "#" + b.string()));
        });
    });
    return keys;
}

}  // namespace VEMB_PRISMARA_
