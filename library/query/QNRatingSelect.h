#pragma once
// Rating criteria answered from the rating index's lists, without SQL: the
// first predicate of the where clause holds "mainRating" with a comparator
// and a value, or a range of two values.

#include "QNSelect.h"

inline namespace RM31_ {

class QNRatingSelect : public QNSelect {
public:
    QN_SELECT_FACTORIES(QNRatingSelect)

    std::shared_ptr<ZbRidList> matchingVersionIdsLimitedToFromDatabase(const ZbRidList* limit, const std::shared_ptr<QNDatabase>& database) const override;
};

}  // namespace RM31_
