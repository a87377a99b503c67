#pragma once
// A value computed once per rendering: the values of a node's statement,
// shared under a name by every predicate of the rendering that binds it.

#include <memory>
#include <string>

#include "Value.h"

inline namespace RM31_ {

class QNSelect;

class QNBindingVariable : public platform::Object {
public:
    // initWithName:forQuery:
    QNBindingVariable(std::string name, std::shared_ptr<QNSelect> query);
    ~QNBindingVariable() override;

    const std::string& variableName() const { return m_variableName; }
    void setVariableQuery(std::shared_ptr<QNSelect> query) { m_variableQuery = std::move(query); }
    const std::shared_ptr<QNSelect>& variableQuery() const { return m_variableQuery; }
    // "$name with query: '...'"
    std::string description() const override;

private:
    std::string m_variableName;
    std::shared_ptr<QNSelect> m_variableQuery;
};

using QNBindingVariablePtr = std::shared_ptr<QNBindingVariable>;

}  // namespace RM31_
