#include "QNFaceName.h"

#include "ClassDescriptor.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNFaceName::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNFaceName>("QNFaceName", &QNModel::staticClass())
            .getter<&QNFaceName::faceKey>("faceKey")
            .getter<&QNFaceName::keyVersionUuid>("keyVersionUuid")
            .getter<&QNFaceName::name>("name")
            .getter<&QNFaceName::fullName>("fullName")
            .getter<&QNFaceName::email>("email")
            .getter<&QNFaceName::similarFacesCached>("similarFacesCached")
            .getter<&QNFaceName::similarFacesOpen>("similarFacesOpen")
            .getter<&QNFaceName::manualOrder>("manualOrder")
            .getter<&QNFaceName::attrs>("attrs")
            .build();
    return d;
}

}  // namespace RM31_
