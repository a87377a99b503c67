#pragma once
// Calls a method named at run time, with up to four object arguments, on a
// target: at once, or as an operation on a queue that reports to a delegate.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ClassDescriptor.h"
#include "Operation.h"
#include "Value.h"
#include "ZbDispatchQueue.h"
#include "ZbMessageOptions.h"

inline namespace VEMB_PRISMARA_ {

class ZbSelectorOperation;

// What a selector's operations report. willSendOperation is optional (it does
// nothing unless overridden); the other three come as a set.
class ZbSelectorDelegate {
public:
    virtual ~ZbSelectorDelegate() = default;
    virtual void willSendOperation(ZbSelectorOperation& operation) { (void)operation; }
    virtual void willPerformOperation(ZbSelectorOperation& operation) = 0;
    virtual void didPerformOperation(ZbSelectorOperation& operation) = 0;
    virtual void didNotPerformOperation(ZbSelectorOperation& operation) = 0;
};

class ZbSelector : public platform::Object, public std::enable_shared_from_this<ZbSelector> {
public:
    PLATFORM_DECLARE_CLASS()

    // Keeps the method name and the options (usually a shared instance).
    ZbSelector(std::string selector, std::shared_ptr<ZbMessageOptions> messageOptions)
        : _selector(std::move(selector)), _messageOptions(std::move(messageOptions)) {}
    static std::shared_ptr<ZbSelector> initWithSelectorMessageOptions(std::string selector, std::shared_ptr<ZbMessageOptions> messageOptions) {
        return std::make_shared<ZbSelector>(std::move(selector), std::move(messageOptions));
    }

    void setSelectorPriority(int64_t priority) { _selectorPriority.store(priority, std::memory_order_relaxed); }
    int64_t selectorPriority() const { return _selectorPriority.load(std::memory_order_relaxed); }
    // Kept without owning it.
    void setDelegate(const std::shared_ptr<ZbSelectorDelegate>& delegate);
    std::shared_ptr<ZbSelectorDelegate> delegate() const;

    // Queue an operation for the target; nothing when the queue or the target is missing.
    void asycPerformSelectorOnZbQueueForTarget(const std::shared_ptr<ZbDispatchQueue>& queue, const platform::Value& target);
    void asycPerformSelectorOnQueueForTarget(const std::shared_ptr<platform::OperationSink>& queue, const platform::Value& target);
    template <class... V>
    void asycPerformSelectorOnZbQueueForTargetWithObjects(const std::shared_ptr<ZbDispatchQueue>& queue, const platform::Value& target,
                                                          const platform::Value& first, const V&... further) {
        queueOperation(queue, target, first, platform::Array{platform::Value(further)...});
    }
    template <class... V>
    void asycPerformSelectorOnQueueForTargetWithObjects(const std::shared_ptr<platform::OperationSink>& queue, const platform::Value& target,
                                                        const platform::Value& first, const V&... further) {
        queueOperation(queue, target, first, platform::Array{platform::Value(further)...});
    }

    // A new operation for the target with the arguments the options declare
    // (a null argument leaves its slot empty); nullptr for a null target.
    std::shared_ptr<ZbSelectorOperation> newSelectorOperationForTargetWithObjectAdditionalObjects(const platform::Value& target, const platform::Value& first,
                                                                                               const platform::Array& additional);

    // By the options' kind of result: nothing (answers null), a boolean, or an object.
    platform::Value performSelectorOnObjectArg1Arg2Arg3Arg4(const platform::Value& target, const platform::Value& arg1 = {},
                                                            const platform::Value& arg2 = {}, const platform::Value& arg3 = {},
                                                            const platform::Value& arg4 = {});
    // A target that lacks the method answers null, false or nothing.
    platform::Value performIdSelectorOnObjectArg1Arg2Arg3Arg4(const platform::Value& target, const platform::Value& arg1 = {},
                                                              const platform::Value& arg2 = {}, const platform::Value& arg3 = {},
                                                              const platform::Value& arg4 = {});
    bool performBoolSelectorOnObjectArg1Arg2Arg3Arg4(const platform::Value& target, const platform::Value& arg1 = {},
                                                     const platform::Value& arg2 = {}, const platform::Value& arg3 = {},
                                                     const platform::Value& arg4 = {});
    void performVoidSelectorOnObjectArg1Arg2Arg3Arg4(const platform::Value& target, const platform::Value& arg1 = {},
                                                     const platform::Value& arg2 = {}, const platform::Value& arg3 = {},
                                                     const platform::Value& arg4 = {});

    std::string description() const override;
    const std::shared_ptr<ZbMessageOptions>& messageOptions() const { return _messageOptions; }
    const std::string& selector() const { return _selector; }

    // "arg1" to "arg8".
    static const platform::Array& argumentKeys();

private:
    std::string _selector;
    std::shared_ptr<ZbMessageOptions> _messageOptions;
    std::atomic<int64_t> _selectorPriority{0};
    mutable std::mutex m_delegateLock;
    std::weak_ptr<ZbSelectorDelegate> _delegate;

    // Both queue forms: a ZbDispatchQueue accepts operations like any other queue.
    void queueOperation(const std::shared_ptr<platform::OperationSink>& queue, const platform::Value& target, const platform::Value& first,
                        const platform::Array& additional);
    // The result of the call; nothing when the target lacks the method or the options declare more than four arguments.
    std::optional<platform::Value> call(const platform::Value& target, const platform::Value* args);
};

}  // namespace VEMB_PRISMARA_
