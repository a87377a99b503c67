/*
 * Hands operations to worker threads that share one State, guarded by its lock. addOperation()
 * files an operation in pending under its priority and starts a worker when too few are idle;
 * run() moves it to running, calls start() without the lock and takes it out again. Two conditions
 * carry the signals: wake tells workers of work or of stopping, idle tells waiters that both lists
 * are empty. Workers hold the State by shared pointer, so it outlives a queue destroyed from one
 * of its own operations.
 */
#include "OperationQueue.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "QueueSupport.h"
#include "SystemLog.h"

namespace platform {

namespace qs = queue_support;

namespace {
class BlockOperation final : public Operation {
public:
    explicit BlockOperation(std::function<void()> block) : m_block(std::move(block)) {}
    void main() override { m_block(); }

private:
    std::function<void()> m_block;
};

// hardware_concurrency() may return 0 when the number is unknown; the result is then 2.
int64_t defaultWidth() { return std::max(2u, std::thread::hardware_concurrency()); }
}  // namespace

struct OperationQueue::State {
    explicit State(std::string n) : name(std::move(n)) {}
    mutable std::mutex lock;
    std::condition_variable wake;  // workers: work or stop
    std::condition_variable idle;  // waiters: everything finished
    std::string name;
    int64_t maxCount = kDefaultMaxConcurrentOperationCount;
    // Higher priority first; equal keys keep the order added.
    std::multimap<int64_t, OperationPtr, std::greater<>> pending;
    std::vector<OperationPtr> running;
    std::vector<std::thread> workers;
    unsigned idleWorkers = 0;
    bool stopping = false;

    int64_t width() const { return maxCount > 0 ? maxCount : defaultWidth(); }
    // Running operations count against the width, so lowering the limit interrupts nothing: new
    // starts wait until enough operations have ended.
    bool canStart() const { return !pending.empty() && static_cast<int64_t>(running.size()) < width(); }

    // Under the lock.
    void addWorkersLocked(const std::shared_ptr<State>& self) {
        if (stopping) return;
        // Asks for one idle worker per operation that could start now. With width 4, one worker
        // busy, two operations pending and nobody idle, min(3, 2) gives two, and the threads go
        // from 1 to 3.
        int64_t wanted = std::min<int64_t>(width() - static_cast<int64_t>(running.size()), static_cast<int64_t>(pending.size()));
        while (static_cast<int64_t>(idleWorkers) < wanted && static_cast<int64_t>(workers.size()) < width()) {
            workers.emplace_back([self] { run(self); });
            ++idleWorkers;  // counted from birth so one add does not start several
        }
    }

    static void run(const std::shared_ptr<State>& self) {
        std::string label;
        {
            // The name is copied once, so a later setName() does not reach a worker that is
            // already running.
            std::lock_guard<std::mutex> guard(self->lock);
            label = self->name;
        }
        qs::nameThread(label);
        qs::CurrentScope current(self.get());
        std::unique_lock<std::mutex> guard(self->lock);
        for (;;) {
            // Stopping alone does not end a worker: it leaves only once pending is empty, which is
            // how operations already added still get run.
            self->wake.wait(guard, [&] { return self->canStart() || (self->stopping && self->pending.empty()); });
            if (!self->canStart()) break;
            --self->idleWorkers;
            OperationPtr op = std::move(self->pending.begin()->second);
            self->pending.erase(self->pending.begin());
            self->running.push_back(op);
            // An operation may itself add to this queue or ask for its count, which would deadlock
            // if the lock were held here.
            guard.unlock();
            qs::runLogged(label, [&] { op->start(); });
            guard.lock();
            self->running.erase(std::find(self->running.begin(), self->running.end(), op));
            ++self->idleWorkers;
            guard.unlock();
            // The operation's destructor, or that of something its block captured, may call back
            // into this queue.
            op.reset();  // drop the operation outside the lock
            guard.lock();
            if (self->pending.empty() && self->running.empty()) self->idle.notify_all();
            if (self->canStart()) self->wake.notify_one();
        }
        --self->idleWorkers;
    }
};

const ClassDescriptor& OperationQueue::staticClass() {
    static const ClassDescriptor& d = ClassBuilder<OperationQueue>("OperationQueue", &Object::staticClass())
                                          .getter<&OperationQueue::name>("name")
                                          .getter<&OperationQueue::maxConcurrentOperationCount>("maxConcurrentOperationCount")
                                          .getter<&OperationQueue::operationCount>("operationCount")
                                          .build();
    return d;
}

OperationQueue::OperationQueue(std::string name) : m_state(std::make_shared<State>(std::move(name))) {}

OperationQueue::~OperationQueue() {
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->stopping = true;
        // Taken out of the State so that joining happens without the lock, which the workers need
        // in order to finish.
        workers.swap(m_state->workers);
    }
    m_state->wake.notify_all();
    for (std::thread& t : workers) {
        // A thread cannot join itself. The detached worker goes on with the State it holds.
        if (t.get_id() == std::this_thread::get_id()) {
            t.detach();  // destroyed from one of its operations
        } else {
            t.join();
        }
    }
}

std::string OperationQueue::name() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->name;
}

void OperationQueue::setName(std::string name) {
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->name = std::move(name);
}

void OperationQueue::addOperation(OperationPtr operation) {
    if (!operation) return;
    // exchange() tests and marks in one step, so of two threads adding the same operation only one
    // gets through. The mark is not taken back when the operation finishes.
    if (operation->m_queued.exchange(true)) {
        systemLog("OperationQueue: an operation can be added to a queue only once; ignored");
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->pending.emplace(operation->queuePriority(), std::move(operation));
        m_state->addWorkersLocked(m_state);
    }
    m_state->wake.notify_one();
}

void OperationQueue::addOperationWithBlock(std::function<void()> block) {
    // An empty block would throw bad_function_call when run, so it is dropped here.
    if (block) addOperation(std::make_shared<BlockOperation>(std::move(block)));
}

void OperationQueue::setMaxConcurrentOperationCount(int64_t count) {
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        // 0 and -5 are both stored as -1, which is also what maxConcurrentOperationCount() then
        // returns.
        m_state->maxCount = count > 0 ? count : kDefaultMaxConcurrentOperationCount;
        m_state->addWorkersLocked(m_state);
    }
    // A higher limit can open several slots at once, so waking one worker would not be enough.
    m_state->wake.notify_all();
}

int64_t OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->maxCount;
}

size_t OperationQueue::operationCount() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->pending.size() + m_state->running.size();
}

void OperationQueue::cancelAllOperations() {
    std::lock_guard<std::mutex> guard(m_state->lock);
    // Cancelling only sets flags. Pending operations stay listed and still pass through a worker,
    // where start() skips main() and marks them finished.
    for (auto& [priority, op] : m_state->pending) op->cancel();
    for (auto& op : m_state->running) op->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    if (isCurrent()) {
        systemLog("OperationQueue: waitUntilAllOperationsAreFinished called from the queue itself; not waiting");
        return;
    }
    std::unique_lock<std::mutex> guard(m_state->lock);
    m_state->idle.wait(guard, [&] { return m_state->pending.empty() && m_state->running.empty(); });
}

bool OperationQueue::isCurrent() const { return qs::isCurrent(m_state.get()); }

}  // namespace platform
