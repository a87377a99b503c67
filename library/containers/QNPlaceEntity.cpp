/*
 * Maps the columns of the place table to QNPlace setters and keeps a second table of bounding
 * boxes beside it. The constructor declares the columns, each with the binding that moves a
 * fetched value into the record, then creates the box entity on the same database manager. The
 * three overrides run the place table's own step first and then repeat it on the box entity, so
 * waiting, table creation and copying cover both tables.
 */
#include "QNPlaceEntity.h"

#include "ClassDescriptor.h"
#include "QNSchemaVersions.h"
#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbFieldTypes.h"
#include "ZbKDatabaseManager.h"
#include "ZbRTreeIndexEntity.h"
#include "ZbRidIndexEntity.h"

inline namespace RM31_ {

namespace {

// The four bindings differ only in the slot they fill: 0 and 1 are minimum and maximum longitude,
// 2 and 3 minimum and maximum latitude. A maxLongitude of 12.5 goes through cacheBound(1, 12.5)
// and comes back from maxLongitude(), which reads slot 1. The cast is unchecked and relies on the
// model class set in the constructor.
ZbColumnBinding bound0Binding() {
    return ZbColumnBinding{[](ZbModel& model, ZbKResultSet& rs, int column, ZbEntity&) { static_cast<QNPlace&>(model).cacheBound(0, rs.doubleForColumnIndex(column)); }};
}
ZbColumnBinding bound1Binding() {
    return ZbColumnBinding{[](ZbModel& model, ZbKResultSet& rs, int column, ZbEntity&) { static_cast<QNPlace&>(model).cacheBound(1, rs.doubleForColumnIndex(column)); }};
}
ZbColumnBinding bound2Binding() {
    return ZbColumnBinding{[](ZbModel& model, ZbKResultSet& rs, int column, ZbEntity&) { static_cast<QNPlace&>(model).cacheBound(2, rs.doubleForColumnIndex(column)); }};
}
ZbColumnBinding bound3Binding() {
    return ZbColumnBinding{[](ZbModel& model, ZbKResultSet& rs, int column, ZbEntity&) { static_cast<QNPlace&>(model).cacheBound(3, rs.doubleForColumnIndex(column)); }};
}

}  // namespace

QNPlaceEntity::QNPlaceEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
    : ZbTableEntity<QNPlace>(std::move(tableName), std::move(databaseManager), database) {
    addFieldWithType("modelId", kIntegerPrimaryKey);
    addFieldWithTypeOptions("uuid", kVarchar, kCreateIndex, zbBindText<&QNPlace::cacheUuid>());
    addFieldWithTypeOptions("defaultName", kVarchar, 0, zbBindText<&QNPlace::cacheDefaultName>());
    addFieldWithTypeOptions("recordLocator", kIntegerAsNumber, kCreateIndex, zbBindIntNumber<&QNPlace::cacheRecordLocator>());
    addFieldWithTypeOptions("type", kInteger, kCreateIndex, zbBindInt32<&QNPlace::cacheType>());
    // This value and userDefined land in the model flags, as bits 0x1000 and 0x2000, not in fields
    // of their own.
    addFieldWithTypeOptions("isLowest", kBool, kCreateIndex, zbBindBool<&QNPlace::cacheIsLowest>());
    addFieldWithTypeOptions("userDefined", kBool, kCreateIndex, zbBindBool<&QNPlace::cacheUserDefined>());
    addFieldWithTypeOptions("geoVersion", kDecimal, 0, zbBindDouble<&QNPlace::cacheGeoVersion>());
    addFieldWithTypeOptions("minLongitude", kDecimal, 0, bound0Binding());
    addFieldWithTypeOptions("maxLongitude", kDecimal, 0, bound1Binding());
    addFieldWithTypeOptions("minLatitude", kDecimal, 0, bound2Binding());
    addFieldWithTypeOptions("maxLatitude", kDecimal, 0, bound3Binding());
    addFieldWithTypeOptions("centroid", kVarchar, 0, zbBindText<&QNPlace::cacheCentroid>());
    addFieldWithTypeOptions("createDate", kTimestamp, kCreateIndex, zbBindInterval<&QNPlace::cacheCreateDateAsInterval>());
    addFieldWithTypeOptions("modDate", kTimestamp, kCreateIndex, zbBindInterval<&QNPlace::cacheModDateAsInterval>());
    // No binding here: QNPlace::boundaryData() fetches the blob on first use by this exact field
    // name, so the two strings must stay equal.
    addFieldWithTypeOptions("boundaryData", kDataBlob, kLazyLoad);
    setModelClass(&QNPlace::staticClass());
    setHasInfoDictionary(true);
    setCanFlushModels(true);
    // Uses databaseMgr() because the databaseManager parameter was moved into the base class and
    // is empty by now.
    _rTreeIndexEntity = std::make_shared<ZbRTreeIndexEntity>("QNPlace_RTree", databaseMgr(), database);
}

void QNPlaceEntity::waitForOutstandingWrites() {
    ZbTableEntity<QNPlace>::waitForOutstandingWrites();
    // The setter can replace the box entity with null, hence the test.
    if (_rTreeIndexEntity) _rTreeIndexEntity->waitForOutstandingWrites();
}

bool QNPlaceEntity::createTableIfMissing() {
    const bool made = ZbTableEntity<QNPlace>::createTableIfMissing();
    // A read-only library is never asked to create anything.
    if (_rTreeIndexEntity && databaseMgr() && !databaseMgr()->readOnly()) _rTreeIndexEntity->createTableIfMissing();
    // Reports on the place table alone; the result for the box table is dropped.
    return made;
}

// The boxes follow the places they belong to, restricted by the same clause.
void QNPlaceEntity::copyRecordsToEntityWhereArgs(const std::shared_ptr<ZbEntity>& target, const Where& where, const platform::Value& args) {
    ZbTableEntity<QNPlace>::copyRecordsToEntityWhereArgs(target, where, args);
    // A target that is null or not a QNPlaceEntity gives null here, and the copy ends with the
    // place rows alone.
    auto place = std::dynamic_pointer_cast<QNPlaceEntity>(target);
    if (!_rTreeIndexEntity || !place || !place->_rTreeIndexEntity) return;
    _rTreeIndexEntity->copyRecordsToEntityWhereArgs(place->_rTreeIndexEntity, where, args);
}

}  // namespace RM31_
