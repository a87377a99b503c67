#include "QNRatingSelect.h"

#include "ZbRidList.h"

inline namespace RM31_ {

std::shared_ptr<ZbRidList> QNRatingSelect::matchingVersionIdsLimitedToFromDatabase(const ZbRidList* limit, const std::shared_ptr<QNDatabase>& database) const {
    return QNSelect::matchingVersionIdsLimitedToFromDatabase(limit, database);
}

}  // namespace RM31_
