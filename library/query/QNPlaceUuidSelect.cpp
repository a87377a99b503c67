#include "QNPlaceUuidSelect.h"

#include "QNWhereClause.h"
#include "QNWherePredicate.h"
#include "ZbRidList.h"

inline namespace RM31_ {

QNPlaceUuidSelect::QNPlaceUuidSelect() { setTable("QNPlaceForVersion"); }
QNPlaceUuidSelect::~QNPlaceUuidSelect() = default;

QNSelectPtr QNPlaceUuidSelect::selectForQualifierFirstValue(int64_t, const platform::Value&) { return nullptr; }

std::optional<std::string> QNPlaceUuidSelect::queryWithBindingValuesBindingVariablesLimitedToFromDatabase(platform::Array&, platform::Dictionary&, const ZbRidList*,
                                                                                        const std::shared_ptr<QNDatabase>&) const {
    return std::nullopt;
}

std::string QNPlaceUuidSelect::descriptionWithIndent(int64_t level) const { return QNSelect::descriptionWithIndent(level); }

}  // namespace RM31_

inline namespace RM31_ {
std::shared_ptr<QNPlaceUuidSelect> QNPlaceUuidSelect::selectPlacesForPlaceUuids(const platform::Array&) { return nullptr; }
}  // namespace RM31_
