#include "ZbEntity.h"

#include <cassert>
#include <cctype>
#include <cstdlib>
#include <exception>

#include "Exception.h"
#include "Strings.h"
#include "SystemLog.h"
#include "ZbAddress.h"
#include "ZbAdminDataEntity.h"
#include "ZbBlockQueue.h"
#include "ZbDatabase.h"
#include "ZbIterator.h"
#include "ZbLockedRidList.h"
#include "ZbModel.h"
#include "ZbRidIndexEntity.h"
#include "ZbRidIter.h"
#include "ZbRidList.h"
#include "ZbValueSelector.h"

inline namespace VEMB_PRISMARA_ {

using platform::Array;
using platform::Value;

namespace {

const std::string& whereKey(const std::optional<std::string>& where) {
    static const std::string kNone;
    return where ? *where : kNone;
}

}  // namespace

// ---- ZbStatementCache ----

ZbPreparedSqlPtr ZbStatementCache::find(const std::string& where, const std::string& key) const {
    std::lock_guard<std::mutex> g(m_lock);
    auto w = m_byWhere.find(where);
    if (w == m_byWhere.end()) return nullptr;
    auto s = w->second.find(key);
    return s == w->second.end() ? nullptr : s->second;
}

ZbPreparedSqlPtr ZbStatementCache::insertIfAbsent(const std::string& where, const std::string& key, const ZbPreparedSqlPtr& statement) {
    std::lock_guard<std::mutex> g(m_lock);
    auto& inner = m_byWhere[where];
    auto [it, inserted] = inner.emplace(key, statement);
    return it->second;
}

void ZbStatementCache::clear() {
    std::unordered_map<std::string, std::unordered_map<std::string, ZbPreparedSqlPtr>> old;
    {
        std::lock_guard<std::mutex> g(m_lock);
        old.swap(m_byWhere);
    }
    // Statements are released outside the lock: finalizing takes the connection lock.
}

size_t ZbStatementCache::size() const {
    std::lock_guard<std::mutex> g(m_lock);
    size_t n = 0;
    for (const auto& [w, inner] : m_byWhere) n += inner.size();
    return n;
}

// ---- Construction ----

ZbEntity::ZbEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
    : _database(database),
      _hadDatabase(database != nullptr),
      _databaseManager(std::move(databaseManager)),
      _tableName(std::move(tableName)),
      _ridIndexFactory(&ZbRidIndexEntity::makeStandardIndex),
      _cachedModelIdList(std::make_shared<ZbLockedRidList>()) {}

ZbEntity::ZbEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager)
    : ZbEntity(std::move(tableName), std::move(databaseManager), ZbDatabase::defaultDatabase()) {}

ZbEntity::~ZbEntity() = default;

std::shared_ptr<ZbDatabase> ZbEntity::database() const {
    if (auto db = _database.lock()) return db;
    return ZbDatabase::noDatabase();
}

// ---- Declaration ----

void ZbEntity::addFieldWithType(const std::string& name, int32_t type, ZbColumnBinding binding) {
    addFieldWithTypeOptionsChangeMask(name, type, 0, 0, binding);
}

void ZbEntity::addFieldWithTypeOptions(const std::string& name, int32_t type, int32_t options, ZbColumnBinding binding) {
    addFieldWithTypeOptionsChangeMask(name, type, options, 0, binding);
}

void ZbEntity::addFieldWithTypeChangeMask(const std::string& name, int32_t type, uint64_t changeMask, ZbColumnBinding binding) {
    addFieldWithTypeOptionsChangeMask(name, type, 0, changeMask, binding);
}

void ZbEntity::addFieldWithTypeOptionsChangeMask(const std::string& givenName, int32_t type, int32_t options, uint64_t changeMask,
                                                 ZbColumnBinding binding) {
    if (givenName.empty()) return;  // no name: nothing to declare
    std::string name = givenName;
    struct Special {
        const char* text;
        bool ZbEntity::*flag;
    };
    static const Special kSpecial[] = {
        {ZbModelId, &ZbEntity::_hasModelIdField},   {ZbUuid, &ZbEntity::_hasUuidField},
        {ZbCreateDate, &ZbEntity::_hasCreateDateField}, {ZbModDate, &ZbEntity::_hasModDateField},
        {ZbIsInTrash, &ZbEntity::_hasIsInTrashField},
    };
    for (const Special& s : kSpecial) {
        if (platform::equalsIgnoringAsciiCase(name, s.text)) {
            name = s.text;
            this->*(s.flag) = true;
            if (s.text == ZbModelId) addDerivedFieldWithType(ZbMaxModelId, type);
            break;
        }
    }
    // A second declaration of a column would add it to the table twice.
    assert(_fieldDefsByName.find(name) == _fieldDefsByName.end() || (_fieldDefsByName[name]->fieldOptions() & kDerivedField));
    // Kinds outside the table have no SQL type and would break the create statement.
    assert(stringForSqlType(type).has_value());

    _fieldNames.push_back(name);
    if (type == kVarcharPrimaryKey || type == kIntegerPrimaryKey) _primaryKeyField = name;
    auto def = std::make_shared<ZbFieldDef>(name, type, options, changeMask);
    def->setBinding(binding);
    _fieldDefs.push_back(def);
    _fieldDefsByName[name] = def;
    if (options & (kRidIndex | kNullOnlyRidIndex)) addRidIndexForFieldOptions(name, options);
    if (changeMask != 0) _supportsOpenClose = true;
}

void ZbEntity::addDerivedFieldWithType(const std::string& expression, int32_t type) {
    if (expression.empty()) return;
    auto def = std::make_shared<ZbFieldDef>(expression, type, kLazyLoad | kDerivedField, 0);
    _derivedFieldDefs.push_back(def);
    _fieldDefsByName[expression] = def;
}

void ZbEntity::addMultiColumnIndexUnique(const std::vector<std::string>& columns, bool unique) {
    if (columns.empty()) return;
    (unique ? _uniqueMultiColumnIndexes : _multiColumnIndexes).push_back(columns);
}

ZbRidIndexClass ZbEntity::ridIndexClassForFieldOptions(int32_t type, int32_t options) {
    if (options & kNullOnlyRidIndex) return ZbRidIndexClass::NullOnly;
    switch (type) {
        case kVarchar:
        case kVarcharPrimaryKey:
        case kIntegerPrimaryKey:
        case kIntegerAsNumber:
        case kInteger:
            return ZbRidIndexClass::Plain;
        case kBool:
            return ZbRidIndexClass::Bool;
        default:
            return ZbRidIndexClass::None;
    }
}

void ZbEntity::addRidIndexForFieldOptions(const std::string& fieldName, int32_t options) {
    if (!_ridIndexEntity) return;
    ZbFieldDefPtr def = fieldDefForField(fieldName);
    if (!def || (def->fieldOptions() & kDerivedField)) return;
    ZbRidIndexClass cls = ridIndexClassForFieldOptions(def->fieldType(), options);
    if (cls == ZbRidIndexClass::None || !_ridIndexFactory) return;
    auto index = _ridIndexFactory(cls, {fieldName}, _ridIndexEntity->returnsIdColumn(), _ridIndexEntity);
    if (!index) return;
    addRidIndexForIndexName(index, index->indexName());
    def->setRidIndex(index);
    addRidIndexForFieldName(index, fieldName);
}

void ZbEntity::addRidIndexForFields(const std::vector<std::string>& fieldNames) {
    if (!_ridIndexEntity || !_ridIndexFactory) return;
    auto index = _ridIndexFactory(ZbRidIndexClass::MultiColumn, fieldNames, _ridIndexEntity->returnsIdColumn(), _ridIndexEntity);
    if (!index) return;
    addRidIndexForIndexName(index, index->indexName());
    for (const std::string& f : index->indexFields()) addRidIndexForFieldName(index, f);
}

void ZbEntity::addRidIndexForIndexName(const std::shared_ptr<ZbRidIndex>& index, const std::string& name) {
    if (!index) return;
    std::lock_guard<std::mutex> g(_ridIndexesLock);
    for (auto& [n, i] : _ridIndexes) {
        if (n == name) {
            i = index;
            return;
        }
    }
    _ridIndexes.emplace_back(name, index);
}

void ZbEntity::addRidIndexForFieldName(const std::shared_ptr<ZbRidIndex>& index, const std::string& fieldName) {
    if (!index) return;
    std::lock_guard<std::mutex> g(_ridIndexesLock);
    auto& v = _ridIndexesByFieldName[fieldName];
    for (const auto& i : v) {
        if (i == index) return;
    }
    v.push_back(index);
}

void ZbEntity::setModelClass(const ZbModelClass* modelClass) {
    _modelClass = modelClass;
    if (canCreateModels()) setupIntrospection();
}

