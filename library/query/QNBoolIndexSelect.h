#pragma once
// Flagged and hidden criteria answered from the version table's boolean
// row-id index of the column (or, without one, the admin-data list), without
// SQL: the first predicate holds "isFlagged" or "isHidden" with a comparator
// and a value. Every comparison is answered on the 0/1 value of the flag.

#include "QNSelect.h"

inline namespace RM31_ {

class QNBoolIndexSelect : public QNSelect {
public:
    QN_SELECT_FACTORIES(QNBoolIndexSelect)

    std::shared_ptr<ZbRidList> matchingVersionIdsLimitedToFromDatabase(const ZbRidList* limit, const std::shared_ptr<QNDatabase>& database) const override;
};

}  // namespace RM31_
