#pragma once
// The versions whose uuid is among the values of an inner statement (its
// column, table and where clause); evaluated as a plain node.

#include "QNSelect.h"

inline namespace RM31_ {

class QNVersionUuidSelect : public QNSelect {
public:
    QN_SELECT_FACTORIES(QNVersionUuidSelect)

    std::optional<std::string> queryWithBindingValuesBindingVariablesLimitedToFromDatabase(platform::Array& values, platform::Dictionary& variables,
                                                                                          const ZbRidList* limit,
                                                                                          const std::shared_ptr<QNDatabase>& database) const override;
    std::string descriptionWithIndent(int64_t level) const override;
};

}  // namespace RM31_
