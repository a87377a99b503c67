#pragma once
// The chunk array of a row-id list: chunks stored inline and contiguous, with
// room kept at the front so that taking chunks off the front (batches,
// extractFirstRidArray) costs nothing and inserting near the front moves only
// the shorter side.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>

#include "ZbRidArray.h"

inline namespace VEMB_PRISMARA_ {

class ZbRidChunks {
public:
    ZbRidChunks() = default;
    ZbRidChunks(const ZbRidChunks& o) { assign(o.data(), o.m_size); }
    ZbRidChunks(ZbRidChunks&& o) noexcept { swap(o); }
    ZbRidChunks& operator=(const ZbRidChunks& o) {
        if (this != &o) assign(o.data(), o.m_size);
        return *this;
    }
    ZbRidChunks& operator=(ZbRidChunks&& o) noexcept {
        swap(o);
        return *this;
    }
    ~ZbRidChunks() { std::free(m_buf); }

    void swap(ZbRidChunks& o) noexcept {
        std::swap(m_buf, o.m_buf);
        std::swap(m_head, o.m_head);
        std::swap(m_size, o.m_size);
        std::swap(m_cap, o.m_cap);
    }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    ZbRidArray* data() { return m_buf + m_head; }
    const ZbRidArray* data() const { return m_buf + m_head; }
    ZbRidArray& operator[](size_t i) { return m_buf[m_head + i]; }
    const ZbRidArray& operator[](size_t i) const { return m_buf[m_head + i]; }
    ZbRidArray& front() { return m_buf[m_head]; }
    ZbRidArray& back() { return m_buf[m_head + m_size - 1]; }
    const ZbRidArray& back() const { return m_buf[m_head + m_size - 1]; }
    std::span<const ZbRidArray> span() const { return {data(), m_size}; }

    void assign(const ZbRidArray* src, size_t n) {
        m_head = 0;
        m_size = 0;
        if (n > m_cap) reallocate(n);
        if (n) std::memcpy(m_buf, src, n * sizeof(ZbRidArray));
        m_size = n;
    }

    // Room for n chunks from the current head on.
    void reserve(size_t n) {
        if (m_head + n <= m_cap) return;
        if (n <= m_cap) {
            compact();
            return;
        }
        reallocate(n < 2 * m_size ? 2 * m_size : n);
    }

    void push_back(const ZbRidArray& c) {
        if (m_head + m_size == m_cap) makeRoomAtBack();
        m_buf[m_head + m_size++] = c;
    }

    void insert(size_t i, const ZbRidArray& c) {
        if (i == m_size) {
            push_back(c);
            return;
        }
        if (m_head > 0 && i < m_size / 2) {
            // Move the front part down into the spare room.
            std::memmove(m_buf + m_head - 1, m_buf + m_head, i * sizeof(ZbRidArray));
            --m_head;
        } else {
            if (m_head + m_size == m_cap) makeRoomAtBack();
            std::memmove(m_buf + m_head + i + 1, m_buf + m_head + i, (m_size - i) * sizeof(ZbRidArray));
        }
        m_buf[m_head + i] = c;
        ++m_size;
    }

    void erase(size_t i) { eraseRange(i, i + 1); }
    void eraseRange(size_t from, size_t to) {
        size_t n = to - from;
        if (!n) return;
        if (from == 0) {
            m_head += n;
        } else if (to == m_size) {
            // nothing to move
        } else if (from < m_size - to) {
            std::memmove(m_buf + m_head + n, m_buf + m_head, from * sizeof(ZbRidArray));
            m_head += n;
        } else {
            std::memmove(m_buf + m_head + from, m_buf + m_head + to, (m_size - to) * sizeof(ZbRidArray));
        }
        m_size -= n;
        if (!m_size) m_head = 0;
    }
    void pop_front() { eraseRange(0, 1); }
    void pop_back() { eraseRange(m_size - 1, m_size); }
    void truncate(size_t n) {
        if (n < m_size) eraseRange(n, m_size);
    }
    void clear() {
        m_size = 0;
        m_head = 0;
    }
    // Grows the size by n chunks at the back, left uninitialised for the caller.
    void growBy(size_t n) {
        reserve(m_size + n);
        m_size += n;
    }

private:
    ZbRidArray* m_buf = nullptr;
    size_t m_head = 0;
    size_t m_size = 0;
    size_t m_cap = 0;

    void compact() {
        if (m_head) {
            std::memmove(m_buf, m_buf + m_head, m_size * sizeof(ZbRidArray));
            m_head = 0;
        }
    }
    void makeRoomAtBack() {
        // Reuse the spare front room when it is at least as large as the content.
        if (m_head && m_head >= m_size) {
            compact();
            return;
        }
        reallocate(m_size < 2 ? 4 : 2 * m_size);
    }
    void reallocate(size_t cap) {
        if (cap < 4) cap = 4;
        auto* nb = static_cast<ZbRidArray*>(std::malloc(cap * sizeof(ZbRidArray)));
        if (!nb) throw std::bad_alloc();
        if (m_size) std::memcpy(nb, m_buf + m_head, m_size * sizeof(ZbRidArray));
        std::free(m_buf);
        m_buf = nb;
        m_head = 0;
        m_cap = cap;
    }
};

}  // namespace VEMB_PRISMARA_
