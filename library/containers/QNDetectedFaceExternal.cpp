/*
 * Registers the getters of the published-face record and creates empty records, which callers then
 * fill through the cache setters.
 */
#include "QNDetectedFaceExternal.h"

#include "ClassDescriptor.h"
#include "QNDatabase.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNDetectedFaceExternal::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNDetectedFaceExternal>("QNDetectedFaceExternal", &QNModel::staticClass())
            .getter<&QNDetectedFaceExternal::serviceKey>("serviceKey")
            .getter<&QNDetectedFaceExternal::detectedFaceId>("detectedFaceId")
            .getter<&QNDetectedFaceExternal::albumUuid>("albumUuid")
            .getter<&QNDetectedFaceExternal::versionUuid>("versionUuid")
            .getter<&QNDetectedFaceExternal::publicationUID>("publicationUID")
            .getter<&QNDetectedFaceExternal::serviceData>("serviceData")
            .build();
    return d;
}

std::shared_ptr<QNDetectedFaceExternal> QNDetectedFaceExternal::initInDatabase(const std::shared_ptr<QNDatabase>& database) {
    // No table is registered for it, so the record belongs to none.
    auto record = ZbModel::makeWithModelIdInDatabase<QNDetectedFaceExternal>(platform::Value(), database);
    // The first attempt may give nothing, and then a plain record made without the database is
    // returned. Callers therefore get a record in both cases and need no null test.
    return record ? record : std::make_shared<QNDetectedFaceExternal>();
}

}  // namespace RM31_
