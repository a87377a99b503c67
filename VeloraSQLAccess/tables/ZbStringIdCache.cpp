/*
 * Keeps strings and their ids findable from either side. Each method takes the one mutex for its
 * whole change, so no caller sees a pair in one map and not in the other halfway through, and
 * lookups answer copies that outlive the lock.
 */
#include "ZbStringIdCache.h"

#include "ZbRidList.h"

inline namespace VEMB_PRISMARA_ {

using Guard = platform::LockGuard<platform::Mutex>;

ZbStringIdCache::ZbStringIdCache(size_t expected) {
    Guard g(m_lock);
    m_stringsById.reserve(expected);
    m_idByString.reserve(expected);
}

std::optional<uint64_t> ZbStringIdCache::idForString(const std::string& string) const {
    Guard g(m_lock);
    auto it = m_idByString.find(string);
    return it == m_idByString.end() ? std::nullopt : std::optional<uint64_t>(it->second);
}

std::optional<std::string> ZbStringIdCache::stringForId(uint64_t id) const {
    Guard g(m_lock);
    auto it = m_stringsById.find(id);
    return it == m_stringsById.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::pair<uint64_t, bool> ZbStringIdCache::enter(const std::string& string, uint64_t id) {
    Guard g(m_lock);
    // With "a" held under 5, entering "a" with 9 answers 5 and false, and 9 is stored in neither
    // map.
    auto [it, inserted] = m_idByString.try_emplace(string, id);
    if (!inserted) return {it->second, false};
    m_stringsById[id] = string;
    return {id, true};
}

void ZbStringIdCache::remove(const std::string& string, uint64_t id) {
    Guard g(m_lock);
    m_idByString.erase(string);
    m_stringsById.erase(id);
}

void ZbStringIdCache::removeIds(const ZbRidList& ids) {
    Guard g(m_lock);
    // The walk runs within this holding; the analysis takes a lambda for a function of its own.
    ids.forEachRid([&](uint64_t id) NO_THREAD_SAFETY_ANALYSIS {
        auto it = m_stringsById.find(id);
        if (it == m_stringsById.end()) return;
        // The string side goes first, because its key is read from the entry that the next line
        // destroys.
        m_idByString.erase(it->second);
        m_stringsById.erase(it);
    });
}

void ZbStringIdCache::clear() {
    Guard g(m_lock);
    m_stringsById.clear();
    m_idByString.clear();
}

std::shared_ptr<ZbRidList> ZbStringIdCache::missingIds(const ZbRidList& ids) const {
    auto missing = std::make_shared<ZbRidList>();
    Guard g(m_lock);
    ids.forEachRid([&](uint64_t id) NO_THREAD_SAFETY_ANALYSIS {
        // With 1 and 3 cached, asking for 1, 2 and 3 answers a list of just 2.
        if (!m_stringsById.count(id)) missing->setRid(id);
    });
    return missing;
}

}  // namespace VEMB_PRISMARA_
