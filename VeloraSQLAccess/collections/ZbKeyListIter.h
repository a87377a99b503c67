#pragma once
// A forward cursor over a key list that keeps its place while the list
// changes between steps. Takes no lock.

#include <cstdint>
#include <memory>

#include "ZbKeyList.h"

inline namespace VEMB_PRISMARA_ {

class ZbKeyListIter : public platform::Object {
public:
    ZbKeyListIter() = default;
    explicit ZbKeyListIter(std::shared_ptr<ZbKeyList> list);  // initWithKeyList:

    void setKeyList(std::shared_ptr<ZbKeyList> list);
    void reset() { setKeyList(nullptr); }
    void gotoBegin();
    void gotoKey(uint64_t key);
    // The next key, and its data when data is given.
    bool nextKeyData(uint64_t& key, uint64_t* data);
    bool nextKey(uint64_t& key) { return nextKeyData(key, nullptr); }
    bool atEnd() const { return _atEnd; }
    uint64_t count() const { return _keyList ? _keyList->count() : 0; }
    // Same list, place and flags; the slot hint starts again.
    std::shared_ptr<ZbKeyListIter> copy() const;

private:
    std::shared_ptr<ZbKeyList> _keyList;
    uint64_t _pageIndex = 0;
    uint64_t _lastKey = 0;
    uint64_t _offsetHint = 0;
    bool _atBegin = true;
    bool _atEnd = false;
};

}  // namespace VEMB_PRISMARA_
