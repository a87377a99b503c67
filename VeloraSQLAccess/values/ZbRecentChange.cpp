/*
 * Stores the date as plain seconds, so an absent date is settled on arrival: the constructor reads
 * the clock, the setter changes nothing.
 */
#include "ZbRecentChange.h"

#include "DateTime.h"

inline namespace VEMB_PRISMARA_ {

ZbRecentChange::ZbRecentChange(platform::Value modelId, std::optional<platform::Date> changeDate)
    : _modelId(std::move(modelId)), _changeDateAsInterval(changeDate ? changeDate->seconds : platform::now().seconds) {}

void ZbRecentChange::setChangeDate(std::optional<platform::Date> date) {
    if (date) _changeDateAsInterval = date->seconds;
}

}  // namespace VEMB_PRISMARA_
