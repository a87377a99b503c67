#pragma once
// A hash index over the positions of a dense array that its owner keeps:
// open addressing with linear probing, one 8-byte slot per position (the
// position and its 32-bit hash), removal by shifting back, so there are no
// tombstones and no allocation per element. The owner confirms a candidate
// against its own element; the index never sees the keys.

#include <cstddef>
#include <cstdint>
#include <vector>

inline namespace VEMB_PRISMARA_ {

class ZbDenseIndex {
public:
    static constexpr uint32_t kNone = UINT32_MAX;

    // Room for `count` positions without growing; never shrinks.
    void reserve(size_t count) {
        size_t want = capacityFor(count);
        if (want > m_slots.size()) rebuild(want);
    }
    // Drops every position and the room with them.
    void clear() {
        m_slots = {};
        m_count = 0;
    }
    size_t count() const { return m_count; }

    // The first position with this hash that `match(position)` accepts.
    template <class Match>
    uint32_t find(uint32_t hash, Match&& match) const {
        if (m_slots.empty()) return kNone;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& s = m_slots[i];
            if (s.position == kNone) return kNone;
            if (s.hash == hash && match(s.position)) return s.position;
        }
    }
    // find, and where nothing matches, `position` added in the slot the probe
    // ended at (kNone answered): one probe for both.
    template <class Match>
    uint32_t findOrInsert(uint32_t hash, uint32_t position, Match&& match) {
        if (capacityFor(m_count + 1) > m_slots.size()) rebuild(capacityFor(m_count + 1));
        const size_t mask = m_slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& s = m_slots[i];
            if (s.position == kNone) {
                s = Slot{position, hash};
                ++m_count;
                return kNone;
            }
            if (s.hash == hash && match(s.position)) return s.position;
        }
    }
    // Adds a position; the owner has made sure its key is not there yet.
    void insert(uint32_t hash, uint32_t position) {
        if (capacityFor(m_count + 1) > m_slots.size()) rebuild(capacityFor(m_count + 1));
        place(hash, position);
        ++m_count;
    }
    // Takes out the slot of `position`, which has this hash.
    void erase(uint32_t hash, uint32_t position) {
        size_t i = slotOf(hash, position);
        if (i == SIZE_MAX) return;
        const size_t mask = m_slots.size() - 1;
        // Shift later members of the run back so that no probe stops short.
        for (size_t j = (i + 1) & mask;; j = (j + 1) & mask) {
            Slot& s = m_slots[j];
            if (s.position == kNone) break;
            const size_t home = s.hash & mask;
            // s may fill the hole at i when its home is not in (i, j].
            if (((j - home) & mask) >= ((j - i) & mask)) {
                m_slots[i] = s;
                i = j;
            }
        }
        m_slots[i] = Slot{};
        --m_count;
    }
    // The owner moved the element at `from` (with this hash) to `to`.
    void move(uint32_t hash, uint32_t from, uint32_t to) {
        size_t i = slotOf(hash, from);
        if (i != SIZE_MAX) m_slots[i].position = to;
    }

private:
    struct Slot {
        uint32_t position = kNone;
        uint32_t hash = 0;
    };

    // A power of two that keeps the load at most three quarters.
    static size_t capacityFor(size_t count) {
        if (count == 0) return 0;
        size_t c = 8;
        while (c * 3 < count * 4) c *= 2;
        return c;
    }
    size_t slotOf(uint32_t hash, uint32_t position) const {
        if (m_slots.empty()) return SIZE_MAX;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& s = m_slots[i];
            if (s.position == kNone) return SIZE_MAX;
            if (s.position == position) return i;
        }
    }
    void place(uint32_t hash, uint32_t position) {
        const size_t mask = m_slots.size() - 1;
        size_t i = hash & mask;
        while (m_slots[i].position != kNone) i = (i + 1) & mask;
        m_slots[i] = Slot{position, hash};
    }
    void rebuild(size_t capacity) {
        std::vector<Slot> old(capacity);
        old.swap(m_slots);
        for (const Slot& s : old) {
            if (s.position != kNone) place(s.hash, s.position);
        }
    }

    std::vector<Slot> m_slots;
    size_t m_count = 0;
};

// Spreads sequential row ids over the index.
inline uint32_t zbHashId(uint64_t id) {
    id ^= id >> 33;
    id *= 0xff51afd7ed558ccdULL;
    id ^= id >> 33;
    return static_cast<uint32_t>(id);
}

}  // namespace VEMB_PRISMARA_
