#pragma once
// The process-wide registry of open libraries: one current library, the set
// of open ones, the library of a database uuid (the persistence library's
// uuid look-up), opening by path, saving, and a serial queue of file
// operations. The plug-in opens its library directly, so the set stays
// empty unless this class's own open is used.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Operation.h"
#include "Value.h"
#include "ZbDatabase.h"

namespace platform {
class OperationQueue;
}

inline namespace VEMB_PRISMARA_ {
class ZbKDatabaseManager;
class ZbLockedSet;
}  // namespace VEMB_PRISMARA_

inline namespace RM31_ {

class QNDatabase;

extern const char* const QNAlbumViewDictionarySaveNotification;

class QNDatabaseComponent : public platform::Object, public std::enable_shared_from_this<QNDatabaseComponent> {
public:
    QNDatabaseComponent();
    ~QNDatabaseComponent() override;
    QNDatabaseComponent(const QNDatabaseComponent&) = delete;
    QNDatabaseComponent& operator=(const QNDatabaseComponent&) = delete;

    // ---- Class side ----
    // Made once, on first request; nullptr after releaseSharedInstance, for
    // good. Made and released under one lock.
    static std::shared_ptr<QNDatabaseComponent> sharedInstance();
    static bool doesSharedInstanceExist();
    static void releaseSharedInstance();
    static void willReleaseSharedInstances();
    // The class-side saveDatabase, database and databaseForUuid:.
    static void saveDatabaseOfSharedInstance();
    static std::shared_ptr<QNDatabase> databaseOfSharedInstance();
    static std::shared_ptr<QNDatabase> databaseForUuidOfSharedInstance(const std::optional<std::string>& uuid);
    static void warmDatabaseFile(const std::optional<std::string>& path);
    static void runModalAlertForNoDiskSpace() {}
    static void forceRestartForDatabaseError() {}
    static bool fixLibraryPermissions() { return false; }

    // ---- Libraries ----
    std::shared_ptr<QNDatabase> database() const;
    // Also the process default database (nullptr clears it).
    void setCurrentDatabase(const std::shared_ptr<QNDatabase>& database);
    const std::shared_ptr<ZbLockedSet>& openDatabases() const { return m_openDatabases; }
    // The current library when its uuid matches, else the first open one that does.
    std::shared_ptr<QNDatabase> databaseForUuid(const std::optional<std::string>& uuid) const;
    // An open library of that path, else one opened now, with its folders
    // and albums read; nullptr when it does not open. Defined with the
    // containers (QNDatabaseComponent+Open.cpp).
    std::shared_ptr<QNDatabase> openDatabaseForLibraryPathOptions(const std::string& path, int32_t options);
    std::shared_ptr<QNDatabase> openDatabaseForLibraryPath(const std::string& path) { return openDatabaseForLibraryPathOptions(path, 0); }
    std::shared_ptr<QNDatabase> createDatabaseForLibraryPathOptions(const std::string&, int32_t) { return nullptr; }
    std::shared_ptr<QNDatabase> switchToLibraryAtPathOptionsError(const std::string&, int32_t, std::string*) { return nullptr; }
    std::shared_ptr<QNDatabase> switchToLibraryAtPathError(const std::string& path, std::string* error) { return switchToLibraryAtPathOptionsError(path, 0, error); }
    std::shared_ptr<QNDatabase> switchToLibraryAtPath(const std::string& path) { return switchToLibraryAtPathOptionsError(path, 0, nullptr); }
    void removeFromOpenDatabases(const std::shared_ptr<QNDatabase>& database);
    // On the main thread the album views are told to save first.
    void saveDatabase();
    std::shared_ptr<ZbKDatabaseManager> databaseManager() const;
    bool haveEnoughDiskSpaceForDatabase(const std::shared_ptr<ZbDatabase>&) const { return true; }
    void databaseHasStartedReason(const std::shared_ptr<ZbDatabase>&, const platform::Value&) {}

    // ---- File operations and counters ----
    void addFileOperation(const platform::OperationPtr& operation);
    int32_t fileIOsInProgress() const { return m_fileIOCount.load(); }
    void incrementFileIOsInProgress() { m_fileIOCount.fetch_add(1); }
    void decrementFileIOsInProgress() { m_fileIOCount.fetch_sub(1); }
    int64_t trackFileWritesInProgress() const { return m_trackFileWritesInProgress.load(); }
    void incrementTrackFileWritesInProgress() { m_trackFileWritesInProgress.fetch_add(1); }
    void decrementTrackFileWritesInProgress() { m_trackFileWritesInProgress.fetch_sub(1); }
    bool taskViewStarted() const { return m_taskViewStarted.load(); }
    void setTaskViewStarted(bool v) { m_taskViewStarted.store(v); }

private:
    mutable std::mutex m_currentLock;
    std::shared_ptr<QNDatabase> m_currentDatabase;
    std::shared_ptr<ZbLockedSet> m_openDatabases;
    [[maybe_unused]] bool m_complainedAboutLowDiskSpace = false;
    std::atomic<bool> m_taskViewStarted{false};
    std::atomic<int32_t> m_trackFileWritesInProgress{0};
    std::atomic<int32_t> m_fileIOCount{0};
    std::shared_ptr<platform::OperationQueue> m_fileIOQueue;
    // One open at a time, so one path is never opened twice.
    std::mutex m_openLock;
};

}  // namespace RM31_
