#pragma once
// The versions whose value in one of their own columns is among the values
// of an inner statement (its column, table and where clause); evaluated as a
// plain node. The subclasses name the version column.

#include <string>

#include "QNSelect.h"

inline namespace RM31_ {

class QNVersionColumnInSelect : public QNSelect {
public:
    // The column of QNVersion matched against the inner statement.
    const std::string& versionColumn() const { return m_versionColumn; }

    std::optional<std::string> queryWithBindingValuesBindingVariablesLimitedToFromDatabase(platform::Array& values, platform::Dictionary& variables,
                                                                                          const ZbRidList* limit,
                                                                                          const std::shared_ptr<QNDatabase>& database) const override;
    std::string descriptionWithIndent(int64_t level) const override;

protected:
    explicit QNVersionColumnInSelect(std::string versionColumn) : m_versionColumn(std::move(versionColumn)) {}

private:
    std::string m_versionColumn;
};

}  // namespace RM31_
