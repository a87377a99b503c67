#pragma once
// The process-wide keyword lock: whether new keywords may be made.

#include <atomic>
#include <memory>

inline namespace RM31_ {

class QNKeywordMgr {
public:
    static QNKeywordMgr& sharedKeywordMgr();
    bool keywordsLocked() const { return m_keywordsLocked.load(); }
    void lockKeywords() { m_keywordsLocked.store(true); }
    void unlockKeywords() { m_keywordsLocked.store(false); }
    void toggleKeywordsLocked() { m_keywordsLocked.store(!m_keywordsLocked.load()); }

private:
    QNKeywordMgr() = default;
    std::atomic<bool> m_keywordsLocked{false};
};

}  // namespace RM31_
