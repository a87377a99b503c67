/*
 * Adds a gate in front of the serial queue: while a waiter is active, new blocks collect in
 * _blockedAdds instead of being submitted. _addLock guards the gate, and _waitLock admits one
 * waiter at a time.
 */
#include "ZbBlockQueue.h"

inline namespace VEMB_PRISMARA_ {

std::shared_ptr<ZbBlockQueue> ZbBlockQueue::init() { return std::shared_ptr<ZbBlockQueue>(new ZbBlockQueue()); }

void ZbBlockQueue::addBlock(Block block) {
    if (!block) return;
    platform::LockGuard<platform::Mutex> guard(_addLock);
    if (_blockedAdds) {
        _blockedAdds->push_back(std::move(block));
    } else {
        submitBlock(std::move(block));
    }
}

void ZbBlockQueue::waitForOutstandingBlocks() {
    std::vector<Block> held;
    // A second waiter's emplace() would otherwise discard the blocks held for the first.
    platform::LockGuard<platform::Mutex> waitGuard(_waitLock);
    {
        platform::LockGuard<platform::Mutex> guard(_addLock);
        _blockedAdds.emplace();
    }
    // Runs without _addLock, so other threads can go on adding blocks.
    waitUntilAllBlocksAreFinished();
    platform::LockGuard<platform::Mutex> guard(_addLock);
    held = std::move(*_blockedAdds);
    _blockedAdds.reset();
    // Submitted in order under _addLock, so no newer block can overtake them.
    for (Block& b : held) submitBlock(std::move(b));
}

uint64_t ZbBlockQueue::blockedCount() {
    platform::LockGuard<platform::Mutex> guard(_addLock);
    return _blockedAdds ? _blockedAdds->size() : 0;
}

bool ZbBlockQueue::holdsBlocks() {
    platform::LockGuard<platform::Mutex> guard(_addLock);
    return _blockedAdds.has_value();
}

}  // inline namespace VEMB_PRISMARA_
