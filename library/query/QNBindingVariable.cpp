/*
 * Pairs a variable name with the statement that supplies its values, and describes the pair,
 * printing "(null)" when no statement is set.
 */
#include "QNBindingVariable.h"

#include "QNSelect.h"

inline namespace RM31_ {

QNBindingVariable::QNBindingVariable(std::string name, std::shared_ptr<QNSelect> query) : m_variableName(std::move(name)), m_variableQuery(std::move(query)) {}

QNBindingVariable::~QNBindingVariable() = default;

std::string QNBindingVariable::description() const {
    return "$" + m_variableName + " with query: '" + (m_variableQuery ? m_variableQuery->description() : std::string("(null)")) + "'";
}

}  // namespace RM31_
