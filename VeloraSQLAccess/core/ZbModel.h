#pragma once
// The live object that stands for one row of one table: its row id, its
// entity, a flags word and a spin lock for the values subclasses cache.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "ClassDescriptor.h"
#include "SpinLock.h"
#include "Value.h"
#include "ZbIndexedModel.h"
#include "ZbLazy.h"

inline namespace VEMB_PRISMARA_ {

class ZbAddress;
class ZbDatabase;
class ZbEntity;
class ZbRecentChange;
class ZbUuidKey;
using ZbModelClass = platform::ClassDescriptor;

// Values of the model flags word; 0x1000 and above belong to subclasses.
enum ZbModelFlagsWord : uint32_t {
    kZbModelPersisted = 0x1,
    kZbModelOpen = 0x2,
    kZbModelDeleted = 0x4,
    kZbModelNotifyOfChanges = 0x10,
    kZbModelRecentlyUsed = 0x20,
    kZbModelSkipChangeEntries = 0x40,
};

class ZbModel : public platform::Object, public std::enable_shared_from_this<ZbModel>, public ZbIndexedModel {
public:
    PLATFORM_DECLARE_CLASS()

    // init: notify of changes on. Models are made through the make... forms.
    ZbModel();
    ~ZbModel() override;
    ZbModel(const ZbModel&) = delete;
    ZbModel& operator=(const ZbModel&) = delete;

    // initWithModelId:forEntity: a null id takes the entity's next model id;
    // no entity answers nullptr.
    template <class M = ZbModel>
    static std::shared_ptr<M> makeWithModelIdForEntity(const platform::Value& modelId, const std::shared_ptr<ZbEntity>& entity) {
        if (!entity) return nullptr;
        auto m = std::make_shared<M>();
        m->initWithModelIdForEntity(modelId, entity);
        return m;
    }
    // initWithModelId:inDatabase: the no-database placeholder answers nullptr;
    // a null database is the class's default; the entity is the one registered
    // for exactly M.
    template <class M = ZbModel>
    static std::shared_ptr<M> makeWithModelIdInDatabase(const platform::Value& modelId, std::shared_ptr<ZbDatabase> database) {
        std::shared_ptr<ZbEntity> entity = entityForClassInDatabase(M::staticClass(), std::move(database));
        auto m = makeWithModelIdForEntity<M>(modelId, entity);
        if (m) m->setNotifyOfChanges(true);
        return m;
    }
    // What initWithModelId:inDatabase: and setIsPersisted give a row's model
    // when `entity` is known to be the database's entity for M (the row
    // loader's case), without asking the database again. The model is left
    // in its fill state: until endRowFill() the cache setters store without
    // the spin lock, so nothing may hand it to another thread before then.
    template <class M>
    static std::shared_ptr<M> makeFilledRowWithModelIdForEntity(uint64_t modelId, std::shared_ptr<ZbEntity> entity, bool vault) {
        auto m = std::make_shared<M>();
        m->beginRowFill(modelId, std::move(entity), vault);
        return m;
    }
    // Publishing (entering the identity map) must come after this.
    void endRowFill() { _flags.store(_flags.load(std::memory_order_relaxed) & ~kFilling, std::memory_order_relaxed); }

    // initWithModelId:
    template <class M = ZbModel>
    static std::shared_ptr<M> makeWithModelId(const platform::Value& modelId) {
        return makeWithModelIdInDatabase<M>(modelId, nullptr);
    }

    // ---- Flags ----
    void setWasRecentlyUsed(bool v) { setModelFlagToForFlag(v, kZbModelRecentlyUsed); }
    bool wasRecentlyUsed() const { return modelFlagForFlag(kZbModelRecentlyUsed); }
    void setModelFlagToForFlag(bool value, uint32_t mask);
    bool modelFlagForFlag(uint32_t mask) const { return (_flags.load(std::memory_order_acquire) & mask) != 0; }
    void setSkipChangeEntries(bool v) { setModelFlagToForFlag(v, kZbModelSkipChangeEntries); }
    bool skipChangeEntries() const { return modelFlagForFlag(kZbModelSkipChangeEntries); }
    // Answers the previous value; stays off on a vault database.
    bool setNotifyOfChanges(bool v);
    bool notifyOfChanges() const { return modelFlagForFlag(kZbModelNotifyOfChanges); }
    // Marks the model deleted, then drops it from its entity's identity map.
    void setIsDeleted();
    bool isDeleted() const { return modelFlagForFlag(kZbModelDeleted); }
    void setIsPersisted() { setModelFlagToForFlag(true, kZbModelPersisted); }
    bool isPersisted() const { return modelFlagForFlag(kZbModelPersisted); }
    uint32_t flags() const { return _flags.load(std::memory_order_acquire); }

    // ---- Identity map ----
    void uncache();
    virtual bool flushModelAggressively() { return flushModel(); }
    virtual bool flushModel();

    // ---- Lazy single-column readers (nothing for unpersisted, deleted or dropped models) ----
    std::optional<platform::Data> dataValueForField(const std::string& field) const;
    std::optional<platform::Date> dateValueForField(const std::string& field) const;
    platform::Value numberValueForField(const std::string& field) const;
    std::optional<std::string> stringValueForField(const std::string& field) const;

    // ---- Writes ----
    void writeValueToField(const platform::Value& value, const std::string& field) { simpleWriteValueToFieldWithModDate(value, field, std::nullopt); }
    void simpleWriteValueToField(const platform::Value& value, const std::string& field) {
        simpleWriteValueToFieldWithModDate(value, field, std::nullopt);
    }
    void simpleWriteValueToFieldWithModDate(const platform::Value& value, const std::string& field, std::optional<platform::Date> modDate);
    virtual void setRecentChange(const std::shared_ptr<ZbRecentChange>&) {}
    virtual std::shared_ptr<ZbRecentChange> recentChange() const { return nullptr; }

    // ---- Open state (used by ZbOpenableModel) ----
    virtual void close() {}
    virtual void open() {}
    virtual void includeInOpenChanges(uint64_t) {}
    virtual void setIsOpen(bool) {}
    virtual uint64_t setToClosed() { return 0; }
    virtual bool isOpen() const { return false; }

    // ---- Identity ----
    bool isEqual(const platform::Object& other) const override;
    size_t hash() const override;
    virtual std::optional<std::string> uuid() const { return std::nullopt; }
    // What uuid() answers, copied into the identity map's key without a heap
    // copy where it fits; a class that answers uuid() its own way answers
    // here the same.
    virtual void copyUuidTo(ZbUuidKey& key) const;
    // Keeps the id only when the model has none yet.
    void setModelId(uint64_t modelId);
    platform::Value modelIdAsNumber() const;
    uint64_t modelId() const { return _modelId.load(std::memory_order_acquire); }
    uint64_t indexedModelId() const override { return modelId(); }
    platform::ObjectPtr indexedObject() override { return weak_from_this().lock(); }
    std::shared_ptr<ZbAddress> address() const;
    std::string description() const override;

    // ---- Rows ----
    void deleteModel();
    void willBeDeleted();
    virtual void persist();
    void wasPersisted();
    std::optional<platform::Date> creationDate() const { return createDate(); }
    std::optional<platform::Date> lastModifiedDate() const { return modDate(); }
    virtual std::optional<platform::Date> modDate() const { return std::nullopt; }
    virtual std::optional<platform::Date> createDate() const { return std::nullopt; }
    virtual void cacheModDate(std::optional<platform::Date>) {}

    // ---- Owners ----
    // The entity's database; the no-database placeholder once dropped.
    std::shared_ptr<ZbDatabase> database() const;
    void setDatabaseEntity(std::shared_ptr<ZbEntity> entity) { exchangeDatabaseEntity(std::move(entity)); }
    // Answers the entity linked before, for release where the caller holds no lock.
    std::shared_ptr<ZbEntity> exchangeDatabaseEntity(std::shared_ptr<ZbEntity> entity);
    std::shared_ptr<ZbEntity> databaseEntity() const {
        if (linkedAddress(_entityLink.load(std::memory_order_acquire)) == 0) return nullptr;
        const uintptr_t word = lockLink();
        std::shared_ptr<ZbEntity> entity = _entityOwner;
        _entityLink.store(word, std::memory_order_release);
        return entity;
    }
    // Whether the model links to `entity` at this moment; takes no reference.
    bool isLinkedTo(const ZbEntity* entity) const {
        return linkedAddress(_entityLink.load(std::memory_order_acquire)) == reinterpret_cast<uintptr_t>(entity);
    }

    // ---- Class-side hooks ----
    static void prefetchRelationshipsForObjects(const platform::ValueSet&, const platform::Array&) {}
    static void prefetchAllObjectRelationships(const platform::Array&) {}
    static void sendModelsCreated(const platform::Value&) {}
    static void sendModelsDeleted(const platform::Value&) {}
    static void sendModelContentsChanged(const platform::Value&) {}
    static void sendModelsPropertyChangeForProperty(const platform::Value&, const std::string&) {}

protected:
    // The instance side of initWithModelId:forEntity:.
    void initWithModelIdForEntity(const platform::Value& modelId, const std::shared_ptr<ZbEntity>& entity);
    static std::shared_ptr<ZbEntity> entityForClassInDatabase(const ZbModelClass& modelClass, std::shared_ptr<ZbDatabase> database);

    // The lazy-column getter protocol: answers the remembered value, or reads
    // it with `read` (no lock held while SQL runs) and remembers it.
    template <class T, class Read>
    std::optional<T> lazyGet(ZbLazy<T>& field, Read read) const {
        {
            std::lock_guard<platform::SpinLock> g(_spinlock);
            if (field.isRead()) return field.get();
        }
        std::optional<T> v = read();
        std::lock_guard<platform::SpinLock> g(_spinlock);
        if (!field.isRead()) field.set(std::move(v));
        return field.get();
    }
    // The cache setter of a lazy column (also what the row loader calls).
    template <class T>
    void lazyCache(ZbLazy<T>& field, std::optional<T> v) const {
        if (filling()) return field.set(std::move(v));
        std::lock_guard<platform::SpinLock> g(_spinlock);
        field.set(std::move(v));
    }
    // A plain cached field, copied under the spin lock.
    template <class T>
    T lockedGet(const T& field) const {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        return field;
    }
    // A value of the field's own type goes straight in; any other (a copy, a
    // conversion) is made before the lock is taken.
    template <class T, class U = T>
    void lockedSet(T& field, U&& v) const {
        if constexpr (std::is_same_v<std::remove_cvref_t<U>, T> && !std::is_lvalue_reference_v<U>) {
            storeLocked(field, std::move(v));
        } else {
            storeLocked(field, T(std::forward<U>(v)));
        }
    }
    template <class T>
    void storeLocked(T& field, T&& v) const {
        // A model being filled by the row loader is seen by no other thread.
        if (filling()) {
            field = std::move(v);
            return;
        }
        std::lock_guard<platform::SpinLock> g(_spinlock);
        field = std::move(v);
    }
    // Read-only databases, dropped models and the placeholder refuse writes.
    bool databaseAcceptsWrites() const;

    mutable platform::SpinLock _spinlock;
    // init's notify of changes: the entity is not attached yet, and the
    // placeholder database is no vault.
    std::atomic<uint32_t> _flags{kZbModelNotifyOfChanges};
    std::atomic<uint64_t> _modelId{0};

    // The entity link. `_entityOwner` is the owning reference; `_entityLink`
    // holds its address with a lock bit in the low bit (entities are aligned,
    // so the bit is free). Whoever reads or replaces the reference holds the
    // bit, taken with acquire and given back with a release store of the new
    // address, so a reader on another thread copies the entity or null, never
    // a torn reference, and sees what the last writer stored. The address
    // alone needs no bit: the null case and isLinkedTo read it with acquire.
    // Uncache replaces the reference with null under the bit and hands the old
    // one back, so it is released where no lock is held. The row loader sets
    // both before the model is published (no other thread sees it yet), and
    // publishing through the identity map orders those stores for everyone.
    static constexpr uintptr_t kLinkLocked = 1;
    static uintptr_t linkedAddress(uintptr_t word) { return word & ~kLinkLocked; }
    // Takes the bit; answers the address, which the holder stores back to give it up.
    uintptr_t lockLink() const;
    mutable std::atomic<uintptr_t> _entityLink{0};
    std::shared_ptr<ZbEntity> _entityOwner;

    // The row loader's fill state, in a value of the flags word that carries
    // no flag; set only before the model is published and cleared before it is.
    static constexpr uint32_t kFilling = 0x8;
    bool filling() const { return (_flags.load(std::memory_order_relaxed) & kFilling) != 0; }

private:
    void beginRowFill(uint64_t modelId, std::shared_ptr<ZbEntity> entity, bool vault);
};

using ZbModelPtr = std::shared_ptr<ZbModel>;

}  // namespace VEMB_PRISMARA_
