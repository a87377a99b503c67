/*
 * Ties the folder, album, keyword, place and face tables to a database and answers library-wide
 * questions from them. An install step hands over one constant table of function pointers, through
 * which a database can have its entities registered and its keyword and place work done.
 * Registration files an entity under its model class's descriptor, and the typed accessors at the
 * end look it up by that same descriptor, so they find nothing until registration has run. The
 * library folder and trash queries go through those accessors and treat a null entity as having no
 * rows.
 */
#include "QNContainerTables.h"
#include "QNDatabase.h"

#include "QNAlbum.h"
#include "QNAlbumEntity.h"
#include "QNAlbumVersion.h"
#include "QNAlbumVersionEntity.h"
#include "QNContainerParts.h"
#include "QNCustomSortEntry.h"
#include "QNCustomSortEntryEntity.h"
#include "QNDetectedFace.h"
#include "QNDetectedFaceEntity.h"
#include "QNFaceName.h"
#include "QNFaceNameEntity.h"
#include "QNFolder.h"
#include "QNFolderEntity.h"
#include "QNKeyword.h"
#include "QNKeywordEntity.h"
#include "QNKeywordForVersion.h"
#include "QNKeywordForVersionEntity.h"
#include "QNKeywordIndex.h"
#include "QNMasterEntity.h"
#include "QNPlace.h"
#include "QNPlaceEntity.h"
#include "QNPlaceForVersion.h"
#include "QNPlaceForVersionEntity.h"
#include "QNPlaceName.h"
#include "QNPlaceNameEntity.h"
#include "ZbRidList.h"

