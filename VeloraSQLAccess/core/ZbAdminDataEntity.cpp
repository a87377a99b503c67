/*
 * Keeps named settings as rows of one table, addressed by a property area and a property name,
 * with the value in either a text or a blob column. The named properties are thin wrappers that
 * choose area and name and pass through the generic readers and writers. Readers ask for a select
 * by column, while writers use three statements that are compiled on first need and then shared.
 * Writers do nothing when there is no manager or the database is read-only. Two atomics sit beside
 * the table: one limits the dirty mark to a single write, the other holds the answer about the
 * last close.
 */
#include "ZbAdminDataEntity.h"

#include "DateTime.h"
#include "Exception.h"
#include "ZbDatabase.h"
#include "ZbRidList.h"

inline namespace VEMB_PRISMARA_ {

using platform::Array;
using platform::Value;

const char* const kAdminPlistPropertyArea = "plist";
const char* const kAdminGeoLocatePropertyArea = "geoLocate";

namespace {

const char* const kDatabaseArea = "database";
// Binds the name first and the area second. The insert and delete statements below take the area
// first, so argument arrays cannot be swapped between the two groups.
const char* const kPropertyWhere = "propertyName=? and propertyArea=?";

// Readers and writers both go through this, so a property written without an area is found again
// without one. An empty string does not fall back to "database"; it stays an area of its own.
Value areaOrDatabase(const std::optional<std::string>& area) { return Value(area ? *area : std::string(kDatabaseArea)); }
Value nameOrNull(const std::optional<std::string>& name) { return name ? Value(*name) : Value(); }

}  // namespace

ZbAdminDataEntity::ZbAdminDataEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> manager, const std::shared_ptr<ZbDatabase>& database)
    : ZbEntity(std::move(tableName), std::move(manager), database) {
    addFieldWithTypeOptions(ZbModelId, kIntegerPrimaryKey, kLazyLoad);
    addFieldWithTypeOptions("propertyArea", kVarchar, kCreateIndex | kLazyLoad);
    addFieldWithTypeOptions("propertyName", kVarchar, kLazyLoad);
    addFieldWithTypeOptions("propertyValue", kVarchar, kLazyLoad);
    addFieldWithTypeOptions("blobPropertyValue", kDataBlob, kLazyLoad);
    // The update statements depend on this pair being unique: "insert or replace" needs the
    // conflict to replace the old row instead of adding a second one.
    addMultiColumnIndexUnique({"propertyName", "propertyArea"}, true);
    setCanCreateModels(false);
}

// Registration happens here and not in the constructor because the database is handed a shared_ptr
// to the entity, which does not exist until make_shared has returned. Without a database the
// entity is still made, just not registered.
std::shared_ptr<ZbAdminDataEntity> ZbAdminDataEntity::make(std::string tableName, std::shared_ptr<ZbKDatabaseManager> manager,
                                                           const std::shared_ptr<ZbDatabase>& database) {
    auto e = std::make_shared<ZbAdminDataEntity>(std::move(tableName), std::move(manager), database);
    if (database) database->setAdminDataEntity(e);
    return e;
}

// Tested by the generic writers before they ask for a statement, so a read-only database never has
// these statements compiled through them.
bool ZbAdminDataEntity::writable() const { return _databaseManager && !_databaseManager->readOnly(); }

// ---- Statements ----

ZbPreparedSqlPtr ZbAdminDataEntity::madeOnce(std::atomic<std::shared_ptr<ZbKPreparedSql>>& slot, const std::string& sql) {
    // Fast path: once a statement is published, later callers share it without compiling.
    if (auto s = slot.load()) return s;
    if (!_databaseManager) return nullptr;
    // Compiled with no lock held, then published; the first one published wins.
    ZbPreparedSqlPtr made = ZbKPreparedSql::initWithDBSqlPrepare(_databaseManager, sql, true);
    std::shared_ptr<ZbKPreparedSql> expected;
    // If two threads compile at once, the second exchange fails and loads the winner's statement
    // into expected. The loser then finalizes its own copy and answers the winner's, so both use
    // the same one.
    if (slot.compare_exchange_strong(expected, made)) return made;
    made->finalizeSql();
    return expected;
}

