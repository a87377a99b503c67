/*
 * Registers three getters of the published-person record and creates new records without a row id
 * for callers to fill.
 */
#include "QNFaceExternal.h"

#include "ClassDescriptor.h"
#include "QNDatabase.h"
#include "ZbRecentChange.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNFaceExternal::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNFaceExternal>("QNFaceExternal", &QNModel::staticClass())
            .getter<&QNFaceExternal::faceKey>("faceKey")
            .getter<&QNFaceExternal::serviceKey>("serviceKey")
            .getter<&QNFaceExternal::reference>("reference")
            .build();
    return d;
}

std::shared_ptr<QNFaceExternal> QNFaceExternal::initInDatabase(const std::shared_ptr<QNDatabase>& database) {
    // No table is registered for it, so the record belongs to none.
    auto record = ZbModel::makeWithModelIdInDatabase<QNFaceExternal>(platform::Value(), database);
    // The fallback is a plain record made without the database, so the result is not null even
    // when the first attempt gives nothing.
    return record ? record : std::make_shared<QNFaceExternal>();
}

}  // namespace RM31_
