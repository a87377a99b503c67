#pragma once
// One row of the QNStackState table, as its table loader fills it.

#include <cstdint>
#include <optional>
#include <string>

#include "QNModel.h"
#include "Value.h"

inline namespace RM31_ {

class QNStackState : public QNModel {
public:
    PLATFORM_DECLARE_CLASS()

    static constexpr uint32_t kIsExpandedFlag = 0x1000;

    std::optional<std::string> stackUuid() const { return lockedGet(m_stackUuid); }
    std::optional<std::string> albumUuid() const { return lockedGet(m_albumUuid); }
    std::optional<std::string> albumPick() const { return lockedGet(m_albumPick); }
    bool isExpanded() const { return modelFlagForFlag(kIsExpandedFlag); }

    void cacheStackUuid(std::optional<std::string> v) { lockedSet(m_stackUuid, std::move(v)); }
    void cacheAlbumUuid(std::optional<std::string> v) { lockedSet(m_albumUuid, std::move(v)); }
    void cacheAlbumPick(std::optional<std::string> v) { lockedSet(m_albumPick, std::move(v)); }
    void cacheIsExpanded(bool v) { setModelFlagToForFlag(v, kIsExpandedFlag); }

private:
    std::optional<std::string> m_stackUuid;
    std::optional<std::string> m_albumUuid;
    std::optional<std::string> m_albumPick;
};

}  // namespace RM31_
