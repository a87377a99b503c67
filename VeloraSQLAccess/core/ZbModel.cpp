/*
 * Gives a row object its id, its state flags and its link to the entity that owns it, and routes
 * reads, writes, persisting and deletion through that entity. Methods take their own reference to
 * the entity first, so it stays alive during the call even if another thread unlinks the model.
 * Without a link, field reads answer empty and writes reach no database. The link is one atomic
 * word with a lock bit guarding the owning reference beside it. Persisting and deleting also keep
 * the entity's row id indexes and its list of all ids in step.
 */
#include "ZbModel.h"

#include <thread>

#include "ZbAddress.h"
#include "ZbDatabase.h"
#include "ZbEntity.h"
#include "ZbRidIndex.h"
#include "ZbRidList.h"
#include "ZbUuidKey.h"

inline namespace VEMB_PRISMARA_ {

using platform::Value;

// The local static runs the builder once, at the first call, even when several threads arrive
// together.
const platform::ClassDescriptor& ZbModel::staticClass() {
    static const platform::ClassDescriptor& d = platform::ClassBuilder<ZbModel>("ZbModel", &platform::Object::staticClass())
                                                    .getter<&ZbModel::modelIdAsNumber>("modelIdAsNumber")
                                                    .getter<&ZbModel::modelId>("modelId")
                                                    .getter<&ZbModel::isDeleted>("isDeleted")
                                                    .getter<&ZbModel::isPersisted>("isPersisted")
                                                    .build();
    return d;
}

ZbModel::ZbModel() = default;

ZbModel::~ZbModel() = default;

// The link must come first: setNotifyOfChanges() reaches the database through it to ask about the
// vault. A null modelId draws a fresh id from the entity, which therefore must not be null.
void ZbModel::initWithModelIdForEntity(const Value& modelId, const std::shared_ptr<ZbEntity>& entity) {
    setDatabaseEntity(entity);
    uint64_t id = modelId.isNull() ? entity->nextModelId() : modelId.unsignedLongLongValue();
    _modelId.store(id, std::memory_order_release);
    setNotifyOfChanges(true);
}

void ZbModel::beginRowFill(uint64_t modelId, std::shared_ptr<ZbEntity> entity, bool vault) {
    // Nobody else sees the model yet: plain stores, published with the model.
    _entityOwner = std::move(entity);
    _entityLink.store(reinterpret_cast<uintptr_t>(_entityOwner.get()), std::memory_order_relaxed);
    _modelId.store(modelId, std::memory_order_relaxed);
    // Replaces the whole flag word, so flags set earlier are gone. While kFilling is set,
    // setModelFlagToForFlag() takes its path without the lock.
    _flags.store(kFilling | kZbModelPersisted | (vault ? 0u : uint32_t{kZbModelNotifyOfChanges}), std::memory_order_relaxed);
}

// A null database means the default one for the class. That default may itself be noDatabase(),
// hence the second test.
std::shared_ptr<ZbEntity> ZbModel::entityForClassInDatabase(const ZbModelClass& modelClass, std::shared_ptr<ZbDatabase> database) {
    if (database == ZbDatabase::noDatabase()) return nullptr;
    if (!database) database = ZbDatabase::defaultDatabaseForModelClass(modelClass);
    if (!database || database == ZbDatabase::noDatabase()) return nullptr;
    return database->entityForClass(&modelClass);
}

// ---- Entity link ----

// The lock bit is the address's low bit.
static_assert(alignof(ZbEntity) >= 2);

// Answers the word as it was without the lock bit. There is no separate unlock: the holder stores
// a word with the bit clear, as exchangeDatabaseEntity() does. An entity at 0x1000 reads 0x1001
// while locked. The weak exchange may fail without cause, so each round reloads the word and tries
// again; after 64 rounds the thread yields instead of spinning.
uintptr_t ZbModel::lockLink() const {
    uintptr_t word = _entityLink.load(std::memory_order_relaxed);
    for (unsigned spins = 0;; ++spins) {
        if (!(word & kLinkLocked) && _entityLink.compare_exchange_weak(word, word | kLinkLocked, std::memory_order_acquire, std::memory_order_relaxed)) {
            return word;
        }
        // Held for a reference copy or swap only.
        if (spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        } else {
            std::this_thread::yield();
        }
        word = _entityLink.load(std::memory_order_relaxed);
    }
}

std::shared_ptr<ZbEntity> ZbModel::exchangeDatabaseEntity(std::shared_ptr<ZbEntity> entity) {
    lockLink();
    // After the swap the parameter holds the former owner. It goes back to the caller, so that its
    // release, which may destroy the entity, happens after the lock bit is cleared.
    entity.swap(_entityOwner);
    // Publishes the new address and unlocks in one store, since an aligned address has the low bit
    // clear.
    _entityLink.store(reinterpret_cast<uintptr_t>(_entityOwner.get()), std::memory_order_release);
    return entity;
}

// ---- Flags ----

void ZbModel::setModelFlagToForFlag(bool value, uint32_t mask) {
    // A model being filled belongs to one thread, so a plain load and store lose no update.
    // Clearing mask 0x4 in 0x7 leaves 0x3.
    if (filling()) {
        uint32_t f = _flags.load(std::memory_order_relaxed);
        _flags.store(value ? (f | mask) : (f & ~mask), std::memory_order_relaxed);
        return;
    }
    std::lock_guard<platform::SpinLock> g(_spinlock);
    if (value) {
        _flags.fetch_or(mask, std::memory_order_acq_rel);
    } else {
        _flags.fetch_and(~mask, std::memory_order_acq_rel);
    }
}

bool ZbModel::setNotifyOfChanges(bool v) {
    // Asked before the lock is taken: the database is another object.
    bool vault = database()->isVault();
    bool previous = notifyOfChanges();
    // In a vault the flag ends up off whatever was asked. The answer is the former state, not
    // whether the request took effect.
    setModelFlagToForFlag(v && !vault, kZbModelNotifyOfChanges);
    return previous;
}

void ZbModel::setIsDeleted() {
    // Flagged before it leaves the cache, so whoever still holds the model afterwards finds it
    // marked as deleted.
    setModelFlagToForFlag(true, kZbModelDeleted);
    if (auto e = databaseEntity()) e->uncacheModel(*this);
}

// ---- Identity map ----

void ZbModel::uncache() {
    if (auto e = databaseEntity()) e->uncacheModel(*this);
}

// The 1 passed on stands for the flusher's reference. As ZbIdentityMap::removeIfHeldOnlyBy counts,
// map and flusher make a use count of 2, less 1 for the map leaves 1, and the model goes; one more
// holder makes it 2 and the model stays.
bool ZbModel::flushModel() {
    if (isDeleted() || !isPersisted()) return false;
    auto e = databaseEntity();
    if (!e) return false;
    // Only when held by nobody but the identity map and the flusher, tested
    // in the same locked step that takes it out.
    return e->uncacheModelIfHeldOnlyBy(*this, 1);
}

// ---- Lazy readers ----

std::optional<platform::Data> ZbModel::dataValueForField(const std::string& field) const {
    // The four readers share this guard, so an empty answer can also mean that the model is
    // unlinked, deleted or not yet persisted.
    auto e = databaseEntity();
    if (!isPersisted() || isDeleted() || !e) return std::nullopt;
    return e->dataValueForFieldForModelId(field, modelIdAsNumber());
}

std::optional<platform::Date> ZbModel::dateValueForField(const std::string& field) const {
    auto e = databaseEntity();
    if (!isPersisted() || isDeleted() || !e) return std::nullopt;
    return e->dateValueForFieldForModelId(field, modelIdAsNumber());
}

Value ZbModel::numberValueForField(const std::string& field) const {
    auto e = databaseEntity();
    if (!isPersisted() || isDeleted() || !e) return Value();
    return e->numberValueForFieldForModelId(field, modelIdAsNumber());
}

std::optional<std::string> ZbModel::stringValueForField(const std::string& field) const {
    auto e = databaseEntity();
    if (!isPersisted() || isDeleted() || !e) return std::nullopt;
    return e->stringValueForFieldForModelId(field, modelIdAsNumber());
}

// ---- Writes ----

bool ZbModel::databaseAcceptsWrites() const {
    std::shared_ptr<ZbDatabase> db = database();
    // An unlinked model yields noDatabase(), which counts as refusing writes.
    return db != ZbDatabase::noDatabase() && !db->readOnly();
}

void ZbModel::simpleWriteValueToFieldWithModDate(const Value& value, const std::string& field, std::optional<platform::Date> modDate) {
    std::shared_ptr<ZbEntity> e = databaseEntity();
    if (e && isPersisted() && !isDeleted() && databaseAcceptsWrites()) {
        // Mask 0 means write at once: either the model is not open or the entity has no change bit
        // for the field. Otherwise the change is only noted as open, and modDate is not used here.
        uint64_t mask = isOpen() ? e->changeMaskForField(field) : 0;
        if (mask != 0) {
            includeInOpenChanges(mask);
        } else {
            if (modDate) cacheModDate(modDate);
            e->writeValueToFieldForModelIdWithModDate(value, field, modelIdAsNumber(), modDate);
        }
        std::string name = field;
        // Indexes are looked up under the name in the field's definition, which may differ from
        // the one the caller used.
        if (auto def = e->fieldDefForField(field)) name = def->fieldName();
        // Runs on both paths, so the indexes follow an open change before it is written.
        for (const auto& index : e->ridIndexesForFieldName(name)) index->updateIndexForValueForFieldName(*this, value, name);
    }
    setWasRecentlyUsed(true);
}

// ---- Identity ----

void ZbModel::copyUuidTo(ZbUuidKey& key) const {
    // Without a uuid the key keeps what it held.
    if (auto u = uuid()) key.assign(*u);
}

bool ZbModel::isEqual(const platform::Object& other) const {
    if (this == &other) return true;
    const auto* m = dynamic_cast<const ZbModel*>(&other);
    if (!m) return false;
    if (m->modelId() != modelId()) return false;
    // Compares descriptor identity, so a model of a subclass does not equal one of its base class,
    // even with the same id.
    if (&m->classDescriptor() != &classDescriptor()) return false;
    if (m->database() != database()) return false;
    return m->isDeleted() == isDeleted();
}

// Uses only the id, which isEqual() requires to match, so equal models hash alike. The hash may
// change when a model without an id gets one.
size_t ZbModel::hash() const { return modelIdAsNumber().hash(); }

void ZbModel::setModelId(uint64_t modelId) {
    uint64_t none = 0;
    // Only a model whose id is still 0 takes the new one: after 7, a call with 9 leaves 7, and the
    // caller is not told.
    _modelId.compare_exchange_strong(none, modelId, std::memory_order_acq_rel);
}

Value ZbModel::modelIdAsNumber() const {
    uint64_t id = modelId();
    // Id 0 stands for no id and becomes a null value, not the number 0.
    return id ? Value(static_cast<unsigned long long>(id)) : Value();
}

std::shared_ptr<ZbAddress> ZbModel::address() const {
    return std::make_shared<ZbAddress>(database()->uuid(), modelIdAsNumber());
}

std::string ZbModel::description() const {
    const char* status = nullptr;
    // The first match wins: a deleted model that is also unlinked shows as deleted.
    if (isDeleted()) {
        status = "(DELETED)";
    } else if (database() == ZbDatabase::noDatabase()) {
        status = "(UNCACHED - or DATABASE CLOSED)";
    } else if (!isPersisted()) {
        status = "(NOT PERSISTED)";
    }
    std::string out = "<" + classDescriptor().name() + ": " + platform::addressText(this) + " > modelId = " + modelIdAsNumber().description();
    if (status) out += std::string(", ") + status;
    return out;
}

// ---- Rows ----

void ZbModel::deleteModel() {
    if (!isPersisted()) return;
    // A read-only database keeps the row, so its indexes keep the model too.
    if (!databaseAcceptsWrites()) return;
    // Must precede the entity's deletion, while the link through which the indexes and the id list
    // are reached is still in place.
    willBeDeleted();
    if (auto e = databaseEntity()) e->deleteModel(*this);
}

void ZbModel::willBeDeleted() {
    auto e = databaseEntity();
    if (!e) return;
    for (const auto& index : e->ridIndexes()) index->removeFromIndex(*this);
    if (auto ids = e->allModelIds()) ids->clearRid(modelId());
}

void ZbModel::persist() {
    auto e = databaseEntity();
    if (!e || isPersisted() || e->entityIsClosing()) return;
    // Nothing is inserted on a read-only database, so nothing may claim it was.
    if (!databaseAcceptsWrites()) return;
    // The row goes in first; the id list and the indexes take the model up only after this call
    // has returned.
    e->persistModel(*this);
    if (auto ids = e->allModelIds()) ids->setRid(modelId());
    wasPersisted();
}

void ZbModel::wasPersisted() {
    auto e = databaseEntity();
    if (!e) return;
    // Counterpart of the index loop in willBeDeleted(). The id list is not touched here, as
    // persist() sets the id itself.
    for (const auto& index : e->ridIndexes()) index->addToIndex(*this);
}

std::shared_ptr<ZbDatabase> ZbModel::database() const {
    if (auto e = databaseEntity()) return e->database();
    // Answers an object rather than null, so callers can compare with it or ask it for isVault()
    // without a null check.
    return ZbDatabase::noDatabase();
}

}  // namespace VEMB_PRISMARA_
