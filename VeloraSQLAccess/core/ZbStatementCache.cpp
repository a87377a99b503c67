/*
 * Keeps compiled statements in a two-level map behind one mutex. A caller looks with find,
 * compiles on a miss without the lock, and offers the result to insertIfAbsent, whose answer is
 * the statement to use.
 */
#include "ZbStatementCache.h"

#include "ZbKPreparedSql.h"

inline namespace VEMB_PRISMARA_ {

ZbStatementCache::ZbStatementCache() = default;
ZbStatementCache::~ZbStatementCache() = default;

ZbPreparedSqlPtr ZbStatementCache::find(const std::string& where, const std::string& key) const {
    platform::LockGuard<platform::Mutex> g(m_lock);
    auto w = m_byWhere.find(where);
    if (w == m_byWhere.end()) return nullptr;
    auto s = w->second.find(key);
    return s == w->second.end() ? nullptr : s->second;
}

ZbPreparedSqlPtr ZbStatementCache::insertIfAbsent(const std::string& where, const std::string& key, const ZbPreparedSqlPtr& statement) {
    platform::LockGuard<platform::Mutex> g(m_lock);
    auto& inner = m_byWhere[where];
    // emplace leaves an existing entry alone, so when two threads compiled the same statement both
    // get the first one stored.
    auto [it, inserted] = inner.emplace(key, statement);
    return it->second;
}

void ZbStatementCache::clear() {
    std::unordered_map<std::string, std::unordered_map<std::string, ZbPreparedSqlPtr>> old;
    {
        platform::LockGuard<platform::Mutex> g(m_lock);
        old.swap(m_byWhere);
    }
    // Statements are released outside the lock: finalizing takes the connection lock.
}

size_t ZbStatementCache::size() const {
    platform::LockGuard<platform::Mutex> g(m_lock);
    size_t n = 0;
    // Counts statements, not where clauses: two clauses with 3 and 1 keys give 4.
    for (const auto& [w, inner] : m_byWhere) n += inner.size();
    return n;
}

}  // namespace VEMB_PRISMARA_