void ZbEntity::freezeColumnLists() {
    allFieldsList();
    autoLoadFieldList();
    assert(!usesColumnBindings() || autoLoadColumnsWithoutBinding().empty());
}

std::vector<std::string> ZbEntity::autoLoadColumnsWithoutBinding() const {
    std::vector<std::string> missing;
    for (const auto& def : _fieldDefs) {
        if (def->isLazyLoaded() || def->fieldName() == ZbModelId) continue;
        if (!def->binding()) missing.push_back(def->fieldName());
    }
    return missing;
}

// ---- Schema ----

std::string ZbEntity::createTableSql() const {
    std::string sql = "create table if not exists " + _tableName + " (";
    for (size_t i = 0; i < _fieldDefs.size(); ++i) {
        if (i) sql += ", ";
        sql += _fieldDefs[i]->fieldName() + " " + stringForSqlType(_fieldDefs[i]->fieldType()).value_or("");
    }
    return sql + ")";
}

bool ZbEntity::createTableIfMissing() {
    if (!_databaseManager) return false;
    if (_databaseManager->readOnly()) return true;
    bool ok = false;
    _databaseManager->lockDatabase();
    try {
        sqlite3* db = _databaseManager->db();
        ok = db && sqlite3_exec(db, createTableSql().c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        if (ok) {
            for (const auto& def : _fieldDefs) {
                if (!def->isIndexed()) continue;
                const std::string& c = def->fieldName();
                std::string sql = "create index if not exists " + _tableName + "_" + c + "_index on " + _tableName + "(" + c + ")";
                if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) ok = false;
            }
        }
    } catch (...) {
        ok = false;
    }
    _databaseManager->unlockDatabase();
    if (!ok) return false;
    for (const auto& cols : _multiColumnIndexes) createIndexOnColumnNamesUnique(cols, false);
    for (const auto& cols : _uniqueMultiColumnIndexes) createIndexOnColumnNamesUnique(cols, true);
    if (_ridIndexEntity) _ridIndexEntity->createTableIfMissing();
    return true;
}

bool ZbEntity::createIndexOnField(const std::string& fieldName) {
    if (!_databaseManager) return false;
    ZbFieldDefPtr def = fieldDefForField(fieldName);
    if (!def || !def->isIndexed() || (def->fieldOptions() & kDerivedField)) return false;
    std::string sql = "create index if not exists " + _tableName + "_" + fieldName + "_index on " + _tableName + "(" + fieldName + ")";
    bool ok = false;
    _databaseManager->lockDatabase();
    try {
        sqlite3* db = _databaseManager->db();
        ok = db && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    } catch (...) {
        ok = false;
    }
    _databaseManager->unlockDatabase();
    return ok;
}

int64_t ZbEntity::createIndexOnColumnNamesUnique(const std::vector<std::string>& columns, bool unique) {
    if (columns.empty() || !_databaseManager) return 0;
    std::string name = _tableName;
    for (const auto& c : columns) name += "_" + c;
    name += "_index";
    std::string sql = std::string("create ") + (unique ? "unique" : "") + " index if not exists " + name + " on " + _tableName + "(" +
                      makeList(columns) + ")";
    int rc = 0;
    _databaseManager->lockDatabase();
    try {
        sqlite3* db = _databaseManager->db();
        rc = db ? sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) : SQLITE_MISUSE;
    } catch (...) {
        rc = 0;
    }
    _databaseManager->unlockDatabase();
    return rc;
}

// ---- Field look-ups ----

ZbFieldDefPtr ZbEntity::fieldDefForField(const std::string& name) const {
    auto it = _fieldDefsByName.find(name);
    return it == _fieldDefsByName.end() ? nullptr : it->second;
}

std::vector<ZbFieldDefPtr> ZbEntity::fieldDefsForFields(const std::vector<std::string>& names) const {
    std::vector<ZbFieldDefPtr> out;
    for (const auto& n : names) {
        if (auto d = fieldDefForField(n)) out.push_back(d);
    }
    return out;
}

int32_t ZbEntity::typeForField(const std::string& name) const {
    ZbFieldDefPtr d = fieldDefForField(name);
    if (!d) return 0;
    return d->fieldType() == kBool ? kIntegerAsNumber : d->fieldType();
}

Array ZbEntity::fieldTypesForFields(const std::vector<std::string>& names) const {
    Array out;
    for (const auto& n : names) out.emplace_back(typeForField(n));
    return out;
}

bool ZbEntity::hasIndexForField(const std::string& name) const {
    ZbFieldDefPtr d = fieldDefForField(name);
    return d && d->isIndexed();
}

std::shared_ptr<ZbValueSelector> ZbEntity::valueSelectorForField(const std::string& name) const {
    if (ZbFieldDefPtr d = fieldDefForField(name)) return d->valueSelector();
    return ZbValueSelector::initWithSelectorName(name);
}

uint64_t ZbEntity::changeMaskForField(const std::string& name) const {
    ZbFieldDefPtr d = fieldDefForField(name);
    return d ? d->changeMask() : 0;
}

std::vector<std::string> ZbEntity::autoLoadFields() const {
    std::vector<std::string> out;
    for (const auto& d : _fieldDefs) {
        if (!d->isLazyLoaded()) out.push_back(d->fieldName());
    }
    return out;
}

std::vector<ZbFieldDefPtr> ZbEntity::autoLoadFieldDefs() const {
    std::vector<ZbFieldDefPtr> out;
    for (const auto& d : _fieldDefs) {
        if (!d->isLazyLoaded()) out.push_back(d);
    }
    return out;
}

const std::string& ZbEntity::allFieldsList() {
    std::call_once(_allFieldsOnce, [this] { _allFieldsList = makeList(_fieldNames); });
    return _allFieldsList;
}

const std::string& ZbEntity::autoLoadFieldList() {
    std::call_once(_autoLoadOnce, [this] { _autoLoadFieldList = makeList(autoLoadFields()); });
    return _autoLoadFieldList;
}

// ---- Row-id index look-ups ----

std::vector<std::shared_ptr<ZbRidIndex>> ZbEntity::ridIndexes() const {
    std::lock_guard<std::mutex> g(_ridIndexesLock);
    std::vector<std::shared_ptr<ZbRidIndex>> out;
    for (const auto& [n, i] : _ridIndexes) out.push_back(i);
    return out;
}

std::shared_ptr<ZbRidIndex> ZbEntity::ridIndexForIndexName(const std::string& name) const {
    std::lock_guard<std::mutex> g(_ridIndexesLock);
    for (const auto& [n, i] : _ridIndexes) {
        if (n == name) return i;
    }
    return nullptr;
}

std::shared_ptr<ZbRidIndex> ZbEntity::ridIndexForFieldName(const std::string& fieldName) const { return ridIndexForIndexName(fieldName); }

std::vector<std::shared_ptr<ZbRidIndex>> ZbEntity::ridIndexesForFieldName(const std::string& fieldName) const {
    std::lock_guard<std::mutex> g(_ridIndexesLock);
    auto it = _ridIndexesByFieldName.find(fieldName);
    return it == _ridIndexesByFieldName.end() ? std::vector<std::shared_ptr<ZbRidIndex>>{} : it->second;
}

std::shared_ptr<ZbRidList> ZbEntity::ridIndexListForIndexNameValue(const std::string& name, const Value& value) const {
    std::shared_ptr<ZbRidIndex> index = ridIndexForIndexName(name);
    return index ? index->indexForValue(value) : nullptr;
}

std::shared_ptr<ZbRidList> ZbEntity::ridIndexListForIndexNameBoolValue(const std::string& name, bool value) const {
    std::shared_ptr<ZbRidIndex> index = ridIndexForIndexName(name);
    return index ? index->indexForBoolValue(value) : nullptr;
}

// ---- Hooks ----

ZbModelPtr ZbEntity::loadModelFromResultSet(ZbKResultSet&) { return nullptr; }
void ZbEntity::persistModel(ZbModel&) {}
void ZbEntity::updateModel(ZbModel&) {}
void ZbEntity::willDeleteModel(ZbModel&) {}
Value ZbEntity::loadInfoDictionariesFromResultSet(ZbKResultSet&) { return Value(); }
void ZbEntity::whereUsed(const std::optional<std::string>&) {}

// ---- Identity map ----

