#pragma once
// One row of the QNFolder table, as its table loader fills it.

#include <cstdint>
#include <optional>
#include <string>

#include "QNModel.h"
#include "Value.h"

inline namespace RM31_ {

class QNFolder : public QNModel {
public:
    PLATFORM_DECLARE_CLASS()

    static constexpr uint32_t kIsFavoriteFlag = 1u << 0;
    static constexpr uint32_t kIsInTrashFlag = 1u << 1;
    static constexpr uint32_t kIsHiddenFlag = 1u << 2;
    static constexpr uint32_t kIsMagicFlag = 1u << 3;
    static constexpr uint32_t kSortAscendingFlag = 1u << 4;
    static constexpr uint32_t kIsExpandedFlag = 1u << 5;
    static constexpr uint32_t kAutomaticallyGenerateFullSizePreviewsFlag = 1u << 6;
    static constexpr uint32_t kNeedsVersionCountUpdateFlag = 1u << 12;

    int32_t folderType() const { return lockedGet(m_folderType); }
    std::optional<std::string> name() const { return lockedGet(m_name); }
    std::optional<std::string> parentFolderUuid() const { return lockedGet(m_parentFolderUuid); }
    std::optional<std::string> implicitAlbumUuid() const { return lockedGet(m_implicitAlbumUuid); }
    std::optional<std::string> posterVersionUuid() const { return lockedGet(m_posterVersionUuid); }
    bool automaticallyGenerateFullSizePreviews() const { return ownFlag(m_folderFlags, kAutomaticallyGenerateFullSizePreviewsFlag); }
    platform::Value versionCount() const { return lockedGet(m_versionCount); }
    std::optional<std::string> folderPath() const { return lockedGet(m_folderPath); }
    std::optional<platform::Date> createDate() const override { return lockedGet(m_createDate); }
    bool isExpanded() const { return ownFlag(m_folderFlags, kIsExpandedFlag); }
    bool isHidden() const { return ownFlag(m_folderFlags, kIsHiddenFlag); }
    bool isFavorite() const { return ownFlag(m_folderFlags, kIsFavoriteFlag); }
    bool isInTrash() const { return ownFlag(m_folderFlags, kIsInTrashFlag); }
    bool isMagic() const { return ownFlag(m_folderFlags, kIsMagicFlag); }
    platform::Value colorLabelIndex() const { return lockedGet(m_colorLabelIndex); }
    bool sortAscending() const { return ownFlag(m_folderFlags, kSortAscendingFlag); }
    std::optional<std::string> sortKeyPath() const { return lockedGet(m_sortKeyPath); }
    bool needsVersionCountUpdate() const { return ownFlag(m_folderFlags, kNeedsVersionCountUpdateFlag); }

    void cacheFolderType(int32_t v) { lockedSet(m_folderType, v); }
    void cacheName(std::optional<std::string> v) { lockedSet(m_name, std::move(v)); }
    void cacheParentFolderUuid(std::optional<std::string> v) { lockedSet(m_parentFolderUuid, std::move(v)); }
    void cacheImplicitAlbumUuid(std::optional<std::string> v) { lockedSet(m_implicitAlbumUuid, std::move(v)); }
    void cachePosterVersionUuid(std::optional<std::string> v) { lockedSet(m_posterVersionUuid, std::move(v)); }
    void cacheAutomaticallyGenerateFullSizePreviews(bool v) { setOwnFlag(m_folderFlags, kAutomaticallyGenerateFullSizePreviewsFlag, v); }
    void cacheVersionCountAsNumber(platform::Value v) { lockedSet(m_versionCount, std::move(v)); }
    void cacheFolderPath(std::optional<std::string> v) { lockedSet(m_folderPath, std::move(v)); }
    void cacheCreateDate(std::optional<platform::Date> v) { lockedSet(m_createDate, std::move(v)); }
    void cacheIsExpanded(bool v) { setOwnFlag(m_folderFlags, kIsExpandedFlag, v); }
    void cacheIsHidden(bool v) { setOwnFlag(m_folderFlags, kIsHiddenFlag, v); }
    void cacheIsFavorite(bool v) { setOwnFlag(m_folderFlags, kIsFavoriteFlag, v); }
    void cacheIsInTrash(bool v) { setOwnFlag(m_folderFlags, kIsInTrashFlag, v); }
    void cacheIsMagic(bool v) { setOwnFlag(m_folderFlags, kIsMagicFlag, v); }
    void cacheColorLabelIndex(platform::Value v) { lockedSet(m_colorLabelIndex, std::move(v)); }
    void cacheSortAscending(bool v) { setOwnFlag(m_folderFlags, kSortAscendingFlag, v); }
    void cacheSortKeyPath(std::optional<std::string> v) { lockedSet(m_sortKeyPath, std::move(v)); }

private:
    int32_t m_folderType = 0;
    std::optional<std::string> m_name;
    std::optional<std::string> m_parentFolderUuid;
    std::optional<std::string> m_implicitAlbumUuid;
    std::optional<std::string> m_posterVersionUuid;
    platform::Value m_versionCount;
    std::optional<std::string> m_folderPath;
    std::optional<platform::Date> m_createDate;
    platform::Value m_colorLabelIndex;
    std::optional<std::string> m_sortKeyPath;
    uint32_t m_folderFlags = 0;
};

}  // namespace RM31_
