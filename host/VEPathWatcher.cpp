/*
 * Watches paths through one inotify descriptor and tells the registered observers of changes.
 * m_paths holds the observers of each path, m_pathsByWd leads from a kernel watch back to the
 * paths that share it, and both change only under m_mutex. A thread started with the first armed
 * watch reads events in run and passes them to deliver. A watch follows the file and not its name,
 * so after a file is replaced its path has to be refreshed.
 */
#include "VEPathWatcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {
constexpr uint32_t kWatchMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
}

VEPathWatcher& VEPathWatcher::sharedPathWatcher() {
    // Never destroyed: its thread may still wait for events at exit.
    static VEPathWatcher* watcher = new VEPathWatcher;
    return *watcher;
}

// When this fails m_fd is negative: paths can still be registered and postEventForPath still
// delivers, but no kernel watch is set.
VEPathWatcher::VEPathWatcher() { m_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK); }

// Disarming first makes a repeated call look the path up afresh, so it finds a new file under the
// old name, and keeps the path from being listed twice for one descriptor. When the path does not
// exist, wd stays -1 until a later call succeeds.
void VEPathWatcher::armLocked(const std::string& path, PathEntry& entry) {
    disarmLocked(path, entry);
    if (m_fd < 0 || !m_fileSystemEvents) return;
    int wd = ::inotify_add_watch(m_fd, path.c_str(), kWatchMask);
    if (wd < 0) return;
    entry.wd = wd;
    m_pathsByWd[wd].push_back(path);
    startThreadLocked();
}

// If two paths share descriptor 3, disarming one leaves the watch to the other; disarming the
// second removes it from the kernel.
void VEPathWatcher::disarmLocked(const std::string& path, PathEntry& entry) {
    if (entry.wd < 0) return;
    auto it = m_pathsByWd.find(entry.wd);
    if (it != m_pathsByWd.end()) {
        // Paths naming one file share its watch descriptor; keep it while another uses it.
        auto& paths = it->second;
        paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
        if (paths.empty()) {
            m_pathsByWd.erase(it);
            ::inotify_rm_watch(m_fd, entry.wd);
        }
    }
    entry.wd = -1;
}

// A repeated call raises armCount instead of adding a Watch. Removal does not count down: one
// removePathObserver ends the registration, however often it was made.
void VEPathWatcher::watchPathObserver(const std::string& path, const std::shared_ptr<VEPathWatcherObserver>& observer) {
    if (path.empty() || !observer) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    PathEntry& entry = m_paths[path];
    auto it = std::find_if(entry.watches.begin(), entry.watches.end(),
                           [&](const Watch& w) { return w.key == observer.get(); });
    if (it == entry.watches.end()) {
        // The raw pointer serves as identity. It still matches when the weak reference has
        // expired, as in an observer's destructor.
        entry.watches.push_back(Watch{observer, observer.get(), 0, m_nextOrder++});
        // push_back may move the vector's elements, so the iterator is taken anew.
        it = entry.watches.end() - 1;
    }
    ++it->armCount;
    armLocked(path, entry);
}

void VEPathWatcher::refreshPathObserver(const std::string& path, const VEPathWatcherObserver* observer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_paths.find(path);
    if (found == m_paths.end()) return;
    bool any = false;
    for (Watch& w : found->second.watches)
        if (w.key == observer) ++w.armCount, any = true;
    if (any) armLocked(path, found->second);
}

void VEPathWatcher::removePathObserver(const std::string& path, const VEPathWatcherObserver* observer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_paths.find(path);
    if (found == m_paths.end()) return;
    auto& watches = found->second.watches;
    watches.erase(std::remove_if(watches.begin(), watches.end(), [&](const Watch& w) { return w.key == observer; }),
                  watches.end());
    if (watches.empty()) {
        disarmLocked(path, found->second);
        m_paths.erase(found);
    }
}

void VEPathWatcher::removeAllPaths(const VEPathWatcherObserver* observer) {
    std::vector<std::string> paths = watchedPaths(observer);
    for (const auto& p : paths) removePathObserver(p, observer);
}

