#include "QNImageProxyState.h"

#include "ClassDescriptor.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNImageProxyState::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNImageProxyState>("QNImageProxyState", &QNModel::staticClass())
            .getter<&QNImageProxyState::versionUuid>("versionUuid")
            .getter<&QNImageProxyState::versionId>("versionId")
            .getter<&QNImageProxyState::thumbnailsCurrent>("thumbnailsCurrent")
            .getter<&QNImageProxyState::fullSizePreviewUpToDate>("fullSizePreviewUpToDate")
            .getter<&QNImageProxyState::thumbnailCacheIndex>("thumbnailCacheIndex")
            .getter<&QNImageProxyState::thumbnailRendered>("thumbnailRendered")
            .getter<&QNImageProxyState::previewRendered>("previewRendered")
            .getter<&QNImageProxyState::previewJpegRotation>("previewJpegRotation")
            .getter<&QNImageProxyState::fullSizePreviewPath>("fullSizePreviewPath")
            .getter<&QNImageProxyState::fullSizePreviewChangeDate>("fullSizePreviewChangeDate")
            .build();
    return d;
}

}  // namespace RM31_

#include <cmath>
#include <limits>

inline namespace RM31_ {

namespace {

// A stored double as an unsigned length: NaN and negative give 0.
uint64_t clampedLength(double v) {
    if (!(v > 0)) return 0;
    if (v >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(v);
}

}  // namespace

void QNImageProxyState::cachePreviewJpegHeightColumn(double height) {
    XTSize_st size = lockedGet(m_previewJpegSize);
    size.height = clampedLength(height);
    cachePreviewJpegSize(size);
}

void QNImageProxyState::cachePreviewJpegWidthColumn(double width) {
    XTSize_st size = lockedGet(m_previewJpegSize);
    size.width = clampedLength(width);
    cachePreviewJpegSize(size);
}

}  // namespace RM31_
