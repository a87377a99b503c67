/*
 * Keeps two parallel arrays, keys and data, where a key and its data share a slot and the keys
 * stay strictly ascending. Lookups, changes and stepping rely on that order, because they find
 * their slot by binary search. Splitting and combining move runs of slots between pages without
 * sorting again.
 */
#include "ZbKeyPage.h"

#include <cstdio>
#include <cstring>

#include "SystemLog.h"
#include "ZbRidList.h"

inline namespace VEMB_PRISMARA_ {

bool ZbKeyPage::setDataForKey(uint64_t data, uint64_t key) {
    uint32_t o = offsetForKey(key);
    if (o < _count && _keys[o] == key) {
        _data[o] = data;
        return true;
    }
    if (isFull()) return false;
    // Opens slot o by shifting the tail up in both arrays. With keys 3, 5, 9 a new key 7 gets o =
    // 2, so 9 moves to slot 3. The regions overlap, hence memmove.
    std::memmove(_keys + o + 1, _keys + o, (_count - o) * sizeof(uint64_t));
    std::memmove(_data + o + 1, _data + o, (_count - o) * sizeof(uint64_t));
    _keys[o] = key;
    _data[o] = data;
    ++_count;
    return true;
}

bool ZbKeyPage::removeKey(uint64_t key) {
    uint32_t o = offsetForKey(key);
    if (o >= _count || _keys[o] != key) return false;
    std::memmove(_keys + o, _keys + o + 1, (_count - o - 1) * sizeof(uint64_t));
    std::memmove(_data + o, _data + o + 1, (_count - o - 1) * sizeof(uint64_t));
    --_count;
    // firstKey and lastKey read slot 0 even on an empty page, so it must not keep the removed key.
    if (!_count) _keys[0] = 0;
    return true;
}

bool ZbKeyPage::nextKeyDataAfterKeyOffsetHint(uint64_t& key, uint64_t* data, uint64_t after, uint64_t* hint) const {
    uint32_t o;
    if (hint && *hint < _count && _keys[*hint] == after) {
        o = static_cast<uint32_t>(*hint);
    } else {
        o = offsetForKey(after);
    }
    // If `after` is absent, o is already the first larger key. With keys 3, 5, 9, after 5 steps
    // from slot 1 to 2, while after 6 lands on slot 2 directly; both answer 9.
    if (o < _count && _keys[o] == after) ++o;
    if (o >= _count) return false;
    if (hint) *hint = o;
    key = _keys[o];
    if (data) *data = _data[o];
    return true;
}

void ZbKeyPage::appendKeysToRidList(ZbRidList& list) const {
    for (uint32_t k = 0; k < _count; ++k) list.setRid(_keys[k]);
}

bool ZbKeyPage::combinePage(ZbKeyPage* other) {
    if (!other || _count + other->_count > kSlots) return false;
    // The slots are appended without merging, so the other page's keys must all lie above this
    // page's.
    std::memcpy(_keys + _count, other->_keys, other->_count * sizeof(uint64_t));
    std::memcpy(_data + _count, other->_data, other->_count * sizeof(uint64_t));
    _count += other->_count;
    other->empty();
    return true;
}

std::unique_ptr<ZbKeyPage> ZbKeyPage::splitPageAtOffset(uint32_t offset) {
    auto right = std::make_unique<ZbKeyPage>();
    if (offset + 1 >= _count) return right;
    uint32_t n = _count - offset - 1;
    std::memcpy(right->_keys, _keys + offset + 1, n * sizeof(uint64_t));
    std::memcpy(right->_data, _data + offset + 1, n * sizeof(uint64_t));
    right->_count = n;
    _count = offset + 1;
    return right;
}

std::string ZbKeyPage::description() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "ZbKeyPage<%p> with %lu keys:\n", static_cast<const void*>(this),
                  static_cast<unsigned long>(_count));
    std::string s = buf;
    if (_count) {
        for (uint32_t k = 0; k < _count; ++k) {
            std::snprintf(buf, sizeof buf, "Key: %lu -> Data: %lu\n", static_cast<unsigned long>(_keys[k]),
                          static_cast<unsigned long>(_data[k]));
            s += buf;
        }
        s += "----\n";
    }
    return s;
}

void ZbKeyPage::testZbKeyPages() {
    ZbKeyPage page;
    for (uint64_t k : {5, 1, 9, 3, 7}) page.setDataForKey(k * 10, k);
    platform::systemLogf("Page is now: %s", page.description().c_str());
    page.removeKey(9);
    page.setDataForKey(33, 3);
    platform::systemLogf("Page is now: %s", page.description().c_str());
    // Four keys (1, 3, 5, 7) remain here, so offset 3 is the last slot and the right page comes
    // out empty.
    auto right = page.splitPageAtOffset(3);
    platform::systemLogf("Split: Page is now: %s", page.description().c_str());
    platform::systemLogf("Right Page is now: %s", right->description().c_str());
    page.combinePage(right.get());
    platform::systemLogf("Combine: Page is now: %s", page.description().c_str());
    for (uint64_t k = 100; !page.isFull(); ++k) page.setDataForKey(k, k);
    uint64_t extra = 99999;
    bool ok = page.setDataForKey(extra, extra);
    platform::systemLogf("Insert to full page (%lu): Page is now: %s", static_cast<unsigned long>(extra),
                         page.description().c_str());
    platform::systemLog(ok ? "Success" : "Failed");
}

}  // namespace VEMB_PRISMARA_
