#pragma once
// A forward cursor over a row-id list that keeps its place while the list
// changes between steps: it never answers a row id twice or out of order, and
// answers ids added above the last one it answered.

#include <bit>
#include <cstdint>
#include <memory>

#include "Value.h"
#include "ZbRidList.h"

inline namespace VEMB_PRISMARA_ {

class ZbRidIter : public platform::Object {
public:
    ZbRidIter() = default;
    explicit ZbRidIter(std::shared_ptr<ZbRidList> list);  // initWithRidList:

    void setRidList(std::shared_ptr<ZbRidList> list);
    // Lets go of the list; answers nothing more until given one.
    void reset() { setRidList(nullptr); }
    void gotoBegin();
    // The next step answers the lowest member not below rid.
    void gotoRid(uint64_t rid);
    bool nextRid(uint64_t& rid) {
        if (m_atEnd || !m_ridList) return false;
        const ZbRidList& list = *m_ridList;
        list.lock();
        const ZbRidList& s = list.storage();
        // While the list has not changed since the last step, the rest of the
        // word read then still holds the next ids.
        if (m_cacheStore == &s && s.m_changeCount == m_cacheChange) {
            uint64_t w = m_cacheBits;
            unsigned k = m_cacheWord;
            while (!w && ++k < ZbRidArray::kWords64) w = m_cacheChunk->m_array[k];
            if (w) {
                uint64_t r = m_cacheChunk->m_startOffset + 64 * k + static_cast<unsigned>(std::countr_zero(w));
                m_cacheBits = w & (w - 1);
                m_cacheWord = k;
                list.unlock();
                m_lastRid = r;
                rid = r;
                return true;
            }
        }
        return nextRidLocked(rid);
    }
    // The next row id as an unsigned number; null at the end.
    platform::Value nextRidAsNumber();
    bool atEnd() const { return m_atEnd; }
    uint64_t count() const { return m_ridList ? m_ridList->count() : 0; }
    std::shared_ptr<ZbRidIter> copy() const { return std::make_shared<ZbRidIter>(*this); }

    const std::shared_ptr<ZbRidList>& ridList() const { return m_ridList; }

private:
    std::shared_ptr<ZbRidList> m_ridList;
    uint64_t m_arrayIndex = 0;
    uint64_t m_lastRid = 0;
    bool m_atBegin = true;
    bool m_atEnd = false;
    // What the last step read: its chunk, the bits above the id it answered
    // in that chunk's 64-bit word k, and the list's change count then.
    const ZbRidList* m_cacheStore = nullptr;
    const ZbRidArray* m_cacheChunk = nullptr;
    uint64_t m_cacheChange = 0;
    uint64_t m_cacheBits = 0;
    unsigned m_cacheWord = 0;

    // The step from the list itself; entered with the list locked.
    bool nextRidLocked(uint64_t& rid);
    void dropCache() { m_cacheStore = nullptr; }
};

}  // namespace VEMB_PRISMARA_
