/*
 * Walks the keys of a paged list in ascending order, remembering the last key handed out as its
 * true position. A step first checks that the remembered page still covers that key; if not, the
 * cursor looks its place up again and retries. The page index and slot hint are therefore only
 * shortcuts, and the key decides.
 */
#include "ZbKeyListIter.h"

inline namespace VEMB_PRISMARA_ {

ZbKeyListIter::ZbKeyListIter(std::shared_ptr<ZbKeyList> list) { setKeyList(std::move(list)); }

void ZbKeyListIter::setKeyList(std::shared_ptr<ZbKeyList> list) {
    _keyList = std::move(list);
    gotoBegin();
}

void ZbKeyListIter::gotoBegin() {
    _pageIndex = 0;
    _lastKey = 0;
    _offsetHint = 0;
    _atBegin = true;
    _atEnd = false;
}

void ZbKeyListIter::gotoKey(uint64_t key) {
    if (!_keyList) return;
    if (key == 0) {
        gotoBegin();
        return;
    }
    _atBegin = false;
    _atEnd = false;
    // A step answers the first key above _lastKey, so the key below the wanted one is stored:
    // gotoKey(10) stores 9, and 10 comes next if present, otherwise the next higher key.
    _lastKey = key - 1;
    _pageIndex = _keyList->_findKeyOffset(_lastKey);
    _atEnd = _pageIndex >= _keyList->_pageCount();
    _offsetHint = 0;
}

bool ZbKeyListIter::nextKeyData(uint64_t& key, uint64_t* data) {
    for (;;) {
        if (_atEnd || !_keyList) return false;
        const ZbKeyList& list = *_keyList;
        uint64_t n = list._pageCount();
        if (_pageIndex < n && (list._pageAtIndex(_pageIndex)->inRange(_lastKey) || list._findKeyOffset(_lastKey) == _pageIndex)) {
            const ZbKeyPage* page = list._pageAtIndex(_pageIndex);
            if (_atBegin) {
                _atBegin = false;
                _offsetHint = 0;
                if (page->isEmpty()) return false;
                key = _lastKey = page->firstKey();
                if (data) *data = page->data()[0];
                return true;
            }
            if (page->nextKeyDataAfterKeyOffsetHint(key, data, _lastKey, &_offsetHint)) {
                _lastKey = key;
                return true;
            }
            if (++_pageIndex >= n) {
                _atEnd = true;
                return false;
            }
            _offsetHint = 0;
            page = list._pageAtIndex(_pageIndex);
            key = _lastKey = page->firstKey();
            if (data) *data = page->data()[0];
            return true;
        }
        // The list changed under the cursor: find the place again.
        if (_atBegin) {
            _atEnd = true;  // an empty list
            return false;
        }
        // Adding 1 to the largest key would wrap to 0, and gotoKey(0) would restart the walk from
        // the beginning.
        if (_lastKey == UINT64_MAX) {
            _atEnd = true;
            return false;
        }
        gotoKey(_lastKey + 1);
    }
}

std::shared_ptr<ZbKeyListIter> ZbKeyListIter::copy() const {
    auto c = std::make_shared<ZbKeyListIter>(*this);
    c->_offsetHint = 0;
    return c;
}

}  // namespace VEMB_PRISMARA_
