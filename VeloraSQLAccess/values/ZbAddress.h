#pragma once
// The address of a model across databases: the uuid of its database and its
// row id. Immutable; archived with keyed coding under "databaseUuid" and
// "modelId".

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ClassDescriptor.h"
#include "KeyedArchiver.h"
#include "KeyedUnarchiver.h"
#include "Value.h"

inline namespace VEMB_PRISMARA_ {

class ZbRidList;

class ZbAddress : public platform::Object, public platform::KeyedArchiving, public std::enable_shared_from_this<ZbAddress> {
public:
    PLATFORM_DECLARE_CLASS()

    // initWithDatabaseUuid:modelId:, either may be missing (the model id is a boxed number).
    ZbAddress(std::optional<std::string> databaseUuid, platform::Value modelId)
        : _modelId(std::move(modelId)), _databaseUuid(std::move(databaseUuid)) {}

    const std::optional<std::string>& databaseUuid() const { return _databaseUuid; }
    const platform::Value& modelIdAsNumber() const { return _modelId; }
    // 0 when there is none.
    uint64_t modelId() const { return _modelId.unsignedLongLongValue(); }

    // Equal model ids (as numbers) and equal database uuids; an address
    // missing either equals only itself.
    bool isEqual(const platform::Object& other) const override;
    size_t hash() const override;
    // The receiver itself: addresses are immutable.
    std::shared_ptr<ZbAddress> copyWithZone() { return shared_from_this(); }
    // "ZbAddress<modelId,db=databaseUuid>".
    std::string description() const override;

    // Keyed archiving.
    std::vector<std::string> classHierarchyForArchiver() const override { return {"ZbAddress", "NSObject"}; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    static platform::Value initWithCoder(platform::KeyedUnarchiver& coder);
    // Lets keyed unarchivers decode "ZbAddress" objects (done once at start-up).
    static void registerForKeyedUnarchiving();

    // The model ids of the addresses, whatever database each names; nullptr
    // for no addresses. Elements that are not addresses are skipped.
    static std::shared_ptr<ZbRidList> modelIdListForAddresses(const platform::Array& addresses);
    static std::shared_ptr<ZbRidList> modelIdListForAddresses(const std::vector<std::shared_ptr<ZbAddress>>& addresses);
    // The boxed model ids; an address without one adds nothing.
    static platform::ValueSet modelIdsForAddresses(const platform::Array& addresses);
    static platform::ValueSet modelIdsForAddresses(const std::vector<std::shared_ptr<ZbAddress>>& addresses);

private:
    platform::Value _modelId;
    std::optional<std::string> _databaseUuid;
};

}  // namespace VEMB_PRISMARA_
