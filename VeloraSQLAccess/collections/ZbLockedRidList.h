#pragma once
// A row-id list that several threads may use at once: every operation runs on
// an inner plain list of its own while holding one spin lock.
//
// The lock is not re-entrant. A locked list combined with itself is answered
// without taking it twice. When a locked list is the receiver of a set
// operation and another locked list the argument, the receiver's lock is
// taken first, then the argument's: combine shared lists in one direction
// only, or two threads combining the same two lists crosswise wait for ever.

#include <memory>
#include <mutex>

#include "SpinLock.h"
#include "ZbRidList.h"

inline namespace VEMB_PRISMARA_ {

class ZbLockedRidList : public ZbRidList {
public:
    ZbLockedRidList();
    // initWithRidList: the inner list is a copy of the given one (a plain
    // snapshot of a locked one); an empty list for nullptr.
    explicit ZbLockedRidList(const ZbRidList* list);

    platform::Data encodeAsData() const override;

    bool isSet(uint64_t rid) const override;
    bool setRid(uint64_t rid) override;
    bool clearRid(uint64_t rid) override;
    uint64_t firstRid() const override;
    uint64_t lastRid() const override;
    uint64_t count() const override;
    bool isEmpty() const override;
    void empty() override;

    void orRids(const ZbRidList* other) override;
    void andRids(const ZbRidList* other) override;
    void diffRids(const ZbRidList* other) override;
    void orNumbers(const platform::Value& numbers) override;
    void andNumbers(const platform::Value& numbers) override;
    void diffNumbers(const platform::Value& numbers) override;

    bool isSubsetOf(const ZbRidList* other) const override;
    bool overlapsWith(const ZbRidList* other) const override;
    bool isEqual(const platform::Object& other) const override;
    size_t hash() const override;

    void setRidsUsingList(std::string_view text) override;

    platform::ValueSet asSetOfNumbers() const override;
    platform::Array asArrayOfNumbers() const override;
    std::shared_ptr<platform::IndexSet> asIndexSet() const override;
    std::string asCommaSeparatedString() const override;
    platform::Array asArrayOfLimitedArraysOfNumbers(uint64_t limit) const override;

    std::shared_ptr<ZbRidList> extractBatch(uint64_t n) override;
    std::optional<ZbRidArray> firstRidArray() const override;
    std::optional<ZbRidArray> extractFirstRidArray() override;
    std::optional<ZbRidArray> extractLastRidArray() override;
    void _addArray(const ZbRidArray* chunk) override;

    std::string description() const override;
    std::vector<std::string> classHierarchyForArchiver() const override;
    // The inner list's keyed form; nothing (never a locked list without an
    // inner list) when it cannot be read or has another blob version.
    static std::shared_ptr<ZbLockedRidList> initWithCoder(platform::KeyedUnarchiver& coder);
    // A plain snapshot of the contents, which later changes do not reach.
    std::shared_ptr<ZbRidList> copy() const override;

private:
    using Guard = std::lock_guard<platform::SpinLock>;
    mutable platform::SpinLock _spinlock;
    std::unique_ptr<ZbRidList> _ridList;
};

}  // namespace VEMB_PRISMARA_
