#include "QNVolume.h"

#include "ClassDescriptor.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNVolume::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNVolume>("QNVolume", &QNModel::staticClass())
            .getter<&QNVolume::name>("name")
            .getter<&QNVolume::diskUuid>("diskUuid")
            .getter<&QNVolume::label>("label")
            .getter<&QNVolume::isOffline>("isOffline")
            .getter<&QNVolume::createDate>("createDate")
            .getter<&QNVolume::modDate>("modDate")
            .build();
    return d;
}

}  // namespace RM31_
