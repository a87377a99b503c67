#include "QNPropertySelectGroup.h"

#include "ZbRidList.h"

inline namespace RM31_ {

QNPropertySelectGroup::QNPropertySelectGroup() = default;
QNPropertySelectGroup::~QNPropertySelectGroup() = default;

std::shared_ptr<ZbRidList> QNPropertySelectGroup::matchingVersionIdsLimitedToFromDatabase(const ZbRidList*, const std::shared_ptr<QNDatabase>&) const {
    return std::make_shared<ZbRidList>();
}

std::string QNPropertySelectGroup::descriptionWithIndent(int64_t level) const { return QNSelectGroup::descriptionWithIndent(level); }

}  // namespace RM31_
