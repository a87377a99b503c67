#pragma once
// An in-memory disk service for tests: volumes are mounted and unmounted by
// hand, usually at temporary folders, so no test depends on the machine's disks.

#include <mutex>

#include "DiskService.h"

namespace platform {

class FakeDiskService : public DiskService {
public:
    // A volume at the same mount path is replaced, keeping its place.
    void mount(MountedVolume volume);
    void unmount(const std::string& mountPath);

    std::vector<MountedVolume> mountedVolumes() const override;
    // The volume with the longest mount path that is the path or one of its
    // parent folders, compared as text: the path need not exist.
    std::optional<MountedVolume> volumeForPath(const std::string& path) const override;

    // How often the volumes were listed, for callers that must not list them.
    size_t listingCount() const;

private:
    mutable std::mutex m_mutex;
    std::vector<MountedVolume> m_volumes;
    mutable size_t m_listings = 0;
};

}  // namespace platform
