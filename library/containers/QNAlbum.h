#pragma once
// One row of the QNAlbum table, as its table loader fills it.

#include <cstdint>
#include <optional>
#include <string>

#include "QNModel.h"
#include "Value.h"

inline namespace RM31_ {

class QNAlbum : public QNModel {
public:
    PLATFORM_DECLARE_CLASS()

    static constexpr uint32_t kIsFavoriteFlag = 1u << 0;
    static constexpr uint32_t kIsInTrashFlag = 1u << 1;
    static constexpr uint32_t kIsHiddenFlag = 1u << 2;
    static constexpr uint32_t kIsMagicFlag = 1u << 3;
    static constexpr uint32_t kSortAscendingFlag = 1u << 4;
    static constexpr uint32_t kCustomSortAvailableFlag = 1u << 5;
    static constexpr uint32_t kPublishSyncNeededFlag = 1u << 6;
    static constexpr uint32_t kNeedsVersionCountUpdateFlag = 1u << 12;

    int32_t albumType() const { return lockedGet(m_albumType); }
    int32_t albumSubclass() const { return lockedGet(m_albumSubclass); }
    std::optional<std::string> serviceName() const { return lockedGet(m_serviceName); }
    std::optional<std::string> serviceAccountName() const { return lockedGet(m_serviceAccountName); }
    std::optional<std::string> serviceFullName() const { return lockedGet(m_serviceFullName); }
    std::optional<std::string> name() const { return lockedGet(m_name); }
    std::optional<std::string> folderUuid() const { return lockedGet(m_folderUuid); }
    std::optional<std::string> queryFolderUuid() const { return lockedGet(m_queryFolderUuid); }
    std::optional<std::string> posterVersionUuid() const { return lockedGet(m_posterVersionUuid); }
    std::optional<std::string> selectedTrackPathUuid() const { return lockedGet(m_selectedTrackPathUuid); }
    std::optional<std::string> sortKeyPath() const { return lockedGet(m_sortKeyPath); }
    bool sortAscending() const { return ownFlag(m_albumFlags, kSortAscendingFlag); }
    bool customSortAvailable() const { return ownFlag(m_albumFlags, kCustomSortAvailableFlag); }
    platform::Value versionCount() const { return lockedGet(m_versionCount); }
    std::optional<platform::Date> createDate() const override { return lockedGet(m_createDate); }
    bool isFavorite() const { return ownFlag(m_albumFlags, kIsFavoriteFlag); }
    bool isInTrash() const { return ownFlag(m_albumFlags, kIsInTrashFlag); }
    bool isHidden() const { return ownFlag(m_albumFlags, kIsHiddenFlag); }
    bool isMagic() const { return ownFlag(m_albumFlags, kIsMagicFlag); }
    bool publishSyncNeeded() const { return ownFlag(m_albumFlags, kPublishSyncNeededFlag); }
    platform::Value colorLabelIndex() const { return lockedGet(m_colorLabelIndex); }
    // Read on first use and remembered, empty included.
    std::optional<platform::Data> filterData() const { return lazyGet(m_filterData, [this] { return dataValueForField("filterData"); }); }
    // Read on first use and remembered, empty included.
    std::optional<platform::Data> queryData() const { return lazyGet(m_queryData, [this] { return dataValueForField("queryData"); }); }
    // Read on first use and remembered, empty included.
    std::optional<platform::Data> viewData() const { return lazyGet(m_viewData, [this] { return dataValueForField("viewData"); }); }
    // Read on first use and remembered, empty included.
    std::optional<platform::Data> selectedVersionIds() const { return lazyGet(m_selectedVersionIds, [this] { return dataValueForField("selectedVersionIds"); }); }
    bool needsVersionCountUpdate() const { return ownFlag(m_albumFlags, kNeedsVersionCountUpdateFlag); }

    void cacheAlbumType(int32_t v) { lockedSet(m_albumType, v); }
    void cacheAlbumSubclass(int32_t v) { lockedSet(m_albumSubclass, v); }
    void cacheServiceName(std::optional<std::string> v) { lockedSet(m_serviceName, std::move(v)); }
    void cacheServiceAccountName(std::optional<std::string> v) { lockedSet(m_serviceAccountName, std::move(v)); }
    void cacheServiceFullName(std::optional<std::string> v) { lockedSet(m_serviceFullName, std::move(v)); }
    void cacheName(std::optional<std::string> v) { lockedSet(m_name, std::move(v)); }
    void cacheFolderUuid(std::optional<std::string> v) { lockedSet(m_folderUuid, std::move(v)); }
    void cacheQueryFolderUuid(std::optional<std::string> v) { lockedSet(m_queryFolderUuid, std::move(v)); }
    void cachePosterVersionUuid(std::optional<std::string> v) { lockedSet(m_posterVersionUuid, std::move(v)); }
    void cacheSelectedTrackPathUuid(std::optional<std::string> v) { lockedSet(m_selectedTrackPathUuid, std::move(v)); }
    void cacheSortKeyPath(std::optional<std::string> v) { lockedSet(m_sortKeyPath, std::move(v)); }
    void cacheSortAscending(bool v) { setOwnFlag(m_albumFlags, kSortAscendingFlag, v); }
    void cacheCustomSortAvailable(bool v) { setOwnFlag(m_albumFlags, kCustomSortAvailableFlag, v); }
    void cacheVersionCountAsNumber(platform::Value v) { lockedSet(m_versionCount, std::move(v)); }
    void cacheCreateDate(std::optional<platform::Date> v) { lockedSet(m_createDate, std::move(v)); }
    void cacheIsFavorite(bool v) { setOwnFlag(m_albumFlags, kIsFavoriteFlag, v); }
    void cacheIsInTrash(bool v) { setOwnFlag(m_albumFlags, kIsInTrashFlag, v); }
    void cacheIsHidden(bool v) { setOwnFlag(m_albumFlags, kIsHiddenFlag, v); }
    void cacheIsMagic(bool v) { setOwnFlag(m_albumFlags, kIsMagicFlag, v); }
    void cachePublishSyncNeeded(bool v) { setOwnFlag(m_albumFlags, kPublishSyncNeededFlag, v); }
    void cacheColorLabelIndex(platform::Value v) { lockedSet(m_colorLabelIndex, std::move(v)); }
    void cacheFilterData(std::optional<platform::Data> v) { lazyCache(m_filterData, std::move(v)); }
    void cacheQueryData(std::optional<platform::Data> v) { lazyCache(m_queryData, std::move(v)); }
    void cacheViewData(std::optional<platform::Data> v) { lazyCache(m_viewData, std::move(v)); }
    void cacheSelectedVersionIds(std::optional<platform::Data> v) { lazyCache(m_selectedVersionIds, std::move(v)); }

private:
    int32_t m_albumType = 0;
    int32_t m_albumSubclass = 0;
    std::optional<std::string> m_serviceName;
    std::optional<std::string> m_serviceAccountName;
    std::optional<std::string> m_serviceFullName;
    std::optional<std::string> m_name;
    std::optional<std::string> m_folderUuid;
    std::optional<std::string> m_queryFolderUuid;
    std::optional<std::string> m_posterVersionUuid;
    std::optional<std::string> m_selectedTrackPathUuid;
    std::optional<std::string> m_sortKeyPath;
    platform::Value m_versionCount;
    std::optional<platform::Date> m_createDate;
    platform::Value m_colorLabelIndex;
    mutable ZbLazy<platform::Data> m_filterData;
    mutable ZbLazy<platform::Data> m_queryData;
    mutable ZbLazy<platform::Data> m_viewData;
    mutable ZbLazy<platform::Data> m_selectedVersionIds;
    uint32_t m_albumFlags = 0;
};

}  // namespace RM31_
