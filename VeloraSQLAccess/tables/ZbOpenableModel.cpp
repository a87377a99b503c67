/*
 * Collects change bits on a model while it is open and gives them up in one go when the open state
 * ends. Opening needs a persisted model whose entity supports it; closing goes through that
 * entity.
 */
#include "ZbOpenableModel.h"

#include "ZbEntity.h"

inline namespace VEMB_PRISMARA_ {

const platform::ClassDescriptor& ZbOpenableModel::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<ZbOpenableModel>("ZbOpenableModel", &ZbUuidModel::staticClass()).getter<&ZbOpenableModel::isOpen>("isOpen").build();
    return d;
}

void ZbOpenableModel::includeInOpenChanges(uint64_t mask) {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    _openChangesMask |= mask;
}

uint64_t ZbOpenableModel::setToClosed() {
    if (!isOpen()) return 0;
    std::lock_guard<platform::SpinLock> g(_spinlock);
    // Tested again under the lock: of two threads ending the open state together, one gets the
    // mask and the other 0.
    if (!(_flags.load() & kZbModelOpen)) return 0;
    uint64_t mask = _openChangesMask;
    _openChangesMask = 0;
    _flags.fetch_and(~static_cast<uint32_t>(kZbModelOpen));
    return mask;
}

void ZbOpenableModel::open() {
    auto e = databaseEntity();
    if (isOpen() || !isPersisted() || !e || !e->supportsOpenClose()) return;
    setIsOpen(true);
}

void ZbOpenableModel::close() {
    if (!isOpen()) return;
    if (auto e = databaseEntity()) e->updateModel(*this);
}

}  // namespace VEMB_PRISMARA_
