#include "QNPlaceNameSelect.h"

#include "QNWhereClause.h"
#include "QNWherePredicate.h"
#include "ZbRidList.h"

inline namespace RM31_ {

QNPlaceNameSelect::QNPlaceNameSelect() { setTable("QNPlaceForVersion"); }
QNPlaceNameSelect::~QNPlaceNameSelect() = default;

QNSelectPtr QNPlaceNameSelect::selectForQualifierFirstValue(int64_t, const platform::Value&) { return nullptr; }

std::optional<std::string> QNPlaceNameSelect::queryWithBindingValuesBindingVariablesLimitedToFromDatabase(platform::Array&, platform::Dictionary&, const ZbRidList*,
                                                                                        const std::shared_ptr<QNDatabase>&) const {
    return std::nullopt;
}

std::string QNPlaceNameSelect::descriptionWithIndent(int64_t level) const { return QNSelect::descriptionWithIndent(level); }

}  // namespace RM31_

inline namespace RM31_ {
std::shared_ptr<QNPlaceNameSelect> QNPlaceNameSelect::selectPlaceNamesLike(const std::shared_ptr<QNWherePredicate>&) { return nullptr; }
QNSelectPtr QNPlaceNameSelect::versionIdsForPlaceIdsSelect() { return nullptr; }
}  // namespace RM31_
