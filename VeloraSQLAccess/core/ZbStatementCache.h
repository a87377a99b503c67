#pragma once
// One of an entity's six statement caches: where clause ("" for none), then
// key, to a compiled statement. Its own mutex is a leaf: it is never held
// while a statement is compiled or finalized.

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "ThreadSafety.h"

inline namespace VEMB_PRISMARA_ {

class ZbKPreparedSql;
using ZbPreparedSqlPtr = std::shared_ptr<ZbKPreparedSql>;

class ZbStatementCache {
public:
    ZbStatementCache();
    ~ZbStatementCache();
    ZbStatementCache(const ZbStatementCache&) = delete;
    ZbStatementCache& operator=(const ZbStatementCache&) = delete;

    ZbPreparedSqlPtr find(const std::string& where, const std::string& key) const;
    // Stores the statement unless one is there already; answers the one cached.
    ZbPreparedSqlPtr insertIfAbsent(const std::string& where, const std::string& key, const ZbPreparedSqlPtr& statement);
    // Statements are released after the lock: finalizing takes the connection lock.
    void clear() EXCLUDES(m_lock);
    size_t size() const;

private:
    mutable platform::Mutex m_lock;
    std::unordered_map<std::string, std::unordered_map<std::string, ZbPreparedSqlPtr>> m_byWhere GUARDED_BY(m_lock);
};

}  // namespace VEMB_PRISMARA_
