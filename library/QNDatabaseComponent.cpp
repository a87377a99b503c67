/*
 * Keeps the process-wide registry of libraries and finds one by being current or by its uuid. The
 * class-side save and look-up functions go through sharedInstance(), which makes the component on
 * first use and hooks it into ZbDatabase's uuid look-up. The current library sits under
 * m_currentLock and is mirrored as ZbDatabase's default, while the open ones are held in a
 * separate set. Once the instance is released, those class-side functions answer nullptr or do
 * nothing.
 */
#include "QNDatabaseComponent.h"

#include "Exception.h"
#include "MainThread.h"
#include "NotificationCenter.h"
#include "OperationQueue.h"
#include "QNDatabase.h"
#include "SystemLog.h"
#include "ZbLockedSet.h"

inline namespace RM31_ {

const char* const QNAlbumViewDictionarySaveNotification = "QNAlbumViewDictionarySaveNotification";

namespace {

// The persistence library keeps its look-up for good; this one follows the
// shared instance and answers nothing once it is released.
class ComponentUuidLookup : public ZbDatabaseUuidLookup {
public:
    // Held weakly because ZbDatabase keeps the look-up: a strong reference would keep the
    // component alive after releaseSharedInstance().
    explicit ComponentUuidLookup(std::weak_ptr<QNDatabaseComponent> component) : m_component(std::move(component)) {}
    std::shared_ptr<ZbDatabase> databaseForUuid(const std::string& uuid) override {
        std::shared_ptr<QNDatabaseComponent> c = m_component.lock();
        return c ? c->databaseForUuid(uuid) : nullptr;
    }

private:
    std::weak_ptr<QNDatabaseComponent> m_component;
};

// A null instance alone cannot tell "not made yet" from "gone for good"; the flag keeps a late
// caller from making a second component.
struct Shared {
    std::mutex lock;
    std::shared_ptr<QNDatabaseComponent> instance;
    bool released = false;
};

Shared& shared() {
    static Shared s;
    return s;
}

}  // namespace

// ---- Class side ----

std::shared_ptr<QNDatabaseComponent> QNDatabaseComponent::sharedInstance() {
    Shared& s = shared();
    std::shared_ptr<QNDatabaseComponent> made;
    {
        // Taken on every call: a test outside the lock would race with the store.
        std::lock_guard<std::mutex> g(s.lock);
        // After a release the instance is null, so this one return serves both the live and the
        // released case.
        if (s.instance || s.released) return s.instance;
        s.instance = std::make_shared<QNDatabaseComponent>();
        made = s.instance;
    }
    // Only the call that made the instance gets here, and the lock is already dropped, so
    // ZbDatabase is not entered while it is held.
    ZbDatabase::setDatabaseUuidLookup(std::make_shared<ComponentUuidLookup>(made));
    return made;
}

bool QNDatabaseComponent::doesSharedInstanceExist() {
    Shared& s = shared();
    std::lock_guard<std::mutex> g(s.lock);
    return s.instance != nullptr;
}

void QNDatabaseComponent::releaseSharedInstance() {
    // Locals die in reverse order, so the guard unlocks first. If this is the last reference, the
    // destructor then waits for queued file operations, and one of those may itself need the lock.
    std::shared_ptr<QNDatabaseComponent> released;  // destroyed after the lock
    Shared& s = shared();
    std::lock_guard<std::mutex> g(s.lock);
    released = std::move(s.instance);
    s.released = true;
}

void QNDatabaseComponent::willReleaseSharedInstances() { saveDatabaseOfSharedInstance(); }

// Makes the component if there is none yet, since sharedInstance() does.
void QNDatabaseComponent::saveDatabaseOfSharedInstance() {
    if (std::shared_ptr<QNDatabaseComponent> c = sharedInstance()) c->saveDatabase();
}

std::shared_ptr<QNDatabase> QNDatabaseComponent::databaseOfSharedInstance() {
    std::shared_ptr<QNDatabaseComponent> c = sharedInstance();
    return c ? c->database() : nullptr;
}

std::shared_ptr<QNDatabase> QNDatabaseComponent::databaseForUuidOfSharedInstance(const std::optional<std::string>& uuid) {
    std::shared_ptr<QNDatabaseComponent> c = sharedInstance();
    return c ? c->databaseForUuid(uuid) : nullptr;
}

// The qualified name picks the free function; unqualified, the call would find this member and
// recurse without end.
void QNDatabaseComponent::warmDatabaseFile(const std::optional<std::string>& path) { RM31_::warmDatabaseFile(path); }

// ---- Life cycle ----

QNDatabaseComponent::QNDatabaseComponent()
    : m_openDatabases(std::make_shared<ZbLockedSet>()), m_fileIOQueue(std::make_shared<platform::OperationQueue>("QNDatabaseComponent file operations")) {
    m_fileIOQueue->setMaxConcurrentOperationCount(1);
}

// Operations still queued are finished before the members go away.
QNDatabaseComponent::~QNDatabaseComponent() { m_fileIOQueue->waitUntilAllOperationsAreFinished(); }

// ---- Libraries ----

std::shared_ptr<QNDatabase> QNDatabaseComponent::database() const {
    std::lock_guard<std::mutex> g(m_currentLock);
    return m_currentDatabase;
}

// Does not add the library to the open set; that set is kept separately.
void QNDatabaseComponent::setCurrentDatabase(const std::shared_ptr<QNDatabase>& database) {
    std::shared_ptr<QNDatabase> old;  // released after the lock
    {
        std::lock_guard<std::mutex> g(m_currentLock);
        old = std::move(m_currentDatabase);
        m_currentDatabase = database;
    }
    ZbDatabase::setDefaultDatabase(database);
}

std::shared_ptr<QNDatabase> QNDatabaseComponent::databaseForUuid(const std::optional<std::string>& uuid) const {
    if (!uuid) return nullptr;
    // The current library is asked first and need not be in the open set. database() hands back
    // its own reference, so the uuid is compared without holding m_currentLock.
    if (std::shared_ptr<QNDatabase> current = database(); current && current->uuid() == *uuid) return current;
    for (const platform::Value& v : *m_openDatabases->allObjects()) {
        auto db = std::dynamic_pointer_cast<QNDatabase>(v.object());
        if (db && db->uuid() == *uuid) return db;
    }
    return nullptr;
}

void QNDatabaseComponent::removeFromOpenDatabases(const std::shared_ptr<QNDatabase>& database) {
    if (!database) return;
    std::shared_ptr<QNDatabase> old;  // released after the lock
    bool wasCurrent = false;
    {
        std::lock_guard<std::mutex> g(m_currentLock);
        if (m_currentDatabase == database) {
            old = std::move(m_currentDatabase);
            wasCurrent = true;
        }
    }
    // The default is cleared only when the current library is the one removed: with A current and
    // B open, removing B leaves A as the default.
    if (wasCurrent) ZbDatabase::setDefaultDatabase(nullptr);
    m_openDatabases->removeObject(platform::Value(database));
}

void QNDatabaseComponent::saveDatabase() {
    // Posted before the loop, so observers can hand over their view state before the databases are
    // saved.
    if (platform::isMainThread()) platform::NotificationCenter::defaultCenter().post(QNAlbumViewDictionarySaveNotification);
    for (const platform::Value& v : *m_openDatabases->allObjects()) {
        if (auto db = std::dynamic_pointer_cast<ZbDatabase>(v.object())) db->saveDatabase();
    }
}

std::shared_ptr<ZbKDatabaseManager> QNDatabaseComponent::databaseManager() const {
    std::shared_ptr<QNDatabase> current = database();
    return current ? current->databaseManager() : nullptr;
}

// ---- File operations ----

void QNDatabaseComponent::addFileOperation(const platform::OperationPtr& operation) {
    if (!operation) return;
    // Counted before queueing, so an operation that calls decrementFileIOsInProgress() as it ends
    // cannot take the count below zero.
    incrementFileIOsInProgress();
    m_fileIOQueue->addOperation(operation);
}

}  // namespace RM31_
