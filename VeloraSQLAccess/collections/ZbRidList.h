#pragma once
// A set of 64-bit row ids: an ascending array of 1024-id bitmap chunks.
//
// The currency in which query results, indexes and caches exchange row ids.
// Not thread-safe; ZbLockedRidList is the form several threads may share.
//
// How the locked form fits in: the operations that take a lock in the locked
// form are virtual (one virtual call per operation, never per chunk). An
// operation that reads another list (the argument of a set operation, the list
// of an iterator) brackets its reading with that list's lock()/unlock() and
// reads storage(), the plain list that really holds the ids; both are plain
// inline calls, so the argument costs no virtual call at all.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "IndexSet.h"
#include "KeyedArchiver.h"
#include "KeyedUnarchiver.h"
#include "SpinLock.h"
#include "Value.h"
#include "ZbRidArray.h"
#include "ZbRidChunks.h"

inline namespace VEMB_PRISMARA_ {

class ZbRidList : public platform::Object, public platform::KeyedArchiving {
public:
    ZbRidList();
    ZbRidList(const ZbRidList&) = delete;
    ZbRidList& operator=(const ZbRidList&) = delete;
    ~ZbRidList() override;

    // A copy of a row-id list (a locked one yields a plain copy of its
    // contents), every index of an index set, or the unsigned value of every
    // element of an array, set or dictionary (its keys), locked ones read
    // through one snapshot; null gives an empty list.
    static std::shared_ptr<ZbRidList> listFromNumbers(const platform::Value& numbers);

    // Stored forms. initWithData: nullptr data gives an empty list; a version
    // other than 1, or bytes that end early or are malformed, give nullptr.
    static std::shared_ptr<ZbRidList> initWithData(const platform::Data* data);
    virtual platform::Data encodeAsData() const;

    // Membership.
    virtual bool isSet(uint64_t rid) const;
    virtual bool setRid(uint64_t rid);
    virtual bool clearRid(uint64_t rid);
    // Lowest and highest row id; 0 for an empty list (0 is a valid id: test isEmpty first).
    virtual uint64_t firstRid() const;
    virtual uint64_t lastRid() const;
    virtual uint64_t count() const;
    virtual bool isEmpty() const;
    virtual void empty();

    // In-place set algebra; nullptr as in the operand tables. A list combined
    // with itself: union and intersection change nothing, difference empties.
    virtual void orRids(const ZbRidList* other);
    virtual void andRids(const ZbRidList* other);
    virtual void diffRids(const ZbRidList* other);
    // The same with a row-id list or a collection of numbers (as listFromNumbers takes them).
    virtual void orNumbers(const platform::Value& numbers);
    virtual void andNumbers(const platform::Value& numbers);
    virtual void diffNumbers(const platform::Value& numbers);

    virtual bool isSubsetOf(const ZbRidList* other) const;
    virtual bool overlapsWith(const ZbRidList* other) const;
    // Same row ids; count fields are not compared.
    bool isEqual(const platform::Object& other) const override;
    size_t hash() const override;
    bool isRidList() const override { return true; }

    void setRidsUsingIndexSet(const platform::IndexSet& indexes);
    // Decimal row ids separated by ","; a piece without a leading number counts as 0.
    virtual void setRidsUsingList(std::string_view text);

    virtual platform::ValueSet asSetOfNumbers() const;
    virtual platform::Array asArrayOfNumbers() const;
    virtual std::shared_ptr<platform::IndexSet> asIndexSet() const;
    virtual std::string asCommaSeparatedString() const;
    // Row ids as numbers grouped into arrays of whole chunks, each at most
    // max(limit, 1024) long; the result may end with an empty array.
    virtual platform::Array asArrayOfLimitedArraysOfNumbers(uint64_t limit) const;

    // Takes the lowest n row ids out of the list and answers them.
    virtual std::shared_ptr<ZbRidList> extractBatch(uint64_t n);
    virtual std::optional<ZbRidArray> firstRidArray() const;
    virtual std::optional<ZbRidArray> extractFirstRidArray();
    virtual std::optional<ZbRidArray> extractLastRidArray();
    // Adds a whole chunk; nothing when a chunk already covers its start.
    virtual void _addArray(const ZbRidArray* chunk);

    std::string description() const override;

    // Keyed-archive form: the blob under "data". The decoder also reads the
    // older form, "count" and an "array" of archived chunks.
    std::vector<std::string> classHierarchyForArchiver() const override;
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    // Nothing when the archived list cannot be read (the coder then failed),
    // or when its blob has another version than 1 (the coder goes on).
    static std::shared_ptr<ZbRidList> initWithCoder(platform::KeyedUnarchiver& coder);
    // Maps the archived class names of lists and chunks to their decoders on
    // one unarchiver (the allow-list of what stored archives may hold).
    static void mapArchiveClassNames(platform::KeyedUnarchiver& coder);

    // A new plain list with the same count field and chunks; dirty flag clear.
    virtual std::shared_ptr<ZbRidList> copy() const;

    // Accessors that take no lock: read them between lock() and unlock().
    // Only a locked list has a lock, which the analysis cannot follow.
    void lock() const NO_THREAD_SAFETY_ANALYSIS {
        if (m_guard) m_guard->lock();
    }
    void unlock() const NO_THREAD_SAFETY_ANALYSIS {
        if (m_guard) m_guard->unlock();
    }
    // The plain list that holds the ids: this list, or a locked list's inner list.
    const ZbRidList& storage() const { return *m_store; }
    std::span<const ZbRidArray> ridArrays() const { return m_store->m_ridArrays.span(); }
    uint64_t _arrayCount() const { return m_store->m_ridArrays.size(); }
    const ZbRidArray* _arrayAtIndex(uint64_t i) const {
        return i < m_store->m_ridArrays.size() ? &m_store->m_ridArrays[i] : nullptr;
    }
    uint64_t _findOffset(uint64_t rid) const { return m_store->findOffset(rid); }
    uint64_t _findOffsetFromLowToHigh(uint64_t rid, uint64_t low, uint64_t high) const {
        return m_store->findOffsetFromLowToHigh(rid, low, high);
    }

    // The wrapper's flag, or a locked list's inner flag. Atomic: savers read
    // a shared list's flag without its lock while other threads change it.
    bool isDirty() const {
        return m_isDirty.load(std::memory_order_relaxed) || (m_store != this && m_store->m_isDirty.load(std::memory_order_relaxed));
    }
    void setIsDirty(bool dirty) { m_isDirty.store(dirty, std::memory_order_relaxed); }

    // Calls f(rid) for every row id in ascending order, holding the list's
    // lock: f must not call into this list.
    template <class F>
    void forEachRid(F&& f) const {
        lock();
        struct Unlock {
            const ZbRidList* l;
            ~Unlock() { l->unlock(); }
        } u{this};
        for (const ZbRidArray& c : ridArrays()) c.forEachRid(f);
    }

protected:
    // Set by the locked form: its spin lock and its inner list.
    void attachStorage(platform::SpinLock* guard, ZbRidList* store) {
        m_guard = guard;
        m_store = store;
    }
    // Replaces the contents by those of a plain list (its count field and chunks).
    void assignFrom(const ZbRidList& plain);

private:
    friend class ZbRidIter;
    friend class ZbLockedRidList;

    mutable uint64_t m_ridCount = 0;
    ZbRidChunks m_ridArrays;
    mutable uint64_t m_lastOffsetFoundAt = 0;
    // Moves with every change of the chunks, so that a cursor can keep what it
    // read of them while the list stands still.
    uint64_t m_changeCount = 0;
    std::atomic<bool> m_isDirty{false};
    platform::SpinLock* m_guard = nullptr;
    ZbRidList* m_store = this;

    bool countKnown() const { return m_ridCount != ZbRidCountUnknown; }
    // The chunks, for a change.
    ZbRidChunks& changing() {
        ++m_changeCount;
        return m_ridArrays;
    }
    uint64_t findOffset(uint64_t rid) const;
    uint64_t findOffsetFromLowToHigh(uint64_t rid, uint64_t low, uint64_t high) const;
    void rememberOffset(uint64_t i) const;
    // Index of the first chunk from `from` on that does not lie below rid.
    static size_t gallop(const ZbRidChunks& c, size_t from, uint64_t rid);

    void orImpl(const ZbRidList& s);
    void andImpl(const ZbRidList& s);
    void diffImpl(const ZbRidList& s);
    bool overlapsImpl(const ZbRidList& s) const;
    bool subsetImpl(const ZbRidList& s) const;
    bool equalImpl(const ZbRidList& s) const;
    void setSortedRids(const platform::Value& numbers);

public:
    // Reads a rid-list blob into an empty list; false when the bytes are not
    // one. Chunks out of order, overlapping, unaligned or empty are merged
    // into sound form, and counts that disagree with the bits become unknown.
    bool readBlob(const uint8_t* p, size_t n);
    // Makes the chunks ascending, aligned, disjoint and non-empty when they
    // are not (stored forms); counts become unknown when anything changed.
    void normaliseChunks();
};

using ZbRidListPtr = std::shared_ptr<ZbRidList>;

}  // namespace VEMB_PRISMARA_
