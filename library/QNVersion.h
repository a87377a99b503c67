#pragma once
// One row of the QNVersion table, as its table loader fills it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QNModel.h"
#include "QNVersionSortDescriptor.h"
#include "Value.h"
#include <memory>

#include "DateTime.h"
#include "XTSize.h"
#include "ZbLockedDictionary.h"
#include "ZbModelQueries.h"
#include "ZbModelSet.h"
#include "ZbTriValueFlags.h"

inline namespace VEMB_PRISMARA_ {
class ZbAddress;
class ZbRidList;
class ZbUuidMapper;
}

inline namespace RM31_ {

class QNFolder;
class QNImageProxyState;
class QNKeyword;
class QNMaster;
class QNPlace;
class QNMultiItemQuery;
class QNThumbnailGroup;
class SNImageProxyState;

class QNVersion : public QNModel, public ZbModelQueries<QNVersion> {
public:
    PLATFORM_DECLARE_CLASS()
    ~QNVersion() override;
    // Registers the version's user defaults, once.
    static void initialize();

    static constexpr uint32_t kIsEditableFlag = 1u << 0;
    static constexpr uint32_t kIsHiddenFlag = 1u << 1;
    static constexpr uint32_t kIsFlaggedFlag = 1u << 2;
    static constexpr uint32_t kIsOriginalFlag = 1u << 3;
    static constexpr uint32_t kIsInTrashFlag = 1u << 4;
    static constexpr uint32_t kHasAdjustmentsFlag = 1u << 5;
    static constexpr uint32_t kHasEnabledAdjustmentsFlag = 1u << 6;
    static constexpr uint32_t kNeedsToUpdateMetadataChangeDateFlag = 1u << 16;

    std::optional<std::string> name() const { return lockedGet(m_name); }
    std::optional<std::string> fileName() const { return lockedGet(m_fileName); }
    int64_t versionNumber() const { return lockedGet(m_versionNumber); }
    std::optional<std::string> stackUuid() const { return lockedGet(m_stackUuid); }
    std::optional<std::string> masterUuid() const { return lockedGet(m_masterUuid); }
    platform::Value masterId() const { return lockedGet(m_masterId); }
    std::optional<std::string> rawMasterUuid() const { return lockedGet(m_rawMasterUuid); }
    std::optional<std::string> nonRawMasterUuid() const { return lockedGet(m_nonRawMasterUuid); }
    std::optional<std::string> projectUuid() const { return lockedGet(m_projectUuid); }
    std::optional<platform::Date> imageDate() const { return lockedGet(m_imageDate); }
    int16_t mainRating() const { return lockedGet(m_mainRating); }
    bool isHidden() const { return ownFlag(m_versionFlags, kIsHiddenFlag); }
    bool isFlagged() const { return ownFlag(m_versionFlags, kIsFlaggedFlag); }
    bool isOriginal() const { return ownFlag(m_versionFlags, kIsOriginalFlag); }
    bool isEditable() const { return ownFlag(m_versionFlags, kIsEditableFlag); }
    platform::Value masterHeight() const { return lockedGet(m_masterHeight); }
    platform::Value masterWidth() const { return lockedGet(m_masterWidth); }
    platform::Value processedHeight() const { return lockedGet(m_processedHeight); }
    platform::Value processedWidth() const { return lockedGet(m_processedWidth); }
    platform::Value rotation() const { return lockedGet(m_rotation); }
    bool hasAdjustments() const { return ownFlag(m_versionFlags, kHasAdjustmentsFlag); }
    bool hasEnabledAdjustments() const { return ownFlag(m_versionFlags, kHasEnabledAdjustmentsFlag); }
    double createDateAsInterval() const { return lockedGet(m_createDate); }
    // Nothing when the stored interval is 0.
    std::optional<platform::Date> createDate() const override {
        const double v = lockedGet(m_createDate);
        return v == 0.0 ? std::nullopt : std::optional<platform::Date>(platform::Date{v});
    }
    double exportImageChangeDateAsInterval() const { return lockedGet(m_exportImageChangeDate); }
    double exportMetadataChangeDateAsInterval() const { return lockedGet(m_exportMetadataChangeDate); }
    bool isInTrash() const { return ownFlag(m_versionFlags, kIsInTrashFlag); }
    std::optional<std::string> thumbnailGroup() const { return lockedGet(m_thumbnailGroup); }
    platform::Value overridePlaceId() const { return lockedGet(m_overridePlaceId); }
    platform::Value exifLatitude() const { return lockedGet(m_exifLatitude); }
    platform::Value exifLongitude() const { return lockedGet(m_exifLongitude); }
    int32_t supportedStatus() const { return lockedGet(m_supportedStatus); }
    bool needsToUpdateMetadataChangeDate() const { return ownFlag(m_versionFlags, kNeedsToUpdateMetadataChangeDateFlag); }

    void cacheName(std::optional<std::string> v) { lockedSet(m_name, std::move(v)); }
    void cacheFileName(std::optional<std::string> v) { lockedSet(m_fileName, std::move(v)); }
    void cacheVersionNumber(int32_t v) { lockedSet(m_versionNumber, static_cast<int64_t>(v)); }
    void cacheStackUuid(std::optional<std::string> v) { lockedSet(m_stackUuid, std::move(v)); }
    void cacheMasterUuid(std::optional<std::string> v) { lockedSet(m_masterUuid, std::move(v)); }
    void cacheMasterId(platform::Value v) { lockedSet(m_masterId, std::move(v)); }
    void cacheRawMasterUuid(std::optional<std::string> v) { lockedSet(m_rawMasterUuid, std::move(v)); }
    void cacheNonRawMasterUuid(std::optional<std::string> v) { lockedSet(m_nonRawMasterUuid, std::move(v)); }
    void cacheProjectUuid(std::optional<std::string> v) { lockedSet(m_projectUuid, std::move(v)); }
    void cacheImageDate(std::optional<platform::Date> v) { lockedSet(m_imageDate, std::move(v)); }
    void cacheMainRating(int64_t v) { lockedSet(m_mainRating, static_cast<int16_t>(v)); }
    void cacheIsHidden(bool v) { setOwnFlag(m_versionFlags, kIsHiddenFlag, v); }
    void cacheIsFlagged(bool v) { setOwnFlag(m_versionFlags, kIsFlaggedFlag, v); }
    void cacheIsOriginal(bool v) { setOwnFlag(m_versionFlags, kIsOriginalFlag, v); }
    void cacheIsEditable(bool v) { setOwnFlag(m_versionFlags, kIsEditableFlag, v); }
    void cacheMasterHeight(platform::Value v) { lockedSet(m_masterHeight, std::move(v)); }
    void cacheMasterWidth(platform::Value v) { lockedSet(m_masterWidth, std::move(v)); }
    void cacheProcessedHeight(platform::Value v) { lockedSet(m_processedHeight, std::move(v)); }
    void cacheProcessedWidth(platform::Value v) { lockedSet(m_processedWidth, std::move(v)); }
    void cacheRotation(platform::Value v) { lockedSet(m_rotation, std::move(v)); }
    void cacheHasAdjustments(bool v) { setOwnFlag(m_versionFlags, kHasAdjustmentsFlag, v); }
    void cacheHasEnabledAdjustments(bool v) { setOwnFlag(m_versionFlags, kHasEnabledAdjustmentsFlag, v); }
    void cacheCreateDateAsInterval(double v) { lockedSet(m_createDate, v); }
    void cacheExportImageChangeDateAsInterval(double v) { lockedSet(m_exportImageChangeDate, v); }
    void cacheExportMetadataChangeDateAsInterval(double v) { lockedSet(m_exportMetadataChangeDate, v); }
    void cacheIsInTrash(bool v) { setOwnFlag(m_versionFlags, kIsInTrashFlag, v); }
    void cacheThumbnailGroup(std::optional<std::string> v) { lockedSet(m_thumbnailGroup, std::move(v)); }
    void cacheOverridePlaceId(platform::Value v) { lockedSet(m_overridePlaceId, std::move(v)); }
    void cacheExifLatitude(platform::Value v) { lockedSet(m_exifLatitude, std::move(v)); }
    void cacheExifLongitude(platform::Value v) { lockedSet(m_exifLongitude, std::move(v)); }
    void cacheSupportedStatus(int32_t v) { lockedSet(m_supportedStatus, v); }


    // The zone of a name, remembered process-wide, misses included; nothing
    // for a missing name or one that names no zone.
    static std::optional<platform::TimeZone> timeZoneForName(const std::optional<std::string>& name);
    // The zone the loader found for the row's zone name; read() is false
    // until the loader ran, and a read empty value stands for no zone.
    void cacheImageTimeZone(std::optional<platform::TimeZone> zone) { lockedSet(m_imageTimeZone, ZoneSlot{true, std::move(zone)}); }
    std::optional<platform::TimeZone> imageTimeZone() const { return lockedGet(m_imageTimeZone).zone; }
    // The label index; NULL reads as 0.
    void cacheColorLabelIndex(platform::Value v) { lockedSet(m_colorLabelIndex, v.isNull() ? int32_t{0} : static_cast<int32_t>(v.longLongValue())); }
    int32_t colorLabelIndex() const { return lockedGet(m_colorLabelIndex); }
    // The dates are kept as their seconds; no date keeps 0.
    void cacheCreateDate(const std::optional<platform::Date>& d) { cacheCreateDateAsInterval(d ? d->seconds : 0.0); }
    void cacheExportImageChangeDate(const std::optional<platform::Date>& d) { cacheExportImageChangeDateAsInterval(d ? d->seconds : 0.0); }
    void cacheExportMetadataChangeDate(const std::optional<platform::Date>& d) { cacheExportMetadataChangeDateAsInterval(d ? d->seconds : 0.0); }
    // Setters of columns the record keeps nothing of.
    void cacheRenderVersion(int64_t) {}
    void cacheAdjSequenceNumber(int32_t) {}
    void cacheAdjSeqNum(int32_t v) { cacheAdjSequenceNumber(v); }
    // The zone comes from cacheImageTimeZone; its name is not kept apart.
    void cacheImageTimeZoneName(const std::optional<std::string>&) {}
    // The three video points, kept in one dictionary made at the first one.
    void cacheVideoPoint(const char* key, std::optional<std::string> v);
    void cacheVideoInPoint(std::optional<std::string> v) { cacheVideoPoint("videoInPoint", std::move(v)); }
    void cacheVideoOutPoint(std::optional<std::string> v) { cacheVideoPoint("videoOutPoint", std::move(v)); }
    void cacheVideoPosterFramePoint(std::optional<std::string> v) { cacheVideoPoint("videoPosterFramePoint", std::move(v)); }
    std::optional<std::string> videoPoint(const char* key) const;
    // The proxy states the proxy tables' loaders attach; the first one stays.
    void setImageProxyState(const std::shared_ptr<QNImageProxyState>& state);
    void setSNImageProxyState(const std::shared_ptr<SNImageProxyState>& state);
    std::shared_ptr<QNImageProxyState> imageProxyStateIfAttached() const { return lockedGet(m_imageProxyState); }
    std::shared_ptr<SNImageProxyState> snImageProxyStateIfAttached() const { return lockedGet(m_snImageProxyState); }
    // The attached state, else the first row of the version's uuid, attached
    // then; looked up again while there is none.
    std::shared_ptr<QNImageProxyState> imageProxyState();
    std::shared_ptr<SNImageProxyState> snImageProxyState();

    // ---- Plain accessors and flags ----
    QNVersion& version() { return *this; }
    int16_t previousMainRating() const { return m_previousMainRating; }
    bool isNotEditable() const { return !isEditable(); }
    std::shared_ptr<QNVersion> versionNotInTrash();
    void setNeedsToUpdateMetadataChangeDate(bool v) { setOwnFlag(m_versionFlags, kNeedsToUpdateMetadataChangeDateFlag, v); }
    std::optional<std::string> videoInPoint() const { return videoPoint("videoInPoint"); }
    std::optional<std::string> videoOutPoint() const { return videoPoint("videoOutPoint"); }
    std::optional<std::string> videoPosterFramePoint() const { return videoPoint("videoPosterFramePoint"); }
    // Keeps its uuid once persisted.
    void setUuid(std::optional<std::string> uuid);

    // ---- Derived values ----
    std::optional<std::string> imageTimeZoneName() const;
    platform::Value mainRatingAsNumber() const { return platform::Value(static_cast<long long>(mainRating())); }
    platform::Value colorLabelIndexAsNumber() const { return platform::Value(static_cast<long long>(colorLabelIndex())); }
    // The user's name for the label, else the localized one; nothing when neither.
    std::optional<std::string> colorLabelName() const;
    // The stamps fall back to createDate; the raw forms do not.
    std::optional<platform::Date> exportImageChangeDate() const;
    std::optional<platform::Date> exportMetadataChangeDate() const;
    std::optional<platform::Date> raw_exportImageChangeDate() const;
    std::optional<platform::Date> raw_exportMetadataChangeDate() const;
    std::optional<platform::Date> lastModifiedDate() const;
    int64_t rotationAsInteger() const;
    XTSize_st masterSize() const;
    XTSize_st masterSizeWithGeometry() const;
    XTSize_st masterSizeWithRotation() const;
    XTSize_st masterSizeForMaster(const std::shared_ptr<QNMaster>&) const { return XTMakeSize(0, 0); }
    std::shared_ptr<QNThumbnailGroup> thumbnailGroupObject() const;
    // Quarter turns 0 to 3 of a rotation in degrees.
    static int64_t rotationIndexFromValue(int64_t degrees);

    // ---- Relations ----
    std::shared_ptr<QNMaster> master() const;
    std::shared_ptr<QNMaster> rawMaster() const;
    std::shared_ptr<QNMaster> nonRawMaster() const;
    bool isRawPlusJpeg() const { return nonRawMasterUuid().has_value() && rawMasterUuid().has_value(); }
    bool isRawPrimary() const { return isRawPlusJpeg() && masterUuid() == rawMasterUuid(); }
    bool isJpegPrimary() const { return isRawPlusJpeg() && masterUuid() == nonRawMasterUuid(); }
    std::optional<std::string> alternateMasterUuid() const;
    std::shared_ptr<QNMaster> alternateMaster() const;
    bool hasBlankMaster() const;
    platform::Value versionCounter() const;
    // The project, its folders and the manual albums are the containers':
    // these are defined with them, the display name, master location and
    // date of the project read through QNContainerParts.
    std::shared_ptr<QNFolder> project() const;
    std::optional<std::string> projectName() const;
    std::optional<std::string> projectDisplayName() const;
    // The display name of the project's parent folder.
    std::optional<std::string> folderName() const;
    std::optional<std::string> masterLocation() const;
    // The earliest image date of the project.
    std::optional<platform::Date> projectDate() const;
    // Whether the version is its stack's first member (always for an unstacked one).
    bool isPick() const;
    // The manual albums that hold the version.
    std::optional<ZbModelSet> manualAlbums() const;
    std::optional<std::string> originalFileName() const;
    std::optional<std::string> originalFilePath() const;
    platform::Value fileSize() const;
    std::optional<std::string> importGroupName() const;
    // The highest version number of the masters' versions, originals and
    // trashed ones included; 0 when there is none.
    static platform::Value maxVersionNumberForMasterUuidsFromDatabase(const platform::Value& masterUuids, const std::shared_ptr<ZbDatabase>& database);

    // ---- Media kind and availability ----
    bool isAudio() const { return isOfMasterType("AUDT"); }
    bool isMovie() const { return isOfMasterType("VIDT"); }
    bool isImage() const { return isOfMasterType("IMGT"); }
    bool isImageContent() const { return isImage(); }
    bool isExternallyEditable() const;
    bool isMissing() const;
    bool isFileReference() const;
    bool isFileOffline() const;
    bool isFileLikelyAvailable() const;
    bool isFileAvailable() const;

    // ---- Filter (with the query engine) ----
    // Whether the version passes a stored filter, evaluated on its own
    // library: YES for no filter, a disabled one or one that compiles to nothing.
    bool evaluateFilter(const std::shared_ptr<QNMultiItemQuery>& filter) const;

    // ---- Identity map ----
    bool flushModel() override;
    std::string description() const override;

    // Nothing changes a read-only library.
    void setName(const std::optional<std::string>&) {}
    void updateModDate() {}
    void updateExportImageChangeDate() {}
    void verifyOverridePlace() {}
    void resetMasterLocation() {}
    void imageAdjustmentsChanged() {}
    void updateHasAdjustmentsHasEnabledAdjustmentsPreserveThumbs(bool, bool, bool) {}
    bool useOriginalImageForFullSizePreview() { return false; }
    void kvoNotifyOnKey(const std::string&) {}
    static void undoRedoSetRotationExportImageDateVersionAddress(const platform::Value&, const std::optional<platform::Date>&,
                                                                 const std::shared_ptr<ZbAddress>&) {}
    // Nothing is copied or made: the answers are no and nothing.
    bool copyPreviewToVersion(const std::shared_ptr<QNVersion>&) { return false; }
    std::shared_ptr<QNVersion> newVersionWithNotifications(bool) { return nullptr; }
    std::shared_ptr<QNVersion> copyVersionToMasterUuidMapper(const std::shared_ptr<QNMaster>&, const std::shared_ptr<ZbUuidMapper>&) { return nullptr; }
    platform::Value versionPBoardData() const { return {}; }


    // ---- Metadata (QNVersion+Metadata.cpp, +BasicProperties.cpp, +Containers.cpp) ----
    // The keyword and place records are the containers': what is read of
    // them goes through QNContainerParts, and sortedKeywords, places and the
    // place look-ups are defined with them.
    // Keywords, from the database's version-to-keyword cache.
    std::optional<ZbModelSet> keywords() const;
    void cacheKeywords(const ZbModelArray& keywords) const;
    void clearKeywordCache() const;
    ZbModelArray sortedKeywords() const;
    // Distinct names, sorted; nothing without keywords.
    std::optional<std::vector<std::string>> keywordNamesWithTruncationIncludeParents(bool truncation, bool includeParents) const;
    std::optional<std::vector<std::string>> keywordNames() const { return keywordNamesWithTruncationIncludeParents(false, false); }
    std::optional<std::string> keywordNamesAsString() const;
    bool hasKeywords() const;
    void setHasKeywords(bool value) const;
    void setHasKeywordsToUnknown() const;
    void loadIptcKeywords() const;

    // Places, from the database's version-to-place cache.
    std::optional<platform::ValueSet> placeIds() const;
    std::optional<ZbModelSet> places() const;
    bool hasPlaces() const;
    void clearPlaceIdsCache() const;
    std::shared_ptr<QNPlace> overridePlace() const;
    std::shared_ptr<QNPlace> mostSpecificPlace() const;
    std::shared_ptr<QNPlace> smallestPlace() const;
    std::shared_ptr<QNPlace> checkedPlace() const;
    std::optional<std::string> localizedPlaceName() const;
    std::optional<std::string> placeNameForType(int32_t placeType) const;
    std::optional<std::string> localizedCountryName() const { return placeNameForType(1); }
    std::optional<std::string> localizedProvinceName() const { return placeNameForType(2); }
    std::optional<std::string> localizedCountyName() const { return placeNameForType(4); }
    std::optional<std::string> localizedCityName() const { return placeNameForType(16); }
    std::optional<std::string> localizedNeighborhoodName() const { return placeNameForType(43); }
    std::optional<std::string> localizedAoiName() const { return placeNameForType(45); }
    std::optional<std::string> localizedPoiName() const { return placeNameForType(47); }
    platform::Dictionary placeHierarchyByType() const;
    std::optional<platform::Dictionary> placesProperties() const;
    void addPlaces(const ZbModelArray&) {}

    // EXIF conveniences.
    platform::Value cameraModelFromExif() const;
    bool hasLocation() const;
    bool flashFired() const;
    platform::Value whiteBalance() const;
    std::shared_ptr<ZbLockedDictionary> customInfo() const { return customProperties(); }

    // The metadata caches: each is published whole, once filled, and a
    // published cache counts as loaded until it is dropped.
    std::shared_ptr<ZbLockedDictionary> exifProperties() const;
    std::shared_ptr<ZbLockedDictionary> iptcProperties() const;
    std::shared_ptr<ZbLockedDictionary> customProperties() const;
    std::shared_ptr<ZbLockedDictionary> adjustmentProperties() const;
    // Nothing for an original.
    std::shared_ptr<ZbLockedDictionary> statistics() const;
    std::shared_ptr<ZbLockedDictionary> basicProperties() const;
    platform::Dictionary storedBasicProperties() const;
    std::shared_ptr<ZbLockedDictionary> propertyValueCacheForPropertyType(int32_t type) const;
    bool hasLoadedExifPropertyCache() const { return lockedGet(m_exifProperties) != nullptr; }
    bool hasLoadedIptcPropertyCache() const { return lockedGet(m_iptcProperties) != nullptr; }
    bool hasLoadedOtherPropertyCache() const { return lockedGet(m_customProperties) != nullptr; }
    bool hasLoadedStatisticCache() const { return lockedGet(m_statistics) != nullptr; }
    void createExifPropertyCache() const;
    void createIptcPropertyCache() const;
    void createOtherPropertyCache() const;
    void createStatisticCache() const;
    void createSearchablePropertyCache() const;
    void clearSearchablePropertyCache() const;
    void fetchExifProperties() const;
    void fetchIptcProperties() const;
    void fetchOtherProperties() const;
    void fetchStatisticProperties() const;
    void fetchSearchablePropertiesWithType(int32_t type) const;
    void updateMetadataChangeDateForPropertyType(int32_t type);
    void updatePropertiesForKeyPath(std::string_view keyPath) const;
    void receiveFileSize(const platform::Value& size) const;

    // Batch loads: each property table read once for all the versions.
    static void prefetchExifPropertiesForVersions(const ZbModelArray& versions);
    static void prefetchIptcPropertiesForVersions(const ZbModelArray& versions);
    static void prefetchOtherPropertiesForVersions(const ZbModelArray& versions);
    static void prefetchStatisticPropertiesForVersions(const ZbModelArray& versions);
    static void prefetchAllSearchablePropertiesForVersions(const ZbModelArray& versions);
    static void prefetchSearchablePropertiesForVersions(const ZbModelArray& versions);
    // Nil is the default database; nothing is deleted from a read-only library.
    static void deleteSearchablePropertiesForVersionIdsFromDatabase(const std::shared_ptr<ZbRidList>& versionIds, const std::shared_ptr<QNDatabase>& database);
    static void initializeProperties();
    // The select lists the fetches use.
    static const std::string& stringPropertySelectList();
    static const std::string& numberPropertySelectList();
    static const std::string& otherPropertySelectList();

    // Key paths: metadata paths reach the caches and computed values, others
    // the record; keys the record lacks are looked up on its preview state.
    platform::Value valueForKeyPath(std::string_view keyPath) const override;
    platform::Value valueForKeyType(std::string_view key, int32_t type) const;
    platform::Value valueForUndefinedKey(std::string_view key) const override;

    static double aspectRatioForSize(XTSize_st size);
    static std::string orientationStringForSize(XTSize_st size);
    static std::string formattedAspectRatioForSize(XTSize_st size);
    static std::string formattedPixelSize(XTSize_st size);
    static std::string searchFormattedPixelSize(XTSize_st size);

    // No key-value write changes a version.
    void setSearchablePropertyForKeyWithTypeWithPropertyValue(const std::string&, int32_t, const platform::Value&) {}
    void removeSearchablePropertyForKeyWithType(const std::string&, int32_t) {}
    void setValueForKeyType(const platform::Value&, const std::string&, int32_t) {}
    void setValueForKeyPath(const platform::Value&, const std::string&) {}
    void setValueForUndefinedKey(const platform::Value&, const std::string&) {}
    void removePropertyForKeyPath(const std::string&) {}

    // Test support: sees each property key a metadata fill is about to store
    // (nullptr removes it). It may block or throw.
    using MetadataFillObserver = std::function<void(std::string_view key)>;
    static void setMetadataFillObserver(MetadataFillObserver observer);

    // ---- Version queries and sorting (QNVersion+Queries.cpp) ----
    // Sets of matching versions, nil for an empty collection without SQL;
    // nil databases are the version class's default one.
    static std::optional<ZbModelSet> versionsForLibrary();
    static std::optional<ZbModelSet> versionsForMasters(const ZbModelArray& masters);
    static std::optional<ZbModelSet> versionsForMasterUuidsFromDatabase(const platform::Value& uuids, const std::shared_ptr<ZbDatabase>& database);
    static std::optional<ZbModelSet> versionsForProject(const std::shared_ptr<QNFolder>& project);
    static std::optional<ZbModelSet> versionsForProjectUuidFromDatabase(const std::optional<std::string>& uuid, const std::shared_ptr<ZbDatabase>& database);
    static std::optional<ZbModelSet> versionsForProjectUuidsFromDatabase(const platform::Value& uuids, const std::shared_ptr<ZbDatabase>& database);
    // Stack members in and out of the trash.
    static std::optional<ZbModelSet> versionsForStackUuidFromDatabase(const std::optional<std::string>& uuid, const std::shared_ptr<ZbDatabase>& database);
    static std::optional<ZbModelSet> versionsForStackUuidsFromDatabase(const platform::Value& uuids, const std::shared_ptr<ZbDatabase>& database);
    static std::shared_ptr<QNVersion> versionForAddress(const std::shared_ptr<ZbAddress>& address);
    // Members of manual albums inside the project that live in another
    // project (with the query engine, as versionsPassingFilter; versionsForProject
    // with the containers).
    static std::optional<ZbModelSet> versionsExternalToProject(const std::shared_ptr<QNFolder>& project);
    // The earliest and latest image dates; both nothing for no dates.
    static void dateRangeOfVersionsMinDateMaxDate(const ZbModelArray& versions, std::optional<platform::Date>* minDate,
                                                  std::optional<platform::Date>* maxDate);
    static bool allInSameProject(const ZbModelArray& versions);
    // The versions the filter's compiled select passes, evaluated once within
    // their row ids; all of them when it has no select.
    static ZbModelSet versionsPassingFilter(const ZbModelArray& versions, const std::shared_ptr<QNMultiItemQuery>& filter);
    static std::optional<ZbModelArray> sortVersionsByKeyPathAscending(const ZbModelArray& versions, const std::optional<std::string>& keyPath,
                                                                      bool ascending);
    // The descriptors that order versions by a metadata key path, the row id last.
    static std::vector<QNVersionSortDescriptor> sortDescriptorsForKeyPathAscending(const std::optional<std::string>& keyPath, bool ascending);
    // "master", "alternateMaster", "keywords", "places": one query per
    // relationship for all the versions, for what the caches lack.
    static void prefetchRelationshipsForObjects(const platform::ValueSet& relationships, const platform::Array& objects);

private:
    std::optional<std::string> m_name;
    std::optional<std::string> m_fileName;
    int64_t m_versionNumber = 0;
    std::optional<std::string> m_stackUuid;
    std::optional<std::string> m_masterUuid;
    platform::Value m_masterId;
    std::optional<std::string> m_rawMasterUuid;
    std::optional<std::string> m_nonRawMasterUuid;
    std::optional<std::string> m_projectUuid;
    std::optional<platform::Date> m_imageDate;
    int16_t m_mainRating = 0;
    platform::Value m_masterHeight;
    platform::Value m_masterWidth;
    platform::Value m_processedHeight;
    platform::Value m_processedWidth;
    platform::Value m_rotation;
    double m_createDate = 0;
    double m_exportImageChangeDate = 0;
    double m_exportMetadataChangeDate = 0;
    std::optional<std::string> m_thumbnailGroup;
    platform::Value m_overridePlaceId;
    platform::Value m_exifLatitude;
    platform::Value m_exifLongitude;
    int32_t m_supportedStatus = 0;
    uint32_t m_versionFlags = 0;
    struct ZoneSlot {
        bool read = false;
        std::optional<platform::TimeZone> zone;
    };
    ZoneSlot m_imageTimeZone;
    int32_t m_colorLabelIndex = 0;
    int16_t m_previousMainRating = 0;  // filled by no column
    mutable ZbTriValueFlags m_triValueFlags;  // flag 1: hasKeywords
    std::shared_ptr<ZbLockedDictionary> m_videoColumnsStorage;
    std::shared_ptr<QNImageProxyState> m_imageProxyState;
    std::shared_ptr<SNImageProxyState> m_snImageProxyState;

    // Answered from the master table's "type" index when there is one.
    bool isOfMasterType(const char* type) const;

    // The metadata caches (QNVersion+Metadata.cpp), nil until published.
    mutable std::shared_ptr<ZbLockedDictionary> m_basicProperties;
    mutable std::shared_ptr<ZbLockedDictionary> m_exifProperties;
    mutable std::shared_ptr<ZbLockedDictionary> m_iptcProperties;
    mutable std::shared_ptr<ZbLockedDictionary> m_customProperties;
    mutable std::shared_ptr<ZbLockedDictionary> m_adjustmentProperties;
    mutable std::shared_ptr<ZbLockedDictionary> m_statistics;
    // Stores a filled cache unless one is in place; answers the one in force.
    std::shared_ptr<ZbLockedDictionary> publishCache(std::shared_ptr<ZbLockedDictionary>& field, std::shared_ptr<ZbLockedDictionary> filled) const;
    void fetchIptcPropertiesWithKeywords(bool withKeywords) const;
    friend struct QNVersionMetadataFill;
};

}  // namespace RM31_
