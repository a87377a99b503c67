#include "QNPlaceForVersion.h"

#include "ClassDescriptor.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNPlaceForVersion::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNPlaceForVersion>("QNPlaceForVersion", &QNModel::staticClass())
            .build();
    return d;
}

}  // namespace RM31_
