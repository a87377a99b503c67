#pragma once
// One queued call of a ZbSelector on a target, run once by its queue.

#include <array>
#include <cstdint>
#include <memory>

#include "ClassDescriptor.h"
#include "Operation.h"
#include "Value.h"

inline namespace VEMB_PRISMARA_ {

class ZbSelector;

class ZbSelectorOperation : public platform::Operation {
public:
    PLATFORM_DECLARE_CLASS()

    // nullptr when the target or the selector is missing.
    static std::shared_ptr<ZbSelectorOperation> initWithTargetSelector(const platform::Value& target, std::shared_ptr<ZbSelector> selector);
    ZbSelectorOperation(platform::Value target, std::shared_ptr<ZbSelector> selector) : _selector(std::move(selector)), _target(std::move(target)) {}

    // Indexes 4 and above are ignored.
    void setArgumentAtIndex(const platform::Value& argument, uint64_t index);
    const std::array<platform::Value, 4>& arguments() const { return _args; }

    // Anything the caller attaches; the operation never reads it.
    void setDelegateContext(platform::Value context) { _delegateContext = std::move(context); }
    const platform::Value& delegateContext() const { return _delegateContext; }

    const std::shared_ptr<ZbSelector>& selector() const { return _selector; }
    const platform::Value& target() const { return _target; }
    // The call's result (true or false for a boolean method); null for a method without result.
    const platform::Value& result() const { return _result; }

    // Calls the method and reports to the selector's delegate; the platform's
    // exceptions are reported as didNotPerformOperation and go no further.
    void main() override;

private:
    std::shared_ptr<ZbSelector> _selector;
    platform::Value _target;
    std::array<platform::Value, 4> _args;
    platform::Value _delegateContext;
    platform::Value _result;
};

}  // namespace VEMB_PRISMARA_