namespace {

std::atomic<uint64_t>& idListFetchLimitValue() {
    static std::atomic<uint64_t> limit{4500000};
    return limit;
}

// Calls f(id) for every element of a row-id list or a collection of boxed ids.
template <class F>
void forEachId(const Value& ids, F&& f) {
    if (auto list = ids.objectAs<ZbRidList>()) {
        list->forEachRid([&](uint64_t rid) { f(Value(static_cast<unsigned long long>(rid))); });
    } else if (ids.isArray()) {
        for (const Value& v : ids.array()) f(v);
    } else if (ids.isSet()) {
        for (const Value& v : ids.set()) f(v);
    }
}

uint64_t collectionCount(const Value& c) {
    if (auto list = c.objectAs<ZbRidList>()) return list->count();
    if (c.isArray()) return c.array().size();
    if (c.isSet()) return c.set().size();
    return 0;
}

}  // namespace

uint64_t ZbEntity::idListFetchLimit() { return idListFetchLimitValue().load(); }
void ZbEntity::setIdListFetchLimit(uint64_t limit) { idListFetchLimitValue().store(limit); }

void ZbEntity::cacheModel(const ZbModelPtr& model) {
    if (!model || entityIsClosing()) return;
    std::shared_ptr<ZbEntity> self = weak_from_this().lock();
    model->setWasRecentlyUsed(true);
    const uint64_t id = model->modelId();
    std::optional<std::string> uuid = _hasUuidField ? model->uuid() : std::nullopt;
    // Released with no lock held: a replaced model and the model's earlier entity.
    ZbModelPtr replaced;
    std::shared_ptr<ZbEntity> previous = model->databaseEntity();
    {
        std::unique_lock<std::shared_mutex> g(_cachedModelsLock);
        // The link to the entity changes in the same step as the map, so a
        // model being entered and removed at once ends linked iff it is cached.
        model->setDatabaseEntity(self);
        auto& entry = _cachedModelsById[id];
        // The entry's uuid key goes first, also when the same model comes
        // again under a new uuid: a key left behind would outlive the model.
        if (entry.model && entry.uuid) {
            auto u = _cachedModelsByUuid.find(*entry.uuid);
            if (u != _cachedModelsByUuid.end() && u->second == entry.model.get()) _cachedModelsByUuid.erase(u);
        }
        if (entry.model && entry.model != model) replaced = std::move(entry.model);
        entry.model = model;
        entry.uuid = uuid;
        if (uuid) _cachedModelsByUuid[*uuid] = model.get();
        _cachedModelIdList->setRid(id);
    }
}

void ZbEntity::uncacheModel(ZbModel& model) {
    // `self` keeps the entity alive while the model lets go of it; `keep` may
    // hold the model's last reference: both go with no lock held.
    std::shared_ptr<ZbEntity> self = weak_from_this().lock();
    std::shared_ptr<ZbEntity> previous = model.databaseEntity();
    ZbModelPtr keep;
    {
        std::unique_lock<std::shared_mutex> g(_cachedModelsLock);
        auto it = _cachedModelsById.find(model.modelId());
        // Only the entries of this very object: a model that was replaced
        // must not take the live one out with it.
        if (it != _cachedModelsById.end() && it->second.model.get() == &model) {
            if (it->second.uuid) {
                auto u = _cachedModelsByUuid.find(*it->second.uuid);
                if (u != _cachedModelsByUuid.end() && u->second == &model) _cachedModelsByUuid.erase(u);
            }
            keep = std::move(it->second.model);
            _cachedModelsById.erase(it);
            _cachedModelIdList->clearRid(model.modelId());
        }
        model.setDatabaseEntity(nullptr);
    }
}

bool ZbEntity::uncacheModelIfHeldOnlyBy(ZbModel& model, long otherHolders) {
    std::shared_ptr<ZbEntity> self = weak_from_this().lock();
    std::shared_ptr<ZbEntity> previous = model.databaseEntity();
    ZbModelPtr keep;
    std::unique_lock<std::shared_mutex> g(_cachedModelsLock);
    auto it = _cachedModelsById.find(model.modelId());
    const bool cached = it != _cachedModelsById.end() && it->second.model.get() == &model;
    // Lookups copy the reference under the shared lock, so the count cannot
    // grow while this holds the lock exclusively.
    const long holders = cached ? it->second.model.use_count() - 1 : model.weak_from_this().use_count();
    if (holders > otherHolders) return false;
    if (cached) {
        if (it->second.uuid) {
            auto u = _cachedModelsByUuid.find(*it->second.uuid);
            if (u != _cachedModelsByUuid.end() && u->second == &model) _cachedModelsByUuid.erase(u);
        }
        keep = std::move(it->second.model);
        _cachedModelsById.erase(it);
        _cachedModelIdList->clearRid(model.modelId());
    }
    model.setDatabaseEntity(nullptr);
    g.unlock();
    return true;
}

void ZbEntity::uncacheModels(const ZbModelArray& models) {
    for (const auto& m : models) {
        if (m) uncacheModel(*m);
    }
}

void ZbEntity::uncacheAllModels() {
    std::shared_ptr<ZbEntity> self = weak_from_this().lock();
    std::unordered_map<uint64_t, CachedEntry> old;
    {
        std::unique_lock<std::shared_mutex> g(_cachedModelsLock);
        old.swap(_cachedModelsById);
        _cachedModelsByUuid.clear();
        _cachedModelIdList->empty();
        for (auto& [id, entry] : old) entry.model->setDatabaseEntity(nullptr);
    }
    // The models are released with no lock held.
    old.clear();
    setAllModelsLoaded(false);
}

ZbModelPtr ZbEntity::hasCachedModelForModelId(const Value& modelId) const {
    if (modelId.isNull()) return nullptr;
    std::shared_lock<std::shared_mutex> g(_cachedModelsLock);
    auto it = _cachedModelsById.find(modelId.unsignedLongLongValue());
    return it == _cachedModelsById.end() ? nullptr : it->second.model;
}

ZbModelPtr ZbEntity::cachedModelForIdNumber(const Value& modelId) {
    ZbModelPtr m = hasCachedModelForModelId(modelId);
    if (m) m->setWasRecentlyUsed(true);
    return m;
}

ZbModelPtr ZbEntity::cachedModelForId(uint64_t modelId) { return cachedModelForIdNumber(Value(static_cast<unsigned long long>(modelId))); }

ZbModelPtr ZbEntity::cachedModelForUuid(const std::optional<std::string>& uuid) {
    if (!uuid || entityIsClosing()) return nullptr;
    ZbModelPtr m;
    {
        std::shared_lock<std::shared_mutex> g(_cachedModelsLock);
        auto it = _cachedModelsByUuid.find(*uuid);
        if (it != _cachedModelsByUuid.end()) m = it->second->weak_from_this().lock();
    }
    if (m) m->setWasRecentlyUsed(true);
    return m;
}

std::optional<ZbModelSet> ZbEntity::cachedModelsForIdListNotFound(const ZbRidList* list, std::shared_ptr<ZbRidList>* notFound) {
    if (!list || list->isEmpty()) return std::nullopt;
    std::optional<ZbModelSet> found;
    // Ids first, so that no lookup runs under the list's lock.
    std::vector<uint64_t> ids;
    list->forEachRid([&](uint64_t rid) { ids.push_back(rid); });
    for (uint64_t rid : ids) {
        if (ZbModelPtr m = cachedModelForId(rid)) {
            if (!found) found.emplace().reserve(ids.size());
            found->insert(std::move(m));
        } else if (notFound) {
            if (!*notFound) *notFound = std::make_shared<ZbRidList>();
            (*notFound)->setRid(rid);
        }
    }
    return found;
}

std::optional<ZbModelSet> ZbEntity::cachedModelsForIdsNotFound(const Value& ids, std::shared_ptr<ZbRidList>* notFound) {
    if (auto list = ids.objectAs<ZbRidList>()) return cachedModelsForIdListNotFound(list.get(), notFound);
    if (collectionCount(ids) == 0) return std::nullopt;
    std::optional<ZbModelSet> found;
    forEachId(ids, [&](const Value& id) {
        if (ZbModelPtr m = cachedModelForIdNumber(id)) {
            if (!found) found.emplace();
            found->insert(std::move(m));
        } else if (notFound) {
            if (!*notFound) *notFound = std::make_shared<ZbRidList>();
            (*notFound)->setRid(id.unsignedLongLongValue());
        }
    });
    return found;
}

std::optional<ZbModelSet> ZbEntity::cachedModelsForUuidsUuidsNotFound(const Value& uuids, Array* uuidsNotFound) {
    if (collectionCount(uuids) == 0 || entityIsClosing()) return std::nullopt;
    ZbModelSet found;
    forEachId(uuids, [&](const Value& u) {
        ZbModelPtr m = u.isString() ? cachedModelForUuid(u.string()) : nullptr;
        if (m) {
            found.insert(std::move(m));
        } else if (uuidsNotFound) {
            uuidsNotFound->push_back(u);
        }
    });
    return found;
}