void VEPathWatcher::refreshAllPaths(const VEPathWatcherObserver* observer) {
    std::vector<std::string> paths = watchedPaths(observer);
    for (const auto& p : paths) refreshPathObserver(p, observer);
}

std::vector<std::string> VEPathWatcher::watchedPaths(const VEPathWatcherObserver* observer) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::pair<uint64_t, std::string>> found;
    for (const auto& [path, entry] : m_paths)
        for (const Watch& w : entry.watches)
            if (w.key == observer) found.emplace_back(w.order, path);
    // Pairs sort by order first, so the paths come back in the order of registration, not of the
    // map.
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

uint64_t VEPathWatcher::armCount(const std::string& path, const VEPathWatcherObserver* observer) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_paths.find(path);
    if (found == m_paths.end()) return 0;
    for (const Watch& w : found->second.watches)
        if (w.key == observer) return w.armCount;
    return 0;
}

// Registrations survive switching off. Switching on arms nothing by itself: a path gets its watch
// at the next refreshPathObserver or watchPathObserver.
void VEPathWatcher::setFileSystemEventsEnabled(bool enabled) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fileSystemEvents = enabled;
    if (!enabled)
        for (auto& [path, entry] : m_paths) disarmLocked(path, entry);
}

void VEPathWatcher::postEventForPath(const std::string& path, uint64_t eventFlags) { deliver(path, eventFlags); }

// The strong references keep the observers alive during the calls. One removed after the list was
// made still gets this event.
void VEPathWatcher::deliver(const std::string& path, uint64_t eventFlags) {
    std::vector<std::shared_ptr<VEPathWatcherObserver>> observers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_paths.find(path);
        if (found == m_paths.end()) return;
        for (const Watch& w : found->second.watches)
            if (auto o = w.observer.lock()) observers.push_back(std::move(o));
    }
    // Outside the lock: observers call back into the watcher.
    for (const auto& o : observers) o->watchedPathChangedFileChangedEventFlags(path, eventFlags);
}

void VEPathWatcher::startThreadLocked() {
    if (m_threadStarted || m_fd < 0) return;
    m_threadStarted = true;
    std::thread([this] { run(); }).detach();
}

void VEPathWatcher::run() {
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        struct pollfd pfd{m_fd, POLLIN, 0};
        int r = ::poll(&pfd, 1, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return;
        ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return;
        std::vector<std::pair<std::string, uint64_t>> events;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (char* p = buffer; p < buffer + n;) {
                auto* ev = reinterpret_cast<struct inotify_event*>(p);
                // Records vary in length: a 16-byte header is followed by len bytes of name, so
                // len 16 means a step of 32. The step comes before the checks, since these may
                // continue the loop.
                p += sizeof(struct inotify_event) + ev->len;
                if (ev->mask & IN_IGNORED) {
                    // The watch ended (file gone or removed by us): forget it until refreshed.
                    auto it = m_pathsByWd.find(ev->wd);
                    if (it == m_pathsByWd.end()) continue;
                    for (const auto& path : it->second)
                        if (auto e = m_paths.find(path); e != m_paths.end()) e->second.wd = -1;
                    m_pathsByWd.erase(it);
                    continue;
                }
                // Flags stay 0 for other changes, such as new content or a file created in a
                // watched directory; observers are called for these as well.
                uint64_t flags = 0;
                if (ev->mask & IN_DELETE_SELF) flags |= VEPathWatcherEventRemoved;
                if (ev->mask & IN_MOVE_SELF) flags |= VEPathWatcherEventMoved;
                auto it = m_pathsByWd.find(ev->wd);
                if (it == m_pathsByWd.end()) continue;
                for (const auto& path : it->second) events.emplace_back(path, flags);
            }
        }
        // deliver takes m_mutex itself, so the events are collected first and sent after the lock
        // is released.
        for (const auto& [path, flags] : events) deliver(path, flags);
    }
}
