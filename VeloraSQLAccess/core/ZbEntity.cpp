/*
 * Describes one database table: its columns, its derived expressions and the row-id indexes over
 * its columns. The addField overloads all end in addFieldWithTypeOptionsChangeMask, which files a
 * definition by order and by name and may create an index for it. freezeColumnLists then builds
 * the two column-list strings, which stay fixed from that point, so columns have to be declared
 * before it runs. The index registries are guarded by _ridIndexesLock, but the field containers
 * are read and written here without a lock, so declaration should be over before other threads use
 * the entity.
 */
#include "ZbEntity.h"

#include <cassert>
#include <cctype>
#include <cstdlib>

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
#include "ZbRidIndex.h"
#include "ZbRidIndexEntity.h"
#include "ZbRidIter.h"
#include "ZbRidList.h"
#include "ZbValueSelector.h"

inline namespace VEMB_PRISMARA_ {

using platform::Array;
using platform::Value;

// ---- Construction ----

ZbEntity::ZbEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
    : _database(database),
      _hadDatabase(database != nullptr),
      _databaseManager(std::move(databaseManager)),
      _tableName(std::move(tableName)),
      _ridIndexFactory(&ZbRidIndexEntity::makeStandardIndex) {}

// Takes the process default database as it is at this moment; a later change of the default does
// not move the entity. With no default set, _hadDatabase stays false.
ZbEntity::ZbEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager)
    : ZbEntity(std::move(tableName), std::move(databaseManager), ZbDatabase::defaultDatabase()) {}

ZbEntity::~ZbEntity() = default;

// The entity does not keep its database alive. Once the database is gone, or when none was given,
// callers get the closed placeholder, and only _hadDatabase still tells those two cases apart.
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

// Does the work for all the addField overloads. Column names are matched exactly everywhere else
// in the entity, so the spelling settled here is the one later look-ups must use.
void ZbEntity::addFieldWithTypeOptionsChangeMask(const std::string& givenName, int32_t type, int32_t options, uint64_t changeMask,
                                                 ZbColumnBinding binding) {
    if (givenName.empty()) return;  // no name: nothing to declare
    std::string name = givenName;
    struct Special {
        const char* text;
        bool ZbEntity::*flag;
    };
    // Well-known columns are recognised in any ASCII case and renamed to the constant's spelling,
    // so that an exact look-up by the constant finds them. Each one also raises its flag on the
    // entity.
    static const Special kSpecial[] = {
        {ZbModelId, &ZbEntity::_hasModelIdField},   {ZbUuid, &ZbEntity::_hasUuidField},
        {ZbCreateDate, &ZbEntity::_hasCreateDateField}, {ZbModDate, &ZbEntity::_hasModDateField},
        {ZbIsInTrash, &ZbEntity::_hasIsInTrashField},
    };
    for (const Special& s : kSpecial) {
        if (platform::equalsIgnoringAsciiCase(name, s.text)) {
            name = s.text;
            this->*(s.flag) = true;
            // The highest-id expression takes the id column's type, so typeForField can answer for
            // it although it is not a column of the table.
            if (s.text == ZbModelId) addDerivedFieldWithType(ZbMaxModelId, type);
            break;
        }
    }
    // A second declaration of a column would add it to the table twice.
    assert(_fieldDefsByName.find(name) == _fieldDefsByName.end() || (_fieldDefsByName[name]->fieldOptions() & kDerivedField));
    // Kinds outside the table have no SQL type and would break the create statement.
    assert(stringForSqlType(type).has_value());

    // Names and definitions grow in step, in declaration order: the full column list comes from
    // _fieldNames, the auto-load list from _fieldDefs.
    _fieldNames.push_back(name);
    if (type == kVarcharPrimaryKey || type == kIntegerPrimaryKey) _primaryKeyField = name;
    auto def = std::make_shared<ZbFieldDef>(name, type, options, changeMask);
    def->setBinding(binding);
    _fieldDefs.push_back(def);
    _fieldDefsByName[name] = def;
    // Has to follow the entry in _fieldDefsByName, because the index code finds the definition
    // again by name.
    if (options & (kRidIndex | kNullOnlyRidIndex)) addRidIndexForFieldOptions(name, options);
    // One column with a change mask is enough to switch this on for the whole entity.
    if (changeMask != 0) _supportsOpenClose = true;
}

// A derived expression can be found by name but is left out of _fieldNames and _fieldDefs, so it
// appears in neither column list nor in description. An existing entry of the same name in the map
// is replaced.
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

// The null-only option is tested first and wins over the type: a kBool column with
// kNullOnlyRidIndex gets NullOnly, with kRidIndex alone it gets Bool. A type not listed here gets
// no index unless the null-only option is set.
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

// Does nothing without a row-id index entity, so that entity has to be set before the columns are
// declared; otherwise their index options have no effect. A new index is filed three ways: by its
// own name, on the field definition and under the field name.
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

// The index is filed under each field it covers, but no field definition points to it, so it is
// found through ridIndexesForFieldName or its index name.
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
    // An index with a name already in use takes over that entry in place, so names stay unique and
    // the order of ridIndexes does not change.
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
    // Compared by identity, so an index that names the same field twice is listed once, while
    // different indexes over one field are all kept.
    for (const auto& i : v) {
        if (i == index) return;
    }
    v.push_back(index);
}

void ZbEntity::setModelClass(const ZbModelClass* modelClass) {
    _modelClass = modelClass;
    if (canCreateModels()) setupIntrospection();
}

