#pragma once
// One disk as the volume manager knows it: the description of a mounted
// volume taken when the disk was reported. Immutable, so any thread may read it.

#include <string>

#include "DiskService.h"
#include "Value.h"

inline namespace RM31_ {

class QNDisk : public platform::Object {
public:
    explicit QNDisk(platform::MountedVolume volume) : m_volume(std::move(volume)) {}

    const platform::MountedVolume& volume() const { return m_volume; }
    // The file system's uuid, upper case; empty when it has none.
    const std::string& volumeUuid() const { return m_volume.volumeUuid; }
    const std::string& volumePath() const { return m_volume.mountPath; }
    bool mediaEjectable() const { return m_volume.ejectable; }
    // A listed volume is a disk file system the kernel knows how to mount.
    bool volumeMountable() const { return !m_volume.fileSystemType.empty(); }

    std::string description() const override { return "QNDisk " + m_volume.device + " at " + m_volume.mountPath; }

private:
    platform::MountedVolume m_volume;
};

using QNDiskPtr = std::shared_ptr<QNDisk>;

}  // namespace RM31_
