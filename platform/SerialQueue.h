#pragma once
// A serial queue in place of a libdispatch one: blocks run one at a time, in
// submission order, on one worker thread started on first use.

#include <functional>
#include <memory>
#include <string>

#include "Executor.h"

namespace platform {

class SerialQueue : public Executor {
public:
    explicit SerialQueue(std::string label);
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;
    // Runs every block already submitted, then stops the worker. Safe to run
    // from a block of this queue (the worker then finishes on its own).
    ~SerialQueue() override;

    const std::string& label() const;

    // An exception a block throws is caught and written to the system log;
    // later blocks still run.
    void async(std::function<void()> block) override;

    // Runs the block on the calling thread once every block submitted before
    // has run, with no block of this queue running meanwhile. The block's
    // exceptions reach the caller. Called from this queue itself, the block
    // runs at once (waiting would wait for itself) and a line is logged.
    void sync(const std::function<void()>& block);

    // Returns once every block submitted before has run; at once when nothing
    // was ever submitted. Called from this queue itself it returns at once
    // and logs a line.
    void barrier();

    // Whether the calling thread is running a block of this queue (also
    // inside sync on that thread).
    bool isCurrent() const;
    // Whether the worker thread has been started.
    bool hasStarted() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace platform