// A replaced row is written anew from the listed columns, so storing text for a property drops a
// blob held under the same area and name.
ZbPreparedSqlPtr ZbAdminDataEntity::updateTablePropertySql() {
    return madeOnce(m_updateTablePropertySql,
                    "insert or replace into " + _tableName + " (propertyArea,propertyName,propertyValue) values (?,?,?)");
}

// The counterpart for blobs: replacing a row this way leaves its propertyValue null.
ZbPreparedSqlPtr ZbAdminDataEntity::updateTableBlobPropertySql() {
    return madeOnce(m_updateTableBlobPropertySql,
                    "insert or replace into " + _tableName + " (propertyArea,propertyName,blobPropertyValue) values (?,?,?)");
}

ZbPreparedSqlPtr ZbAdminDataEntity::deletePropertySql() {
    return madeOnce(m_deletePropertySql, "delete from " + _tableName + " where propertyArea=? and propertyName=?");
}

// The column may also be an expression, as the count(*) of propertyExistsForAreaPropertyName.
ZbPreparedSqlPtr ZbAdminDataEntity::valueSelect(const char* column) { return sqlForSelectWhere(std::string(column), std::string(kPropertyWhere)); }

// ---- Generic readers ----

Value ZbAdminDataEntity::numberPropertyForAreaPropertyName(const std::optional<std::string>& area, const std::string& name) {
    auto s = valueSelect("propertyValue");
    return s ? _databaseManager->numberForQuery(s, name, areaOrDatabase(area)) : Value();
}

std::optional<std::string> ZbAdminDataEntity::stringPropertyForAreaPropertyName(const std::optional<std::string>& area, const std::string& name) {
    auto s = valueSelect("propertyValue");
    return s ? _databaseManager->stringForQuery(s, name, areaOrDatabase(area)) : std::nullopt;
}

// Answers 0.0 when no statement can be had, which a caller cannot tell from a stored zero.
double ZbAdminDataEntity::doublePropertyForAreaPropertyName(const std::optional<std::string>& area, const std::string& name) {
    auto s = valueSelect("propertyValue");
    return s ? _databaseManager->doubleForQuery(s, name, areaOrDatabase(area)) : 0.0;
}

std::optional<platform::Data> ZbAdminDataEntity::blobPropertyForAreaPropertyName(const std::optional<std::string>& area, const std::string& name) {
    auto s = valueSelect("blobPropertyValue");
    return s ? _databaseManager->dataForQuery(s, name, areaOrDatabase(area)) : std::nullopt;
}

std::optional<platform::Date> ZbAdminDataEntity::datePropertyForAreaPropertyName(const std::optional<std::string>& area, const std::string& name) {
    auto s = valueSelect("propertyValue");
    return s ? _databaseManager->dateForQuery(s, name, areaOrDatabase(area)) : std::nullopt;
}

// False also stands for a statement that could not be had, so it does not prove that false was
// stored.
bool ZbAdminDataEntity::boolPropertyForAreaPropertyName(const std::optional<std::string>& area, const std::string& name) {
    auto s = valueSelect("propertyValue");
    return s && _databaseManager->boolForQuery(s, name, areaOrDatabase(area));
}

// Counts rows and does not look at the value, so a property stored with a null value still exists.
// A count query yields a row even when nothing matches, which is why the number decides and not
// next() alone. A platform exception counts as "does not exist".
bool ZbAdminDataEntity::propertyExistsForAreaPropertyName(const std::optional<std::string>& area, const std::optional<std::string>& name) {
    auto s = valueSelect("count(*)");
    if (!s) return false;
    // Declared outside the try so that the handler can close a result set that was opened before
    // the exception.
    ZbKResultSetPtr rs;
    try {
        rs = s->queryWithArgsCanceler(Value(Array{nameOrNull(name), areaOrDatabase(area)}), nullptr);
        bool exists = rs && rs->next() && rs->longForColumnIndex(0) > 0;
        if (rs) rs->close();
        return exists;
    } catch (const platform::Exception&) {
        if (rs) rs->close();
        return false;
    }
}