// Both getters are called for their side effect of building the cached strings. A column declared
// afterwards would be missing from whichever list it belongs to.
void ZbEntity::freezeColumnLists() {
    allFieldsList();
    autoLoadFieldList();
    assert(!usesColumnBindings() || autoLoadColumnsWithoutBinding().empty());
}

std::vector<std::string> ZbEntity::autoLoadColumnsWithoutBinding() const {
    std::vector<std::string> missing;
    for (const auto& def : _fieldDefs) {
        // Lazy columns and the model id are exempt; any other column needs a binding when the
        // entity uses bindings, as freezeColumnLists asserts.
        if (def->isLazyLoaded() || def->fieldName() == ZbModelId) continue;
        if (!def->binding()) missing.push_back(def->fieldName());
    }
    return missing;
}

// ---- Field look-ups ----

ZbFieldDefPtr ZbEntity::fieldDefForField(const std::string& name) const {
    auto it = _fieldDefsByName.find(name);
    return it == _fieldDefsByName.end() ? nullptr : it->second;
}

// Unknown names are dropped, so the result can be shorter than the input and positions need not
// match. fieldTypesForFields differs: it keeps one entry per name, with 0 for an unknown one.
std::vector<ZbFieldDefPtr> ZbEntity::fieldDefsForFields(const std::vector<std::string>& names) const {
    std::vector<ZbFieldDefPtr> out;
    for (const auto& n : names) {
        if (auto d = fieldDefForField(n)) out.push_back(d);
    }
    return out;
}

// Booleans are reported as kIntegerAsNumber, so callers that need to recognise kBool must ask the
// field definition itself.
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

// A name without a definition still gets an answer: a selector made from the name itself.
std::shared_ptr<ZbValueSelector> ZbEntity::valueSelectorForField(const std::string& name) const {
    if (ZbFieldDefPtr d = fieldDefForField(name)) return d->valueSelector();
    return ZbValueSelector::initWithSelectorName(name);
}

// 0 stands both for an unknown field and for one declared without a change mask.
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

// Same filter and order as autoLoadFields, so entry i of one belongs to entry i of the other as
// long as no column is declared in between.
std::vector<ZbFieldDefPtr> ZbEntity::autoLoadFieldDefs() const {
    std::vector<ZbFieldDefPtr> out;
    for (const auto& d : _fieldDefs) {
        if (!d->isLazyLoaded()) out.push_back(d);
    }
    return out;
}

const std::string& ZbEntity::allFieldsList() {
    // Built once even when several threads ask first together; the returned reference is valid for
    // the life of the entity.
    std::call_once(_allFieldsOnce, [this] { _allFieldsList = makeList(_fieldNames); });
    return _allFieldsList;
}

const std::string& ZbEntity::autoLoadFieldList() {
    std::call_once(_autoLoadOnce, [this] { _autoLoadFieldList = makeList(autoLoadFields()); });
    return _autoLoadFieldList;
}

// ---- Row-id index look-ups ----

std::vector<std::shared_ptr<ZbRidIndex>> ZbEntity::ridIndexes() const {
    // Callers get a copy and can walk it without holding the lock; the shared pointers keep the
    // indexes alive meanwhile.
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

// Finds only an index whose own name equals the field name. To get every index that covers a
// field, multi-column ones included, use ridIndexesForFieldName.
std::shared_ptr<ZbRidIndex> ZbEntity::ridIndexForFieldName(const std::string& fieldName) const { return ridIndexForIndexName(fieldName); }

std::vector<std::shared_ptr<ZbRidIndex>> ZbEntity::ridIndexesForFieldName(const std::string& fieldName) const {
    std::lock_guard<std::mutex> g(_ridIndexesLock);
    auto it = _ridIndexesByFieldName.find(fieldName);
    return it == _ridIndexesByFieldName.end() ? std::vector<std::shared_ptr<ZbRidIndex>>{} : it->second;
}

// The registry lock is already released when the index is queried, so a slow look-up does not
// block other users of the registry. Without an index of this name the answer is nullptr.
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
// These hooks have empty bodies here, so an entity that does not supply its own does no extra work
// at these points.
void ZbEntity::persistModel(ZbModel&) {}
void ZbEntity::updateModel(ZbModel&) {}
void ZbEntity::willDeleteModel(ZbModel&) {}
Value ZbEntity::loadInfoDictionariesFromResultSet(ZbKResultSet&) { return Value(); }
void ZbEntity::whereUsed(const std::optional<std::string>&) {}

// ---- Other ----

const std::string* ZbEntity::reusableString(const std::optional<std::string>& s) {
    if (!s) return nullptr;
    std::lock_guard<std::mutex> g(_reusableStringsLock);
    // For an equal string, insert answers the element already present, so repeated requests share
    // one address. That relies on a set whose elements stay put as it grows, and the pointer must
    // not outlive the entity.
    return &*_reusableStrings.insert(*s).first;
}

std::string ZbEntity::description() const {
    std::string out = platform::dynamicClassName(*this) + "<" + platform::addressText(this) + "> for tableName '" + _tableName + "': (\n";
    for (const auto& d : _fieldDefs) out += d->fieldName() + " " + stringForSqlType(d->fieldType()).value_or("") + "\n";
    return out + ")";
}

// Without a database manager errors are not logged.
bool ZbEntity::_logErrors() const { return _databaseManager && _databaseManager->logErrors(); }


}  // namespace VEMB_PRISMARA_
