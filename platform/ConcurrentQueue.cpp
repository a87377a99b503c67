/*
 * Runs submitted blocks on a bounded set of threads that share one State: a lock, a deque of
 * pending blocks and a count of idle workers. Submitting queues a block and starts a worker only
 * when the idle ones cannot cover the backlog; workers then loop, taking blocks from the front.
 * Destruction raises a stopping flag, and workers leave once the deque is empty.
 */
#include "ConcurrentQueue.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "QueueSupport.h"

namespace platform {

namespace qs = queue_support;

struct ConcurrentQueue::State {
    // A width of 0 is raised to 1, since with no worker allowed a block would never run.
    State(std::string l, unsigned w, int n) : label(std::move(l)), width(std::max(1u, w)), niceness(n) {}
    const std::string label;
    const unsigned width;
    const int niceness;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> blocks;
    std::vector<std::thread> workers;
    unsigned idle = 0;
    bool stopping = false;

    static void run(const std::shared_ptr<State>& self) {
        qs::nameThread(self->label);
        if (self->niceness > 0) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), self->niceness);  // best effort
        qs::CurrentScope current(self.get());
        std::unique_lock<std::mutex> guard(self->lock);
        for (;;) {
            ++self->idle;
            self->wake.wait(guard, [&] { return self->stopping || !self->blocks.empty(); });
            --self->idle;
            // Stopping alone does not end a worker: an empty deque here can only mean stopping,
            // and queued blocks are taken first.
            if (self->blocks.empty()) return;
            std::function<void()> block = std::move(self->blocks.front());
            self->blocks.pop_front();
            guard.unlock();
            qs::runLogged(self->label, block);
            // Drops the captures while the lock is free; a captured object whose destructor calls
            // async on this queue would otherwise deadlock.
            block = nullptr;
            guard.lock();
        }
    }
};

ConcurrentQueue::ConcurrentQueue(std::string label, unsigned width, int niceness)
    : m_state(std::make_shared<State>(std::move(label), width, niceness)) {}

ConcurrentQueue::~ConcurrentQueue() {
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->stopping = true;
        workers.swap(m_state->workers);
        // No further workers: any block submitted meanwhile is run by those left.
        m_state->idle = m_state->width;
    }
    m_state->wake.notify_all();
    for (std::thread& t : workers) {
        // A block may release the last reference to its own queue, and a thread cannot join
        // itself. The detached worker keeps State alive through its shared pointer.
        if (t.get_id() == std::this_thread::get_id()) {
            t.detach();
        } else {
            t.join();
        }
    }
}

const std::string& ConcurrentQueue::label() const { return m_state->label; }
unsigned ConcurrentQueue::width() const { return m_state->width; }

void ConcurrentQueue::async(std::function<void()> block) {
    if (!block) return;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->blocks.push_back(std::move(block));
        // With one worker idle, one pending block gives 1 > 1 and no new thread; a second gives 2
        // > 1 and starts one.
        if (!m_state->stopping && m_state->blocks.size() > m_state->idle && m_state->workers.size() < m_state->width) {
            auto self = m_state;
            m_state->workers.emplace_back([self] { State::run(self); });
        }
    }
    m_state->wake.notify_one();
}

bool ConcurrentQueue::isCurrent() const { return qs::isCurrent(m_state.get()); }

std::shared_ptr<ConcurrentQueue> globalQueue(QueuePriority priority) {
    static unsigned width = std::max(2u, std::thread::hardware_concurrency());
    // Never destroyed: blocks may still be running when the process exits.
    static auto* background = new std::shared_ptr<ConcurrentQueue>(std::make_shared<ConcurrentQueue>("global.background", width, 10));
    static auto* normal = new std::shared_ptr<ConcurrentQueue>(std::make_shared<ConcurrentQueue>("global.default", width));
    return priority == QueuePriority::Background ? *background : *normal;
}

}  // namespace platform
