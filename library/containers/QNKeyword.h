#pragma once
// One row of the QNKeyword table, as its table loader fills it.

#include <cstdint>
#include <optional>
#include <string>

#include "QNModel.h"
#include "Value.h"

inline namespace RM31_ {

class QNKeyword : public QNModel {
public:
    PLATFORM_DECLARE_CLASS()

    static constexpr uint32_t kHasChildrenFlag = 0x1000;

    std::optional<std::string> name() const { return lockedGet(m_name); }
    platform::Value parentId() const { return lockedGet(m_parentId); }
    bool hasChildren() const { return modelFlagForFlag(kHasChildrenFlag); }
    std::optional<std::string> shortcut() const { return lockedGet(m_shortcut); }

    void cacheName(std::optional<std::string> v) { lockedSet(m_name, std::move(v)); }
    void cacheParentId(platform::Value v) { lockedSet(m_parentId, std::move(v)); }
    void cacheHasChildren(bool v) { setModelFlagToForFlag(v, kHasChildrenFlag); }
    void cacheShortcut(std::optional<std::string> v) { lockedSet(m_shortcut, std::move(v)); }

private:
    std::optional<std::string> m_name;
    platform::Value m_parentId;
    std::optional<std::string> m_shortcut;
};

}  // namespace RM31_
