/*
 * Makes, describes and looks up the single placements that QNCustomSortOrder keeps in order. A new
 * entry gets its fields first and is then persisted, and the library is told that its metadata
 * changed.
 */
#include "QNCustomSortEntry.h"

#include "ClassDescriptor.h"
#include "QNCustomSortOrder.h"
#include "QNDatabase.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNCustomSortEntry::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNCustomSortEntry>("QNCustomSortEntry", &QNModel::staticClass())
            .getter<&QNCustomSortEntry::containerUuid>("containerUuid")
            .getter<&QNCustomSortEntry::purpose>("purpose")
            .getter<&QNCustomSortEntry::objectUuid>("objectUuid")
            .getter<&QNCustomSortEntry::orderNumber>("orderNumber")
            .build();
    return d;
}

std::shared_ptr<QNCustomSortEntry> QNCustomSortEntry::makeWithContainerUuidPurposeObjectUuidOrderNumberInDatabase(
    const std::optional<std::string>& containerUuid, const std::optional<std::string>& purpose, const std::optional<std::string>& objectUuid,
    uint64_t orderNumber, const DatabasePtr& database) {
    // The purpose may be missing, but a row without one does not match the purpose test with which
    // QNCustomSortOrder loads its entries.
    if (!containerUuid || !objectUuid) return nullptr;
    DatabasePtr db = database ? database : QNDatabase::database();
    std::shared_ptr<QNCustomSortEntry> entry = makeWithModelIdInDatabase<QNCustomSortEntry>(platform::Value(0), db);
    if (!entry) return nullptr;
    entry->cacheContainerUuid(containerUuid);
    entry->cachePurpose(purpose);
    entry->cacheObjectUuid(objectUuid);
    // Set directly because cacheOrderNumber takes a signed number, as the column binding delivers
    // it.
    entry->lockedSet(entry->m_orderNumber, orderNumber);
    // Persisting comes after the setters so that it sees all four values.
    entry->persist();
    // The default database can be missing too, hence the test.
    if (db) db->setNeedToNoteMetadataChange();
    return entry;
}

std::string QNCustomSortEntry::description() const {
    return "QNCustomSortEntry order: " + std::to_string(orderNumber()) + " for object uuid: " + objectUuid().value_or("(null)");
}

std::optional<platform::ValueSet> QNCustomSortEntry::containerUuidsForCustomSortsContainingUuidsInFromDatabase(const platform::Value& uuids,
                                                                                                             const DatabasePtr& database) {
    // Zero uuids end here with no query run.
    if (zb_model_queries::elementCount(uuids) == 0) return std::nullopt;
    return selectDistinctFromDatabaseWhere("containerUuid", database, std::string("objectUuid in (#?)"), uuids);
}

}  // namespace RM31_
