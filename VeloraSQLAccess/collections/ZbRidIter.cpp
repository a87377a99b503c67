/*
 * Steps through the row ids of a shared list in ascending order. The cursor is the last id
 * answered plus the index of its chunk, so a step first checks that the index still fits that id
 * and, if the list has moved, seeks again from the id. Each step also leaves the unread bits of
 * its 64-bit word behind for the inline nextRid, which calls in here with the list locked once
 * they run out or go stale.
 */
#include "ZbRidIter.h"

inline namespace VEMB_PRISMARA_ {

ZbRidIter::ZbRidIter(std::shared_ptr<ZbRidList> list) { setRidList(std::move(list)); }

void ZbRidIter::setRidList(std::shared_ptr<ZbRidList> list) {
    m_ridList = std::move(list);
    gotoBegin();
}

void ZbRidIter::gotoBegin() {
    dropCache();
    m_arrayIndex = 0;
    m_lastRid = 0;
    m_atBegin = true;
    m_atEnd = false;
}

void ZbRidIter::gotoRid(uint64_t rid) {
    if (!m_ridList) return;
    if (rid == 0) {
        gotoBegin();
        return;
    }
    dropCache();
    m_atBegin = false;
    m_atEnd = false;
    // Stores rid - 1 because a step answers the first id above m_lastRid: gotoRid(2048) keeps
    // 2047, so 2048 itself can come next.
    m_lastRid = rid - 1;
    const ZbRidList& list = *m_ridList;
    list.lock();
    const ZbRidList& s = list.storage();
    m_arrayIndex = s.findOffset(m_lastRid);
    m_atEnd = m_arrayIndex >= s.m_ridArrays.size();
    list.unlock();
}

bool ZbRidIter::nextRidLocked(uint64_t& rid) {
    for (bool locked = true;; locked = false) {
        if (m_atEnd || !m_ridList) return false;
        const ZbRidList& list = *m_ridList;
        if (!locked) list.lock();
        const ZbRidList& s = list.storage();
        const ZbRidChunks& c = s.m_ridArrays;
        size_t n = c.size();
        size_t i = m_arrayIndex;
        if (i < n && (c[i].inRange(m_lastRid) || s.findOffset(m_lastRid) == i)) {
            uint64_t r = 0;
            bool found;
            if (m_atBegin) {
                found = c[i].firstRid(r);
                m_atBegin = false;
            } else {
                found = c[i].nextRidAfterRid(r, m_lastRid);
            }
            while (!found && ++i < n) found = c[i].firstRid(r);
            if (!found) {
                dropCache();
                list.unlock();
                m_atEnd = true;
                return false;
            }
            uint64_t off = r - c[i].m_startOffset;
            unsigned b = static_cast<unsigned>(off & 63);
            m_cacheStore = &s;
            m_cacheChunk = &c[i];
            m_cacheChange = s.m_changeCount;
            m_cacheWord = static_cast<unsigned>(off >> 6);
            // Keeps only the bits above the answered id: offset 70 is word 1, bit 6, which leaves
            // bits 7 to 63. Bit 63 is split off because a shift by 64 is undefined.
            m_cacheBits = b == 63 ? 0 : c[i].m_array[m_cacheWord] & (~uint64_t{0} << (b + 1));
            list.unlock();
            m_arrayIndex = i;
            m_lastRid = r;
            rid = r;
            return true;
        }
        list.unlock();
        // The list changed under the cursor: find the place again.
        if (m_lastRid == UINT64_MAX && !m_atBegin) {
            // m_lastRid + 1 would wrap to 0 and restart the cursor.
            m_atEnd = true;
            return false;
        }
        gotoRid(m_atBegin ? 0 : m_lastRid + 1);
        if (m_atBegin) {
            // Still at the beginning of an empty list.
            m_atEnd = true;
            return false;
        }
    }
}

platform::Value ZbRidIter::nextRidAsNumber() {
    uint64_t r;
    if (!nextRid(r)) return platform::Value();
    return platform::Value(r);
}

}  // namespace VEMB_PRISMARA_
