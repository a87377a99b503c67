#pragma once
// A library's memory of its volumes: the mount path of each volume uuid, and
// the online and offline volume records, kept until a volume's online flag
// changes.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Value.h"

inline namespace VEMB_PRISMARA_ {
class ZbLockedDictionary;
class ZbLockedSet;
}  // namespace VEMB_PRISMARA_

inline namespace RM31_ {

class QNDatabase;
class QNVolume;

class QNVolumeCache : public platform::Object {
public:
    // initWithDatabase: the database owns the cache.
    explicit QNVolumeCache(const std::shared_ptr<QNDatabase>& database);
    ~QNVolumeCache() override;

    // The offline (true) or online (false) volume records. The first caller
    // after a change queries the table without holding the cache's lock; the
    // first answer stored is kept.
    std::vector<std::shared_ptr<QNVolume>> volumesOffline(bool offline);
    void clearOnlineOfflineCache();

    std::optional<std::string> volumePathForUuid(const std::optional<std::string>& uuid) const;
    // A nil path forgets the uuid's path; a nil uuid does nothing.
    void setVolumePathForUuid(const std::optional<std::string>& path, const std::optional<std::string>& uuid);

private:
    std::weak_ptr<QNDatabase> m_database;
    std::shared_ptr<ZbLockedDictionary> m_volumePaths;
    mutable std::mutex m_monitor;
    std::shared_ptr<ZbLockedSet> m_offlineVolumes;
    std::shared_ptr<ZbLockedSet> m_onlineVolumes;
};

using QNVolumeCachePtr = std::shared_ptr<QNVolumeCache>;

}  // namespace RM31_
