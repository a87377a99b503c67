/*
 * Keeps a per-thread stack of queue pointers: CurrentScope pushes on construction and pops on
 * destruction, and isCurrent searches the whole stack, so an outer queue still counts while a
 * nested one runs.
 */
#include "QueueSupport.h"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "SystemLog.h"

namespace platform::queue_support {

namespace {
thread_local std::vector<const void*> tCurrent;
}

CurrentScope::CurrentScope(const void* queue) { tCurrent.push_back(queue); }
// Pops whatever is on top, so scopes must end in reverse order, on the thread that made them.
CurrentScope::~CurrentScope() { tCurrent.pop_back(); }

bool isCurrent(const void* queue) { return std::find(tCurrent.begin(), tCurrent.end(), queue) != tCurrent.end(); }

void nameThread(std::string_view label) {
    std::string name(label.size() > 15 ? label.substr(label.size() - 15) : label);
    if (name.empty()) name = "queue";
    pthread_setname_np(pthread_self(), name.c_str());
}

void runLogged(const std::string& label, const std::function<void()>& block) {
    try {
        block();
    } catch (const std::exception& e) {
        systemLogf("Queue %s: a block threw an exception: %s", label.c_str(), e.what());
    } catch (...) {
        systemLogf("Queue %s: a block threw an exception of unknown type", label.c_str());
    }
}

}  // namespace platform::queue_support
