#include "SerialQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "QueueSupport.h"
#include "SystemLog.h"

namespace platform {

namespace qs = queue_support;

// Shared by the queue object and its worker, so a worker left running by a
// queue destroyed from its own block still has what it needs.
struct SerialQueue::State {
    explicit State(std::string l) : label(std::move(l)) {}
    const std::string label;
    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> blocks;
    std::thread worker;
    bool started = false;  // never a second worker, even while the queue is being destroyed
    bool stopping = false;

    static void run(const std::shared_ptr<State>& self) {
        qs::nameThread(self->label);
        qs::CurrentScope current(self.get());
        std::unique_lock<std::mutex> guard(self->lock);
        for (;;) {
            self->wake.wait(guard, [&] { return self->stopping || !self->blocks.empty(); });
            if (self->blocks.empty()) return;  // stopping, and everything has run
            std::function<void()> block = std::move(self->blocks.front());
            self->blocks.pop_front();
            guard.unlock();
            qs::runLogged(self->label, block);
            block = nullptr;  // release what the block holds before taking the lock
            guard.lock();
        }
    }

    // Under the lock.
    void startWorkerLocked(const std::shared_ptr<State>& self) {
        if (started) return;
        started = true;
        worker = std::thread([self] { run(self); });
    }
};

SerialQueue::SerialQueue(std::string label) : m_state(std::make_shared<State>(std::move(label))) {}

SerialQueue::~SerialQueue() {
    std::thread worker;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->stopping = true;
        worker = std::move(m_state->worker);
    }
    m_state->wake.notify_all();
    if (!worker.joinable()) return;
    if (worker.get_id() == std::this_thread::get_id()) {
        worker.detach();  // destroyed from its own block: the worker drains and ends by itself
    } else {
        worker.join();
    }
}

const std::string& SerialQueue::label() const { return m_state->label; }

void SerialQueue::async(std::function<void()> block) {
    if (!block) return;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->blocks.push_back(std::move(block));
        m_state->startWorkerLocked(m_state);
    }
    m_state->wake.notify_one();
}

namespace {
struct Rendezvous {
    std::mutex lock;
    std::condition_variable changed;
    bool arrived = false;
    bool done = false;
};
}  // namespace

void SerialQueue::sync(const std::function<void()>& block) {
    if (isCurrent()) {
        systemLogf("Queue %s: sync called from the queue itself; running the block at once", m_state->label.c_str());
        if (block) block();
        return;
    }
    // The worker reaches a marker block and holds there while the caller runs
    // the block, so it runs after everything before it and alone.
    auto r = std::make_shared<Rendezvous>();
    async([r] {
        std::unique_lock<std::mutex> guard(r->lock);
        r->arrived = true;
        r->changed.notify_all();
        r->changed.wait(guard, [&] { return r->done; });
    });
    {
        std::unique_lock<std::mutex> guard(r->lock);
        r->changed.wait(guard, [&] { return r->arrived; });
    }
    struct Release {
        Rendezvous& r;
        ~Release() {
            std::lock_guard<std::mutex> guard(r.lock);
            r.done = true;
            r.changed.notify_all();
        }
    } release{*r};
    qs::CurrentScope current(m_state.get());
    if (block) block();
}

void SerialQueue::barrier() {
    if (isCurrent()) {
        systemLogf("Queue %s: barrier called from the queue itself; not waiting", m_state->label.c_str());
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        if (!m_state->started) return;  // nothing was ever submitted
    }
    sync(nullptr);
}

bool SerialQueue::isCurrent() const { return qs::isCurrent(m_state.get()); }

bool SerialQueue::hasStarted() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->started;
}

}  // namespace platform
