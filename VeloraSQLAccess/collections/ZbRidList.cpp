/*
 * Holds a set of 64-bit row ids as a sorted array of bitmap chunks, each covering 1024 ids, and
 * does membership tests, set algebra, conversion and storage on it. Chunks start on multiples of
 * 1024, ascend without duplicates and hold at least one id; searches, merges, isEmpty, equality
 * and the hash count on that, and loaded data is brought to it by normaliseChunks. The set
 * operations lock their argument, then hand its storage to an Impl method that walks both arrays
 * in step. The list's count is either exact or marked unknown, and count() works it out again on
 * demand.
 */
#include "ZbRidList.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cstring>
#include <vector>

#include "Strings.h"
#include "ZbLockedRidList.h"
#include "ZbLockedSnapshot.h"
#include "ZbVarint.h"

inline namespace VEMB_PRISMARA_ {

namespace {

struct Unlock {
    const ZbRidList* list;
    ~Unlock() { list->unlock(); }
};

// True when the chunk lies wholly below rid (written without overflow).
inline bool chunkBelow(const ZbRidArray& c, uint64_t rid) {
    // For a chunk starting at 1024, rid 2047 gives 1023 and is not below, rid 2048 gives 1024 and
    // is. Adding the span to the start instead would wrap for the topmost chunk.
    return rid > c.m_startOffset && rid - c.m_startOffset >= ZbRidArray::kSpan;
}

// First index in [low, high) whose chunk does not lie below rid, searching
// outwards from a guess and then by halves. Same answer as a plain binary
// search; skips over long unmatched stretches cost O(log gap).
size_t lowerBound(const ZbRidChunks& c, uint64_t rid, size_t low, size_t high, size_t g) {
    size_t lo, hi;
    // An out-of-range guess falls back to low, and the empty range must return before c[g] is
    // read, since low may then equal the array's size.
    if (g >= high || g < low) g = low;
    if (low >= high) return low;
    if (chunkBelow(c[g], rid)) {
        // Upward search: everything before lo is known to lie below rid. The probe distance
        // doubles, so a guess of 0 probes 1, 3, 7, 15 until a chunk is not below or the range
        // ends.
        lo = g + 1;
        size_t step = 1;
        for (;;) {
            if (lo >= high) {
                hi = high;
                break;
            }
            size_t p = high - lo > step ? lo + step - 1 : high - 1;
            if (!chunkBelow(c[p], rid)) {
                hi = p;
                break;
            }
            lo = p + 1;
            step <<= 1;
        }
    } else {
        // Downward search: chunk hi is known not to lie below rid. From a guess of 20 the probes
        // are 19, 17, 13 and 5, and one that would pass low is moved to low.
        hi = g;
        size_t step = 1;
        for (;;) {
            if (hi == low) {
                lo = low;
                break;
            }
            size_t p = hi - low > step ? hi - step : low;
            if (chunkBelow(c[p], rid)) {
                lo = p + 1;
                break;
            }
            hi = p;
            step <<= 1;
        }
    }
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (chunkBelow(c[mid], rid)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// Where rid would sit if the chunk starts were spread evenly: exact for
// whole-table lists, close for uniformly spread ones.
size_t interpolate(const ZbRidChunks& c, uint64_t rid, size_t low, size_t high) {
    // Only a guess for lowerBound, which corrects a bad one, so rounding in the double arithmetic
    // costs time and not the answer. With 11 chunks starting at 0, 2048 and so on to 20480, rid
    // 10300 gives 0.503 * 10, hence index 5, whose chunk starts at 10240. Needs low below high, or
    // high - low would wrap.
    if (high - low < 3) return low;
    uint64_t s0 = c[low].m_startOffset, s1 = c[high - 1].m_startOffset;
    if (rid <= s0) return low;
    if (rid >= s1) return high - 1;
    double f = static_cast<double>(rid - s0) / static_cast<double>(s1 - s0);
    size_t g = low + static_cast<size_t>(f * static_cast<double>(high - 1 - low));
    return g < high ? g : high - 1;
}

// Calls f with the unsigned value of every element of a collection.
template <class F>
void forEachNumber(const platform::Value& v, F&& f) {
    switch (v.kind()) {
        case platform::Value::Kind::Array:
            for (const platform::Value& e : v.array()) f(e.unsignedLongLongValue());
            break;
        case platform::Value::Kind::Set:
            for (const platform::Value& e : v.set()) f(e.unsignedLongLongValue());
            break;
        case platform::Value::Kind::Dictionary:
            // Enumerating a dictionary walks its keys.
            for (const auto& entry : v.dictionary()) f(platform::Value(entry.first).unsignedLongLongValue());
            break;
        case platform::Value::Kind::ValueDictionary:
            for (const auto& entry : v.valueDictionary()) f(entry.first.unsignedLongLongValue());
            break;
        case platform::Value::Kind::Object:
            if (auto is = v.objectAs<platform::IndexSet>()) is->forEachIndex(f);
            break;
        default:
            break;
    }
}

// The lowest n set bits of a chunk, as a chunk of the same start.
ZbRidArray lowestRids(const ZbRidArray& c, uint64_t n) {
    // Words that fit in the remaining n are copied whole; the first that does not gives up its
    // lowest bits one at a time. With w = 101100 in binary and n = 2, the loop takes 100, then
    // 1000, and t ends as 1100.
    ZbRidArray p(c.m_startOffset);
    for (unsigned k = 0; k < ZbRidArray::kWords64 && n; ++k) {
        uint64_t w = c.m_array[k];
        unsigned pc = static_cast<unsigned>(std::popcount(w));
        if (pc <= n) {
            p.m_array[k] = w;
            n -= pc;
        } else {
            uint64_t t = 0;
            while (n) {
                t |= w & (~w + 1);
                w &= w - 1;
                --n;
            }
            p.m_array[k] = t;
        }
    }
    p.m_ridCount = p.popcount();
    return p;
}

}  // namespace

ZbRidList::ZbRidList() = default;
ZbRidList::~ZbRidList() = default;

// ---------------------------------------------------------------- searches

void ZbRidList::rememberOffset(uint64_t i) const {
    // The position is only a hint for the next search, so relaxed order is enough: readers that
    // race on it can at worst start from a poorer place.
    std::atomic_ref<uint64_t>(m_lastOffsetFoundAt).store(i, std::memory_order_relaxed);
}

// Answers the index of the chunk that covers rid or, failing that, of the first chunk above it,
// which is where a new chunk would go; m_ridArrays.size() means past the end. The last hit is
// tried first and splits the range: below it the search stops at h, which is itself the right
// answer if nothing earlier qualifies. A stale hint costs only time, because it is checked against
// the size and the chunk's range.
uint64_t ZbRidList::findOffset(uint64_t rid) const {
    size_t n = m_ridArrays.size();
    uint64_t h = std::atomic_ref<uint64_t>(m_lastOffsetFoundAt).load(std::memory_order_relaxed);
    if (h < n) {
        int cmp = m_ridArrays[h].rangeCompare(rid);
        if (cmp == 0) return h;
        return cmp > 0 ? findOffsetFromLowToHigh(rid, 0, h) : findOffsetFromLowToHigh(rid, h + 1, n);
    }
    return findOffsetFromLowToHigh(rid, 0, n);
}

uint64_t ZbRidList::findOffsetFromLowToHigh(uint64_t rid, uint64_t low, uint64_t high) const {
    size_t n = m_ridArrays.size();
    if (high > n) high = n;
    if (low >= high) return low;
    // A list without gaps between its chunks (whole tables) has chunk k at
    // first start + 1024k.
    uint64_t s0 = m_ridArrays[low].m_startOffset;
    if (rid >= s0 && ((rid - s0) >> 10) < high - low) {
        // Starts of 2048, 3072 and 4096 with rid 4100 give 2052 >> 10 = 2, the chunk at 4096. A
        // gap makes the index wrong, hence the range check before it is believed.
        size_t g = low + static_cast<size_t>((rid - s0) >> 10);
        if (m_ridArrays[g].inRange(rid)) {
            rememberOffset(g);
            return g;
        }
    }
    size_t i = lowerBound(m_ridArrays, rid, low, high, interpolate(m_ridArrays, rid, low, high));
    if (i < high && m_ridArrays[i].inRange(rid)) rememberOffset(i);
    return i;
}

size_t ZbRidList::gallop(const ZbRidChunks& c, size_t from, uint64_t rid) {
    return lowerBound(c, rid, from, c.size(), from);
}

// ---------------------------------------------------------------- construction

std::shared_ptr<ZbRidList> ZbRidList::listFromNumbers(const platform::Value& numbers) {
    if (numbers.kind() == platform::Value::Kind::RidList) {
        if (auto l = numbers.objectAs<ZbRidList>()) return l->copy();
    }
    auto list = std::make_shared<ZbRidList>();
    list->setSortedRids(zbLockedSnapshot(numbers));
    return list;
}

std::shared_ptr<ZbRidList> ZbRidList::copy() const {
    auto c = std::make_shared<ZbRidList>();
    c->assignFrom(*this);
    return c;
}

void ZbRidList::assignFrom(const ZbRidList& plain) {
    // Loaded atomically because count() on another thread may be storing the figure it has just
    // worked out. An unknown count is copied as unknown.
    m_ridCount = std::atomic_ref<uint64_t>(plain.m_ridCount).load(std::memory_order_relaxed);
    changing() = plain.m_ridArrays;
    m_lastOffsetFoundAt = 0;
    m_isDirty.store(false, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- membership

bool ZbRidList::isSet(uint64_t rid) const {
    size_t n = m_ridArrays.size();
    if (!n) return false;
    const ZbRidArray* d = m_ridArrays.data();
    uint64_t s0 = d[0].m_startOffset;
    // Starts ascend in steps of at least 1024, so this matches only when no step is larger.
    if (d[n - 1].m_startOffset - s0 == 1024 * uint64_t{n - 1}) {
        // No gap between the chunks (whole tables): chunk k starts at s0 + 1024k.
        uint64_t off = rid - s0;
        // off has wrapped if rid < s0, so that comparison must come first. With s0 = 2048 and rid
        // 3150, off is 1102: chunk 1, word 17 & 15 = 1, bit 14.
        return rid >= s0 && (off >> 10) < n && ((d[off >> 10].m_array[(off >> 6) & 15] >> (off & 63)) & 1);
    }
    if (m_ridArrays.back().inRange(rid)) return m_ridArrays.back().isSet(rid);
    size_t i = findOffset(rid);
    return i < n && m_ridArrays[i].isSet(rid);
}

// Answers whether rid was new. The chunk is found or created first and the bit set after it, and
// since a fresh chunk takes the bit at once, no empty chunk stays behind; a duplicate leaves count
// and dirty flag alone.
bool ZbRidList::setRid(uint64_t rid) {
    ZbRidChunks& c = changing();
    size_t n = c.size();
    size_t i;
    // Ascending builds (ids from SQL) land in the last chunk or after it.
    if (n && c.back().inRange(rid)) {
        i = n - 1;
    } else if (!n || rid > c.back().m_startOffset) {
        // Clearing the low ten bits puts the chunk on the grid: rid 5000 gets a chunk starting at
        // 4096.
        c.push_back(ZbRidArray(rid & ~uint64_t{1023}));
        i = n;
    } else {
        i = findOffset(rid);
        if (i == n || !c[i].inRange(rid)) c.insert(i, ZbRidArray(rid & ~uint64_t{1023}));
    }
    if (!c[i].setRid(rid)) return false;
    // An unknown count stays unknown, as adding to the marker would turn it into a false number.
    if (countKnown()) ++m_ridCount;
    m_isDirty.store(true, std::memory_order_relaxed);
    return true;
}

bool ZbRidList::clearRid(uint64_t rid) {
    ZbRidChunks& c = changing();
    size_t n = c.size();
    if (!n) return false;
    size_t i = c.back().inRange(rid) ? n - 1 : findOffset(rid);
    if (i >= n || !c[i].inRange(rid)) return false;
    if (!c[i].clearRid(rid)) return false;
    if (countKnown()) --m_ridCount;
    // An emptied chunk has to go, or isEmpty would say no and firstRid would find no id in it.
    if (!c[i].anyBits()) c.erase(i);
    m_isDirty.store(true, std::memory_order_relaxed);
    return true;
}

uint64_t ZbRidList::firstRid() const {
    // An empty list also answers 0, which is a possible id, so callers that must tell the two
    // apart ask isEmpty.
    uint64_t r = 0;
    if (!m_ridArrays.empty()) m_ridArrays[0].firstRid(r);
    return r;
}

uint64_t ZbRidList::lastRid() const {
    uint64_t r = 0;
    if (!m_ridArrays.empty()) m_ridArrays.back().lastRid(r);
    return r;
}

namespace {
// Sums the chunk counts and stores each one it had to work out. Racing readers compute the same
// number from the same bits, so relaxed stores suffice. The body is forced inline so that each of
// the two wrappers below compiles it under its own target settings, and recount picks the wrapper
// at run time.
inline __attribute__((always_inline)) uint64_t recountBody(const ZbRidArray* c, size_t n) {
    uint64_t total = 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t k = std::atomic_ref<uint32_t>(c[i].m_ridCount).load(std::memory_order_relaxed);
        if (k == ZbRidCountUnknown) {
            k = c[i].popcount();
            std::atomic_ref<uint32_t>(c[i].m_ridCount).store(k, std::memory_order_relaxed);
        }
        total += k;
    }
    return total;
}
ZB_POPCNT_TARGET uint64_t recountPopcnt(const ZbRidArray* c, size_t n) { return recountBody(c, n); }
uint64_t recountBaseline(const ZbRidArray* c, size_t n) { return recountBody(c, n); }
uint64_t recount(const ZbRidArray* c, size_t n) {
    if (ZB_HAVE_POPCNT_BUILD && zbCpuHasPopcnt()) return recountPopcnt(c, n);
    return recountBaseline(c, n);
}
}  // namespace

uint64_t ZbRidList::count() const {
    uint64_t c = std::atomic_ref<uint64_t>(m_ridCount).load(std::memory_order_relaxed);
    if (c != ZbRidCountUnknown) return c;
    c = recount(m_ridArrays.data(), m_ridArrays.size());
    std::atomic_ref<uint64_t>(m_ridCount).store(c, std::memory_order_relaxed);
    return c;
}

bool ZbRidList::isEmpty() const { return m_ridArrays.empty(); }

void ZbRidList::empty() {
    // Must look at the chunks before clear() drops them.
    m_isDirty.store(!m_ridArrays.empty(), std::memory_order_relaxed);
    m_ridCount = 0;
    changing().clear();
}

// ---------------------------------------------------------------- set algebra

void ZbRidList::orRids(const ZbRidList* other) {
    if (!other || other == this) return;
    other->lock();
    Unlock u{other};
    orImpl(other->storage());
}

void ZbRidList::andRids(const ZbRidList* other) {
    if (!other) {
        // A null argument counts as the empty set: nothing is left here, while orRids and diffRids
        // leave the list as it is.
        empty();
        return;
    }
    if (other == this) return;
    other->lock();
    Unlock u{other};
    andImpl(other->storage());
}

void ZbRidList::diffRids(const ZbRidList* other) {
    if (!other) return;
    if (other == this) {
        if (!m_ridArrays.empty()) empty();
        return;
    }
    other->lock();
    Unlock u{other};
    diffImpl(other->storage());
}

// Adds the argument's chunks in two passes, so that the array grows only once. Take starts 0,
// 1024, 4096 here and 1024, 2048, 5120 in the argument: pass 1 ORs 1024 and counts two missing;
// pass 2 fills the five slots from the back with 5120, 4096 and 2048, and stops when w meets ii,
// with 0 and 1024 still in place.
void ZbRidList::orImpl(const ZbRidList& s) {
    const ZbRidChunks& b = s.m_ridArrays;
    ZbRidChunks& a = changing();
    size_t m = b.size(), n = a.size();
    if (!m) return;
    bool known = countKnown();
    m_isDirty.store(true, std::memory_order_relaxed);
    if (!n) {
        a.assign(b.data(), m);
        if (known) m_ridCount += recount(a.data(), m);
        return;
    }
    // Pass 1: OR the chunks present on both sides, count the missing ones.
    size_t i = 0, j = 0, missing = 0, firstOr = m;
    while (j < m) {
        if (i == n) {
            missing += m - j;
            break;
        }
        uint64_t as = a[i].m_startOffset, bs = b[j].m_startOffset;
        if (as < bs) {
            i = lowerBound(a, bs, i + 1, n, i + 1);
        } else if (as == bs) {
            a[i].orRids(b[j]);
            if (firstOr == m) firstOr = j;
            ++i;
            ++j;
        } else {
            size_t j2 = lowerBound(b, as, j + 1, m, j + 1);
            missing += j2 - j;
            j = j2;
        }
    }
    if (missing) {
        // Pass 2: merge the missing chunks in from the back, in place. A copy
        // adds its count while the list count is still known, i.e. before the
        // first chunk-level OR in argument order.
        a.growBy(missing);
        size_t w = n + missing, ii = n, jj = m;
        while (jj > 0 && w > ii) {
            const ZbRidArray& bj = b[jj - 1];
            // On equal starts the chunk here already holds the ORed bits, so the argument's one is
            // passed over. w never falls below ii, so a chunk still to be read is not overwritten.
            if (ii > 0 && a[ii - 1].m_startOffset >= bj.m_startOffset) {
                if (a[ii - 1].m_startOffset == bj.m_startOffset) --jj;
                --w;
                --ii;
                a[w] = a[ii];
            } else {
                --w;
                --jj;
                a[w] = bj;
                if (known && jj < firstOr) m_ridCount += a[w].count();
            }
        }
    }
    // An OR may meet bits that were already set, so the sum is lost; a merge of chunks with no
    // start in common keeps an exact count.
    if (firstOr < m) m_ridCount = ZbRidCountUnknown;
}

// Keeps only chunks both sides have, closing the gaps in place with r reading and w writing. With
// starts 0, 1024, 2048 here and 1024, 4096 in the argument, chunk 0 is skipped, chunk 1024 is
// ANDed and moves to slot 0 if bits remain, 2048 is skipped, and truncate(1) ends it.
void ZbRidList::andImpl(const ZbRidList& s) {
    const ZbRidChunks& b = s.m_ridArrays;
    ZbRidChunks& a = changing();
    size_t m = b.size(), n = a.size();
    if (!m || !n) {
        empty();
        return;
    }
    m_isDirty.store(true, std::memory_order_relaxed);
    size_t r = 0, w = 0, j = 0;
    while (r < n) {
        if (j >= m) {
            // The argument is exhausted: the rest goes.
            m_ridCount = ZbRidCountUnknown;
            break;
        }
        uint64_t as = a[r].m_startOffset, bs = b[j].m_startOffset;
        if (as < bs) {
            size_t r2 = lowerBound(a, bs, r + 1, n, r + 1);
            // Skipped chunks are subtracted while the count is still exact; countKnown() is asked
            // again each time because an AND in an earlier round may have ended that.
            if (countKnown()) m_ridCount -= recount(a.data() + r, r2 - r);
            r = r2;
        } else if (as == bs) {
            a[r].andRids(b[j]);
            m_ridCount = ZbRidCountUnknown;
            ++j;
            if (a[r].anyBits()) {
                if (w != r) a[w] = a[r];
                ++w;
            }
            ++r;
        } else {
            j = lowerBound(b, as, j + 1, m, j + 1);
        }
    }
    a.truncate(w);
}

// Unlike in andImpl, chunks without a partner stay, and they are moved down as runs. If chunk 1 of
// 5 is emptied, w is 1 and r is 2; once the argument runs out, chunks 2 to 4 move to slot 1 and
// truncate(4) drops the last slot.
void ZbRidList::diffImpl(const ZbRidList& s) {
    const ZbRidChunks& b = s.m_ridArrays;
    ZbRidChunks& a = changing();
    size_t m = b.size(), n = a.size();
    if (!m || !n) return;
    size_t r = 0, w = 0, j = 0;
    ZbRidArray* d = a.data();
    while (r < n && j < m) {
        uint64_t as = d[r].m_startOffset, bs = b[j].m_startOffset;
        if (as < bs) {
            size_t r2 = lowerBound(a, bs, r + 1, n, r + 1);
            // Source and target may overlap, so this has to be memmove.
            if (w != r) std::memmove(static_cast<void*>(d + w), d + r, (r2 - r) * sizeof(ZbRidArray));
            w += r2 - r;
            r = r2;
        } else if (as == bs) {
            d[r].diffRids(b[j]);
            m_ridCount = ZbRidCountUnknown;
            m_isDirty.store(true, std::memory_order_relaxed);
            ++j;
            if (d[r].anyBits()) {
                if (w != r) d[w] = d[r];
                ++w;
            }
            ++r;
        } else {
            j = lowerBound(b, as, j + 1, m, j + 1);
        }
    }
    // w == r means no chunk was removed, and the tail is where it belongs.
    if (w != r) {
        std::memmove(static_cast<void*>(d + w), d + r, (n - r) * sizeof(ZbRidArray));
        a.truncate(w + (n - r));
    }
}

bool ZbRidList::overlapsWith(const ZbRidList* other) const {
    if (!other) return false;
    if (other == this) return !isEmpty();
    other->lock();
    Unlock u{other};
    return overlapsImpl(other->storage());
}

// Stops at the first chunk pair that shares an id; chunks with no partner of the same start are
// jumped over by search.
bool ZbRidList::overlapsImpl(const ZbRidList& s) const {
    const ZbRidChunks& b = s.m_ridArrays;
    const ZbRidChunks& a = m_ridArrays;
    size_t m = b.size(), n = a.size(), i = 0, j = 0;
    while (i < n && j < m) {
        uint64_t as = a[i].m_startOffset, bs = b[j].m_startOffset;
        if (as < bs) {
            i = lowerBound(a, bs, i + 1, n, i + 1);
        } else if (as == bs) {
            if (a[i].overlapsWith(b[j])) return true;
            ++i;
            ++j;
        } else {
            j = lowerBound(b, as, j + 1, m, j + 1);
        }
    }
    return false;
}

// Reads the argument under its lock (a locked argument that other threads
// change is seen whole or not at all).
bool ZbRidList::isSubsetOf(const ZbRidList* other) const {
    if (other == this) return true;
    // A null argument gives false even for an empty list.
    if (!other) return false;
    other->lock();
    Unlock u{other};
    return subsetImpl(other->storage());
}

bool ZbRidList::subsetImpl(const ZbRidList& s) const {
    const ZbRidChunks& b = s.m_ridArrays;
    const ZbRidChunks& a = m_ridArrays;
    size_t m = b.size(), n = a.size();
    // Every chunk holds an id and so needs a partner, which makes more chunks here than there an
    // immediate no. The list counts allow a like shortcut only if both are known.
    if (n > m) return false;
    uint64_t ca = std::atomic_ref<uint64_t>(m_ridCount).load(std::memory_order_relaxed);
    uint64_t cb = std::atomic_ref<uint64_t>(s.m_ridCount).load(std::memory_order_relaxed);
    if (ca != ZbRidCountUnknown && cb != ZbRidCountUnknown && ca > cb) return false;
    size_t j = 0;
    for (size_t i = 0; i < n; ++i) {
        j = lowerBound(b, a[i].m_startOffset, j, m, j);
        if (j >= m || b[j].m_startOffset != a[i].m_startOffset) return false;
        if (!a[i].isSubsetOf(b[j])) return false;
        ++j;
    }
    return true;
}

bool ZbRidList::isEqual(const platform::Object& other) const {
    auto* o = dynamic_cast<const ZbRidList*>(&other);
    if (!o) return false;
    if (o == this) return true;
    o->lock();
    Unlock u{o};
    return equalImpl(o->storage());
}

bool ZbRidList::equalImpl(const ZbRidList& s) const {
    const ZbRidChunks& a = m_ridArrays;
    const ZbRidChunks& b = s.m_ridArrays;
    // Cheap tests first. Comparing by position works because equal sets have the same chunks:
    // starts lie on one grid and no chunk is empty.
    if (a.size() != b.size() || firstRid() != s.firstRid() || lastRid() != s.lastRid()) return false;
    for (size_t i = a.size(); i-- > 0;) {
        if (!a[i].isEqual(b[i])) return false;
    }
    return true;
}

size_t ZbRidList::hash() const {
    // Only what equality compares: not the count fields.
    size_t h = std::hash<uint64_t>{}(firstRid());
    h ^= std::hash<uint64_t>{}(lastRid()) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<uint64_t>{}(m_ridArrays.size()) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

// ---------------------------------------------------------------- numbers

void ZbRidList::orNumbers(const platform::Value& numbers) {
    if (numbers.kind() == platform::Value::Kind::RidList) {
        // The temporary shared_ptr lives until the call returns, so the raw pointer stays valid.
        // The chunks are merged whole, without taking ids one by one.
        orRids(numbers.objectAs<ZbRidList>().get());
        return;
    }
    setSortedRids(zbLockedSnapshot(numbers));
}

// Adds the numbers of a collection in ascending order: the same list as
// adding them as they come, without moving chunks for out-of-order ids.
void ZbRidList::setSortedRids(const platform::Value& numbers) {
    std::vector<uint64_t> rids;
    forEachNumber(numbers, [&](uint64_t rid) { rids.push_back(rid); });
    // Sorted ids let setRid stay on its quick last-chunk paths once past the ids already held;
    // duplicates need no removal, as setRid ignores them.
    if (!std::is_sorted(rids.begin(), rids.end())) std::sort(rids.begin(), rids.end());
    for (uint64_t rid : rids) ZbRidList::setRid(rid);
}

void ZbRidList::andNumbers(const platform::Value& numbers) {
    if (numbers.kind() == platform::Value::Kind::RidList) {
        andRids(numbers.objectAs<ZbRidList>().get());
        return;
    }
    // An AND needs the complete set at once, so the numbers become a list first; an empty
    // collection thus empties this one.
    auto list = listFromNumbers(numbers);  // takes a locked collection's snapshot
    andRids(list.get());
}

void ZbRidList::diffNumbers(const platform::Value& numbers) {
    if (numbers.kind() == platform::Value::Kind::RidList) {
        diffRids(numbers.objectAs<ZbRidList>().get());
        return;
    }
    if (isEmpty()) return;
    // clearRid ignores ids that are not in the list, so order and duplicates do not matter.
    forEachNumber(zbLockedSnapshot(numbers), [&](uint64_t rid) { ZbRidList::clearRid(rid); });
}

void ZbRidList::setRidsUsingIndexSet(const platform::IndexSet& indexes) {
    indexes.forEachIndex([&](uint64_t rid) { setRid(rid); });
}

void ZbRidList::setRidsUsingList(std::string_view text) {
    for (const std::string& piece : platform::componentsSeparatedByString(text, ",")) {
        int64_t v = platform::integerValue(piece);
        // Without the test, -1 would be cast to the highest 64-bit id.
        if (v >= 0) ZbRidList::setRid(static_cast<uint64_t>(v));
    }
}

// ---------------------------------------------------------------- conversions

platform::ValueSet ZbRidList::asSetOfNumbers() const {
    platform::ValueSet set;
    for (const ZbRidArray& c : m_ridArrays.span()) c.appendToSetOfNumbers(set);
    return set;
}

platform::Array ZbRidList::asArrayOfNumbers() const {
    platform::Array a;
    a.reserve(count());
    for (const ZbRidArray& c : m_ridArrays.span()) c.appendToArrayOfNumbers(a);
    return a;
}

std::shared_ptr<platform::IndexSet> ZbRidList::asIndexSet() const {
    auto set = std::make_shared<platform::IndexSet>();
    for (const ZbRidArray& c : m_ridArrays.span()) c.appendToIndexSet(*set);
    return set;
}

std::string ZbRidList::asCommaSeparatedString() const {
    std::string s;
    s.reserve(count() * 8);
    // Holds the 20 digits of the largest id. to_chars writes no terminator, so the length comes
    // from r.ptr.
    char buf[24];
    bool first = true;
    for (const ZbRidArray& c : m_ridArrays.span()) {
        c.forEachRid([&](uint64_t rid) {
            if (!first) s.push_back(',');
            first = false;
            auto r = std::to_chars(buf, buf + sizeof buf, rid);
            s.append(buf, static_cast<size_t>(r.ptr - buf));
        });
    }
    return s;
}

// Splits the ids into arrays of at most bound each without splitting a chunk. A batch is closed as
// soon as another full chunk might not fit: with a limit of 2000, 1000 ids close it (2024 > 2000)
// and 900 do not (1924). Limits under 1024 act as 1024, since one chunk can hold that many.
platform::Array ZbRidList::asArrayOfLimitedArraysOfNumbers(uint64_t limit) const {
    uint64_t bound = limit < 1024 ? 1024 : limit;
    platform::Array result;
    platform::Array current;
    current.reserve(std::min<uint64_t>(bound, count()));
    for (const ZbRidArray& c : m_ridArrays.span()) {
        c.appendToArrayOfNumbers(current);
        if (current.size() + 1024 > bound) {
            result.emplace_back(std::move(current));
            current = platform::Array();
            current.reserve(std::min<uint64_t>(bound, count()));
        }
    }
    // The open batch is added even when empty, so an empty list gives one empty array, and a batch
    // closed by the last chunk is followed by one.
    result.emplace_back(std::move(current));
    return result;
}

// ---------------------------------------------------------------- whole chunks

std::optional<ZbRidArray> ZbRidList::firstRidArray() const {
    if (m_ridArrays.empty()) return std::nullopt;
    return m_ridArrays[0];
}

std::optional<ZbRidArray> ZbRidList::extractFirstRidArray() {
    if (m_ridArrays.empty()) return std::nullopt;
    ZbRidArray c = m_ridArrays.front();
    changing().pop_front();
    if (countKnown()) m_ridCount -= c.count();
    m_isDirty.store(true, std::memory_order_relaxed);
    return c;
}

std::optional<ZbRidArray> ZbRidList::extractLastRidArray() {
    if (m_ridArrays.empty()) return std::nullopt;
    ZbRidArray c = m_ridArrays.back();
    changing().pop_back();
    if (countKnown()) m_ridCount -= c.count();
    m_isDirty.store(true, std::memory_order_relaxed);
    return c;
}

void ZbRidList::_addArray(const ZbRidArray* chunk) {
    if (!chunk) return;
    // A chunk without ids, or one off the 1024 grid, would break the ordering
    // the set operations rely on: its ids go in one by one instead.
    if (chunk->m_startOffset & 1023) {
        chunk->forEachRid([&](uint64_t rid) { ZbRidList::setRid(rid); });
        return;
    }
    if (!chunk->anyBits()) return;
    ZbRidChunks& c = changing();
    size_t n = c.size();
    size_t i = (!n || chunk->m_startOffset > c.back().m_startOffset) ? n : findOffset(chunk->m_startOffset);
    if (i == n) {
        c.push_back(*chunk);
    } else if (c[i].inRange(chunk->m_startOffset)) {
        // A chunk already held at this start is kept as it is, and the argument is not merged into
        // it.
        return;
    } else {
        c.insert(i, *chunk);
    }
    if (countKnown()) m_ridCount += c[i].count();
    m_isDirty.store(true, std::memory_order_relaxed);
}

// Moves the lowest n ids, or all if there are fewer, into a new list that is never null. With
// chunk counts 600, 500, 300 and n = 1000, the first chunk goes whole, 600 + 500 is too many, and
// lowestRids takes 400 ids from the second, leaving 100 there. n = 0 gives an empty list.
std::shared_ptr<ZbRidList> ZbRidList::extractBatch(uint64_t n) {
    auto out = std::make_shared<ZbRidList>();
    ZbRidChunks& a = changing();
    // Whole chunks first, all in one move.
    uint64_t taken = 0;
    size_t k = 0;
    while (k < a.size()) {
        uint64_t c = a[k].count();
        if (taken + c > n) break;
        taken += c;
        ++k;
    }
    if (k) {
        out->changing().assign(a.data(), k);
        out->m_ridCount = taken;
        out->m_isDirty.store(true, std::memory_order_relaxed);
        if (countKnown()) m_ridCount -= taken;
        a.eraseRange(0, k);
        m_isDirty.store(true, std::memory_order_relaxed);
    }
    // Then the lowest ids of the next chunk, which does not fit whole.
    if (taken < n && !a.empty()) {
        ZbRidArray part = lowestRids(a[0], n - taken);
        out->changing().push_back(part);
        out->m_ridCount += part.m_ridCount;
        out->m_isDirty.store(true, std::memory_order_relaxed);
        // After eraseRange the chunk that did not fit is a[0]; removing exactly the ids in part
        // keeps the two lists disjoint.
        a[0].diffRids(part);
        m_ridCount = ZbRidCountUnknown;
        m_isDirty.store(true, std::memory_order_relaxed);
        if (!a[0].anyBits()) a.pop_front();
    }
    return out;
}

// ---------------------------------------------------------------- text

std::string ZbRidList::description() const {
    std::string s;
    for (const ZbRidArray& c : m_ridArrays.span()) s.append(c.description());
    s.append(asCommaSeparatedString());
    return s;
}

// ---------------------------------------------------------------- blob

platform::Data ZbRidList::encodeAsData() const {
    // Layout: the byte 1 as version, the count, the number of chunks, then one record per chunk.
    // An unknown count is written as it stands, but an empty list needs no recount to know that it
    // is 0.
    if (m_ridArrays.empty()) std::atomic_ref<uint64_t>(m_ridCount).store(0, std::memory_order_relaxed);
    // Written with raw stores into room for the longest next record, grown
    // by doubling from 64 bytes a chunk, then cut to size.
    platform::Data out(30 + 64 * m_ridArrays.size() + ZbRidArray::kMaxRecordBytes);
    uint8_t* p = out.data();
    *p++ = 1;
    p = putVarint(p, std::atomic_ref<uint64_t>(m_ridCount).load(std::memory_order_relaxed));
    p = putVarint(p, m_ridArrays.size());
    uint8_t* limit = out.data() + out.size() - ZbRidArray::kMaxRecordBytes;
    for (const ZbRidArray& c : m_ridArrays.span()) {
        // p at or before limit leaves room for one longest record. After doubling, at least the
        // old size is free, which covers that too; p and limit are rebuilt because resize may move
        // the buffer.
        if (p > limit) {
            size_t used = static_cast<size_t>(p - out.data());
            out.resize(2 * out.size());
            p = out.data() + used;
            limit = out.data() + out.size() - ZbRidArray::kMaxRecordBytes;
        }
        p = c.writeRecord(p);
    }
    out.resize(static_cast<size_t>(p - out.data()));
    return out;
}

std::shared_ptr<ZbRidList> ZbRidList::initWithData(const platform::Data* data) {
    auto list = std::make_shared<ZbRidList>();
    // No data means an empty list, while data that cannot be read means nullptr; callers have to
    // tell these apart.
    if (!data) return list;
    if (!list->readBlob(data->data(), data->size())) return nullptr;
    return list;
}

// Reads what encodeAsData writes. Header errors return before the chunks are touched; a bad record
// clears the ones read so far, so half a list is never left. The stored count has to be in place
// before normaliseChunks, which compares it with the chunks.
bool ZbRidList::readBlob(const uint8_t* p, size_t n) {
    const uint8_t* pos = p;
    const uint8_t* end = p + n;
    uint64_t version, count, chunks;
    if (!readVarint(pos, end, version) || version != 1) return false;
    if (!readVarint(pos, end, count) || !readVarint(pos, end, chunks)) return false;
    // A chunk record takes at least 3 bytes; the stored number alone never sizes memory.
    uint64_t fit = static_cast<uint64_t>(end - pos) / 3;
    // With 30 bytes left at most 10 records can follow, so a larger number is refused before
    // growBy asks for memory.
    if (chunks > fit) return false;
    ZbRidChunks& a = changing();
    a.clear();
    a.growBy(chunks);
    ZbRidArray* d = a.data();
    for (uint64_t k = 0; k < chunks; ++k) {
        if (!d[k].initWithBytes(pos, end)) {
            a.clear();
            return false;
        }
    }
    m_ridCount = count;
    m_isDirty.store(false, std::memory_order_relaxed);
    m_lastOffsetFoundAt = 0;
    normaliseChunks();
    return true;
}

namespace {
// Whether stored chunks are ascending, aligned and non-empty, with the sum of
// their bits; a chunk count that disagrees with the bits becomes unknown.
inline __attribute__((always_inline)) bool checkChunksBody(ZbRidArray* a, size_t n, uint64_t& total) {
    for (size_t i = 0; i < n; ++i) {
        ZbRidArray& c = a[i];
        // Equal starts fail here too, as each must be higher than the one before. On failure total
        // is left half summed, so the caller starts it again from 0.
        if ((c.m_startOffset & 1023) || (i && c.m_startOffset <= a[i - 1].m_startOffset)) return false;
        uint32_t pc = c.m_ridCount == 1024 ? 1024 : c.popcount();
        if (!pc) return false;
        if (c.m_ridCount != ZbRidCountUnknown && c.m_ridCount != pc) c.m_ridCount = ZbRidCountUnknown;
        total += pc;
    }
    return true;
}
ZB_POPCNT_TARGET bool checkChunksPopcnt(ZbRidArray* a, size_t n, uint64_t& t) { return checkChunksBody(a, n, t); }
bool checkChunksBaseline(ZbRidArray* a, size_t n, uint64_t& t) { return checkChunksBody(a, n, t); }
bool checkChunks(ZbRidArray* a, size_t n, uint64_t& total) {
    if (ZB_HAVE_POPCNT_BUILD && zbCpuHasPopcnt()) return checkChunksPopcnt(a, n, total);
    return checkChunksBaseline(a, n, total);
}
}  // namespace

void ZbRidList::normaliseChunks() {
    ZbRidChunks& a = changing();
    size_t n = a.size();
    uint64_t total = 0;
    bool sound = checkChunks(a.data(), n, total);
    // Chunks that pass the check stay where they are, and at most the list count is marked unknown
    // if it disagrees with their sum.
    if (sound) {
        if (m_ridCount != ZbRidCountUnknown && m_ridCount != total) m_ridCount = ZbRidCountUnknown;
        return;
    }
    // Rebuild on the 1024 grid: split chunks off the grid, sort, OR chunks of
    // one start together and drop empty ones.
    std::vector<ZbRidArray> pieces;
    pieces.reserve(n + 1);
    for (size_t i = 0; i < n; ++i) {
        const ZbRidArray& c = a[i];
        uint64_t s = c.m_startOffset;
        if (!(s & 1023)) {
            pieces.push_back(c);
            continue;
        }
        ZbRidArray lo(s & ~uint64_t{1023}), hi(lo.m_startOffset + 1024);
        // The upper neighbour exists only if its last id, lo's start + 2047, does not pass
        // UINT64_MAX; for the topmost chunk its start has wrapped to 0 and it must not be used.
        bool hiValid = lo.m_startOffset <= UINT64_MAX - 2047;
        for (unsigned k = 0; k < ZbRidArray::kWords64; ++k) {
            uint64_t w = c.m_array[k];
            while (w) {
                uint64_t off = 64 * k + static_cast<unsigned>(std::countr_zero(w));
                w &= w - 1;
                if (off > UINT64_MAX - s) continue;  // beyond the top of the id range
                // A chunk starting at 1500 is split between 1024 and 2048: offset 547 is rid 2047
                // and goes low, offset 548 is rid 2048 and goes high.
                uint64_t rid = s + off;
                if (lo.inRange(rid)) {
                    lo.setRid(rid);
                } else if (hiValid) {
                    hi.setRid(rid);
                }
            }
        }
        pieces.push_back(lo);
        if (hiValid) pieces.push_back(hi);
    }
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const ZbRidArray& x, const ZbRidArray& y) { return x.m_startOffset < y.m_startOffset; });
    // pieces now holds copies of all chunks, so the array can be refilled. Sorting has put equal
    // starts next to each other, so comparing with back() finds each duplicate.
    a.clear();
    total = 0;
    for (const ZbRidArray& p : pieces) {
        if (!a.empty() && a.back().m_startOffset == p.m_startOffset) {
            a.back().orRids(p);
        } else {
            a.push_back(p);
        }
    }
    size_t w = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!a[i].anyBits()) continue;
        a[i].countRidsNow();
        total += a[i].m_ridCount;
        // w never passes i, so this overwrites only chunks already dealt with.
        a[w++] = a[i];
    }
    a.truncate(w);
    // Each kept chunk has just been counted, so the sum is exact and replaces the stored count.
    m_ridCount = total;
}

}  // namespace VEMB_PRISMARA_

