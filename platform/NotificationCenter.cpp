/*
 * Delivers notifications to observers synchronously on the posting thread. post copies the
 * matching entries under the lock and calls them without it, so observers may add, remove or post
 * themselves. The lock guards the entry list and each entry's removed flag and call count; through
 * these, removeObserver stops further calls and waits for those running on other threads.
 */
#include "NotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

#include "SystemLog.h"

namespace platform {

namespace {

struct Entry {
    NotificationCenter::Token token;
    std::string name;
    NotificationCenter::Observer observer;
    // Compared by address and not kept alive; null accepts any sender.
    const Object* sender;
    bool removed = false;  // under the centre's lock
    int calls = 0;         // calls running now, under the centre's lock
};

// The entries the calling thread is delivering to, innermost last.
thread_local std::vector<const Entry*> tDelivering;

}  // namespace

struct NotificationCenter::State {
    mutable std::mutex lock;
    std::condition_variable callEnded;
    std::vector<std::shared_ptr<Entry>> entries;
    Token nextToken = 1;
};

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* c = new NotificationCenter;  // never destroyed: observers may post at exit
    return *c;
}

NotificationCenter::NotificationCenter() : m_state(std::make_shared<State>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter::Token NotificationCenter::addObserver(std::string name, Observer observer, const Object* sender) {
    auto e = std::make_shared<Entry>();
    e->name = std::move(name);
    e->observer = std::move(observer);
    e->sender = sender;
    std::lock_guard<std::mutex> guard(m_state->lock);
    e->token = m_state->nextToken++;
    m_state->entries.push_back(e);
    return e->token;
}

void NotificationCenter::removeObserver(Token token) {
    std::unique_lock<std::mutex> guard(m_state->lock);
    auto& entries = m_state->entries;
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e->token == token; });
    if (it == entries.end()) return;
    std::shared_ptr<Entry> e = *it;
    entries.erase(it);
    e->removed = true;
    // Calls of this observer made by this thread (we are inside them) cannot end first.
    int own = static_cast<int>(std::count(tDelivering.begin(), tDelivering.end(), e.get()));
    // Waiting for zero would deadlock an observer that removes itself. If this thread is inside
    // the observer twice and another thread once, calls is 3 and the wait ends at 2.
    m_state->callEnded.wait(guard, [&] { return e->calls <= own; });
    // Release the observer's captures outside the lock, unless it is running here.
    Observer dropped;
    // When the observer is running here its function must stay intact, so it goes with the last
    // reference to the entry, which post's target list still holds.
    if (own == 0) dropped = std::move(e->observer);
    guard.unlock();
}

void NotificationCenter::post(const Notification& n) {
    // A value that is not an object counts as no sender, so it reaches only observers registered
    // without one.
    const Object* sender = n.object.isObject() ? n.object.object().get() : nullptr;
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        for (const auto& e : m_state->entries) {
            if ((e->name.empty() || e->name == n.name) && (!e->sender || e->sender == sender)) targets.push_back(e);
        }
    }
    for (const auto& e : targets) {
        {
            std::lock_guard<std::mutex> guard(m_state->lock);
            // An observer removed since the list was copied, perhaps by an earlier observer of
            // this same post, is skipped.
            if (e->removed) continue;
            // Counted under the same lock as the removed check, so removeObserver either prevents
            // this call or sees it and waits.
            ++e->calls;
        }
        // Undoes the bookkeeping at the end of each pass, after the handlers below have run, and
        // wakes any waiting removeObserver.
        struct End {
            State& s;
            Entry& e;
            ~End() {
                tDelivering.pop_back();
                std::lock_guard<std::mutex> guard(s.lock);
                --e.calls;
                s.callEnded.notify_all();
            }
        };
        tDelivering.push_back(e.get());
        End end{*m_state, *e};
        // An exception is logged and goes no further, so the remaining observers are still called
        // and the poster does not see it.
        try {
            e->observer(n);
        } catch (const std::exception& x) {
            systemLogf("NotificationCenter: an observer of %s threw an exception: %s", n.name.c_str(), x.what());
        } catch (...) {
            systemLogf("NotificationCenter: an observer of %s threw an exception of unknown type", n.name.c_str());
        }
    }
}

void NotificationCenter::post(std::string name, Value object, Dictionary userInfo) {
    post(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

size_t NotificationCenter::observerCount() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->entries.size();
}

}  // namespace platform
