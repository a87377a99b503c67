#pragma once
// The serial executor under the background queues and the operation base of
// the SQL operations.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Value.h"

inline namespace VEMB_PRISMARA_ {

// Runs blocks one at a time in submission order on one worker thread, started
// on the first block, so a queue that is never used starts no thread.
class ZbSerialRunQueue {
public:
    explicit ZbSerialRunQueue(std::string label);
    // Runs what was submitted, then stops the worker (which may be the caller).
    ~ZbSerialRunQueue();
    ZbSerialRunQueue(const ZbSerialRunQueue&) = delete;
    ZbSerialRunQueue& operator=(const ZbSerialRunQueue&) = delete;
    const std::string& label() const;
    void async(std::function<void()> block);
    // Returns once every block submitted before has run.
    void barrier();
    bool isCurrent() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::thread m_worker;
};

class ZbOperation : public platform::Object {
public:
    virtual void main() {}
};

}  // inline namespace VEMB_PRISMARA_
