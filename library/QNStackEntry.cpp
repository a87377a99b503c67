#include "QNStackEntry.h"

#include "ClassDescriptor.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNStackEntry::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNStackEntry>("QNStackEntry", &QNModel::staticClass())
            .getter<&QNStackEntry::stackUuid>("stackUuid")
            .getter<&QNStackEntry::versionUuid>("versionUuid")
            .getter<&QNStackEntry::orderNumber>("orderNumber")
            .build();
    return d;
}

}  // namespace RM31_
