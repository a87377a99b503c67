#pragma once
// A first-in-first-out queue that holds each object at most once and can also
// take objects at its front. The set is the only record that counts: the two
// arrays may keep entries that were removed or taken out through the other
// end; they are skipped when they come up, which keeps removal cheap.
// No lock: one thread at a time.

#include <cstddef>
#include <string>
#include <vector>

#include "Value.h"

inline namespace VEMB_PRISMARA_ {

class ZbUniqueQueue : public platform::Object {
public:
    using Value = platform::Value;

    ZbUniqueQueue() : ZbUniqueQueue(0) {}
    explicit ZbUniqueQueue(size_t capacity);

    // Null, or an object already queued: nothing.
    void addAtEnd(const Value& object);
    // Comes out next; an object already queued moves to the front.
    void addToFront(const Value& object);
    // A set, a row-id list (ids as unsigned numbers, ascending) or an array,
    // a locked set or array through its snapshot; anything else does nothing.
    // Objects already queued are not looked for.
    void addObjectsToEnd(const Value& objects);
    // As above onto the front: an array's last element comes out first.
    void addObjectsToFront(const Value& objects);

    // The next object, taken out; null when empty.
    Value popFrontObject();
    // Every object in pop order; leaves the queue empty.
    platform::Array grabAllObjects();

    void removeObject(const Value& object);
    // Every object of a set, row-id list or array (locked ones included).
    void removeObjects(const Value& objects);
    bool containsObject(const Value& object) const { return !object.isNull() && m_inQueue.contains(object); }
    size_t count() const { return m_inQueue.size(); }
    void removeAllObjects();
    std::string description() const override;

private:
    void addObjects(const Value& objects, std::vector<Value>& to);

    platform::ValueSet m_inQueue;
    std::vector<Value> m_front;  // a stack: the last element is the next out
    std::vector<Value> m_back;   // behind the front, oldest first
};

}  // namespace VEMB_PRISMARA_
