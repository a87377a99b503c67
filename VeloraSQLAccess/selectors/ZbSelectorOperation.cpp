/*
 * Runs one method call on a target with up to four arguments and tells the selector's delegate how
 * it went. The selector's message options decide which of three perform calls main() makes, and so
 * what ends up in the result. Arguments have to be set before main() runs, because it reads all
 * four slots as they stand.
 */
#include "ZbSelectorOperation.h"

#include "Exception.h"
#include "ZbFieldTypes.h"
#include "ZbSelector.h"

inline namespace VEMB_PRISMARA_ {

using platform::Value;

const platform::ClassDescriptor& ZbSelectorOperation::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<ZbSelectorOperation>("ZbSelectorOperation", &platform::Operation::staticClass())
            .getter<&ZbSelectorOperation::result>("result")
            .getter<&ZbSelectorOperation::delegateContext>("delegateContext")
            .build();
    return d;
}

std::shared_ptr<ZbSelectorOperation> ZbSelectorOperation::initWithTargetSelector(const Value& target, std::shared_ptr<ZbSelector> selector) {
    if (target.isNull() || !selector) return nullptr;
    return std::make_shared<ZbSelectorOperation>(target, std::move(selector));
}

void ZbSelectorOperation::setArgumentAtIndex(const Value& argument, uint64_t index) {
    if (index < _args.size()) _args[index] = argument;
}

void ZbSelectorOperation::main() {
    // Fetched once, so every report of this run goes to the same delegate, which the local pointer
    // keeps alive until the end.
    std::shared_ptr<ZbSelectorDelegate> delegate = _selector->delegate();
    try {
        const auto& options = _selector->messageOptions();
        // Without message options the method is taken to return an object.
        int32_t kind = options ? options->returnType() : ZbMessageOptions::kReturnsObject;
        if (delegate) delegate->willPerformOperation(*this);
        // Nothing is assigned to _result on this path, so it stays null.
        if (kind == ZbMessageOptions::kReturnsNothing) {
            _selector->performVoidSelectorOnObjectArg1Arg2Arg3Arg4(_target, _args[0], _args[1], _args[2], _args[3]);
        } else if (kind == ZbMessageOptions::kReturnsBool) {
            _result = _selector->performBoolSelectorOnObjectArg1Arg2Arg3Arg4(_target, _args[0], _args[1], _args[2], _args[3]) ? gKTrue : gKFalse;
        } else {
            _result = _selector->performIdSelectorOnObjectArg1Arg2Arg3Arg4(_target, _args[0], _args[1], _args[2], _args[3]);
        }
        if (delegate) delegate->didPerformOperation(*this);
    } catch (const platform::Exception&) {
        if (delegate) delegate->didNotPerformOperation(*this);
    }
}

}  // namespace VEMB_PRISMARA_
