#pragma once
// The connection's background write queue. A waiter can hold back blocks added
// while it waits, so it waits only for the blocks queued before it began.

#include <memory>
#include <optional>
#include <vector>

#include "ThreadSafety.h"
#include "ZbDispatchQueue.h"

inline namespace VEMB_PRISMARA_ {

class ZbBlockQueue : public ZbDispatchQueue {
public:
    static std::shared_ptr<ZbBlockQueue> init();

    void waitForOutstandingOperations() { waitForOutstandingBlocks(); }
    void waitForOutstandingBlocks();
    void waitUntilAllBlocksAreFinished() { waitUntilAllOperationsAreFinished(); }
    uint64_t blockedCount();
    // Whether a waiter is holding back new blocks right now.
    bool holdsBlocks();
    void addBlock(Block block) override;

private:
    ZbBlockQueue() = default;
    // One waiter at a time holds new blocks back.
    platform::Mutex _waitLock ACQUIRED_BEFORE(_addLock);
    platform::Mutex _addLock;
    std::optional<std::vector<Block>> _blockedAdds GUARDED_BY(_addLock);
};

}  // inline namespace VEMB_PRISMARA_
