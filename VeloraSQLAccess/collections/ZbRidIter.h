#pragma once
// A forward cursor over a row-id list that keeps its place while the list
// changes between steps: it never answers a row id twice or out of order, and
// answers ids added above the last one it answered.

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
    bool nextRid(uint64_t& rid);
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
};

}  // namespace VEMB_PRISMARA_
