/*
 * Defines the columns of the thumbnail state table, the conditions of its memory filters, and what
 * happens after rows are loaded. The constructor ties each column except modelId to a cache setter
 * of SNImageProxyState, through which row values enter the record. Loading then runs the base
 * loader, closes the result set, and passes the new states on to be attached to versions. Within
 * the constructor the order counts: the row-id index entity must be set before the fields are
 * added.
 */
#include "SNImageProxyStateEntity.h"

#include "ClassDescriptor.h"
#include "QNSchemaVersions.h"
#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbFieldTypes.h"
#include "ZbRidIndexEntity.h"
#include "QNProxyStateAttachment.h"
#include "QNVersion.h"
#include "ZbKResultSet.h"
#include "ZbModelSet.h"

inline namespace RM31_ {

namespace {

// Height and width are bound to setters that take a double and write one half of the size, unlike
// the other numeric columns, whose setters each store a field or flag of their own.
ZbColumnBinding theightBinding() { return zbBindDouble<&SNImageProxyState::cacheThumbnailHeightColumn>(); }
ZbColumnBinding twidthBinding() { return zbBindDouble<&SNImageProxyState::cacheThumbnailWidthColumn>(); }

}  // namespace

SNImageProxyStateEntity::SNImageProxyStateEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
    : ZbTableEntity<SNImageProxyState>(std::move(tableName), std::move(databaseManager), database) {
    // The row-id index table comes before the columns so that the indexed ones get their indexes.
    if (true) {
        // The name and manager are read back from the base class because both parameters were
        // moved from in the initializer list; the parameter tableName also hides the method of
        // that name.
        auto ridIndexes = std::make_shared<ZbRidIndexEntity>(ZbEntity::tableName() + "_RidIndexes", databaseMgr(), database);
        // The column named here is added only further down, so the two spellings must stay the
        // same.
        ridIndexes->setReturnsIdColumn("versionId");
        setRidIndexEntity(std::move(ridIndexes));
    }
    addFieldWithType("modelId", kIntegerPrimaryKey);
    addFieldWithTypeOptions("versionUuid", kVarchar, kCreateIndex, zbBindText<&SNImageProxyState::cacheVersionUuid>());
    addFieldWithTypeOptions("versionId", kIntegerAsNumber, kCreateIndex, zbBindIntNumber<&SNImageProxyState::cacheVersionId>());
    // kRidIndex is given to this column and to thumbnailRendered, the two columns that the
    // conditions in setupFilters test.
    addFieldWithTypeOptions("thumbnailsCurrent", kBool, kCreateIndex|kRidIndex, zbBindBool<&SNImageProxyState::cacheThumbnailsCurrent>());
    addFieldWithTypeOptions("thumbnailCacheIndex", kInteger, 0, zbBindInt64<&SNImageProxyState::cacheThumbnailCacheIndex>());
    addFieldWithTypeOptions("thumbnailRendered", kInteger, kCreateIndex|kRidIndex, zbBindInt32<&SNImageProxyState::cacheThumbnailRendered>());
    addFieldWithTypeOptions("thumbnailPath", kVarchar, 0, zbBindText<&SNImageProxyState::cacheThumbnailPath>());
    addFieldWithTypeOptions("thumbnailRotation", kInteger, 0, zbBindInt64<&SNImageProxyState::cacheThumbnailRotation>());
    addFieldWithTypeOptions("thumbnailHeight", kIntegerAsNumber, 0, theightBinding());
    addFieldWithTypeOptions("thumbnailWidth", kIntegerAsNumber, 0, twidthBinding());
    addFieldWithTypeOptions("thumbnailFilesize", kIntegerAsNumber, 0, zbBindIntNumber<&SNImageProxyState::cacheThumbnailFilesize>());
    setModelClass(&SNImageProxyState::staticClass());
    setCanFlushModels(true);
}

void SNImageProxyStateEntity::setupFilters() {
    // A new state, with no flag and render state 0, matches this condition. Render state 1 matches
    // even when thumbnailsCurrent is set, and 100 never does.
    registerEntityMemoryFilterForWhere(std::string("(thumbnailsCurrent=0 and thumbnailRendered<>100) or thumbnailRendered=1"));
    // A state at 50 that is not current matches both filters, so the two sets can overlap.
    registerEntityMemoryFilterForWhere(std::string("thumbnailRendered=50"));
}

std::optional<ZbModelSet> SNImageProxyStateEntity::loadModelsFromResultSetLimit(ZbKResultSet& rs, uint64_t limit, uint64_t expectedRows) {
    std::optional<ZbModelSet> states = ZbTableEntity<SNImageProxyState>::loadModelsFromResultSetLimit(rs, limit, expectedRows);
    // Closed whether or not models came back, so a caller cannot go on reading rows from rs, even
    // when the limit cut the load short.
    rs.close();
    if (states) attachProxyStatesToCachedVersions(*states, database(), &QNVersion::setSNImageProxyState);
    return states;
}

}  // namespace RM31_
