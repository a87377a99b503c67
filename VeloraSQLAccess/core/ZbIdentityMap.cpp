#include "ZbIdentityMap.h"

#include <cstring>

#include "ZbEntity.h"
#include "ZbLockedRidList.h"
#include "ZbModel.h"

inline namespace VEMB_PRISMARA_ {

ZbIdentityMap::ZbIdentityMap() : m_idList(std::make_shared<ZbLockedRidList>()) {}
ZbIdentityMap::~ZbIdentityMap() = default;

namespace {

// Eight bytes at a time, each word mixed in by a multiply: a row's uuid is
// three words, a third of what the general string hash spends on it.
uint32_t hashUuid(std::string_view uuid) {
    constexpr uint64_t kMix = 0x9e3779b97f4a7c15ULL;
    uint64_t h = uuid.size() * kMix;
    size_t i = 0;
    for (; i + 8 <= uuid.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, uuid.data() + i, 8);
        h = (h ^ w) * kMix;
        h ^= h >> 29;
    }
    if (i < uuid.size()) {
        uint64_t w = 0;
        std::memcpy(&w, uuid.data() + i, uuid.size() - i);
        h = (h ^ w) * kMix;
    }
    return zbHashId(h);
}

}  // namespace

uint32_t ZbIdentityMap::findId(uint64_t id) const {
    // The probes run within this holding; the analysis takes a lambda for a function of its own.
    return m_byId.find(zbHashId(id), [&](uint32_t at) NO_THREAD_SAFETY_ANALYSIS { return m_entries[at].id == id; });
}

uint32_t ZbIdentityMap::findUuid(std::string_view uuid, uint32_t hash) const {
    return m_byUuid.find(hash, [&](uint32_t at) NO_THREAD_SAFETY_ANALYSIS { return m_entries[at].uuid.view() == uuid; });
}

void ZbIdentityMap::unkeyUuid(uint32_t position) {
    Entry& entry = m_entries[position];
    if (!entry.uuid.has()) return;
    // The key may belong to a later model that took the same uuid.
    if (findUuid(entry.uuid.view(), entry.uuidHash) == position) m_byUuid.erase(entry.uuidHash, position);
    entry.uuid.clear();
}

void ZbIdentityMap::keyUuid(uint32_t position, ZbUuidKey uuid) {
    if (!uuid.has()) return;
    Entry& entry = m_entries[position];
    entry.uuid = std::move(uuid);
    entry.uuidHash = hashUuid(entry.uuid.view());
    // A later model with the same uuid takes the key over.
    uint32_t other = findUuid(entry.uuid.view(), entry.uuidHash);
    if (other != ZbDenseIndex::kNone) m_byUuid.erase(entry.uuidHash, other);
    m_byUuid.insert(entry.uuidHash, position);
}

ZbModelPtr ZbIdentityMap::erasePosition(uint32_t position) {
    unkeyUuid(position);
    Entry& entry = m_entries[position];
    ZbModelPtr keep = std::move(entry.model);
    m_idList->clearRid(entry.id);
    m_byId.erase(zbHashId(entry.id), position);
    const auto last = static_cast<uint32_t>(m_entries.size() - 1);
    if (position != last) {
        Entry& moved = m_entries[last];
        m_byId.move(zbHashId(moved.id), last, position);
        if (moved.uuid.has()) m_byUuid.move(moved.uuidHash, last, position);
        entry = std::move(moved);
    }
    m_entries.pop_back();
    return keep;
}

ZbModelPtr ZbIdentityMap::enter(const ZbModelPtr& model, ZbUuidKey uuid, ZbEntity* owner, std::shared_ptr<ZbEntity>& unlinked) {
    const uint64_t id = model->modelId();
    ZbModelPtr replaced;
    platform::LockGuard<platform::SharedMutex> g(m_lock);
    if (!model->isLinkedTo(owner)) unlinked = model->exchangeDatabaseEntity(owner ? owner->weak_from_this().lock() : nullptr);
    // The entry first, so that the index never holds a position without one;
    // one probe finds the id or adds it.
    uint32_t at = static_cast<uint32_t>(m_entries.size());
    m_entries.emplace_back().id = id;
    const uint32_t found = m_byId.findOrInsert(zbHashId(id), at, [&](uint32_t p) NO_THREAD_SAFETY_ANALYSIS { return m_entries[p].id == id; });
    if (found == ZbDenseIndex::kNone) {
        m_entries[at].model = model;
    } else {
        m_entries.pop_back();
        at = found;
        // Also when the same model comes again under a new uuid: its old key goes.
        unkeyUuid(at);
        Entry& entry = m_entries[at];
        if (entry.model != model) replaced = std::exchange(entry.model, model);
    }
    keyUuid(at, std::move(uuid));
    m_idList->setRid(id);
    return replaced;
}

