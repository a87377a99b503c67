#pragma once
// The connection's background write queue. A waiter can hold back blocks added
// while it waits, so it waits only for the blocks queued before it began.

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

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
    std::mutex _addLock;
    std::mutex _waitLock;
    std::optional<std::vector<Block>> _blockedAdds;
};

}  // inline namespace VEMB_PRISMARA_
