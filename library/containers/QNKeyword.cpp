#include "QNKeyword.h"

#include "ClassDescriptor.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNKeyword::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNKeyword>("QNKeyword", &QNModel::staticClass())
            .getter<&QNKeyword::name>("name")
            .getter<&QNKeyword::parentId>("parentId")
            .getter<&QNKeyword::hasChildren>("hasChildren")
            .getter<&QNKeyword::shortcut>("shortcut")
            .build();
    return d;
}

}  // namespace RM31_
