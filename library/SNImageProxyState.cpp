#include "SNImageProxyState.h"

#include "ClassDescriptor.h"

inline namespace RM31_ {

const platform::ClassDescriptor& SNImageProxyState::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<SNImageProxyState>("SNImageProxyState", &QNModel::staticClass())
            .getter<&SNImageProxyState::versionUuid>("versionUuid")
            .getter<&SNImageProxyState::versionId>("versionId")
            .getter<&SNImageProxyState::thumbnailsCurrent>("thumbnailsCurrent")
            .getter<&SNImageProxyState::thumbnailCacheIndex>("thumbnailCacheIndex")
            .getter<&SNImageProxyState::thumbnailRendered>("thumbnailRendered")
            .getter<&SNImageProxyState::thumbnailPath>("thumbnailPath")
            .getter<&SNImageProxyState::thumbnailRotation>("thumbnailRotation")
            .getter<&SNImageProxyState::thumbnailFilesize>("thumbnailFilesize")
            .build();
    return d;
}

}  // namespace RM31_

inline namespace RM31_ {

void SNImageProxyState::cacheThumbnailHeightColumn(double height) {
    FloatSize size = lockedGet(m_thumbnailSize);
    size.height = height;
    cacheThumbnailSize(size);
}

void SNImageProxyState::cacheThumbnailWidthColumn(double width) {
    FloatSize size = lockedGet(m_thumbnailSize);
    size.width = width;
    cacheThumbnailSize(size);
}

}  // namespace RM31_