void ZbEntity::resetUuidForModelFromUuid(ZbModel& model, const std::optional<std::string>& oldUuid) {
    if (!oldUuid) return;
    std::optional<std::string> uuid = model.uuid();
    std::unique_lock<std::shared_mutex> g(_cachedModelsLock);
    auto u = _cachedModelsByUuid.find(*oldUuid);
    if (u == _cachedModelsByUuid.end() || u->second != &model) return;
    _cachedModelsByUuid.erase(u);
    if (uuid) _cachedModelsByUuid[*uuid] = &model;
    auto it = _cachedModelsById.find(model.modelId());
    if (it != _cachedModelsById.end() && it->second.model.get() == &model) it->second.uuid = uuid;
}

ZbModelArray ZbEntity::allCachedModels() const {
    std::shared_lock<std::shared_mutex> g(_cachedModelsLock);
    ZbModelArray out;
    out.reserve(_cachedModelsById.size());
    for (const auto& [id, entry] : _cachedModelsById) out.push_back(entry.model);
    return out;
}

uint64_t ZbEntity::cachedModelCount() const {
    std::shared_lock<std::shared_mutex> g(_cachedModelsLock);
    return _cachedModelsById.size();
}

ZbModelSet ZbEntity::cachedModels() const {
    std::shared_lock<std::shared_mutex> g(_cachedModelsLock);
    ZbModelSet out;
    for (const auto& [id, entry] : _cachedModelsById) out.insert(entry.model);
    return out;
}

// ---- Loading and fetching ----

namespace {

// Each row's model: the cached one, else one built by the table's hook and
// entered. Answers nullopt when no row gave a model; stops once the answer
// holds `limit` models (0: no limit).
template <class C, class Add>
std::optional<C> loadRows(ZbEntity& entity, ZbKResultSet& rs, uint64_t limit, Add add) {
    std::optional<C> models;
    while (rs.next()) {
        uint64_t id = static_cast<uint64_t>(rs.longLongForColumnIndex(0));
        ZbModelPtr m = entity.cachedModelForId(id);
        if (!m) {
            m = entity.loadModelFromResultSet(rs);
            if (m) entity.cacheModel(m);
        }
        if (!m) continue;
        if (!models) models.emplace();
        add(*models, std::move(m));
        if (limit && models->size() >= limit) break;
    }
    return models;
}

}  // namespace

std::optional<ZbModelSet> ZbEntity::loadModelsFromResultSetLimit(ZbKResultSet& rs, uint64_t limit) {
    return loadRows<ZbModelSet>(*this, rs, limit, [](ZbModelSet& set, ZbModelPtr m) { set.insert(std::move(m)); });
}

std::optional<ZbModelArray> ZbEntity::loadArrayOfModelsFromResultSetLimit(ZbKResultSet& rs, uint64_t limit) {
    return loadRows<ZbModelArray>(*this, rs, limit, [](ZbModelArray& array, ZbModelPtr m) { array.push_back(std::move(m)); });
}

void ZbEntity::setAllModelsLoadedIfReadToEnd(const ZbKResultSet& rs) {
    // A run cut short by a limit, a canceler or an error leaves rows out.
    if (rs.readToEnd()) setAllModelsLoaded(true);
}

ZbModelSet ZbEntity::loadModelsFromIdResultSetLimit(ZbKResultSet& rs, uint64_t limit) {
    ZbModelSet models;
    if (entityIsClosing()) return models;
    auto missing = std::make_shared<ZbRidList>();
    bool reachedLimit = false;
    while (rs.next()) {
        uint64_t id = static_cast<uint64_t>(rs.longLongForColumnIndex(0));
        if (ZbModelPtr m = cachedModelForId(id)) {
            models.insert(std::move(m));
            if (limit && models.size() >= limit) {
                reachedLimit = true;
                break;
            }
        } else {
            missing->setRid(id);
        }
    }
    if (!reachedLimit && !missing->isEmpty()) {
        if (auto loaded = modelsForIds(Value(missing))) models.insert(loaded->begin(), loaded->end());
    }
    return models;
}

std::optional<ZbModelSet> ZbEntity::fetchModelsWhere(const std::string& where, const Value& args, const std::shared_ptr<ZbKCanceler>& canceler,
                                                     uint64_t limit) {
    ZbPreparedSqlPtr select = sqlForSelectWhere(std::optional<std::string>(where));
    if (!select) return std::nullopt;
    waitForOutstandingWrites();
    ZbKResultSetPtr rs;
    std::optional<ZbModelSet> models;
    try {
        rs = select->queryWithArgsCanceler(args, canceler);
        if (rs) models = loadModelsFromResultSetLimit(*rs, limit);
    } catch (const std::exception&) {
        // The rows count as none; the error-log switch is only asked.
        (void)_logErrors();
        models.reset();
    }
    if (rs) rs->close();
    return models;
}

ZbModelPtr ZbEntity::modelForId(const Value& modelId) {
    if (modelId.isNull()) return nullptr;
    if (ZbModelPtr m = cachedModelForIdNumber(modelId)) return m;
    auto models = fetchModelsWhere("rowId=?", Value(Array{modelId}), nullptr, 0);
    return models && !models->empty() ? *models->begin() : nullptr;
}

ZbModelPtr ZbEntity::modelForUuid(const std::optional<std::string>& uuid) {
    if (!uuid) return nullptr;
    if (ZbModelPtr m = cachedModelForUuid(uuid)) return m;
    if (entityIsClosing()) return nullptr;
    auto models = fetchModelsWhere("uuid=?", Value(Array{Value(*uuid)}), nullptr, 0);
    return models && !models->empty() ? *models->begin() : nullptr;
}

std::optional<ZbModelSet> ZbEntity::modelsForIdListWithCanceler(const ZbRidList* list, const std::shared_ptr<ZbKCanceler>& canceler) {
    if (!list || list->isEmpty()) return std::nullopt;
    std::shared_ptr<ZbRidList> missing;
    std::optional<ZbModelSet> cached = cachedModelsForIdListNotFound(list, &missing);
    if (!missing || missing->isEmpty()) return cached;
    const uint64_t limit = idListFetchLimit();
    if (missing->count() < limit) {
        auto loaded = fetchModelsWhere("rowId in (#?)", Value(Array{Value(missing)}), canceler, 0);
        if (!cached) return loaded;
        if (loaded) cached->insert(loaded->begin(), loaded->end());
        return cached;
    }
    // Runs of at most `limit` ids each; rows already cached come back as
    // their cached objects.
    ZbModelSet answer = cached ? std::move(*cached) : ZbModelSet(missing->count());
    for (const Value& run : list->asArrayOfLimitedArraysOfNumbers(limit)) {
        if (run.array().empty()) continue;
        if (auto loaded = fetchModelsWhere("rowId in (#?)", Value(Array{run}), canceler, 0)) answer.insert(loaded->begin(), loaded->end());
    }
    return answer;
}

std::optional<ZbModelSet> ZbEntity::modelsForIdsWithCanceler(const Value& ids, const std::shared_ptr<ZbKCanceler>& canceler) {
    if (auto list = ids.objectAs<ZbRidList>()) return modelsForIdListWithCanceler(list.get(), canceler);
    if (collectionCount(ids) == 0) return std::nullopt;
    std::shared_ptr<ZbRidList> missing = std::make_shared<ZbRidList>();
    std::optional<ZbModelSet> cached = cachedModelsForIdsNotFound(ids, &missing);
    if (missing->isEmpty()) return cached;
    auto loaded = fetchModelsWhere("rowId in (#?)", Value(Array{Value(missing)}), canceler, 0);
    if (!cached) return loaded;
    if (loaded) cached->insert(loaded->begin(), loaded->end());
    return cached;
}

std::optional<ZbModelSet> ZbEntity::modelsForUuidsWithCanceler(const Value& uuids, const std::shared_ptr<ZbKCanceler>& canceler) {
    if (collectionCount(uuids) == 0 || entityIsClosing()) return std::nullopt;
    auto loaded = fetchModelsWhere("uuid in (#?)", Value(Array{uuids}), canceler, 0);
    if (loaded && loaded->empty()) return std::nullopt;
    return loaded;
}

std::shared_ptr<ZbAddress> ZbEntity::addressForModelId(const Value& modelId) {
    if (ZbModelPtr m = hasCachedModelForModelId(modelId)) return m->address();
    return std::make_shared<ZbAddress>(database()->uuid(), modelId);
}

platform::ValueSet ZbEntity::addressesForModelIds(const Value& ids) {
    platform::ValueSet out;
    forEachId(ids, [&](const Value& id) {
        if (auto a = addressForModelId(id)) out.insert(Value(a));
    });
    return out;
}

