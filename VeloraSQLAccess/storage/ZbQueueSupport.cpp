/*
 * Runs submitted blocks in order on a lazily started thread. The queue object and its worker share
 * a State, whose mutex guards the block list, the stop flag and the worker's id; blocks themselves
 * run with the mutex free, so they may submit more work. Destruction sets stop, and the worker
 * leaves once the list is empty.
 */
#include "ZbQueueSupport.h"

#include <exception>

#include "SystemLog.h"

inline namespace VEMB_PRISMARA_ {

// Shared with the worker, which may outlive the queue object when the last
// reference to it goes away inside one of its own blocks.
struct ZbSerialRunQueue::State {
    std::string label;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> blocks;
    std::thread::id workerId;
    bool stop = false;

    static void run(std::shared_ptr<State> s) {
        for (;;) {
            std::function<void()> block;
            {
                std::unique_lock<std::mutex> lock(s->mutex);
                s->wake.wait(lock, [&] { return s->stop || !s->blocks.empty(); });
                // Woken with an empty list means stop was set; with blocks left, the loop goes on
                // and drains them first.
                if (s->blocks.empty()) return;
                block = std::move(s->blocks.front());
                s->blocks.pop_front();
            }
            // An exception leaving the thread function would terminate the process.
            try {
                block();
            } catch (const std::exception& e) {
                platform::systemLogf("%s: block raised %s", s->label.c_str(), e.what());
            } catch (...) {
                platform::systemLogf("%s: block raised an exception", s->label.c_str());
            }
            // Releases the captures while the mutex is free: they may hold the last reference to
            // the queue, whose destructor locks it.
            block = nullptr;
        }
    }
};

ZbSerialRunQueue::ZbSerialRunQueue(std::string label) : m_state(std::make_shared<State>()) { m_state->label = std::move(label); }

ZbSerialRunQueue::~ZbSerialRunQueue() {
    {
        std::lock_guard<std::mutex> guard(m_state->mutex);
        m_state->stop = true;
    }
    m_state->wake.notify_all();
    if (m_worker.joinable()) {
        // A thread cannot join itself. Detached, it finishes the remaining blocks on its own share
        // of the State.
        if (std::this_thread::get_id() == m_worker.get_id()) {
            m_worker.detach();
        } else {
            m_worker.join();
        }
    }
}

const std::string& ZbSerialRunQueue::label() const { return m_state->label; }

bool ZbSerialRunQueue::isCurrent() const {
    std::lock_guard<std::mutex> guard(m_state->mutex);
    return m_state->workerId == std::this_thread::get_id();
}

void ZbSerialRunQueue::async(std::function<void()> block) {
    {
        std::lock_guard<std::mutex> guard(m_state->mutex);
        m_state->blocks.push_back(std::move(block));
        if (!m_worker.joinable()) {
            m_worker = std::thread(&State::run, m_state);
            // Set under the mutex the worker needs to fetch a block, so isCurrent() is already
            // right inside the first one.
            m_state->workerId = m_worker.get_id();
        }
    }
    m_state->wake.notify_one();
}

void ZbSerialRunQueue::barrier() {
    if (isCurrent()) return;  // waiting would wait for itself
    // Shared with the block, so the mutex still exists while the worker unlocks it after the
    // waiter has returned.
    auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto flag = std::make_shared<bool>(false);
    async([done, flag] {
        std::lock_guard<std::mutex> guard(done->first);
        *flag = true;
        done->second.notify_all();
    });
    std::unique_lock<std::mutex> lock(done->first);
    done->second.wait(lock, [&] { return *flag; });
}

}  // inline namespace VEMB_PRISMARA_
