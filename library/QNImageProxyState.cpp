/*
 * Holds one row's preview and thumbnail state behind a spinlock and derives file paths and the
 * preview's pixel size from it. The stored preview path is the one source: the thumbnail path is
 * built from it, and both become absolute through the same helper, which refuses relative paths
 * that climb upward. The size arrives one column at a time while a row loads. While a part of it
 * is still 0, asking for the size can read the image file and store the result, so that call may
 * do disk work.
 */
#include "QNImageProxyState.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ClassDescriptor.h"
#include "ImageSize.h"
#include "QNDatabase.h"
#include "Strings.h"
#include "SystemLog.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNImageProxyState::staticClass() {
    // Built once, on the first call, with the parent's descriptor fetched first. The derived paths
    // are registered beside the stored fields, so they can be read by key although no column holds
    // them.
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
            .getter<&QNImageProxyState::previewJpegWidth>("previewJpegWidth")
            .getter<&QNImageProxyState::previewJpegHeight>("previewJpegHeight")
            .getter<&QNImageProxyState::fullSizePreviewPath>("fullSizePreviewPath")
            .getter<&QNImageProxyState::fullSizePreviewChangeDate>("fullSizePreviewChangeDate")
            .getter<&QNImageProxyState::fullSizePreviewAbsolutePath>("fullSizePreviewAbsolutePath")
            .getter<&QNImageProxyState::thumbnailPreviewPath>("thumbnailPreviewPath")
            .getter<&QNImageProxyState::thumbnailPreviewAbsolutePath>("thumbnailPreviewAbsolutePath")
            .build();
    return d;
}

namespace {

// A stored double as an unsigned length: NaN and negative give 0.
uint64_t clampedLength(double v) {
    // Written as a negation because a comparison with NaN is false, so NaN ends here too.
    if (!(v > 0)) return 0;
    // As a double this literal is 2 to the power 64, one past the largest uint64_t; casting such a
    // value would be undefined, so it is capped first. Below that the fraction is dropped: 1200.7
    // gives 1200.
    if (v >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(v);
}

// Null and negative numbers give 0, which previewJpegSize takes as not set.
uint64_t integerPart(const platform::Value& v) {
    if (v.isNull()) return 0;
    const long long n = v.longLongValue();
    return n > 0 ? static_cast<uint64_t>(n) : 0;
}

bool climbsOut(const std::string& relative) {
    for (const std::string& c : platform::pathComponents(relative)) {
        // Compared as a whole component: "a/../b" is refused, "a..b/c" is not.
        if (c == "..") return true;
    }
    return false;
}

}  // namespace

void QNImageProxyState::cachePreviewJpegHeightColumn(double height) {
    // One half of the pair is changed in place under the lock; storing a whole pair built from an
    // earlier read could put back an old width.
    std::lock_guard<platform::SpinLock> g(_spinlock);
    m_previewJpegSize.height = clampedLength(height);
}

void QNImageProxyState::cachePreviewJpegWidthColumn(double width) {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    m_previewJpegSize.width = clampedLength(width);
}

void QNImageProxyState::cachePreviewJpegWidth(const platform::Value& width) {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    m_previewJpegSize.width = integerPart(width);
}

void QNImageProxyState::cachePreviewJpegHeight(const platform::Value& height) {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    m_previewJpegSize.height = integerPart(height);
}

std::optional<std::string> QNImageProxyState::absolutePathForPath(const std::optional<std::string>& path) const {
    if (!path || path->empty()) return std::nullopt;
    if ((*path)[0] == '/') return path;
    if (climbsOut(*path)) return std::nullopt;
    return platform::appendingPathComponent(qnDatabase()->previewsDirectoryPath(), *path);
}

std::optional<std::string> QNImageProxyState::fullSizePreviewAbsolutePath() const { return absolutePathForPath(fullSizePreviewPath()); }

std::optional<std::string> QNImageProxyState::thumbnailPreviewPath() const { return thumbnailPreviewPathFromFullSizePreviewPath(fullSizePreviewPath()); }

std::optional<std::string> QNImageProxyState::thumbnailPreviewAbsolutePath() const { return absolutePathForPath(thumbnailPreviewPath()); }

std::optional<std::string> QNImageProxyState::thumbnailPreviewPathFromFullSizePreviewPath(const std::optional<std::string>& path) {
    if (!path || path->empty()) return std::nullopt;
    // A path of single slashes that ends in a name (nearly every one) is
    // written directly: the folder, "thumb_", the name without its extension, ".jpg".
    const std::string& p = *path;
    if (const size_t slash = p.rfind('/'); slash != std::string::npos && slash + 1 < p.size() && p.find("//") == std::string::npos) {
        const std::string_view name = std::string_view(p).substr(slash + 1);
        // Without a dot rfind gives npos, which min turns into the full length, so the whole name
        // is the stem. For "2010/a.b.NEF" the stem is "a.b" and the result "2010/thumb_a.b.jpg".
        const std::string_view stem = name.substr(0, std::min(name.rfind('.'), name.size()));
        std::string out;
        out.reserve(slash + 1 + 6 + stem.size() + 4);
        out.append(p, 0, slash + 1).append("thumb_").append(stem).append(".jpg");
        return out;
    }
    // Bare names, doubled slashes and a trailing slash come here and are left to the path helpers.
    const std::string name = "thumb_" + platform::lastPathComponent(*path);
    const std::string thumb = platform::appendingPathComponent(platform::deletingLastPathComponent(*path), name);
    return platform::appendingPathExtension(platform::deletingPathExtension(thumb), "jpg");
}

XTSize_st QNImageProxyState::previewJpegSize() {
    XTSize_st stored = rawPreviewJpegSize();
    // A single part at 0 counts as no size; the file's size then replaces both parts.
    if (stored.width != 0 && stored.height != 0) return stored;
    if (!fullSizePreviewUpToDate()) return stored;
    std::optional<std::string> path = fullSizePreviewAbsolutePath();
    if (!path) return stored;
    // Read again on every call while no size is stored.
    if (std::optional<platform::PixelSize> size = platform::imagePixelSize(*path)) cachePreviewJpegSize(XTMakeSize(size->width, size->height));
    // Fetched again, so the result is the new size after a successful read and the stored one
    // after a failed read.
    return rawPreviewJpegSize();
}

platform::Value QNImageProxyState::valueForUndefinedKey(std::string_view key) const {
    platform::systemLog("-[QNImageProxyState valueForUndefinedKey:" + std::string(key) + "]");
    return platform::Value();
}

}  // namespace RM31_
