#pragma once
// One block of a trigger and the queue it is fired on.

#include <functional>
#include <memory>

#include "Executor.h"
#include "Value.h"

inline namespace VEMB_PRISMARA_ {

class ZbTriggerEntry : public platform::Object {
public:
    ZbTriggerEntry(std::function<void()> block, std::shared_ptr<platform::Executor> queue)
        : _block(std::move(block)), _queue(std::move(queue)) {}
    // Submits the block to its queue.
    void fire() const;

private:
    std::function<void()> _block;
    std::shared_ptr<platform::Executor> _queue;
};

}  // namespace VEMB_PRISMARA_
