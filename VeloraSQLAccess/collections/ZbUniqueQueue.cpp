/*
 * Additions record a value in the set and append it to one of two vectors, the front one being a
 * stack and the back one in arrival order. Popping takes from the end of the front vector and
 * refills it from the back vector when it runs out. Most removals touch just the set, so an entry
 * in a vector counts only if its value can still be erased from the set when it comes up.
 */
#include "ZbUniqueQueue.h"

#include <cstdio>

#include "ZbLockedSnapshot.h"
#include "ZbRidList.h"

inline namespace VEMB_PRISMARA_ {

ZbUniqueQueue::ZbUniqueQueue(size_t capacity) {
    m_front.reserve(capacity);
    m_back.reserve(capacity);
}

void ZbUniqueQueue::addAtEnd(const Value& object) {
    if (object.isNull() || !m_inQueue.insert(object)) return;
    m_back.push_back(object);
}

void ZbUniqueQueue::addToFront(const Value& object) {
    // The insert result is ignored on purpose: an object already queued needs a second entry here
    // to come out first. With A, B queued, adding B to the front pops B, then A; the older B entry
    // no longer matches the set.
    if (object.isNull()) return;
    m_inQueue.insert(object);
    m_front.push_back(object);
}

void ZbUniqueQueue::addObjects(const Value& given, std::vector<Value>& to) {
    const Value objects = zbLockedSnapshot(given);
    if (objects.isSet()) {
        for (const Value& v : objects.set()) {
            m_inQueue.insert(v);
            to.push_back(v);
        }
    } else if (objects.kind() == Value::Kind::RidList) {
        if (auto list = objects.objectAs<ZbRidList>()) {
            list->forEachRid([&](uint64_t rid) {
                Value n(static_cast<unsigned long long>(rid));
                m_inQueue.insert(n);
                to.push_back(n);
            });
        }
    } else if (objects.isArray()) {
        for (const Value& v : objects.array()) {
            // popFrontObject answers null for an empty queue, so a queued null would end
            // grabAllObjects early.
            if (v.isNull()) continue;
            m_inQueue.insert(v);
            to.push_back(v);
        }
    }
}

void ZbUniqueQueue::addObjectsToEnd(const Value& objects) { addObjects(objects, m_back); }

void ZbUniqueQueue::addObjectsToFront(const Value& objects) { addObjects(objects, m_front); }

platform::Value ZbUniqueQueue::popFrontObject() {
    while (!m_inQueue.empty()) {
        // Reversing keeps arrival order: back A, B, C becomes front C, B, A, whose last element is
        // A.
        if (m_front.empty() && !m_back.empty()) {
            m_front.assign(m_back.rbegin(), m_back.rend());
            m_back.clear();
        }
        if (m_front.empty()) break;  // cannot happen while the set holds what the arrays held
        Value object = std::move(m_front.back());
        m_front.pop_back();
        // The erase fails for a leftover entry, and the loop goes on to the next one.
        if (m_inQueue.erase(object)) return object;
    }
    return Value();
}

platform::Array ZbUniqueQueue::grabAllObjects() {
    platform::Array all;
    all.reserve(m_inQueue.size());
    for (Value v = popFrontObject(); !v.isNull(); v = popFrontObject()) all.push_back(std::move(v));
    return all;
}

void ZbUniqueQueue::removeObject(const Value& object) {
    if (object.isNull()) return;
    m_inQueue.erase(object);
}

void ZbUniqueQueue::removeObjects(const Value& given) {
    const Value objects = zbLockedSnapshot(given);
    if (objects.isSet()) {
        for (const Value& v : objects.set()) m_inQueue.erase(v);
    } else if (objects.kind() == Value::Kind::RidList) {
        if (auto list = objects.objectAs<ZbRidList>())
            list->forEachRid([&](uint64_t rid) { m_inQueue.erase(Value(static_cast<unsigned long long>(rid))); });
    } else if (objects.isArray()) {
        for (const Value& v : objects.array()) m_inQueue.erase(v);
    } else {
        return;
    }
    // With the set empty, whatever the vectors still hold is leftover and can be dropped at once.
    if (m_inQueue.empty()) {
        m_front.clear();
        m_back.clear();
    }
}

void ZbUniqueQueue::removeAllObjects() {
    m_inQueue.clear();
    m_front.clear();
    m_back.clear();
}

std::string ZbUniqueQueue::description() const {
    char head[64];
    std::snprintf(head, sizeof head, "ZbUniqueQueue<%p>: (\n", static_cast<const void*>(this));
    std::string out = head;
    // Walks the stack from its end, so the text follows pop order.
    for (auto it = m_front.rbegin(); it != m_front.rend(); ++it)
        if (m_inQueue.contains(*it)) out += it->description() + "; ";
    for (const Value& v : m_back)
        if (m_inQueue.contains(v)) out += v.description() + "; ";
    out += ")";
    return out;
}

}  // namespace VEMB_PRISMARA_
