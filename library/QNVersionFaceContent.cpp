/*
 * Registers QNVersionFaceContent with the class registry as a direct child of QNModel, adding no
 * properties of its own.
 */
#include "QNVersionFaceContent.h"

#include "ClassDescriptor.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNVersionFaceContent::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNVersionFaceContent>("QNVersionFaceContent", &QNModel::staticClass())
            .build();
    return d;
}

}  // namespace RM31_
