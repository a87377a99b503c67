/*
 * Declares, creates and fills an R-tree table of bounding boxes keyed by model id. The constructor
 * sets up the id and two coordinate pairs; further pairs have to be added before
 * createTableIfMissing builds the column list from the field definitions. The insert and update
 * methods bind their values by position, so the order of declaration is a contract between all of
 * them. Each write is dropped without a word for a null id or a connection that cannot write.
 */
#include "ZbRTreeIndexEntity.h"

#include <sqlite3.h>

#include "Exception.h"
#include "ZbKDatabaseManager.h"

inline namespace VEMB_PRISMARA_ {

using platform::Array;
using platform::Value;

const char* const RTreeMinLatitude = "minLatitude";
const char* const RTreeMaxLatitude = "maxLatitude";
const char* const RTreeMinLongitude = "minLongitude";
const char* const RTreeMaxLongitude = "maxLongitude";
const char* const RTreeMinScaleFactor = "minScaleFactor";
const char* const RTreeMaxScaleFactor = "maxScaleFactor";

ZbRTreeIndexEntity::ZbRTreeIndexEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager,
                                       const std::shared_ptr<ZbDatabase>& database)
    : ZbEntity(std::move(tableName), std::move(databaseManager), database) {
    // Room for five minimum and maximum pairs, the most dimensions an SQLite R-tree can have.
    _updateFields.reserve(10);
    addFieldWithType(ZbModelId, kIntegerPrimaryKey);
    // Latitude before longitude, right after the id: the argument arrays below are laid out in
    // this same order.
    addRTreeMinFieldNameMaxFieldName(std::string(RTreeMinLatitude), std::string(RTreeMaxLatitude));
    addRTreeMinFieldNameMaxFieldName(std::string(RTreeMinLongitude), std::string(RTreeMaxLongitude));
    setCanCreateModels(false);
}

void ZbRTreeIndexEntity::addRTreeMinFieldNameMaxFieldName(const std::optional<std::string>& minName, const std::optional<std::string>& maxName) {
    if (!minName || !maxName) return;
    // Minimum and maximum must stand side by side, since the R-tree module reads the columns after
    // the id as such pairs.
    addFieldWithType(*minName, kDecimal);
    addFieldWithType(*maxName, kDecimal);
    // The id is left out of this list: it picks the row in an update and is not itself rewritten.
    _updateFields.push_back(*minName);
    _updateFields.push_back(*maxName);
}

bool ZbRTreeIndexEntity::createTableIfMissing() {
    const std::shared_ptr<ZbKDatabaseManager>& manager = databaseMgr();
    if (!manager) return false;
    std::string sql;
    sql.reserve(200);
    sql += "create virtual table " + tableName() + " using rtree(";
    bool first = true;
    // Gives a column list of modelId, minLatitude, maxLatitude, minLongitude, maxLongitude, each
    // followed by its type name, or by nothing when the type has none.
    for (const ZbFieldDefPtr& def : fieldDefs()) {
        sql += first ? "" : ", ";
        sql += def->fieldName() + " " + stringForSqlType(def->fieldType()).value_or("");
        first = false;
    }
    sql += ")";
    try {
        ZbKDatabaseLock guard(manager->dbLock());
        sqlite3* db = manager->db();
        return db && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    } catch (const platform::Exception&) {
        return false;
    }
}

void ZbRTreeIndexEntity::createRTreeEntryForModelIdMinLatitudeMaxLatitudeMinLongitudeMaxLongitude(const Value& modelId, double minLatitude,
                                                                                                  double maxLatitude, double minLongitude,
                                                                                                  double maxLongitude) {
    if (modelId.isNull() || !writableConnection()) return;
    // Written so that a NaN bound fails.
    if (!(maxLatitude >= minLatitude && maxLongitude >= minLongitude)) return;
    // Five values for the five columns, id first. The R-tree module would itself refuse a row
    // whose minimum exceeds its maximum.
    executeUpdateWithArgs(persistModelSql(), Value(Array{modelId, Value(minLatitude), Value(maxLatitude), Value(minLongitude), Value(maxLongitude)}));
}

void ZbRTreeIndexEntity::createRTreeEntryForModelIdMinLatitudeMaxLatitudeMinLongitudeMaxLongitudeScaleFactor(const Value& modelId, double minLatitude,
                                                                                                             double maxLatitude, double minLongitude,
                                                                                                             double maxLongitude, int64_t scaleFactor) {
    if (modelId.isNull() || !writableConnection()) return;
    const Value scale(static_cast<long long>(scaleFactor));
    // Seven values, so the scale pair must have been added after the two coordinate pairs. A
    // factor of 4 is stored as the range 4 to 4.
    executeUpdateWithArgs(persistModelSql(),
                          Value(Array{modelId, Value(minLatitude), Value(maxLatitude), Value(minLongitude), Value(maxLongitude), scale, scale}));
}

void ZbRTreeIndexEntity::updateRTreeEntryForModelIdMinLatitudeMaxLatitudeMinLongitudeMaxLongitude(const Value& modelId, double minLatitude,
                                                                                                  double maxLatitude, double minLongitude,
                                                                                                  double maxLongitude) {
    if (modelId.isNull() || !writableConnection()) return;
    // The id goes last here, behind the bounds in _updateFields order, while the inserts put it
    // first.
    executeUpdateWithArgs(sqlForUpdateOf(_updateFields), Value(Array{Value(minLatitude), Value(maxLatitude), Value(minLongitude), Value(maxLongitude), modelId}));
}

}  // namespace VEMB_PRISMARA_
