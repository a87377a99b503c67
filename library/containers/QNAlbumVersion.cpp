#include "QNAlbumVersion.h"

#include "ClassDescriptor.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNAlbumVersion::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNAlbumVersion>("QNAlbumVersion", &QNModel::staticClass())
            .build();
    return d;
}

}  // namespace RM31_
