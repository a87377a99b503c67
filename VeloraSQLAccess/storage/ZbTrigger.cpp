#include "ZbTrigger.h"

inline namespace VEMB_PRISMARA_ {

ZbTrigger::ZbTrigger()
    : _queue(std::make_shared<platform::SerialQueue>("org.velora.prismara.Zb.trigger")), _entries(std::make_shared<Entries>()) {}

void ZbTrigger::registerBlockOnQueueWithKey(std::function<void()> block, std::shared_ptr<platform::Executor> queue,
                                            const platform::Value& key) {
    auto entry = std::make_shared<ZbTriggerEntry>(std::move(block), std::move(queue));
    // The blocks hold the table, not the trigger: a trigger going away still
    // runs what was asked of it.
    _queue->async([entries = _entries, entry, key] { (*entries)[key] = entry; });
}

void ZbTrigger::deregisterBlock(const platform::Value& key) {
    _queue->async([entries = _entries, key] { entries->erase(key); });
}

void ZbTrigger::fire() {
    _queue->async([entries = _entries] {
        for (const auto& e : *entries) e.second->fire();
    });
}

void ZbTrigger::waitUntilIdle() { _queue->barrier(); }

}  // namespace VEMB_PRISMARA_