inline namespace RM31_ {

namespace {

// The cast is checked at run time, so a missing entity or one of another type comes back as null
// rather than as a wrongly typed pointer. Callers have to test the result.
template <class E>
std::shared_ptr<E> entityAs(const ZbDatabase& db, const platform::ClassDescriptor& cls) {
    return std::dynamic_pointer_cast<E>(db.entityForClass(&cls));
}

// Splits the tables over up to three managers. Places and their names go to the properties
// manager, but the place-to-version links go to the library manager along with the albums, folders
// and keywords.
void addContainerEntities(QNDatabase& database, const std::shared_ptr<ZbKDatabaseManager>& library,
                          const std::shared_ptr<ZbKDatabaseManager>& properties, const std::shared_ptr<ZbKDatabaseManager>& faces) {
    // The database must already be owned by a shared_ptr, so this cannot run from its constructor.
    // The cast is needed because shared_from_this yields a base type.
    auto self = std::static_pointer_cast<QNDatabase>(database.shared_from_this());
    database.addEntityForClass(std::make_shared<QNAlbumEntity>("QNAlbum", library, self), &QNAlbum::staticClass());
    database.addEntityForClass(std::make_shared<QNAlbumVersionEntity>("QNAlbumVersion", library, self), &QNAlbumVersion::staticClass());
    // The name string and the class differ here: the entity is named after the order, while its
    // key is the class of a single entry. Lookups must use the entry class.
    database.addEntityForClass(std::make_shared<QNCustomSortEntryEntity>("QNCustomSortOrder", library, self), &QNCustomSortEntry::staticClass());
    database.addEntityForClass(std::make_shared<QNFolderEntity>("QNFolder", library, self), &QNFolder::staticClass());
    database.addEntityForClass(std::make_shared<QNKeywordEntity>("QNKeyword", library, self), &QNKeyword::staticClass());
    database.addEntityForClass(std::make_shared<QNKeywordForVersionEntity>("QNKeywordForVersion", library, self), &QNKeywordForVersion::staticClass());
    database.addEntityForClass(std::make_shared<QNPlaceEntity>("QNPlace", properties, self), &QNPlace::staticClass());
    database.addEntityForClass(std::make_shared<QNPlaceNameEntity>("QNPlaceName", properties, self), &QNPlaceName::staticClass());
    database.addEntityForClass(std::make_shared<QNPlaceForVersionEntity>("QNPlaceForVersion", library, self), &QNPlaceForVersion::staticClass());
    // The faces manager may be null; the two face entities are then not registered.
    if (faces) {
        database.addEntityForClass(std::make_shared<QNDetectedFaceEntity>("QNDetectedFace", faces, self), &QNDetectedFace::staticClass());
        database.addEntityForClass(std::make_shared<QNFaceNameEntity>("QNFaceName", faces, self), &QNFaceName::staticClass());
    }
}

// The index receives a plain pointer, which by itself does not keep the database alive. The detach
// function below is the counterpart that ends the link.
std::shared_ptr<QNKeywordIndex> makeKeywordIndex(QNDatabase* database) { return std::make_shared<QNKeywordIndex>(database); }

void detachKeywordIndex(QNKeywordIndex& index) { index.detachDatabase(); }

// Filled by position, so the sequence must match the fields of QNContainerParts. Swapping two
// functions of the same signature would still compile and silently call the wrong one. It has
// static lifetime because its address is what gets installed.
const QNContainerParts kContainerParts{&addContainerEntities,
                                       &makeKeywordIndex,
                                       &detachKeywordIndex,
                                       &container_parts::prefetchKeywordIds,
                                       &container_parts::prefetchPlaceIds,
                                       &container_parts::keywords,
                                       &container_parts::keywordNamesWithTruncationIncludeParents,
                                       &container_parts::placeIds,
                                       &container_parts::localizedPlaceName,
                                       &container_parts::placesProperties,
                                       &container_parts::projectDisplayName,
                                       &container_parts::masterLocation,
                                       &container_parts::projectDate};

}  // namespace

// Opening through the component calls this before making the database, on each open. Repeated
// calls pass the same address.
void installContainerTables() { QNContainerParts::install(&kContainerParts); }

// ---- Library objects ----

std::shared_ptr<QNFolder> QNDatabase::libraryFolder() {
    {
        // This block holds the lock just for the cache check, releasing it before the queries
        // below.
        std::lock_guard<std::mutex> g(m_stateLock);
        if (m_libraryFolder) return m_libraryFolder;
    }
    std::shared_ptr<QNFolderEntity> folders = folderEntity();
    if (!folders) return nullptr;
    // No lock while the queries run; the first folder stored wins.
    auto found = std::dynamic_pointer_cast<QNFolder>(folders->modelForUuid(std::string(QNFolderLibraryFolderFixedUuid)));
    // Without a folder under the fixed uuid, a folder that has no parent is taken instead.
    if (!found) found = std::dynamic_pointer_cast<QNFolder>(folders->anyModelWhere(std::string("parentFolderUuid is null")));
    // A failed search is not remembered, so the next call queries again.
    if (!found) return nullptr;
    std::lock_guard<std::mutex> g(m_stateLock);
    // Two threads may both miss the cache and query. If the first stores folder A, the second
    // finds the member set, drops its own B and also returns A, so both callers share one object.
    if (!m_libraryFolder) m_libraryFolder = found;
    return m_libraryFolder;
}

// Stops at the first hit: versions are asked first, then masters, albums and folders.
bool QNDatabase::hasTrash() {
    std::shared_ptr<ZbRidList> trashed = versionIdsInTrash();
    if (trashed && !trashed->isEmpty()) return true;
    // The casts to the common base give the braced list a single element type, without which the
    // loop would not compile.
    for (const std::shared_ptr<ZbEntity>& e : {std::static_pointer_cast<ZbEntity>(masterEntity()), std::static_pointer_cast<ZbEntity>(albumEntity()),
                                              std::static_pointer_cast<ZbEntity>(folderEntity())}) {
        if (e && e->modelExistsWhere(std::string("isInTrash=1"))) return true;
    }
    return false;
}

// ---- Tables ----

std::shared_ptr<QNAlbumEntity> QNDatabase::albumEntity() const { return entityAs<QNAlbumEntity>(*this, QNAlbum::staticClass()); }
// Like its neighbours, it looks the entity up afresh on each call and keeps no copy.
std::shared_ptr<QNAlbumVersionEntity> QNDatabase::albumVersionEntity() const { return entityAs<QNAlbumVersionEntity>(*this, QNAlbumVersion::staticClass()); }
std::shared_ptr<QNCustomSortEntryEntity> QNDatabase::customSortEntryEntity() const {
    return entityAs<QNCustomSortEntryEntity>(*this, QNCustomSortEntry::staticClass());
}
std::shared_ptr<QNFolderEntity> QNDatabase::folderEntity() const { return entityAs<QNFolderEntity>(*this, QNFolder::staticClass()); }
std::shared_ptr<QNKeywordEntity> QNDatabase::keywordEntity() const { return entityAs<QNKeywordEntity>(*this, QNKeyword::staticClass()); }
std::shared_ptr<QNKeywordForVersionEntity> QNDatabase::keywordForVersionEntity() const {
    return entityAs<QNKeywordForVersionEntity>(*this, QNKeywordForVersion::staticClass());
}
std::shared_ptr<QNPlaceEntity> QNDatabase::placeEntity() const { return entityAs<QNPlaceEntity>(*this, QNPlace::staticClass()); }
std::shared_ptr<QNPlaceNameEntity> QNDatabase::placeNameEntity() const { return entityAs<QNPlaceNameEntity>(*this, QNPlaceName::staticClass()); }
std::shared_ptr<QNPlaceForVersionEntity> QNDatabase::placeForVersionEntity() const {
    return entityAs<QNPlaceForVersionEntity>(*this, QNPlaceForVersion::staticClass());
}
// Registration of the two face tables depends on a faces manager, so callers of this and the next
// accessor must be ready for null even in an open library.
std::shared_ptr<QNDetectedFaceEntity> QNDatabase::detectedFaceEntity() const { return entityAs<QNDetectedFaceEntity>(*this, QNDetectedFace::staticClass()); }
std::shared_ptr<QNFaceNameEntity> QNDatabase::faceNameEntity() const { return entityAs<QNFaceNameEntity>(*this, QNFaceName::staticClass()); }

}  // namespace RM31_
