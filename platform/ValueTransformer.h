#pragma once
// Named value transformers, as a host process registers them. None is
// registered by this system; a look-up of a name nobody registered answers
// nothing.

#include <memory>
#include <string>
#include <string_view>

#include "Value.h"

namespace platform {

class ValueTransformer {
public:
    virtual ~ValueTransformer() = default;
    virtual Value transformedValue(const Value& value) const = 0;
    // The identity unless a transformer says otherwise.
    virtual Value reverseTransformedValue(const Value& value) const { return value; }

    static std::shared_ptr<ValueTransformer> valueTransformerForName(std::string_view name);
    // nullptr removes the name.
    static void setValueTransformerForName(std::shared_ptr<ValueTransformer> transformer, std::string_view name);
};

}  // namespace platform