// ---- Flushing ----

void ZbEntity::setCanFlushModels(bool v) {
    _canFlushModels.store(v);
    if (!v) return;
    std::lock_guard<std::mutex> g(_flushLock);
    _flushModelIdIterator = std::make_shared<ZbRidIter>(_cachedModelIdList);
}

void ZbEntity::flushModels(bool aggressive) {
    if (!canFlushModels() || !canCreateModels() || _cachedModelIdList->isEmpty()) return;
    // Two passes of one entity never interleave: the cursor is shared.
    std::lock_guard<std::mutex> g(_flushLock);
    if (!_flushModelIdIterator) return;
    ZbRidIter& cursor = *_flushModelIdIterator;
    const uint64_t most = flushModelCount();
    uint64_t count = 0;
    std::optional<uint64_t> first;
    for (;;) {
        uint64_t id = 0;
        if (!cursor.nextRid(id)) {
            // At the end: round again from the beginning.
            cursor.gotoBegin();
            if (!cursor.nextRid(id)) break;
        }
        ++count;
        if (!first) {
            first = id;
        } else if (*first == id) {
            break;
        }
        if (ZbModelPtr m = hasCachedModelForModelId(Value(static_cast<unsigned long long>(id)))) {
            if (m->wasRecentlyUsed()) {
                m->setWasRecentlyUsed(false);
            } else if (aggressive) {
                m->flushModelAggressively();
            } else {
                m->flushModel();
            }
        }
        if (count >= most) break;
    }
}

void ZbEntity::flushAllModels() {
    if (!canFlushModels() || !canCreateModels() || _cachedModelIdList->isEmpty()) return;
    ZbRidIter cursor(_cachedModelIdList);
    uint64_t id = 0;
    while (cursor.nextRid(id)) {
        if (ZbModelPtr m = hasCachedModelForModelId(Value(static_cast<unsigned long long>(id)))) m->flushModelAggressively();
    }
}

void ZbEntity::flushModelsOf(const ZbModelArray& models) {
    for (const auto& m : models) {
        auto e = m ? m->databaseEntity() : nullptr;
        if (e && e->canFlushModels()) m->flushModel();
    }
}

void ZbEntity::flushModelsAggressively(const ZbModelArray& models) {
    for (const auto& m : models) {
        auto e = m ? m->databaseEntity() : nullptr;
        if (e && e->canFlushModels()) m->flushModelAggressively();
    }
}

// ---- Deletion bookkeeping ----

void ZbEntity::deleteOfModelObjectWithIdDeleteInfoDictionary(const Value& modelId, bool deleteInfoDictionary) {
    ZbModelPtr m = cachedModelForIdNumber(modelId);
    if (!m && deleteInfoDictionary && hasInfoDictionary()) m = modelForId(modelId);
    if (m) {
        willDeleteModel(*m);
        m->setIsDeleted();
    }
    if (_ridIndexEntity && _ridIndexEntity->returnsIdsForColumn(ZbModelId)) {
        for (const auto& index : ridIndexes()) index->removeRidFromIndex(modelId.unsignedLongLongValue());
    }
}

void ZbEntity::deleteOfModelsWithIdsDeleteInfoDictionary(const Value& ids, bool deleteInfoDictionary) {
    if (!canCreateModels()) return;
    forEachId(ids, [&](const Value& id) { deleteOfModelObjectWithIdDeleteInfoDictionary(id, deleteInfoDictionary); });
}

void ZbEntity::deleteModel(ZbModel& model) {
    if (!_databaseManager || _databaseManager->readOnly()) return;
    Value id = model.modelIdAsNumber();
    willDeleteModel(model);
    model.setIsDeleted();
    if (auto stmt = sqlForDeleteWhere(std::string("rowId=?"))) executeUpdateWithArgs(stmt, Value(Array{id}));
}

// ---- Open and save ----

void ZbEntity::didOpenDatabase() {
    for (const auto& index : ridIndexes()) index->loadIndex();
    if (!canCreateModels() || !writableConnection()) return;
    std::shared_ptr<ZbRidList> stored;
    auto db = _database.lock();
    if (auto admin = db ? db->adminDataEntity() : nullptr; admin && admin.get() != this) stored = admin->allModelIdsForEntity(_tableName);
    // Models add and clear ids from any thread: a locked list.
    auto ids = std::make_shared<ZbLockedRidList>(stored.get());
    std::lock_guard<platform::SpinLock> g(_spinlock);
    _allModelIds = std::move(ids);
}

void ZbEntity::willSaveDatabase() {
    for (const auto& index : ridIndexes()) index->saveIndex();
    if (!canCreateModels()) return;
    std::shared_ptr<ZbRidList> ids;
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        ids = _allModelIds;
    }
    if (!ids || !ids->isDirty()) return;
    ids->setIsDirty(false);
    auto db = _database.lock();
    if (auto admin = db ? db->adminDataEntity() : nullptr; admin && admin.get() != this) admin->saveAllModelIdsForEntity(ids.get(), _tableName);
}

void ZbEntity::repairRidIndexes() {
    std::vector<std::shared_ptr<ZbRidIndex>> indexes = ridIndexes();
    if (indexes.empty()) return;
    ZbRidList seen;
    std::vector<std::string> columns{indexes.front()->returnsIdColumn()};
    bool allEmpty = true;
    for (const auto& index : indexes) {
        for (const std::string& f : index->indexFields()) columns.push_back(f);
        if (!index->isEmpty()) allEmpty = false;
    }
    ZbPreparedSqlPtr select = sqlForSelectOfWhere(columns, std::nullopt);
    if (select) {
        ZbKResultSetPtr rs = select->queryWithArgsCanceler(Value(Array{}), nullptr);
        if (rs) {
            try {
                while (rs->next()) {
                    uint64_t id = static_cast<uint64_t>(rs->longLongForColumnIndex(0));
                    seen.setRid(id);
                    platform::Dictionary row;
                    for (size_t c = 0; c < columns.size(); ++c) {
                        if (auto text = rs->stringForColumnIndex(static_cast<int64_t>(c))) row.set(columns[c], Value(*text));
                    }
                    for (const auto& index : indexes) index->rebuildIndexForIdFromRow(id, row, allEmpty);
                }
            } catch (const platform::Exception&) {
                (void)_logErrors();
            }
            rs->close();
        }
    }
    for (const auto& index : indexes) {
        index->andRids(&seen);
        if (index->indexEntity()) index->indexEntity()->deleteForIndexName(index->indexName());
        index->forceSaveIndex();
    }
}

// ---- Model ids ----

void ZbEntity::ensureNextModelIdKnown() {
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        if (_nextModelId != 0) return;
    }
    // Read with no lock held: reading runs SQL.
    uint64_t stored = 0;
    auto db = _database.lock();
    if (auto admin = db ? db->adminDataEntity() : nullptr; admin && admin.get() != this) stored = admin->nextIdForEntity(_tableName);
    if (stored != 0) {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        if (_nextModelId == 0) _nextModelId = stored;
        return;
    }
    recomputeNextModelId();
}

uint64_t ZbEntity::nextModelId() {
    ensureNextModelIdKnown();
    uint64_t id;
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        id = _nextModelId++;
        _nextModelIdIsDirty = true;
    }
    // The dirty mark is a write: made after the lock is released.
    if (auto db = _database.lock()) {
        if (auto admin = db->adminDataEntity(); admin && admin.get() != this) admin->markAsDirty(true);
    }
    return id;
}

void ZbEntity::recomputeNextModelId() {
    if (!_hasModelIdField || !_databaseManager) return;
    waitForOutstandingWrites();
    // Stand-in for selectOneObject:where: of the derived field max(modelId),
    // to be replaced by it: one query of the maximum on the connection.
    int64_t max = _databaseManager->longLongForQuery("select " + std::string(ZbMaxModelId) + " from " + _tableName);
    std::lock_guard<platform::SpinLock> g(_spinlock);
    _nextModelId = max > 0 ? static_cast<uint64_t>(max) + 1 : 1;
    _nextModelIdIsDirty = true;
}

void ZbEntity::usedModelId(uint64_t modelId) {
    // The counter is made known first without handing out an id; taking it as
    // unknown here would lower it below ids already given out.
    ensureNextModelIdKnown();
    std::shared_ptr<ZbRidList> ids;
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        if (_nextModelId <= modelId) {
            _nextModelId = modelId + 1;
            _nextModelIdIsDirty = true;
        }
        ids = _allModelIds;
    }
    if (ids) ids->setRid(modelId);
}

