#include "QNKeywordForVersion.h"

#include "ClassDescriptor.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNKeywordForVersion::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNKeywordForVersion>("QNKeywordForVersion", &QNModel::staticClass())
            .build();
    return d;
}

}  // namespace RM31_
