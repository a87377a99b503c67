#pragma once
// One row of the QNCustomSortOrder table: one placed object (a version, a
// stack, an album or a folder) of one container's order for one purpose,
// at its order number. The order that indexes the entry points at it
// without being retained by it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QNModel.h"
#include "QNOwnerLink.h"
#include "Value.h"
#include "ZbModelQueries.h"

inline namespace RM31_ {

class QNCustomSortOrder;
class QNDatabase;

class QNCustomSortEntry : public QNModel, public ZbModelQueries<QNCustomSortEntry> {
public:
    PLATFORM_DECLARE_CLASS()
    using DatabasePtr = std::shared_ptr<QNDatabase>;

    // initWithContainerUuid:purpose:objectUuid:orderNumber:inDatabase: an
    // entry made in memory (persisting writes nothing to a read-only
    // library); nullptr without a container or object uuid. A nil database
    // is the default one.
    static std::shared_ptr<QNCustomSortEntry> makeWithContainerUuidPurposeObjectUuidOrderNumberInDatabase(
        const std::optional<std::string>& containerUuid, const std::optional<std::string>& purpose, const std::optional<std::string>& objectUuid,
        uint64_t orderNumber, const DatabasePtr& database);

    std::optional<std::string> containerUuid() const { return lockedGet(m_containerUuid); }
    std::optional<std::string> purpose() const { return lockedGet(m_purpose); }
    std::optional<std::string> objectUuid() const { return lockedGet(m_objectUuid); }
    uint64_t orderNumber() const { return lockedGet(m_orderNumber); }

    void cacheContainerUuid(std::optional<std::string> v) { lockedSet(m_containerUuid, std::move(v)); }
    void cachePurpose(std::optional<std::string> v) { lockedSet(m_purpose, std::move(v)); }
    void cacheObjectUuid(std::optional<std::string> v) { lockedSet(m_objectUuid, std::move(v)); }
    void cacheOrderNumber(int64_t v) { lockedSet(m_orderNumber, static_cast<uint64_t>(v)); }

    // The owner, not retained.
    std::shared_ptr<QNCustomSortOrder> customSortOrder() const { return m_customSortOrder.owner(); }
    void setCustomSortOrder(const std::shared_ptr<QNCustomSortOrder>& order) { m_customSortOrder.setOwner(order); }
    // Clears the owner only while it is `order`.
    void clearCustomSortOrderIfOwnedBy(const QNCustomSortOrder* order) { m_customSortOrder.clearIfOwnedBy(order); }

    std::string description() const override;

    // The containers whose orders place any of the uuids; nothing for none given.
    static std::optional<platform::ValueSet> containerUuidsForCustomSortsContainingUuidsInFromDatabase(const platform::Value& uuids,
                                                                                                      const DatabasePtr& database);

private:
    QNOwnerLink<QNCustomSortOrder> m_customSortOrder;
    std::optional<std::string> m_containerUuid;
    std::optional<std::string> m_purpose;
    std::optional<std::string> m_objectUuid;
    uint64_t m_orderNumber = 0;
};

using QNCustomSortEntryPtr = std::shared_ptr<QNCustomSortEntry>;

}  // namespace RM31_
