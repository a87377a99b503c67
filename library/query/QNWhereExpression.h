#pragma once
// What a where clause holds: a predicate or a nested clause. Each renders
// its SQL text and appends its values to the binding array in the order of
// its placeholders.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Value.h"

inline namespace RM31_ {

class QNDatabase;

class QNWhereExpression : public platform::Object {
public:
    // Text or nothing; `values` gets the values of the placeholders written,
    // `variables` is shared by every predicate of one rendering.
    virtual std::optional<std::string> queryWithBindingValuesBindingVariablesFromDatabase(platform::Array& values, platform::Dictionary& variables,
                                                                                         const std::shared_ptr<QNDatabase>& database) const = 0;
    virtual std::string descriptionWithIndent(int64_t level) const = 0;
    std::string description() const override { return descriptionWithIndent(0); }
};

using QNWhereExpressionPtr = std::shared_ptr<QNWhereExpression>;

}  // namespace RM31_
