/*
 * Keeps one number per pair of propertyKey and versionId and reads it back by query, for a list of
 * versions or for a single one. Both lookups filter on the same two columns that the unique index
 * covers. Rows are not made into models, so callers get plain values and nothing is cached here.
 */
#include "QNStatisticEntity.h"

#include "ClassDescriptor.h"
#include "QNSchemaVersions.h"
#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbFieldTypes.h"
#include "ZbRidIndexEntity.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNStatisticEntity::staticClass() {
    static const platform::ClassDescriptor& d = platform::ClassBuilder<QNStatisticEntity>("QNStatisticEntity", &QNSearchPropertyEntity::staticClass()).build();
    return d;
}

QNStatisticEntity::QNStatisticEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
    : QNSearchPropertyEntity(std::move(tableName), std::move(databaseManager), database) {
    addFieldWithTypeOptions("modelId", kIntegerPrimaryKey, kLazyLoad);
    addFieldWithTypeOptions("versionId", kInteger, kCreateIndex);
    addFieldWithTypeOptions("propertyKey", kVarchar, 0);
    addFieldWithTypeOptions("numberProperty", kDecimal, kCreateIndex);
    addFieldWithTypeOptions("modDate", kTimestamp, kCreateIndex);
    addMultiColumnIndexUnique({"propertyKey", "versionId"}, true);
    setCanCreateModels(false);
}

std::optional<platform::ValueDictionary> QNStatisticEntity::statisticsForKeyForVersionIds(const std::string& key, const platform::Value& versionIds) {
    return dictionaryForKeyValueDefaultValueWhere("versionId", "numberProperty", platform::Value(), std::string("propertyKey=? and versionId in (#?)"),
                                                  platform::Value(key), versionIds);
}

uint64_t QNStatisticEntity::statisticForKeyVersionId(const std::string& key, uint64_t versionId) {
    std::optional<platform::ValueSet> values =
        selectDistinctWhere("numberProperty", std::string("propertyKey=? and versionId=?"), platform::Value(key), platform::Value(static_cast<unsigned long long>(versionId)));
    // No result and an empty result both give 0, so a caller cannot tell them from a stored zero.
    if (!values || values->empty()) return 0;
    // The column is decimal but the answer is an integer, so a fraction in the stored number does
    // not reach the caller.
    return values->begin()->unsignedLongLongValue();
}

}  // namespace RM31_
