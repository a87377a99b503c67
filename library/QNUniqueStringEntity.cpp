/*
 * Turns texts into row ids and back, asking the cache first, then the table, and adding a row when
 * a new text may be stored. Batch loads, single lookups and inserts enter their pairs through
 * cacheStringById, so they agree on one id per text. Adding many texts loads the known ones first
 * and then treats a cache miss as a sign of a new text. A stored text is also registered with its
 * char index records, and a deletion clears the rows, the cache and those records in turn.
 */
#include "QNUniqueStringEntity.h"

#include "Exception.h"
#include "QNCharIndex.h"
#include "QNDatabase.h"
#include "SystemLog.h"
#include "ZbFieldTypes.h"
#include "ZbKResultSet.h"
#include "ZbRidList.h"

inline namespace RM31_ {

using platform::Array;
using platform::Value;
using platform::ValueSet;

namespace {

Value boxed(uint64_t id) { return Value(static_cast<unsigned long long>(id)); }

}  // namespace

const platform::ClassDescriptor& QNUniqueStringEntity::staticClass() {
    static const platform::ClassDescriptor& d = platform::ClassBuilder<QNUniqueStringEntity>("QNUniqueStringEntity", &ZbEntity::staticClass()).build();
    return d;
}

QNUniqueStringEntity::QNUniqueStringEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager,
                                           const std::shared_ptr<ZbDatabase>& database)
    : ZbEntity(std::move(tableName), std::move(databaseManager), database) {
    addFieldWithType("modelId", kIntegerPrimaryKey);
    addFieldWithTypeOptions("stringProperty", kVarchar, kCreateIndex);
    setCanCreateModels(false);
}

bool QNUniqueStringEntity::acceptsNewStrings() const { return writableConnection() && !database()->readOnly(); }

// ---- Caches ----

Value QNUniqueStringEntity::cachedStringIdForString(const std::string& string) const {
    std::optional<uint64_t> id = m_stringCache.idForString(string);
    return id ? boxed(*id) : Value();
}

std::optional<std::string> QNUniqueStringEntity::cachedStringForId(const Value& stringId) const {
    if (stringId.isNull()) return std::nullopt;
    return m_stringCache.stringForId(stringId.unsignedLongLongValue());
}

// The result may differ from the id passed in: if the text is cached under 7, entering it with 9
// leaves 7 in place and returns 7. Callers must go on with the returned id.
Value QNUniqueStringEntity::cacheStringById(const std::optional<std::string>& string, const Value& stringId) {
    if (!string || stringId.isNull()) return stringId;
    auto [kept, inserted] = m_stringCache.enter(*string, stringId.unsignedLongLongValue());
    return inserted ? stringId : boxed(kept);
}

void QNUniqueStringEntity::uncacheStringById(const std::optional<std::string>& string, const Value& stringId) {
    if (!string || stringId.isNull()) return;
    m_stringCache.remove(*string, stringId.unsignedLongLongValue());
}

void QNUniqueStringEntity::uncacheStringsForIds(const ZbRidList* ids) {
    if (ids) m_stringCache.removeIds(*ids);
}

void QNUniqueStringEntity::uncacheAllStrings() {
    m_stringCache.clear();
}

// ---- Batch loads ----

void QNUniqueStringEntity::loadStringsWhereArgs(const char* operation, const std::string& where, const Value& args) {
    ZbPreparedSqlPtr sql = sqlForSelectWhere(std::optional<std::string>(where));
    if (!sql) return;
    // Rows still being written must land first, or the query would miss texts that were just
    // added.
    waitForOutstandingWrites();
    ZbKResultSetPtr rs;
    try {
        // The list placeholder takes the whole list, past the bound-value limit too.
        rs = sql->queryWithArgs(args);
        while (rs && rs->next()) {
            Value id = rs->intNumberForColumnIndex(0);
            if (id.isNull()) continue;
            cacheStringById(rs->stringForColumnIndex(1), boxed(id.unsignedLongLongValue()));
        }
    } catch (const platform::Exception& e) {
        // The exception ends here: pairs read before it stay cached, and the caller gets no sign
        // that the load is incomplete.
        platform::systemLog(std::string("Caught exception in ") + operation + ": " + e.name() + ": " + e.reason());
    }
    // Declared outside the try block, the result set is closed after a caught exception too.
    if (rs) rs->close();
}

void QNUniqueStringEntity::cacheStringsForStrings(const std::vector<std::string>& strings) {
    ValueSet missing;
    for (const std::string& s : strings) {
        // The set drops duplicates: for a, a and b with b cached, the query asks for a alone.
        if (cachedStringIdForString(s).isNull()) missing.insert(Value(s));
    }
    if (missing.empty()) return;
    // The outer array is the argument list and the set its single entry, filling the one list
    // placeholder.
    loadStringsWhereArgs("cacheStringsForStrings:", "stringProperty in (#?)", Value(Array{Value(std::move(missing))}));
}