void ZbEntity::saveNextModelId() {
    auto db = _database.lock();
    auto admin = db ? db->adminDataEntity() : nullptr;
    if (!admin || admin.get() == this) return;
    uint64_t next;
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        if (!_nextModelIdIsDirty) return;
        next = _nextModelId;
        _nextModelIdIsDirty = false;
    }
    admin->setNextIdForEntity(next, _tableName);
}

bool ZbEntity::isModelIdInUse(uint64_t modelId) {
    if (!canCreateModels() || !writableConnection()) {
        platform::systemLog("Error: don't call isModelIdInUse when canCreateModels=NO or on read-only database.");
        return false;
    }
    std::shared_ptr<ZbRidList> ids;
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        ids = _allModelIds;
    }
    return ids && ids->isSet(modelId);
}

void ZbEntity::recomputeAllModelIds() {
    if (!canCreateModels() || !writableConnection()) return;
    waitForOutstandingWrites();
    std::shared_ptr<ZbRidList> read = modelIdListWhere(std::nullopt);
    auto ids = std::make_shared<ZbLockedRidList>(read.get());
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        _allModelIds = ids;
    }
    auto db = _database.lock();
    if (auto admin = db ? db->adminDataEntity() : nullptr; admin && admin.get() != this) admin->saveAllModelIdsForEntity(ids.get(), _tableName);
}

std::shared_ptr<ZbRidList> ZbEntity::allModelIds() {
    if (!canCreateModels() || !writableConnection()) return nullptr;
    std::lock_guard<platform::SpinLock> g(_spinlock);
    return _allModelIds;
}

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
    if (!statement || statement->sqlError() != 0) return nullptr;
    ZbPreparedSqlPtr cached = cache.insertIfAbsent(whereKey(where), key, statement);
    if (cached != statement) statement->finalizeSql();
    return cached;
}

ZbPreparedSqlPtr ZbEntity::cachedOrOneOff(ZbStatementCache& cache, const std::string& key, const std::optional<std::string>& where,
                                          const std::string& sql, bool lengthRule) {
    if (lengthRule && where && platform::utf16Length(*where) > kMaxCachedWhereLength) {
        if (!_databaseManager) return nullptr;
        return ZbKPreparedSql::initWithDBSqlPrepare(_databaseManager, sql, false);
    }
    if (auto s = cachedQueryInDictionarySelectListWhereClause(cache, key, where)) return s;
    return setCachedQueryInDictionarySelectListWhereClause(sql, cache, key, where);
}

std::optional<std::string> ZbEntity::selectPrefixForColumn(const std::string& selectList) const {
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
    std::string sql = where ? *prefix + " where " + *where : *prefix;
    return cachedOrOneOff(_commonQueries, selectList, where, sql, true);
}

ZbPreparedSqlPtr ZbEntity::sqlForSelectOfWhere(const std::vector<std::string>& columns, const std::optional<std::string>& where) {
    return sqlForSelectWhere(makeList(columns), where);
}

ZbPreparedSqlPtr ZbEntity::sqlForSelectWhere(const std::optional<std::string>& where) { return sqlForSelectWhere(autoLoadFieldList(), where); }

ZbPreparedSqlPtr ZbEntity::sqlForSelectDistinctWhere(const std::string& column, const std::optional<std::string>& where) {
    std::string prefix = selectDistinctPrefixForColumn(column);
    return cachedOrOneOff(_commonDistinctQueries, column, where, where ? prefix + " where " + *where : prefix, true);
}

ZbPreparedSqlPtr ZbEntity::sqlForUpdateOfFieldWhere(const std::string& field, const std::optional<std::string>& where) {
    std::string sql = "update " + _tableName + " set " + field + "=?";
    if (where) sql += " where " + *where;
    return cachedOrOneOff(_commonUpdates, field, where, sql, true);
}

ZbPreparedSqlPtr ZbEntity::sqlForUpdateOfField(const std::string& field) { return sqlForUpdateOfFieldWhere(field, std::string("rowId=?")); }

ZbPreparedSqlPtr ZbEntity::sqlForModifyOfFieldWhere(const std::string& field, const std::optional<std::string>& where) {
    std::string sql = "update " + _tableName + " set " + field + "=?, " + ZbModDate + "=?";
    if (where) sql += " where " + *where;
    return cachedOrOneOff(_commonModifies, field, where, sql, true);
}

ZbPreparedSqlPtr ZbEntity::sqlForModifyOfField(const std::string& field) { return sqlForModifyOfFieldWhere(field, std::string("rowId=?")); }

ZbPreparedSqlPtr ZbEntity::sqlForUpdateOfWhere(const std::vector<std::string>& fields, const std::optional<std::string>& where) {
    if (fields.empty() || !where) return nullptr;
    std::string sql = "update " + _tableName + " set " + makeUpdateList(fields) + " where " + *where;
    return cachedOrOneOff(_commonMultiUpdates, makeList(fields), where, sql, false);
}

ZbPreparedSqlPtr ZbEntity::sqlForUpdateOf(const std::vector<std::string>& fields) {
    if (fields.empty()) return nullptr;
    if (fields.size() == 1) return sqlForUpdateOfField(fields[0]);
    return sqlForUpdateOfWhere(fields, std::string("rowId=?"));
}

ZbPreparedSqlPtr ZbEntity::sqlForDeleteWhere(const std::optional<std::string>& where) {
    std::string sql = "delete from " + _tableName;
    if (where) sql += " where " + *where;
    return cachedOrOneOff(_commonDeletes, "delete", where, sql, false);
}

ZbPreparedSqlPtr ZbEntity::makeInsertStatement(std::atomic<std::shared_ptr<ZbKPreparedSql>>& slot, const std::vector<std::string>& names) {
    if (auto s = slot.load()) return s;
    if (!_databaseManager || names.empty()) return nullptr;
    std::string sql = "insert into " + _tableName + " (" + makeList(names) + ") values(" + ZbKPreparedSql::questionMarkList(names.size()) + ")";
    // Compiled with no lock held, then published; a statement another thread
    // published first wins and this one is finalized.
    ZbPreparedSqlPtr made = ZbKPreparedSql::initWithDBSqlPrepare(_databaseManager, sql, canPrepareSql());
    std::shared_ptr<ZbKPreparedSql> expected;
    if (slot.compare_exchange_strong(expected, made)) return made;
    made->finalizeSql();
    return expected;
}

ZbPreparedSqlPtr ZbEntity::persistModelSql() { return makeInsertStatement(_persistModelSql, persistFields()); }
ZbPreparedSqlPtr ZbEntity::copyRecordSql() { return makeInsertStatement(_copyRecordSql, _fieldNames); }

void ZbEntity::refreshPreparedSql() {
    _commonQueries.clear();
    _commonDistinctQueries.clear();
    _commonUpdates.clear();
    _commonModifies.clear();
    _commonMultiUpdates.clear();
    _commonDeletes.clear();
    if (auto s = _persistModelSql.load()) s->reprepareSql();
    if (auto s = _copyRecordSql.load()) s->reprepareSql();
}

// ---- Writes ----

void ZbEntity::runWrite(const ZbSqlRef& sql, const Value* single, const Array* many) {
    ZbPreparedSqlPtr statement = sql.statement ? sql.statement : ZbKPreparedSql::initWithDBSqlPrepare(_databaseManager, sql.text, false);
    if (!statement) return;
    std::shared_ptr<ZbKDatabaseManager> manager = _databaseManager;
    Value one = single ? *single : Value();
    Array list = many ? *many : Array{};
    bool isMulti = many != nullptr;
    // The run itself: no entity or model lock is held; the connection lock
    // makes it atomic. The statement and its arguments live until it has run.
    auto run = [manager, statement, one, list, isMulti](ZbEntity& entity) {
        manager->lockDatabase();
        try {
            if (isMulti) {
                for (const Value& args : list) statement->updateWithArgs(args);
            } else {
                statement->updateWithArgs(one);
            }
        } catch (const std::exception&) {
            manager->logErrors();
        }
        manager->unlockDatabase();
        entity.decrementOutstandingWrites();
    };
    incrementOutstandingWrites();
    std::shared_ptr<ZbEntity> self = weak_from_this().lock();
    if (const auto& queue = manager->backgroundWriteQueue(); queue && self) {
        queue->addBlock([self, run] { run(*self); });
    } else {
        run(*this);
    }
}

void ZbEntity::executeUpdateWithArgs(const ZbSqlRef& sql, const Value& args) {
    if (!_databaseManager || _databaseManager->readOnly()) return;
    if (!sql.statement && sql.text.empty()) return;
    runWrite(sql, &args, nullptr);
}

