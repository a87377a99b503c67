// A version's test against a stored filter: the filter's compiled select
// evaluated within a list holding only this version.

#include "QNDatabase.h"
#include "QNMultiItemQuery.h"
#include "QNSelect.h"
#include "QNVersion.h"
#include "ZbRidList.h"

inline namespace RM31_ {

bool QNVersion::evaluateFilter(const std::shared_ptr<QNMultiItemQuery>& filter) const {
    if (!filter || !filter->isEnabled()) return true;
    const std::shared_ptr<QNDatabase> database = qnDatabase();
    const std::shared_ptr<QNSelect> select = filter->selectForQueryFromDatabase(database);
    if (!select) return true;
    ZbRidList limit;
    limit.setRid(modelId());
    const std::shared_ptr<ZbRidList> matching = select->matchingVersionIdsLimitedToFromDatabase(&limit, database);
    return matching && !matching->isEmpty();
}

}  // namespace RM31_
