#pragma once
// One row of the SNImageProxyState table, as its table loader fills it.

#include <cstdint>
#include <optional>
#include <string>

#include "QNModel.h"
#include "Value.h"

inline namespace RM31_ {

class SNImageProxyState : public QNModel {
public:
    PLATFORM_DECLARE_CLASS()

    static constexpr uint32_t kThumbnailsCurrentFlag = 0x1000;

    std::optional<std::string> versionUuid() const { return lockedGet(m_versionUuid); }
    platform::Value versionId() const { return lockedGet(m_versionId); }
    bool thumbnailsCurrent() const { return modelFlagForFlag(kThumbnailsCurrentFlag); }
    int32_t thumbnailCacheIndex() const { return lockedGet(m_thumbnailCacheIndex); }
    int32_t thumbnailRendered() const { return lockedGet(m_thumbnailRendered); }
    std::optional<std::string> thumbnailPath() const { return lockedGet(m_thumbnailPath); }
    int32_t thumbnailRotation() const { return lockedGet(m_thumbnailRotation); }
    platform::Value thumbnailFilesize() const { return lockedGet(m_thumbnailFilesize); }

    void cacheVersionUuid(std::optional<std::string> v) { lockedSet(m_versionUuid, std::move(v)); }
    void cacheVersionId(platform::Value v) { lockedSet(m_versionId, std::move(v)); }
    void cacheThumbnailsCurrent(bool v) { setModelFlagToForFlag(v, kThumbnailsCurrentFlag); }
    void cacheThumbnailCacheIndex(int32_t v) { lockedSet(m_thumbnailCacheIndex, v); }
    void cacheThumbnailRendered(int32_t v) { lockedSet(m_thumbnailRendered, v); }
    void cacheThumbnailPath(std::optional<std::string> v) { lockedSet(m_thumbnailPath, std::move(v)); }
    void cacheThumbnailRotation(int32_t v) { lockedSet(m_thumbnailRotation, v); }
    void cacheThumbnailFilesize(platform::Value v) { lockedSet(m_thumbnailFilesize, std::move(v)); }


    // The stored thumbnail size, in points (width, height).
    struct FloatSize {
        double width = 0, height = 0;
    };
    void cacheThumbnailSize(FloatSize size) { lockedSet(m_thumbnailSize, size); }
    void cacheThumbnailHeightColumn(double height);
    void cacheThumbnailWidthColumn(double width);
    FloatSize thumbnailSize() const { return lockedGet(m_thumbnailSize); }

private:
    std::optional<std::string> m_versionUuid;
    platform::Value m_versionId;
    int32_t m_thumbnailCacheIndex = 0;
    int32_t m_thumbnailRendered = 0;
    std::optional<std::string> m_thumbnailPath;
    int32_t m_thumbnailRotation = 0;
    platform::Value m_thumbnailFilesize;
    FloatSize m_thumbnailSize;
};

}  // namespace RM31_
