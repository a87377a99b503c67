#pragma once
// A statement made at its first use and kept. It is made with no lock held
// and published under a mutex, so the first one published is the one all
// threads use (a lost one is finalized when dropped). A mutex, not an atomic
// shared_ptr: this standard library's atomic shared_ptr is a lock the race
// detector cannot see.

#include <memory>
#include <mutex>

#include "ZbKPreparedSql.h"

inline namespace VEMB_PRISMARA_ {

class ZbStatementSlot {
public:
    template <class Make>
    std::shared_ptr<ZbKPreparedSql> get(Make&& make) {
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_statement) return m_statement;
        }
        std::shared_ptr<ZbKPreparedSql> made = make();
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_statement) m_statement = std::move(made);
        return m_statement;
    }

private:
    std::mutex m_lock;
    std::shared_ptr<ZbKPreparedSql> m_statement;
};

}  // namespace VEMB_PRISMARA_
