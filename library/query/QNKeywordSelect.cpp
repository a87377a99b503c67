#include "QNKeywordSelect.h"

#include "QNMultiItemQuery.h"
#include "QNWhereClause.h"
#include "QNWherePredicate.h"
#include "ZbRidList.h"

inline namespace RM31_ {

QNKeywordSelect::QNKeywordSelect() { setTable("QNKeyword"); }
QNKeywordSelect::~QNKeywordSelect() = default;

std::shared_ptr<QNKeywordSelect> QNKeywordSelect::selectFromFilter(const QNMultiItemQuery&) { return nullptr; }
QNSelectPtr QNKeywordSelect::selectForQualifierFirstValue(int64_t, const platform::Value&) { return nullptr; }
std::shared_ptr<QNKeywordSelect> QNKeywordSelect::selectKeywordsLike(const std::shared_ptr<QNWherePredicate>&) { return nullptr; }
void QNKeywordSelect::setQueriesForMatchType(int32_t) {}

std::optional<std::string> QNKeywordSelect::queryWithBindingValuesBindingVariablesLimitedToFromDatabase(platform::Array& values, platform::Dictionary& variables,
                                                                                                       const ZbRidList*,
                                                                                                       const std::shared_ptr<QNDatabase>& database) const {
    bool resolved = false;
    return render(values, variables, database, &resolved);
}

std::optional<std::string> QNKeywordSelect::render(platform::Array&, platform::Dictionary&, const std::shared_ptr<QNDatabase>&, bool* resolved) const {
    *resolved = false;
    return std::nullopt;
}

std::shared_ptr<ZbRidList> QNKeywordSelect::matchingVersionIdsLimitedToFromDatabase(const ZbRidList*, const std::shared_ptr<QNDatabase>&) const {
    return std::make_shared<ZbRidList>();
}

std::string QNKeywordSelect::descriptionWithIndent(int64_t level) const { return QNSelect::descriptionWithIndent(level); }

}  // namespace RM31_
