#pragma once
// Shared by the queue classes: which queues the calling thread is running
// blocks for, thread names, and running a block with its exceptions logged.

#include <functional>
#include <string>
#include <string_view>

namespace platform::queue_support {

// Marks the calling thread as running a block of `queue` for its lifetime.
class CurrentScope {
public:
    explicit CurrentScope(const void* queue);
    ~CurrentScope();
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;
};
bool isCurrent(const void* queue);

// Names the calling thread after the label (its last 15 bytes, the limit).
void nameThread(std::string_view label);

// Runs the block; an exception is caught and logged with the label.
void runLogged(const std::string& label, const std::function<void()>& block);

}  // namespace platform::queue_support