// ---- Generic writers ----

void ZbAdminDataEntity::updatePropertyPropertyAreaPropertyName(const Value& value, const std::optional<std::string>& area,
                                                               const std::optional<std::string>& name) {
    if (!writable()) return;
    executeUpdateWithArgs(updateTablePropertySql(), Value(Array{areaOrDatabase(area), nameOrNull(name), value}));
}

void ZbAdminDataEntity::updateBlobPropertyPropertyAreaPropertyName(const std::optional<platform::Data>& data, const std::optional<std::string>& area,
                                                                   const std::optional<std::string>& name) {
    if (!writable()) return;
    // Missing data stores a null blob and keeps the row; removing the row takes
    // deletePropertyForAreaPropertyName.
    executeUpdateWithArgs(updateTableBlobPropertySql(), Value(Array{areaOrDatabase(area), nameOrNull(name), data ? Value(*data) : Value()}));
}

void ZbAdminDataEntity::deletePropertyForAreaPropertyName(const std::optional<std::string>& area, const std::optional<std::string>& name) {
    if (!writable()) return;
    executeUpdateWithArgs(deletePropertySql(), Value(Array{areaOrDatabase(area), nameOrNull(name)}));
}

// ---- Named properties ----

void ZbAdminDataEntity::deleteCombinedUpgradePhase() { deletePropertyForAreaPropertyName(std::nullopt, std::string("combinedUpgradePhase")); }

void ZbAdminDataEntity::setCombinedUpgradePhase(const Value& phase) {
    updatePropertyPropertyAreaPropertyName(phase, std::nullopt, std::string("combinedUpgradePhase"));
}

Value ZbAdminDataEntity::combinedUpgradePhase() { return numberPropertyForAreaPropertyName(std::nullopt, "combinedUpgradePhase"); }

// Passing false does nothing; the flag is not reset here. The first call with true flips the flag
// and writes closedClean as false, and later calls return without a write, even when several
// threads arrive together. To learn how the previous session ended, call closedCleanly before the
// first marking, since it may otherwise read the false written here.
void ZbAdminDataEntity::markAsDirty(bool dirty) {
    if (!dirty) return;
    bool was = false;
    if (!m_isDirty.compare_exchange_strong(was, true)) return;
    updatePropertyPropertyAreaPropertyName(gKFalse, std::nullopt, std::string("closedClean"));
}

// Sets the cached answer to clean without touching the table. The cache holds 0 for not read yet,
// 1 for clean and 2 for not clean.
void ZbAdminDataEntity::setLastLaunchClosedClean() { m_closedClean.store(1); }

// Changes the stored row only; an answer already cached by closedCleanly stays as it is.
void ZbAdminDataEntity::setClosedCleanly(bool clean) {
    updatePropertyPropertyAreaPropertyName(clean ? gKTrue : gKFalse, std::nullopt, std::string("closedClean"));
}

bool ZbAdminDataEntity::closedCleanly() {
    int cached = m_closedClean.load();
    if (cached == 0) {
        int read = boolPropertyForAreaPropertyName(std::nullopt, "closedClean") ? 1 : 2;
        int expected = 0;
        // Fills the cache only while it is still 0. If the table gave 2 but another thread called
        // setLastLaunchClosedClean meanwhile, the exchange fails, the reload finds 1 and the
        // answer is true.
        m_closedClean.compare_exchange_strong(expected, read);
        cached = m_closedClean.load();
    }
    return cached == 1;
}

// The uuid serves as the property name within the area "syncDate", giving one row per database.
// Without a date the current time is stored.
void ZbAdminDataEntity::setSyncDateForDatabaseUuid(std::optional<platform::Date> date, const std::string& uuid) {
    updatePropertyPropertyAreaPropertyName(Value(date ? *date : platform::now()), std::string("syncDate"), uuid);
}

std::optional<platform::Date> ZbAdminDataEntity::syncDateForDatabaseUuid(const std::string& uuid) {
    return datePropertyForAreaPropertyName(std::string("syncDate"), uuid);
}

