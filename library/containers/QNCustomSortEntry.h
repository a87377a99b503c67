#pragma once
// One row of the QNCustomSortOrder table, as its table loader fills it.

#include <cstdint>
#include <optional>
#include <string>

#include "QNModel.h"
#include "Value.h"

inline namespace RM31_ {

class QNCustomSortEntry : public QNModel {
public:
    PLATFORM_DECLARE_CLASS()

    std::optional<std::string> containerUuid() const { return lockedGet(m_containerUuid); }
    std::optional<std::string> purpose() const { return lockedGet(m_purpose); }
    std::optional<std::string> objectUuid() const { return lockedGet(m_objectUuid); }
    int64_t orderNumber() const { return lockedGet(m_orderNumber); }

    void cacheContainerUuid(std::optional<std::string> v) { lockedSet(m_containerUuid, std::move(v)); }
    void cachePurpose(std::optional<std::string> v) { lockedSet(m_purpose, std::move(v)); }
    void cacheObjectUuid(std::optional<std::string> v) { lockedSet(m_objectUuid, std::move(v)); }
    void cacheOrderNumber(int64_t v) { lockedSet(m_orderNumber, v); }

private:
    std::optional<std::string> m_containerUuid;
    std::optional<std::string> m_purpose;
    std::optional<std::string> m_objectUuid;
    int64_t m_orderNumber = 0;
};

}  // namespace RM31_
