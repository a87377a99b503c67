#pragma once
// Blocks registered under keys and fired together, each on its own queue.
// Every change and every firing runs in order on the trigger's private
// serial queue, so registering, deregistering and firing may come from any
// thread.

#include <functional>
#include <memory>
#include <unordered_map>

#include "Executor.h"
#include "SerialQueue.h"
#include "Value.h"
#include "ZbTriggerEntry.h"

inline namespace VEMB_PRISMARA_ {

class ZbTrigger : public platform::Object {
public:
    ZbTrigger();
    ZbTrigger(const ZbTrigger&) = delete;
    ZbTrigger& operator=(const ZbTrigger&) = delete;

    // Replaces an entry under the same key.
    void registerBlockOnQueueWithKey(std::function<void()> block, std::shared_ptr<platform::Executor> queue, const platform::Value& key);
    // Removes the entry of the key.
    void deregisterBlock(const platform::Value& key);
    // Submits every block to its queue, in no particular order.
    void fire();
    // For tests: returns once every change and firing asked for so far has run.
    void waitUntilIdle();

    using Entries = std::unordered_map<platform::Value, std::shared_ptr<ZbTriggerEntry>, platform::ValueHash>;

private:
    std::shared_ptr<platform::SerialQueue> _queue;
    std::shared_ptr<Entries> _entries;  // touched only on _queue
};

}  // namespace VEMB_PRISMARA_
