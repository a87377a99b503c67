#pragma once
// One row of the QNImageProxyState table: the state of a version's full-size
// preview and thumbnails, and where the preview file lies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QNModel.h"
#include "Value.h"
#include "XTSize.h"
#include "ZbModelQueries.h"

inline namespace RM31_ {

class QNImageProxyState : public QNModel, public ZbModelQueries<QNImageProxyState> {
public:
    PLATFORM_DECLARE_CLASS()

    static constexpr uint32_t kThumbnailsCurrentFlag = 0x1000;
    static constexpr uint32_t kFullSizePreviewUpToDateFlag = 0x2000;

    std::optional<std::string> versionUuid() const { return lockedGet(m_versionUuid); }
    platform::Value versionId() const { return lockedGet(m_versionId); }
    bool thumbnailsCurrent() const { return modelFlagForFlag(kThumbnailsCurrentFlag); }
    bool fullSizePreviewUpToDate() const { return modelFlagForFlag(kFullSizePreviewUpToDateFlag); }
    int64_t thumbnailCacheIndex() const { return lockedGet(m_thumbnailCacheIndex); }
    int32_t thumbnailRendered() const { return lockedGet(m_thumbnailRendered); }
    int32_t previewRendered() const { return lockedGet(m_previewRendered); }
    int64_t previewJpegRotation() const { return lockedGet(m_previewJpegRotation); }
    std::optional<std::string> fullSizePreviewPath() const { return lockedGet(m_fullSizePreviewPath); }
    std::optional<platform::Date> fullSizePreviewChangeDate() const { return lockedGet(m_fullSizePreviewChangeDate); }
    XTSize_st rawPreviewJpegSize() const { return lockedGet(m_previewJpegSize); }
    platform::Value previewJpegWidth() const { return platform::Value(static_cast<unsigned long long>(rawPreviewJpegSize().width)); }
    platform::Value previewJpegHeight() const { return platform::Value(static_cast<unsigned long long>(rawPreviewJpegSize().height)); }

    void cacheVersionUuid(std::optional<std::string> v) { lockedSet(m_versionUuid, std::move(v)); }
    void cacheVersionId(platform::Value v) { lockedSet(m_versionId, std::move(v)); }
    void cacheThumbnailsCurrent(bool v) { setModelFlagToForFlag(v, kThumbnailsCurrentFlag); }
    void cacheFullSizePreviewUpToDate(bool v) { setModelFlagToForFlag(v, kFullSizePreviewUpToDateFlag); }
    void cacheThumbnailCacheIndex(int64_t v) { lockedSet(m_thumbnailCacheIndex, v); }
    void cacheThumbnailRendered(int32_t v) { lockedSet(m_thumbnailRendered, v); }
    void cachePreviewRendered(int32_t v) { lockedSet(m_previewRendered, v); }
    void cachePreviewJpegRotation(int64_t v) { lockedSet(m_previewJpegRotation, v); }
    void cacheFullSizePreviewPath(std::optional<std::string> v) { lockedSet(m_fullSizePreviewPath, std::move(v)); }
    void cacheFullSizePreviewChangeDate(std::optional<platform::Date> v) { lockedSet(m_fullSizePreviewChangeDate, std::move(v)); }

    // The stored preview size; the two columns arrive one at a time, each
    // clamped (NaN and negative give 0) before it becomes unsigned.
    void cachePreviewJpegSize(XTSize_st size) { lockedSet(m_previewJpegSize, size); }
    void cachePreviewJpegHeightColumn(double height);
    void cachePreviewJpegWidthColumn(double width);
    // A number whose integer value becomes that part of the size.
    void cachePreviewJpegWidth(const platform::Value& width);
    void cachePreviewJpegHeight(const platform::Value& height);
    XTSize_st storedPreviewJpegSize() const { return rawPreviewJpegSize(); }

    // The preview's path: absolute paths as stored, relative ones under the
    // library's Previews folder; nothing for no path, and nothing for a
    // relative path with a ".." component, which could leave the library.
    std::optional<std::string> fullSizePreviewAbsolutePath() const;
    std::optional<std::string> thumbnailPreviewPath() const;
    std::optional<std::string> thumbnailPreviewAbsolutePath() const;
    // Beside the preview: "thumb_" and its name with the extension "jpg".
    static std::optional<std::string> thumbnailPreviewPathFromFullSizePreviewPath(const std::optional<std::string>& path);
    // The stored size when both parts are set; else, for an up-to-date
    // preview, the size in the file's header, stored once read.
    XTSize_st previewJpegSize();

    platform::Value valueForUndefinedKey(std::string_view key) const override;

private:
    std::optional<std::string> absolutePathForPath(const std::optional<std::string>& path) const;

    std::optional<std::string> m_versionUuid;
    platform::Value m_versionId;
    int64_t m_thumbnailCacheIndex = 0;
    int32_t m_thumbnailRendered = 0;
    int32_t m_previewRendered = 0;
    int64_t m_previewJpegRotation = 0;
    std::optional<std::string> m_fullSizePreviewPath;
    std::optional<platform::Date> m_fullSizePreviewChangeDate;
    XTSize_st m_previewJpegSize{0, 0};
};

}  // namespace RM31_