void ZbEntity::executeMultiUpdateWithListOfArgs(const ZbSqlRef& sql, const Array& listOfArgs) {
    if (!_databaseManager || _databaseManager->readOnly()) return;
    if (!sql.statement && sql.text.empty()) return;
    runWrite(sql, nullptr, &listOfArgs);
}

void ZbEntity::updateWithDataForModelId(const ZbSqlRef& sql, const Array& args, const Value& modelId) {
    if (modelId.isNull()) return;
    Array a = args;
    a.push_back(modelId);
    executeUpdateWithArgs(sql, Value(std::move(a)));
}

void ZbEntity::waitForOutstandingWrites() {
    if (!_databaseManager || _databaseManager->readOnly()) return;
    // Waiting while this thread holds the connection lock would never end:
    // the queued writes need that lock.
    if (hasOutstandingWrites() && !_databaseManager->dbLock().heldByCurrentThread()) {
        if (const auto& queue = _databaseManager->backgroundWriteQueue()) queue->waitForOutstandingBlocks();
    }
    if (_ridIndexEntity) _ridIndexEntity->waitForOutstandingWrites();
}

// ---- Single fields by model id ----

void ZbEntity::writeValueToFieldForModelIdWithModDate(const Value& value, const std::string& field, const Value& modelId,
                                                      std::optional<platform::Date> modDate) {
    if (!_databaseManager || _databaseManager->readOnly() || entityIsClosing() || modelId.isNull()) return;
    if (modDate) {
        executeUpdateWithArgs(sqlForModifyOfField(field), Value(Array{value, Value(*modDate), modelId}));
    } else {
        executeUpdateWithArgs(sqlForUpdateOfField(field), Value(Array{value, modelId}));
    }
}

int64_t ZbEntity::intValueForFieldForModelId(const std::string& field, const Value& modelId) {
    auto s = sqlForSelectWhere(field, std::string("rowId=?"));
    if (!s) return -1;
    waitForOutstandingWrites();
    // The whole 64-bit value: a 32-bit read would cut large values.
    return _databaseManager->longLongForQuery(s, modelId);
}

bool ZbEntity::boolValueForFieldForModelId(const std::string& field, const Value& modelId) {
    auto s = sqlForSelectWhere(field, std::string("rowId=?"));
    if (!s) return false;
    waitForOutstandingWrites();
    return _databaseManager->boolForQuery(s, modelId);
}

std::optional<platform::Data> ZbEntity::dataValueForFieldForModelId(const std::string& field, const Value& modelId) {
    auto s = sqlForSelectWhere(field, std::string("rowId=?"));
    if (!s) return std::nullopt;
    waitForOutstandingWrites();
    return _databaseManager->dataForQuery(s, modelId);
}

std::optional<platform::Date> ZbEntity::dateValueForFieldForModelId(const std::string& field, const Value& modelId) {
    auto s = sqlForSelectWhere(field, std::string("rowId=?"));
    if (!s) return std::nullopt;
    waitForOutstandingWrites();
    return _databaseManager->dateForQuery(s, modelId);
}

Value ZbEntity::numberValueForFieldForModelId(const std::string& field, const Value& modelId) {
    auto s = sqlForSelectWhere(field, std::string("rowId=?"));
    if (!s) return Value();
    waitForOutstandingWrites();
    return _databaseManager->numberForQuery(s, modelId);
}

std::optional<std::string> ZbEntity::stringValueForFieldForModelId(const std::string& field, const Value& modelId) {
    auto s = sqlForSelectWhere(field, std::string("rowId=?"));
    if (!s) return std::nullopt;
    waitForOutstandingWrites();
    return _databaseManager->stringForQuery(s, modelId);
}

// ---- Class operations ----

