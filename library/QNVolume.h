#pragma once
// One row of the QNVolume table, as its table loader fills it.

#include <cstdint>
#include <optional>
#include <string>

#include "QNModel.h"
#include "Value.h"

inline namespace RM31_ {

class QNVolume : public QNModel {
public:
    PLATFORM_DECLARE_CLASS()

    std::optional<std::string> name() const { return lockedGet(m_name); }
    std::optional<std::string> diskUuid() const { return lockedGet(m_diskUuid); }
    std::optional<std::string> label() const { return lockedGet(m_label); }
    bool isOffline() const { return lockedGet(m_isOffline); }
    std::optional<platform::Date> createDate() const override { return lockedGet(m_createDate); }
    std::optional<platform::Date> modDate() const override { return lockedGet(m_modDate); }

    void cacheName(std::optional<std::string> v) { lockedSet(m_name, std::move(v)); }
    void cacheDiskUuid(std::optional<std::string> v) { lockedSet(m_diskUuid, std::move(v)); }
    void cacheLabel(std::optional<std::string> v) { lockedSet(m_label, std::move(v)); }
    void cacheIsOffline(bool v) { lockedSet(m_isOffline, v); }
    void cacheCreateDate(std::optional<platform::Date> v) { lockedSet(m_createDate, std::move(v)); }
    void cacheModDate(std::optional<platform::Date> v) override { lockedSet(m_modDate, std::move(v)); }

private:
    std::optional<std::string> m_name;
    std::optional<std::string> m_diskUuid;
    std::optional<std::string> m_label;
    bool m_isOffline = false;
    std::optional<platform::Date> m_createDate;
    std::optional<platform::Date> m_modDate;
};

}  // namespace RM31_
