#include "QNPropertySelect.h"

#include "QNWhereClause.h"
#include "QNWherePredicate.h"
#include "ZbRidList.h"

inline namespace RM31_ {

QNPropertySelect::QNPropertySelect() { setSelectColumn("versionId"); }
QNPropertySelect::~QNPropertySelect() = default;

QNSelectPtr QNPropertySelect::selectFromPropertyKeyPathQualifierFirstValueSecondValue(const std::string&, int64_t, const platform::Value&,
                                                                                       const platform::Value&) {
    return nullptr;
}

std::shared_ptr<QNPropertySelect> QNPropertySelect::selectFromPropertyKeyPathWherePredicate(const std::string& keyPath,
                                                                                            const std::shared_ptr<QNWherePredicate>& predicate) {
    return selectFromPropertyKeyPathWhere(keyPath, clauseForPredicate(predicate));
}

std::shared_ptr<QNPropertySelect> QNPropertySelect::selectFromPropertyKeyPathWhere(const std::string& keyPath, std::shared_ptr<QNWhereClause> whereClause) {
    auto node = QNSelect::selectFromTableWhere<QNPropertySelect>("versionId", std::string(), std::move(whereClause));
    node->setPropertyKeyPath(keyPath);
    return node;
}

void QNPropertySelect::setPropertyKeyPath(const std::string& keyPath) { m_propertyKeyPath = keyPath; }

std::string QNPropertySelect::propertyKeyRestriction() const { return "(propertyKey=?)"; }

std::optional<std::string> QNPropertySelect::queryWithBindingValuesBindingVariablesLimitedToFromDatabase(platform::Array& values,
                                                                                                        platform::Dictionary& variables,
                                                                                                        const ZbRidList* limit,
                                                                                                        const std::shared_ptr<QNDatabase>& database) const {
    return QNSelect::queryWithBindingValuesBindingVariablesLimitedToFromDatabase(values, variables, limit, database);
}

std::string QNPropertySelect::descriptionWithIndent(int64_t level) const { return QNSelect::descriptionWithIndent(level); }

}  // namespace RM31_
