#pragma once
// One page of a key list: up to 256 keys in ascending slots, each with its data.

#include <cstdint>
#include <memory>
#include <string>

inline namespace VEMB_PRISMARA_ {

class ZbRidList;

class ZbKeyPage {
public:
    static constexpr uint32_t kSlots = 256;

    ZbKeyPage() { empty(); }
    ZbKeyPage(const ZbKeyPage&) = default;
    ZbKeyPage& operator=(const ZbKeyPage&) = default;

    void empty() {
        _count = 0;
        _keys[0] = 0;
    }
    uint32_t count() const { return _count; }
    const uint64_t* keys() const { return _keys; }
    const uint64_t* data() const { return _data; }
    bool isEmpty() const { return _count == 0; }
    bool isFull() const { return _count == kSlots; }
    uint64_t firstKey() const { return _keys[0]; }
    uint64_t lastKey() const { return _keys[_count ? _count - 1 : 0]; }

    int rangeCompare(uint64_t key) const {
        if (firstKey() > key) return 1;
        if (lastKey() < key) return -1;
        return 0;
    }
    bool inRange(uint64_t key) const { return rangeCompare(key) == 0; }

    // Slot of the key, or where it would go (count when above every key).
    uint32_t offsetForKey(uint64_t key) const { return offsetForKeyFromLowToHigh(key, 0, _count); }
    uint32_t offsetForKeyFromLowToHigh(uint64_t key, uint32_t low, uint32_t high) const {
        while (low < high) {
            uint32_t mid = low + (high - low) / 2;
            if (_keys[mid] < key) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        return low;
    }
    bool isKeyPresent(uint64_t key) const {
        uint32_t o = offsetForKey(key);
        return o < _count && _keys[o] == key;
    }
    uint64_t dataForKey(uint64_t key) const {
        uint32_t o = offsetForKey(key);
        return o < _count && _keys[o] == key ? _data[o] : 0;
    }
    // False when the key is absent and the page full.
    bool setDataForKey(uint64_t data, uint64_t key);
    bool removeKey(uint64_t key);
    // The first key above `after` (and its data when asked); hint is the slot
    // of `after` when known, and receives the slot answered.
    bool nextKeyDataAfterKeyOffsetHint(uint64_t& key, uint64_t* data, uint64_t after, uint64_t* hint) const;
    void appendKeysToRidList(ZbRidList& list) const;
    // Takes all slots of another page when both fit in one; the other is left empty.
    bool combinePage(ZbKeyPage* other);
    // A new page with the slots after `offset`; this page keeps 0 .. offset.
    std::unique_ptr<ZbKeyPage> splitPageAtOffset(uint32_t offset);
    std::unique_ptr<ZbKeyPage> copy() const { return std::make_unique<ZbKeyPage>(*this); }
    std::string description() const;

    // Logs a fixed sequence of page operations (diagnostic).
    static void testZbKeyPages();

private:
    uint32_t _count;
    uint64_t _keys[kSlots];
    uint64_t _data[kSlots];
};

}  // namespace VEMB_PRISMARA_
