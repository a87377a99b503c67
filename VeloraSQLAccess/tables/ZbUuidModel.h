#pragma once
// The model of a table with a uuid column.

#include <memory>
#include <optional>
#include <string>

#include "ZbModel.h"

inline namespace VEMB_PRISMARA_ {

class ZbUuidModel : public ZbModel {
public:
    PLATFORM_DECLARE_CLASS()

    ZbUuidModel() = default;

    // initWithUuid:forEntity: the entity's next model id; a null uuid is
    // made when the model is first persisted. No entity answers nullptr.
    template <class M = ZbUuidModel>
    static std::shared_ptr<M> makeWithUuidForEntity(std::optional<std::string> uuid, const std::shared_ptr<ZbEntity>& entity) {
        if (!entity) return nullptr;
        auto m = std::make_shared<M>();
        m->initWithUuidForEntity(std::move(uuid), entity);
        return m;
    }
    // initWithUuid:inDatabase: the placeholder answers nullptr; null means the
    // class's default database.
    template <class M = ZbUuidModel>
    static std::shared_ptr<M> makeWithUuidInDatabase(std::optional<std::string> uuid, std::shared_ptr<ZbDatabase> database) {
        return makeWithUuidForEntity<M>(std::move(uuid), entityForClassInDatabase(M::staticClass(), std::move(database)));
    }
    // initWithAddress:uuid:inDatabase: the address's id, reported to the entity as used.
    template <class M = ZbUuidModel>
    static std::shared_ptr<M> makeWithAddressUuidInDatabase(const ZbAddress& address, std::optional<std::string> uuid,
                                                            std::shared_ptr<ZbDatabase> database) {
        std::shared_ptr<ZbEntity> entity = entityForAddress(M::staticClass(), address, std::move(database));
        if (!entity) return nullptr;
        auto m = std::make_shared<M>();
        m->initWithAddressUuidForEntity(address, std::move(uuid), entity);
        return m;
    }

    // Gives the model a uuid when it has none, then persists it.
    void persist() override;
    std::optional<std::string> infoDictionaryPath() const { return std::nullopt; }
    virtual platform::Value infoDictionary() const { return platform::Value(); }
    // The uuid read from the row; nothing is written.
    void cacheUuid(std::optional<std::string> uuid) { lockedSet(_uuid, std::move(uuid)); }
    std::optional<std::string> uuid() const override { return lockedGet(_uuid); }
    void copyUuidTo(ZbUuidKey& key) const override;
    std::string description() const override;

protected:
    void initWithUuidForEntity(std::optional<std::string> uuid, const std::shared_ptr<ZbEntity>& entity);
    void initWithAddressUuidForEntity(const ZbAddress& address, std::optional<std::string> uuid, const std::shared_ptr<ZbEntity>& entity);
    static std::shared_ptr<ZbEntity> entityForAddress(const ZbModelClass& modelClass, const ZbAddress& address, std::shared_ptr<ZbDatabase> database);

    std::optional<std::string> _uuid;
};

}  // namespace VEMB_PRISMARA_