// Reads the whole "syncDate" area in one query, keyed by uuid. The values come back as strings,
// unlike the Date that syncDateForDatabaseUuid answers. No manager, no statement or no result
// gives an empty dictionary.
platform::Dictionary ZbAdminDataEntity::syncDates() {
    if (!_databaseManager) return {};
    auto s = sqlForSelectWhere(std::string("propertyName,propertyValue"), std::string("propertyArea=?"));
    if (!s) return {};
    // Must come before the query, so that sync dates whose writes are still outstanding are not
    // missed.
    waitForOutstandingWrites();
    return _databaseManager->dictionaryOfStringsForQueryWithArgs(s, Value(Array{Value("syncDate")})).value_or(platform::Dictionary{});
}

void ZbAdminDataEntity::setDatabaseUuid(const std::string& uuid) {
    updatePropertyPropertyAreaPropertyName(Value(uuid), std::nullopt, std::string("databaseUuid"));
}

std::optional<std::string> ZbAdminDataEntity::databaseUuid() { return stringPropertyForAreaPropertyName(std::nullopt, "databaseUuid"); }

void ZbAdminDataEntity::setCreateDate(platform::Date date) {
    updatePropertyPropertyAreaPropertyName(Value(date), std::nullopt, std::string("createDate"));
}

std::optional<platform::Date> ZbAdminDataEntity::createDate() { return datePropertyForAreaPropertyName(std::nullopt, "createDate"); }

// Minor and major version are separate rows written by separate calls, so a reader between the two
// can see one new and one old number.
void ZbAdminDataEntity::setMinorVersion(const Value& version) {
    updatePropertyPropertyAreaPropertyName(version, std::nullopt, std::string("versionMinor"));
}

Value ZbAdminDataEntity::minorVersion() { return numberPropertyForAreaPropertyName(std::nullopt, "versionMinor"); }

void ZbAdminDataEntity::setMajorVersion(const Value& version) {
    updatePropertyPropertyAreaPropertyName(version, std::nullopt, std::string("versionMajor"));
}

Value ZbAdminDataEntity::majorVersion() { return numberPropertyForAreaPropertyName(std::nullopt, "versionMajor"); }

// Encodes the list under its lock but writes after unlocking, so the spin lock is not held during
// database work.
void ZbAdminDataEntity::saveAllModelIdsForEntity(const ZbRidList* list, const std::string& tableName) {
    std::optional<platform::Data> blob;
    if (list) {
        list->lock();
        blob = list->storage().encodeAsData();  // the plain form: a locked list is already held
        list->unlock();
    }
    // A null list or an empty encoding deletes the row, so that an older saved list is not read
    // back later.
    if (blob && !blob->empty()) {
        updateBlobPropertyPropertyAreaPropertyName(blob, tableName, std::string("allModelIds"));
    } else {
        deletePropertyForAreaPropertyName(tableName, std::string("allModelIds"));
    }
}

std::shared_ptr<ZbRidList> ZbAdminDataEntity::allModelIdsForEntity(const std::string& tableName) {
    auto blob = blobPropertyForAreaPropertyName(tableName, "allModelIds");
    // Needed because initWithData turns null data into an empty list: a table with nothing saved
    // would look like one known to have no ids. A null answer therefore means no saved list or a
    // blob that could not be read.
    if (!blob) return nullptr;
    return ZbRidList::initWithData(&*blob);
}

// The table name is the area, so each entity has its own counter under the same property name.
void ZbAdminDataEntity::setNextIdForEntity(uint64_t nextId, const std::string& tableName) {
    updatePropertyPropertyAreaPropertyName(Value(static_cast<unsigned long long>(nextId)), tableName, std::string("nextModelId"));
}

uint64_t ZbAdminDataEntity::nextIdForEntity(const std::string& tableName) {
    Value v = numberPropertyForAreaPropertyName(tableName, "nextModelId");
    // 0 stands for no stored id, so a stored 0 looks the same.
    return v.isNull() ? 0 : v.unsignedLongLongValue();
}

}  // namespace VEMB_PRISMARA_
