#pragma once
// Both proxy-state tables hand the states they load to their versions, but
// only to versions already in memory: loading a state never loads a version.

#include <memory>

#include "QNVersion.h"
#include "ZbDatabase.h"
#include "ZbModelSet.h"

inline namespace RM31_ {

template <class State>
void attachProxyStatesToCachedVersions(const ZbModelSet& states, const std::shared_ptr<ZbDatabase>& db,
                                       void (QNVersion::*attach)(const std::shared_ptr<State>&)) {
    std::shared_ptr<ZbEntity> versions = db ? db->entityForClass(&QNVersion::staticClass()) : nullptr;
    if (!versions) return;
    for (const ZbModelPtr& model : states) {
        auto state = std::static_pointer_cast<State>(model);
        if (auto version = std::dynamic_pointer_cast<QNVersion>(versions->cachedModelForUuid(state->versionUuid()))) ((*version).*attach)(state);
    }
}

}  // namespace RM31_
