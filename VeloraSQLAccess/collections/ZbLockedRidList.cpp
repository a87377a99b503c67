/*
 * Wraps a plain row-id list so that an operation takes the spin lock, runs the plain
 * implementation on the inner list and unlocks on return. The constructors create the inner list
 * and hand its address, with the lock's, to the base class. Operations taking another list first
 * test for the list itself, since one thread cannot take the lock twice. Number arguments either
 * go on to those list operations or become a plain snapshot before locking. A sequence of calls is
 * not one step: between isSet and setRid another thread may change the list.
 */
#include "ZbLockedRidList.h"

#include "ZbLockedSnapshot.h"

inline namespace VEMB_PRISMARA_ {

ZbLockedRidList::ZbLockedRidList() : _ridList(std::make_unique<ZbRidList>()) {
    // Both members are constructed only after the base class, so their addresses are passed here
    // and not through a base constructor. The inner list is later refilled but not replaced, which
    // keeps its address valid.
    attachStorage(&_spinlock, _ridList.get());
}

ZbLockedRidList::ZbLockedRidList(const ZbRidList* list) : _ridList(std::make_unique<ZbRidList>()) {
    if (list) {
        // Holding the source's lock across assignFrom makes the copy match one moment. This
        // object's own lock is not needed, as no other thread can reach it yet.
        list->lock();
        _ridList->assignFrom(list->storage());
        list->unlock();
    }
    attachStorage(&_spinlock, _ridList.get());
}

// Each forward calls the plain list's own implementation directly (no second
// virtual call).
#define ZB_LOCKED(expr)  \
    Guard g(_spinlock);  \
    return _ridList->ZbRidList::expr

// The return value is built before the guard is destroyed, so the whole encoding is worked out
// under the lock.
platform::Data ZbLockedRidList::encodeAsData() const { ZB_LOCKED(encodeAsData()); }
bool ZbLockedRidList::isSet(uint64_t rid) const { ZB_LOCKED(isSet(rid)); }
bool ZbLockedRidList::setRid(uint64_t rid) { ZB_LOCKED(setRid(rid)); }
bool ZbLockedRidList::clearRid(uint64_t rid) { ZB_LOCKED(clearRid(rid)); }
uint64_t ZbLockedRidList::firstRid() const { ZB_LOCKED(firstRid()); }
uint64_t ZbLockedRidList::lastRid() const { ZB_LOCKED(lastRid()); }
uint64_t ZbLockedRidList::count() const { ZB_LOCKED(count()); }
bool ZbLockedRidList::isEmpty() const { ZB_LOCKED(isEmpty()); }
void ZbLockedRidList::empty() { ZB_LOCKED(empty()); }

void ZbLockedRidList::orRids(const ZbRidList* other) {
    if (other == this) return;
    ZB_LOCKED(orRids(other));
}

void ZbLockedRidList::andRids(const ZbRidList* other) {
    if (other == this) return;
    ZB_LOCKED(andRids(other));
}

void ZbLockedRidList::diffRids(const ZbRidList* other) {
    if (other == this) {
        Guard g(_spinlock);
        // Uses the inner list under the one guard; this object's own isEmpty or empty would try to
        // take the held lock again and wait for ever.
        if (!_ridList->ZbRidList::isEmpty()) _ridList->ZbRidList::empty();
        return;
    }
    ZB_LOCKED(diffRids(other));
}

// A row-id list argument goes through the set operations above, which know
// the list itself when they see it. A locked collection's snapshot is taken
// before this list's lock, which is never held while another one is taken.
void ZbLockedRidList::orNumbers(const platform::Value& numbers) {
    // The temporary shared pointer lives until the call has returned, so the raw pointer stays
    // valid throughout.
    if (numbers.kind() == platform::Value::Kind::RidList) return orRids(numbers.objectAs<ZbRidList>().get());
    const platform::Value plain = zbLockedSnapshot(numbers);
    ZB_LOCKED(orNumbers(plain));
}

void ZbLockedRidList::andNumbers(const platform::Value& numbers) {
    if (numbers.kind() == platform::Value::Kind::RidList) return andRids(numbers.objectAs<ZbRidList>().get());
    const platform::Value plain = zbLockedSnapshot(numbers);
    ZB_LOCKED(andNumbers(plain));
}

void ZbLockedRidList::diffNumbers(const platform::Value& numbers) {
    if (numbers.kind() == platform::Value::Kind::RidList) return diffRids(numbers.objectAs<ZbRidList>().get());
    const platform::Value plain = zbLockedSnapshot(numbers);
    ZB_LOCKED(diffNumbers(plain));
}

bool ZbLockedRidList::isSubsetOf(const ZbRidList* other) const {
    if (other == this) return true;
    ZB_LOCKED(isSubsetOf(other));
}

bool ZbLockedRidList::overlapsWith(const ZbRidList* other) const {
    // isEmpty takes the lock itself, so none may be held here. A list holding just 5 overlaps
    // itself; an empty one does not.
    if (other == this) return !isEmpty();
    ZB_LOCKED(overlapsWith(other));
}

bool ZbLockedRidList::isEqual(const platform::Object& other) const {
    if (&other == this) return true;
    ZB_LOCKED(isEqual(other));
}

size_t ZbLockedRidList::hash() const { ZB_LOCKED(hash()); }
void ZbLockedRidList::setRidsUsingList(std::string_view text) { ZB_LOCKED(setRidsUsingList(text)); }
platform::ValueSet ZbLockedRidList::asSetOfNumbers() const { ZB_LOCKED(asSetOfNumbers()); }
platform::Array ZbLockedRidList::asArrayOfNumbers() const { ZB_LOCKED(asArrayOfNumbers()); }
std::shared_ptr<platform::IndexSet> ZbLockedRidList::asIndexSet() const { ZB_LOCKED(asIndexSet()); }
std::string ZbLockedRidList::asCommaSeparatedString() const { ZB_LOCKED(asCommaSeparatedString()); }
platform::Array ZbLockedRidList::asArrayOfLimitedArraysOfNumbers(uint64_t limit) const {
    ZB_LOCKED(asArrayOfLimitedArraysOfNumbers(limit));
}
std::shared_ptr<ZbRidList> ZbLockedRidList::extractBatch(uint64_t n) { ZB_LOCKED(extractBatch(n)); }
std::optional<ZbRidArray> ZbLockedRidList::firstRidArray() const { ZB_LOCKED(firstRidArray()); }
std::optional<ZbRidArray> ZbLockedRidList::extractFirstRidArray() { ZB_LOCKED(extractFirstRidArray()); }
std::optional<ZbRidArray> ZbLockedRidList::extractLastRidArray() { ZB_LOCKED(extractLastRidArray()); }
void ZbLockedRidList::_addArray(const ZbRidArray* chunk) { ZB_LOCKED(_addArray(chunk)); }
std::string ZbLockedRidList::description() const { ZB_LOCKED(description()); }
std::shared_ptr<ZbRidList> ZbLockedRidList::copy() const { ZB_LOCKED(copy()); }

#undef ZB_LOCKED

// Older readers that know only the plain list fall back along the chain.
std::vector<std::string> ZbLockedRidList::classHierarchyForArchiver() const {
    return {"ZbLockedRidList", "ZbRidList", "NSObject"};
}

std::shared_ptr<ZbLockedRidList> ZbLockedRidList::initWithCoder(platform::KeyedUnarchiver& coder) {
    std::shared_ptr<ZbRidList> inner = ZbRidList::initWithCoder(coder);
    if (!inner) return nullptr;
    auto l = std::make_shared<ZbLockedRidList>();
    // Fills the inner list in place, because the base class already holds its address. No lock is
    // needed while l is still local.
    l->_ridList->assignFrom(*inner);
    return l;
}

}  // namespace VEMB_PRISMARA_
