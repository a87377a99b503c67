#pragma once
// One row of the QNStackContent table, as its table loader fills it.

#include <cstdint>
#include <optional>
#include <string>

#include "QNModel.h"
#include "Value.h"

inline namespace RM31_ {

class QNStackEntry : public QNModel {
public:
    PLATFORM_DECLARE_CLASS()

    std::optional<std::string> stackUuid() const { return lockedGet(m_stackUuid); }
    std::optional<std::string> versionUuid() const { return lockedGet(m_versionUuid); }
    uint64_t orderNumber() const { return lockedGet(m_orderNumber); }

    void cacheStackUuid(std::optional<std::string> v) { lockedSet(m_stackUuid, std::move(v)); }
    void cacheVersionUuid(std::optional<std::string> v) { lockedSet(m_versionUuid, std::move(v)); }
    void cacheOrderNumber(int64_t v) { lockedSet(m_orderNumber, static_cast<uint64_t>(v)); }

private:
    std::optional<std::string> m_stackUuid;
    std::optional<std::string> m_versionUuid;
    uint64_t m_orderNumber = 0;
};

}  // namespace RM31_
