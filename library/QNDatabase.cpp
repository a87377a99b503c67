/*
 * Opens a photo library folder, registers its tables and keeps the indexes and caches that live as
 * long as it is open. An open sets the mode flags and version numbers first, because they decide
 * which folder the database files are read from, then opens the files, registers one table object
 * per class descriptor, and loads the rating index. The typed table getters look tables up again
 * by those same descriptors. Closing takes the indexes away before the base class runs its save
 * hooks, and drops the other caches afterwards. One mutex guards the replaceable pointers and the
 * remembered name searches, and it must not be held when the save hooks run.
 */
#include "QNDatabase.h"
#include "QNDatabaseComponent.h"

#include <cstdio>
#include <cstdlib>

#include "ClassDescriptor.h"
#include "Files.h"
#include "PropertyList.h"
#include "QNCharIndex.h"
#include "QNCharIndexEntity.h"
#include "QNContainerParts.h"
#include "QNExifNumberPropertyEntity.h"
#include "QNExifStringPropertyEntity.h"
#include "QNImageProxyState.h"
#include "QNImageProxyStateEntity.h"
#include "QNImportGroup.h"
#include "QNImportGroupEntity.h"
#include "QNIptcPropertyEntity.h"
#include "QNMaster.h"
#include "QNMasterEntity.h"
#include "QNModel.h"
#include "QNOtherPropertyEntity.h"
#include "QNRatingIndex.h"
#include "QNStackEntry.h"
#include "QNStackEntryEntity.h"
#include "QNStackState.h"
#include "QNStackStateEntity.h"
#include "QNStatisticEntity.h"
#include "QNThumbnailGroup.h"
#include "QNUniqueStringEntity.h"
#include "QNVersion.h"
#include "QNVersionEntity.h"
#include "QNVersionFaceContent.h"
#include "QNVersionFaceContentEntity.h"
#include "QNVolume.h"
#include "QNVolumeCache.h"
#include "QNVolumeEntity.h"
#include "RM31_Pathname.h"
#include "RM31_Utilities.h"
#include "SNImageProxyState.h"
#include "SNImageProxyStateEntity.h"
#include "SystemLog.h"
#include "UserDefaults.h"
#include "ZbAdminDataEntity.h"
#include "ZbBoolRidIndex.h"
#include "ZbLockedDictionary.h"
#include "ZbLockedSet.h"
#include "ZbModelFilter.h"
#include "ZbRelationshipCache.h"
#include "ZbRidList.h"
#include "ZbUuidCreator.h"

