#include "QNPlaceName.h"

#include "ClassDescriptor.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNPlaceName::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNPlaceName>("QNPlaceName", &QNModel::staticClass())
            .getter<&QNPlaceName::placeId>("placeId")
            .getter<&QNPlaceName::language>("language")
            .getter<&QNPlaceName::placeNameDescription>("placeNameDescription")
            .build();
    return d;
}

}  // namespace RM31_
