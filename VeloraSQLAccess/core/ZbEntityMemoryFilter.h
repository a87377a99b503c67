#pragma once
// A where clause compiled for answering from the row-id indexes and the
// cached models, as the entity and the layers below the filters library see
// it. ZbModelFilter (filters/) implements it; the filters library sits above
// the entity, so the entity reaches it only through this interface and makes
// it through a maker handed to it (ZbEntity::setMemoryFilterMaker).
//
// An implementation is a platform::Object, so that the entity's registries,
// locked dictionaries of values, can hold it. A finished filter is only read:
// any thread may evaluate it.

#include <memory>
#include <optional>
#include <string>

#include "Value.h"
#include "ZbIdentityMap.h"

inline namespace VEMB_PRISMARA_ {

class ZbEntity;
class ZbRidList;

class ZbEntityMemoryFilter {
public:
    virtual ~ZbEntityMemoryFilter() = default;

    // The ids of the rows that pass; nullptr when the filter has no answer.
    virtual std::shared_ptr<ZbRidList> idListForArgs(const platform::Value& args) const = 0;
    // The models of those ids, cached or loaded; nullopt when there are none.
    virtual std::optional<ZbModelSet> modelsForArgs(const platform::Value& args) const = 0;
    // The entity's cached models that pass; nullopt when none does.
    virtual std::optional<ZbModelSet> filterModelsFromEntityWithArgs(const std::shared_ptr<ZbEntity>& entity, const platform::Value& args) const = 0;
    // The models of a collection that pass; nullopt when none does.
    virtual std::optional<ZbModelSet> setOfModelsPassingFilterWithArgs(const ZbModelArray& models, const platform::Value& args) const = 0;
    virtual std::optional<ZbModelArray> arrayOfModelsPassingFilterWithArgs(const ZbModelArray& models, const platform::Value& args) const = 0;
    virtual ZbModelPtr anyOfModelsPassingFilterWithArgs(const ZbModelArray& models, const platform::Value& args) const = 0;
};

using ZbEntityMemoryFilterPtr = std::shared_ptr<ZbEntityMemoryFilter>;

// Compiles a clause for the entity; nullptr for no clause or one outside the
// filter grammar.
using ZbMemoryFilterMaker = ZbEntityMemoryFilterPtr (*)(const std::shared_ptr<ZbEntity>& entity, const std::optional<std::string>& where);

}  // namespace VEMB_PRISMARA_
