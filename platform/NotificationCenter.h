#pragma once
// Named notifications delivered synchronously, on the posting thread, to the
// observers registered for them, in the order they were added.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Value.h"

namespace platform {

struct Notification {
    std::string name;
    Value object;  // the sender, or null
    Dictionary userInfo;
};

class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;
    using Token = uint64_t;  // never 0

    // The process's default centre.
    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // An empty name observes every notification; a sender limits the observer
    // to notifications posted with that object (compared by identity).
    Token addObserver(std::string name, Observer observer, const Object* sender = nullptr);
    // After this returns, the observer is not called again, and no call of it
    // is still running on another thread. It may be called from inside an
    // observer, also the one being removed. Unknown tokens are ignored.
    void removeObserver(Token token);

    // Calls every matching observer registered when the post began and not
    // removed since. An exception an observer throws is caught and logged;
    // the others are still called.
    void post(const Notification& notification);
    void post(std::string name, Value object = Value(), Dictionary userInfo = Dictionary());

    size_t observerCount() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace platform