std::optional<std::string> ZbEntity::stringForSqlType(int32_t type) {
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

Value ZbEntity::objectFromResultSetForTypeForColumnIndex(ZbKResultSet& rs, int32_t type, int64_t column) {
    switch (type) {
        case kIntegerPrimaryKey:
        case kIntegerAsNumber:
        case kInteger:
        case kBool:
            return rs.intNumberForColumnIndex(column);
        case kDecimal:
        case kDecimalAsNumber:
            return rs.doubleNumberForColumnIndex(column);
        case kTimestamp:
        case kTimestampAsTimeInterval: {
            auto d = rs.dateForColumnIndex(column);
            return d ? Value(*d) : Value();
        }
        case kDataBlob: {
            auto d = rs.dataForColumnIndex(column);
            return d ? Value(std::move(*d)) : Value();
        }
        default: {
            auto s = rs.stringForColumnIndex(column);
            return s ? Value(std::move(*s)) : Value();
        }
    }
}

void ZbEntity::appendToArrayOfTypeWithCancelerForQueryWithArgs(Array* array, int32_t type, const std::shared_ptr<ZbKCanceler>& canceler,
                                                              const ZbPreparedSqlPtr& query, const Value& args) {
    if (!array || !query) return;
    ZbKResultSetPtr rs = query->queryWithArgsCanceler(args, canceler);
    if (!rs) return;
    try {
        while (rs->next()) {
            Value v = objectFromResultSetForTypeForColumnIndex(*rs, type, 0);
            if (!v.isNull()) array->push_back(std::move(v));
        }
    } catch (const std::exception&) {
        if (query->connection()) query->connection()->logErrors();
    }
    rs->close();
}

void ZbEntity::appendToArrayOfTypeForQueryWithArgs(Array* array, int32_t type, const ZbPreparedSqlPtr& query, const Value& args) {
    appendToArrayOfTypeWithCancelerForQueryWithArgs(array, type, nullptr, query, args);
}

std::optional<Array> ZbEntity::arrayOfTypeWithCancelerForQueryWithArgs(int32_t type, const std::shared_ptr<ZbKCanceler>& canceler,
                                                                       const ZbPreparedSqlPtr& query, const Value& args) {
    Array out;
    appendToArrayOfTypeWithCancelerForQueryWithArgs(&out, type, canceler, query, args);
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<Array> ZbEntity::arrayOfTypeForQueryWithArgs(int32_t type, const ZbPreparedSqlPtr& query, const Value& args) {
    return arrayOfTypeWithCancelerForQueryWithArgs(type, nullptr, query, args);
}

std::optional<platform::ValueSet> ZbEntity::setOfTypeWithCancelerForQueryWithArgs(int32_t type, const std::shared_ptr<ZbKCanceler>& canceler,
                                                                                  const ZbPreparedSqlPtr& query, const Value& args) {
    auto values = arrayOfTypeWithCancelerForQueryWithArgs(type, canceler, query, args);
    if (!values) return std::nullopt;
    platform::ValueSet out;
    for (const Value& v : *values) out.insert(v);
    return out;
}

std::optional<platform::ValueSet> ZbEntity::setOfTypeForQueryWithArgs(int32_t type, const ZbPreparedSqlPtr& query, const Value& args) {
    return setOfTypeWithCancelerForQueryWithArgs(type, nullptr, query, args);
}

Array ZbEntity::newLoadDataFromResultSetForFieldsWithDefs(ZbKResultSet& rs, const std::vector<ZbFieldDefPtr>& defs) {
    Array out;
    out.reserve(defs.size());
    for (size_t i = 0; i < defs.size(); ++i) out.push_back(objectFromResultSetForTypeForColumnIndex(rs, defs[i]->fieldType(), static_cast<int64_t>(i)));
    return out;
}

void ZbEntity::addObjectOrNullToArray(const Value& value, Array& array) { array.push_back(value); }

std::string ZbEntity::makeList(const std::vector<std::string>& names) { return platform::componentsJoinedByString(names, ","); }

std::string ZbEntity::makeUpdateList(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) out += (i ? "," : "") + names[i] + "=?";
    return out;
}

std::string ZbEntity::capitalizedString(const std::string& name) {
    if (name.empty()) return name;
    std::string out = name;
    out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

// ---- Other ----

const std::string* ZbEntity::reusableString(const std::optional<std::string>& s) {
    if (!s) return nullptr;
    std::lock_guard<std::mutex> g(_reusableStringsLock);
    return &*_reusableStrings.insert(*s).first;
}

std::string ZbEntity::description() const {
    std::string out = platform::dynamicClassName(*this) + "<" + platform::addressText(this) + "> for tableName '" + _tableName + "': (\n";
    for (const auto& d : _fieldDefs) out += d->fieldName() + " " + stringForSqlType(d->fieldType()).value_or("") + "\n";
    return out + ")";
}

// ---- Query families ----

namespace {

// Runs a built statement: waits for the entity's queued writes first (before
// the connection lock is taken), then hands the rows to `read`. The result
// set is closed on every path; the platform's exceptions end the run with
// what was read (answers true), others pass on.
template <class Read>
bool runSelect(ZbEntity& entity, const ZbPreparedSqlPtr& statement, const Value& args, const std::shared_ptr<ZbKCanceler>& canceler, bool checksClosing,
               Read&& read) {
    entity.waitForOutstandingWrites();
    if (checksClosing && entity.entityIsClosing()) return false;
    if (!statement) return false;
    ZbKResultSetPtr rs;
    try {
        rs = statement->queryWithArgsCanceler(args, canceler);
        if (rs) read(*rs);
    } catch (const platform::Exception&) {
        (void)entity._logErrors();
        if (rs) rs->close();
        return true;
    }
    if (rs) rs->close();
    return false;
}

const std::shared_ptr<ZbKCanceler> kNoCanceler;

}  // namespace

std::optional<ZbModelSet> ZbEntity::modelsRun(const Where& where, const Value& args, const std::shared_ptr<ZbKCanceler>& canceler) {
    whereUsed(where);
    std::optional<ZbModelSet> models;
    ZbPreparedSqlPtr select = sqlForSelectWhere(where);
    bool caught = runSelect(*this, select, args, canceler, true, [&](ZbKResultSet& rs) {
        models = loadModelsFromResultSetLimit(rs, 0);
        // Every row is now cached, and stays so while nothing is flushed.
        if (!where && !canFlushModels()) setAllModelsLoadedIfReadToEnd(rs);
    });
    if (caught) models.reset();
    return models;
}

std::optional<ZbModelSet> ZbEntity::modelsFromQuery(const ZbQueryPtr& query) {
    if (!query) return modelsRun(std::nullopt, Value(), nullptr);
    return modelsRun(query->where(), query->args(), query->canceler());
}

std::optional<ZbModelArray> ZbEntity::arrayOfModelsRun(const Where& where, const Value& args, const std::shared_ptr<ZbKCanceler>& canceler) {
    whereUsed(where);
    std::optional<ZbModelArray> models;
    ZbPreparedSqlPtr select = sqlForSelectWhere(where);
    bool caught = runSelect(*this, select, args, canceler, true, [&](ZbKResultSet& rs) {
        models = loadArrayOfModelsFromResultSetLimit(rs, 0);
        if (!where && !canFlushModels()) setAllModelsLoadedIfReadToEnd(rs);
    });
    if (caught) models.reset();
    return models;
}

std::optional<ZbModelArray> ZbEntity::arrayOfModelsFromQuery(const ZbQueryPtr& query) {
    if (!query) return arrayOfModelsRun(std::nullopt, Value(), nullptr);
    return arrayOfModelsRun(query->where(), query->args(), query->canceler());
}

ZbModelPtr ZbEntity::anyModelWhereArgs(const Where& where, const Value& args) {
    whereUsed(where);
    std::optional<ZbModelSet> models;
    ZbPreparedSqlPtr select = sqlForSelectWhere(where);
    bool caught = runSelect(*this, select, args, kNoCanceler, true, [&](ZbKResultSet& rs) { models = loadModelsFromResultSetLimit(rs, 1); });
    if (caught || !models || models->empty()) return nullptr;
    return *models->begin();
}

ZbModelPtr ZbEntity::anyModelFromQuery(const ZbQueryPtr& query) {
    return query ? anyModelWhereArgs(query->where(), query->args()) : anyModelWhereArgs(std::nullopt, Value());
}

bool ZbEntity::modelExistsWhereArgs(const Where& where, const Value& args) {
    whereUsed(where);
    bool exists = false;
    ZbPreparedSqlPtr select = sqlForSelectWhere(ZbRowId, where);
    bool caught = runSelect(*this, select, args, kNoCanceler, false, [&](ZbKResultSet& rs) { exists = rs.next(); });
    return exists && !caught;
}

bool ZbEntity::modelExistsFromQuery(const ZbQueryPtr& query) {
    return query ? modelExistsWhereArgs(query->where(), query->args()) : modelExistsWhereArgs(std::nullopt, Value());
}

uint64_t ZbEntity::countOfModelsWhereArgs(const Where& where, const Value& args) {
    whereUsed(where);
    uint64_t count = 0;
    ZbPreparedSqlPtr select = sqlForSelectWhere("count(*)", where);
    bool caught = runSelect(*this, select, args, kNoCanceler, false, [&](ZbKResultSet& rs) {
        if (rs.next()) count = static_cast<uint64_t>(rs.longLongForColumnIndex(0));
    });
    return caught ? 0 : count;
}

uint64_t ZbEntity::countOfModelsFromQuery(const ZbQueryPtr& query) {
    return query ? countOfModelsWhereArgs(query->where(), query->args()) : countOfModelsWhereArgs(std::nullopt, Value());
}

void ZbEntity::insertIntoRidListRun(ZbRidList* list, const std::shared_ptr<ZbKCanceler>& canceler, const std::string& column, const Where& where,
                                    const Value& args) {
    whereUsed(where);
    if (!list) return;
    ZbPreparedSqlPtr select = sqlForSelectDistinctWhere(column, where);
    // Ids set before an exception stay in the list.
    runSelect(*this, select, args, canceler, false, [&](ZbKResultSet& rs) {
        while (rs.next()) list->setRid(static_cast<uint64_t>(rs.longForColumnIndex(0)));
    });
}

void ZbEntity::insertIntoRidListIdsForColumnFromQuery(ZbRidList* list, const std::string& column, const ZbQueryPtr& query) {
    if (!query) return insertIntoRidListRun(list, nullptr, column, std::nullopt, Value());
    insertIntoRidListRun(list, query->canceler(), column, query->where(), query->args());
}

std::shared_ptr<ZbRidList> ZbEntity::selectDistinctListRun(const std::string& column, const Where& where, const Value& args,
                                                           const std::shared_ptr<ZbKCanceler>& canceler) {
    auto list = std::make_shared<ZbRidList>();
    insertIntoRidListRun(list.get(), canceler, column, where, args);
    return list;
}

std::shared_ptr<ZbRidList> ZbEntity::selectDistinctListFromQuery(const std::string& column, const ZbQueryPtr& query) {
    if (!query) return selectDistinctListRun(column, std::nullopt, Value(), nullptr);
    return selectDistinctListRun(column, query->where(), query->args(), query->canceler());
}

std::shared_ptr<ZbRidList> ZbEntity::modelIdListFromQuery(const ZbQueryPtr& query) { return selectDistinctListFromQuery(modelIdColumn(), query); }

std::optional<platform::ValueSet> ZbEntity::modelIdsRun(const Where& where, const Value& args, const std::shared_ptr<ZbKCanceler>& canceler) {
    whereUsed(where);
    ZbPreparedSqlPtr select = sqlForSelectDistinctWhere(ZbModelId, where);
    waitForOutstandingWrites();
    return setOfTypeWithCancelerForQueryWithArgs(kIntegerAsNumber, canceler, select, args);
}

std::optional<platform::ValueSet> ZbEntity::modelIdsFromQuery(const ZbQueryPtr& query) {
    if (!query) return modelIdsRun(std::nullopt, Value(), nullptr);
    return modelIdsRun(query->where(), query->args(), query->canceler());
}

std::optional<platform::ValueSet> ZbEntity::modelUuidsRun(const Where& where, const Value& args, const std::shared_ptr<ZbKCanceler>& canceler) {
    whereUsed(where);
    ZbPreparedSqlPtr select = sqlForSelectDistinctWhere(ZbUuid, where);
    waitForOutstandingWrites();
    return setOfTypeWithCancelerForQueryWithArgs(kVarchar, canceler, select, args);
}

std::optional<platform::ValueSet> ZbEntity::modelUuidsFromQuery(const ZbQueryPtr& query) {
    if (!query) return modelUuidsRun(std::nullopt, Value(), nullptr);
    return modelUuidsRun(query->where(), query->args(), query->canceler());
}

Value ZbEntity::infoDictionariesWhereArgs(const Where& where, const Value& args) {
    std::optional<std::string> columns = infoDictionaryColumns();
    if (!columns) return Value();
    whereUsed(where);
    Value answer;
    ZbPreparedSqlPtr select = sqlForSelectWhere(*columns, where);
    bool caught = runSelect(*this, select, args, kNoCanceler, false, [&](ZbKResultSet& rs) { answer = loadInfoDictionariesFromResultSet(rs); });
    return caught ? Value() : answer;
}

std::shared_ptr<ZbIterator> ZbEntity::iteratorFromQuery(const ZbQueryPtr& query) {
    if (!query) return nullptr;
    query->setEntity(shared_from_this());
    return ZbIterator::initWithQuery(query);
}

bool ZbEntity::_logErrors() const { return _databaseManager && _databaseManager->logErrors(); }

}  // namespace VEMB_PRISMARA_
