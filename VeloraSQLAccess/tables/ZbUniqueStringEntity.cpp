/*
 * Gives each distinct string of a table one id and translates both ways, with a cache in front of
 * the table and a character index table beside it. Lookups try the cache, then SQL, unless
 * _allStringsCached says that a miss is final; what SQL finds is cached. Adding draws an id,
 * claims the string in the cache, then writes the row and its index entries. Bulk adding loads the
 * known strings first, because initialStringProperty looks no further than the cache. Deleting,
 * re-indexing, copying, creating the table and waiting for writes are carried on to the index
 * entity.
 */
#include "ZbUniqueStringEntity.h"

#include <algorithm>

#include "ZbCharIndexEntity.h"
#include "ZbDatabase.h"
#include "ZbEntityRun.h"
#include "ZbKResultSet.h"
#include "ZbRidList.h"

inline namespace VEMB_PRISMARA_ {

using platform::Array;
using platform::Value;
using platform::ValueSet;

const char* const ZbPropertyStringValue = "stringProperty";

namespace {

const char* const kStringsIn = "stringProperty in (#?)";
const char* const kIdsIn = "modelId in (#?)";
const char* const kStringIs = "stringProperty=?";
const char* const kIdIs = "modelId=?";

Value boxed(uint64_t id) { return Value(static_cast<unsigned long long>(id)); }

}  // namespace

ZbUniqueStringEntity::ZbUniqueStringEntity(std::string tableName, const std::optional<std::string>& charIndexTableName,
                                           std::shared_ptr<ZbKDatabaseManager> manager, const std::shared_ptr<ZbDatabase>& database)
    : ZbEntity(std::move(tableName), manager, database) {
    // Built from _tableName, as the tableName parameter was already moved into the base class.
    const std::string indexTable = charIndexTableName ? *charIndexTableName : _tableName + kCharIndexTableSuffix;
    auto charIndex = std::make_shared<ZbCharIndexEntity>(indexTable, std::move(manager), database);
    // The index is listed in a real database under its own table name; the noDatabase placeholder
    // gets no entry.
    if (database && database != ZbDatabase::noDatabase()) database->addEntityForTable(charIndex, indexTable);
    setCharIndexEntity(std::move(charIndex));
    // The id is declared before the string because loadStringsWhereArgs reads them as columns 0
    // and 1.
    addFieldWithType(ZbModelId, kIntegerPrimaryKey);
    addFieldWithTypeOptions(ZbPropertyStringValue, kVarchar, kCreateIndex);
    setCanCreateModels(false);
}

ZbUniqueStringEntity::~ZbUniqueStringEntity() {
    // The index's records hold their entity: a database that no longer lists
    // the index (another took its name) would not let them go.
    if (auto index = charIndexEntity()) index->uncacheAllModels();
}

void ZbUniqueStringEntity::setCharIndexEntity(std::shared_ptr<ZbCharIndexEntity> entity) {
    platform::LockGuard<platform::Mutex> g(_charIndexLock);
    _charIndexEntity.swap(entity);  // the old one goes with no lock held
}

std::shared_ptr<ZbCharIndexEntity> ZbUniqueStringEntity::charIndexEntity() const {
    platform::LockGuard<platform::Mutex> g(_charIndexLock);
    return _charIndexEntity;
}

// Asked before an id is drawn, so that no id is handed out for a string whose row could not be
// written. The database is looked at only once a writable connection is there.
bool ZbUniqueStringEntity::acceptsNewStrings() const { return writableConnection() && !database()->readOnly(); }

// ---- Caches ----

Value ZbUniqueStringEntity::cachedStringIdForString(const std::string& string) const {
    std::optional<uint64_t> id = _stringCache.idForString(string);
    return id ? boxed(*id) : Value();
}

std::optional<std::string> ZbUniqueStringEntity::cachedStringForId(const Value& stringId) const {
    if (stringId.isNull()) return std::nullopt;
    return _stringCache.stringForId(stringId.unsignedLongLongValue());
}

// Answers the id to use from now on, which need not be the one passed in: if the string is already
// cached under 5, a call with 9 answers 5. With no string or a null id nothing is cached and the
// id comes back as it was.
Value ZbUniqueStringEntity::cacheStringById(const std::optional<std::string>& string, const Value& stringId) {
    if (!string || stringId.isNull()) return stringId;
    auto [kept, inserted] = _stringCache.enter(*string, stringId.unsignedLongLongValue());
    return inserted ? stringId : boxed(kept);
}

void ZbUniqueStringEntity::uncacheStringById(const std::optional<std::string>& string, const Value& stringId) {
    if (!string || stringId.isNull()) return;
    _stringCache.remove(*string, stringId.unsignedLongLongValue());
}

void ZbUniqueStringEntity::uncacheStringsForIds(const ZbRidList* ids) {
    if (ids) _stringCache.removeIds(*ids);
}

void ZbUniqueStringEntity::uncacheAllStrings() {
    // The flag first: a lookup must never take an emptied cache for the whole table.
    _allStringsCached.store(false);
    _stringCache.clear();
}

// ---- Loading ----

bool ZbUniqueStringEntity::loadStringsWhereArgs(const Where& where, const Value& args) {
    // Stays false when the select fails or ends early, which keeps cacheAllStrings from taking a
    // partial load for the whole table.
    bool readToEnd = false;
    // Platform exceptions end the load with what was read; the rows go
    // through the cache one by one, so no lock is held while SQL runs.
    entity_run::runSelect(*this, sqlForSelectWhere(where), args, nullptr, false, [&](ZbKResultSet& rs) {
        while (rs.next()) {
            // Read as a value first, since a NULL id would come out as 0 when read as an integer
            // and be cached as a real id.
            Value id = rs.objectForColumnIndex(0);
            if (id.isNull()) continue;
            cacheStringById(rs.stringForColumnIndex(1), boxed(static_cast<uint64_t>(rs.longLongForColumnIndex(0))));
        }
        readToEnd = rs.readToEnd();
    });
    return readToEnd;
}

void ZbUniqueStringEntity::cacheStringsForStrings(const std::vector<std::string>& strings) {
    if (allStringsCached()) return;
    // A set, so a string passed twice, or one equal to another's search form, is asked for once.
    ValueSet missing;
    for (const std::string& s : strings) {
        if (cachedStringIdForString(s).isNull()) missing.insert(Value(s));
        // The search form is loaded too because addStringProperties goes on to add it by way of
        // the cache alone.
        if (std::optional<std::string> search = searchStringForString(s); search && cachedStringIdForString(*search).isNull()) missing.insert(Value(*search));
    }
    if (missing.empty()) return;
    loadStringsWhereArgs(std::string(kStringsIn), Value(Array{Value(std::move(missing))}));
}

void ZbUniqueStringEntity::cacheStringsForStringIds(const ZbRidList* ids) {
    if (allStringsCached() || !ids) return;
    std::shared_ptr<ZbRidList> missing = _stringCache.missingIds(*ids);
    if (missing->isEmpty()) return;
    // Only the ids without a cached string reach the SQL: with 1 and 3 cached, a request for 1, 2
    // and 3 selects 2.
    loadStringsWhereArgs(std::string(kIdsIn), Value(Array{Value(missing)}));
}

void ZbUniqueStringEntity::cacheAllStrings() {
    if (allStringsCached()) return;
    // No clause selects every row. After a load that stopped early the strings read so far remain
    // cached, but the flag stays down and misses still go to SQL.
    if (loadStringsWhereArgs(std::nullopt, Value(Array{}))) _allStringsCached.store(true);
}

// ---- Single lookups ----

Value ZbUniqueStringEntity::stringIdForString(const std::optional<std::string>& string) {
    // The empty string has no id: lookups and both ways of adding answer null for it.
    if (!string || string->empty()) return Value();
    if (Value cached = cachedStringIdForString(*string); !cached.isNull()) return cached;
    // The cache holds the whole table, so a miss means there is no such row and no SQL is needed.
    if (allStringsCached()) return Value();
    std::optional<ValueSet> ids = modelIdsWhereArgs(std::string(kStringIs), Value(Array{Value(*string)}));
    if (!ids || ids->empty()) return Value();
    // Equal rows can only come from outside this entity: the lowest id wins.
    Value lowest = *std::min_element(ids->begin(), ids->end(),
                                     [](const Value& a, const Value& b) { return a.unsignedLongLongValue() < b.unsignedLongLongValue(); });
    // Should another thread have cached the string meanwhile, its id is answered instead of the
    // one found here.
    return cacheStringById(string, lowest);
}

std::optional<std::string> ZbUniqueStringEntity::stringForStringId(const Value& stringId) {
    if (stringId.isNull()) return std::nullopt;
    if (std::optional<std::string> cached = cachedStringForId(stringId)) return cached;
    if (allStringsCached()) return std::nullopt;
    // modelId is the primary key, so the set has at most one string in it.
    std::optional<ValueSet> strings = selectDistinctWhereArgs(ZbPropertyStringValue, std::string(kIdIs), Value(Array{stringId}));
    if (!strings || strings->empty()) return std::nullopt;
    const Value& first = *strings->begin();
    // A row whose string column is NULL counts as having no string, and nothing is cached for it.
    if (!first.isString()) return std::nullopt;
    cacheStringById(first.string(), stringId);
    return first.string();
}

// ---- Adding ----

ZbPreparedSqlPtr ZbUniqueStringEntity::createStringSql() {
    // The slot keeps the first statement made. A null one, as when there is no manager, is not
    // kept, so the next call tries again.
    return _createStringSql.get([this]() -> ZbPreparedSqlPtr {
        if (!_databaseManager) return nullptr;
        return ZbKPreparedSql::initWithDBSqlPrepare(
            _databaseManager, "insert into " + _tableName + " (" + makeList({ZbModelId, ZbPropertyStringValue}) + ") values(?,?)", canPrepareSql());
    });
}

// Callers must have found the string missing and acceptsNewStrings true; neither is tested here.
Value ZbUniqueStringEntity::storeNewString(const std::string& string) {
    // The id counter is read once, alone: two first reads racing would both
    // set it from the table and hand out one id twice.
    std::call_once(_nextIdKnown, [this] { ensureNextModelIdKnown(); });
    const uint64_t id = nextModelId();
    // The cache entry is the claim and comes before the insert. If two threads add "x" with ids 7
    // and 8 and 7 gets in first, the second thread is given 7, writes nothing, and 8 stays unused.
    Value kept = cacheStringById(string, boxed(id));
    // A thread that cached the string first writes its row; this id is dropped.
    if (kept.unsignedLongLongValue() != id) return kept;
    executeUpdateWithArgs(createStringSql(), Value(Array{boxed(id), Value(string)}));
    addCharIndexForStringWithStringId(string, kept);
    return kept;
}

// Consults the cache but not the table. A string that is stored but not cached would be given a
// second id, so callers load the cache first, as addStringProperties does, or know that it is
// complete, as addStringProperty does.
Value ZbUniqueStringEntity::initialStringProperty(const std::optional<std::string>& string) {
    if (!string || string->empty()) return Value();
    if (Value cached = cachedStringIdForString(*string); !cached.isNull()) return cached;
    if (!acceptsNewStrings()) return Value();
    return storeNewString(*string);
}

Value ZbUniqueStringEntity::addStringProperty(const std::optional<std::string>& string) {
    if (allStringsCached()) return initialStringProperty(string);
    if (!string || string->empty()) return Value();
    // Also brings a stored string into the cache, so reaching storeNewString means that neither
    // the cache nor the table had it.
    if (Value found = stringIdForString(string); !found.isNull()) return found;
    // No row can be written: an id now would name a string that is not stored.
    if (!acceptsNewStrings()) return Value();
    return storeNewString(*string);
}

void ZbUniqueStringEntity::addStringProperties(const std::vector<std::string>& strings) {
    // One select for the whole batch, after which the loop needs no query per string to find the
    // known ones.
    cacheStringsForStrings(strings);
    for (const std::string& s : strings) {
        initialStringProperty(s);
        // A search form that differs is stored as a string of its own, with its own id and index
        // entries.
        if (std::optional<std::string> search = searchStringForString(s); search && *search != s) initialStringProperty(*search);
    }
}

void ZbUniqueStringEntity::addCharIndexForStringWithStringId(const std::string& string, const Value& stringId) {
    if (stringId.isNull()) return;
    if (auto index = charIndexEntity()) index->addIdToCharIndexesForString(stringId.unsignedLongLongValue(), string);
}

// ---- Deleting and re-indexing ----

void ZbUniqueStringEntity::deleteStringsForIds(const std::shared_ptr<ZbRidList>& ids) {
    if (!ids || ids->isEmpty()) return;
    deleteModelsWhereArgs(std::string(kIdsIn), Value(Array{Value(ids)}));
    // Uncached after the delete: the other way round, a lookup in between could read the row while
    // it still exists and cache it again.
    uncacheStringsForIds(ids.get());
    if (auto index = charIndexEntity()) index->removeIdsFromCharIndexes(ids);
}

void ZbUniqueStringEntity::reindexStringsForStringIds(const std::shared_ptr<ZbRidList>& ids) {
    if (!ids) return;
    // Loads the strings not yet cached, since the loop below takes them from the cache only.
    cacheStringsForStringIds(ids.get());
    std::shared_ptr<ZbCharIndexEntity> index = charIndexEntity();
    if (!index) return;
    // Old entries go before new ones are added, so none survive from an earlier indexing. An id
    // without a string, say 9 out of 4 and 9, is left with no entries at all.
    index->removeIdsFromCharIndexes(ids);
    ids->forEachRid([&](uint64_t id) {
        if (std::optional<std::string> s = cachedStringForId(boxed(id))) index->addIdToCharIndexesForString(id, *s);
    });
}

// ---- Searching ----

std::optional<std::string> ZbUniqueStringEntity::searchStringForString(const std::string&) { return std::nullopt; }

// Null when there is no text or no index. The index is asked with the search form, not the text as
// given; the searchStringForString defined above answers none.
std::shared_ptr<ZbRidList> ZbUniqueStringEntity::possibleStringIdsForString(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    std::shared_ptr<ZbCharIndexEntity> index = charIndexEntity();
    return index ? index->possibleIdsForString(searchStringForString(*text)) : nullptr;
}

std::shared_ptr<ZbRidList> ZbUniqueStringEntity::possibleStringIdsForStringUsingCharIndexes(const std::optional<std::string>& text, int32_t types) {
    if (!text) return nullptr;
    std::shared_ptr<ZbCharIndexEntity> index = charIndexEntity();
    return index ? index->possibleIdsForStringUsingCharIndexes(searchStringForString(*text), types) : nullptr;
}

void ZbUniqueStringEntity::saveIndexes() {
    if (auto index = charIndexEntity()) index->saveCharIndexes();
}

// ---- The companion table ----

void ZbUniqueStringEntity::copyRecordsToEntityWithCancelerWhereArgs(const std::shared_ptr<ZbEntity>& target, const std::shared_ptr<ZbKCanceler>& canceler,
                                                                    const Where& where, const Value& args) {
    ZbEntity::copyRecordsToEntityWithCancelerWhereArgs(target, canceler, where, args);
    auto other = std::dynamic_pointer_cast<ZbUniqueStringEntity>(target);
    std::shared_ptr<ZbCharIndexEntity> index = charIndexEntity();
    std::shared_ptr<ZbCharIndexEntity> otherIndex = other ? other->charIndexEntity() : nullptr;
    // The index table gets the same clause and arguments, so they must make sense for its columns
    // as well. A target that is not a unique string entity receives the string rows alone.
    if (index && otherIndex) index->copyRecordsToEntityWithCancelerWhereArgs(otherIndex, canceler, where, args);
}

void ZbUniqueStringEntity::copyRecordsToEntityWhereArgs(const std::shared_ptr<ZbEntity>& target, const Where& where, const Value& args) {
    copyRecordsToEntityWithCancelerWhereArgs(target, nullptr, where, args);
}

bool ZbUniqueStringEntity::createTableIfMissing() {
    bool made = ZbEntity::createTableIfMissing();
    if (auto index = charIndexEntity()) index->createTableIfMissing();
    // Speaks for the string table only; whether the index table was made is not reported.
    return made;
}

void ZbUniqueStringEntity::waitForOutstandingWrites() {
    // Both tables are waited for, because adding a string writes to the string table and passes
    // entries to the index as well.
    ZbEntity::waitForOutstandingWrites();
    if (auto index = charIndexEntity()) index->waitForOutstandingWrites();
}

}  // namespace VEMB_PRISMARA_
