#pragma once
// One row of the SNImageProxyState table: a version's thumbnail in the
// consumer application's format, with its own path, size and file size.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QNModel.h"
#include "Value.h"
#include "ZbModelQueries.h"

inline namespace RM31_ {

class QNVersion;

class SNImageProxyState : public QNModel, public ZbModelQueries<SNImageProxyState> {
public:
    PLATFORM_DECLARE_CLASS()

    static constexpr uint32_t kThumbnailsCurrentFlag = 0x1000;

    // A state for the version with a new row id of the table: render state 0,
    // no flags; persisted (in memory only) when asked. Nothing without a uuid
    // or a table.
    static std::shared_ptr<SNImageProxyState> initForVersionIdVersionUuidPersistInDatabase(const platform::Value& versionId,
                                                                                           const std::optional<std::string>& versionUuid, bool persist,
                                                                                           const std::shared_ptr<ZbDatabase>& database);
    static std::shared_ptr<SNImageProxyState> initForVersion(const std::shared_ptr<QNVersion>& version);

    std::optional<std::string> versionUuid() const { return lockedGet(m_versionUuid); }
    platform::Value versionId() const { return lockedGet(m_versionId); }
    bool thumbnailsCurrent() const { return modelFlagForFlag(kThumbnailsCurrentFlag); }
    int64_t thumbnailCacheIndex() const { return lockedGet(m_thumbnailCacheIndex); }
    int32_t thumbnailRendered() const { return lockedGet(m_thumbnailRendered); }
    std::optional<std::string> thumbnailPath() const { return lockedGet(m_thumbnailPath); }
    int64_t thumbnailRotation() const { return lockedGet(m_thumbnailRotation); }
    platform::Value thumbnailFilesize() const { return lockedGet(m_thumbnailFilesize); }

    void cacheVersionUuid(std::optional<std::string> v) { lockedSet(m_versionUuid, std::move(v)); }
    void cacheVersionId(platform::Value v) { lockedSet(m_versionId, std::move(v)); }
    void cacheThumbnailsCurrent(bool v) { setModelFlagToForFlag(v, kThumbnailsCurrentFlag); }
    void cacheThumbnailCacheIndex(int64_t v) { lockedSet(m_thumbnailCacheIndex, v); }
    void cacheThumbnailRendered(int32_t v) { lockedSet(m_thumbnailRendered, v); }
    void cacheThumbnailPath(std::optional<std::string> v) { lockedSet(m_thumbnailPath, std::move(v)); }
    void cacheThumbnailRotation(int64_t v) { lockedSet(m_thumbnailRotation, v); }
    void cacheThumbnailFilesize(platform::Value v) { lockedSet(m_thumbnailFilesize, std::move(v)); }

    // The stored thumbnail size, in points (width, height).
    struct FloatSize {
        double width = 0, height = 0;
    };
    void cacheThumbnailSize(FloatSize size) { lockedSet(m_thumbnailSize, size); }
    void cacheThumbnailHeightColumn(double height);
    void cacheThumbnailWidthColumn(double width);
    // A number whose integer value becomes that part of the size.
    void cacheThumbnailWidth(const platform::Value& width);
    void cacheThumbnailHeight(const platform::Value& height);
    FloatSize thumbnailSize() const { return lockedGet(m_thumbnailSize); }
    // The parts of the size, fraction dropped.
    platform::Value thumbnailWidth() const;
    platform::Value thumbnailHeight() const;

private:
    std::optional<std::string> m_versionUuid;
    platform::Value m_versionId;
    int64_t m_thumbnailCacheIndex = 0;
    int32_t m_thumbnailRendered = 0;
    std::optional<std::string> m_thumbnailPath;
    int64_t m_thumbnailRotation = 0;
    platform::Value m_thumbnailFilesize;
    FloatSize m_thumbnailSize;
};

}  // namespace RM31_
