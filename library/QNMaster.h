/*
 * Declares a record whose plain columns sit in locked members and whose yes/no columns are single
 * bits, each read by a getter and set by a matching cache method. Paths, availability and related
 * records are not stored but worked out on request from those columns and the record's database.
 * User versions are the exception: their ids are kept in a cache on the database, and code that
 * adds, trashes or removes a version has to keep that cache in step through the methods here.
 */
#pragma once
// One row of the QNMaster table: one imported master file, where it lies
// (in the library's Masters folder or on a volume of its own), what kind of
// file it is and which versions were made from it.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "QNModel.h"
#include "Value.h"
#include "ZbModelQueries.h"

inline namespace RM31_ {

// Forward declarations are enough, as these types appear here only inside shared_ptr; code that
// uses the objects includes their headers.
class FileAlias;
class QNFolder;
class QNImportGroup;
class QNVersion;
class QNVolume;

// Master type and subtype codes, and the uuid of the placeholder master of
// versions without a master file.
inline constexpr const char* QNImageFileType = "IMGT";
inline constexpr const char* QNVideoFileType = "VIDT";
inline constexpr const char* QNAudioFileType = "AUDT";
inline constexpr const char* QNOtherFileType = "OTHT";
inline constexpr const char* QNRawFileSubtype = "RAWST";
inline constexpr const char* QNJpegFileSubtype = "JPGST";
inline constexpr const char* QNTiffFileSubtype = "TIFST";
inline constexpr const char* QNGifFileSubtype = "GIFST";
inline constexpr const char* QNImageFileSubtype = "IMGST";
inline constexpr const char* QNAudioFileSubtype = "AUDST";
inline constexpr const char* QNVideoFileSubtype = "VIDST";
inline constexpr const char* QNOtherFileSubtype = "OTHST";
inline constexpr const char* QNUnsupportedFileSubtype = "UNSUP";
// Tested by isBlankMaster() and filtered out by allMastersForMasters(), so the text has to match
// the uuid stored in the table.
inline constexpr const char* QNBlankMasterUuid = "blankMaster";

// Objects of this class have to be held by a shared_ptr, because masterNotInTrash() hands out a
// shared pointer to the object itself.
class QNMaster : public QNModel, public ZbModelQueries<QNMaster> {
public:
    PLATFORM_DECLARE_CLASS()
    ~QNMaster() override;

    // Each flag is a bit of its own, so they combine freely: 0x3000 is a truly raw file that is
    // also a reference. A new flag needs a bit that is not taken here or in the base class.
    static constexpr uint32_t kFileIsReferenceFlag = 0x2000;
    static constexpr uint32_t kIsExternallyEditableFlag = 0x4000;
    static constexpr uint32_t kIsTrulyRawFlag = 0x1000;
    static constexpr uint32_t kIsMissingFlag = 0x10000;
    static constexpr uint32_t kHasAttachmentsFlag = 0x40000;
    static constexpr uint32_t kHasNotesFlag = 0x80000;
    static constexpr uint32_t kIsInTrashFlag = 0x20000;
    static constexpr uint32_t kRewroteMasterMetadataFlag = 0x100000;

    // The getters return copies, so a result stays valid when another thread changes the field.
    // Two getters called in a row can still see values from before and after such a change.
    std::optional<std::string> name() const { return lockedGet(m_name); }
    std::optional<std::string> projectUuid() const { return lockedGet(m_projectUuid); }
    std::optional<std::string> importGroupUuid() const { return lockedGet(m_importGroupUuid); }
    std::optional<std::string> fileVolumeUuid() const { return lockedGet(m_fileVolumeUuid); }
    std::optional<std::string> fileName() const { return lockedGet(m_fileName); }
    std::optional<std::string> type() const { return lockedGet(m_type); }
    std::optional<std::string> subtype() const { return lockedGet(m_subtype); }
    bool fileIsReference() const { return modelFlagForFlag(kFileIsReferenceFlag); }
    bool isExternallyEditable() const { return modelFlagForFlag(kIsExternallyEditableFlag); }
    bool isTrulyRaw() const { return modelFlagForFlag(kIsTrulyRawFlag); }
    bool isMissing() const { return modelFlagForFlag(kIsMissingFlag); }
    bool hasAttachments() const { return modelFlagForFlag(kHasAttachmentsFlag); }
    bool hasNotes() const { return modelFlagForFlag(kHasNotesFlag); }
    std::optional<std::string> imagePath() const { return lockedGet(m_imagePath); }
    // Size and duration are given as a Value, so that null can stand for "not known"; size() and
    // duration() turn that null into 0.
    platform::Value fileSize() const { return lockedGet(m_fileSize); }
    platform::Value durationAsNumber() const { return lockedGet(m_duration); }
    bool isInTrash() const { return modelFlagForFlag(kIsInTrashFlag); }
    int32_t faceDetectionState() const { return lockedGet(m_faceDetectionState); }
    // Read on first use and remembered, empty included.
    std::optional<platform::Data> fileAliasData() const { return lazyGet(m_fileAliasData, [this] { return dataValueForField("fileAliasData"); }); }

    // Passing nullopt clears a text field. Arguments are taken by value and moved, so handing over
    // a temporary does not copy its text.
    void cacheName(std::optional<std::string> v) { lockedSet(m_name, std::move(v)); }
    void cacheProjectUuid(std::optional<std::string> v) { lockedSet(m_projectUuid, std::move(v)); }
    void cacheImportGroupUuid(std::optional<std::string> v) { lockedSet(m_importGroupUuid, std::move(v)); }
    void cacheFileVolumeUuid(std::optional<std::string> v) { lockedSet(m_fileVolumeUuid, std::move(v)); }
    void cacheFileName(std::optional<std::string> v) { lockedSet(m_fileName, std::move(v)); }
    void cacheType(std::optional<std::string> v) { lockedSet(m_type, std::move(v)); }
    void cacheSubtype(std::optional<std::string> v) { lockedSet(m_subtype, std::move(v)); }
    void cacheFileIsReference(bool v) { setModelFlagToForFlag(v, kFileIsReferenceFlag); }
    void cacheIsExternallyEditable(bool v) { setModelFlagToForFlag(v, kIsExternallyEditableFlag); }
    void cacheIsTrulyRaw(bool v) { setModelFlagToForFlag(v, kIsTrulyRawFlag); }
    void cacheIsMissing(bool v) { setModelFlagToForFlag(v, kIsMissingFlag); }
    void cacheHasAttachments(bool v) { setModelFlagToForFlag(v, kHasAttachmentsFlag); }
    void cacheHasNotes(bool v) { setModelFlagToForFlag(v, kHasNotesFlag); }
    void cacheImagePath(std::optional<std::string> v) { lockedSet(m_imagePath, std::move(v)); }
    void cacheFileSize(platform::Value v) { lockedSet(m_fileSize, std::move(v)); }
    void cacheDurationAsNumber(platform::Value v) { lockedSet(m_duration, std::move(v)); }
    void cacheIsInTrash(bool v) { setModelFlagToForFlag(v, kIsInTrashFlag); }
    void cacheFaceDetectionState(int32_t v) { lockedSet(m_faceDetectionState, v); }
    // Fills the same lazy member that fileAliasData() reads, for callers that already have the
    // data at hand.
    void cacheFileAliasData(std::optional<platform::Data> v) { lazyCache(m_fileAliasData, std::move(v)); }
    void cacheImportGroup(const std::shared_ptr<QNImportGroup>& group);
    // Unlike the other flags, this one is not among the getters published by staticClass().
    bool rewroteMasterMetadata() const { return modelFlagForFlag(kRewroteMasterMetadataFlag); }
    void setRewroteMasterMetadata(bool v) { setModelFlagToForFlag(v, kRewroteMasterMetadataFlag); }

    // ---- Derived values ----
    // The file name's extension, upper-cased.
    std::string extension() const;
    uint64_t size() const;
    double duration() const;
    // An optional without a value is unequal to any text, so a master with no type is neither
    // image, movie nor audio.
    bool isImage() const { return type() == QNImageFileType; }
    bool isMovie() const { return type() == QNVideoFileType; }
    bool isAudio() const { return type() == QNAudioFileType; }
    // False for a record without a uuid, by the same comparison of an optional.
    bool isBlankMaster() const { return uuid() == QNBlankMasterUuid; }
    std::shared_ptr<QNMaster> masterNotInTrash();

    // ---- Related records, looked up by uuid in the master's database ----
    std::shared_ptr<QNFolder> project() const;
    std::shared_ptr<QNImportGroup> importGroup() const;
    std::shared_ptr<QNVolume> fileVolume() const;
    std::optional<std::string> importGroupName() const;

    // ---- File alias ----
    bool fileAliasDataIsLoaded() const;
    std::shared_ptr<FileAlias> fileAlias() const;

    // ---- Paths ----
    // Absolute; nothing for no image path or a referenced file whose volume
    // is offline or unknown.
    std::optional<std::string> masterFilePath() const;
    // The same from a master's stored columns, for readers that make no record.
    static std::optional<std::string> masterFilePathFor(const std::shared_ptr<QNDatabase>& database, const std::optional<std::string>& imagePath,
                                                        bool fileIsReference, const std::optional<std::string>& fileVolumeUuid);
    // Where the file is, or would be, inside the library.
    std::optional<std::string> managedImagePath() const;
    // The prefix is a folder between the import group's folder and the file name; none or an empty
    // one puts the file directly in the group's folder. Nothing is returned when the group, its
    // path or the file name is missing.
    std::optional<std::string> managedImagePathWithPathPrefix(const std::optional<std::string>& prefix) const;
    std::optional<std::string> relativeManagedImagePathWithPathPrefix(const std::optional<std::string>& prefix) const;
    // Takes the folder of the current image path, removes the prefix from its front and composes
    // the managed path with what is left. Without a prefix the current folder is ignored.
    std::optional<std::string> managedPathByRemovingPathPrefix(const std::optional<std::string>& prefix) const;
    std::optional<std::string> libraryRelativeFilePath() const;
    std::optional<std::string> userVisibleFilePath() const;
    // The folders between the file and its import's Masters folder.
    std::set<std::string> allManagedMasterDirectoryPaths() const;
    // Literal order of the library-relative paths (nothing counts as empty).
    int compare(const QNMaster& other) const;

    // ---- Availability ----
    bool isAvailable() const { return masterFilePath().has_value(); }
    bool isOffline() const;
    // Goes by the volume's state and the stored missing flag, while isAvailable() asks only
    // whether a path can be composed. A master flagged as missing can therefore be available by
    // one test and not by the other.
    bool isLikelyAvailable() const { return !isOffline() && !isMissing(); }
    bool isReallyAvailable() const { return isOffline() ? false : isLikelyAvailable(); }

    // ---- Versions ----
    // The user versions (neither originals nor in the trash), remembered in
    // the library's master-to-versions cache.
    std::optional<ZbModelSet> versions();
    // Originals and trashed versions are included, and every call queries the database, as the
    // cache holds user versions only. Nothing is returned for a master without a uuid.
    std::optional<ZbModelSet> allVersions() const;
    std::shared_ptr<QNVersion> anyVersion();
    std::optional<std::string> thumbnailGroup();
    // The number a next version of this master would take.
    platform::Value versionCounter() const;
    std::shared_ptr<QNVersion> oldestVersion();
    static std::shared_ptr<QNVersion> oldestVersionFromVersions(const ZbModelSet& versions);
    // Replaces the remembered list, while the two methods after it change one id at a time. None
    // of them writes to the version table.
    void cacheVersions(const ZbModelSet& versions);
    void addVersion(const std::shared_ptr<QNVersion>& version);
    void removeVersion(const std::shared_ptr<QNVersion>& version);
    void clearVersionCache();

    // ---- Class side ----
    static std::optional<ZbModelSet> mastersForVersions(const ZbModelSet& versions);
    // Empty input gives nothing, not an empty set, so callers have to test the optional before
    // using the set. The where text is combined with the restriction to the versions' masters and
    // may be absent.
    static std::optional<ZbModelSet> mastersForVersionsWhereArgs(const ZbModelSet& versions, const Where& where, const platform::Array& args);
    template <class... A>
    static std::optional<ZbModelSet> mastersForVersionsWhere(const ZbModelSet& versions, const Where& where, A&&... args) {
        // gatherArgs packs the loose arguments into one array; they have to follow the order of
        // the question marks in the where text.
        return mastersForVersionsWhereArgs(versions, where, ZbQuery::gatherArgs(where, std::forward<A>(args)...));
    }
    static std::optional<ZbModelSet> mastersForProject(const std::shared_ptr<QNFolder>& project);
    static std::optional<ZbModelSet> referencedMastersForProject(const std::shared_ptr<QNFolder>& folder);
    static std::optional<ZbModelSet> mastersForLibrary();
    static uint64_t countOfReferencedFilesForMasters(const ZbModelSet& masters);
    static std::optional<ZbModelSet> mastersOfFileTypeFromMasters(const std::string& type, const ZbModelSet& masters);
    static std::optional<ZbModelSet> allMastersForMasters(const ZbModelSet& masters);
    // Nothing means there is no database or no rating list to ask, which differs from a set that
    // is merely empty. A null database stands for the current one.
    static std::optional<platform::ValueSet> unratedOrBetterMasterUuidsForDatabase(const std::shared_ptr<ZbDatabase>& database);
    // Also collects the raw and non-raw master uuids of each version, where
    // masterUuidsForVersions() takes the main one only.
    static platform::ValueSet allMasterUuidsForVersions(const ZbModelSet& versions);
    static platform::ValueSet masterUuidsForVersions(const ZbModelSet& versions);
    static bool isPathInPrismaraLibrary(std::string_view path);
    static bool isPathInSnapdeckLibrary(std::string_view) { return false; }
    static void prefetchRelationshipsForObjects(const platform::ValueSet& relationships, const ZbModelSet& masters);

private:
    // The plain members are read and written through lockedGet and lockedSet; touching one
    // directly without the lock would race with other threads.
    std::optional<std::string> m_name;
    std::optional<std::string> m_projectUuid;
    std::optional<std::string> m_importGroupUuid;
    std::optional<std::string> m_fileVolumeUuid;
    std::optional<std::string> m_fileName;
    std::optional<std::string> m_type;
    std::optional<std::string> m_subtype;
    std::optional<std::string> m_imagePath;
    platform::Value m_fileSize;
    platform::Value m_duration;
    int32_t m_faceDetectionState = 0;
    // Mutable because the const getter fills it on first use.
    mutable ZbLazy<platform::Data> m_fileAliasData;
};

}  // namespace RM31_
