#pragma once
// A serial queue of blocks with a count of blocks not yet finished and a wait
// for every block queued so far. Width is always 1.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "Value.h"
#include "ZbQueueSupport.h"

inline namespace VEMB_PRISMARA_ {

class ZbDispatchQueue : public platform::Object, public std::enable_shared_from_this<ZbDispatchQueue> {
public:
    using Block = std::function<void()>;

    static std::shared_ptr<ZbDispatchQueue> init();
    ~ZbDispatchQueue() override;

    const std::shared_ptr<ZbSerialRunQueue>& runQueue() const { return _runQueue; }
    void setMaxConcurrentOperationCount(int64_t) {}
    int64_t maxConcurrentOperationCount() const { return 1; }
    void waitUntilAllOperationsAreFinished();
    virtual void addBlock(Block block);
    void addOperation(std::shared_ptr<ZbOperation> operation);
    uint64_t count() const { return static_cast<uint64_t>(_count.load()); }

protected:
    ZbDispatchQueue();
    // The inherited addBlock:, for subclasses that hold blocks back.
    void submitBlock(Block block);

private:
    std::shared_ptr<ZbSerialRunQueue> _runQueue;
    std::atomic<int32_t> _count{0};
};

}  // inline namespace VEMB_PRISMARA_
