#include "QNStackState.h"

#include "ClassDescriptor.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNStackState::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNStackState>("QNStackState", &QNModel::staticClass())
            .getter<&QNStackState::stackUuid>("stackUuid")
            .getter<&QNStackState::albumUuid>("albumUuid")
            .getter<&QNStackState::albumPick>("albumPick")
            .getter<&QNStackState::isExpanded>("isExpanded")
            .build();
    return d;
}

}  // namespace RM31_
