/*
 * Keeps the volumes in a vector in the order they were first mounted, with one mutex around every
 * access. Lookups answer copies, so a result stays valid after a later mount() or unmount().
 */
#include "FakeDiskService.h"

#include <algorithm>

namespace platform {

void FakeDiskService::mount(MountedVolume volume) {
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_volumes.begin(), m_volumes.end(),
                           [&](const MountedVolume& v) { return v.mountPath == volume.mountPath; });
    if (it != m_volumes.end())
        *it = std::move(volume);
    else
        m_volumes.push_back(std::move(volume));
}

void FakeDiskService::unmount(const std::string& mountPath) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_volumes, [&](const MountedVolume& v) { return v.mountPath == mountPath; });
}

std::vector<MountedVolume> FakeDiskService::mountedVolumes() const {
    std::lock_guard lock(m_mutex);
    // Only full listings count; volumeForPath() leaves the counter alone.
    ++m_listings;
    return m_volumes;
}

std::optional<MountedVolume> FakeDiskService::volumeForPath(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    const MountedVolume* best = nullptr;
    for (const MountedVolume& v : m_volumes) {
        const std::string& m = v.mountPath;
        // The character after the prefix must be a separator: "/mnt/a" holds "/mnt/a/x" but not
        // "/mnt/ab". A mount path that ends in "/", such as the root, already includes it.
        bool under = path.starts_with(m) && (path.size() == m.size() || m.ends_with('/') || path[m.size()] == '/');
        if (under && (!best || m.size() > best->mountPath.size())) best = &v;
    }
    if (!best) return std::nullopt;
    return *best;
}

size_t FakeDiskService::listingCount() const {
    std::lock_guard lock(m_mutex);
    return m_listings;
}

}  // namespace platform
