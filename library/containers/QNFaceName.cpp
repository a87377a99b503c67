#include "QNFaceName.h"

#include "ClassDescriptor.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNFaceName::staticClass() {
    static const platform::ClassDescriptor& d = platform::ClassBuilder<QNFaceName>("QNFaceName", &ZbUuidModel::staticClass())
                                                    .getter<&QNFaceName::faceKey>("faceKey")
                                                    .getter<&QNFaceName::name>("name")
                                                    .build();
    return d;
}

}  // namespace RM31_
