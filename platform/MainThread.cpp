/*
 * Keeps the marked thread's id in one atomic, where a default-constructed id stands for no mark,
 * so isMainThread answers false until some thread is marked.
 */
#include "MainThread.h"

#include <atomic>
#include <thread>

namespace platform {

namespace {

std::atomic<std::thread::id> g_mainThread{std::thread::id()};

}  // namespace

void markCurrentThreadAsMain() { g_mainThread.store(std::this_thread::get_id(), std::memory_order_release); }

void clearMainThread() { g_mainThread.store(std::thread::id(), std::memory_order_release); }

bool isMainThread() {
    const std::thread::id main = g_mainThread.load(std::memory_order_acquire);
    return main != std::thread::id() && main == std::this_thread::get_id();
}

}  // namespace platform
