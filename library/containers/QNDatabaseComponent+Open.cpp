// Opening a library through the component reads every folder and album
// into memory, so it lives with their tables, which every library it opens has.

#include "QNDatabaseComponent.h"

#include "Exception.h"
#include "QNAlbumEntity.h"
#include "QNContainerTables.h"
#include "QNDatabase.h"
#include "QNFolderEntity.h"
#include "SystemLog.h"
#include "ZbLockedSet.h"

inline namespace RM31_ {

namespace {

std::string exceptionText(const std::exception& e) {
    if (auto* p = dynamic_cast<const platform::Exception*>(&e)) return p->name() + ": " + p->reason();
    return e.what();
}

}  // namespace

std::shared_ptr<QNDatabase> QNDatabaseComponent::openDatabaseForLibraryPathOptions(const std::string& path, int32_t options) {
    installContainerTables();
    std::lock_guard<std::mutex> opening(m_openLock);
    for (const platform::Value& v : *m_openDatabases->allObjects()) {
        auto db = std::dynamic_pointer_cast<QNDatabase>(v.object());
        if (db && db->libraryPath() == path) return db;
    }
    std::shared_ptr<QNDatabase> db;
    try {
        db = QNDatabase::make(path);
        if (!db->openDatabaseWithOptions(options)) {
            db->closeDatabase();
            return nullptr;
        }
        m_openDatabases->addObject(platform::Value(db));
        bool makeCurrent = false;
        {
            std::lock_guard<std::mutex> g(m_currentLock);
            makeCurrent = !m_currentDatabase;
        }
        if (makeCurrent) setCurrentDatabase(db);
        // Every folder and album in memory from the start.
        if (std::shared_ptr<QNFolderEntity> folders = db->folderEntity()) (void)folders->modelsWhereArgs(std::nullopt, platform::Value(platform::Array{}));
        if (std::shared_ptr<QNAlbumEntity> albums = db->albumEntity()) (void)albums->modelsWhereArgs(std::nullopt, platform::Value(platform::Array{}));
        return db;
    } catch (const std::exception& e) {
        platform::systemLog("Exception thrown during open database: " + exceptionText(e));
        // A library that did not open whole is not registered.
        if (db) {
            removeFromOpenDatabases(db);
            db->closeDatabase();
        }
        return nullptr;
    }
}

}  // namespace RM31_
