/*
 * Keeps a model's uuid beside the model id held by the base class. A model starts in one of two
 * ways: with the entity's next id, or with the id carried by an address, whose database
 * entityForAddress resolves first. The uuid may stay empty until persist makes one.
 */
#include "ZbUuidModel.h"

#include "ZbAddress.h"
#include "ZbDatabase.h"
#include "ZbEntity.h"
#include "ZbUuidCreator.h"
#include "ZbUuidKey.h"

inline namespace VEMB_PRISMARA_ {

using platform::Value;

const platform::ClassDescriptor& ZbUuidModel::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<ZbUuidModel>("ZbUuidModel", &ZbModel::staticClass()).getter<&ZbUuidModel::uuid>("uuid").build();
    return d;
}

void ZbUuidModel::initWithUuidForEntity(std::optional<std::string> uuid, const std::shared_ptr<ZbEntity>& entity) {
    _uuid = std::move(uuid);
    initWithModelIdForEntity(Value(), entity);
}

std::shared_ptr<ZbEntity> ZbUuidModel::entityForAddress(const ZbModelClass& modelClass, const ZbAddress& address, std::shared_ptr<ZbDatabase> database) {
    // The placeholder is refused before any fallback, so passing it never leads to another
    // database. A null database is looked up by the address's uuid, then by the class default.
    if (database == ZbDatabase::noDatabase()) return nullptr;
    if (!database && address.databaseUuid()) database = ZbDatabase::databaseForUuid(*address.databaseUuid());
    if (!database) database = ZbDatabase::defaultDatabaseForModelClass(modelClass);
    if (!database || database == ZbDatabase::noDatabase()) return nullptr;
    return database->entityForClass(&modelClass);
}

void ZbUuidModel::initWithAddressUuidForEntity(const ZbAddress& address, std::optional<std::string> uuid, const std::shared_ptr<ZbEntity>& entity) {
    setDatabaseEntity(entity);
    uint64_t id = address.modelId();
    entity->usedModelId(id);
    _modelId.store(id, std::memory_order_release);
    _uuid = std::move(uuid);
}

void ZbUuidModel::copyUuidTo(ZbUuidKey& key) const {
    // Read under the lock uuid() takes, copied once, into the key.
    std::lock_guard<platform::SpinLock> g(_spinlock);
    // Without a uuid the key keeps its former content.
    if (_uuid) key.assign(*_uuid);
}

void ZbUuidModel::persist() {
    // The uuid is cached before the base class persists, so that the row is written with it.
    if (!lockedGet(_uuid)) cacheUuid(ZbUuidCreator::universallyUniqueString());
    ZbModel::persist();
}

std::string ZbUuidModel::description() const {
    const char* status = nullptr;
    // The first match wins: a closed database hides the deleted and not persisted states.
    if (database() == ZbDatabase::noDatabase()) {
        status = "(DATABASE CLOSED)";
    } else if (isDeleted()) {
        status = "(DELETED)";
    } else if (!isPersisted()) {
        status = "(NOT PERSISTED)";
    }
    std::string out = "<" + classDescriptor().name() + ": " + platform::addressText(this) + " > modelId = " + modelIdAsNumber().description() + ", uuid = '" +
                      uuid().value_or("(null)") + "'";
    if (status) out += std::string(" ") + status;
    return out;
}

}  // namespace VEMB_PRISMARA_