ZbModelPtr ZbIdentityMap::remove(ZbModel& model) {
    ZbModelPtr keep;
    platform::LockGuard<platform::SharedMutex> g(m_lock);
    uint32_t at = findId(model.modelId());
    if (at != ZbDenseIndex::kNone && m_entries[at].model.get() == &model) keep = erasePosition(at);
    model.setDatabaseEntity(nullptr);
    return keep;
}

bool ZbIdentityMap::removeIfHeldOnlyBy(ZbModel& model, long otherHolders, ZbModelPtr& released) {
    platform::LockGuard<platform::SharedMutex> g(m_lock);
    uint32_t at = findId(model.modelId());
    const bool cached = at != ZbDenseIndex::kNone && m_entries[at].model.get() == &model;
    // Lookups copy the reference under the shared lock, so the count cannot
    // grow while this holds the lock exclusively.
    const long holders = cached ? m_entries[at].model.use_count() - 1 : model.weak_from_this().use_count();
    if (holders > otherHolders) return false;
    if (cached) released = erasePosition(at);
    model.setDatabaseEntity(nullptr);
    return true;
}

ZbModelArray ZbIdentityMap::removeAll() {
    ZbModelArray out;
    platform::LockGuard<platform::SharedMutex> g(m_lock);
    out.reserve(m_entries.size());
    for (Entry& entry : m_entries) {
        entry.model->setDatabaseEntity(nullptr);
        out.push_back(std::move(entry.model));
    }
    std::vector<Entry>().swap(m_entries);
    m_byId.clear();
    m_byUuid.clear();
    m_idList->empty();
    return out;
}

void ZbIdentityMap::changeUuid(ZbModel& model, const std::string& oldUuid, const std::optional<std::string>& uuid) {
    platform::LockGuard<platform::SharedMutex> g(m_lock);
    uint32_t at = findUuid(oldUuid, hashUuid(oldUuid));
    if (at == ZbDenseIndex::kNone || m_entries[at].model.get() != &model) return;
    unkeyUuid(at);
    keyUuid(at, ZbUuidKey(uuid));
}

void ZbIdentityMap::reserve(size_t count, bool withUuids) {
    platform::LockGuard<platform::SharedMutex> g(m_lock);
    m_entries.reserve(count);
    m_byId.reserve(count);
    if (withUuids) m_byUuid.reserve(count);
}

ZbModelPtr ZbIdentityMap::modelForId(uint64_t modelId) const {
    platform::SharedLockGuard g(m_lock);
    uint32_t at = findId(modelId);
    return at == ZbDenseIndex::kNone ? nullptr : m_entries[at].model;
}

ZbModelPtr ZbIdentityMap::modelForUuid(const std::string& uuid) const {
    platform::SharedLockGuard g(m_lock);
    uint32_t at = findUuid(uuid, hashUuid(uuid));
    return at == ZbDenseIndex::kNone ? nullptr : m_entries[at].model;
}

ZbModelArray ZbIdentityMap::models() const {
    platform::SharedLockGuard g(m_lock);
    ZbModelArray out;
    out.reserve(m_entries.size());
    for (const Entry& entry : m_entries) out.push_back(entry.model);
    return out;
}

ZbModelSet ZbIdentityMap::modelSet() const {
    platform::SharedLockGuard g(m_lock);
    ZbModelSet out;
    out.reserve(m_entries.size());
    for (const Entry& entry : m_entries) out.insert(entry.model);
    return out;
}

uint64_t ZbIdentityMap::count() const {
    platform::SharedLockGuard g(m_lock);
    return m_entries.size();
}

bool ZbIdentityMap::isLocked() const {
    if (!m_lock.try_lock()) return true;
    m_lock.unlock();
    return false;
}

}  // namespace VEMB_PRISMARA_
