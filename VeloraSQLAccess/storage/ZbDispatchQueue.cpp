/*
 * Passes blocks to a serial run queue and counts those not yet finished. Both addBlock and
 * addOperation end in submitBlock, which raises the count before the hand-over, so a waiter that
 * sees zero has nothing left to wait for.
 */
#include "ZbDispatchQueue.h"

inline namespace VEMB_PRISMARA_ {

ZbDispatchQueue::ZbDispatchQueue() : _runQueue(std::make_shared<ZbSerialRunQueue>("org.velora.prismara.Zb.ZbDispatchQueue")) {}

ZbDispatchQueue::~ZbDispatchQueue() = default;

std::shared_ptr<ZbDispatchQueue> ZbDispatchQueue::init() { return std::shared_ptr<ZbDispatchQueue>(new ZbDispatchQueue()); }

void ZbDispatchQueue::waitUntilAllOperationsAreFinished() {
    if (_count.load() == 0) return;
    _runQueue->barrier();
}

void ZbDispatchQueue::addBlock(Block block) { submitBlock(std::move(block)); }

void ZbDispatchQueue::submitBlock(Block block) {
    if (!block) return;
    _count.fetch_add(1);
    // The captured pointer keeps the queue alive until the block has run. It requires the queue to
    // be owned by a shared_ptr, as init() arranges.
    std::shared_ptr<ZbDispatchQueue> self = shared_from_this();
    _runQueue->async([self, block = std::move(block)] {
        // The count drops however the block ends.
        struct Done {
            ZbDispatchQueue* q;
            ~Done() { q->_count.fetch_sub(1); }
        } done{self.get()};
        block();
    });
}

void ZbDispatchQueue::addOperation(std::shared_ptr<ZbOperation> operation) {
    if (!operation) return;
    // Goes through the virtual addBlock, so a subclass that holds blocks back holds operations
    // back too.
    addBlock([operation] { operation->main(); });
}

}  // inline namespace VEMB_PRISMARA_
