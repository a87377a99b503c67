#pragma once
// The two caches of a table of distinct strings, id to string and string to
// id, holding the same pairs and changed together under one mutex (a leaf:
// no SQL runs under it). The first id entered for a string wins.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "ThreadSafety.h"

inline namespace VEMB_PRISMARA_ {

class ZbRidList;

class ZbStringIdCache {
public:
    explicit ZbStringIdCache(size_t expected);
    ZbStringIdCache(const ZbStringIdCache&) = delete;
    ZbStringIdCache& operator=(const ZbStringIdCache&) = delete;

    std::optional<uint64_t> idForString(const std::string& string) const EXCLUDES(m_lock);
    std::optional<std::string> stringForId(uint64_t id) const EXCLUDES(m_lock);
    // Enters the pair unless the string has an id: answers the string's id and
    // whether this pair went in.
    std::pair<uint64_t, bool> enter(const std::string& string, uint64_t id) EXCLUDES(m_lock);
    void remove(const std::string& string, uint64_t id) EXCLUDES(m_lock);
    // Each cached id's pair goes, in one locked step.
    void removeIds(const ZbRidList& ids) EXCLUDES(m_lock);
    void clear() EXCLUDES(m_lock);
    // The ids of `ids` that have no string here.
    std::shared_ptr<ZbRidList> missingIds(const ZbRidList& ids) const EXCLUDES(m_lock);

private:
    mutable platform::Mutex m_lock;
    std::unordered_map<uint64_t, std::string> m_stringsById GUARDED_BY(m_lock);
    std::unordered_map<std::string, uint64_t> m_idByString GUARDED_BY(m_lock);
};

}  // namespace VEMB_PRISMARA_
