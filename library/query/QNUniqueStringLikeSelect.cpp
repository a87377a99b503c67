#include "QNUniqueStringLikeSelect.h"

#include "QNWhereClause.h"
#include "QNWherePredicate.h"
#include "ZbRidList.h"

inline namespace RM31_ {

QNUniqueStringLikeSelect::QNUniqueStringLikeSelect() {
    setSelectColumn("modelId");
    setTable("QNUniqueString");
}
QNUniqueStringLikeSelect::~QNUniqueStringLikeSelect() = default;

std::shared_ptr<QNUniqueStringLikeSelect> QNUniqueStringLikeSelect::likeSelectForStringWherePredicate(const std::string&,
                                                                                                      const std::shared_ptr<QNWherePredicate>& predicate) {
    return QNSelect::selectFromTableWherePredicate<QNUniqueStringLikeSelect>("modelId", "QNUniqueString", predicate);
}

std::optional<std::string> QNUniqueStringLikeSelect::queryWithBindingValuesBindingVariablesLimitedToFromDatabase(platform::Array& values,
                                                                                                                platform::Dictionary& variables,
                                                                                                                const ZbRidList*,
                                                                                                                const std::shared_ptr<QNDatabase>& database) const {
    return QNSelect::queryWithBindingValuesBindingVariablesLimitedToFromDatabase(values, variables, nullptr, database);
}

std::string QNUniqueStringLikeSelect::descriptionWithIndent(int64_t level) const { return QNSelect::descriptionWithIndent(level); }

}  // namespace RM31_
