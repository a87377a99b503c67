#pragma once
// An entity's live models: one owning entry per row id, the by-uuid index
// and the list of cached ids, changed together under one reader-writer lock.
// The lock is a leaf: nothing under it runs SQL or calls out of the map but
// the model's entity link, which takes only the link's own lock bit.
//
// Each uuid is held once, in its entry; both indexes point at entries, so a
// lookup by uuid answers the owning reference.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZbDenseIndex.h"
#include "ZbModelSet.h"
#include "ThreadSafety.h"
#include "ZbUuidKey.h"

inline namespace VEMB_PRISMARA_ {

class ZbEntity;
class ZbLockedRidList;
class ZbModel;


class ZbIdentityMap {
public:
    ZbIdentityMap();
    ~ZbIdentityMap();
    ZbIdentityMap(const ZbIdentityMap&) = delete;
    ZbIdentityMap& operator=(const ZbIdentityMap&) = delete;

    // Enters the model under its id and uuid and links it to `owner` in the
    // same step, so a model entered and removed at once ends linked iff it is
    // cached. A model linked to `owner` already (a loaded row's, linked from
    // birth) keeps its link untouched. Answers the model it replaced under the
    // id, and gives `unlinked` the entity the model linked to before: the
    // caller releases both with no lock held.
    ZbModelPtr enter(const ZbModelPtr& model, ZbUuidKey uuid, ZbEntity* owner, std::shared_ptr<ZbEntity>& unlinked);
    // Takes out the entries that hold this very model (a replaced model must
    // not take the live one out with it) and unlinks it. Answers the map's
    // reference, for release with no lock held.
    ZbModelPtr remove(ZbModel& model);
    // remove, but only while nobody holds the model beyond the map and
    // `otherHolders` references: the test and the removal are one step, so a
    // lookup cannot hand the model out in between. Answers whether it went;
    // `released` gets the map's reference.
    bool removeIfHeldOnlyBy(ZbModel& model, long otherHolders, ZbModelPtr& released);
    // Empties the map and unlinks every model; answers the map's references.
    ZbModelArray removeAll();
    // Re-keys the model's uuid when the map holds it under the old one.
    void changeUuid(ZbModel& model, const std::string& oldUuid, const std::optional<std::string>& uuid);
    // Room for this many models (and their uuids), made before a bulk load.
    void reserve(size_t count, bool withUuids);

    ZbModelPtr modelForId(uint64_t modelId) const;
    ZbModelPtr modelForUuid(const std::string& uuid) const;
    ZbModelArray models() const;
    ZbModelSet modelSet() const;
    uint64_t count() const;
    // The cached ids; the flusher walks it.
    const std::shared_ptr<ZbLockedRidList>& idList() const { return m_idList; }
    // For probes: whether another thread holds the lock right now.
    bool isLocked() const;

private:
    // Entries are dense (a removal moves the last one into the hole); the two
    // indexes hold positions, so entries may move when the array grows.
    struct Entry {
        uint64_t id = 0;
        ZbModelPtr model;
        ZbUuidKey uuid;  // the one copy; the by-uuid index finds it by position
        uint32_t uuidHash = 0;
    };
    uint32_t findId(uint64_t id) const REQUIRES_SHARED(m_lock);
    uint32_t findUuid(std::string_view uuid, uint32_t hash) const REQUIRES_SHARED(m_lock);
    void unkeyUuid(uint32_t position) REQUIRES(m_lock);
    void keyUuid(uint32_t position, ZbUuidKey uuid) REQUIRES(m_lock);
    ZbModelPtr erasePosition(uint32_t position) REQUIRES(m_lock);

    mutable platform::SharedMutex m_lock;
    std::vector<Entry> m_entries GUARDED_BY(m_lock);
    ZbDenseIndex m_byId GUARDED_BY(m_lock);
    ZbDenseIndex m_byUuid GUARDED_BY(m_lock);
    std::shared_ptr<ZbLockedRidList> m_idList;
};

}  // namespace VEMB_PRISMARA_
