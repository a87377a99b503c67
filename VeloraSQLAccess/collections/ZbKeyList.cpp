/*
 * Maps 64-bit keys to 64-bit data in a vector of pages whose key ranges ascend without overlap, so
 * a search first picks the page and then looks inside it. setDataForKey appends or splits pages
 * and removeKey drops or merges them; between calls no page is empty, which isEmpty, firstKey and
 * lastKey rely on. Even const look-ups write the remembered page index, so readers also need the
 * list to themselves. encodeAsData and readBlob are two halves of one format and must change
 * together.
 */
#include "ZbKeyList.h"

#include <cstdio>
#include <utility>

#include "SystemLog.h"
#include "ZbKeyListIter.h"
#include "ZbRidArray.h"
#include "ZbRidList.h"
#include "ZbVarint.h"

inline namespace VEMB_PRISMARA_ {

ZbKeyList::ZbKeyList() = default;
ZbKeyList::~ZbKeyList() = default;

// Returns the page whose range holds the key, else the first page after it, or the page count when
// the key lies past them all. With pages 0 to 510 and 600 to 900, key 550 gives 1 and key 950
// gives 2. A result below the count therefore does not prove that the key is present.
uint64_t ZbKeyList::_findKeyOffset(uint64_t key) const {
    uint64_t n = _keyPages.size();
    uint64_t h = _lastOffsetFoundAt;
    // The remembered index can be stale after pages were added or erased. It is only a starting
    // point: it is checked against the count, and the page's range then tells which side to
    // search.
    if (h < n) {
        int cmp = _keyPages[h]->rangeCompare(key);
        if (cmp == 0) return h;
        return cmp > 0 ? _findKeyOffsetFromLowToHigh(key, 0, h) : _findKeyOffsetFromLowToHigh(key, h + 1, n);
    }
    return _findKeyOffsetFromLowToHigh(key, 0, n);
}

uint64_t ZbKeyList::_findKeyOffsetFromLowToHigh(uint64_t key, uint64_t low, uint64_t high) const {
    if (high > _keyPages.size()) high = _keyPages.size();
    while (low < high) {
        // Written this way so that the sum of the two bounds cannot overflow.
        uint64_t mid = low + (high - low) / 2;
        int cmp = _keyPages[mid]->rangeCompare(key);
        if (cmp < 0) {
            low = mid + 1;
        } else if (cmp > 0) {
            high = mid;
        } else {
            // Only a hit is remembered; a miss leaves the earlier index.
            _lastOffsetFoundAt = mid;
            return mid;
        }
    }
    return low;
}

void ZbKeyList::setDataForKey(uint64_t data, uint64_t key) {
    size_t n = _keyPages.size();
    size_t p;
    if (!n) {
        _keyPages.push_back(std::make_unique<ZbKeyPage>());
        p = 0;
    } else {
        p = _findKeyOffset(key);
        if (p < n) {
            // In the gap before page p: the earlier page takes it when it has room.
            if (p > 0 && key < _keyPages[p]->firstKey() && !_keyPages[p - 1]->isFull()) --p;
        } else {
            // The key lies past every page, so the last page is tried first.
            p = n - 1;
        }
    }
    ZbKeyPage* page = _keyPages[p].get();
    // Overwriting a present key needs no free slot, so a full page is split only for a new one.
    if (page->isFull() && !page->isKeyPresent(key)) {
        // Keys arriving in ascending order start a new page and leave the earlier ones full: 300
        // such keys make pages of 256 and 44, where splitting would leave half-full pages behind.
        if (p == _keyPages.size() - 1 && page->lastKey() < key) {
            _keyPages.push_back(std::make_unique<ZbKeyPage>());
            page = _keyPages.back().get();
        } else {
            // A full page becomes two halves of 128. The right half goes in directly after p to
            // keep the pages ascending, and the key joins it only if it is not below that half's
            // first key. The raw pointers stay valid through the insert because the vector moves
            // unique_ptrs, not pages.
            auto right = page->splitPageAtOffset(128);
            ZbKeyPage* r = right.get();
            _keyPages.insert(_keyPages.begin() + static_cast<long>(p) + 1, std::move(right));
            if (r->firstKey() <= key) page = r;
        }
    }
    // A page count that did not grow means the key was overwritten. An unknown total stays
    // unknown, and count() then sums the pages.
    uint32_t before = page->count();
    page->setDataForKey(data, key);
    if (page->count() > before && _keyCount != ZbRidCountUnknown) ++_keyCount;
}

bool ZbKeyList::removeKey(uint64_t key) {
    size_t n = _keyPages.size();
    size_t p = _findKeyOffset(key);
    if (p >= n) return false;
    ZbKeyPage* page = _keyPages[p].get();
    if (!page->removeKey(key)) return false;
    if (_keyCount != ZbRidCountUnknown) --_keyCount;
    // An empty page would have no first or last key for the search to compare, so it goes at once.
    if (page->isEmpty()) {
        // This destroys the page, so page must not be used after it.
        _keyPages.erase(_keyPages.begin() + static_cast<long>(p));
    } else if (page->count() <= 50) {
        // Small pages are folded into a neighbour, the left one first, if both fit in 256 slots:
        // 50 + 206 merges, 50 + 207 does not. The later page always goes into the earlier one,
        // which keeps the keys sorted, and is erased only after its contents were taken.
        if (p > 0 && _keyPages[p - 1]->count() + page->count() <= ZbKeyPage::kSlots) {
            _keyPages[p - 1]->combinePage(page);
            _keyPages.erase(_keyPages.begin() + static_cast<long>(p));
        } else if (p + 1 < n && page->count() + _keyPages[p + 1]->count() <= ZbKeyPage::kSlots) {
            page->combinePage(_keyPages[p + 1].get());
            _keyPages.erase(_keyPages.begin() + static_cast<long>(p) + 1);
        }
    }
    return true;
}

uint64_t ZbKeyList::dataForKey(uint64_t key) const {
    size_t p = _findKeyOffset(key);
    // Zero for a key past the last page is also a legal stored value; numberForKey tells the two
    // apart.
    return p < _keyPages.size() ? _keyPages[p]->dataForKey(key) : 0;
}

platform::Value ZbKeyList::numberForKey(uint64_t key) const {
    size_t p = _findKeyOffset(key);
    if (p >= _keyPages.size() || !_keyPages[p]->isKeyPresent(key)) return platform::Value();
    return platform::Value(_keyPages[p]->dataForKey(key));
}

uint64_t ZbKeyList::count() const {
    if (_keyCount != ZbRidCountUnknown) return _keyCount;
    uint64_t c = 0;
    for (const auto& p : _keyPages) c += p->count();
    return c;
}

void ZbKeyList::empty() {
    _isDirty = !_keyPages.empty();
    _keyPages.clear();
    // Also makes an unknown count known again.
    _keyCount = 0;
}

// Zero for an empty list is also a possible key, so callers check isEmpty first.
uint64_t ZbKeyList::firstKey() const { return _keyPages.empty() ? 0 : _keyPages.front()->firstKey(); }
uint64_t ZbKeyList::lastKey() const { return _keyPages.empty() ? 0 : _keyPages.back()->lastKey(); }

std::shared_ptr<ZbRidList> ZbKeyList::listOfKeys() const {
    auto l = std::make_shared<ZbRidList>();
    for (const auto& p : _keyPages) p->appendKeysToRidList(*l);
    return l;
}

void ZbKeyList::mergeKeyList(const ZbKeyList* other) {
    if (!other || other == this) return;
    for (const auto& p : other->_keyPages) {
        // Going through setDataForKey keeps the split and count rules; an existing key is
        // overwritten in place.
        for (uint32_t k = 0; k < p->count(); ++k) setDataForKey(p->data()[k], p->keys()[k]);
    }
}

std::vector<ZbKeyRange> ZbKeyList::keyRangesWithSingletons(ZbRidList* singletons) const {
    std::vector<ZbKeyRange> out;
    // The open run lives outside the page loop, so it can continue across a page boundary. Keys 1,
    // 2, 3 and 7 give the range 1 to 3, and 7 goes to singletons or, without a list, becomes the
    // range 7 to 7.
    ZbKeyRange cur;
    bool open = false;
    auto close = [&] {
        if (cur.rangeStart == cur.rangeEnd && singletons) {
            singletons->setRid(cur.rangeStart);
        } else {
            out.push_back(cur);
        }
    };
    for (const auto& p : _keyPages) {
        for (uint32_t k = 0; k < p->count(); ++k) {
            uint64_t key = p->keys()[k];
            // At UINT64_MAX the + 1 would wrap to 0, hence the test before it.
            if (open && cur.rangeEnd != UINT64_MAX && key == cur.rangeEnd + 1) {
                cur.rangeEnd = key;
                continue;
            }
            if (open) close();
            cur = {key, key};
            open = true;
        }
    }
    if (open) close();
    return out;
}

platform::Data ZbKeyList::encodeAsData() const {
    // Flatten once; runs of two or more consecutive keys become ranges, the
    // rest pairs after them.
    std::vector<std::pair<uint64_t, uint64_t>> all;
    all.reserve(count());
    for (const auto& p : _keyPages) {
        for (uint32_t k = 0; k < p->count(); ++k) all.emplace_back(p->keys()[k], p->data()[k]);
    }
    std::vector<std::pair<size_t, size_t>> ranges;  // [from, to) indexes into all
    std::vector<size_t> singles;
    for (size_t i = 0; i < all.size();) {
        size_t j = i + 1;
        while (j < all.size() && all[j - 1].first != UINT64_MAX && all[j].first == all[j - 1].first + 1) ++j;
        if (j - i >= 2) {
            ranges.emplace_back(i, j);
        } else {
            singles.push_back(i);
        }
        i = j;
    }
    platform::Data out;
    // Only a size hint, 16 bytes for each of a page's 256 slots.
    out.reserve(4096 * _keyPages.size() + 16);
    // Layout: version, total keys, number of ranges, then each range as first, last and its data,
    // then the single pairs. Keys 5, 6, 7 and 9 with data 1, 2, 3 and 4 give 1, 4, 1, 5, 7, 1, 2,
    // 3, 9, 4. The total includes the keys in ranges; the reader finds the number of singles from
    // it.
    appendVarint(out, 1);
    appendVarint(out, all.size());
    appendVarint(out, ranges.size());
    for (auto [from, to] : ranges) {
        appendVarint(out, all[from].first);
        appendVarint(out, all[to - 1].first);
        for (size_t k = from; k < to; ++k) appendVarint(out, all[k].second);
    }
    for (size_t k : singles) {
        appendVarint(out, all[k].first);
        appendVarint(out, all[k].second);
    }
    return out;
}

std::shared_ptr<ZbKeyList> ZbKeyList::initWithData(const platform::Data* data) {
    auto list = std::make_shared<ZbKeyList>();
    if (!data) return list;
    if (!list->readBlob(data->data(), data->size())) return nullptr;
    return list;
}

// Expects a newly made list: keys are added to what is there, and a failed read leaves those
// already set, which is why initWithData then drops the list.
bool ZbKeyList::readBlob(const uint8_t* p, size_t n) {
    const uint8_t* pos = p;
    const uint8_t* end = p + n;
    uint64_t version, keyCount, rangeCount;
    if (!readVarint(pos, end, version) || version != 1) return false;
    if (!readVarint(pos, end, keyCount) || !readVarint(pos, end, rangeCount)) return false;
    uint64_t read = 0;
    for (uint64_t r = 0; r < rangeCount; ++r) {
        // A range 5 to 7 needs three data bytes or more: 7 - 5 = 2 passes with 3 left and fails
        // with 2. This bounds the loop before any of its keys is stored.
        uint64_t first, last;
        if (!readVarint(pos, end, first) || !readVarint(pos, end, last)) return false;
        // Every key of a range has a data varint of at least one byte: a
        // range larger than the bytes left (or reversed) cannot be real.
        if (last < first || last - first >= static_cast<uint64_t>(end - pos)) return false;
        // Ends by equality because last may be UINT64_MAX, where a key <= last test would never
        // turn false.
        for (uint64_t key = first;; ++key) {
            uint64_t d;
            if (!readVarint(pos, end, d)) return false;
            setDataForKey(d, key);
            ++read;
            if (key == last) break;
        }
    }
    // Each pair uses up bytes, so a key count that is too large ends in a failed read, not an
    // endless loop.
    while (read < keyCount) {
        uint64_t key, d;
        if (!readVarint(pos, end, key) || !readVarint(pos, end, d)) return false;
        setDataForKey(d, key);
        ++read;
    }
    _isDirty = false;
    return true;
}

std::shared_ptr<ZbKeyList> ZbKeyList::copy() const {
    auto c = std::make_shared<ZbKeyList>();
    c->_keyCount = _keyCount;
    c->_keyPages.reserve(_keyPages.size());
    // Pages are copied one by one, so later changes to either list do not reach the other.
    for (const auto& p : _keyPages) c->_keyPages.push_back(p->copy());
    c->_isDirty = true;
    return c;
}

std::string ZbKeyList::description() const {
    char buf[128];
    double density = static_cast<double>(_keyCount) / (256.0 * static_cast<double>(_keyPages.size()));
    std::snprintf(buf, sizeof buf, "ZbKeyList<%p> with %lu keys (density: %g):\n", static_cast<const void*>(this),
                  static_cast<unsigned long>(count()), density);
    std::string s = buf;
    for (const auto& p : _keyPages) s += p->description();
    return s;
}

// Compares keys and data only, not the dirty flag or the page cuts: 256 + 44 slots can equal 128 +
// 172.
bool ZbKeyList::isEqual(const platform::Object& other) const {
    auto* o = dynamic_cast<const ZbKeyList*>(&other);
    if (!o) return false;
    if (o == this) return true;
    if (count() != o->count()) return false;
    // Walk both slot by slot; pages may be cut differently.
    size_t pa = 0, sa = 0, pb = 0, sb = 0;
    for (;;) {
        while (pa < _keyPages.size() && sa >= _keyPages[pa]->count()) ++pa, sa = 0;
        while (pb < o->_keyPages.size() && sb >= o->_keyPages[pb]->count()) ++pb, sb = 0;
        // Both sides now stand on a real slot or past their last page; the lists are equal only if
        // they run out together.
        bool ha = pa < _keyPages.size(), hb = pb < o->_keyPages.size();
        if (ha != hb) return false;
        if (!ha) return true;
        const ZbKeyPage& x = *_keyPages[pa];
        const ZbKeyPage& y = *o->_keyPages[pb];
        if (x.keys()[sa] != y.keys()[sb] || x.data()[sa] != y.data()[sb]) return false;
        ++sa;
        ++sb;
    }
}

// The steps pass through append, split and merge: 300 even keys fill pages of 256 and 44, the 20
// odd ones split the first into 148 and 128, and 200 removals merge those two, leaving 76 and 44.
void ZbKeyList::testZbKeyList() {
    auto list = std::make_shared<ZbKeyList>();
    for (uint64_t k = 0; k < 600; k += 2) list->setDataForKey(k * 3, k);
    platform::systemLogf("List is now: %s", list->description().c_str());
    for (uint64_t k = 1; k < 40; k += 2) list->setDataForKey(k, k);
    platform::systemLogf("List is now: %s", list->description().c_str());
    for (uint64_t k = 100; k < 500; k += 2) list->removeKey(k);
    platform::systemLogf("List is now: %s", list->description().c_str());
    platform::Data blob = list->encodeAsData();
    auto list2 = ZbKeyList::initWithData(&blob);
    if (!list2) return;
    platform::systemLogf("List2 (decoded) is: %s", list2->description().c_str());
    ZbKeyListIter it(list2);
    uint64_t key, data;
    while (it.nextKeyData(key, &data)) {
        platform::systemLogf("Iter key: %lu  data: %lu", static_cast<unsigned long>(key), static_cast<unsigned long>(data));
    }
}

}  // namespace VEMB_PRISMARA_
