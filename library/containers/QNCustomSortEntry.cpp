#include "QNCustomSortEntry.h"

#include "ClassDescriptor.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNCustomSortEntry::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNCustomSortEntry>("QNCustomSortEntry", &QNModel::staticClass())
            .getter<&QNCustomSortEntry::containerUuid>("containerUuid")
            .getter<&QNCustomSortEntry::purpose>("purpose")
            .getter<&QNCustomSortEntry::objectUuid>("objectUuid")
            .getter<&QNCustomSortEntry::orderNumber>("orderNumber")
            .build();
    return d;
}

}  // namespace RM31_
