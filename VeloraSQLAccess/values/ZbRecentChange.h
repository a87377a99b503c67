#pragma once
// A record of one change of one model.

#include <cstdint>
#include <optional>

#include "Value.h"

inline namespace VEMB_PRISMARA_ {

class ZbRecentChange : public platform::Object {
public:
    // initWithModelId:changeDate: a missing date means now.
    ZbRecentChange(platform::Value modelId, std::optional<platform::Date> changeDate);

    void setModelId(platform::Value modelId) { _modelId = std::move(modelId); }
    const platform::Value& modelId() const { return _modelId; }
    void setMask(uint64_t mask) { _mask = mask; }
    uint64_t mask() const { return _mask; }
    void setChangeDateAsInterval(double interval) { _changeDateAsInterval = interval; }
    double changeDateAsInterval() const { return _changeDateAsInterval; }
    // A missing date keeps the old one.
    void setChangeDate(std::optional<platform::Date> date);
    platform::Date changeDate() const { return platform::Date{_changeDateAsInterval}; }

private:
    platform::Value _modelId;
    uint64_t _mask = 0;
    double _changeDateAsInterval = 0;
};

}  // namespace VEMB_PRISMARA_
