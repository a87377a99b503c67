#include "QNBoolIndexSelect.h"

#include "ZbRidList.h"

inline namespace RM31_ {

std::shared_ptr<ZbRidList> QNBoolIndexSelect::matchingVersionIdsLimitedToFromDatabase(const ZbRidList*, const std::shared_ptr<QNDatabase>&) const {
    return std::make_shared<ZbRidList>();
}

}  // namespace RM31_
