/*
 * Builds stack entries that are not stored, describes entries as text and queries them by stack
 * uuid. Both queries use the default database and go through the same model query, differing in
 * how they treat missing input. Fields are set through locked setters, so an entry can be read
 * while another thread changes it.
 */
#include "QNStackEntry.h"

#include "ClassDescriptor.h"
#include "QNDatabase.h"
#include "QNStackContent.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNStackEntry::staticClass() {
    // The descriptor is built on the first call and shared after that; the getters are registered
    // under the names given here.
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNStackEntry>("QNStackEntry", &QNModel::staticClass())
            .getter<&QNStackEntry::stackUuid>("stackUuid")
            .getter<&QNStackEntry::versionUuid>("versionUuid")
            .getter<&QNStackEntry::orderNumber>("orderNumber")
            .build();
    return d;
}

std::shared_ptr<QNStackEntry> QNStackEntry::makeWithStackUuidVersionUuidOrderNumberInDatabase(const std::optional<std::string>& stackUuid,
                                                                                            const std::optional<std::string>& versionUuid,
                                                                                            uint64_t orderNumber,
                                                                                            const std::shared_ptr<QNDatabase>& database) {
    if (!stackUuid) return nullptr;
    std::shared_ptr<QNStackEntry> entry = makeWithModelIdInDatabase<QNStackEntry>(platform::Value(0), database);
    if (!entry) return nullptr;
    entry->cacheStackUuid(stackUuid);
    entry->cacheVersionUuid(versionUuid);
    // Set directly because cacheOrderNumber() takes a signed value, while this number is already
    // unsigned.
    entry->lockedSet(entry->m_orderNumber, orderNumber);
    return entry;
}

std::string QNStackEntry::description() const {
    // An unpersisted entry with order 3 and no version uuid reads "TEMPORARY QNStackEntry order: 3
    // for version uuid: (null)".
    std::string out = isPersisted() ? std::string() : std::string("TEMPORARY ");
    out += "QNStackEntry order: " + std::to_string(orderNumber()) + " for version uuid: " + versionUuid().value_or("(null)");
    if (isDeleted()) out += " (DELETED) ";
    return out;
}

std::optional<ZbModelSet> QNStackEntry::stackEntriesWithStackUuidIn(const platform::Value& stackUuids) {
    // With no uuids to look for, the answer is nothing and no query is run.
    if (zb_model_queries::elementCount(stackUuids) == 0) return std::nullopt;
    return modelsFromDatabaseWhere(QNDatabase::database(), std::string("stackUuid in (#?)"), stackUuids);
}

std::optional<ZbModelSet> QNStackEntry::stackEntriesWithStackUuid(const std::optional<std::string>& stackUuid) {
    // A nil uuid does not return early here; it goes to the query as an empty Value.
    return modelsFromDatabaseWhere(QNDatabase::database(), std::string("stackUuid=?"), stackUuid ? platform::Value(*stackUuid) : platform::Value());
}

}  // namespace RM31_