inline namespace RM31_ {

namespace {

using path_detail::appendingPathComponent;

// Version files and project information files are small; anything larger
// than this is not one.
constexpr size_t kMaxVersionFileSize = 1 << 20;

// An unreadable file and a property list that is not a dictionary both come back as nullopt, so
// callers can try a second path without asking which of the two happened.
std::optional<platform::Dictionary> readDictionary(const std::string& path) {
    std::optional<platform::Data> bytes = platform::readFileBytes(path, kMaxVersionFileSize);
    if (!bytes) return std::nullopt;
    platform::Value plist = platform::propertyListFromData(*bytes);
    if (!plist.isDictionary()) return std::nullopt;
    return plist.dictionary();
}

// integerValue of a property-list value; 0 when missing.
int64_t integerValue(const platform::Dictionary& d, const char* key) {
    const platform::Value& v = d.get(key);
    if (v.isNull()) return 0;
    return v.longLongValue();
}

// The admin table has no record class to be registered under, so it gets a descriptor of its own.
// The static is built once, which keeps its address the same for every registration.
const platform::ClassDescriptor& adminDataClass() {
    static const platform::ClassDescriptor& d = platform::ClassBuilder<ZbAdminDataEntity>("ZbAdminDataEntity", nullptr).build();
    return d;
}

// Finds a table by the address of its descriptor. The result is nullptr both when nothing is
// registered under it and when the table is of another type than E.
template <class E>
std::shared_ptr<E> entityAs(const ZbDatabase& db, const platform::ClassDescriptor& cls) {
    return std::dynamic_pointer_cast<E>(db.entityForClass(&cls));
}

struct Initializer {
    Initializer() { QNDatabase::initialize(); }
};
// Before the first use of the class, as the class initializer would.
const Initializer kInitializer;

}  // namespace

// ---- Class side ----

void QNDatabase::initialize() {
    // Several paths call initialize(), the library constructor among them, and only the first
    // makes the placeholder. The ClosedTag constructor must not call it: that would enter this
    // once_flag again from inside its own callable and hang.
    static std::once_flag once;
    std::call_once(once, [] { ZbDatabase::adoptNoDatabase(std::shared_ptr<ZbDatabase>(new QNDatabase(ClosedTag{}))); });
}

std::shared_ptr<QNDatabase> QNDatabase::noQNDatabase() {
    // Makes sure the placeholder exists even for a caller that runs before this file's static
    // initializer.
    initialize();
    return std::dynamic_pointer_cast<QNDatabase>(ZbDatabase::noDatabase());
}

// The file in Database wins over the one in Prismara.rmlib. A dictionary without DatabaseVersion
// gives 0; QNDataModelVersion_Unsupported is answered only when neither file holds a dictionary.
int64_t QNDatabase::libraryVersionNumberForPath(const std::string& path) {
    const std::string resolved = stringByResolvingSymlinksAndAliasesInPath(path);
    std::optional<platform::Dictionary> d = readDictionary(appendingPathComponent(resolved, "Database/DataModelVersion.plist"));
    if (!d) d = readDictionary(appendingPathComponent(resolved, "Prismara.rmlib/DataModelVersion.plist"));
    return d ? integerValue(*d, "DatabaseVersion") : QNDataModelVersion_Unsupported;
}

bool QNDatabase::projectAtPathIsValid(const std::string& path) {
    const std::string resolved = stringByResolvingSymlinksAndAliasesInPath(path);
    std::optional<platform::Dictionary> d = readDictionary(appendingPathComponent(resolved, QNFolderInfoFileName));
    if (!d) d = readDictionary(appendingPathComponent(resolved, QNFolderInvisibleInfoFileName));
    if (!d) return false;
    const int64_t version = integerValue(*d, QNDataModelVersionKey);
    // The lower bound also rejects a dictionary without the version key, since integerValue
    // answers 0 for it.
    return version >= 1 && version <= QNDataModelVersion_200;
}

void QNDatabase::excludeFromRewinderBackup(const std::optional<std::string>&) {}

// Answers nullptr when the default database is unset or is not a QNDatabase.
std::shared_ptr<QNDatabase> QNDatabase::database() { return std::dynamic_pointer_cast<QNDatabase>(ZbDatabase::defaultDatabase()); }

void QNDatabase::saveDatabaseOfComponent() { QNDatabaseComponent::saveDatabaseOfSharedInstance(); }

// Does nothing for a null index or when no container parts are installed, so callers need not test
// either.
void QNDatabase::detachKeywordIndex(const std::shared_ptr<QNKeywordIndex>& index) {
    const QNContainerParts* parts = QNContainerParts::installed();
    if (index && parts) parts->detachKeywordIndex(*index);
}

// ---- Life cycle ----

std::shared_ptr<QNDatabase> QNDatabase::make(const std::string& libraryPath) {
    // The object has to be owned by a shared_ptr before makeOwnedObjects() runs, which is why this
    // is a second step and not part of the constructor.
    auto db = std::make_shared<QNDatabase>(libraryPath);
    db->makeOwnedObjects();
    return db;
}

// Safe to repeat: make() calls it and the open calls it again, and the null tests keep what is
// already there. After a close, which resets both members, the next open gets fresh ones. The two
// constructors run with m_stateLock held, so they must not call getters such as ratingIndex(),
// which take the same lock.
void QNDatabase::makeOwnedObjects() {
    // Throws std::bad_weak_ptr if no shared_ptr owns this database.
    auto self = std::static_pointer_cast<QNDatabase>(shared_from_this());
    std::lock_guard<std::mutex> g(m_stateLock);
    if (!m_ratingIndex) m_ratingIndex = std::make_shared<QNRatingIndex>(self);
    if (!m_volumeCache) m_volumeCache = std::make_shared<QNVolumeCache>(self);
}

// The placeholder's constructor sets no paths, indexes or caches, so code that may meet it has to
// accept nullptr from getters such as ratingIndex().
QNDatabase::QNDatabase(ClosedTag tag) : ZbDatabase(tag) {}

// The base class gets the Database subfolder while m_libraryPath keeps the root. For /a/Lib the
// masters are under /a/Lib/Masters, but the albums are under /a/Lib/Database/Albums.
QNDatabase::QNDatabase(const std::string& libraryPath) : ZbDatabase(appendingPathComponent(libraryPath, "Database")), m_libraryPath(libraryPath) {
    initialize();
    m_mastersDirectoryPath = appendingPathComponent(libraryPath, "Masters");
    m_thumbnailsDirectoryPath = appendingPathComponent(libraryPath, "Thumbnails");
    m_previewsDirectoryPath = appendingPathComponent(libraryPath, "Previews");
    m_attachmentsDirectoryPath = appendingPathComponent(libraryPath, "Attachments");
    m_masksDirectoryPath = appendingPathComponent(libraryPath, "Masks");
    m_pluginsDirectoryPath = appendingPathComponent(libraryPath, "Plugins");
    // The folders from here on lie below the database directory, not directly below the library.
    const std::string& db = databaseDirectoryPath();
    m_albumsDirectoryPath = appendingPathComponent(db, "Albums");
    m_foldersDirectoryPath = appendingPathComponent(db, "Folders");
    m_versionsDirectoryPath = appendingPathComponent(db, "Versions");
    m_vaultsDirectoryPath = appendingPathComponent(db, "Vaults");
    m_placesDirectoryPath = appendingPathComponent(db, "Places");
    m_volumesDirectoryPath = appendingPathComponent(db, "Volumes");
    // The rating index and volume cache point back at the database, so make
    // (or the open, for a database built by this constructor) adds them.
    if (const QNContainerParts* parts = QNContainerParts::installed()) m_keywordIndex = parts->makeKeywordIndex(this);
    m_thumbnailGroupCache = std::make_shared<ZbLockedDictionary>();
    m_versionIdsForMasterId = std::make_shared<ZbRelationshipCache>("masterId", "modelId");
    m_keywordIdsForVersionId = std::make_shared<ZbRelationshipCache>("versionId", "keywordId");
    m_placeIdsForVersionId = std::make_shared<ZbRelationshipCache>("versionId", "placeId");
    m_albumsNeedingRecount = std::make_shared<ZbLockedSet>();
    m_foldersNeedingRecount = std::make_shared<ZbLockedSet>();
    // These numbers stand for a library without a readable version file; readVersionNumbers()
    // replaces them during the open when there is one.
    setSchemaMajorVersion(QNDataModelVersion);
    setSchemaMinorVersion(QNDataModelMinorVersion);
    // The placeholder filters nothing in memory; a library answers its
    // registered clauses from its indexes and records.
    setMemoryFilterMaker(&ZbModelFilter::makeMemoryFilterForEntityWhere);
}

QNDatabase::~QNDatabase() {
    // For an open library this already moves m_keywordIndex out and detaches it, so the detach
    // below gets a null pointer. The second call matters for a library that was never opened,
    // where closeDatabase() returns at once.
    closeDatabase();
    // A caller may still hold the index; it must not reach this object.
    detachKeywordIndex(m_keywordIndex);
}

// Without a readable dictionary the constructor's numbers stay. With one, both are overwritten,
// and a missing key stores 0. Unlike libraryVersionNumberForPath() it looks only in the Database
// folder and does not resolve the path.
void QNDatabase::readVersionNumbers() {
    std::optional<platform::Dictionary> d = readDictionary(appendingPathComponent(m_libraryPath, "Database/DataModelVersion.plist"));
    if (!d) return;
    setSchemaMajorVersion(integerValue(*d, "DatabaseVersion"));
    setSchemaMinorVersion(integerValue(*d, "DatabaseMinorVersion"));
}

// The steps depend on each other: flags and version numbers, then files and tables, then the
// readability check, then what is read from the admin table, and last the rating index. A false
// return leaves its reason in lastOpenError().
bool QNDatabase::openDatabaseWithOptions(int32_t options) {
    if (isOpen()) return true;
    // Clears the reason of an earlier failed attempt, so that it is not taken for the outcome of
    // this one.
    setLastOpenError("");
    // Must be set before createEntities(): both the choice of folder and the way each file is
    // opened ask readOnly().
    setReadOnly((options & kQNOpenReadOnly) != 0);
    setIsVault((options & kQNOpenVault) != 0);
    // Comes before createEntities() because databaseFilesFolder() picks the folder by the minor
    // version.
    readVersionNumbers();
    makeOwnedObjects();
    if (!createEntities()) return false;
    // A table its file does not hold fails the open, logged, with nothing left open.
    std::string unreadable;
    if (!registeredTablesAreReadable(&unreadable)) {
        setLastOpenError(unreadable);
        // Calls the base class directly, not this class's closeDatabase(), so the keyword index
        // and recount sets made in the constructor are still there if the open is tried again.
        ZbDatabase::closeDatabase();
        return false;
    }
    std::shared_ptr<ZbAdminDataEntity> admin = adminDataEntity();
    if (admin && !admin->closedCleanly() && !readOnly()) recomputeNextModelIds();
    // A stored identifier is taken over with setStoredUuid(); a library that has none is given a
    // new one through setUuid(). Without an admin table the second path is taken.
    std::optional<std::string> uuid = admin ? admin->databaseUuid() : std::nullopt;
    if (uuid) {
        setStoredUuid(*uuid);
    } else {
        // If the creator gives nothing the identifier becomes an empty string.
        setUuid(ZbUuidCreator::universallyUniqueString().value_or(std::string()));
    }
    loadIsSnapdeckLibrary();
    // A read-only library takes no reservation on its folder.
    if (!readOnly()) acquireFSReservation();
    didOpenDatabase();
    // The counterpart is saveIndexes() in willSaveDatabase(). The local shared_ptr keeps the index
    // alive during the load even if another thread drops the member.
    if (std::shared_ptr<QNRatingIndex> ratings = ratingIndex()) ratings->loadIndexes();
    // This setting comes from the user's defaults and not from the library, so it is the same for
    // each library opened while the default is unchanged.
    setFacesIsEnabled(platform::UserDefaults::standardUserDefaults().boolForKey("FacesEnabled"));
    return true;
}

// Only a read-only library of an old minor version is read from the database directory itself. For
// /a/Lib that gives /a/Lib/Database; in the other cases, a writable old library included, it is
// /a/Lib/Database/rmdb.
std::string QNDatabase::databaseFilesFolder() const {
    if (readOnly() && schemaMinorVersion() < kSchemaChange_AddedRmdbDatabaseDirectory) return databaseDirectoryPath();
    return appendingPathComponent(databaseDirectoryPath(), "rmdb");
}

// On failure returns nullptr and, if why is given, writes the path and the manager's own reason to
// it. On success why is left untouched, so a caller must look at the result and not at the text.
std::shared_ptr<ZbKDatabaseManager> QNDatabase::openDatabaseFile(const std::string& path, std::string* why) const {
    std::shared_ptr<ZbKDatabaseManager> manager = ZbKDatabaseManager::initWithPath(path);
    if (!manager || !manager->openAsReadOnlyAttemptJournalCleanup(readOnly(), false)) {
        if (why) {
            // The manager itself may be missing, in which case there is no reason to append and
            // the message ends after the path.
            const std::string reason = manager ? manager->openFailure() : std::string();
            *why = "cannot open " + path + (reason.empty() ? std::string() : ": " + reason);
        }
        return nullptr;
    }
    return manager;
}

// The text has a lock of its own, so reading it does not wait for work done under m_stateLock,
// such as makeOwnedObjects().
void QNDatabase::setLastOpenError(std::string error) {
    std::lock_guard<std::mutex> guard(m_openErrorLock);
    m_lastOpenError = std::move(error);
}

std::string QNDatabase::lastOpenError() const {
    std::lock_guard<std::mutex> guard(m_openErrorLock);
    return m_lastOpenError;
}

// Unlike Library.rmdb and Properties.rmdb, a file opened here may fail without failing the
// library: the failure is logged, and the nullptr goes on to the tables that would have used it.
std::shared_ptr<ZbKDatabaseManager> QNDatabase::openOptionalDatabaseFile(const std::string& folder, const char* name,
                                                                       std::initializer_list<const char*> tables, const char* warning) {
    const std::string path = appendingPathComponent(folder, name);
    std::shared_ptr<ZbKDatabaseManager> manager = openDatabaseFile(path);
    if (!manager) {
        platform::systemLog(warning + path);
        return nullptr;
    }
    // A file that opens but lacks a table (empty, from another program,
    // damaged) is left out as a whole, as one that does not open.
    for (const char* table : tables) {
        // A value here is the reason for a failure; nullopt means the table can be read. The first
        // table that fails ends the check.
        if (std::optional<std::string> why = manager->tableReadFailure(table)) {
            platform::systemLog(warning + path + ": table " + table + " cannot be read: " + *why);
            // Closed before it is registered by name, so that addDatabaseManagerForName() never
            // receives a file that was left out.
            manager->close();
            return nullptr;
        }
    }
    manager->setBackgroundWritingEnabled(true);
    addDatabaseManagerForName(manager, name);
    return manager;
}

// Opens the two required files, then the two optional ones, and registers the tables on them.
// Nothing is registered until both required files are open, so a false return leaves no
// half-filled set of tables.
bool QNDatabase::createEntities() {
    if (isOpen()) return true;
    const std::string folder = databaseFilesFolder();
    const std::string libraryFile = appendingPathComponent(folder, "Library.rmdb");
    std::string why;
    std::shared_ptr<ZbKDatabaseManager> library = openDatabaseFile(libraryFile, &why);
    if (!library) {
        platform::systemLog("Can't open/create database file at: " + libraryFile);
        setLastOpenError(why);
        return false;
    }
    const std::string propertiesFile = appendingPathComponent(folder, "Properties.rmdb");
    std::shared_ptr<ZbKDatabaseManager> properties = openDatabaseFile(propertiesFile, &why);
    if (!properties) {
        platform::systemLog("Couldn't open/create properties database file at: " + propertiesFile);
        setLastOpenError(why);
        // The library file is open but not yet registered with the database, so it has to be
        // closed here by hand.
        library->setBusyRetryTimeout(10);
        library->close();
        return false;
    }
    library->setBackgroundWritingEnabled(true);
    properties->setBackgroundWritingEnabled(true);
    addDatabaseManagerForName(library, "Library.rmdb");
    addDatabaseManagerForName(properties, "Properties.rmdb");

    // Two tables share this file, and one unreadable table takes both off it, since the file is
    // accepted or left out as a whole.
    std::shared_ptr<ZbKDatabaseManager> proxies = openOptionalDatabaseFile(folder, "ImageProxies.rmdb", {"QNImageProxyState", "SNImageProxyState"},
                                                                          "Warning, couldn't open/create image proxy database file at: ");
    std::shared_ptr<ZbKDatabaseManager> faces =
        openOptionalDatabaseFile(folder, "Faces.db", {"QNDetectedFace", "QNFaceName"}, "Warning, couldn't open/create faces database file at: ");
    setSynchronicity(1);

    // Each table is given an owning pointer to the database, so this function too needs a database
    // held by a shared_ptr.
    auto self = std::static_pointer_cast<QNDatabase>(shared_from_this());
    auto admin = ZbAdminDataEntity::make("QNAdminData", library, self);
    setAdminDataEntity(admin);
    addEntityForClass(admin, &adminDataClass());
    // The second argument is the key for later lookups. It is the descriptor of the record class
    // here, and has to be the same one that the matching getter passes to entityAs(), or the
    // getter answers nullptr.
    addEntityForClass(std::make_shared<QNImportGroupEntity>("QNImportGroup", library, self), &QNImportGroup::staticClass());
    addEntityForClass(std::make_shared<QNMasterEntity>("QNMaster", library, self), &QNMaster::staticClass());
    // The table's name differs from its record class: QNStackEntry records are kept in
    // QNStackContent.
    addEntityForClass(std::make_shared<QNStackEntryEntity>("QNStackContent", library, self), &QNStackEntry::staticClass());
    addEntityForClass(std::make_shared<QNStackStateEntity>("QNStackState", library, self), &QNStackState::staticClass());
    addEntityForClass(std::make_shared<QNVersionEntity>("QNVersion", library, self), &QNVersion::staticClass());
    addEntityForClass(std::make_shared<QNVolumeEntity>("QNVolume", library, self), &QNVolume::staticClass());
    // Without their file the proxy tables stand without a connection and find no rows.
    addEntityForClass(std::make_shared<QNImageProxyStateEntity>("QNImageProxyState", proxies, self), &QNImageProxyState::staticClass());
    addEntityForClass(std::make_shared<SNImageProxyStateEntity>("SNImageProxyState", proxies, self), &SNImageProxyState::staticClass());
    // The tables from here to QNUniqueString are registered under the descriptor of the table
    // class itself, not of a record class. Their getters do the same.
    addEntityForClass(std::make_shared<QNExifNumberPropertyEntity>("QNExifNumberProperty", properties, self), &QNExifNumberPropertyEntity::staticClass());
    addEntityForClass(std::make_shared<QNExifStringPropertyEntity>("QNExifStringProperty", properties, self), &QNExifStringPropertyEntity::staticClass());
    addEntityForClass(std::make_shared<QNIptcPropertyEntity>("QNIptcProperty", properties, self), &QNIptcPropertyEntity::staticClass());
    addEntityForClass(std::make_shared<QNOtherPropertyEntity>("QNOtherProperty", properties, self), &QNOtherPropertyEntity::staticClass());
    addEntityForClass(std::make_shared<QNStatisticEntity>("QNStatistic", properties, self), &QNStatisticEntity::staticClass());
    addEntityForClass(std::make_shared<QNUniqueStringEntity>("QNUniqueString", properties, self), &QNUniqueStringEntity::staticClass());
    // Back to a record class as key: charIndexEntity() asks for QNCharIndex, not for
    // QNCharIndexEntity.
    addEntityForClass(std::make_shared<QNCharIndexEntity>("QNCharacterIndex", properties, self), &QNCharIndex::staticClass());
    // This table is in the library file and not in Faces.db, so it is there even when Faces.db was
    // left out.
    addEntityForClass(std::make_shared<QNVersionFaceContentEntity>("QNVersionFaceContent", library, self), &QNVersionFaceContent::staticClass());
    // Runs last, when the tables of the records are already registered. The faces argument is
    // nullptr if that file was left out.
    if (const QNContainerParts* parts = QNContainerParts::installed()) parts->addEntities(*this, library, properties, faces);
    return true;
}

void QNDatabase::closeDatabase() {
    // Makes a second close harmless, which the destructor relies on after an explicit close.
    if (!isOpen()) return;
    {
        // The indexes go first; the save hooks below find them gone and skip them.
        std::shared_ptr<QNKeywordIndex> keywords;  // released after the lock
        std::lock_guard<std::mutex> g(m_stateLock);
        // Moving the pointer out makes keywordIndex() answer nullptr from here on, while the local
        // variable keeps the object alive for the detach.
        keywords = std::move(m_keywordIndex);
        // Runs with m_stateLock held, so the detach function must not call back into a getter that
        // takes this lock.
        detachKeywordIndex(keywords);
        m_ratingIndex.reset();
    }
    // The lock has to be released by now: the save hook calls ratingIndex(), which locks
    // m_stateLock again, and a std::mutex cannot be locked twice by one thread.
    ZbDatabase::closeDatabase();
    {
        // These members go only after the base close, so that their getters still answer while it
        // runs. Callers that already hold one of the pointers keep their object.
        std::lock_guard<std::mutex> g(m_stateLock);
        m_libraryFolder.reset();
        m_albumsNeedingRecount.reset();
        m_foldersNeedingRecount.reset();
        m_volumeCache.reset();
        m_thumbnailGroupCache.reset();
    }
    // Not while being destroyed: an open library of the component is held by it.
    if (QNDatabaseComponent::doesSharedInstanceExist()) {
        // During destruction lock() gives nullptr and the component is left alone.
        // shared_from_this() would throw there instead, and an exception leaving a destructor ends
        // the program.
        auto self = std::static_pointer_cast<QNDatabase>(weak_from_this().lock());
        std::shared_ptr<QNDatabaseComponent> component = self ? QNDatabaseComponent::sharedInstance() : nullptr;
        if (component) component->removeFromOpenDatabases(self);
    }
}

// Saves the indexes only while the character table is present and not closing; otherwise all three
// steps are skipped. The base class's hook runs in either case.
void QNDatabase::willSaveDatabase() {
    std::shared_ptr<QNCharIndexEntity> charIndex = charIndexEntity();
    if (charIndex && !charIndex->entityIsClosing()) {
        // A closing library has dropped its rating index already.
        if (std::shared_ptr<QNRatingIndex> ratings = ratingIndex()) ratings->saveIndexes();
        charIndex->saveCharIndexes();
        storeViewStorageDictionaries();
    }
    ZbDatabase::willSaveDatabase();
}

// Albums keep no view storage in this system.
void QNDatabase::storeViewStorageDictionaries() {}

// Passes the flush to every registered table. It differs from flushAllCachedModels() only in the
// call each table gets; which models are dropped is decided there.
void QNDatabase::flushCachedModels() {
    for (const std::shared_ptr<ZbEntity>& e : entitiesByClass()) e->flushModels();
}

void QNDatabase::flushAllCachedModels() {
    for (const std::shared_ptr<ZbEntity>& e : entitiesByClass()) e->flushAllModels();
}

// The reservation is on the library's root folder, not on its Database subfolder.
void QNDatabase::acquireFSReservation() { acquireFSReservationOnPath(m_libraryPath); }

// ---- Library objects ----

std::shared_ptr<ZbRidList> QNDatabase::versionIdsInTrash() {
    if (schemaMinorVersion() < kSchemaChange_QNImageProxyStateRidIndexes) {
        std::shared_ptr<ZbAdminDataEntity> admin = adminDataEntity();
        std::optional<platform::Data> blob = admin ? admin->blobPropertyForAreaPropertyName(std::nullopt, "versionIdsInTrash") : std::nullopt;
        std::shared_ptr<ZbRidList> list = blob ? ZbRidList::initWithData(&*blob) : nullptr;
        return list ? list : std::make_shared<ZbRidList>();
    }
    std::shared_ptr<QNVersionEntity> versions = versionEntity();
    std::shared_ptr<ZbRidIndex> index = versions ? versions->ridIndexForFieldName("isInTrash") : nullptr;
    return index ? index->indexForBoolValue(true) : nullptr;
}

std::shared_ptr<ZbRidList> QNDatabase::onlineMasterIds() {
    // With no online volume, only the masters inside the library remain.
    platform::ValueSet onlineVolumeUuids;
    if (std::shared_ptr<QNVolumeCache> cache = volumeCache()) {
        // The argument false asks for the volumes that are not offline. A volume without a uuid is
        // left out, as no master could be matched to it.
        for (const std::shared_ptr<QNVolume>& v : cache->volumesOffline(false)) {
            if (std::optional<std::string> u = v->uuid()) onlineVolumeUuids.insert(platform::Value(*u));
        }
    }
    std::shared_ptr<QNMasterEntity> masters = masterEntity();
    if (!masters) return std::make_shared<ZbRidList>();
    // The set of uuids fills the placeholder in the clause. With only volume A online, a
    // referenced master on volume B is left out, while one with fileIsReference=0 is kept whatever
    // its volume; trashed and missing masters are dropped in both cases.
    std::shared_ptr<ZbRidList> ids = masters->modelIdListWhere(
        std::string("(fileVolumeUuid in (#?) or fileIsReference=0) and isInTrash=0 and isMissing=0"), platform::Value(std::move(onlineVolumeUuids)));
    // A query without a result becomes an empty list, so this function does not answer nullptr.
    return ids ? ids : std::make_shared<ZbRidList>();
}

// Gives one shared object per group name. It looks first without the spin lock, makes an object if
// none is found, then looks again under the lock before storing.
std::shared_ptr<QNThumbnailGroup> QNDatabase::thumbnailGroupObjectForGroup(const std::optional<std::string>& group) {
    if (!group) return nullptr;
    std::shared_ptr<ZbLockedDictionary> cache;
    {
        // Copies the pointer under the lock, so a close on another thread may reset the member
        // while this call goes on using the dictionary.
        std::lock_guard<std::mutex> g(m_stateLock);
        cache = m_thumbnailGroupCache;
    }
    // After a close there is no cache, and no group is made.
    if (!cache) return nullptr;
    const platform::Value key(*group);
    if (auto found = cache->objectForKey(key).objectAs<QNThumbnailGroup>()) return found;
    // Built before the spin lock is taken, to keep other threads from spinning while the
    // constructor runs.
    auto made = std::make_shared<QNThumbnailGroup>(uuid(), *group);
    std::lock_guard<platform::SpinLock> g(m_spinlock);
    // Another thread may have stored the same group since the first look. Its object is then
    // returned and the one made here is discarded, so two callers do not end up with different
    // objects for one name.
    if (auto found = cache->objectForKey(key).objectAs<QNThumbnailGroup>()) return found;
    cache->setObjectForKey(platform::Value(platform::ObjectPtr(made)), key);
    return made;
}

void QNDatabase::loadIsSnapdeckLibrary() {
    std::shared_ptr<ZbAdminDataEntity> admin = adminDataEntity();
    const platform::Value v = admin ? admin->numberPropertyForAreaPropertyName(std::nullopt, "isSnapdeckLibrary") : platform::Value();
    // A missing admin table and a missing property both count as false.
    cacheIsSnapdeckLibrary(!v.isNull() && v.boolValue());
}

// The exchange reads and clears the flag in one step. Two threads calling at once note the change
// once, and a flag set again while noteMasterChange() runs is kept for the next call.
void QNDatabase::processNeedToNoteMasterChange() {
    if (m_needToNoteMasterChange.exchange(false)) noteMasterChange();
}

void QNDatabase::processNeedToNoteMetadataChange() {
    if (m_needToNoteMetadataChange.exchange(false)) noteMetadataChange();
}

// Defines a getter that copies the field under the lock and a setter that moves the new value in.
// Returning a copy, not a reference, keeps the caller's value intact when another thread sets the
// field.
#define QN_LOCKED_PROPERTY(Type, getter, setter, field)  \
    Type QNDatabase::getter() const {                    \
        std::lock_guard<std::mutex> g(m_stateLock);      \
        return field;                                    \
    }                                                    \
    void QNDatabase::setter(Type v) {                    \
        std::lock_guard<std::mutex> g(m_stateLock);      \
        field = std::move(v);                            \
    }
// Each of these calls locks on its own. A pattern and a result that must match are read and
// written together by the functions below, under one lock.
QN_LOCKED_PROPERTY(std::optional<std::string>, lastFaceNameLikePattern, setLastFaceNameLikePattern, m_lastFaceNameLikePattern)
QN_LOCKED_PROPERTY(std::optional<platform::ValueSet>, lastFaceNameLikeResult, setLastFaceNameLikeResult, m_lastFaceNameLikeResult)
QN_LOCKED_PROPERTY(std::optional<std::string>, lastPlaceNameLikePattern, setLastPlaceNameLikePattern, m_lastPlaceNameLikePattern)
QN_LOCKED_PROPERTY(std::optional<platform::ValueSet>, lastPlaceNameLikeResult, setLastPlaceNameLikeResult, m_lastPlaceNameLikeResult)
#undef QN_LOCKED_PROPERTY

bool QNDatabase::lastFaceNameLikeResultForPattern(const std::string& pattern, std::optional<platform::ValueSet>* result) const {
    std::lock_guard<std::mutex> g(m_stateLock);
    // An unset pattern differs from every string, the empty one included, so nothing is found
    // before the first store.
    if (m_lastFaceNameLikePattern != pattern) return false;
    // The return value says whether the pattern was remembered; the result itself may still be
    // nullopt. A caller that only wants the test can pass nullptr.
    if (result) *result = m_lastFaceNameLikeResult;
    return true;
}

// Replaces both fields in one step. A nullopt pattern empties the memory, since no lookup matches
// it.
void QNDatabase::setLastFaceNameLikePatternResult(std::optional<std::string> pattern, std::optional<platform::ValueSet> result) {
    std::lock_guard<std::mutex> g(m_stateLock);
    m_lastFaceNameLikePattern = std::move(pattern);
    m_lastFaceNameLikeResult = std::move(result);
}

bool QNDatabase::lastPlaceNameLikeResultForPatternLanguage(const std::string& pattern, const std::string& language,
                                                           std::optional<platform::ValueSet>* result) const {
    std::lock_guard<std::mutex> g(m_stateLock);
    // The language is part of the key: a result stored for one pattern in "en" is not found when
    // the same pattern is asked for in "fr".
    if (m_lastPlaceNameLikePattern != pattern || m_lastPlaceNameLikeLanguage != language) return false;
    if (result) *result = m_lastPlaceNameLikeResult;
    return true;
}

void QNDatabase::setLastPlaceNameLikePatternLanguageResult(std::optional<std::string> pattern, std::optional<std::string> language,
                                                           std::optional<platform::ValueSet> result) {
    // All three fields change under one lock, so a lookup cannot pair a new pattern with the old
    // language or result.
    std::lock_guard<std::mutex> g(m_stateLock);
    m_lastPlaceNameLikePattern = std::move(pattern);
    m_lastPlaceNameLikeLanguage = std::move(language);
    m_lastPlaceNameLikeResult = std::move(result);
}

// This getter and the four after it return an owning copy, or nullptr once a close has dropped the
// member. The object stays alive for the caller even if the library closes meanwhile, so keep the
// copy in a local variable and test it once.
std::shared_ptr<QNKeywordIndex> QNDatabase::keywordIndex() const {
    std::lock_guard<std::mutex> g(m_stateLock);
    return m_keywordIndex;
}
std::shared_ptr<QNRatingIndex> QNDatabase::ratingIndex() const {
    std::lock_guard<std::mutex> g(m_stateLock);
    return m_ratingIndex;
}
std::shared_ptr<QNVolumeCache> QNDatabase::volumeCache() const {
    std::lock_guard<std::mutex> g(m_stateLock);
    return m_volumeCache;
}
std::shared_ptr<ZbLockedSet> QNDatabase::albumsNeedingRecount() const {
    std::lock_guard<std::mutex> g(m_stateLock);
    return m_albumsNeedingRecount;
}
std::shared_ptr<ZbLockedSet> QNDatabase::foldersNeedingRecount() const {
    std::lock_guard<std::mutex> g(m_stateLock);
    return m_foldersNeedingRecount;
}

// ---- Tables ----

std::shared_ptr<SNImageProxyStateEntity> QNDatabase::snImageProxyStateEntity() const {
    // The table getters from here on answer nullptr until createEntities() has registered the
    // table. The two proxy tables are registered even without their file, so a non-null table does
    // not prove that the file is open.
    return entityAs<SNImageProxyStateEntity>(*this, SNImageProxyState::staticClass());
}
std::shared_ptr<QNImageProxyStateEntity> QNDatabase::imageProxyStateEntity() const {
    return entityAs<QNImageProxyStateEntity>(*this, QNImageProxyState::staticClass());
}
std::shared_ptr<QNImportGroupEntity> QNDatabase::importGroupEntity() const { return entityAs<QNImportGroupEntity>(*this, QNImportGroup::staticClass()); }
std::shared_ptr<QNUniqueStringEntity> QNDatabase::uniqueStringEntity() const {
    return entityAs<QNUniqueStringEntity>(*this, QNUniqueStringEntity::staticClass());
}
std::shared_ptr<QNCharIndexEntity> QNDatabase::charIndexEntity() const { return entityAs<QNCharIndexEntity>(*this, QNCharIndex::staticClass()); }
std::shared_ptr<QNMasterEntity> QNDatabase::masterEntity() const { return entityAs<QNMasterEntity>(*this, QNMaster::staticClass()); }
std::shared_ptr<QNStackEntryEntity> QNDatabase::stackEntryEntity() const { return entityAs<QNStackEntryEntity>(*this, QNStackEntry::staticClass()); }
std::shared_ptr<QNStackStateEntity> QNDatabase::stackStateEntity() const { return entityAs<QNStackStateEntity>(*this, QNStackState::staticClass()); }
std::shared_ptr<QNVersionEntity> QNDatabase::versionEntity() const { return entityAs<QNVersionEntity>(*this, QNVersion::staticClass()); }
std::shared_ptr<QNVolumeEntity> QNDatabase::volumeEntity() const { return entityAs<QNVolumeEntity>(*this, QNVolume::staticClass()); }
std::shared_ptr<QNExifNumberPropertyEntity> QNDatabase::exifNumberPropertyEntity() const {
    return entityAs<QNExifNumberPropertyEntity>(*this, QNExifNumberPropertyEntity::staticClass());
}
std::shared_ptr<QNExifStringPropertyEntity> QNDatabase::exifStringPropertyEntity() const {
    return entityAs<QNExifStringPropertyEntity>(*this, QNExifStringPropertyEntity::staticClass());
}
std::shared_ptr<QNIptcPropertyEntity> QNDatabase::iptcPropertyEntity() const {
    return entityAs<QNIptcPropertyEntity>(*this, QNIptcPropertyEntity::staticClass());
}
std::shared_ptr<QNOtherPropertyEntity> QNDatabase::otherPropertyEntity() const {
    return entityAs<QNOtherPropertyEntity>(*this, QNOtherPropertyEntity::staticClass());
}
std::shared_ptr<QNStatisticEntity> QNDatabase::statisticEntity() const { return entityAs<QNStatisticEntity>(*this, QNStatisticEntity::staticClass()); }
std::shared_ptr<QNVersionFaceContentEntity> QNDatabase::versionFaceContentEntity() const {
    return entityAs<QNVersionFaceContentEntity>(*this, QNVersionFaceContent::staticClass());
}

// ---- QNModel's typed database ----

std::shared_ptr<QNDatabase> QNModel::qnDatabase() const {
    // A model with no database, or one of another kind, gets the placeholder, so that callers have
    // an object to ask instead of a nullptr.
    if (auto library = std::dynamic_pointer_cast<QNDatabase>(database())) return library;
    return QNDatabase::noQNDatabase();
}

// Takes the database of the first model that has a real one and does not look at the rest, so the
// models should all belong to one library. With no such model, as for an empty array, the answer
// is nullptr and not the placeholder.
std::shared_ptr<QNDatabase> QNModel::qnDatabaseForModels(const platform::Array& models) {
    const std::shared_ptr<ZbDatabase>& none = ZbDatabase::noDatabase();
    for (const platform::Value& v : models) {
        auto model = v.objectAs<ZbModel>();
        // Elements that are not models are passed over.
        if (!model) continue;
        std::shared_ptr<ZbDatabase> db = model->database();
        // The placeholder counts as no database here, so the search goes on to the next model. A
        // real database that is not a QNDatabase ends the search with nullptr.
        if (db && db != none) return std::dynamic_pointer_cast<QNDatabase>(db);
    }
    return nullptr;
}

// ---- The database component's file warming ----

void warmDatabaseFile(const std::optional<std::string>& path) {
    // Without a path there is nothing to warm and the call does nothing.
    if (path) platform::warmFile(*path);
}

}  // namespace RM31_
