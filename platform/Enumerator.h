#pragma once
// A one-way walk over a fixed list of values (the platform's object enumerator).
// The list is a snapshot: changes of the collection it came from do not reach it.

#include <cstddef>
#include <memory>

#include "Value.h"

namespace platform {

class Enumerator {
public:
    explicit Enumerator(std::shared_ptr<const Array> items, bool reverse = false)
        : m_items(items ? std::move(items) : std::make_shared<const Array>()), m_reverse(reverse) {}

    // The next value, or the null value past the end.
    Value nextObject() {
        if (m_next >= m_items->size()) return Value();
        size_t i = m_reverse ? m_items->size() - 1 - m_next : m_next;
        ++m_next;
        return (*m_items)[i];
    }
    // What is left, in walking order.
    Array allObjects() {
        Array rest;
        while (m_next < m_items->size()) rest.push_back(nextObject());
        return rest;
    }

private:
    std::shared_ptr<const Array> m_items;
    size_t m_next = 0;
    bool m_reverse;
};

}  // namespace platform
