#include "ZbIdentityMap.h"

#include <mutex>

#include "ZbEntity.h"
#include "ZbLockedRidList.h"
#include "ZbModel.h"

inline namespace VEMB_PRISMARA_ {

ZbIdentityMap::ZbIdentityMap() : m_idList(std::make_shared<ZbLockedRidList>()) {}
ZbIdentityMap::~ZbIdentityMap() = default;

void ZbIdentityMap::unkeyUuid(Entry& entry) {
    if (!entry.uuid) return;
    auto u = m_byUuid.find(*entry.uuid);
    // The key may belong to a later model that took the same uuid.
    if (u != m_byUuid.end() && u->second == &entry) m_byUuid.erase(u);
    entry.uuid.reset();
}

void ZbIdentityMap::keyUuid(Entry& entry, std::optional<std::string> uuid) {
    entry.uuid = std::move(uuid);
    if (!entry.uuid) return;
    // The key must view this entry's string: a key left viewing another
    // entry's would dangle once that entry goes.
    m_byUuid.erase(*entry.uuid);
    m_byUuid.emplace(std::string_view(*entry.uuid), &entry);
}

ZbModelPtr ZbIdentityMap::eraseEntry(std::unordered_map<uint64_t, Entry>::iterator it) {
    unkeyUuid(it->second);
    ZbModelPtr keep = std::move(it->second.model);
    m_idList->clearRid(it->first);
    m_byId.erase(it);
    return keep;
}

ZbModelPtr ZbIdentityMap::enter(const ZbModelPtr& model, std::optional<std::string> uuid, const std::shared_ptr<ZbEntity>& owner) {
    const uint64_t id = model->modelId();
    ZbModelPtr replaced;
    std::unique_lock<std::shared_mutex> g(m_lock);
    model->setDatabaseEntity(owner);
    Entry& entry = m_byId[id];
    // Also when the same model comes again under a new uuid: its old key goes.
    unkeyUuid(entry);
    if (entry.model != model) replaced = std::exchange(entry.model, model);
    keyUuid(entry, std::move(uuid));
    m_idList->setRid(id);
    return replaced;
}

ZbModelPtr ZbIdentityMap::remove(ZbModel& model) {
    ZbModelPtr keep;
    std::unique_lock<std::shared_mutex> g(m_lock);
    auto it = m_byId.find(model.modelId());
    if (it != m_byId.end() && it->second.model.get() == &model) keep = eraseEntry(it);
    model.setDatabaseEntity(nullptr);
    return keep;
}

bool ZbIdentityMap::removeIfHeldOnlyBy(ZbModel& model, long otherHolders, ZbModelPtr& released) {
    std::unique_lock<std::shared_mutex> g(m_lock);
    auto it = m_byId.find(model.modelId());
    const bool cached = it != m_byId.end() && it->second.model.get() == &model;
    // Lookups copy the reference under the shared lock, so the count cannot
    // grow while this holds the lock exclusively.
    const long holders = cached ? it->second.model.use_count() - 1 : model.weak_from_this().use_count();
    if (holders > otherHolders) return false;
    if (cached) released = eraseEntry(it);
    model.setDatabaseEntity(nullptr);
    return true;
}

ZbModelArray ZbIdentityMap::removeAll() {
    ZbModelArray out;
    std::unique_lock<std::shared_mutex> g(m_lock);
    out.reserve(m_byId.size());
    m_byUuid.clear();
    for (auto& [id, entry] : m_byId) {
        entry.model->setDatabaseEntity(nullptr);
        out.push_back(std::move(entry.model));
    }
    m_byId.clear();
    m_idList->empty();
    return out;
}

void ZbIdentityMap::changeUuid(ZbModel& model, const std::string& oldUuid, const std::optional<std::string>& uuid) {
    std::unique_lock<std::shared_mutex> g(m_lock);
    auto u = m_byUuid.find(oldUuid);
    if (u == m_byUuid.end() || u->second->model.get() != &model) return;
    Entry& entry = *u->second;
    unkeyUuid(entry);
    keyUuid(entry, uuid);
}

void ZbIdentityMap::reserve(size_t count, bool withUuids) {
    std::unique_lock<std::shared_mutex> g(m_lock);
    // Only ever grows: a smaller count would rehash to fewer buckets.
    if (count > m_byId.bucket_count() * m_byId.max_load_factor()) m_byId.reserve(count);
    if (withUuids && count > m_byUuid.bucket_count() * m_byUuid.max_load_factor()) m_byUuid.reserve(count);
}

ZbModelPtr ZbIdentityMap::modelForId(uint64_t modelId) const {
    std::shared_lock<std::shared_mutex> g(m_lock);
    auto it = m_byId.find(modelId);
    return it == m_byId.end() ? nullptr : it->second.model;
}

ZbModelPtr ZbIdentityMap::modelForUuid(const std::string& uuid) const {
    std::shared_lock<std::shared_mutex> g(m_lock);
    auto it = m_byUuid.find(uuid);
    return it == m_byUuid.end() ? nullptr : it->second->model;
}

ZbModelArray ZbIdentityMap::models() const {
    std::shared_lock<std::shared_mutex> g(m_lock);
    ZbModelArray out;
    out.reserve(m_byId.size());
    for (const auto& [id, entry] : m_byId) out.push_back(entry.model);
    return out;
}

ZbModelSet ZbIdentityMap::modelSet() const {
    std::shared_lock<std::shared_mutex> g(m_lock);
    ZbModelSet out;
    out.reserve(m_byId.size());
    for (const auto& [id, entry] : m_byId) out.insert(entry.model);
    return out;
}

uint64_t ZbIdentityMap::count() const {
    std::shared_lock<std::shared_mutex> g(m_lock);
    return m_byId.size();
}

bool ZbIdentityMap::isLocked() const {
    if (!m_lock.try_lock()) return true;
    m_lock.unlock();
    return false;
}

}  // namespace VEMB_PRISMARA_
