/*
 * Keeps one library's volume lookups in memory: a dictionary from volume uuid to mount path, and
 * one set each of offline and online records. A set is filled by a table query when it is first
 * asked for, and stays until clearOnlineOfflineCache empties both; the mount paths are untouched
 * by that. m_monitor guards the two set pointers and is not held during the query.
 */
#include "QNVolumeCache.h"

#include "QNDatabase.h"
#include "QNModel.h"
#include "QNVolume.h"
#include "QNVolumeEntity.h"
#include "ZbLockedDictionary.h"
#include "ZbLockedSet.h"

inline namespace RM31_ {

namespace {

// Values that do not hold a QNVolume are left out. The caller gets a vector of its own, which
// later changes to the cache cannot disturb.
std::vector<std::shared_ptr<QNVolume>> volumesIn(const ZbLockedSet& set) {
    std::vector<std::shared_ptr<QNVolume>> out;
    for (const platform::Value& v : *set.allObjects()) {
        if (auto volume = v.objectAs<QNVolume>()) out.push_back(std::move(volume));
    }
    return out;
}

}  // namespace

QNVolumeCache::QNVolumeCache(const std::shared_ptr<QNDatabase>& database)
    : m_database(database), m_volumePaths(std::make_shared<ZbLockedDictionary>()) {}

QNVolumeCache::~QNVolumeCache() = default;

std::vector<std::shared_ptr<QNVolume>> QNVolumeCache::volumesOffline(bool offline) {
    {
        std::lock_guard<std::mutex> g(m_monitor);
        // The pointer is tested, not the contents: an empty set is also a kept answer, so a
        // library without offline volumes is not queried again on each call.
        if (const std::shared_ptr<ZbLockedSet>& kept = offline ? m_offlineVolumes : m_onlineVolumes) return volumesIn(*kept);
    }
    std::vector<std::shared_ptr<QNVolume>> found;
    platform::Array asValues;
    // The mutex is not recursive, so a query that led back into this cache with the lock held
    // would deadlock.
    if (std::shared_ptr<QNDatabase> db = m_database.lock()) {
        std::optional<ZbModelSet> models = QNVolume::modelsFromDatabaseWhere(db, std::string("isOffline=?"), offline ? gQNTrue() : gQNFalse());
        if (models) {
            for (const ZbModelPtr& m : *models) {
                if (auto volume = std::dynamic_pointer_cast<QNVolume>(m)) {
                    asValues.push_back(platform::Value(volume));
                    found.push_back(std::move(volume));
                }
            }
        }
    }
    auto made = std::make_shared<ZbLockedSet>(asValues);
    std::lock_guard<std::mutex> g(m_monitor);
    std::shared_ptr<ZbLockedSet>& slot = offline ? m_offlineVolumes : m_onlineVolumes;
    // When two threads queried at once, the first to arrive fills the slot; the other returns its
    // own result and leaves the slot alone.
    if (!slot) slot = std::move(made);
    return found;
}

void QNVolumeCache::clearOnlineOfflineCache() {
    // Declared before the guard, so that destruction in reverse order unlocks first and drops the
    // sets afterwards.
    std::shared_ptr<ZbLockedSet> offline, online;
    std::lock_guard<std::mutex> g(m_monitor);
    // Released after the lock, with the locals.
    offline.swap(m_offlineVolumes);
    online.swap(m_onlineVolumes);
}

std::optional<std::string> QNVolumeCache::volumePathForUuid(const std::optional<std::string>& uuid) const {
    if (!uuid) return std::nullopt;
    platform::Value v = m_volumePaths->objectForKey(platform::Value(*uuid));
    if (!v.isString()) return std::nullopt;
    return v.string();
}

void QNVolumeCache::setVolumePathForUuid(const std::optional<std::string>& path, const std::optional<std::string>& uuid) {
    if (!uuid) return;
    if (!path) {
        m_volumePaths->removeObjectForKey(platform::Value(*uuid));
    } else {
        // The object comes first and the key second: the path is stored under the uuid.
        m_volumePaths->setObjectForKey(platform::Value(*path), platform::Value(*uuid));
    }
}

}  // namespace RM31_
