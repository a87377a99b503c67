#pragma once
// Watches files and folders (inotify) and tells each path's observers when
// one changes. Tests post events directly instead of touching files.
//
// Event flags: 0 when a watched file's contents or attributes changed or an
// entry of a watched folder was made or removed; otherwise the bits below,
// after which the watch is gone until the path is refreshed.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class VEPathWatcherObserver {
public:
    virtual ~VEPathWatcherObserver() = default;
    virtual void watchedPathChangedFileChangedEventFlags(const std::string& path, uint64_t eventFlags) = 0;
};

enum : uint64_t {
    VEPathWatcherEventRemoved = 1,  // the watched file or folder was deleted
    VEPathWatcherEventMoved = 2,    // it was renamed or moved away
};

class VEPathWatcher {
public:
    static VEPathWatcher& sharedPathWatcher();

    // The watcher holds its observers weakly. A path that does not exist yet
    // is remembered and armed by a later refresh.
    void watchPathObserver(const std::string& path, const std::shared_ptr<VEPathWatcherObserver>& observer);
    // Arms the watch again, on whatever the path names now.
    void refreshPathObserver(const std::string& path, const VEPathWatcherObserver* observer);
    void removePathObserver(const std::string& path, const VEPathWatcherObserver* observer);
    void removeAllPaths(const VEPathWatcherObserver* observer);
    void refreshAllPaths(const VEPathWatcherObserver* observer);

    // Delivers an event to the path's observers on the calling thread, as the
    // watcher's own thread does for what the file system reports.
    void postEventForPath(const std::string& path, uint64_t eventFlags);

    // Off: watches are armed and counted but the file system is not asked,
    // so that only posted events arrive. On by default.
    void setFileSystemEventsEnabled(bool enabled);

    // The paths the observer watches, in the order they were first watched.
    std::vector<std::string> watchedPaths(const VEPathWatcherObserver* observer) const;
    // How often the observer's watch of the path was armed (0 when not watched).
    uint64_t armCount(const std::string& path, const VEPathWatcherObserver* observer) const;

private:
    VEPathWatcher();
    ~VEPathWatcher() = delete;

    struct Watch {
        std::weak_ptr<VEPathWatcherObserver> observer;
        const VEPathWatcherObserver* key = nullptr;
        uint64_t armCount = 0;
        uint64_t order = 0;
    };
    struct PathEntry {
        int wd = -1;
        std::vector<Watch> watches;
    };

    void armLocked(const std::string& path, PathEntry& entry);
    void disarmLocked(const std::string& path, PathEntry& entry);
    void startThreadLocked();
    void run();
    void deliver(const std::string& path, uint64_t eventFlags);

    mutable std::mutex m_mutex;
    int m_fd = -1;
    bool m_threadStarted = false;
    bool m_fileSystemEvents = true;
    uint64_t m_nextOrder = 0;
    std::map<std::string, PathEntry> m_paths;
    std::map<int, std::vector<std::string>> m_pathsByWd;
};
