#pragma once
// The open photo library: the package's layout, its data-model version, its
// database files as connections, one table per library table, and the
// library-wide objects records and queries reach through it.
//
// Everything is opened read-only by the plug-in (options 48); nothing here
// writes to a library. The owner closes the database; the destructor closes
// it too when the owner did not.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "QNSchemaVersions.h"
#include "Value.h"
#include "ZbDatabase.h"

inline namespace VEMB_PRISMARA_ {
class ZbLockedDictionary;
class ZbLockedSet;
class ZbRelationshipCache;
class ZbRidList;
}  // namespace VEMB_PRISMARA_

inline namespace RM31_ {

class QNAlbumEntity;
class QNAlbumVersionEntity;
class QNCharIndexEntity;
class QNCustomSortEntryEntity;
class QNDetectedFaceEntity;
class QNExifNumberPropertyEntity;
class QNExifStringPropertyEntity;
class QNFaceNameEntity;
class QNFolder;
class QNFolderEntity;
class QNImageProxyStateEntity;
class QNImportGroupEntity;
class QNIptcPropertyEntity;
class QNKeywordEntity;
class QNKeywordForVersionEntity;
class QNKeywordIndex;
class QNMasterEntity;
class QNOtherPropertyEntity;
class QNPlaceEntity;
class QNPlaceForVersionEntity;
class QNPlaceNameEntity;
class QNRatingIndex;
class QNStackEntryEntity;
class QNStackStateEntity;
class QNStatisticEntity;
class QNThumbnailGroup;
class QNUniqueStringEntity;
class QNVersionEntity;
class QNVersionFaceContentEntity;
class QNVolumeCache;
class QNVolumeEntity;
class SNImageProxyStateEntity;
// Option bits of openDatabaseWithOptions.
inline constexpr int32_t kQNOpenReadOnly = 0x10;
inline constexpr int32_t kQNOpenVault = 0x200;

class QNDatabase : public ZbDatabase {
public:
    // initWithLibraryPath: nothing is read from disk, the path is not checked.
    static std::shared_ptr<QNDatabase> make(const std::string& libraryPath);
    explicit QNDatabase(const std::string& libraryPath);
    ~QNDatabase() override;

    // ---- Class side ----
    // The "DatabaseVersion" of the library at the path (links resolved, the
    // second version file tried); 0 without a readable version file.
    static int64_t libraryVersionNumberForPath(const std::string& path);
    // Whether the project folder's information file holds a version from 1 to 74.
    static bool projectAtPathIsValid(const std::string& path);
    // This platform keeps no backup exclusions: nothing to do.
    static void excludeFromRewinderBackup(const std::optional<std::string>& path);
    // The process default database, as a library (nullptr when none is one).
    static std::shared_ptr<QNDatabase> database();
    // The class-side saveDatabase: asks the database component to save (it
    // has nothing to save while no component is open).
    static void saveDatabaseOfComponent();
    static std::optional<std::string> descriptionOfTimeInterval(double) { return std::nullopt; }
    static bool databaseVersionIsCurrentAtPathError(const std::string&, std::string*) { return false; }
    // Makes the process-wide no-database placeholder a QNDatabase (once).
    static void initialize();
    // The placeholder, typed.
    static std::shared_ptr<QNDatabase> noQNDatabase();

    // ---- Opening and closing ----
    bool openDatabaseWithOptions(int32_t options) override;
    bool createDatabaseWithOptions(int32_t) { return false; }
    void readVersionNumbers();
    bool createEntities();
    // Why the last open failed, with the path of the file at fault; empty
    // after an open that succeeded or failed for no recorded reason.
    std::string lastOpenError() const;
    void closeDatabase() override;
    void willSaveDatabase() override;
    void storeViewStorageDictionaries();
    void flushCachedModels() override;
    void flushAllCachedModels();
    void acquireFSReservation();

    // ---- Library objects ----
    // libraryFolder and hasTrash, and the tables of albums, folders,
    // keywords, places and faces below, are defined with the containers
    // (QNDatabase+Containers.cpp), which add those tables at open.
    std::shared_ptr<QNFolder> libraryFolder();
    std::shared_ptr<ZbRidList> versionIdsInTrash();
    bool hasTrash();
    std::shared_ptr<ZbRidList> onlineMasterIds();
    std::shared_ptr<QNThumbnailGroup> thumbnailGroupObjectForGroup(const std::optional<std::string>& group);

    void loadIsSnapdeckLibrary();
    bool isSnapdeckLibrary() const { return m_isSnapdeckLibrary.load(); }
    void cacheIsSnapdeckLibrary(bool v) { m_isSnapdeckLibrary.store(v); }
    bool facesIsEnabled() const { return m_facesIsEnabled.load(); }
    void setFacesIsEnabled(bool v) { m_facesIsEnabled.store(v); }
    void setNeedToNoteMasterChange() { m_needToNoteMasterChange.store(true); }
    void setNeedToNoteMetadataChange() { m_needToNoteMetadataChange.store(true); }
    void processNeedToNoteMasterChange();
    void processNeedToNoteMetadataChange();
    virtual void noteMasterChange() {}
    virtual void noteMetadataChange() {}
    bool shouldNotifyVaultsOfMasterChange() const { return m_shouldNotifyVaultsOfMasterChange.load(); }
    void setShouldNotifyVaultsOfMasterChange(bool v) { m_shouldNotifyVaultsOfMasterChange.store(v); }
    bool shouldNotifyVaultsOfMetadataChange() const { return m_shouldNotifyVaultsOfMetadataChange.load(); }
    void setShouldNotifyVaultsOfMetadataChange(bool v) { m_shouldNotifyVaultsOfMetadataChange.store(v); }

    // The two one-entry memos of LIKE searches; read and written from any thread.
    std::optional<std::string> lastFaceNameLikePattern() const;
    void setLastFaceNameLikePattern(std::optional<std::string> pattern);
    std::optional<platform::ValueSet> lastFaceNameLikeResult() const;
    void setLastFaceNameLikeResult(std::optional<platform::ValueSet> result);
    std::optional<std::string> lastPlaceNameLikePattern() const;
    void setLastPlaceNameLikePattern(std::optional<std::string> pattern);
    std::optional<platform::ValueSet> lastPlaceNameLikeResult() const;
    void setLastPlaceNameLikeResult(std::optional<platform::ValueSet> result);
    // The same memos read and written as one pair, the place names' keyed by
    // language as well: true, with the remembered result, when the memo was
    // made for exactly this pattern (and language).
    bool lastFaceNameLikeResultForPattern(const std::string& pattern, std::optional<platform::ValueSet>* result) const;
    void setLastFaceNameLikePatternResult(std::optional<std::string> pattern, std::optional<platform::ValueSet> result);
    bool lastPlaceNameLikeResultForPatternLanguage(const std::string& pattern, const std::string& language,
                                                   std::optional<platform::ValueSet>* result) const;
    void setLastPlaceNameLikePatternLanguageResult(std::optional<std::string> pattern, std::optional<std::string> language,
                                                   std::optional<platform::ValueSet> result);

    // Each answers nullptr after close.
    std::shared_ptr<QNKeywordIndex> keywordIndex() const;
    std::shared_ptr<QNRatingIndex> ratingIndex() const;
    std::shared_ptr<QNVolumeCache> volumeCache() const;
    const std::shared_ptr<ZbRelationshipCache>& versionIdsForMasterId() const { return m_versionIdsForMasterId; }
    const std::shared_ptr<ZbRelationshipCache>& keywordIdsForVersionId() const { return m_keywordIdsForVersionId; }
    const std::shared_ptr<ZbRelationshipCache>& placeIdsForVersionId() const { return m_placeIdsForVersionId; }
    std::shared_ptr<ZbLockedSet> albumsNeedingRecount() const;
    std::shared_ptr<ZbLockedSet> foldersNeedingRecount() const;

    // ---- Paths ----
    const std::string& libraryPath() const { return m_libraryPath; }
    const std::string& mastersDirectoryPath() const { return m_mastersDirectoryPath; }
    const std::string& thumbnailsDirectoryPath() const { return m_thumbnailsDirectoryPath; }
    const std::string& previewsDirectoryPath() const { return m_previewsDirectoryPath; }
    const std::string& attachmentsDirectoryPath() const { return m_attachmentsDirectoryPath; }
    const std::string& albumsDirectoryPath() const { return m_albumsDirectoryPath; }
    const std::string& foldersDirectoryPath() const { return m_foldersDirectoryPath; }
    const std::string& versionsDirectoryPath() const { return m_versionsDirectoryPath; }
    const std::string& vaultsDirectoryPath() const { return m_vaultsDirectoryPath; }
    const std::string& placesDirectoryPath() const { return m_placesDirectoryPath; }
    const std::string& volumesDirectoryPath() const { return m_volumesDirectoryPath; }

    // ---- Connections by file name (nullptr when that file was not opened) ----
    std::shared_ptr<ZbKDatabaseManager> databaseManager() const { return databaseManagerForName("Library.rmdb"); }
    std::shared_ptr<ZbKDatabaseManager> propertyDatabaseManager() const { return databaseManagerForName("Properties.rmdb"); }
    std::shared_ptr<ZbKDatabaseManager> imageProxyDatabaseManager() const { return databaseManagerForName("ImageProxies.rmdb"); }
    std::shared_ptr<ZbKDatabaseManager> facesDatabaseManager() const { return databaseManagerForName("Faces.db"); }

    // ---- Tables (nullptr when not registered or closing) ----
    std::shared_ptr<QNAlbumEntity> albumEntity() const;
    std::shared_ptr<QNAlbumVersionEntity> albumVersionEntity() const;
    std::shared_ptr<QNCustomSortEntryEntity> customSortEntryEntity() const;
    std::shared_ptr<QNFolderEntity> folderEntity() const;
    std::shared_ptr<SNImageProxyStateEntity> snImageProxyStateEntity() const;
    std::shared_ptr<QNImageProxyStateEntity> imageProxyStateEntity() const;
    std::shared_ptr<QNImportGroupEntity> importGroupEntity() const;
    std::shared_ptr<QNKeywordEntity> keywordEntity() const;
    std::shared_ptr<QNKeywordForVersionEntity> keywordForVersionEntity() const;
    std::shared_ptr<QNMasterEntity> masterEntity() const;
    std::shared_ptr<QNStackEntryEntity> stackEntryEntity() const;
    std::shared_ptr<QNStackStateEntity> stackStateEntity() const;
    std::shared_ptr<QNVersionEntity> versionEntity() const;
    std::shared_ptr<QNVolumeEntity> volumeEntity() const;
    std::shared_ptr<QNExifNumberPropertyEntity> exifNumberPropertyEntity() const;
    std::shared_ptr<QNExifStringPropertyEntity> exifStringPropertyEntity() const;
    std::shared_ptr<QNIptcPropertyEntity> iptcPropertyEntity() const;
    std::shared_ptr<QNOtherPropertyEntity> otherPropertyEntity() const;
    std::shared_ptr<QNStatisticEntity> statisticEntity() const;
    std::shared_ptr<QNPlaceEntity> placeEntity() const;
    std::shared_ptr<QNPlaceNameEntity> placeNameEntity() const;
    std::shared_ptr<QNPlaceForVersionEntity> placeForVersionEntity() const;
    std::shared_ptr<QNDetectedFaceEntity> detectedFaceEntity() const;
    std::shared_ptr<QNFaceNameEntity> faceNameEntity() const;
    std::shared_ptr<QNVersionFaceContentEntity> versionFaceContentEntity() const;
    std::shared_ptr<QNUniqueStringEntity> uniqueStringEntity() const;
    std::shared_ptr<QNCharIndexEntity> charIndexEntity() const;

protected:
    // initAsClosedDatabase: the generic placeholder initializer only.
    explicit QNDatabase(ClosedTag tag);

private:
    // The rating index and volume cache, which point back at the database.
    void makeOwnedObjects();
    // The folder of the database files for this open.
    std::string databaseFilesFolder() const;
    // The file opened, or nothing with the reason in `why` when given.
    std::shared_ptr<ZbKDatabaseManager> openDatabaseFile(const std::string& path, std::string* why = nullptr) const;
    void setLastOpenError(std::string error);
    // ImageProxies.rmdb and Faces.db: registered when every one of the
    // tables can be read; otherwise nullptr, with one line in the log.
    std::shared_ptr<ZbKDatabaseManager> openOptionalDatabaseFile(const std::string& folder, const char* name,
                                                                 std::initializer_list<const char*> tables, const char* warning);
    static void detachKeywordIndex(const std::shared_ptr<QNKeywordIndex>& index);

    std::string m_libraryPath;
    std::string m_mastersDirectoryPath, m_thumbnailsDirectoryPath, m_previewsDirectoryPath, m_attachmentsDirectoryPath, m_masksDirectoryPath,
        m_pluginsDirectoryPath;
    std::string m_albumsDirectoryPath, m_foldersDirectoryPath, m_versionsDirectoryPath, m_vaultsDirectoryPath, m_placesDirectoryPath,
        m_volumesDirectoryPath;
    std::atomic<bool> m_isSnapdeckLibrary{false};
    mutable std::mutex m_openErrorLock;  // a leaf: guards m_lastOpenError only
    std::string m_lastOpenError;
    std::atomic<bool> m_facesIsEnabled{true};

    // The folder, the memos and the owned objects that close drops: shared
    // between threads, so read and written under this lock.
    mutable std::mutex m_stateLock;
    std::shared_ptr<QNFolder> m_libraryFolder;
    std::shared_ptr<QNKeywordIndex> m_keywordIndex;
    std::shared_ptr<QNRatingIndex> m_ratingIndex;
    std::shared_ptr<QNVolumeCache> m_volumeCache;
    std::shared_ptr<ZbLockedDictionary> m_thumbnailGroupCache;
    std::shared_ptr<ZbRelationshipCache> m_versionIdsForMasterId;
    std::shared_ptr<ZbRelationshipCache> m_keywordIdsForVersionId;
    std::shared_ptr<ZbRelationshipCache> m_placeIdsForVersionId;
    std::optional<std::string> m_lastFaceNameLikePattern;
    std::optional<platform::ValueSet> m_lastFaceNameLikeResult;
    std::optional<std::string> m_lastPlaceNameLikePattern;
    std::optional<platform::ValueSet> m_lastPlaceNameLikeResult;
    std::optional<std::string> m_lastPlaceNameLikeLanguage;
    [[maybe_unused]] int64_t m_delayRecountLevel = 0;
    std::shared_ptr<ZbLockedSet> m_albumsNeedingRecount;
    std::shared_ptr<ZbLockedSet> m_foldersNeedingRecount;
    std::atomic<bool> m_needToNoteMasterChange{false};
    std::atomic<bool> m_needToNoteMetadataChange{false};
    std::atomic<bool> m_shouldNotifyVaultsOfMasterChange{true};
    std::atomic<bool> m_shouldNotifyVaultsOfMetadataChange{true};
    [[maybe_unused]] bool m_hasStartedTaskViewTasks = false;
};

using QNDatabasePtr = std::shared_ptr<QNDatabase>;

// warmDatabaseFile: of the database component: reads the file once in 1 MiB
// blocks so the system keeps it cached; only a regular file, at most its size.
// Every failure is silent.
void warmDatabaseFile(const std::optional<std::string>& path);

}  // namespace RM31_
