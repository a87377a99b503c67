#pragma once
// An ordered map from unsigned 64-bit key to unsigned 64-bit data, kept in
// pages of at most 256 sorted slots. Belongs to one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Value.h"
#include "ZbKeyPage.h"

inline namespace VEMB_PRISMARA_ {

class ZbRidList;

// A run of consecutive keys, both ends included.
struct ZbKeyRange {
    uint64_t rangeStart = 0;
    uint64_t rangeEnd = 0;
    friend bool operator==(const ZbKeyRange&, const ZbKeyRange&) = default;
};

class ZbKeyList : public platform::Object {
public:
    ZbKeyList();
    ZbKeyList(const ZbKeyList&) = delete;
    ZbKeyList& operator=(const ZbKeyList&) = delete;
    ~ZbKeyList() override;

    // nullptr data gives an empty list; a version other than 1, or bytes that
    // end early or describe impossible ranges, give nullptr.
    static std::shared_ptr<ZbKeyList> initWithData(const platform::Data* data);
    platform::Data encodeAsData() const;

    void setDataForKey(uint64_t data, uint64_t key);
    bool removeKey(uint64_t key);
    uint64_t dataForKey(uint64_t key) const;
    // The data as an unsigned number; null when the key is absent.
    platform::Value numberForKey(uint64_t key) const;
    uint64_t count() const;
    bool isEmpty() const { return _keyPages.empty(); }
    void empty();
    uint64_t firstKey() const;
    uint64_t lastKey() const;
    std::shared_ptr<ZbRidList> listOfKeys() const;
    // Every key of the other list, its data winning.
    void mergeKeyList(const ZbKeyList* other);
    // One range per maximal run of consecutive keys; with a list given, runs
    // of one key go into it instead.
    std::vector<ZbKeyRange> keyRangesWithSingletons(ZbRidList* singletons) const;

    const ZbKeyPage* firstPage() const { return _keyPages.empty() ? nullptr : _keyPages.front().get(); }
    const ZbKeyPage* lastPage() const { return _keyPages.empty() ? nullptr : _keyPages.back().get(); }
    uint64_t _pageCount() const { return _keyPages.size(); }
    const ZbKeyPage* _pageAtIndex(uint64_t i) const { return i < _keyPages.size() ? _keyPages[i].get() : nullptr; }
    uint64_t _findKeyOffset(uint64_t key) const;
    uint64_t _findKeyOffsetFromLowToHigh(uint64_t key, uint64_t low, uint64_t high) const;

    bool isDirty() const { return _isDirty; }
    void setIsDirty(bool dirty) { _isDirty = dirty; }
    void lock() const {}
    void unlock() const {}

    // Same count field and pages; the copy is dirty.
    std::shared_ptr<ZbKeyList> copy() const;
    std::string description() const override;
    bool isEqual(const platform::Object& other) const override;

    // Logs a fixed sequence of list operations (diagnostic).
    static void testZbKeyList();

private:
    uint64_t _keyCount = 0;
    std::vector<std::unique_ptr<ZbKeyPage>> _keyPages;
    mutable uint64_t _lastOffsetFoundAt = 0;
    bool _isDirty = false;

    bool readBlob(const uint8_t* p, size_t n);
};

}  // namespace VEMB_PRISMARA_
