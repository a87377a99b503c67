/*
 * Finds a method by name in the target's class descriptor and calls it at once, or wraps the call
 * in an operation for a queue. The direct forms pack their four arguments into an array and meet
 * in call(), whose empty result they turn into null or false, or ignore. The queued forms meet in
 * queueOperation(), which has the operation built and shown to the delegate before adding it to
 * the queue. Both paths take the argument count from the options, and count none when there are no
 * options.
 */
#include "ZbSelector.h"

#include <span>

#include "ZbFieldTypes.h"
#include "ZbSelectorOperation.h"

inline namespace VEMB_PRISMARA_ {

using platform::Value;

const platform::ClassDescriptor& ZbSelector::staticClass() {
    static const platform::ClassDescriptor& d = platform::ClassBuilder<ZbSelector>("ZbSelector", &platform::Object::staticClass())
                                                    .getter<&ZbSelector::selector>("selector")
                                                    .getter<&ZbSelector::selectorPriority>("selectorPriority")
                                                    .build();
    return d;
}

const platform::Array& ZbSelector::argumentKeys() {
    static const platform::Array keys{Value("arg1"), Value("arg2"), Value("arg3"), Value("arg4"),
                                      Value("arg5"), Value("arg6"), Value("arg7"), Value("arg8")};
    return keys;
}

void ZbSelector::setDelegate(const std::shared_ptr<ZbSelectorDelegate>& delegate) {
    std::lock_guard<std::mutex> guard(m_delegateLock);
    _delegate = delegate;
}

std::shared_ptr<ZbSelectorDelegate> ZbSelector::delegate() const {
    // The same lock as in setDelegate, since a weak_ptr may not be read while another thread
    // assigns it. The answer is null once the delegate is gone, and otherwise keeps it alive while
    // the caller uses it.
    std::lock_guard<std::mutex> guard(m_delegateLock);
    return _delegate.lock();
}

void ZbSelector::asycPerformSelectorOnZbQueueForTarget(const std::shared_ptr<ZbDispatchQueue>& queue, const Value& target) {
    queueOperation(queue, target, Value(), {});
}

void ZbSelector::asycPerformSelectorOnQueueForTarget(const std::shared_ptr<platform::OperationSink>& queue, const Value& target) {
    queueOperation(queue, target, Value(), {});
}

void ZbSelector::queueOperation(const std::shared_ptr<platform::OperationSink>& queue, const Value& target, const Value& first,
                                const platform::Array& additional) {
    if (!queue || target.isNull()) return;
    if (std::shared_ptr<ZbSelectorOperation> op = newSelectorOperationForTargetWithObjectAdditionalObjects(target, first, additional)) {
        queue->addOperation(op);
    }
}

std::shared_ptr<ZbSelectorOperation> ZbSelector::newSelectorOperationForTargetWithObjectAdditionalObjects(const Value& target, const Value& first,
                                                                                                       const platform::Array& additional) {
    if (target.isNull()) return nullptr;
    // shared_from_this needs this selector to be owned by a shared_ptr already; on one built on
    // the stack it throws.
    std::shared_ptr<ZbSelectorOperation> op = ZbSelectorOperation::initWithTargetSelector(target, shared_from_this());
    op->setQueuePriority(selectorPriority());
    uint64_t n = _messageOptions ? _messageOptions->numberOfArguments() : 0;
    if (n >= 1 && !first.isNull()) op->setArgumentAtIndex(first, 0);
    // Slot 0 belongs to `first`, so additional[0] goes to slot 1. With three declared arguments
    // and four additional ones, additional[0] and [1] fill slots 1 and 2 and the rest are dropped.
    for (uint64_t slot = 1; slot < n && slot - 1 < additional.size(); ++slot) {
        const Value& arg = additional[slot - 1];
        if (!arg.isNull()) op->setArgumentAtIndex(arg, slot);
    }
    // Sent last, so the delegate sees the priority and arguments in place, and before
    // queueOperation adds the operation to a queue.
    if (auto d = delegate()) d->willSendOperation(*op);
    return op;
}

std::optional<Value> ZbSelector::call(const Value& target, const Value* args) {
    if (!target.isObject()) return std::nullopt;
    // Looked up on each call by the target's own class, so one selector can serve targets of
    // different classes.
    const platform::Member* m = target.object()->classDescriptor().findMember(_selector);
    if (!m) return std::nullopt;
    uint64_t n = _messageOptions ? _messageOptions->numberOfArguments() : 0;
    // The callers' arrays hold four values; a larger count, which
    // newMessageOptionsForCountReturnType accepts, would make the span below run past their end.
    if (n > 4) return std::nullopt;
    return m->perform(*target.object(), std::span<const Value>(args, static_cast<size_t>(n)));
}

Value ZbSelector::performSelectorOnObjectArg1Arg2Arg3Arg4(const Value& target, const Value& arg1, const Value& arg2, const Value& arg3,
                                                          const Value& arg4) {
    // A null target answers null for the boolean kind too, whereas a target lacking the method
    // answers gKFalse there.
    if (target.isNull()) return Value();
    int32_t kind = _messageOptions ? _messageOptions->returnType() : ZbMessageOptions::kReturnsObject;
    if (kind == ZbMessageOptions::kReturnsNothing) {
        performVoidSelectorOnObjectArg1Arg2Arg3Arg4(target, arg1, arg2, arg3, arg4);
        return Value();
    }
    if (kind == ZbMessageOptions::kReturnsBool) return performBoolSelectorOnObjectArg1Arg2Arg3Arg4(target, arg1, arg2, arg3, arg4) ? gKTrue : gKFalse;
    return performIdSelectorOnObjectArg1Arg2Arg3Arg4(target, arg1, arg2, arg3, arg4);
}

Value ZbSelector::performIdSelectorOnObjectArg1Arg2Arg3Arg4(const Value& target, const Value& arg1, const Value& arg2, const Value& arg3,
                                                            const Value& arg4) {
    const Value args[4] = {arg1, arg2, arg3, arg4};
    return call(target, args).value_or(Value());
}

bool ZbSelector::performBoolSelectorOnObjectArg1Arg2Arg3Arg4(const Value& target, const Value& arg1, const Value& arg2, const Value& arg3,
                                                             const Value& arg4) {
    const Value args[4] = {arg1, arg2, arg3, arg4};
    return call(target, args).value_or(Value(false)).boolValue();
}

void ZbSelector::performVoidSelectorOnObjectArg1Arg2Arg3Arg4(const Value& target, const Value& arg1, const Value& arg2, const Value& arg3,
                                                             const Value& arg4) {
    const Value args[4] = {arg1, arg2, arg3, arg4};
    call(target, args);
}

std::string ZbSelector::description() const {
    return "<" + classDescriptor().name() + ": " + platform::addressText(this) + "> " + _selector;
}

}  // namespace VEMB_PRISMARA_