// ---------------------------------------------------------------- keyed archive

inline namespace VEMB_PRISMARA_ {

namespace {

// Names under which stored archives may record lists and chunks: as written
// by the library's own application, or with this build's class prefix.
const char* const kListNames[] = {"ZbRidList", "VEMB_PRISMARA_ZbRidList"};
const char* const kLockedNames[] = {"ZbLockedRidList", "VEMB_PRISMARA_ZbLockedRidList"};
const char* const kChunkNames[] = {"ZbRidArray", "VEMB_PRISMARA_ZbRidArray"};

// Wraps the chunk in an object so that a decoded array can carry it; initWithCoder takes it out
// again. One bad chunk fails the whole archive.
platform::Value decodeChunk(platform::KeyedUnarchiver& coder) {
    std::optional<ZbRidArray> c = ZbRidArray::initWithCoder(coder);
    if (!c) {
        coder.failWithReason("unreadable row-id chunk");
        return {};
    }
    return platform::Value(std::make_shared<ZbRidArrayObject>(*c));
}

}  // namespace

// The first name has to be among those mapArchiveClassNames registers, or archives written here
// would not read back as lists.
std::vector<std::string> ZbRidList::classHierarchyForArchiver() const { return {"ZbRidList", "NSObject"}; }

void ZbRidList::encodeWithCoder(platform::KeyedArchiver& coder) const {
    coder.encodeObjectForKey(platform::Value(encodeAsData()), "data");
}

// Three results are possible: a list, nullptr with the coder failed, or nullptr with the coder
// still good, which lets the rest of the archive load. The form is chosen by the "data" key, which
// encodeWithCoder writes.
std::shared_ptr<ZbRidList> ZbRidList::initWithCoder(platform::KeyedUnarchiver& coder) {
    if (coder.failed()) return nullptr;
    auto list = std::make_shared<ZbRidList>();
    if (coder.containsValueForKey("data")) {
        std::optional<platform::Data> d = coder.decodeBytesForKey("data");
        if (!d) return nullptr;
        if (!list->readBlob(d->data(), d->size())) {
            // A blob of another version is a list this reader does not know:
            // missing, as initWithData answers it, while the rest of the
            // archive stands. Bytes that are no blob at all fail the archive.
            const uint8_t* pos = d->data();
            uint64_t version = 0;
            if (readVarint(pos, d->data() + d->size(), version) && version != 1) return nullptr;
            coder.failWithReason("unreadable row-id list blob");
            return nullptr;
        }
        return list;
    }
    // The older form: the count as stored, then the chunks in stored order.
    uint64_t count = static_cast<uint64_t>(coder.decodeInt64ForKey("count"));
    if (coder.containsValueForKey("array")) {
        // The names must be known before decodeObjectForKey, which builds the chunk objects as it
        // goes through the array.
        for (const char* n : kChunkNames) coder.setClassForClassName(decodeChunk, n);
        platform::Value chunks = coder.decodeObjectForKey("array");
        if (coder.failed()) return nullptr;
        if (!chunks.isArray()) {
            coder.failWithReason("row-id list chunks are not an array");
            return nullptr;
        }
        list->changing().reserve(chunks.array().size());
        for (const platform::Value& v : chunks.array()) {
            auto c = v.objectAs<ZbRidArrayObject>();
            if (!c) {
                coder.failWithReason("row-id list holds something other than chunks");
                return nullptr;
            }
            list->changing().push_back(c->chunk);
        }
    }
    // Set before normaliseChunks, which marks it unknown if it differs from the sum of the chunks.
    // The chunks were added in stored order, so sorting is left to that call as well.
    list->m_ridCount = count;
    list->normaliseChunks();
    return list;
}

// Has to run before lists are decoded through this coder. Both lambdas turn a nullptr list into a
// null Value, whether or not the coder has failed.
void ZbRidList::mapArchiveClassNames(platform::KeyedUnarchiver& coder) {
    for (const char* n : kListNames) {
        coder.setClassForClassName(
            [](platform::KeyedUnarchiver& u) -> platform::Value {
                auto l = ZbRidList::initWithCoder(u);
                return l ? platform::Value(l) : platform::Value();
            },
            n);
    }
    for (const char* n : kLockedNames) {
        coder.setClassForClassName(
            [](platform::KeyedUnarchiver& u) -> platform::Value {
                auto l = ZbLockedRidList::initWithCoder(u);
                return l ? platform::Value(l) : platform::Value();
            },
            n);
    }
    for (const char* n : kChunkNames) coder.setClassForClassName(decodeChunk, n);
}

}  // namespace VEMB_PRISMARA_
