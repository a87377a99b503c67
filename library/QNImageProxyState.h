#pragma once
// One row of the QNImageProxyState table, as its table loader fills it.

#include <cstdint>
#include <optional>
#include <string>

#include "QNModel.h"
#include "Value.h"
#include "XTSize.h"

inline namespace RM31_ {

class QNImageProxyState : public QNModel {
public:
    PLATFORM_DECLARE_CLASS()

    static constexpr uint32_t kThumbnailsCurrentFlag = 0x1000;
    static constexpr uint32_t kFullSizePreviewUpToDateFlag = 0x2000;

    std::optional<std::string> versionUuid() const { return lockedGet(m_versionUuid); }
    platform::Value versionId() const { return lockedGet(m_versionId); }
    bool thumbnailsCurrent() const { return modelFlagForFlag(kThumbnailsCurrentFlag); }
    bool fullSizePreviewUpToDate() const { return modelFlagForFlag(kFullSizePreviewUpToDateFlag); }
    int32_t thumbnailCacheIndex() const { return lockedGet(m_thumbnailCacheIndex); }
    int32_t thumbnailRendered() const { return lockedGet(m_thumbnailRendered); }
    int32_t previewRendered() const { return lockedGet(m_previewRendered); }
    int32_t previewJpegRotation() const { return lockedGet(m_previewJpegRotation); }
    std::optional<std::string> fullSizePreviewPath() const { return lockedGet(m_fullSizePreviewPath); }
    std::optional<platform::Date> fullSizePreviewChangeDate() const { return lockedGet(m_fullSizePreviewChangeDate); }

    void cacheVersionUuid(std::optional<std::string> v) { lockedSet(m_versionUuid, std::move(v)); }
    void cacheVersionId(platform::Value v) { lockedSet(m_versionId, std::move(v)); }
    void cacheThumbnailsCurrent(bool v) { setModelFlagToForFlag(v, kThumbnailsCurrentFlag); }
    void cacheFullSizePreviewUpToDate(bool v) { setModelFlagToForFlag(v, kFullSizePreviewUpToDateFlag); }
    void cacheThumbnailCacheIndex(int32_t v) { lockedSet(m_thumbnailCacheIndex, v); }
    void cacheThumbnailRendered(int32_t v) { lockedSet(m_thumbnailRendered, v); }
    void cachePreviewRendered(int32_t v) { lockedSet(m_previewRendered, v); }
    void cachePreviewJpegRotation(int32_t v) { lockedSet(m_previewJpegRotation, v); }
    void cacheFullSizePreviewPath(std::optional<std::string> v) { lockedSet(m_fullSizePreviewPath, std::move(v)); }
    void cacheFullSizePreviewChangeDate(std::optional<platform::Date> v) { lockedSet(m_fullSizePreviewChangeDate, std::move(v)); }


    // The stored preview size; the two columns arrive one at a time, each
    // clamped (NaN and negative give 0) before it becomes unsigned.
    void cachePreviewJpegSize(XTSize_st size) { lockedSet(m_previewJpegSize, size); }
    void cachePreviewJpegHeightColumn(double height);
    void cachePreviewJpegWidthColumn(double width);
    XTSize_st storedPreviewJpegSize() const { return lockedGet(m_previewJpegSize); }

private:
    std::optional<std::string> m_versionUuid;
    platform::Value m_versionId;
    int32_t m_thumbnailCacheIndex = 0;
    int32_t m_thumbnailRendered = 0;
    int32_t m_previewRendered = 0;
    int32_t m_previewJpegRotation = 0;
    std::optional<std::string> m_fullSizePreviewPath;
    std::optional<platform::Date> m_fullSizePreviewChangeDate;
    XTSize_st m_previewJpegSize{0, 0};
};

}  // namespace RM31_