void QNUniqueStringEntity::cacheStringsForStringIds(const ZbRidList* ids) {
    if (!ids) return;
    std::shared_ptr<ZbRidList> missing = m_stringCache.missingIds(*ids);
    if (missing->isEmpty()) return;
    loadStringsWhereArgs("cacheStringsForStringIds:", "modelId in (#?)", Value(Array{Value(missing)}));
}

// ---- Single lookups ----

Value QNUniqueStringEntity::stringIdForString(const std::optional<std::string>& string) {
    if (!string || string->empty()) return Value();
    if (Value cached = cachedStringIdForString(*string); !cached.isNull()) return cached;
    std::optional<ValueSet> ids = modelIdsWhereArgs(std::string("stringProperty=?"), Value(Array{Value(*string)}));
    if (!ids || ids->empty()) return Value();
    // The cached id is returned rather than the one just read, since another thread may have
    // entered the text in between.
    return cacheStringById(string, *ids->begin());
}

std::optional<std::string> QNUniqueStringEntity::stringForStringId(const Value& stringId) {
    if (stringId.isNull()) return std::nullopt;
    if (std::optional<std::string> cached = cachedStringForId(stringId)) return cached;
    std::optional<ValueSet> strings = selectDistinctWhereArgs("stringProperty", std::string("modelId=?"), Value(Array{stringId}));
    // A miss is not remembered, so asking again for an unknown id runs the query again.
    if (!strings || strings->empty() || !strings->begin()->isString()) return std::nullopt;
    const std::string text = strings->begin()->string();
    // Another thread may have cached the text under the same row meanwhile.
    cacheStringById(text, stringId);
    return text;
}

// ---- Adding and deleting ----

ZbPreparedSqlPtr QNUniqueStringEntity::createStringSql() {
    // The slot is given a lambda that prepares the statement; without a database manager it yields
    // none.
    return m_createStringSql.get([this]() -> ZbPreparedSqlPtr {
        if (!databaseMgr()) return nullptr;
        return ZbKPreparedSql::initWithDBSqlPrepare(databaseMgr(), "insert into " + tableName() + " (modelId,stringProperty) values(?,?)", false);
    });
}

Value QNUniqueStringEntity::storeNewString(const std::string& string) {
    // Two first reads of the id counter racing would hand out one id twice.
    std::call_once(m_nextIdKnown, [this] { ensureNextModelIdKnown(); });
    const Value id = boxed(nextModelId());
    // The cache decides the race before anything is written: if two threads bring the same text
    // with ids 11 and 12 and 11 is entered first, the second thread returns 11, inserts no row and
    // leaves 12 unused.
    Value kept = cacheStringById(string, id);
    if (kept != id) return kept;
    executeUpdateWithArgs(createStringSql(), Value(Array{id, Value(string)}));
    addCharIndexForStringWithStringId(string, id);
    return id;
}

// A cache miss is taken to mean a new text; the table is not queried. A caller that has not loaded
// the text beforehand could give it a second row, and should use addStringProperty instead.
Value QNUniqueStringEntity::initialStringProperty(const std::optional<std::string>& string) {
    if (!string || string->empty()) return Value();
    if (Value cached = cachedStringIdForString(*string); !cached.isNull()) return cached;
    if (!acceptsNewStrings()) return Value();
    return storeNewString(*string);
}

Value QNUniqueStringEntity::addStringProperty(const std::optional<std::string>& string) {
    if (!string || string->empty()) return Value();
    if (Value found = stringIdForString(string); !found.isNull()) return found;
    if (!acceptsNewStrings()) return Value();
    return storeNewString(*string);
}

void QNUniqueStringEntity::addStringProperties(const std::vector<std::string>& strings) {
    // Has to come before the loop, because initialStringProperty would otherwise store again what
    // the table already holds.
    cacheStringsForStrings(strings);
    for (const std::string& s : strings) initialStringProperty(s);
}

void QNUniqueStringEntity::addCharIndexForStringWithStringId(const std::string& string, const Value& stringId) {
    if (stringId.isNull()) return;
    auto library = std::dynamic_pointer_cast<QNDatabase>(database());
    std::optional<std::vector<QNCharIndexPtr>> records = QNCharIndex::charIndexesForStringForDatabase(string, library);
    if (!records) return;
    for (const QNCharIndexPtr& r : *records) r->addStringId(stringId.unsignedLongLongValue());
}

void QNUniqueStringEntity::deleteStringsForIds(const std::shared_ptr<ZbRidList>& ids) {
    if (!ids || ids->isEmpty()) return;
    deleteModelsWhereArgs(std::string("modelId in (#?)"), Value(Array{Value(ids)}));
    uncacheStringsForIds(ids.get());
    auto library = std::dynamic_pointer_cast<QNDatabase>(database());
    // No where clause: the deleted ids may sit in many records, so each one is read and stripped
    // of them.
    std::optional<ZbModelSet> all = QNCharIndex::modelsFromDatabaseWhereArgs(library, std::nullopt, Value(Array{}));
    if (!all) return;
    for (const ZbModelPtr& m : *all) {
        if (auto r = std::dynamic_pointer_cast<QNCharIndex>(m)) r->removeStringIds(ids.get());
    }
}

}  // namespace RM31_
